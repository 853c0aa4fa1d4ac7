// Text buffers and their named tags by window role, the plain text view of a
// viewer, the console's source view, fixed-font metrics and text sizing.
#include "windows/textbuf.h"

#include <algorithm>
#include <string>

#include <gtksourceview/gtksource.h>

#include "core/fonts.h"
#include "core/settings.h"
#include "windows/completions.h"
#include "windows/sourceview.h"
#include "windows/viewers.h"

namespace {

// Used when the font in use is an empty string. Its size matches DEFAULT_POINTS, so both fallbacks
// lead to 10 points.
constexpr const char *DEFAULT_FIXED_FONT = "Monospace 10";
constexpr int DEFAULT_POINTS = 10;

// Made on the first call of get_console_tags and then kept; this pointer holds a reference of its
// own, so the table outlives any console buffer that uses it.
GtkTextTagTable *console_tag_table = nullptr;
// 0 means not yet known, so get_screen_height asks GDK again.
int screen_height_cache = 0;

// The private copy of the fixed font used by text sizing, and the font
// string it was made from (so that a changed preference is picked up).
PangoFontDescription *sizing_font = nullptr;
std::string sizing_font_source;
// The size in the font string itself. text_set_size changes the size inside sizing_font but not
// this value, which stays the starting point for views that were never resized.
int sizing_base_points = DEFAULT_POINTS;

const char *fixed_font_name(void) {
  // a scale chosen for this run only is in the font in use, not in the setting
  const char *name = fixed_font_name_in_use();
  return name[0] != '\0' ? name : DEFAULT_FIXED_FONT;
}

// A new description of the fixed font; caller frees it.
PangoFontDescription *fixed_font_description(void) {
  return pango_font_description_from_string(fixed_font_name());
}

// The name must be new to the table: GTK refuses a duplicate, and the unref below would then free
// the tag that is returned. The returned pointer is borrowed from the table. The "mono" mark makes
// set_mono_tag_font update the tag when the text size changes.
GtkTextTag *add_tag(GtkTextTagTable *table, const char *name, bool mono) {
  GtkTextTag *tag = gtk_text_tag_new(name);
  gtk_text_tag_table_add(table, tag);
  g_object_unref(tag); // the table holds it
  if (mono) {
    g_object_set_data(G_OBJECT(tag), "mono", GINT_TO_POINTER(1));
  }
  return tag;
}

// Setting "font-desc" copies the description, so the caller still owns fd and may free it once the
// tags are made.
void add_mono_tag(GtkTextTagTable *table, const char *name, PangoFontDescription *fd) {
  GtkTextTag *tag = add_tag(table, name, true);
  g_object_set(tag, "font-desc", fd, nullptr);
}

void add_tag_set_1(GtkTextTagTable *table, PangoFontDescription *fd) {
  g_object_set(add_tag(table, "bluetext", false), "foreground", blue_for_text(), nullptr);
  g_object_set(add_tag(table, "redtext", false), "foreground", "red", nullptr);
  g_object_set(add_tag(table, "greentext", false), "foreground", "green", nullptr);
  g_object_set(add_tag(table, "bold", false), "family", "sans", "weight", PANGO_WEIGHT_BOLD,
               nullptr);
  g_object_set(add_tag(table, "italic", false), "family", "sans", "style", PANGO_STYLE_ITALIC,
               nullptr);
  g_object_set(add_tag(table, "replaceable", false), "family", "sans", "style", PANGO_STYLE_ITALIC,
               nullptr);
  g_object_set(add_tag(table, "text", false), "family", "sans", nullptr);
  add_mono_tag(table, "mono", fd);
}

// Needs fd only while it runs. Both fixed-font tags made here carry the "mono" mark and so follow
// later size changes.
void add_tag_set_2(GtkTextTagTable *table, PangoFontDescription *fd) {
  add_mono_tag(table, "literal", fd);
  // The negative indent makes a hanging paragraph: its first line starts 12 pixels to the left of
  // the wrapped lines below it.
  g_object_set(add_tag(table, "indented", false), "left-margin", 16, "indent", -12, nullptr);
  GtkTextTag *code = add_tag(table, "code", true);
  // A paragraph background fills the whole width of the line, not just the part behind the
  // characters. The theme is looked at once, when the buffer is made.
  g_object_set(code, "font-desc", fd, "paragraph-background",
               dark_theme_active() ? "#216fb6" : "#e6f3ff", nullptr);
}

// The sizes and rises here are absolute, in Pango units (points times PANGO_SCALE). Since these
// tags, apart from optflag, have no "mono" mark, a title stays at 15 points and a subscript at 8
// whatever text_set_size does.
void add_tag_set_3(GtkTextTagTable *table, PangoFontDescription *fd) {
  g_object_set(add_tag(table, "title", false), "justification", GTK_JUSTIFY_CENTER,
               "pixels-above-lines", 15, "family", "sans", "size", 15 * PANGO_SCALE, nullptr);
  g_object_set(add_tag(table, "subhead", false), "family", "sans", "style", PANGO_STYLE_ITALIC,
               "pixels-below-lines", 8, nullptr);
  g_object_set(add_tag(table, "grayhead", false), "family", "sans", "foreground", "gray",
               "pixels-below-lines", 5, nullptr);
  g_object_set(add_tag(table, "superscript", false), "family", "sans", "style", PANGO_STYLE_NORMAL,
               "rise", 4 * PANGO_SCALE, "size", 8 * PANGO_SCALE, nullptr);
  g_object_set(add_tag(table, "subscript", false), "family", "sans", "style", PANGO_STYLE_ITALIC,
               "rise", -3 * PANGO_SCALE, "size", 8 * PANGO_SCALE, nullptr);
  g_object_set(add_tag(table, "subscript-numeral", false), "family", "sans", "style",
               PANGO_STYLE_NORMAL, "rise", -3 * PANGO_SCALE, "size", 8 * PANGO_SCALE, nullptr);
  GtkTextTag *optflag = add_tag(table, "optflag", true);
  g_object_set(optflag, "font-desc", fd, "foreground", "#396d60", nullptr);
}

// A range test: any role numbered between the two ends counts as help, so a new role placed there
// gets the help tags and word wrap too.
bool is_help_role(int role) {
  return role >= ROLE_CMD_HELP && role <= ROLE_FUNC_HELP_EN;
}

// The toplevel whose default size a viewer's text decides, or NULL (an
// embedded viewer never resizes the main window).
GtkWindow *sizable_toplevel(ViewerWindow *vwin) {
  if (vwin->flags & VWIN_FLAG_EMBEDDED) {
    return nullptr;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  return (top != nullptr && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
}

void set_view_font(GtkWidget *view, const PangoFontDescription *fd) {
  gtk_widget_override_font(view, fd);
}

// Makes (or remakes, after the preference changed) the private sizing font.
void ensure_sizing_font(void) {
  const char *name = fixed_font_name();
  if (sizing_font != nullptr && sizing_font_source == name) {
    return;
  }
  if (sizing_font != nullptr) {
    pango_font_description_free(sizing_font);
  }
  sizing_font = pango_font_description_from_string(name);
  sizing_font_source = name;
  int size = pango_font_description_get_size(sizing_font) / PANGO_SCALE;
  // A font string without a size, such as "Monospace", gives 0 here and falls back to 10;
  // "Monospace 12" gives 12.
  sizing_base_points = size > 0 ? size : DEFAULT_POINTS;
}

// Called for each tag of a buffer's table. A tag's own font overrides that of the view, so the
// marked tags would keep their old size if only the view were changed; unmarked tags are left
// alone.
void set_mono_tag_font(GtkTextTag *tag, gpointer data) {
  if (g_object_get_data(G_OBJECT(tag), "mono") != nullptr) {
    g_object_set(tag, "font-desc", static_cast<PangoFontDescription *>(data), nullptr);
  }
}

// The step starts from the view's own size, so views zoom independently although they share
// sizing_font. With 10 points and a step of 1 the view goes to 11; at either limit the clamp in
// text_set_size leaves it where it is.
void text_step(gpointer p, int step) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  text_set_size(vwin, text_get_size(vwin->text) + step);
}

} // namespace

// Sets the configured font on the view only: neither the "mono" tags nor the size remembered under
// "fsize" changes.
void text_apply_fixed_font(GtkWidget *view) {
  PangoFontDescription *fd = fixed_font_description();
  set_view_font(view, fd);
  pango_font_description_free(fd);
}

// The caller owns the returned buffer. Plain roles get a buffer without named tags, so code that
// applies a tag by name must know the role. The others get set 1; help, the two package help
// editors and package info add set 2, and only help adds set 3.
GtkTextBuffer *vemzo_text_buf_new(int role) {
  bool plain =
      role < 149 || (role >= ROLE_SERIES_VIEW && role <= ROLE_PKG_SAMPLE && role != ROLE_PKG_INFO);
  if (plain) {
    return gtk_text_buffer_new(nullptr);
  }
  GtkTextTagTable *table = gtk_text_tag_table_new();
  PangoFontDescription *fd = fixed_font_description();
  add_tag_set_1(table, fd);
  if (is_help_role(role) || role == ROLE_PKG_HELP_EDITOR || role == ROLE_PKG_GUI_HELP_EDITOR ||
      role == ROLE_PKG_INFO) {
    add_tag_set_2(table, fd);
  }
  if (is_help_role(role)) {
    add_tag_set_3(table, fd);
  }
  pango_font_description_free(fd);
  GtkTextBuffer *tbuf = gtk_text_buffer_new(table);
  g_object_unref(table); // the buffer now holds the only reference
  return tbuf;
}

GtkTextTagTable *get_console_tags(void) {
  // One table serves all console buffers, so a change to a tag shows in each of them. The tags set
  // no font, which lets the text follow the view's font when its size changes.
  if (console_tag_table == nullptr) {
    console_tag_table = gtk_text_tag_table_new();
    g_object_set(add_tag(console_tag_table, "prompt", false), "foreground", "red", nullptr);
    g_object_set(add_tag(console_tag_table, "output", false), "foreground", "black", "weight",
                 PANGO_WEIGHT_NORMAL, nullptr);
    g_object_set(add_tag(console_tag_table, "bluetext", false), "foreground", blue_for_text(),
                 "weight", PANGO_WEIGHT_NORMAL, nullptr);
    g_object_set(add_tag(console_tag_table, "redtext", false), "foreground", "red", nullptr);
  }
  return console_tag_table;
}

gboolean role_wraps_text(int role) {
  switch (role) {
  case ROLE_INFO:
  case ROLE_TEXT_VIEW:
  case ROLE_DBN_SERIES_BUNDLE:
  case ROLE_BIBITEM:
  case ROLE_DBN_SEARCH:
  case ROLE_PKG_HELP_EDITOR:
  case ROLE_PKG_GUI_HELP_EDITOR:
  case ROLE_IMPORT_REPORT:
    return TRUE;
  default:
    return is_help_role(role) ? TRUE : FALSE;
  }
}

void text_set_word_wrap(GtkWidget *view, gboolean on) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), on ? GTK_WRAP_WORD : GTK_WRAP_NONE);
}

// The role and flags must be set beforehand, since they choose the tags, the wrapping and the
// sizing. The new view is stored in vwin->text but not packed; text_table_setup can do that. hsize
// counts characters, vsize is in pixels, and a positive nlines lets the text's length decide the
// height.
void create_text(ViewerWindow *vwin, int hsize, int vsize, int nlines, gboolean editable) {
  g_return_if_fail(vwin != nullptr);
  GtkTextBuffer *tbuf = vemzo_text_buf_new(vwin->role);
  GtkWidget *view = gtk_text_view_new_with_buffer(tbuf);
  g_object_unref(tbuf); // the view holds it
  vwin->text = view;

  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(tv, role_wraps_text(vwin->role) ? GTK_WRAP_WORD : GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(tv, 4);
  gtk_text_view_set_right_margin(tv, 4);
  text_apply_fixed_font(view);
  gtk_text_view_set_editable(tv, editable);
  gtk_text_view_set_cursor_visible(tv, editable);
  if (vwin->role == ROLE_DBN_SEARCH) {
    // Its links find their window through the view.
    g_object_set_data(G_OBJECT(view), "vwin", vwin);
  }

  if (hsize <= 0) {
    // A width is needed to size anything.
    return;
  }
  int h = get_screen_height();
  int cw = 0, ch = 0;
  get_char_width_and_height(view, &cw, &ch);
  // Three spare columns: 80 characters of 8 pixels give 83 * 8 = 664 pixels.
  int width = (hsize + 3) * cw;

  if (nlines > 0) {
    int lh = (nlines + 2) * ch;
    // The text's height with two spare lines replaces vsize once it exceeds 85% of it, up to 70%
    // of the screen. With 20 lines of 16 pixels lh is 352: on a 1000-pixel screen a vsize of 300
    // becomes 352, one of 500 stays because 352 is below 425, and 60 lines (992) are cut to 700.
    if (lh > 0.85 * vsize && lh <= 0.7 * h) {
      vsize = lh;
    } else if (lh > 0.7 * h) {
      vsize = static_cast<int>(0.7 * h);
    }
  } else if (vwin->role == ROLE_SCRIPT_OUTPUT && 0.65 * h > vsize) {
    vsize = static_cast<int>(0.65 * h);
  } else if (vwin->role != ROLE_BIBITEM) {
    // the general rule, also for script output on a screen too small for the rule above
    if (0.62 * width > vsize) {
      // Keeps the window from being much wider than tall: a width of 664 raises a vsize below 411
      // to 411.
      vsize = static_cast<int>(0.62 * width);
    }
  }

  // When no screen height is known, h is 0 and a positive nlines has just made vsize 0; the
  // toplevel then keeps the size it has.
  if (width <= 0 || vsize <= 0) {
    return;
  }
  if (vwin->flags & VWIN_FLAG_TABBED) {
    vsize += 15;
  }
  GtkWindow *top = sizable_toplevel(vwin);
  if (top == nullptr) {
    return;
  }
  gtk_window_set_default_size(top, width, vsize);
  if (vwin->role == ROLE_PKG_HELP_EDITOR || vwin->role == ROLE_PKG_GUI_HELP_EDITOR) {
    // These editors can't be stretched past their initial width, but may grow to three times their
    // initial height.
    GdkGeometry hints = {};
    hints.max_width = width;
    hints.max_height = 3 * vsize;
    gtk_window_set_geometry_hints(top, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
}

// The counterpart of create_text for the console, with a source view and the shared tag table. The
// view is left unpacked, and vwin->source_buffer is a borrowed pointer, valid as long as the view
// keeps the buffer.
void create_console(ViewerWindow *vwin, int hsize, int vsize) {
  g_return_if_fail(vwin != nullptr);
  GtkSourceLanguageManager *lm = gtk_source_language_manager_get_default();
  ensure_sourceview_path(lm);
  GtkSourceBuffer *sbuf = gtk_source_buffer_new(get_console_tags());
  gtk_source_buffer_set_highlight_matching_brackets(sbuf, TRUE);
  if (lm != nullptr) {
    g_object_set_data(G_OBJECT(sbuf), "languages-manager", lm);
    set_style_for_buffer(sbuf, get_sourceview_style(), ROLE_CONSOLE);
  }

  GtkWidget *view = gtk_source_view_new_with_buffer(sbuf);
  g_object_unref(sbuf); // the view holds it
  vwin->text = view;
  vwin->source_buffer = sbuf;
  g_object_set_data(G_OBJECT(view), "console", GINT_TO_POINTER(1));

  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(tv, 4);
  gtk_text_view_set_right_margin(tv, 4);
  text_apply_fixed_font(view);
  set_source_tabs(view, get_char_width(view));
  if (console_completion) {
    set_sv_completion(view, ROLE_CONSOLE);
  }

  int width = hsize;
  if (hsize > 0) {
    // Here hsize is in characters again: 80 of 8 pixels plus 48 make 688, which asks for a height
    // of at least 426. A zero or negative hsize passes through unchanged and the test below then
    // skips the sizing.
    width = hsize * get_char_width(view) + 48;
  }
  if (0.62 * width > vsize) {
    vsize = static_cast<int>(0.62 * width);
  }
  // A console whose window is its own box sits inside another window, whose size it must not
  // decide.
  bool embedded = vwin->window != nullptr && vwin->window == vwin->vbox;
  if (!embedded && width > 0 && vsize > 0) {
    GtkWindow *top = sizable_toplevel(vwin);
    if (top != nullptr) {
      gtk_window_set_default_size(top, width, vsize);
    }
  }

  // The console's role gives the native language.
  sourceview_apply_language(vwin);
  gtk_text_view_set_editable(tv, TRUE);
  gtk_text_view_set_cursor_visible(tv, TRUE);
}

// The view goes straight into the scrolled window, so it should be a widget that scrolls natively,
// as text views do. The box keeps a borrowed pointer to the scrolled window under "sw" for later
// lookup.
void text_table_setup(GtkWidget *box, GtkWidget *view) {
  g_return_if_fail(GTK_IS_CONTAINER(box));
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  if (GTK_IS_BOX(box)) {
    gtk_box_pack_start(GTK_BOX(box), sw, TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(box), sw);
  }
  g_object_set_data(G_OBJECT(box), "sw", sw);
  gtk_container_add(GTK_CONTAINER(sw), view);
  gtk_widget_show(view);
  gtk_widget_show(sw);
}

// Measures an "X" in the configured fixed font, not in the size a view was zoomed to. Either
// result pointer may be NULL, and a NULL widget gives 0 for both. The font is set on the widget's
// own Pango context, which isn't ours to free.
void get_char_width_and_height(GtkWidget *widget, int *width, int *height) {
  int w = 0, h = 0;
  if (widget != nullptr) {
    PangoContext *pc = gtk_widget_get_pango_context(widget);
    PangoFontDescription *fd = fixed_font_description();
    pango_context_set_font_description(pc, fd);
    pango_font_description_free(fd);
    PangoLayout *pl = pango_layout_new(pc);
    pango_layout_set_text(pl, "X", -1);
    pango_layout_get_pixel_size(pl, &w, &h);
    g_object_unref(pl);
  }
  if (width != nullptr) {
    *width = w;
  }
  if (height != nullptr) {
    *height = h;
  }
}

int get_char_width(GtkWidget *widget) {
  int w = 0;
  get_char_width_and_height(widget, &w, nullptr);
  return w;
}

int get_char_height(GtkWidget *widget) {
  int h = 0;
  get_char_width_and_height(widget, nullptr, &h);
  return h;
}

// Only a positive height is cached, so a call made before there is a screen returns 0 and a later
// one tries again. Once cached, the value stays for the rest of the run.
int get_screen_height(void) {
  if (screen_height_cache <= 0) {
    GdkScreen *screen = gdk_screen_get_default();
    if (screen != nullptr) {
      screen_height_cache = gdk_screen_get_height(screen);
    }
  }
  return screen_height_cache > 0 ? screen_height_cache : 0;
}

// A view that was resized reports the size stored by text_set_size, even after the font preference
// changes; any other view, or NULL, reports the size of the configured font.
int text_get_size(GtkWidget *view) {
  int fsize = view != nullptr ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "fsize")) : 0;
  if (fsize > 0) {
    return fsize;
  }
  ensure_sizing_font();
  return sizing_base_points;
}

// Returns the size really applied, after clamping, or 0 when there is no text view to change. The
// shared sizing_font can be altered for each view in turn because view and tags take copies of it.
int text_set_size(ViewerWindow *vwin, int points) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return 0;
  }
  // Comes before the size is set, as a remade font would bring back the configured size.
  ensure_sizing_font();
  int size = std::clamp(points, TEXT_SIZE_MIN, TEXT_SIZE_MAX);
  pango_font_description_set_size(sizing_font, size * PANGO_SCALE);
  set_view_font(vwin->text, sizing_font);
  g_object_set_data(G_OBJECT(vwin->text), "fsize", GINT_TO_POINTER(size));
  if (GTK_IS_TEXT_VIEW(vwin->text)) {
    GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
    gtk_text_tag_table_foreach(gtk_text_buffer_get_tag_table(tbuf), set_mono_tag_font, sizing_font);
  }
  return size;
}

void text_larger(GtkWidget *, gpointer vwin) {
  text_step(vwin, 1);
}

void text_smaller(GtkWidget *, gpointer vwin) {
  text_step(vwin, -1);
}
