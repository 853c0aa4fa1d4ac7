// Which font families the font choosers offer, and text recoding from the
// locale's encoding.
#include "core/fontfilter.h"

#include <cstring>

#include <glib.h>
#include <gtk/gtk.h>

#include "core/dialogs.h"

namespace {

// The label is owned here and never shown; it exists to supply a Pango context set up as the
// toolkit would set one up for a widget.
GtkWidget *filter_label = nullptr;
PangoContext *filter_context = nullptr;
PangoLanguage *filter_language = nullptr;

// Failures since the last my_locale_to_utf8 call. Three bad strings, the first through
// my_locale_to_utf8 and two through my_locale_to_utf8_next, give one error box: the first makes
// the count 1, which silences the others.
int recode_failures = 0;

bool is_symbol_font(const char *family) {
  // strstr is case-sensitive, so the fragments leave out letters that may be capitals: "ancery"
  // matches both "Chancery" and "chancery".
  return strstr(family, "arioso") != nullptr || strstr(family, "dings") != nullptr ||
         strstr(family, "ancery") != nullptr;
}

// Whether the family's font covers 'i' and 'W' exactly for the language.
bool covers_latin(const char *family) {
  // Needs a non-null filter_context, which validate_single_font checks first. The size 10 merely
  // completes the description.
  char *desc_text = g_strdup_printf("%s 10", family);
  PangoFontDescription *desc = pango_font_description_from_string(desc_text);
  g_free(desc_text);
  PangoFont *font = pango_context_load_font(filter_context, desc);
  pango_font_description_free(desc);
  if (font == nullptr) {
    return false;
  }
  bool ok = false;
  PangoCoverage *cov = pango_font_get_coverage(font, filter_language);
  if (cov != nullptr) {
    ok = pango_coverage_get(cov, 'i') == PANGO_COVERAGE_EXACT &&
         pango_coverage_get(cov, 'W') == PANGO_COVERAGE_EXACT;
    pango_coverage_unref(cov);
  }
  g_object_unref(font);
  return ok;
}

// Compares names exactly, and the first match decides; a family the context does not list counts
// as not monospaced.
bool family_is_monospace(const char *family) {
  PangoFontFamily **families = nullptr;
  int n = 0;
  pango_context_list_families(filter_context, &families, &n);
  bool mono = false;
  for (int i = 0; i < n; i++) {
    if (g_strcmp0(pango_font_family_get_name(families[i]), family) == 0) {
      mono = pango_font_family_is_monospace(families[i]);
      break;
    }
  }
  // Pango hands over the array alone; the families in it stay Pango's and must not be
  // unreferenced.
  g_free(families);
  return mono;
}

char *recode(const char *src, bool always_report) {
  if (src == nullptr) {
    return nullptr;
  }
  const char *charset = nullptr;
  // A UTF-8 locale: text that needs recoding is taken to be Latin-9.
  const char *from = g_get_charset(&charset) ? "ISO-8859-15" : charset;
  GError *err = nullptr;
  gsize written = 0;
  char *out = g_convert(src, -1, "UTF-8", from, nullptr, &written, &err);
  if (err != nullptr) {
    if (always_report || recode_failures == 0) {
      errbox(err->message);
    }
    recode_failures++;
    g_error_free(err);
    g_free(out);
    return nullptr;
  }
  return out;
}

} // namespace

int vemzo_font_filter_init(void) {
  // Dropping an earlier label and context first lets init be called repeatedly without leaking
  // them.
  vemzo_font_filter_cleanup();
  filter_label = gtk_label_new(nullptr);
  // A new label has a floating reference. Sinking it makes this code the owner, since no container
  // will ever take the label.
  g_object_ref_sink(filter_label);
  filter_context = gtk_widget_get_pango_context(filter_label);
  if (filter_context != nullptr) {
    // The widget lends its context, so a reference of our own is needed to match the unref in
    // cleanup.
    g_object_ref(filter_context);
  }
  filter_language = pango_language_from_string("eng");
  if (filter_context == nullptr || filter_language == nullptr) {
    vemzo_font_filter_cleanup();
    return 1;
  }
  return 0;
}

void vemzo_font_filter_cleanup(void) {
  if (filter_context != nullptr) {
    g_object_unref(filter_context);
    filter_context = nullptr;
  }
  if (filter_label != nullptr) {
    gtk_widget_destroy(filter_label);
    g_object_unref(filter_label);
    filter_label = nullptr;
  }
  // Pango owns language tags for good, so the pointer is just forgotten.
  filter_language = nullptr;
}

bool validate_single_font(const char *family, int kind) {
  if (family == nullptr || is_symbol_font(family)) {
    return false;
  }
  // Other kinds are answered before the context is looked at, so they work without init.
  if (kind != FONT_FILTER_LATIN && kind != FONT_FILTER_LATIN_MONO) {
    return true;
  }
  if (filter_context == nullptr || !covers_latin(family)) {
    return false;
  }
  // The walk through all families comes last, after the name and coverage tests have passed.
  return kind == FONT_FILTER_LATIN || family_is_monospace(family);
}

char *my_locale_to_utf8(const char *src) {
  recode_failures = 0;
  return recode(src, true);
}

char *my_locale_to_utf8_next(const char *src) {
  return recode(src, false);
}
