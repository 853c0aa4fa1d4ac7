// Source views for viewer windows: buffers and languages by role, the search
// path of the language and style files, style schemes, loading text, the
// script editor's handlers, the preference lists and printing.
#include "windows/sourceview.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "vemzo/paths.h"
#include "windows/completions.h"
#include "windows/helpsys.h"
#include "windows/script_edit.h"
#include "windows/textbuf.h"
#include "windows/textlinks.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Number of explicit stops in the shared tab array. With 4-character tabs and 8-pixel characters
// they run from pixel 32 to pixel 320.
constexpr int N_TAB_STOPS = 10;

// Becomes true once the folders have been installed in both managers. It stays false when a
// manager could not be had, so that a later call tries again.
bool search_path_set = false;
// Made on the first call of set_source_tabs and used for each view after that. GTK takes its own
// copy when the tabs are set on a view, so this array stays ours.
PangoTabArray *shared_tabs = nullptr;
int shared_tab_chars = 0; // the tab width the shared array was built with
// Cache behind get_graph_theme_ids. NULL means the folder has not been read yet; once read, the
// list holds at least "classic".
char **theme_ids = nullptr;
int n_theme_ids = 0;

// create_source uses this to put the "hidden" tag in the buffer and sourceview_setup_view uses it
// to connect the link handlers, so that both steps cover the same roles.
bool role_has_hidden_tag(int role) {
  return role_in(role, {ROLE_SCRIPT_EDITOR, ROLE_FUNC_CODE_EDITOR, ROLE_PKG_SAMPLE_EDITOR});
}

bool role_has_completion(int role) {
  return role_in(role,
                 {ROLE_CONSOLE, ROLE_SCRIPT_EDITOR, ROLE_FUNC_CODE_EDITOR, ROLE_PKG_SAMPLE_EDITOR});
}

// A range test that relies on the order of the role constants: a role placed between these two
// counts as a foreign editor and gets its key handler, popup menu and language manager.
bool is_foreign_editor(int role) {
  return role >= ROLE_GNUPLOT_EDITOR && role <= ROLE_LPSOLVE_EDITOR;
}

// The installation's folder of language and style files, in UTF-8.
std::string own_sourceview_dir(void) {
  char *dir = g_build_filename(vemzo_home(), "gtksourceview", nullptr);
  std::string out = dir;
  g_free(dir);
  // File names need not be UTF-8. Conversion from the locale is tried only when the bytes are not
  // valid UTF-8 already, and when it fails the path is returned unconverted.
  if (!g_utf8_validate(out.c_str(), -1, nullptr)) {
    char *u = g_locale_to_utf8(out.c_str(), -1, nullptr, nullptr, nullptr);
    if (u != nullptr) {
      out = u;
      g_free(u);
    }
  }
  return out;
}

// Diagnostic output on stderr for the case where a language definition was not found.
void print_search_path(GtkSourceLanguageManager *lm) {
  const gchar *const *dirs = gtk_source_language_manager_get_search_path(lm);
  if (dirs == nullptr) {
    g_printerr("the gtksourceview search path is NULL!\n");
    return;
  }
  g_printerr("the gtksourceview search path:\n");
  for (int i = 0; dirs[i] != nullptr; i++) {
    g_printerr(" %s\n", dirs[i]);
  }
}

// NULL for a missing, empty or unknown id, which callers take to mean that the present scheme
// stays. The scheme belongs to the manager, so it must not be unreferenced.
GtkSourceStyleScheme *known_scheme(const char *id) {
  if (id == nullptr || *id == '\0') {
    return nullptr;
  }
  GtkSourceStyleSchemeManager *sm = gtk_source_style_scheme_manager_get_default();
  return sm != nullptr ? gtk_source_style_scheme_manager_get_scheme(sm, id) : nullptr;
}

// The foreground and background a scheme's "text" style gives, when it gives both.
bool scheme_text_colours(GtkSourceStyleScheme *scheme, std::string &fg, std::string &bg) {
  GtkSourceStyle *style = gtk_source_style_scheme_get_style(scheme, "text");
  if (style == nullptr) {
    return false;
  }
  gboolean fg_set = FALSE, bg_set = FALSE;
  char *f = nullptr, *b = nullptr;
  // g_object_get hands out copies of the two strings, hence the g_free calls below, which run
  // whether or not the colours are used.
  g_object_get(style, "foreground-set", &fg_set, "background-set", &bg_set, "foreground", &f,
               "background", &b, nullptr);
  // Both colours or neither: fg and bg are left untouched otherwise, so a scheme's foreground is
  // not combined with a fallback background that might make it unreadable.
  bool ok = fg_set && bg_set && f != nullptr && b != nullptr;
  if (ok) {
    fg = f;
    bg = b;
  }
  g_free(f);
  g_free(b);
  return ok;
}

void set_window_size(ViewerWindow *vwin, GtkWidget *view, int hsize, int vsize) {
  if (hsize <= 0 || (vwin->flags & VWIN_FLAG_EMBEDDED)) {
    return;
  }
  // hsize is in characters and the result in pixels, with 48 added for what surrounds the text: 80
  // columns of 8 pixels give 80 * 8 + 48 = 688.
  int width = hsize * get_char_width(view) + 48;
  if (width <= 0 || vsize <= 0) {
    return;
  }
  if (vwin->flags & VWIN_FLAG_TABBED) {
    vsize += 15;
  }
  // Keeps the height at 0.62 of the width or more. For a width of 688 the floor is 426, so a vsize
  // of 400 is raised to 426 while 500 stays as it is.
  if (0.62 * width > vsize) {
    vsize = static_cast<int>(0.62 * width);
  }
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top)) {
    gtk_window_set_default_size(GTK_WINDOW(top), width, vsize);
  }
}

// Empties the buffer and puts text in as one step that undo does not reach;
// folded regions went with the old text.
void replace_text(ViewerWindow *vwin, const char *text) {
  GtkSourceBuffer *sbuf = vwin->source_buffer;
  GtkTextBuffer *tbuf = GTK_TEXT_BUFFER(sbuf);
  gtk_source_buffer_begin_not_undoable_action(sbuf);
  gtk_text_buffer_set_text(tbuf, text != nullptr ? text : "", -1);
  gtk_source_buffer_end_not_undoable_action(sbuf);
  g_object_set_data(G_OBJECT(sbuf), "n_hidden", GINT_TO_POINTER(0));
  GtkTextIter start;
  // Inserting the text carries the cursor along to its end, so it is put back at the start.
  gtk_text_buffer_get_start_iter(tbuf, &start);
  gtk_text_buffer_place_cursor(tbuf, &start);
}

bool has_source_buffer(ViewerWindow *vwin) {
  return vwin != nullptr && vwin->source_buffer != nullptr &&
         GTK_SOURCE_IS_BUFFER(vwin->source_buffer);
}

// ---- Printing ---------------------------------------------------------------

void begin_print(GtkPrintOperation *op, GtkPrintContext *context, gpointer data) {
  auto *comp = static_cast<GtkSourcePrintCompositor *>(data);
  // Each call paginates only part of the text and returns TRUE once all is done. The page count is
  // valid only after that, and GTK needs it before it can ask for pages to be drawn.
  while (!gtk_source_print_compositor_paginate(comp, context)) {
  }
  gtk_print_operation_set_n_pages(op, gtk_source_print_compositor_get_n_pages(comp));
}

void draw_page(GtkPrintOperation *, GtkPrintContext *context, int page, gpointer data) {
  gtk_source_print_compositor_draw_page(static_cast<GtkSourcePrintCompositor *>(data), context,
                                        page);
}

void close_on_response(GtkDialog *dialog, int, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog is shown without waiting for an answer; close_on_response destroys it when the user
// responds. A parent that is not a window is replaced by none.
void show_print_error(GtkWidget *parent, const char *message) {
  GtkWindow *pw = (parent != nullptr && GTK_IS_WINDOW(parent)) ? GTK_WINDOW(parent) : nullptr;
  GtkWidget *dlg = gtk_message_dialog_new(pw, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, _("Error printing file:\n%s"),
                                          message != nullptr ? message : "");
  gtk_window_set_title(GTK_WINDOW(dlg), "vemzo");
  g_signal_connect(dlg, "response", G_CALLBACK(close_on_response), nullptr);
  gtk_widget_show(dlg);
}

// Returns 0 when the operation ran or the user cancelled it, and 1 on failure. A print error is
// reported in a dialog, but a window without a source view gives 1 silently.
int real_sourceview_print(ViewerWindow *vwin, GtkPrintOperationAction action,
                          const char *export_path) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_SOURCE_IS_VIEW(vwin->text)) {
    return 1;
  }
  GtkSourcePrintCompositor *comp =
      gtk_source_print_compositor_new_from_view(GTK_SOURCE_VIEW(vwin->text));
  gtk_source_print_compositor_set_left_margin(comp, 60, GTK_UNIT_POINTS);
  gtk_source_print_compositor_set_right_margin(comp, 60, GTK_UNIT_POINTS);
  gtk_source_print_compositor_set_top_margin(comp, 54, GTK_UNIT_POINTS);
  gtk_source_print_compositor_set_bottom_margin(comp, 72, GTK_UNIT_POINTS);
  gtk_source_print_compositor_set_wrap_mode(comp, GTK_WRAP_WORD);
  gtk_source_print_compositor_set_body_font_name(comp, "Monospace 9");

  GtkPrintOperation *op = gtk_print_operation_new();
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  if (export_path != nullptr) {
    gtk_print_operation_set_export_filename(op, export_path);
  }
  // Both handlers get the compositor as a bare pointer without a reference of their own, so it has
  // to outlive the run; it is released only at the end of the function.
  g_signal_connect(op, "begin-print", G_CALLBACK(begin_print), comp);
  g_signal_connect(op, "draw-page", G_CALLBACK(draw_page), comp);

  GtkWidget *top = vwin_toplevel(vwin);
  GtkWindow *parent = (top != nullptr && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
  GError *error = nullptr;
  GtkPrintOperationResult res = gtk_print_operation_run(op, action, parent, &error);
  int err = 0;
  // A cancelled dialog is neither an error result nor sets error, so it passes as success.
  if (res == GTK_PRINT_OPERATION_RESULT_ERROR || error != nullptr) {
    show_print_error(top, error != nullptr ? error->message : _("unknown error"));
    err = 1;
  }
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(op);
  g_object_unref(comp);
  return err;
}

} // namespace

// The ids must match language definitions found on the search path. Several roles can share one,
// as Ox and Dynare do with "cpp", and roles not listed fall back to "vemzo". The strings are
// static and must not be freed.
const char *sourceview_language_id(int role) {
  switch (role) {
  case ROLE_GNUPLOT_EDITOR:
    return "gnuplot";
  case ROLE_R_EDITOR:
    return "r";
  case ROLE_OX_EDITOR:
  case ROLE_DYNARE_EDITOR:
    return "cpp";
  case ROLE_OCTAVE_EDITOR:
    return "octave";
  case ROLE_PYTHON_EDITOR:
    return "python";
  case ROLE_STATA_EDITOR:
    return "stata";
  case ROLE_JULIA_EDITOR:
    return "julia";
  case ROLE_LPSOLVE_EDITOR:
    return "lpsolve";
  case ROLE_PKG_SPEC_EDITOR:
    return "vpkspec";
  default:
    return "vemzo";
  }
}

// Decides whether create_source attaches a language manager and a style scheme.
// sourceview_apply_language returns early without that manager, so a role missing here gets no
// highlighting even though sourceview_language_id gives it an id.
gboolean role_has_language_manager(int role) {
  return (role_in(role, {ROLE_COMMAND_LOG, ROLE_SCRIPT_VIEW, ROLE_PKG_CODE, ROLE_PKG_SAMPLE,
                         ROLE_CONSOLE, ROLE_SCRIPT_EDITOR, ROLE_FUNC_CODE_EDITOR,
                         ROLE_PKG_SAMPLE_EDITOR, ROLE_PKG_SPEC_EDITOR}) ||
          is_foreign_editor(role))
             ? TRUE
             : FALSE;
}

// Does its work once per process, and cheaply returns after that, so callers can invoke it before
// each use of a manager. GtkSourceView accepts a new language search path only before it has first
// loaded its language files, so this must come before any language lookup.
void ensure_sourceview_path(GtkSourceLanguageManager *manager) {
  if (search_path_set) {
    return;
  }
  GtkSourceLanguageManager *lm =
      manager != nullptr ? manager : gtk_source_language_manager_get_default();
  GtkSourceStyleSchemeManager *sm = gtk_source_style_scheme_manager_get_default();
  if (lm == nullptr || sm == nullptr) {
    return;
  }
  // Set only now that both managers exist; setting it earlier would block the retry after a failed
  // call.
  search_path_set = true;
  std::string own = own_sourceview_dir();

  // Ours first, so that our definitions win; the system's after them give
  // the languages and schemes we do not write ourselves.
  std::vector<const gchar *> dirs{own.c_str()};
  // This array belongs to the manager and is replaced by the set call below, so its entries are
  // copied into keep first.
  const gchar *const *sys = gtk_source_language_manager_get_search_path(lm);
  std::vector<std::string> keep;
  for (int i = 0; sys != nullptr && sys[i] != nullptr; i++) {
    // Our folder may already be on the path; skipping it here keeps it from being listed twice.
    if (own != sys[i]) {
      keep.emplace_back(sys[i]);
    }
  }
  // The pointers are taken in a second loop, once keep has stopped growing: growth moves the
  // strings, and a short string holds its characters inside itself, so an earlier c_str() could be
  // left dangling.
  for (const std::string &d : keep) {
    dirs.push_back(d.c_str());
  }
  dirs.push_back(nullptr);
  // The manager copies the strings, so the local vectors may go out of scope afterwards. The cast
  // only satisfies the parameter type.
  gtk_source_language_manager_set_search_path(lm, const_cast<gchar **>(dirs.data()));

  gtk_source_style_scheme_manager_prepend_search_path(sm, own.c_str());
  // Makes the scheme manager read the folders again, in case it had already listed its schemes
  // without ours.
  gtk_source_style_scheme_manager_force_rescan(sm);
}

void set_source_tabs(GtkWidget *view, int char_width) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  // The first view settles both the tab width and the pixel positions. Later calls reuse them,
  // whatever char_width they pass and whatever tabwidth has become.
  if (shared_tabs == nullptr) {
    shared_tab_chars = tabwidth > 0 ? tabwidth : 4;
    // TRUE means that positions are in pixels rather than Pango units.
    shared_tabs = pango_tab_array_new(N_TAB_STOPS, TRUE);
    for (int k = 0; k < N_TAB_STOPS; k++) {
      // Stops are evenly spaced and start one tab in, not at 0: with 4-character tabs and
      // char_width 8, k = 0 gives 32, k = 1 gives 64 and k = 9 gives 320.
      pango_tab_array_set_tab(shared_tabs, k, PANGO_TAB_LEFT,
                              (k + 1) * shared_tab_chars * char_width);
    }
  }
  if (GTK_SOURCE_IS_VIEW(view)) {
    // The source view lays out its own stops from its tab width: keep it at
    // the width the shared stops were made with.
    gtk_source_view_set_tab_width(GTK_SOURCE_VIEW(view), static_cast<guint>(shared_tab_chars));
  }
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(view), shared_tabs);
}

// An unknown or empty scheme_id leaves the buffer as it was. For the console the "output" tag is
// recoloured too, since its own colours do not follow the scheme.
void set_style_for_buffer(GtkSourceBuffer *buffer, const char *scheme_id, int role) {
  if (buffer == nullptr) {
    return;
  }
  GtkSourceStyleScheme *scheme = known_scheme(scheme_id);
  if (scheme == nullptr) {
    return;
  }
  gtk_source_buffer_set_style_scheme(buffer, scheme);
  if (role != ROLE_CONSOLE) {
    return;
  }
  GtkTextTag *tag =
      gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(buffer)), "output");
  if (tag == nullptr) {
    return;
  }
  std::string fg, bg;
  if (!scheme_text_colours(scheme, fg, bg)) {
    // The scheme does not give both colours, so a pair that suits the light or dark theme is used
    // instead.
    bool dark = dark_theme_active();
    fg = dark ? "#d3d7cf" : "black";
    bg = dark ? "#242424" : "white";
  }
  g_object_set(tag, "foreground", fg.c_str(), "background", bg.c_str(), nullptr);
}

// The view may also be a plain text view; its buffer has no schemes, so nothing changes then.
void set_style_for_textview(GtkWidget *view, const char *scheme_id) {
  g_return_if_fail(GTK_IS_TEXT_VIEW(view));
  GtkSourceStyleScheme *scheme = known_scheme(scheme_id);
  GtkTextBuffer *tbuf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  if (scheme != nullptr && GTK_SOURCE_IS_BUFFER(tbuf)) {
    gtk_source_buffer_set_style_scheme(GTK_SOURCE_BUFFER(tbuf), scheme);
  }
}

// Builds the buffer, then the view, and stores both in vwin before the setup that connects
// handlers to it. No text or language is set here; that happens when sourceview_read_file or
// sourceview_insert_buffer loads something.
void create_source(ViewerWindow *vwin, int hsize, int vsize, gboolean editable) {
  g_return_if_fail(vwin != nullptr);
  int role = vwin->role;
  GtkSourceLanguageManager *lm = nullptr;
  GtkSourceBuffer *sbuf = nullptr;
  // This role gets a bare buffer: with lm left NULL, neither a language nor a style scheme is
  // applied later.
  if (role == ROLE_X13_SPEC_EDITOR) {
    sbuf = gtk_source_buffer_new(nullptr);
  } else {
    if (role_has_language_manager(role)) {
      lm = gtk_source_language_manager_get_default();
      ensure_sourceview_path(lm);
    }
    GtkTextTagTable *table = nullptr;
    // A buffer's tag table is fixed when the buffer is created, so the table and its "hidden" tag
    // are made first. For other roles table stays NULL and the buffer makes its own.
    if (role_has_hidden_tag(role)) {
      table = gtk_text_tag_table_new();
      GtkTextTag *hidden = gtk_text_tag_new("hidden");
      g_object_set(hidden, "invisible", TRUE, nullptr);
      gtk_text_tag_table_add(table, hidden);
      g_object_unref(hidden); // the table holds it
    }
    sbuf = gtk_source_buffer_new(table);
    if (table != nullptr) {
      g_object_unref(table); // the buffer holds it
    }
    if (lm != nullptr) {
      // This is where sourceview_apply_language looks for the manager. No reference is taken, as
      // it is the shared default one.
      g_object_set_data(G_OBJECT(sbuf), "languages-manager", lm);
    }
  }
  gtk_source_buffer_set_highlight_matching_brackets(sbuf, TRUE);

  GtkWidget *view = gtk_source_view_new_with_buffer(sbuf);
  g_object_unref(sbuf); // the view holds it
  vwin->text = view;
  vwin->source_buffer = sbuf;
  sourceview_setup_view(vwin, view, editable);
  // Comes after the setup, because the width is computed from the character width asked of the
  // view, which has its fixed font by then.
  set_window_size(vwin, view, hsize, vsize);
  if (lm != nullptr) {
    set_style_for_buffer(sbuf, get_sourceview_style(), role);
  }
}

void sourceview_setup_view(ViewerWindow *vwin, GtkWidget *view, gboolean editable) {
  g_return_if_fail(vwin != nullptr && GTK_SOURCE_IS_VIEW(view));
  const int role = vwin->role;
  // Applies to the console and the editors of our own scripts; foreign editors get no completion.
  if (role_has_completion(role)) {
    set_sv_completion(view, role);
  }
  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(tv, 4);
  gtk_text_view_set_right_margin(tv, 4);
  gtk_text_view_set_bottom_margin(tv, 10);
  // The font goes first: the tab stops on the next line are computed from the view's character
  // width.
  text_apply_fixed_font(view);
  set_source_tabs(view, get_char_width(view));
  gtk_text_view_set_editable(tv, editable);
  gtk_text_view_set_cursor_visible(tv, editable);
  gtk_source_view_set_show_line_numbers(
      GTK_SOURCE_VIEW(view), (script_line_numbers && role != ROLE_DATA_INFO_EDITOR) ? TRUE : FALSE);
  // Connected before the role's own handlers. GTK runs handlers in the order of connection and
  // stops a key event at the first one that returns TRUE, so this one sees each key first.
  if (!(vwin->flags & VWIN_FLAG_TABWIN_KEYS)) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  }
  sourceview_attach_handlers(view, vwin);
  if (role_has_hidden_tag(role)) {
    // a click on a folded region's placeholder shows the region again
    connect_link_signals(view, vwin);
  }
}

// Does nothing for a buffer without the manager that create_source attaches. When the language is
// not found, the buffer keeps the one it has and the search path is printed to help find out why.
void sourceview_apply_language(ViewerWindow *vwin) {
  if (!has_source_buffer(vwin)) {
    return;
  }
  auto *lm = static_cast<GtkSourceLanguageManager *>(
      g_object_get_data(G_OBJECT(vwin->source_buffer), "languages-manager"));
  if (lm == nullptr) {
    return;
  }
  const char *id = sourceview_language_id(vwin->role);
  GtkSourceLanguage *lang = gtk_source_language_manager_get_language(lm, id);
  if (lang == nullptr) {
    g_printerr("*** gtksourceview: lang is NULL for '%s'\n", id);
    print_search_path(lm);
    return;
  }
  gtk_source_buffer_set_language(vwin->source_buffer, lang);
}

// Returns 0 on success, 2 without a source buffer and 11 when the file cannot be read. A NULL path
// sets only the language, keeps the text and returns 0. *decoding is TEXT_UTF8 unless a file was
// read and text_to_valid_utf8 reported otherwise.
int sourceview_read_file(ViewerWindow *vwin, const char *path, int *decoding) {
  if (decoding != nullptr) {
    *decoding = TEXT_UTF8;
  }
  if (!has_source_buffer(vwin)) {
    return 2;
  }
  sourceview_apply_language(vwin);
  if (path == nullptr) {
    return 0;
  }
  GtkTextBuffer *tbuf = GTK_TEXT_BUFFER(vwin->source_buffer);
  // Emptied before the read, so that after a failure the window does not go on showing the
  // previous text as if it were this file's.
  replace_text(vwin, nullptr);
  char *contents = nullptr;
  gsize len = 0;
  if (vemzo_file_get_contents(path, &contents, &len) != 0) {
    gtk_text_buffer_set_modified(tbuf, FALSE);
    return 11;
  }
  int dec = TEXT_UTF8;
  // GTK text buffers accept only valid UTF-8, so the bytes pass through this step before they are
  // inserted.
  char *utf = text_to_valid_utf8(contents, static_cast<gssize>(len), &dec);
  g_free(contents);
  if (dec == TEXT_MADE_VALID) {
    // The path itself may not be valid UTF-8 either; the display name is, so it can go into the
    // message.
    char *disp = g_filename_display_name(path);
    warnbox_printf(_("%s is not valid UTF-8 and could not be converted: characters that could "
                     "not be read are shown as \xEF\xBF\xBD."),
                   disp);
    g_free(disp);
  }
  if (decoding != nullptr) {
    *decoding = dec;
  }
  replace_text(vwin, utf);
  g_free(utf);
  // A package's sample is taken over into the package only when saved.
  gtk_text_buffer_set_modified(tbuf, vwin->role == ROLE_PKG_SAMPLE_EDITOR ? TRUE : FALSE);
  return 0;
}

// For callers that do not need the result: the error code and the decoding are dropped.
void sourceview_insert_file(ViewerWindow *vwin, const char *path) {
  sourceview_read_file(vwin, path, nullptr);
}

// The counterpart of sourceview_read_file for text already in memory. NULL text empties the
// buffer, and the buffer ends up unmodified for every role, package samples included.
void sourceview_insert_buffer(ViewerWindow *vwin, const char *text) {
  if (!has_source_buffer(vwin)) {
    return;
  }
  sourceview_apply_language(vwin);
  replace_text(vwin, text);
  gtk_text_buffer_set_modified(GTK_TEXT_BUFFER(vwin->source_buffer), FALSE);
}

// Builds a read-only view with a fixed snippet for previewing a style scheme. NULL when the
// "vemzo" language cannot be found. It has no ViewerWindow, so none of the viewer's handlers are
// connected.
GtkWidget *create_sample_source(const char *scheme_id) {
  GtkSourceLanguageManager *lm = gtk_source_language_manager_get_default();
  if (lm == nullptr) {
    return nullptr;
  }
  ensure_sourceview_path(lm);
  GtkSourceLanguage *lang = gtk_source_language_manager_get_language(lm, "vemzo");
  if (lang == nullptr) {
    return nullptr;
  }
  GtkSourceBuffer *sbuf = gtk_source_buffer_new_with_language(lang);
  GtkWidget *view = gtk_source_view_new_with_buffer(sbuf);
  g_object_unref(sbuf); // the view holds it
  GtkTextView *tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_left_margin(tv, 4);
  gtk_text_view_set_right_margin(tv, 4);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_cursor_visible(tv, FALSE);
  text_apply_fixed_font(view);
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(sbuf),
                           "# sample of highlighting style\n"
                           "open wages.vmd\n"
                           "series l_wage = log(wage)\n"
                           "ols l_wage 0 male school exper --robust\n",
                           -1);
  if (scheme_id != nullptr && *scheme_id != '\0') {
    set_style_for_textview(view, scheme_id);
  }
  return view;
}

// Applies changed preferences to a window that is already open: line numbers, style scheme and
// completion. Tab stops are not touched, since they are shared and fixed at first use.
void update_script_editor_options(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_SOURCE_IS_VIEW(vwin->text)) {
    return;
  }
  ensure_sourceview_path(nullptr);
  // The console's line number setting is left alone, whatever the preference for scripts says.
  if (vwin->role != ROLE_CONSOLE) {
    gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(vwin->text),
                                          script_line_numbers ? TRUE : FALSE);
  }
  set_style_for_buffer(vwin->source_buffer, get_sourceview_style(), vwin->role);
  if (role_has_completion(vwin->role)) {
    set_sv_completion(vwin->text, vwin->role);
  }
}

// The array belongs to the scheme manager and must not be freed or kept across a rescan. With no
// schemes the result is NULL and *n is 0.
const char *const *get_sourceview_style_ids(int *n) {
  int count = 0;
  const gchar *const *ids = nullptr;
  GtkSourceStyleSchemeManager *sm = gtk_source_style_scheme_manager_get_default();
  if (sm != nullptr) {
    ensure_sourceview_path(nullptr);
    ids = gtk_source_style_scheme_manager_get_scheme_ids(sm);
  }
  while (ids != nullptr && ids[count] != nullptr) {
    count++;
  }
  if (n != nullptr) {
    *n = count;
  }
  return count > 0 ? ids : nullptr;
}

char **graph_theme_ids_in(const char *dir, int *n) {
  GPtrArray *names = g_ptr_array_new();
  // Put in before the folder is read, so it is the first entry and the list is never empty, even
  // when dir is NULL or cannot be opened.
  g_ptr_array_add(names, g_strdup("classic"));
  GDir *d = dir != nullptr ? g_dir_open(dir, 0, nullptr) : nullptr;
  if (d != nullptr) {
    const char *fname;
    while ((fname = g_dir_read_name(d)) != nullptr) {
      // "classic." files are skipped because that name is already in the list, and "default."
      // files are not offered at all.
      if (!g_str_has_suffix(fname, ".gpsty") || g_str_has_prefix(fname, "default.") ||
          g_str_has_prefix(fname, "classic.")) {
        continue;
      }
      // Cuts off the suffix: "dark.gpsty" has 10 characters, the suffix 6, so the id is the first
      // 4, "dark". A file called just ".gpsty" would give an empty id and is skipped.
      size_t len = strlen(fname) - strlen(".gpsty");
      if (len == 0) {
        continue;
      }
      g_ptr_array_add(names, g_strndup(fname, len));
    }
    g_dir_close(d);
  }
  if (n != nullptr) {
    *n = static_cast<int>(names->len);
  }
  // Added after the count was taken, so *n leaves out the terminator.
  g_ptr_array_add(names, nullptr);
  // Frees only the GPtrArray wrapper and passes the array with its strings to the caller, who can
  // release both with g_strfreev.
  return reinterpret_cast<char **>(g_ptr_array_free(names, FALSE));
}

// The folder is read on the first call only, so themes added while the program runs do not appear.
// The list stays owned by the cache; callers must not free it.
char **get_graph_theme_ids(int *n) {
  if (theme_ids == nullptr) {
    char *dir = g_build_filename(vemzo_home(), "data", "gnuplot", nullptr);
    theme_ids = graph_theme_ids_in(dir, &n_theme_ids);
    g_free(dir);
  }
  if (n != nullptr) {
    *n = n_theme_ids;
  }
  return theme_ids;
}

// Called from sourceview_setup_view, once per view: a second call would connect the handlers twice
// and run them twice per event. Roles in none of the branches get no handlers here.
void sourceview_attach_handlers(GtkWidget *view, ViewerWindow *vwin) {
  g_return_if_fail(view != nullptr && vwin != nullptr);
  int role = vwin->role;
  // In help-query mode a click on a word shows its help (scripts and the
  // command log).
  if (role_in(role, {ROLE_SCRIPT_VIEW, ROLE_PKG_CODE, ROLE_PKG_SAMPLE, ROLE_SCRIPT_EDITOR,
                     ROLE_FUNC_CODE_EDITOR, ROLE_PKG_SAMPLE_EDITOR})) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(script_key_handler), vwin);
    g_signal_connect(view, "button-press-event", G_CALLBACK(script_popup_handler), vwin);
    g_signal_connect(view, "button-release-event", G_CALLBACK(interactive_script_help), vwin);
  } else if (role == ROLE_COMMAND_LOG) {
    // The command log gets the help click but neither the script keys nor the popup handler.
    g_signal_connect(view, "button-release-event", G_CALLBACK(interactive_script_help), vwin);
  } else if (is_foreign_editor(role)) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(foreign_script_key_handler), vwin);
    g_signal_connect(view, "button-press-event", G_CALLBACK(script_popup_handler), vwin);
  }
}

// Exports straight to the file without showing the print dialog, and returns 0 or 1 as
// real_sourceview_print does.
int sourceview_print_to(ViewerWindow *vwin, const char *pdf_path) {
  return real_sourceview_print(vwin, GTK_PRINT_OPERATION_ACTION_EXPORT, pdf_path);
}

// The result is dropped, since an error during printing has already been shown in a dialog.
void sourceview_print(ViewerWindow *vwin) {
  real_sourceview_print(vwin, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr);
}
