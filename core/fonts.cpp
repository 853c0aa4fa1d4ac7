// The program's two fonts (monospaced text windows, menus and labels), their choosers and the
// font-scale dialog, and the GTK theme chosen in the preferences.
#include "core/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fontfilter.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "platform/platform_gui.h"
#include "windows/viewers.h"

PangoFontDescription *fixed_font = nullptr;

namespace {

// GTK's predefined responses are negative, so a positive number cannot clash with OK, Cancel or
// closing the window.
constexpr int RESPONSE_RESET = 99;

// Size from the font-scale dialog for this run, 0 when none was chosen. With an unremembered scale
// the fonts in use differ from Fixed_font and App_font, which is why same_font_under_scale looks
// at it.
int tmpfontscale = 0;
std::string system_appfont;
bool appfont_first_call = true;
// Made once and then reloaded, so a new font replaces the previous rule instead of adding another
// provider to the screen.
GtkCssProvider *app_font_css = nullptr;
// Not an owning pointer: GTK owns the dialog, and chooser_destroyed clears this when the dialog
// goes.
GtkWidget *open_chooser = nullptr;

// The rule shared by both fonts: a name equal to the current one changes nothing, unless a
// scale chosen in this run gives it another size.
bool same_font_under_scale(const char *name, const char *current) {
  // With the setting at "Mono 10" and no scale, asking for "Mono 10" changes nothing. After an
  // unremembered scale of 14 the setting still reads "Mono 10", but size 10 differs from 14, so
  // the request counts as a change and goes through.
  return strcmp(name, current) == 0 && (tmpfontscale < 1 || font_name_size(name) == tmpfontscale);
}

bool fits_setting(const char *name, size_t bufsize, const char *what) {
  // Strictly less, because the terminating zero needs a byte too. Without this test g_strlcpy
  // would cut the name short and store a different font.
  if (strlen(name) < bufsize) {
    return true;
  }
  errbox_printf(_("%s: the font name is longer than %d bytes"), what,
                static_cast<int>(bufsize) - 1);
  return false;
}

// CSS for the whole program's font: GTK 3 reads fonts from style sheets only, and the
// "gtk-font-name" setting gives the default the theme starts from.
std::string font_css(const PangoFontDescription *fd) {
  std::string css = "* {";
  const char *family = pango_font_description_get_family(fd);
  if (family != nullptr && *family != '\0') {
    css += " font-family: \"";
    for (const char *p = family; *p != '\0'; p++) {
      // The family stands inside a quoted CSS string, where a bare quote or backslash would end or
      // alter it.
      if (*p == '"' || *p == '\\') {
        css += '\\';
      }
      css += *p;
    }
    css += "\";";
  }
  int size = pango_font_description_get_size(fd);
  // Pango counts sizes in units of PANGO_SCALE, so 10 points arrive as 10 * PANGO_SCALE and the
  // division gives "10pt". A name without a size yields 0; the rule then leaves font-size out and
  // the theme's size stays.
  if (size > 0) {
    css += " font-size: " + std::to_string(size / PANGO_SCALE) + "pt;";
  }
  css += " }";
  return css;
}

void apply_app_font_name(const char *name) {
  PangoFontDescription *fd = pango_font_description_from_string(name);
  std::string css = font_css(fd);
  pango_font_description_free(fd);
  GdkScreen *screen = gdk_screen_get_default();
  // Without a screen there is no place for the provider and no default settings object, so nothing
  // is applied.
  if (screen == nullptr) {
    return;
  }
  if (app_font_css == nullptr) {
    app_font_css = gtk_css_provider_new();
    // Settings priority outranks the theme's own font rules but still yields to application style
    // sheets and the user's.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(app_font_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
  }
  gtk_css_provider_load_from_data(app_font_css, css.c_str(), -1, nullptr);
  g_object_set(gtk_settings_get_default(), "gtk-font-name", name, nullptr);
}

// Whether a font loads: through a label's Pango context, as the toolkit would load it.
bool font_loads(const char *name) {
  PangoFontDescription *fd = pango_font_description_from_string(name);
  const char *family = pango_font_description_get_family(fd);
  bool ok = false;
  // A name that parses to a size alone, such as "12", has no family and is refused without trying
  // to load anything.
  if (family != nullptr && *family != '\0') {
    GtkWidget *label = gtk_label_new(nullptr);
    g_object_ref_sink(label);
    PangoContext *ctx = gtk_widget_get_pango_context(label);
    PangoFont *font = pango_context_load_font(ctx, fd);
    ok = font != nullptr;
    if (font != nullptr) {
      g_object_unref(font);
    }
    g_object_unref(label);
  }
  pango_font_description_free(fd);
  return ok;
}

// The chooser offers upright, regular faces of families that cover Latin text (monospaced
// ones for text windows).
gboolean font_filter(const PangoFontFamily *family, const PangoFontFace *face, gpointer mono) {
  const char *fname = pango_font_face_get_face_name(const_cast<PangoFontFace *>(face));
  // Substring tests catch compound face names too: "Bold Italic" and "SemiBold" are both left out.
  // A face without a name goes on to the family test. The mono pointer is a mere flag, non-null
  // for the text window chooser.
  if (fname != nullptr && (strstr(fname, "Italic") != nullptr || strstr(fname, "Bold") != nullptr ||
                           (mono != nullptr && strstr(fname, "Oblique") != nullptr))) {
    return FALSE;
  }
  const char *name = pango_font_family_get_name(const_cast<PangoFontFamily *>(family));
  return validate_single_font(name, mono != nullptr ? FONT_FILTER_LATIN_MONO : FONT_FILTER_LATIN);
}

void chooser_destroyed(GtkWidget *, gpointer) {
  open_chooser = nullptr;
  // Pairs with the vemzo_font_filter_init in font_selector. Doing it on "destroy" covers every way
  // the dialog can end, including a parent taking it down, and not just a response.
  vemzo_font_filter_cleanup();
}

void chooser_response(GtkDialog *dlg, int response, gpointer) {
  bool mono = g_object_get_data(G_OBJECT(dlg), "mono") != nullptr;
  if (response == GTK_RESPONSE_OK) {
    // Hidden before the font is applied, since set_fixed_font may put up a message of its own that
    // the chooser would otherwise sit beside.
    gtk_widget_hide(GTK_WIDGET(dlg));
    char *name = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(dlg));
    if (name != nullptr && *name != '\0') {
      int err = mono ? set_fixed_font(name, 1) : set_app_font(name, 1);
      // A font that was refused (too long, or not loadable) left the settings alone, so the
      // configuration file is not rewritten.
      if (err == 0) {
        write_rc(0);
      }
    }
    g_free(name);
  } else if (response == RESPONSE_RESET) {
    gtk_widget_hide(GTK_WIDGET(dlg));
    if (mono) {
      set_fixed_font(default_fixedfont, 1);
    } else {
      set_app_font(get_system_app_font(), 1);
    }
    write_rc(0);
  }
  // Cancel and closing the window come straight here. Destroying the dialog triggers
  // chooser_destroyed, which allows the next chooser to open.
  gtk_widget_destroy(GTK_WIDGET(dlg));
}

} // namespace

int font_name_size(const char *name) {
  if (name == nullptr) {
    return 10;
  }
  const char *sp = strrchr(name, ' ');
  if (sp == nullptr) {
    return 10;
  }
  char *end = nullptr;
  long n = strtol(sp + 1, &end, 10);
  // The whole tail must be a number from 1 to 999. "Sans Mono 12" gives 12; "Sans Bold" has no
  // digits, "Sans 12px" leaves "px" unread and "Sans 0" is out of range, so all three give 10.
  return (end != sp + 1 && *end == '\0' && n > 0 && n < 1000) ? static_cast<int>(n) : 10;
}

std::string font_name_with_size(const char *name, int size) {
  std::string s = name != nullptr ? name : "";
  size_t sp = s.rfind(' ');
  bool has_size = false;
  if (sp != std::string::npos) {
    const char *tail = s.c_str() + sp + 1;
    // Only an all-digit last word counts as a size: with size 14, "Mono 10" becomes "Mono 14",
    // while "Sans Bold" keeps its last word and becomes "Sans Bold 14".
    has_size = *tail != '\0' && strspn(tail, "0123456789") == strlen(tail);
  }
  if (has_size) {
    s.erase(sp);
  }
  return s + " " + std::to_string(size);
}

const char *fixed_font_name_in_use(void) {
  static std::string in_use;
  if (fixed_font == nullptr) {
    return Fixed_font[0] != '\0' ? Fixed_font : default_fixedfont;
  }
  char *s = pango_font_description_to_string(fixed_font);
  // Copied into the static string so that Pango's allocated one can be freed while the caller
  // still gets a valid pointer.
  in_use = s;
  g_free(s);
  return in_use.c_str();
}

int set_fixed_font(const char *name, int remember) {
  // The start-up path skips the same-name test and the message: it rebuilds the description from
  // the setting, or from the built-in default when the setting is empty.
  if (name == nullptr) {
    if (fixed_font != nullptr) {
      pango_font_description_free(fixed_font);
    }
    fixed_font =
        pango_font_description_from_string(Fixed_font[0] != '\0' ? Fixed_font : default_fixedfont);
    return 0;
  }
  // The comparison is with the saved setting, not with fixed_font; the two differ after a call
  // without remember.
  if (same_font_under_scale(name, Fixed_font)) {
    return 0;
  }
  if (!fits_setting(name, sizeof Fixed_font, _("Monospaced font"))) {
    return E_TOOLONG;
  }
  if (fixed_font != nullptr) {
    pango_font_description_free(fixed_font);
  }
  fixed_font = pango_font_description_from_string(name);
  if (remember) {
    g_strlcpy(Fixed_font, name, sizeof Fixed_font);
  }
  infobox(_("This change will apply to newly opened windows"));
  return 0;
}

int set_app_font(const char *name, int remember) {
  // Returns before the first-call flag is used up, so an empty name does not count as the first
  // call.
  if (name != nullptr && *name == '\0') {
    return 0;
  }
  g_object_set(gtk_settings_get_default(), "gtk-menu-images", TRUE, nullptr);
  std::string toolkit_font;
  // toolkit_font is filled on the first call only. At that point nothing has been applied, so a
  // request for the desktop's own font needs no style sheet. Later it stays empty, and going back
  // to the desktop's font from another one is applied like any change.
  if (appfont_first_call) {
    appfont_first_call = false;
    system_appfont = platform_default_ui_font();
    toolkit_font = system_appfont;
  }
  if (name == nullptr) {
    // An empty setting is filled with the desktop's font, so App_font names a real font from here
    // on if the platform reported one.
    if (App_font[0] == '\0') {
      g_strlcpy(App_font, system_appfont.c_str(), sizeof App_font);
    }
    if (!toolkit_font.empty() && same_font_under_scale(toolkit_font.c_str(), App_font)) {
      return 0;
    }
    apply_app_font_name(App_font);
    return 0;
  }
  if (!toolkit_font.empty() && same_font_under_scale(toolkit_font.c_str(), name)) {
    return 0;
  }
  if (!fits_setting(name, sizeof App_font, _("Menu font"))) {
    return E_TOOLONG;
  }
  // Tested before anything is stored or applied, so a name that does not load cannot end up in
  // App_font.
  if (!font_loads(name)) {
    return E_DATA; // the menu font stays as it was
  }
  if (remember) {
    g_strlcpy(App_font, name, sizeof App_font);
  }
  apply_app_font_name(name);
  return 0;
}

const char *get_system_app_font(void) {
  // Until set_app_font has made its first call, the font is asked for afresh each time, provided
  // there is a screen. The flag is left set on purpose: set_app_font still needs its first-call
  // comparison.
  if (appfont_first_call && gdk_screen_get_default() != nullptr) {
    system_appfont = platform_default_ui_font();
  }
  return system_appfont.c_str();
}

int get_font_scale(void) {
  return tmpfontscale;
}

void font_selector(GtkAction *action) {
  // One chooser serves both actions, so asking for the menu font while the monospaced chooser is
  // open just raises the open one. This also keeps the shared font filter from being set up again
  // under a live dialog.
  if (open_chooser != nullptr) {
    gtk_window_present(GTK_WINDOW(open_chooser));
    return;
  }
  // Any other action, or none at all, means the monospaced font.
  const bool menu = action != nullptr && strcmp(gtk_action_get_name(action), "MenuFont") == 0;
  // Must come before the dialog gets its filter function: validate_single_font refuses every Latin
  // family while there is no context, and the list would be empty.
  if (vemzo_font_filter_init() != 0) {
    errbox(_("Failed to initialize font filter"));
    return;
  }
  GtkWindow *parent =
      mdata != nullptr && mdata->window != nullptr ? GTK_WINDOW(mdata->window) : nullptr;
  GtkWidget *dlg = gtk_font_chooser_dialog_new(
      menu ? _("Font for menus and labels") : _("Font for vemzo output windows"), parent);
  gtk_widget_set_name(dlg, menu ? "menu-font-chooser" : "fixed-font-chooser");
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER_ON_PARENT);
  if (!menu) {
    // chooser_response reads this mark to tell which of the two fonts to set; its presence is what
    // counts.
    g_object_set_data(G_OBJECT(dlg), "mono", GINT_TO_POINTER(1));
  }
  gtk_font_chooser_set_filter_func(GTK_FONT_CHOOSER(dlg), font_filter,
                                   menu ? nullptr : GINT_TO_POINTER(1), nullptr);
  const char *current = menu ? App_font : Fixed_font;
  if (menu && *current == '\0') {
    current = get_system_app_font();
  }
  if (*current != '\0') {
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), current);
  }
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("Reset to default"), RESPONSE_RESET);
  g_signal_connect(dlg, "response", G_CALLBACK(chooser_response), nullptr);
  g_signal_connect(dlg, "destroy", G_CALLBACK(chooser_destroyed), nullptr);
  open_chooser = dlg;
  // The chooser is not run modally. This function returns at once and chooser_response finishes
  // the work.
  gtk_widget_show_all(dlg);
}

void font_scale_selector(void) {
  int scale = tmpfontscale > 0 ? tmpfontscale : font_name_size(Fixed_font);
  GtkWidget *parent = mdata != nullptr ? mdata->window : nullptr;
  GtkWidget *dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), _("vemzo: font scale"));
  gtk_widget_set_name(dlg, "font-scale-dialog");
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(parent));
  }
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_container_set_border_width(GTK_CONTAINER(ca), 10);
  gtk_box_set_spacing(GTK_BOX(ca), 5);
  GtkWidget *check = gtk_check_button_new_with_label(_("Remember this setting"));
  gtk_widget_set_name(check, "remember");
  gtk_box_pack_start(GTK_BOX(ca), check, FALSE, FALSE, 0);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Scale for monospaced and menu fonts")), FALSE,
                     FALSE, 0);
  GtkWidget *spin = gtk_spin_button_new_with_range(8, 24, 1);
  gtk_widget_set_name(spin, "scale");
  // The clamp fits sizes from hand-picked fonts into the dialog's range: a setting of 30 points
  // starts at 24, one of 6 at 8.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), std::clamp(scale, 8, 24));
  gtk_box_pack_start(GTK_BOX(row), spin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("Reset to default"), RESPONSE_RESET);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  gtk_widget_show_all(dlg);
  // gtk_dialog_run leaves the dialog alive even when its window is closed, so the widgets can
  // still be read below; they must be read before gtk_widget_destroy.
  int response = gtk_dialog_run(GTK_DIALOG(dlg));
  int remember = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
  // Takes over a number typed into the field but not yet confirmed, which the value read next
  // would otherwise miss.
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  int chosen = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
  gtk_widget_destroy(dlg);

  if (response == RESPONSE_RESET) {
    set_fixed_font(default_fixedfont, 1);
    set_app_font(get_system_app_font(), 1);
    // Cleared after both fonts are reset, because same_font_under_scale needs the old scale. With
    // Fixed_font at the default of size 10 and an unremembered scale of 14, clearing it first
    // would make the default look unchanged and the text font would stay at 14.
    tmpfontscale = 0;
    write_rc(0);
  } else if (response == GTK_RESPONSE_OK && chosen > 0) {
    // Built from the saved setting, so scaling again replaces the size instead of adding to an
    // earlier scale.
    std::string mono = font_name_with_size(Fixed_font, chosen);
    const char *app = App_font[0] != '\0' ? App_font : get_system_app_font();
    std::string menu = font_name_with_size(app, chosen);
    tmpfontscale = chosen;
    set_fixed_font(mono.c_str(), remember);
    set_app_font(menu.c_str(), remember);
  }
}

std::vector<std::string> installed_gtk_themes(void) {
  // GTK 3 carries these two in its own resources
  std::vector<std::string> out = {"Adwaita", "HighContrast"};
  std::vector<std::string> dirs;
  dirs.push_back(std::string(g_get_user_data_dir()) + "/themes");
  dirs.push_back(std::string(g_get_home_dir()) + "/.themes");
  for (const char *const *d = g_get_system_data_dirs(); *d != nullptr; d++) {
    dirs.push_back(std::string(*d) + "/themes");
  }
  for (const auto &dir : dirs) {
    GDir *gd = g_dir_open(dir.c_str(), 0, nullptr);
    // Theme folders are optional; one that does not exist or cannot be read is passed over.
    if (gd == nullptr) {
      continue;
    }
    while (const char *name = g_dir_read_name(gd)) {
      char *gtk3 = g_build_filename(dir.c_str(), name, "gtk-3.0", "gtk.css", nullptr);
      // The style sheet must be there, so a folder holding themes for other toolkits alone is not
      // listed. Names that are not UTF-8 are left out because GTK's string settings expect UTF-8.
      if (g_file_test(gtk3, G_FILE_TEST_IS_REGULAR) && g_utf8_validate(name, -1, nullptr)) {
        out.emplace_back(name);
      }
      g_free(gtk3);
    }
    g_dir_close(gd);
  }
  std::sort(out.begin(), out.end());
  // unique drops neighbouring duplicates only, so the sort has to come first. Duplicates arise
  // when a theme is installed for both the user and the system, or when "Adwaita" is also found on
  // disk.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void set_up_windows_look(void) {
  // No preference: the desktop's theme stays and the theme folders are not searched.
  if (themepref[0] == '\0') {
    return;
  }
  std::vector<std::string> themes = installed_gtk_themes();
  // The match is exact, including case, against the folder names found above.
  if (std::find(themes.begin(), themes.end(), themepref) == themes.end()) {
    fprintf(stderr, "theme '%s' is not installed: the desktop's theme is used\n", themepref);
    return;
  }
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", themepref, nullptr);
}
