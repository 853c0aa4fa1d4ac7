// The help mark-up renderer, the links it makes and what following them opens,
// the reference windows' topic and index pages and popup, and formatted-text windows.
#include "windows/markup.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/help.h>
#include <vemzo/paths.h>
#include <vemzo/pkgmake.h>

#include "core/dialogs.h"
#include "core/settings.h"
#include "core/vemzowin32.h"
#include "dialogs/freqdlg.h"
#include "windows/helpsys.h"
#include "windows/pdfhelp.h"
#include "windows/textbuf.h"
#include "windows/textlinks.h"
#include "windows/viewers.h"

namespace {

// Longest tag name a link value gives; the whole value stays on the tag.
constexpr size_t LINK_NAME_MAX = 127;
// Longest topic line read for a topic page.
constexpr size_t TOPIC_LINE_MAX = 256;

// Links in function texts and command texts read the opposite way round, so the renderer, the link
// follower and the page builders ask this before picking a lookup or a callback.
bool is_funcref_role(int role) {
  return role == ROLE_FUNC_HELP || role == ROLE_FUNC_HELP_EN;
}

// The answer becomes the english argument of the help callbacks, so a link followed in an English
// window opens in an English window too.
bool is_english_role(int role) {
  return role == ROLE_CMD_HELP_EN || role == ROLE_GUI_HELP_EN || role == ROLE_FUNC_HELP_EN;
}

// A NULL name and a name missing from the table both give NULL, which lets callers hand on an
// optional tag name such as indent without testing it. The tag belongs to the table.
GtkTextTag *lookup_tag(GtkTextBuffer *tbuf, const char *name) {
  return name != nullptr ? gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), name)
                         : nullptr;
}

// Inserts text with the named tags that exist in the buffer (NULL names skipped).
void insert_tagged(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int len,
                   const char *tag1, const char *tag2) {
  // A length of -1 is passed on to GTK and means up to the terminating zero; only an exact 0 or a
  // NULL text is dropped here.
  if (len == 0 || text == nullptr) {
    return;
  }
  GtkTextTag *t1 = lookup_tag(tbuf, tag1);
  GtkTextTag *t2 = lookup_tag(tbuf, tag2);
  // GTK reads the tags as a list ended by the first NULL, so a missing first tag would hide the
  // second one. Moving t2 forward keeps it in force.
  if (t1 == nullptr) {
    t1 = t2;
    t2 = nullptr;
  }
  gtk_text_buffer_insert_with_tags(tbuf, iter, text, len, t1, t2, nullptr);
}

void insert_tagged(GtkTextBuffer *tbuf, GtkTextIter *iter, const std::string &text,
                   const char *tag1, const char *tag2) {
  insert_tagged(tbuf, iter, text.c_str(), static_cast<int>(text.size()), tag1, tag2);
}

// At most max bytes of s, never ending inside a UTF-8 character.
std::string utf8_prefix(const std::string &s, size_t max) {
  if (s.size() <= max) {
    return s;
  }
  // The byte at the cut decides: while it is a continuation byte the cut moves back to the
  // character's start. With max 8 and a two-byte character in bytes 7 and 8, n goes from 8 to 7
  // and the character is dropped whole.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
    n--;
  }
  return s.substr(0, n);
}

// The part of s after its last path separator (all of s when there is none).
std::string after_last_separator(const std::string &s) {
  // Both kinds of slash count, so "docs/a.pdf" and "docs\a.pdf" both give "a.pdf". A value that
  // ends in a separator gives an empty string.
  size_t p = s.find_last_of("/\\");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// SANS sets the family alone, MONO copies the buffer's "mono" font, and PLAIN leaves the font to
// the surrounding text, as topic links want.
enum class LinkFont { SANS, MONO, PLAIN };

// The link tag named name in the buffer, made on first use: blue, with page,
// the xref mark and the link's whole value (target) as object data. A name
// already taken by a link to another value gets a tag of its own (unnamed),
// so a value cut to fit the name never opens a different one.
GtkTextTag *link_tag(GtkTextBuffer *tbuf, const std::string &name, int page, bool xref,
                     const std::string &target, LinkFont font) {
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  GtkTextTag *tag = gtk_text_tag_table_lookup(table, name.c_str());
  if (tag != nullptr) {
    // A tag of this name that carries no target, or the same target, can be shared by the new
    // link. Only a different target needs a further tag.
    const char *had = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "target"));
    if (had == nullptr || target == had) {
      return tag;
    }
    // Names are unique within a tag table, so the second value goes without one. Two web addresses
    // that agree in their first 127 bytes end up here; the unnamed tag is told apart by its target
    // data.
    tag = gtk_text_tag_new(nullptr);
  } else {
    tag = gtk_text_tag_new(name.c_str());
  }
  gtk_text_tag_table_add(table, tag);
  g_object_unref(tag); // the table holds it
  g_object_set(tag, "foreground", blue_for_text(), nullptr);
  if (font == LinkFont::SANS) {
    g_object_set(tag, "family", "sans", nullptr);
  } else if (font == LinkFont::MONO) {
    // The link takes over the current description of the "mono" tag, so that it matches
    // fixed-width text in the same buffer; "monospace" stands in when that tag or its font is
    // absent.
    GtkTextTag *mono = gtk_text_tag_table_lookup(table, "mono");
    PangoFontDescription *fd = nullptr;
    if (mono != nullptr) {
      g_object_get(mono, "font-desc", &fd, nullptr);
    }
    if (fd == nullptr) {
      fd = pango_font_description_from_string("monospace");
    }
    g_object_set(tag, "font-desc", fd, nullptr);
    // Reading the property gave us a copy of the description and setting it made another, so ours
    // is freed here in both cases.
    pango_font_description_free(fd);
    // followed by the text sizing steps, as the other fixed-font tags are
    g_object_set_data(G_OBJECT(tag), "mono", GINT_TO_POINTER(1));
  }
  // Page 0 is stored as a NULL pointer, which reads back like no data at all. first_link_tag
  // therefore notices a page 0 link only through its xref mark.
  g_object_set_data(G_OBJECT(tag), "page", GINT_TO_POINTER(page));
  if (xref) {
    g_object_set_data(G_OBJECT(tag), "xref", GINT_TO_POINTER(1));
  }
  // The tag owns this copy and frees it when it is itself destroyed.
  g_object_set_data_full(G_OBJECT(tag), "target", g_strdup(target.c_str()), g_free);
  return tag;
}

// Makes the links whose destination is a topic number. The number alone forms the tag name, so
// links to the same topic in one buffer share a tag, while the "xtag" prefix keeps command 12 and
// function 12 apart ("tag:p12" and "xtag:p12").
int real_insert_link(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int page,
                     const char *indent, bool xref) {
  std::string name = (xref ? "xtag:p" : "tag:p") + std::to_string(page);
  GtkTextTag *tag = link_tag(tbuf, name, page, xref, name, LinkFont::PLAIN);
  // Here indent works as a flag: any non-NULL name gives the margin of 30 pixels, and the tag of
  // that name is not looked up.
  if (indent != nullptr) {
    g_object_set(tag, "left-margin", 30, nullptr);
  }
  gtk_text_buffer_insert_with_tags(tbuf, iter, text, -1, tag, nullptr);
  // Returned for page 0 as well; insert_text_with_markup adds these values up to learn whether the
  // text holds links.
  return 1;
}

// Pairs the keyword stored in a link with the label shown for it. The label is kept untranslated
// and goes through gettext when a link is made.
struct ActionLabel {
  const char *key;
  const char *label;
};

// N_ marks the strings for the translators without translating them here. A keyword that is not in
// the table is shown as it stands.
const ActionLabel action_labels[] = {
    {"LocalVpk", N_("On _local machine...")},
    {"RemoteVpk", N_("On _server...")},
    {"Pkgbook", N_("_Function package guide")},
    {"Addons", N_("Check for _addons")},
    {"Registry", N_("Package registry")},
    {"GeoplotDoc", N_("Creating maps")},
    {"vemzoMPI", N_("vemzo + MPI")},
    {"vemzoSVM", N_("vemzo + SVM")},
    {"SetSeed", N_("_Seed for random numbers")},
    {"vemzoDBN", N_("dbnomics for vemzo")},
    {"vemzoLpsolve", N_("vemzo + lpsolve")},
};

// The label an action link shows: its translated label (or the keyword
// itself) without mnemonic underscores and dots.
std::string action_link_label(const std::string &key) {
  // Points either into key or at the translated string, both of which outlive the loop below. For
  // "LocalVpk" the untranslated label "On _local machine..." comes out as "On local machine".
  const char *label = key.c_str();
  for (const auto &a : action_labels) {
    if (key == a.key) {
      label = _(a.label);
      break;
    }
  }
  std::string out;
  // Going byte by byte does not harm translated labels: '_' and '.' are ASCII, and such bytes do
  // not occur inside a longer UTF-8 character.
  for (const char *p = label; *p; p++) {
    if (*p != '_' && *p != '.') {
      out += *p;
    }
  }
  return out;
}

// Inserts a link of one of the kinds named by a keyword, a value or a file.
int insert_special_link(GtkTextBuffer *tbuf, GtkTextIter *iter, const std::string &value, int page,
                        const char *indent) {
  // The switch settles what the visible text, the tag name, the font and the stored page will be;
  // the code after it then makes every kind of link in the same way.
  std::string name;
  std::string shown;
  LinkFont font = LinkFont::SANS;
  bool xref = false;
  int tag_page = page;
  switch (page) {
  case HELP_PAGE_FUNCREF:
    // Stored as page 0 with the xref mark, this link reaches the default case of follow_if_link.
    // From a command help window open_topic_link then calls function_help_callback with 0, which
    // is the index page.
    name = "tag:gfr";
    shown = value;
    tag_page = 0;
    xref = true;
    break;
  case HELP_PAGE_ACTION:
    name = value;
    shown = action_link_label(value);
    break;
  case HELP_PAGE_ADDON_PDF:
    // The name is cut to fit, but target below keeps the whole value; the reader sees just the
    // file name.
    name = utf8_prefix(value, LINK_NAME_MAX);
    shown = after_last_separator(value);
    font = LinkFont::MONO;
    break;
  case HELP_PAGE_URL:
  case HELP_PAGE_SCRIPT:
    name = utf8_prefix(value, LINK_NAME_MAX);
    shown = value;
    font = LinkFont::MONO;
    break;
  case HELP_PAGE_BIB: {
    // The value is a label, a semicolon and a key. The last semicolon splits it, so the label may
    // contain others: "A; B (1990);ab90" shows "A; B (1990)" and looks up "ab90".
    size_t p = value.rfind(';');
    name = p == std::string::npos ? value : value.substr(p + 1);
    shown = p == std::string::npos ? value : value.substr(0, p);
    break;
  }
  case HELP_PAGE_GUIDE: {
    // The part after the last '#' becomes the target, which follow_if_link searches for "chap:".
    // Without a '#' the target is "tag:guide", which opens the guide without a chapter.
    size_t p = value.rfind('#');
    name = p == std::string::npos ? "tag:guide" : value.substr(p + 1);
    shown = p == std::string::npos ? value : value.substr(0, p);
    break;
  }
  default:
    // A page outside these cases inserts nothing and does not count as a link.
    return 0;
  }
  // these names may be cut to fit: the whole value is what gets opened
  bool whole = page == HELP_PAGE_ADDON_PDF || page == HELP_PAGE_URL || page == HELP_PAGE_SCRIPT;
  std::string target = whole ? value : name;
  GtkTextTag *tag = link_tag(tbuf, name, tag_page, xref, target, font);
  if (indent != nullptr && page == HELP_PAGE_FUNCREF) {
    g_object_set(tag, "left-margin", 30, nullptr);
  }
  // When indent is NULL or unknown, lookup_tag gives NULL and the tag list simply ends there,
  // after the link tag.
  gtk_text_buffer_insert_with_tags(tbuf, iter, shown.c_str(), -1, tag, lookup_tag(tbuf, indent),
                                   nullptr);
  return 1;
}

// The minus sign of mathematics, chosen once per run by what the sans font has.
const char *math_minus(void) {
  static std::string minus;
  // An empty string means not chosen yet. It is set to "-" straight away, so a font that cannot be
  // loaded still leaves a usable answer and the search is not repeated.
  if (minus.empty()) {
    minus = "-";
    PangoFontMap *map = pango_cairo_font_map_get_default();
    PangoContext *ctx = pango_font_map_create_context(map);
    PangoFontDescription *fd = pango_font_description_from_string("sans");
    PangoFont *font = pango_font_map_load_font(map, ctx, fd);
    if (font != nullptr) {
      PangoCoverage *cov = pango_font_get_coverage(font, pango_language_get_default());
      // The true minus sign (U+2212) is preferred, then the en dash (U+2013), and the plain hyphen
      // remains when the font covers neither exactly.
      if (pango_coverage_get(cov, 0x2212) == PANGO_COVERAGE_EXACT) {
        minus = "\xE2\x88\x92";
      } else if (pango_coverage_get(cov, 0x2013) == PANGO_COVERAGE_EXACT) {
        minus = "\xE2\x80\x93";
      }
      g_object_unref(cov);
      g_object_unref(font);
    }
    pango_font_description_free(fd);
    g_object_unref(ctx);
  }
  // The static string is not changed after the first call, so callers may keep the pointer.
  return minus.c_str();
}

// Walks the text one UTF-8 character at a time, since each may need another tag. For "x-1" the x
// is italic, the hyphen becomes the minus from math_minus, and the 1 is left upright.
void insert_math(GtkTextBuffer *tbuf, GtkTextIter *iter, const std::string &s, const char *indent) {
  for (const char *p = s.c_str(); *p;) {
    const char *next = g_utf8_next_char(p);
    gunichar c = g_utf8_get_char(p);
    if (c == '-') {
      // The length is -1 because the chosen minus may be one byte or three.
      insert_tagged(tbuf, iter, math_minus(), -1, indent, nullptr);
    } else if (g_unichar_isalpha(c)) {
      insert_tagged(tbuf, iter, p, static_cast<int>(next - p), "italic", indent);
    } else {
      insert_tagged(tbuf, iter, p, static_cast<int>(next - p), indent, nullptr);
    }
    p = next;
  }
}

bool is_integer_text(const std::string &s) {
  if (s.empty()) {
    return false;
  }
  // One leading sign is allowed but needs a digit after it: "12" and "-1" pass, while "-", "" and
  // "t-1" do not. insert_inline picks the subscript tag by this.
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) {
    return false;
  }
  for (; i < s.size(); i++) {
    if (!g_ascii_isdigit(s[i])) {
      return false;
    }
  }
  return true;
}

// The value of an opt element as shown: our placeholder "~~~" in its third to
// fifth bytes (as in "--~~~robust") becomes the zero-width no-break space, which
// keeps the dashes with the word.
std::string opt_text(const std::string &v) {
  // The size test has to come first, since compare throws when position 2 lies beyond the end. In
  // "--~~~robust" bytes 0 and 1 are kept, bytes 2 to 4 are replaced, and "robust" from byte 5
  // follows.
  if (v.size() >= 5 && v.compare(2, 3, "~~~") == 0) {
    return v.substr(0, 2) + "\xEF\xBB\xBF" + v.substr(5);
  }
  return v;
}

// The page of a topic word (ref in command texts, xrf in function texts): its
// command help index, else its GUI help code (shown with blanks for
// underscores), else 0 (a link that is not followed).
int command_word_page(std::string &word) {
  // A command name is tried first and so wins over a GUI help word of the same spelling.
  int page = vemzo_help_index(word.c_str());
  if (page > 0) {
    return page;
  }
  page = extra_command_number(word.c_str());
  if (page > 0) {
    // This changes the caller's string, so the caller must pass a copy of its own and insert the
    // word after this call, not before it. A word found as a command, or not found, keeps its
    // underscores.
    for (char &c : word) {
      if (c == '_') {
        c = ' ';
      }
    }
    return page;
  }
  return 0;
}

// Inserts one inline element and returns 1 when it made a link, else 0. base is the tag for plain
// text at this place and serves unknown elements only; the known ones bring a tag of their own.
int insert_inline(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *letters,
                  const std::string &value, int role, const char *indent, const char *base) {
  // letters points into the middle of the help text, so exactly three bytes are taken instead of
  // reading up to a terminator.
  std::string el(letters, 3);
  bool fref = is_funcref_role(role);
  if (el == "ref" || el == "xrf") {
    std::string word = value;
    // A ref stays in the kind of reference being read and an xrf crosses to the other. So ref in a
    // command text and xrf in a function text name commands, and the other two combinations name
    // functions.
    bool cmd_word = (el == "ref") != fref;
    // A ref to a function is looked up in the window's own role, because its index is the topic's
    // place in that very file.
    int page =
        cmd_word ? command_word_page(word)
                 : function_help_index_from_word(word.c_str(), el == "ref" ? role : ROLE_FUNC_HELP);
    if (page < 0) {
      page = 0;
    }
    // word is passed here, not value, since command_word_page may have turned its underscores into
    // blanks.
    return el == "ref" ? insert_link(tbuf, iter, word.c_str(), page, indent)
                       : insert_xlink(tbuf, iter, word.c_str(), page, indent);
  }
  if (el == "fig") {
    insert_help_figure(tbuf, iter, value.c_str());
  } else if (el == "itl") {
    insert_tagged(tbuf, iter, value, "italic", indent);
  } else if (el == "bld" || el == "hd1") {
    insert_tagged(tbuf, iter, value, "bold", indent);
  } else if (el == "var") {
    insert_tagged(tbuf, iter, value, "replaceable", indent);
  } else if (el == "lit") {
    insert_tagged(tbuf, iter, value, "literal", indent);
  } else if (el == "opt") {
    insert_tagged(tbuf, iter, opt_text(value), "optflag", indent);
  } else if (el == "sup") {
    insert_tagged(tbuf, iter, value, "superscript", indent);
  } else if (el == "sub") {
    // Whole numbers such as "12" or "-1" get a tag of their own, apart from subscripts like "t" or
    // "t-1".
    insert_tagged(tbuf, iter, value, is_integer_text(value) ? "subscript-numeral" : "subscript",
                  indent);
  } else if (el == "mth") {
    insert_math(tbuf, iter, value, indent);
  } else {
    // Maps the three letters of the remaining link elements to the page constants that
    // insert_special_link and follow_if_link switch on. A new kind of link needs a row here and a
    // case in both.
    static const struct {
      const char *el;
      int page;
    } links[] = {{"url", HELP_PAGE_URL},     {"pdf", HELP_PAGE_GUIDE}, {"inp", HELP_PAGE_SCRIPT},
                 {"gfr", HELP_PAGE_FUNCREF}, {"bib", HELP_PAGE_BIB},   {"adb", HELP_PAGE_ADDON_PDF},
                 {"mnu", HELP_PAGE_ACTION}};
    for (const auto &l : links) {
      if (el == l.el) {
        return insert_special_link(tbuf, iter, value, l.page, indent);
      }
    }
    // an element we do not know shows its value as plain text
    insert_tagged(tbuf, iter, value, base, indent);
  }
  return 0;
}

bool starts(const char *p, const char *prefix) {
  // strncmp stops at the terminating zero, so p may stand close to the end of the text.
  return strncmp(p, prefix, strlen(prefix)) == 0;
}

// An inline element begins at p: "<@", three lower-case letters or digits ("hd1"), "=", '"'.
bool is_inline_element(const char *p) {
  auto letter = [](char c) { return g_ascii_islower(c) || g_ascii_isdigit(c); };
  // The tests run from left to right and stop at the first mismatch, the terminating zero
  // included, so a text that ends in the middle of an element is not read past its end.
  return p[0] == '<' && p[1] == '@' && letter(p[2]) && letter(p[3]) && letter(p[4]) &&
         p[5] == '=' && p[6] == '"';
}

// Finds the tag that makes the text at iter a link: the first one carrying page or xref data, as
// link_tag sets them. NULL means plain text.
GtkTextTag *first_link_tag(GtkTextIter *iter) {
  GSList *tags = gtk_text_iter_get_tags(iter);
  GtkTextTag *found = nullptr;
  for (GSList *l = tags; l != nullptr; l = l->next) {
    GObject *t = G_OBJECT(l->data);
    if (g_object_get_data(t, "page") != nullptr || g_object_get_data(t, "xref") != nullptr) {
      found = GTK_TEXT_TAG(l->data);
      break;
    }
  }
  // The list is ours to free but the tags are not, so the result is valid only as long as its
  // buffer's tag table holds it.
  g_slist_free(tags);
  return found;
}

// A path is a URL scheme's when it starts with letters (then letters, digits,
// "+", "-" or ".") and a colon not followed by a port number.
bool has_uri_scheme(const std::string &s) {
  size_t i = 0;
  // A scheme has to begin with a letter, so a value starting with a digit or a slash is refused
  // before the scan.
  if (s.empty() || !g_ascii_isalpha(s[0])) {
    return false;
  }
  while (i < s.size() && (g_ascii_isalnum(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    i++;
  }
  if (i == s.size() || s[i] != ':') {
    return false;
  }
  size_t j = i + 1;
  while (j < s.size() && g_ascii_isdigit(s[j])) {
    j++;
  }
  // "host:8080" or "host:8080/path" is a host with a port, not a scheme
  bool port = j > i + 1 && (j == s.size() || s[j] == '/');
  // At least one digit is needed for a port. In "localhost:8080" the digits run to the end, so it
  // is a host; in "file:/x" no digit follows the colon, so it has a scheme even though a slash
  // comes next.
  return !port;
}

void open_web_link(const std::string &value) {
  std::string url;
  // Tested before has_uri_scheme, which would also answer yes for these two. Letter case is
  // ignored and the address is passed on as written.
  if (g_ascii_strncasecmp(value.c_str(), "http://", 7) == 0 ||
      g_ascii_strncasecmp(value.c_str(), "https://", 8) == 0) {
    url = value;
  } else if (has_uri_scheme(value)) {
    warnbox_printf(_("Only web addresses (http or https) can be opened: %s"), value.c_str());
    return;
  } else {
    // No scheme was found, so the value is taken as a bare host, with or without port and path.
    url = "http://" + value;
  }
  if (browser_open(url.c_str()) != 0) {
    warnbox_printf(_("Couldn't open %s"), url.c_str());
  }
}

// Opens a PDF link in one of two ways. A bare name is searched for, first among the addon
// documents and then through get_pdf_path; a name with a separator is used as a path and must end
// in ".pdf" and be an existing regular file.
void open_pdf_link(const std::string &name) {
  char *path = nullptr;
  bool has_sep = name.find_first_of("/\\") != std::string::npos;
  if (!has_sep) {
    path = get_addon_pdf_path(name.c_str());
    if (path == nullptr) {
      char *p = nullptr;
      if (get_pdf_path(name.c_str(), &p) == 0) {
        path = p;
      } else {
        // p is freed on failure too, in case it was set; g_free accepts NULL.
        g_free(p);
      }
    }
  } else if (has_suffix(name.c_str(), ".pdf") &&
             g_file_test(name.c_str(), G_FILE_TEST_IS_REGULAR)) {
    path = g_strdup(name.c_str());
  }
  if (path == nullptr) {
    warnbox_printf(_("Couldn't open %s"), name.c_str());
    return;
  }
  vemzo_show_pdf(path, nullptr);
  // Whichever branch set path, the string is owned here and released once the viewer has been
  // called.
  g_free(path);
}

void open_script_link(const std::string &name) {
  char full[FILENAME_MAX] = "";
  // The search has to succeed and give a regular file, so a folder of that name is reported as not
  // found. The next test reports separately a file that exists but cannot be opened.
  if (get_full_filename(name.c_str(), full, VEMZO_FIND_RUN) != 0 ||
      !g_file_test(full, G_FILE_TEST_IS_REGULAR)) {
    errbox_printf(_("Couldn't find %s"), name.c_str());
    return;
  }
  if (vemzo_test_fopen(full, "r") != 0) {
    errbox_printf(_("Couldn't read %s"), full);
    return;
  }
  view_script(full, 0, ROLE_SCRIPT_VIEW);
}

// Looks the key up in vemzohelp.refs, one entry per line, and shows the entry in a small window.
// When the file or the key is missing the click has no effect.
void open_bib_link(GtkWidget *view, const std::string &key) {
  std::string path = std::string(vemzo_home()) + "vemzohelp.refs";
  FILE *fp = vemzo_fopen(path.c_str(), "r");
  if (fp == nullptr) {
    return;
  }
  // The closing quote is part of the prefix, so the key "ab9" does not match the line of "ab90".
  std::string want = "<@key=\"" + key + "\"";
  char line[4096];
  std::string entry;
  bool found = false;
  while (fgets(line, sizeof line, fp) != nullptr) {
    if (strncmp(line, want.c_str(), want.size()) == 0) {
      // The entry is what follows the first '>', the end of the key element. It may hold mark-up
      // itself, which make_bibitem_window has rendered.
      const char *gt = strchr(line, '>');
      entry = gt != nullptr ? gt + 1 : "";
      found = true;
      break;
    }
  }
  fclose(fp);
  if (!found) {
    return;
  }
  // The line end goes, whether it is a newline alone or preceded by a carriage return, so that the
  // window does not end in an empty line.
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) {
    entry.pop_back();
  }
  // The break is put in front of the url element and leaves it intact, so the address stands on
  // its own line and is still rendered as a link.
  size_t u = entry.find("<@url");
  if (u != std::string::npos) {
    entry.insert(u, "\n");
  }
  make_bibitem_window(entry.c_str(), view);
}

// Carries out an action link by its keyword: "SetSeed" opens a dialog, and keywords not named here
// are handed to display_pdf_help.
void open_action_link(const std::string &name) {
  if (name == "SetSeed") {
    rand_seed_dialog();
  } else if (name == "LocalVpk" || name == "RemoteVpk" || name == "Addons" || name == "Registry") {
    errbox(_("The package browsers are not available yet"));
  } else {
    // display_pdf_help takes a GtkAction, so a temporary one is made just to carry the keyword as
    // its name, and released after the call.
    GtkAction *action = gtk_action_new(name.c_str(), nullptr, nullptr, nullptr);
    display_pdf_help(action);
    g_object_unref(action);
  }
}

void open_topic_link(GtkWidget *view, GtkTextTag *tag, int role) {
  int page = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page"));
  bool xref = g_object_get_data(G_OBJECT(tag), "xref") != nullptr;
  // The role stored on the view comes first; the caller's role is used when the view carries none,
  // which reads as 0.
  int vrole = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "role"));
  if (vrole == 0) {
    vrole = role;
  }
  int en = is_english_role(vrole) ? 1 : 0;
  // The counterpart of the choice in insert_inline: an unmarked link stays in its kind of
  // reference and an xref crosses over. Page 12 with the mark in a function window opens command
  // 12, without it function 12. GUI help counts as the command side.
  bool to_commands = is_funcref_role(vrole) ? xref : !xref;
  if (to_commands) {
    command_help_callback(page, en);
  } else {
    function_help_callback(page, en);
  }
}

// Topic lines of a help text, as the help system reads them: a '#' that
// starts a line (not the text's first byte), not followed by '#', with a
// name and a section word.
bool topic_line_word(const char *line, std::string &word, size_t max) {
  // This checks the line's own shape only; that it is not the first byte of the text is for the
  // caller to test. word is left alone when the answer is false.
  if (line[0] != '#' || line[1] == '#' || line[1] == '\0') {
    return false;
  }
  char name[32] = "";
  char section[48] = "";
  // The widths 31 and 47 leave one byte for the terminator in each array and must change together
  // with the array sizes. A line with a name but no second word is refused.
  if (sscanf(line + 1, "%31s %47s", name, section) != 2) {
    return false;
  }
  word = utf8_prefix(name, max);
  return true;
}

// The last step of both the index page and the topic page. The buffer should be filled by now, and
// the caller gives up its reference to it here.
void show_help_buffer(ViewerWindow *hwin, GtkTextBuffer *tbuf) {
  // The cursor goes to the top before the buffer is shown: the view then lays
  // out the new text from there (moving it afterwards trips the old layout).
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(tbuf, &start);
  gtk_text_buffer_place_cursor(tbuf, &start);
  gtk_text_view_set_buffer(GTK_TEXT_VIEW(hwin->text), tbuf);
  g_object_unref(tbuf); // the view holds it
  // The insert mark was just placed at the start, so this brings the top of the new page into
  // view.
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(hwin->text), gtk_text_buffer_get_insert(tbuf), 0.0,
                               FALSE, 0, 0);
}

void pad_to(GtkTextBuffer *tbuf, GtkTextIter *iter, size_t used, size_t width) {
  // At least one blank is added, so words never run together: 10 characters in a column of 12 get
  // 2 blanks, and 12 or more get 1.
  std::string pad(used < width ? width - used : 1, ' ');
  gtk_text_buffer_insert(tbuf, iter, pad.c_str(), -1);
}

// Builds the page of topic links in one pass over the file's lines, in rows of fixed-width
// columns. The function reference also gets a heading for each of its sections; the command
// reference is one run of words.
void set_help_index_page(ViewerWindow *hwin) {
  const char *text = static_cast<const char *>(hwin->data);
  bool en = is_english_role(hwin->role);
  bool fref = is_funcref_role(hwin->role);
  GtkTextBuffer *tbuf = vemzo_text_buf_new(hwin->role);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  const char *title = fref ? "Vemzo Function Reference" : "Vemzo Command Reference";
  // An English window keeps the English title even when the program runs in another language.
  insert_tagged(tbuf, &iter, en ? title : _(title), -1, "title", nullptr);
  gtk_text_buffer_insert(tbuf, &iter, "\n\n", -1);

  static const char *const heads[] = {N_("Accessors"), N_("Built-in strings"),
                                      N_("Functions proper")};
  // Words are cut below to 10 bytes for functions and 8 for commands, which leaves at least two
  // blanks in columns of 12 and 10.
  const size_t per_row = fref ? 5 : 6;
  const size_t width = fref ? 12 : 10;
  int topic = 0;
  int links = 0;
  size_t in_row = 0;
  size_t section = 0;
  for (const char *line = text; line != nullptr && *line;) {
    const char *nl = strchr(line, '\n');
    std::string word;
    bool first_byte = line == text;
    // Tested before the first-byte rule, so a line of two hashes at the very start of the text
    // still opens the first section.
    if (fref && line[0] == '#' && line[1] == '#') {
      // each line of two hashes starts the next section
      if (section < G_N_ELEMENTS(heads)) {
        // The gap separates a heading from the links above it, so it is left out while there are
        // none yet.
        if (links > 0) {
          gtk_text_buffer_insert(tbuf, &iter, "\n\n", -1);
        }
        const char *h = heads[section++];
        insert_tagged(tbuf, &iter, en ? h : _(h), -1, "grayhead", nullptr);
        gtk_text_buffer_insert(tbuf, &iter, "\n", -1);
        // A heading starts a fresh row, even when the row before it was not full.
        in_row = 0;
      }
    } else if (!first_byte && topic_line_word(line, word, fref ? 10 : 8)) {
      // A function's page is its running number among the topic lines, the 1-based order the
      // function help uses as index, so the count goes up for every topic, whatever its section.
      // Commands are looked up by name, and an unknown one gets page 0.
      int page = fref ? ++topic : vemzo_help_index(word.c_str());
      insert_link(tbuf, &iter, word.c_str(), page > 0 ? page : 0, nullptr);
      links++;
      // The last word of a row is followed by a line break in place of padding.
      if (++in_row == per_row) {
        gtk_text_buffer_insert(tbuf, &iter, "\n", -1);
        in_row = 0;
      } else {
        pad_to(tbuf, &iter, g_utf8_strlen(word.c_str(), -1), width);
      }
    }
    // A last line without a newline ends the loop here.
    line = nl != nullptr ? nl + 1 : nullptr;
  }
  // Signals and tab stops belong to the view, not to the buffer, so they outlast the change of
  // buffer below and later pages need not set them again.
  maybe_connect_help_signals(hwin);
  maybe_set_help_tabs(hwin);
  show_help_buffer(hwin, tbuf);
}

// The popup is gone: the viewer no longer holds it.
void help_popup_destroyed(GtkWidget *, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  // Without this, help_popup_handler would destroy the old menu a second time at the next right
  // click.
  vwin->popup = nullptr;
}

void bib_close_clicked(GtkWidget *, gpointer p) {
  gtk_widget_destroy(GTK_WIDGET(p));
}

gboolean bib_button_crossing(GtkWidget *button, GdkEventCrossing *ev, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  // The pointer is set on the text view's window, in which the button lies. There is no such
  // window before the view is realized, and then nothing is done.
  GdkWindow *w = gtk_text_view_get_window(GTK_TEXT_VIEW(vwin->text), GTK_TEXT_WINDOW_TEXT);
  if (w == nullptr) {
    return FALSE;
  }
  // the plain pointer over the button, the text pointer again off it
  const char *name = ev->type == GDK_ENTER_NOTIFY ? "default" : "text";
  GdkCursor *c = gdk_cursor_new_from_name(gtk_widget_get_display(button), name);
  gdk_window_set_cursor(w, c);
  if (c != nullptr) {
    g_object_unref(c);
  }
  // FALSE lets the button go on to handle the crossing itself.
  return FALSE;
}

// Puts a close button on a line of its own above the entry. It works on the buffer the view has at
// the moment, so it must run after the text has been set; a later change of buffer would lose the
// button.
void add_bib_close_button(ViewerWindow *vwin) {
  GtkTextView *view = GTK_TEXT_VIEW(vwin->text);
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(view);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(tbuf, &iter);
  GtkWidget *button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_name(button, "bib-close");
  GtkWidget *img = gtk_image_new_from_stock("vemzo-close", GTK_ICON_SIZE_MENU);
  gtk_container_add(GTK_CONTAINER(button), img);
  gtk_widget_set_tooltip_text(button, _("Close"));
  atk_object_set_name(gtk_widget_get_accessible(button), _("Close"));
  gtk_text_view_add_child_at_anchor(view, button, anchor);
  gtk_widget_show_all(button);
  g_signal_connect(button, "clicked", G_CALLBACK(bib_close_clicked), vwin->window);
  g_signal_connect(button, "enter-notify-event", G_CALLBACK(bib_button_crossing), vwin);
  g_signal_connect(button, "leave-notify-event", G_CALLBACK(bib_button_crossing), vwin);
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  gtk_text_iter_forward_char(&iter);
  gtk_text_buffer_insert(tbuf, &iter, "\n", -1);
  GtkTextIter a, b;
  gtk_text_buffer_get_start_iter(tbuf, &a);
  gtk_text_buffer_get_iter_at_line(tbuf, &b, 1);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  // A tag table holds a name only once, so an existing tag is used again before a new one is made.
  GtkTextTag *right = gtk_text_tag_table_lookup(table, "bib-right");
  if (right == nullptr) {
    right =
        gtk_text_buffer_create_tag(tbuf, "bib-right", "justification", GTK_JUSTIFY_RIGHT, nullptr);
  }
  gtk_text_buffer_apply_tag(tbuf, right, &a, &b);
  // Kept on the window so that the button can be found again by name; no reference is taken.
  g_object_set_data(G_OBJECT(vwin->window), "bib-close", button);
}

void bibitem_parent_gone(GtkWidget *, gpointer p) {
  // Here p is the bibliography window, not the parent that has just gone.
  gtk_widget_destroy(GTK_WIDGET(p));
}

// Runs when the bibliography window goes first: w is that window and p its parent. Taking the
// handler off the parent keeps bibitem_parent_gone from being called later with a window that no
// longer exists.
void bibitem_gone(GtkWidget *w, gpointer p) {
  g_signal_handlers_disconnect_by_func(p, reinterpret_cast<gpointer>(bibitem_parent_gone), w);
}

} // namespace

// A link that stays in the kind of reference its text belongs to.
int insert_link(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int page,
                const char *indent) {
  return real_insert_link(tbuf, iter, text, page, indent, false);
}

// A link to the other kind of reference, from commands to functions or back.
int insert_xlink(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *text, int page,
                 const char *indent) {
  return real_insert_link(tbuf, iter, text, page, indent, true);
}

void insert_help_figure(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *name) {
  // The name is a bare file name without extension; an empty one or one with a slash is ignored,
  // so the picture is looked for directly in helpfigs.
  if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr) {
    return;
  }
  std::string path = std::string(vemzo_home()) + "helpfigs/" + name + ".png";
  GdkPixbuf *pix = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  // A picture that cannot be loaded leaves no trace in the text. The buffer takes a reference of
  // its own, so ours is dropped.
  if (pix != nullptr) {
    gtk_text_buffer_insert_pixbuf(tbuf, iter, pix);
    g_object_unref(pix);
  }
}

// Renders help mark-up at iter and returns 1 when at least one link went in, else 0. It copies
// plain text up to the next '<', handles the element there and goes on behind it; code, mono and
// indent carry over from one round to the next.
int insert_text_with_markup(GtkTextBuffer *tbuf, GtkTextIter *iter, const char *s, int role) {
  if (s == nullptr) {
    return 0;
  }
  bool code = false;
  bool mono = false;
  const char *indent = nullptr;
  int links = 0;
  const char *p = s;
  while (*p) {
    // Worked out anew in each round, because the element just handled may have switched a mode.
    // Code wins while both modes are on.
    const char *base = code ? "code" : mono ? "mono" : "text";
    const char *lt = strchr(p, '<');
    if (lt == nullptr) {
      insert_tagged(tbuf, iter, p, -1, base, indent);
      break;
    }
    // When the element stands right at p the length is 0 and insert_tagged does nothing.
    insert_tagged(tbuf, iter, p, static_cast<int>(lt - p), base, indent);
    p = lt;
    if (is_inline_element(p)) {
      const char *letters = p + 2;
      // Seven bytes make up the opening: the bracket and at sign, three letters, the equals sign
      // and the quote.
      const char *v = p + 7;
      // The value ends at a quote directly followed by '>', so either character alone may occur
      // within it. Without such an end the value takes the rest of the text.
      const char *close = strstr(v, "\">");
      std::string value = close != nullptr ? std::string(v, close) : std::string(v);
      p = close != nullptr ? close + 2 : v + strlen(v);
      links += insert_inline(tbuf, iter, letters, value, role, indent, base);
    } else if (starts(p, "<indent>")) {
      // Holds the name of the tag, passed as second tag to the pieces that follow until the
      // closing element.
      indent = "indented";
      p += 8;
      // The newline right behind the element goes with it; otherwise the element's line would show
      // as an empty one.
      if (*p == '\n') {
        p++;
      }
    } else if (starts(p, "</indent>")) {
      indent = nullptr;
      p += 9;
      if (*p == '\n') {
        p++;
      }
    } else if (starts(p, "<code>") || starts(p, "<mono>")) {
      (p[1] == 'c' ? code : mono) = true;
      p += 6;
      // the element stands alone on its line: the rest of the line goes
      while (*p && *p != '\n') {
        p++;
      }
      if (*p == '\n') {
        p++;
      }
    } else if (starts(p, "</code>") || starts(p, "</mono>")) {
      (p[2] == 'c' ? code : mono) = false;
      p += 7;
      // Unlike the opening element, this drops only a newline that follows at once, so other text
      // behind the closing element is kept.
      if (*p == '\n') {
        p++;
      }
    } else if (starts(p, "<subhead>")) {
      p += 9;
      const char *end = strstr(p, "</subhead>");
      if (end == nullptr) {
        // an unclosed sub-heading takes the rest of the text
        insert_tagged(tbuf, iter, p, -1, "subhead", nullptr);
        break;
      }
      insert_tagged(tbuf, iter, p, static_cast<int>(end - p), "subhead", nullptr);
      p = end + 10;
      // Blanks behind the closing element are skipped so that the line end is still recognised
      // after them.
      while (*p == ' ') {
        p++;
      }
      // the heading's line end stays, so that it stands on a line of its own
      if (*p == '\n') {
        insert_tagged(tbuf, iter, "\n", 1, "subhead", nullptr);
        p++;
      }
    } else {
      // A '<' that begins nothing known is shown as it is. Moving on by one byte keeps the loop
      // going forward, and the text after it is rendered normally.
      insert_tagged(tbuf, iter, "<", 1, base, indent);
      p++;
    }
  }
  return links > 0 ? 1 : 0;
}

void maybe_connect_help_signals(ViewerWindow *hwin) {
  if (hwin == nullptr || hwin->text == nullptr) {
    return;
  }
  GObject *view = G_OBJECT(hwin->text);
  // The mark is kept on the view, which stays the same while the pages change. Without it every
  // new page would connect the handlers again and one click would be handled several times.
  if (g_object_get_data(view, "sigs_connected") != nullptr) {
    return;
  }
  link_signals_connect_all(hwin->text, hwin, true);
  g_object_set_data(view, "sigs_connected", GINT_TO_POINTER(1));
}

void maybe_set_help_tabs(ViewerWindow *hwin) {
  if (hwin == nullptr || hwin->text == nullptr) {
    return;
  }
  GObject *view = G_OBJECT(hwin->text);
  if (g_object_get_data(view, "tabs_set") != nullptr) {
    return;
  }
  // TRUE gives the position in pixels, so the single stop stands 50 pixels in. The view copies the
  // array, which is why it is freed below.
  PangoTabArray *tabs = pango_tab_array_new(1, TRUE);
  pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, 50);
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(hwin->text), tabs);
  pango_tab_array_free(tabs);
  g_object_set_data(view, "tabs_set", GINT_TO_POINTER(1));
}

// Opens whatever the link at iter leads to, or does nothing on plain text. The page stored on the
// tag selects the kind of link; a page not listed here is a topic number.
void follow_if_link(GtkWidget *view, GtkTextIter *iter, int role) {
  GtkTextTag *tag = first_link_tag(iter);
  if (tag == nullptr) {
    return;
  }
  int page = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page"));
  const char *t = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "target"));
  // Copied before anything is opened, because showing another topic replaces the buffer and can
  // free the tag along with its data.
  std::string target = t != nullptr ? t : "";
  if (target.empty()) {
    char *name = nullptr;
    // A link tag without target data is known by its name instead; an unnamed one leaves the
    // target empty.
    g_object_get(tag, "name", &name, nullptr);
    target = name != nullptr ? name : "";
    g_free(name);
  }
  switch (page) {
  case HELP_PAGE_DBN_NEXT:
  case HELP_PAGE_DBN_SERIES:
  case HELP_PAGE_DBN_DATASET:
    errbox(_("DB.NOMICS access is not available yet"));
    break;
  case HELP_PAGE_ACTION:
    open_action_link(target);
    break;
  case HELP_PAGE_ADDON_PDF:
    open_pdf_link(target);
    break;
  case HELP_PAGE_URL:
    open_web_link(target);
    break;
  case HELP_PAGE_BIB:
    open_bib_link(view, target);
    break;
  case HELP_PAGE_SCRIPT:
    open_script_link(target);
    break;
  case HELP_PAGE_GUIDE:
    if (target.find("chap:") != std::string::npos) {
      display_guide_chapter(target.c_str());
    } else {
      display_pdf_help(nullptr);
    }
    break;
  default:
    open_topic_link(view, tag, role);
    break;
  }
}

// Fills the window with the topic at pos and returns 1, or with the index page for 0 and returns
// 0. It returns -1 and leaves the shown page alone when there is no text or pos is not the place
// of a topic.
int set_help_topic_buffer(ViewerWindow *hwin, int pos) {
  if (hwin == nullptr || hwin->text == nullptr || hwin->data == nullptr) {
    return -1;
  }
  const char *text = static_cast<const char *>(hwin->data);
  if (pos == 0) {
    // active_var still names the page being left, so it is saved for "Back" before the new page is
    // shown.
    g_object_set_data(G_OBJECT(hwin->text), "backpage", GINT_TO_POINTER(hwin->active_var));
    set_help_index_page(hwin);
    return 0;
  }
  size_t len = strlen(text);
  // The range is tested before the byte is read. An offset taken from another file would usually
  // miss a '#' and is refused here.
  if (pos < 0 || static_cast<size_t>(pos) >= len || text[pos] != '#') {
    return -1;
  }
  const char *start = text + pos;
  const char *nl = strchr(start, '\n');
  std::string line(start, nl != nullptr ? nl : text + len);
  line = utf8_prefix(line, TOPIC_LINE_MAX);
  // Trailing blanks go, and with them the carriage return of a file with Windows line ends.
  while (!line.empty() && g_ascii_isspace(line.back())) {
    line.pop_back();
  }

  // Saved only now, after the position has been accepted, so a refused call leaves "Back" as it
  // was.
  g_object_set_data(G_OBJECT(hwin->text), "backpage", GINT_TO_POINTER(hwin->active_var));
  GtkTextBuffer *tbuf = vemzo_text_buf_new(hwin->role);
  maybe_connect_help_signals(hwin);
  maybe_set_help_tabs(hwin);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  if (hwin->role == ROLE_GUI_HELP || hwin->role == ROLE_GUI_HELP_EN) {
    char *title = quoted_help_string(line.c_str());
    insert_tagged(tbuf, &iter, title, -1, "bold", nullptr);
    g_free(title);
  } else {
    char word[12] = "";
    if (line.size() > 2) {
      // Starts behind the '#' and the character after it and reads at most 11 bytes, one fewer
      // than the array holds. A topic line for ols gives "ols".
      sscanf(line.c_str() + 2, "%11s", word);
    }
    insert_tagged(tbuf, &iter, word, -1, "redtext", nullptr);
  }
  gtk_text_buffer_insert(tbuf, &iter, is_funcref_role(hwin->role) ? "\n\n" : "\n", -1);
  if (nl != nullptr) {
    const char *body = nl + 1;
    // The topic ends at the next line that starts with '#'. That includes the lines of two hashes
    // between sections, so they are not shown at the end of a topic.
    const char *next = strstr(body, "\n#");
    std::string b = next != nullptr ? std::string(body, next) : std::string(body);
    insert_text_with_markup(tbuf, &iter, b.c_str(), hwin->role);
  }
  show_help_buffer(hwin, tbuf);
  return 1;
}

// Shows the "Index" and "Back" menu on a right click. For such a click it returns TRUE even when
// it has nothing to offer, which keeps the text view's own menu from opening; other events get
// FALSE and go on as usual.
gboolean help_popup_handler(GtkWidget *w, GdkEventButton *event, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  if (event == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 3 ||
      vwin == nullptr) {
    return FALSE;
  }
  // A back page of 0 is stored as NULL, so "Back" is offered only when the page before was a
  // topic. The way to the index page is "Index".
  bool backpage = g_object_get_data(G_OBJECT(w), "backpage") != nullptr;
  if (vwin->active_var == 0 && !backpage) {
    return TRUE;
  }
  if (vwin->popup != nullptr) {
    gtk_widget_destroy(vwin->popup);
    vwin->popup = nullptr;
  }
  GtkWidget *menu = gtk_menu_new();
  struct {
    const char *label;
    int action;
    bool wanted;
  } items[] = {{N_("Index"), 1, vwin->active_var != 0}, {N_("Back"), 2, backpage}};
  // Either item may be missing, but never both: the test above has already returned when neither
  // applies.
  for (const auto &it : items) {
    if (!it.wanted) {
      continue;
    }
    GtkWidget *item = gtk_menu_item_new_with_label(_(it.label));
    g_object_set_data(G_OBJECT(item), "action", GINT_TO_POINTER(it.action));
    g_signal_connect(item, "activate", G_CALLBACK(help_popup_click), vwin);
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  vwin->popup = menu;
  g_signal_connect(menu, "destroy", G_CALLBACK(help_popup_destroyed), vwin);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

// Carries out the chosen item: action 1 keeps page 0, the index page, and action 2 takes the page
// saved by set_help_topic_buffer.
void help_popup_click(GtkWidget *w, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "action"));
  int page = 0;
  if (action == 2) {
    page = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin->text), "backpage"));
  }
  int en = is_english_role(vwin->role) ? 1 : 0;
  if (is_funcref_role(vwin->role)) {
    function_help_callback(page, en);
  } else {
    // Serves the command and the GUI help windows alike, since this callback passes the higher
    // codes on to show_gui_help.
    command_help_callback(page, en);
  }
}

// Replaces the text inside the buffer the view already has, so the view keeps that buffer. The
// result tells whether links were inserted; no link signals are connected here.
int vemzo_viewer_insert_formatted_buffer(ViewerWindow *vwin, const char *buf) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return 0;
  }
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  gtk_text_buffer_set_text(tbuf, "", 0);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  // The function help role makes a ref element name a function and an xrf a command, whatever the
  // window's own role is.
  return insert_text_with_markup(tbuf, &iter, buf, ROLE_FUNC_HELP);
}

// Unlike the function above, this gives the view a new buffer, made for the window's role, with
// the cursor at its top.
void vemzo_viewer_set_formatted_buffer(ViewerWindow *vwin, const char *buf) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  GtkTextBuffer *tbuf = vemzo_text_buf_new(vwin->role);
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  int links = insert_text_with_markup(tbuf, &iter, buf, ROLE_FUNC_HELP);
  gtk_text_buffer_get_start_iter(tbuf, &iter);
  gtk_text_buffer_place_cursor(tbuf, &iter);
  gtk_text_view_set_buffer(GTK_TEXT_VIEW(vwin->text), tbuf);
  g_object_unref(tbuf);
  // The link handlers are connected only when the text holds something to follow.
  if (links) {
    connect_link_signals(vwin->text, vwin);
  }
}

// Makes a window around marked-up text in one of two forms. An ordinary one is shown here with its
// key handling in place; a bibliography entry comes back still hidden, so that its caller can
// place it first. NULL when no window could be made.
ViewerWindow *view_formatted_text_buffer(const char *title, const char *buf, int hsize, int vsize,
                                         int role) {
  ViewerWindow *vwin = vemzo_viewer_new(role, title, nullptr);
  if (vwin == nullptr) {
    return nullptr;
  }
  create_text(vwin, hsize, vsize, 0, FALSE);
  if (role != ROLE_BIBITEM) {
    text_table_setup(vwin->vbox, vwin->text);
    vemzo_viewer_set_formatted_buffer(vwin, buf);
    gtk_widget_show_all(vwin->window);
    gtk_widget_grab_focus(vwin->text);
    connect_text_sizer(vwin);
    vwin->flags |= VWIN_FLAG_FOOTER_FINDER;
    g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
    return vwin;
  }
  gtk_box_pack_start(GTK_BOX(vwin->vbox), vwin->text, TRUE, TRUE, 0);
  // Without a frame there is no title bar to close the window by, which is what the button added
  // below is for.
  gtk_window_set_decorated(GTK_WINDOW(vwin->window), FALSE);
  vemzo_viewer_set_formatted_buffer(vwin, buf);
  add_bib_close_button(vwin);
  // Shows the contents only; make_bibitem_window shows the window itself.
  gtk_widget_show_all(vwin->vbox);
  return vwin;
}

void make_bibitem_window(const char *buf, GtkWidget *w) {
  ViewerWindow *vwin = view_formatted_text_buffer(nullptr, buf, 64, 100, ROLE_BIBITEM);
  if (vwin == nullptr) {
    return;
  }
  GtkWidget *top = w != nullptr ? gtk_widget_get_toplevel(w) : nullptr;
  // For a widget that is not inside a window GTK returns the topmost widget there is, so its type
  // is checked. Without a window the entry is still shown, just not tied to a parent.
  if (top != nullptr && GTK_IS_WINDOW(top)) {
    gtk_window_set_transient_for(GTK_WINDOW(vwin->window), GTK_WINDOW(top));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(vwin->window), TRUE);
    gtk_window_set_position(GTK_WINDOW(vwin->window), GTK_WIN_POS_CENTER_ON_PARENT);
    // destroyed with its parent even when the parent is a plain toplevel
    g_signal_connect(top, "destroy", G_CALLBACK(bibitem_parent_gone), vwin->window);
    g_signal_connect(vwin->window, "destroy", G_CALLBACK(bibitem_gone), top);
  }
  // Shown last, so that parent and position are already set when the window appears.
  gtk_widget_show(vwin->window);
}
