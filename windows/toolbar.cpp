// Toolbars of viewer windows and of the main window, the right-click text
// menu of viewers, the program's stock icons, and the temporary Stop bar of a
// running script.
#include "windows/toolbar.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "commands/console.h"
#include "commands/library.h"
#include "commands/saveresults.h"
#include "commands/scripts.h"
#include "commands/sysmodels.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/varname.h"
#include "core/vemzowin32.h"
#include "core/fileselect.h"
#include "core/prefsdlg.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/dbread.h"
#include "dialogs/dialogs.h"
#include "models/iconview.h"
#include "models/modeltab.h"
#include "models/modelwin.h"
#include "models/session.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/markdown.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/modeltests.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"
#include "windows/bundlemenu.h"
#include "windows/finder.h"
#include "windows/markup.h"
#include "windows/helpsys.h"
#include "windows/panes.h"
#include "windows/pdfhelp.h"
#include "windows/script_edit.h"
#include "windows/seriesview.h"
#include "windows/sourceview.h"
#include "windows/tabwin.h"
#include "windows/textout.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// Builds toolbars and menus from shared tables whose rows pair a label, an icon and a callback
// with an id. For a viewer, vwin_add_viewbar asks popup_for_row and then tool_item_get_callback
// which rows suit the window's role, and vwin_pack_toolbar places the finished bar;
// build_text_popup walks the same table for the right-click menu. State travels as named object
// data on widgets: the row behind a button, the markdown text under a preview, the widgets set
// aside by the Stop bar. The icon size below stays at menu size unless vemzo_stock_icons_init,
// which vemzo_toolbar_new runs first, enlarges it.
GtkIconSize toolbar_icon_size = GTK_ICON_SIZE_MENU;

namespace {

// ---- Built-in images -------------------------------------------------------

const char *const mini_en_xpm[] = {
    "16 16 4 1",        "  c None",         ". c #FFFFFF",      "r c #CC0000",
    "k c #555753",      "                ", "kkkkkkkkkkkkkkkk", "k......rr......k",
    "k......rr......k", "k......rr......k", "k......rr......k", "k......rr......k",
    "krrrrrrrrrrrrrrk", "krrrrrrrrrrrrrrk", "k......rr......k", "k......rr......k",
    "k......rr......k", "k......rr......k", "k......rr......k", "kkkkkkkkkkkkkkkk",
    "                ",
};
// In XPM data the first string gives width, height, number of colours and characters per pixel,
// here 16, 16, 3 and 1; three colour strings and sixteen rows of sixteen characters follow.
// gdk_pixbuf_new_from_xpm_data gets no array length, so these counts must agree with the strings
// when an image is edited.
const char *const mini_vemzo_xpm[] = {
    "16 16 3 1",        "  c None",         "b c #3465A4",      ". c #FFFFFF",
    "     bbbbbb     ", "   bbbbbbbbbb   ", "  bbbbbbbbbbbb  ", " bbbbbbbbbbbbbb ",
    " bb..bbbbbb..bb ", "bbb..bbbbbb..bbb", "bbbb..bbbb..bbbb", "bbbb..bbbb..bbbb",
    "bbbbb..bb..bbbbb", "bbbbb..bb..bbbbb", "bbbbbb....bbbbbb", " bbbbbb..bbbbbb ",
    " bbbbbbbbbbbbbb ", "  bbbbbbbbbbbb  ", "   bbbbbbbbbb   ", "     bbbbbb     ",
};
const char *const mini_table_xpm[] = {
    "16 16 4 1",        "  c None",         "k c #2E3436",      ". c #FFFFFF",
    "b c #729FCF",      "                ", "kkkkkkkkkkkkkkkk", "kbbbbkbbbbkbbbbk",
    "kbbbbkbbbbkbbbbk", "kkkkkkkkkkkkkkkk", "k....k....k....k", "k....k....k....k",
    "kkkkkkkkkkkkkkkk", "k....k....k....k", "k....k....k....k", "kkkkkkkkkkkkkkkk",
    "k....k....k....k", "k....k....k....k", "kkkkkkkkkkkkkkkk", "                ",
    "                ",
};
const char *const mini_page_xpm[] = {
    "16 16 4 1",        "  c None",         "k c #2E3436",      ". c #FFFFFF",
    "g c #888A85",      "  kkkkkkkkk     ", "  k.......kk    ", "  k.......k.k   ",
    "  k.......kkkk  ", "  k..........k  ", "  k.gggggggg.k  ", "  k..........k  ",
    "  k.gggggggg.k  ", "  k..........k  ", "  k.gggggggg.k  ", "  k..........k  ",
    "  k.ggggg....k  ", "  k..........k  ", "  k..........k  ", "  kkkkkkkkkkkk  ",
    "                ",
};
const char *const close_16_xpm[] = {
    "16 16 2 1",        "  c None",         "k c #555753",      "                ",
    "                ", "   kk      kk   ", "   kkk    kkk   ", "    kkk  kkk    ",
    "     kkkkkk     ", "      kkkk      ", "      kkkk      ", "     kkkkkk     ",
    "    kkk  kkk    ", "   kkk    kkk   ", "   kk      kk   ", "                ",
    "                ", "                ", "                ",
};
const char *const eye_xpm[] = {
    "16 16 4 1",        "  c None",         "k c #2E3436",      ". c #FFFFFF",
    "b c #3465A4",      "                ", "                ", "                ",
    "     kkkkkk     ", "   kk......kk   ", "  k....bb....k  ", " k....bbbb....k ",
    "k....bbkkbb....k", "k....bbkkbb....k", " k....bbbb....k ", "  k....bb....k  ",
    "   kk......kk   ", "     kkkkkk     ", "                ", "                ",
    "                ",
};
const char *const eye_off_xpm[] = {
    "16 16 5 1",        "  c None",         "k c #2E3436",      ". c #FFFFFF",
    "b c #3465A4",      "r c #CC0000",      "              rr", "             rr ",
    "            rr  ", "     kkkkkkrr   ", "   kk.....rr.   ", "  k....bbrr..k  ",
    " k....bbrrb...k ", "k....bbrrbb....k", "k....brrkbb....k", " k...rrbbb....k ",
    "  k.rr.bb....k  ", "   rr......kk   ", "  rr kkkkkk     ", " rr             ",
    "rr              ", "                ",
};
const char *const markdown_xpm[] = {
    "16 16 3 1",        "  c None",         "k c #2E3436",      ". c #FFFFFF",
    "                ", "                ", "kkkkkkkkkkkkkkkk", "k..............k",
    "k.k...k....kk..k", "k.kk.kk....kk..k", "k.k.k.k....kk..k", "k.k...k....kk..k",
    "k.k...k..kkkkkkk", "k.k...k...kkkk.k", "k.k...k....kk..k", "k..............k",
    "kkkkkkkkkkkkkkkk", "                ", "                ", "                ",
};

// Destroys a child of a bar's box, a spinner stopped first.
void stop_and_destroy(GtkWidget *w, gpointer) {
  // Both the Stop bar's spinner and ordinary bars pass through here, because vwin_pack_toolbar and
  // vwin_reinstate_toolbar run it over whatever the box holds at that moment. Widgets kept aside
  // by take_out_of_box are no longer children and so are not reached.
  if (GTK_IS_SPINNER(w)) {
    gtk_spinner_stop(GTK_SPINNER(w));
  }
  gtk_widget_destroy(w);
}

// ---- Callbacks ---------------------------------------------------------------

// The table row a button or menu item was made from ("toolbar-item").
const ToolbarItem *item_of(GtkWidget *w) {
  // make_tool_button, vwin_toolbar_insert and add_menu_row store the row pointer itself, not a
  // copy, so a row has to live as long as the widget made from it. A widget without the key gives
  // NULL.
  return w != nullptr
             ? static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(w), "toolbar-item"))
             : nullptr;
}

// The label of a row without the trailing "..." of a dialog opener.
std::string action_label(const ToolbarItem *item) {
  // The tooltip is translated first and the dots are cut afterwards, so "Open..." gives "Open" in
  // whatever language is active. A widget with no row behind it falls back to "This action".
  std::string s = item != nullptr ? _(item->tooltip) : _("This action");
  // More than three characters are required, so a label consisting of the dots alone is kept and
  // the result does not become empty.
  if (s.size() > 3 && s.compare(s.size() - 3, 3, "...") == 0) {
    s.erase(s.size() - 3);
  }
  return s;
}

// Where the output of the next script runs goes, asked from the output window.
void output_stickiness_callback(GtkWidget *, ViewerWindow *vwin) {
  output_policy_dialog(nullptr, vwin, 1);
}

// The main window's action of that name, or NULL.
GtkAction *main_action(const char *name) {
  // Before the main window or its UI manager exists there is nothing to search, and the caller
  // gets NULL, the same as for an unknown name.
  if (mdata == nullptr || mdata->ui == nullptr) {
    return nullptr;
  }
  // The groups are searched in the UI manager's order and the first match wins. The list belongs
  // to the UI manager and is not freed here.
  for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr; l = l->next) {
    GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), name);
    if (a != nullptr) {
      return a;
    }
  }
  return nullptr;
}

// Runs the main window's action, or says that the button's action is not there.
void run_main_action(GtkWidget *w, const char *name) {
  // The toolbar reuses the menu's action, so button and menu entry do the same thing, and GTK
  // ignores the activation while the action is insensitive. When the action is missing, w must
  // carry its table row so that the message can name it.
  GtkAction *a = main_action(name);
  if (a != nullptr) {
    gtk_action_activate(a);
  } else {
    tool_not_available(w, nullptr);
  }
}

// Works through up to three stages: the editor's hook if there is one, then the choice between
// file and session icon for windows showing text output, then the file selector with an action
// chosen from the role. Only the first option of the choice goes on to the file selector.
void save_as_callback(GtkWidget *w, ViewerWindow *vwin) {
  static bool in_hook = false; // the editor's own Save as may come back here
  // While the hook runs, in_hook is set, so a call coming back from it skips this branch and gets
  // the ordinary saving below. Without the flag the two would call each other without end.
  if (vemzo_is_editor() && vemzo_editor_hooks()->save_as != nullptr && !in_hook) {
    in_hook = true;
    vemzo_editor_hooks()->save_as(w, vwin);
    in_hook = false;
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  // The "text_out" mark is set by vwin_add_viewbar on the viewer's window. It is looked up here on
  // the toplevel.
  if (top != nullptr && g_object_get_data(G_OBJECT(top), "text_out") != nullptr) {
    const char *opts[] = {_("Save to file"), _("Save to session as icon")};
    int resp = radio_dialog(_("vemzo: save text"), _("Save text"), opts, 2, 0, 0, top);
    if (resp == 1) {
      save_output_as_text_icon(vwin);
    }
    // Answer 0 is the file and falls through to the selector. Answer 1 has already been dealt with
    // above, and any other value, such as a cancelled dialog, ends here with nothing saved.
    if (resp != 0) {
      return;
    }
  }
  int action = save_action_for_role(vwin->role);
  // A result of 0 means that save_action_for_role has no action for this role. Two roles then get
  // one of their own and the rest are saved as plain text.
  if (action == 0) {
    action = vwin->role == ROLE_X13_SPEC_EDITOR ? FC_SAVE_X13_SPEC
             : vwin->role == ROLE_FILE_VIEW     ? FC_SAVE_FILE_VIEW
                                                : FC_SAVE_TEXT;
  }
  file_selector(action, FC_SRC_VIEWER, vwin);
}

// Windows whose content also comes in other formats: the text goes through
// the output saver, which refuses a format it cannot make yet.
void multi_save_as_callback(GtkWidget *, ViewerWindow *vwin) {
  window_save(vwin, VEMZO_FORMAT_PLAIN);
}

void run_callback(GtkWidget *w, ViewerWindow *vwin) {
  do_run_script(w, vwin);
}

// The console's own preferences for the console; the preferences dialog at its
// Editor page over the window for every other editor.
void editor_prefs_callback(GtkWidget *, ViewerWindow *vwin) {
  // The console is tested first because its settings have their own dialog. A NULL viewer is
  // accepted and opens the general preferences without a parent window.
  if (vwin != nullptr && vwin->role == ROLE_CONSOLE) {
    console_prefs_dialog(vwin->text);
    return;
  }
  preferences_dialog(TAB_EDITOR, vwin != nullptr ? vwin_toplevel(vwin) : nullptr);
}

void clear_callback(GtkWidget *, ViewerWindow *vwin) {
  clear_console(vwin);
}

// The GUI help on Markdown in help texts.
void markdown_help(GtkWidget *, ViewerWindow *) {
  show_gui_help(CMD_MDHELP);
}

void tbar_command_ref(GtkWidget *, ViewerWindow *) {
  display_text_help(nullptr);
}

void gnuplot_help_tool(GtkWidget *, ViewerWindow *) {
  display_gnuplot_help();
}

void x13_help_tool(GtkWidget *, ViewerWindow *) {
  display_x12a_help();
}

void tbar_new_script(GtkWidget *, ViewerWindow *) {
  do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
}

void tbar_console(GtkWidget *, ViewerWindow *) {
  vemzo_console();
}

void tbar_view_session(GtkWidget *, ViewerWindow *) {
  view_session();
}

void tbar_show_funcs(GtkWidget *w, ViewerWindow *) {
  run_main_action(w, "LocalVpk");
}

void tbar_xy_graph(GtkWidget *w, ViewerWindow *) {
  run_main_action(w, "ScatterPlot");
}

void tbar_model(GtkWidget *w, ViewerWindow *) {
  run_main_action(w, "ols");
}

void tbar_show_dbs(GtkWidget *w, ViewerWindow *) {
  run_main_action(w, "NativeDB");
}

void tbar_open_data(GtkWidget *w, ViewerWindow *) {
  run_main_action(w, "OpenData");
}

// After an action that may add series: when the dataset has more than
// before, the series list is refilled and the data marked changed.
void refill_if_series_added(int before) {
  // Only growth counts: with 5 series before and 7 now the list is refilled, while 5 and 5, as
  // after a cancelled dialog, leaves the dataset's modified state alone. The caller must take the
  // count before it starts the action.
  if (dataset != nullptr && dataset->series_count > before) {
    populate_varlist();
    mark_dataset_as_modified();
  }
}

// The two entries of a forecast's "Add to dataset..." menu.
void fcast_save_call(GtkAction *action, gpointer vwin) {
  // Both menu entries share this handler and are told apart by the action's name, so the names in
  // fcast_save_menu have to match the one compared here; any name but "SaveSderr" saves the
  // forecast. The count is taken first for refill_if_series_added.
  const int before = dataset != nullptr ? dataset->series_count : 0;
  add_fcast_data(static_cast<ViewerWindow *>(vwin),
                 strcmp(gtk_action_get_name(action), "SaveSderr") == 0 ? FCAST_SAVE_SDERR
                                                                       : FCAST_SAVE_FORECAST);
  refill_if_series_added(before);
}

} // namespace

// ---- Tools the script editor's table shares -------------------------------

// A tool whose action belongs to a part of the program not built yet: says so,
// naming the action.
void tool_not_available(GtkWidget *w, ViewerWindow *) {
  // It has the signature of a tool callback, so table rows can name it directly. The text comes
  // from the row stored on w: the row "Send To..." is reported as "Send To is not available yet".
  warnbox_printf(_("%s is not available yet"), action_label(item_of(w)).c_str());
}

// Opens a copy of the window's text in a new script editor, and the source window is left as it
// was. A NULL text is treated as empty.
void copy_to_editor(GtkWidget *, ViewerWindow *vwin) {
  char *text = textview_get_text(vwin->text);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  if (vwin->role == ROLE_COMMAND_LOG) {
    // the log's header (three lines) gives way to a comment saying what follows
    size_t at = 0;
    int lines = 0;
    // Each round moves at to just past the next newline. For "a\nb\nc\nls" it stops at 6 with
    // three lines counted. With fewer than three newlines find gives npos, the count stays below
    // three and the text is passed on whole.
    while (lines < 3 && (at = out.find('\n', at)) != std::string::npos) {
      at++;
      lines++;
    }
    // The second test keeps a log that has nothing after its header unchanged instead of replacing
    // it by the bare comment line.
    if (lines == 3 && at < out.size()) {
      out = "# logged commands\n" + out.substr(at);
    }
  }
  do_new_script(ROLE_SCRIPT_EDITOR, out.c_str(), nullptr);
}

void tbar_calc(GtkWidget *, ViewerWindow *) {
  win32_run_async(calculator, nullptr);
}

// ---- Add to dataset, add as matrix ------------------------------------------

void add_data_callback(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || dataset == nullptr) {
    return;
  }
  // The number of series has to be read before any of the calls below, since
  // refill_if_series_added judges success only by comparing it with the number afterwards. No
  // return value from the individual functions is looked at.
  const int before = dataset->series_count;
  // The role decides which function understands the window's data. Roles without a case return at
  // once, so neither the series list nor the modified state is touched for them.
  switch (vwin->role) {
  case ROLE_FCAST:
    add_fcast_data(vwin, FCAST_SAVE_FORECAST);
    break;
  case ROLE_LEVERAGE:
    warnbox_printf(_("%s is not available yet"), _("Adding leverage values to the dataset"));
    break;
  case ROLE_MAHAL:
    add_mahalanobis_data(vwin);
    break;
  case ROLE_PCA:
    add_pca_data(vwin);
    break;
  case ROLE_LOESS:
  case ROLE_NADARWAT:
    add_nonparam_data(vwin);
    break;
  case ROLE_DBN_SERIES_BUNDLE:
    add_dbnomics_data(vwin);
    break;
  default:
    return;
  }
  refill_if_series_added(before);
}

namespace {

// Handler of the name dialog in add_matrix_callback. It writes to the caller's string only after
// the name has passed the check, so an empty string afterwards means that no usable name was
// given.
void set_matrix_name(GtkWidget *, EditDialog *ed) {
  auto *name = static_cast<std::string *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr) {
    return; // empty: the dialog has closed, as a cancel
  }
  // g_strstrip works in place and returns the same pointer, so s is both the trimmed name and the
  // block to free. " m1 " is checked and stored as "m1".
  char *s = g_strstrip(g_strdup(text));
  // A non-zero result is a refused name. The dialog is then reset rather than closed, and the
  // caller's string is still unwritten.
  if (gui_validate_varname(s, TYPE_MATRIX, edit_dialog_get_window(ed)) != 0) {
    g_free(s);
    edit_dialog_reset(ed);
    return;
  }
  *name = s;
  g_free(s);
  edit_dialog_close(ed);
}

} // namespace

// Asks for a name, builds a matrix from the window's data and stores it as a user variable. The
// roles accepted here decide how the untyped data pointer is cast further down, so a role added to
// this list also needs its branch there.
void add_matrix_callback(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr ||
      !role_in(vwin->role, {ROLE_XTAB, ROLE_COEFF_INTERVALS, ROLE_ALAGSEL, ROLE_VLAGSEL})) {
    dummy_call();
    return;
  }
  if (vwin->data == nullptr) {
    // a lag-selection window made without its table
    warnbox_printf(_("%s is not available yet"), _("Saving this window as a matrix"));
    return;
  }
  // The dialog writes through a pointer to this local string, which is sound because
  // blocking_edit_dialog returns only when the dialog is finished. cancel starts at 1, so a dialog
  // that leaves it alone counts as cancelled.
  std::string name;
  int cancel = 1;
  blocking_edit_dialog(0, _("vemzo: save matrix"), _("Enter a name"), nullptr, set_matrix_name,
                       &name, 0, vwin_toplevel(vwin), &cancel);
  if (cancel || name.empty()) {
    return;
  }
  Matrix *m = nullptr;
  // Each branch must yield a matrix that this function owns, because it is given away below. The
  // lag-selection windows already hold a Matrix of their own, and that one is copied so that the
  // window keeps its data.
  if (vwin->role == ROLE_XTAB) {
    m = xtab_to_matrix(static_cast<const Xtab *>(vwin->data));
  } else if (vwin->role == ROLE_COEFF_INTERVALS) {
    m = conf_intervals_matrix(static_cast<const CoeffIntervals *>(vwin->data));
  } else {
    m = vemzo_matrix_copy(static_cast<const Matrix *>(vwin->data));
  }
  if (m == nullptr) {
    nomem();
    return;
  }
  // m must not be used or freed after this call, whether it succeeds or not, since ownership has
  // passed on.
  int err = user_var_add_or_replace(name.c_str(), TYPE_MATRIX, m); // takes m over
  if (err) {
    gui_errmsg(err);
  } else {
    infobox_printf(_("Saved matrix as %s"), name.c_str());
  }
}

// ---- Confidence level ---------------------------------------------------------

namespace {

// The levels offered by radio buttons; "Other" takes any from the spin.
const double preset_levels[] = {0.90, 0.95, 0.99};

// Shared by the handlers of the confidence level dialog. It lives on the stack of
// coeffint_set_alpha, so it is valid only while that function is blocked in the dialog. level is
// the confidence level, 0.95, and not alpha, 0.05.
struct AlphaChoice {
  ViewerWindow *vwin;
  GtkWidget *dialog;
  GtkWidget *spin;
  double level;
};

void alpha_radio_toggled(GtkToggleButton *b, AlphaChoice *ac) {
  // Choosing one radio button also sends "toggled" from the button that loses the choice. That
  // signal is dropped here, so only the newly chosen button writes the level.
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "i"));
  // "i" is the index into preset_levels set when the button was made, so the loop there and this
  // range have to follow the length of the array.
  if (i >= 0 && i < 3) {
    ac->level = preset_levels[i];
  }
}

void toggle_alpha_spin(GtkToggleButton *b, AlphaChoice *ac) {
  // Choosing "Other" makes the spin usable and takes over the value it already shows, so OK works
  // without touching the spin. When "Other" is left nothing is written, because the preset button
  // that gains the choice sets the level in its own handler.
  const bool on = gtk_toggle_button_get_active(b);
  gtk_widget_set_sensitive(ac->spin, on);
  if (on) {
    ac->level = gtk_spin_button_get_value(GTK_SPIN_BUTTON(ac->spin));
  }
}

void alpha_spin_changed(GtkSpinButton *sb, AlphaChoice *ac) {
  // The spin counts only while it is sensitive, which means while "Other" is chosen. A value
  // change at another time must not overwrite the level of a preset button.
  if (gtk_widget_get_sensitive(GTK_WIDGET(sb))) {
    ac->level = gtk_spin_button_get_value(sb);
  }
}

// Replaces the window's text by what prn holds, trimmed.
void replace_text(ViewerWindow *vwin, PrintBuffer *prn) {
  textview_set_text(vwin->text, vemzo_print_get_trimmed_buffer(prn));
}

// Recomputes the intervals in place and prints them again into the same window. The dialog is
// destroyed on failure as well, because that is what ends the blocking call in coeffint_set_alpha.
void real_coeffint_set_alpha(GtkWidget *, AlphaChoice *ac) {
  auto *cf = static_cast<CoeffIntervals *>(ac->vwin->data);
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) == 0) {
    // the level as the dialog shows it: 0.95 from the spin is alpha 0.05 exactly
    const double alpha = std::round((1.0 - ac->level) * 1e4) / 1e4;
    // The text is replaced only when the recalculation succeeds; otherwise the window keeps what
    // it showed.
    if (reset_coeff_intervals(cf, alpha) == 0) {
      print_coeff_intervals(cf, prn);
      replace_text(ac->vwin, prn);
    }
    vemzo_print_destroy(prn);
  }
  gtk_widget_destroy(ac->dialog);
}

} // namespace

// Shows the levels as radio buttons plus a free value and blocks until the dialog is gone. The OK
// handler does the actual work. Nothing happens when the window has no data or when
// maybe_raise_dialog reports a non-zero result.
void coeffint_set_alpha(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->data == nullptr || maybe_raise_dialog()) {
    return;
  }
  auto *cf = static_cast<CoeffIntervals *>(vwin->data);
  AlphaChoice ac{vwin, nullptr, nullptr, 1.0 - cf->alpha};
  // The starting level is the complement of the alpha in use: alpha 0.05 gives 0.95, which selects
  // the second radio button below.
  const double c = ac.level;
  ac.dialog = vemzo_dialog_new(_("vemzo: coefficient confidence intervals"), vwin_toplevel(vwin),
                               DLG_BLOCKING);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(ac.dialog));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Confidence level")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new("1 - \u03b1 :"), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), hbox, FALSE, FALSE, 5);

  GSList *group = nullptr;
  bool matched = false;
  for (int i = 0; i < 3; i++) {
    char *label = g_strdup_printf("%.2f", preset_levels[i]);
    GtkWidget *b = gtk_radio_button_new_with_label(group, label);
    g_free(label);
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "i", GINT_TO_POINTER(i));
    // The level comes from a subtraction, so an exact comparison with 0.95 could fail through
    // rounding. The tolerance is far smaller than the gap between two levels.
    if (std::fabs(c - preset_levels[i]) < 1e-9) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
      matched = true;
    }
    // Connected after the initial choice has been made, so preselecting a button does not run its
    // own handler.
    g_signal_connect(b, "toggled", G_CALLBACK(alpha_radio_toggled), &ac);
    gtk_box_pack_start(GTK_BOX(ca), b, FALSE, FALSE, 0);
  }
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *other = gtk_radio_button_new_with_label(group, _("Other"));
  gtk_box_pack_start(GTK_BOX(hbox), other, FALSE, FALSE, 0);
  // The range limits the free level to 0.60 through 0.99 in steps of one hundredth, matching the
  // two digits shown.
  ac.spin = gtk_spin_button_new_with_range(0.60, 0.99, 0.01);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(ac.spin), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(ac.spin), c);
  gtk_entry_set_activates_default(GTK_ENTRY(ac.spin), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(ac.spin), _("Other"));
  gtk_box_pack_start(GTK_BOX(hbox), ac.spin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(ca), hbox, FALSE, FALSE, 0);
  // When no preset matched, "Other" is the starting choice and the spin is usable from the
  // beginning. Both settings are made before the signals are connected, so ac.level keeps the
  // window's own value until the user changes something.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(other), !matched);
  gtk_widget_set_sensitive(ac.spin, !matched);
  g_signal_connect(other, "toggled", G_CALLBACK(toggle_alpha_spin), &ac);
  g_signal_connect(ac.spin, "value-changed", G_CALLBACK(alpha_spin_changed), &ac);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(ac.dialog));
  cancel_delete_button(aa, ac.dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(real_coeffint_set_alpha), &ac);
  // The button has to be able to be the default before it can grab that place. Together with
  // activates-default on the spin, Enter in the spin then means OK.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(ac.dialog); // blocking: returns once the dialog is gone
}

// ---- Digits -------------------------------------------------------------------

void display_digits_callback(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->data == nullptr || vwin->text == nullptr ||
      (vwin->role != ROLE_MODEL && vwin->role != ROLE_SUMMARY)) {
    return;
  }
  // Missing object data reads as 0, which stands for "not chosen yet". The program's current
  // setting is then the starting value.
  const int stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin->text), "digits"));
  int digits = stored > 0 ? stored : get_vemzo_digits();
  int dmax = 6;
  const char *prompt = _("Number of digits to show for coefficients");
  if (vwin->role == ROLE_SUMMARY) {
    const auto *summ = static_cast<const Summary *>(vwin->data);
    // The upper limit depends on what is printed: 6 for a model, 5 for a summary, 4 for a summary
    // with the option S.
    dmax = (summ->opt & vemzo_opt('S')) ? 4 : 5;
    prompt = _("Number of digits to show for statistics");
  }
  // The dialog needs a start value within its range. A stored or program value of 6 becomes 4 for
  // a summary whose limit is 4, and a value of 2 is raised to 3.
  digits = std::min(std::max(digits, 3), dmax);
  // A negative result is a cancelled dialog. An unchanged number needs no new print, but this
  // compares with the stored number, so accepting the program's own value for the first time still
  // prints and stores it.
  if (spin_dialog(nullptr, nullptr, &digits, prompt, 3, dmax, 0, vwin_toplevel(vwin)) < 0 ||
      digits == stored) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // The digits are a setting of the whole program, changed just for this print. It must be put
  // back on every path after this point, or later output elsewhere would use the window's number.
  const int saved = get_vemzo_digits();
  set_vemzo_digits(digits);
  if (vwin->role == ROLE_SUMMARY) {
    print_summary(static_cast<const Summary *>(vwin->data), dataset, prn);
  } else {
    printmodel(static_cast<Model *>(vwin->data), dataset, 0, prn);
  }
  replace_text(vwin, prn);
  set_vemzo_digits(saved);
  vemzo_print_destroy(prn);
  g_object_set_data(G_OBJECT(vwin->text), "digits", GINT_TO_POINTER(digits));
}

// The Graph button: a smoother's window plots its fit; the other windows' plots are not
// there yet.
void toolbar_plot_callback(GtkWidget *w, ViewerWindow *vwin) {
  if (vwin != nullptr && (vwin->role == ROLE_LOESS || vwin->role == ROLE_NADARWAT)) {
    do_nonparam_plot(vwin);
  } else if (vwin != nullptr && vwin->role == ROLE_SERIES_VIEW) {
    series_view_graph(w, vwin);
  } else {
    tool_not_available(w, vwin);
  }
}

static void reformat_callback(GtkWidget *, ViewerWindow *vwin) {
  // Only the model table has its own format dialog. Other windows that get the button are sent to
  // the series view's one.
  if (vwin->role == ROLE_MODEL_TABLE) {
    format_model_table(vwin);
  } else {
    series_view_format_dialog(vwin);
  }
}

void toolbar_new_callback(GtkWidget *, ViewerWindow *vwin) {
  // The new window takes over the role of this one, so "New window" in a gnuplot editor gives
  // another gnuplot editor and not a vemzo script.
  do_new_script(vwin->role, nullptr, nullptr);
}

void file_open_callback(GtkWidget *, ViewerWindow *vwin) {
  file_selector(FC_OPEN_SCRIPT, FC_SRC_VIEWER, vwin);
}

void save_callback(GtkWidget *, ViewerWindow *vwin) {
  vwin_save_callback(nullptr, vwin);
}

namespace {

// Where Print writes a PDF instead of showing the print dialog ("" none).
std::string print_export_path;

// The roles whose text is offered for printing with highlighting. window_print_callback also
// requires a source view, so a listed role shown in a plain text view is printed without the
// question.
bool highlighted_role(int r) {
  return role_in(r, {186, 188, 192, 193, 204, 206, 208, 209, 222}) || (r >= 212 && r <= 220);
}

} // namespace

// The path stays in force for all later prints until it is changed; NULL or an empty string brings
// the print dialog back.
void set_print_export_path(const char *pdfname) {
  print_export_path = pdfname != nullptr ? pdfname : "";
}

void window_print_callback(GtkWidget *w, ViewerWindow *vwin) {
  // Read once at the start, so the highlighted and the plain way agree on where the output goes.
  const bool to_file = !print_export_path.empty();
  // The question has three outcomes: Cancel prints nothing, Yes prints through the source view and
  // returns, and No falls through to the plain printing below, which also serves windows that were
  // not asked.
  if (highlighted_role(vwin->role) && vwin->text != nullptr && GTK_SOURCE_IS_VIEW(vwin->text)) {
    int resp =
        yes_no_cancel_dialog(nullptr, _("Print with syntax highlighting?"), vwin_toplevel(vwin));
    if (resp == ANSWER_CANCEL) {
      return;
    }
    if (resp == ANSWER_YES) {
      if (to_file) {
        sourceview_print_to(vwin, print_export_path.c_str());
      } else {
        sourceview_print(vwin);
      }
      return;
    }
  }
  if (to_file) {
    window_print_to_pdf(vwin, print_export_path.c_str());
  } else {
    window_print(w, vwin);
  }
}

// ---- Markdown in package help editors -------------------------------------------

const char *markdown_raw_text(const ViewerWindow *vwin) {
  // Gives the unformatted text only while the preview is showing; in editing mode the key is
  // absent and the result is NULL. The string still belongs to the toolbar, so a caller must
  // neither free it nor keep it past the end of the preview.
  if (vwin == nullptr || vwin->mbar == nullptr) {
    return nullptr;
  }
  return static_cast<const char *>(g_object_get_data(G_OBJECT(vwin->mbar), "raw_text"));
}

// Switches the editor between editing and preview, where the text is read-only, the cursor hidden
// and the tools greyed out. toggle_md_preview calls it after it has changed the text.
void enable_markdown_editor(ViewerWindow *vwin, bool on) {
  if (vwin == nullptr || vwin->mbar == nullptr || !GTK_IS_TOOLBAR(vwin->mbar)) {
    return;
  }
  GtkToolbar *tb = GTK_TOOLBAR(vwin->mbar);
  const int n = gtk_toolbar_get_n_items(tb);
  // Leaving the last item alone is what lets the user return from the preview. This relies on
  // add_markdown_buttons appending the eye button at the very end, so a tool added after it would
  // break the way back.
  for (int i = 0; i < n - 1; i++) { // the last item is the eye button
    GtkToolItem *ti = gtk_toolbar_get_nth_item(tb, i);
    // The first item follows the window's changed flag instead of on. Unsaved changes therefore
    // keep it usable during the preview, and without changes it stays grey after returning to
    // editing.
    gtk_widget_set_sensitive(GTK_WIDGET(ti), i == 0 ? (vwin->flags & VWIN_FLAG_CHANGED) != 0 : on);
  }
  gtk_text_view_set_editable(GTK_TEXT_VIEW(vwin->text), on);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(vwin->text), on);
  // GINT_TO_POINTER(0) is NULL, so editing mode looks the same as a bar on which the key was never
  // set. toggle_md_preview depends on this when it tests for NULL on its first call.
  g_object_set_data(G_OBJECT(vwin->mbar), "preview_on", GINT_TO_POINTER(on ? 0 : 1));
}

namespace {

// Changes the picture and tooltip of the eye button in place, so its position and its signal
// handler survive. A bar without that button is left alone.
void set_eye(ViewerWindow *vwin, const char *stock_id, const char *tip) {
  auto *eye = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->mbar), "eye_button"));
  if (eye == nullptr) {
    return;
  }
  gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(eye),
                                  vemzo_stock_image(stock_id, toolbar_icon_size));
  // The replaced image is a new widget and starts hidden, so without this the button would be
  // blank.
  gtk_widget_show_all(eye);
  gtk_widget_set_tooltip_text(eye, tip);
}

// Rewrites the buffer without the change becoming a step of its undo history.
template <typename F> void outside_undo(GtkTextBuffer *buf, F &&fill) {
  // Only source buffers have the undo calls, so with an ordinary text buffer fill simply runs. The
  // begin and end calls must stay paired around it.
  const bool source = GTK_SOURCE_IS_BUFFER(buf);
  if (source) {
    gtk_source_buffer_begin_not_undoable_action(GTK_SOURCE_BUFFER(buf));
  }
  fill();
  if (source) {
    gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(buf));
  }
}

} // namespace

// Moves between the markdown source and its formatted view in the same buffer. On the way in the
// source is stored on the toolbar and replaced by the formatted text; on the way out it is taken
// back and put into the buffer.
void toggle_md_preview(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->mbar == nullptr || vwin->text == nullptr) {
    return;
  }
  GObject *bar = G_OBJECT(vwin->mbar);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  // "changed_id" is the number of a signal handler on the buffer, kept as object data, and 0 means
  // there is none. It is blocked for the whole preview, since swapping the text is not an edit by
  // the user.
  const gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(buf), "changed_id"));
  if (g_object_get_data(bar, "preview_on") == nullptr) {
    // Two strings are in play: raw passes to the toolbar below and must not be freed here, while
    // marked is only needed for the insertion and is freed right after it.
    char *raw = textview_get_text(vwin->text);
    char *marked = md_to_vemzo(raw != nullptr ? raw : "");
    if (id != 0) {
      g_signal_handler_block(buf, id);
    }
    // the toolbar keeps the text while it lives, so a window closed in the
    // preview frees it with the bar
    g_object_set_data_full(bar, "raw_text", raw, g_free);
    outside_undo(buf, [&] { vemzo_viewer_insert_formatted_buffer(vwin, marked); });
    g_free(marked);
    set_eye(vwin, "vemzo-eye-off", _("Return to editing"));
    enable_markdown_editor(vwin, false);
  } else {
    // Stealing removes the key without running g_free, so the string is still valid for the
    // insertion and is freed by hand afterwards. Clearing the key instead would free the text
    // before it could be put back.
    char *raw = static_cast<char *>(g_object_steal_data(bar, "raw_text"));
    outside_undo(buf, [&] { gtk_text_buffer_set_text(buf, raw != nullptr ? raw : "", -1); });
    g_free(raw);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buf, &start);
    gtk_text_buffer_place_cursor(buf, &start);
    set_eye(vwin, "vemzo-eye", _("Preview as markdown"));
    enable_markdown_editor(vwin, true);
    // Unblocked only after the source text is back, so the restoring itself goes unnoticed by the
    // handler. Each block made on entering the preview is matched by one unblock here.
    if (id != 0) {
      g_signal_handler_unblock(buf, id);
    }
  }
}

void set_md_status(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  // The flag is kept on the text view as 0 for plain text and 1 for markdown, which are also the
  // positions in opts. The dialog's answer can therefore be stored as it is.
  const int md = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin->text), "md")) ? 1 : 0;
  const char *opts[] = {_("plain literal text"), _("markdown")};
  int resp = radio_dialog(nullptr, _("Text status"), opts, 2, md, 0, vwin_toplevel(vwin));
  // A negative answer is a cancelled dialog. Choosing the status already in force writes nothing.
  if (resp >= 0 && resp != md) {
    g_object_set_data(G_OBJECT(vwin->text), "md", GINT_TO_POINTER(resp));
  }
}

void vwin_cut_callback(GtkWidget *, ViewerWindow *vwin) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  // TRUE is the default for text that no tag marks as editable or not, so ordinary text is cut
  // while a stretch tagged as not editable stays.
  gtk_text_buffer_cut_clipboard(buf, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), TRUE);
}

void copy_callback(GtkWidget *, ViewerWindow *vwin) {
  vwin_copy_callback(nullptr, vwin);
}

// ---- Tables ------------------------------------------------------------------

const ToolbarItem viewbar_items[] = {
    {N_("New window"), "gtk-new", toolbar_new_callback, 29},
    {N_("Open..."), "gtk-open", file_open_callback, 24},
    {N_("Save"), "gtk-save", save_callback, 1},
    {N_("Save as..."), "gtk-save-as", save_as_callback, 2},
    {N_("Open in script editor"), "gtk-edit", copy_to_editor, 32},
    {N_("Save bundle content..."), "vemzo-bundle", nullptr, 30},
    {N_("Print..."), "gtk-print", window_print_callback, 7},
    {N_("Show/hide"), "vemzo-pin", session_notes_callback, 28},
    {N_("Display values"), "gtk-media-play", tool_not_available, 36},
    {N_("Run"), "gtk-execute", run_callback, 5},
    {N_("Build package"), "vemzo-tools", tool_not_available, 33},
    {N_("Cut"), "gtk-cut", vwin_cut_callback, 3},
    {N_("Copy"), "gtk-copy", copy_callback, 6},
    {N_("Paste"), "gtk-paste", text_paste, 3},
    {N_("Find..."), "gtk-find", text_find, 31},
    {N_("Replace..."), "gtk-find-and-replace", text_replace, 3},
    {N_("Undo"), "gtk-undo", text_undo, 3},
    {N_("Redo"), "gtk-redo", text_redo, 3},
    {N_("Sort"), "gtk-sort-ascending", series_view_toggle_sort, 16},
    {N_("Sort by..."), "gtk-sort-ascending", multi_series_view_sort_by, 17},
    {N_("Preferences..."), "gtk-preferences", editor_prefs_callback, 20},
    {N_("Auto-indent script"), "gtk-indent", indent_tolmo, 20},
    {N_("Send To..."), "vemzo-mail", tool_not_available, 11},
    {N_("Scripts index"), "gtk-index", tool_not_available, 19},
    {N_("Confidence level..."), "vemzo-alpha", coeffint_set_alpha, 22},
    {N_("LaTeX"), "vemzo-tex", window_tex_callback, 8},
    {N_("Graph"), "vemzo-tsplot", toolbar_plot_callback, 4},
    {N_("Forecast"), "vemzo-fcast", tool_not_available, 37},
    {N_("Heatmap"), "vemzo-hmap", tool_not_available, 34},
    {N_("Reformat..."), "gtk-convert", reformat_callback, 18},
    {N_("Edit values..."), "gtk-edit", series_view_edit, 27},
    {N_("Refresh"), "gtk-refresh", series_view_refresh, 23},
    {N_("Add to dataset..."), "gtk-add", add_data_callback, 9},
    {N_("Add as matrix..."), "gtk-add", add_matrix_callback, 10},
    {N_("Stickiness..."), "vemzo-pin", output_stickiness_callback, 21},
    {N_("Toggle split pane"), "vemzo-split-h", split_pane_callback, 25},
    {N_("Toggle split pane"), "vemzo-split-v", split_pane_callback, 26},
    {N_("Clear"), "gtk-clear", clear_callback, 39},
    {N_("Help on command"), "vemzo-query", activate_script_help, 13},
    {N_("Help"), "gtk-help", window_help, 12},
    {N_("Help"), "gtk-help", gnuplot_help_tool, 14},
    {N_("Help"), "gtk-help", x13_help_tool, 15},
    {N_("Digits..."), nullptr, nullptr, 35},
};
// vwin_add_viewbar and build_text_popup both run through the table with this count, so the order
// of the rows is the order of the buttons and of the menu entries. Ids may repeat: the rows with 3
// share one rule in tool_item_get_callback. A row without a callback appears only as a popup
// button or through a special case in the menu.
const int n_viewbar_items = G_N_ELEMENTS(viewbar_items);

// Here the last number is a flag and not an id: a row with 1 is left out by add_mainwin_toolbar
// when swallow is set. That is why these rows must not go through vemzo_tool_item_set_tip, which
// would read 1 as Save and add its shortcut.
const ToolbarItem mainbar_items[] = {
    {N_("launch calculator"), "vemzo-calc", tbar_calc, 0},
    {N_("new script"), "gtk-edit", tbar_new_script, 0},
    {N_("open vemzo console"), "vemzo-console", tbar_console, 1},
    {N_("session icon view"), "vemzo-icons", tbar_view_session, 0},
    {N_("function packages"), "vemzo-func", tbar_show_funcs, 0},
    {N_("command reference"), "gtk-help", tbar_command_ref, 0},
    {N_("find series"), "gtk-find", maybe_find_series, 0},
    {N_("X-Y graph"), "vemzo-scatter", tbar_xy_graph, 0},
    {N_("OLS model"), "vemzo-model", tbar_model, 0},
    {N_("databases"), "vemzo-db", tbar_show_dbs, 0},
    {N_("open dataset"), "gtk-open", tbar_open_data, 0},
};
const int n_mainbar_items = G_N_ELEMENTS(mainbar_items);

namespace {

const ToolbarItem markdown_items[] = {
    {N_("Help"), "gtk-help", markdown_help, 0},
    {N_("Set markdown status"), "vemzo-markdown", set_md_status, 0},
    {N_("Preview as markdown"), "vemzo-eye", toggle_md_preview, 0},
};

// ---- Stock icons -------------------------------------------------------------

struct PngStock {
  // The bare name of the image, without folder, size, dark suffix or extension; png_path adds
  // those.
  const char *file;
  const char *id;
  int flags; // 1: with 24-pixel icons the 16-pixel one serves menus; 2: a dark image exists
};

// Each entry needs its image in the resource bundle at the size in use. If one is missing,
// vemzo_stock_icons_init reports it and goes on, and that id stays unregistered.
const PngStock png_stocks[] = {
    {"calc", "vemzo-calc", 0},       {"database", "vemzo-db", 0},
    {"fx", "vemzo-func", 2},         {"betahat", "vemzo-model", 2},
    {"iconview", "vemzo-icons", 0},  {"console", "vemzo-console", 0},
    {"plot", "vemzo-scatter", 0},    {"winlist", "vemzo-winlist", 0},
    {"bundle", "vemzo-bundle", 1},   {"alpha", "vemzo-alpha", 0},
    {"tex", "vemzo-tex", 0},         {"bigger", "vemzo-bigger", 0},
    {"smaller", "vemzo-smaller", 0}, {"menu", "vemzo-menu", 0},
    {"tools", "vemzo-tools", 0},     {"dbnomics", "vemzo-dbnomics", 1},
    {"fcast", "vemzo-fcast", 0},     {"heatmap", "vemzo-hmap", 0},
    {"pushpin", "vemzo-pin", 0},     {"mail", "vemzo-mail", 1},
    {"pdf", "vemzo-pdf", 1},         {"split_h", "vemzo-split-h", 0},
    {"join_h", "vemzo-join-h", 0},   {"split_v", "vemzo-split-v", 0},
    {"join_v", "vemzo-join-v", 0},   {"boxplot", "vemzo-boxplot", 0},
    {"tsplot", "vemzo-tsplot", 0},   {"coeffplot", "vemzo-coeffplot", 0},
    {"book", "vemzo-book", 0},       {"query", "vemzo-query", 0},
};

// Images compiled into the program. They do not depend on the resource bundle, so they are
// registered even when no bundle was found.
struct BuiltinImage {
  const char *id;
  const char *const *xpm;
};

const BuiltinImage builtin_images[] = {
    {"vemzo-en", mini_en_xpm},       {"vemzo-vemzo", mini_vemzo_xpm},
    {"vemzo-table", mini_table_xpm}, {"vemzo-page", mini_page_xpm},
    {"vemzo-close", close_16_xpm},   {"vemzo-eye", eye_xpm},
    {"vemzo-eye-off", eye_off_xpm},  {"vemzo-markdown", markdown_xpm},
};

const char *const bundle_name = "vemzo-icons.gresource";

// The icon bundle: first under the installation folder, then in the folder
// of generated data files fixed when building (a program run from its build
// folder). Loaded once; NULL when neither has it.
GResource *icon_bundle(void) {
  // tried is set whatever the outcome, so a failed search is not repeated at each request for an
  // icon. A bundle put in place later is noticed only after a restart.
  static bool tried = false;
  static GResource *res = nullptr;
  if (tried) {
    return res;
  }
  tried = true;
  const char *dirs[] = {
      vemzo_home(),
#ifdef VEMZO_GENERATED_DATADIR
      VEMZO_GENERATED_DATADIR,
#endif
  };
  // The order matters: the first folder with a loadable bundle ends the search, so an installed
  // bundle is preferred to the one from the build.
  for (const char *dir : dirs) {
    char *path = g_build_filename(dir, bundle_name, nullptr);
    res = g_resource_load(path, nullptr);
    g_free(path);
    if (res != nullptr) {
      break;
    }
  }
  return res;
}

// A linear search that returns a pointer into the static table, so nothing has to be freed. NULL
// for the id, like an unknown id, gives NULL.
const PngStock *png_stock_for(const char *id) {
  for (const auto &p : png_stocks) {
    if (id != nullptr && strcmp(p.id, id) == 0) {
      return &p;
    }
  }
  return nullptr;
}

// For "calc" at 24 pixels this gives "/vemzo/icons/24x24/calc.png". With a dark theme "fx", which
// has flag 2, becomes "fx_dk.png", while "calc" has no dark image and keeps its plain name.
std::string png_path(const PngStock &p, int pixels, bool dark) {
  char *s = g_strdup_printf("/vemzo/icons/%dx%d/%s%s.png", pixels, pixels, p.file,
                            dark && (p.flags & 2) ? "_dk" : "");
  std::string out = s;
  g_free(s);
  return out;
}

// Returns a new pixbuf that the caller must unref, or NULL when the path is not in the bundle or
// the image cannot be decoded.
GdkPixbuf *load_png(GResource *res, const std::string &path) {
  GInputStream *in =
      g_resource_open_stream(res, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (in == nullptr) {
    return nullptr;
  }
  GdkPixbuf *pix = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
  g_object_unref(in);
  return pix;
}

GtkIconSource *sized_source(GdkPixbuf *pix, GtkIconSize size) {
  GtkIconSource *src = gtk_icon_source_new();
  gtk_icon_source_set_pixbuf(src, pix);
  gtk_icon_source_set_size(src, size);
  // A new icon source matches every size by default. Turning that off ties the picture to the
  // given size, so that the 16-pixel and the 24-pixel images of one set do not stand in for each
  // other.
  gtk_icon_source_set_size_wildcarded(src, FALSE);
  return src;
}

// Larger icons for a fine-pitch screen (automatic sizing).
bool fine_pitch_screen(void) {
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *mon = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  GdkScreen *screen = gdk_screen_get_default();
  if (mon == nullptr || screen == nullptr) {
    return false;
  }
  int mm = gdk_monitor_get_width_mm(mon);
  int px = gdk_screen_get_width(screen);
  // The expression is the width in millimetres of a 16-pixel icon. A 310 mm wide screen with 1920
  // pixels gives 2.58, which counts as fine; 344 mm with the same pixels gives 2.87, which does
  // not. Unknown sizes reported as 0 give false, and the division is not reached.
  return mm > 0 && px > 0 && (mm * 16.0) / px < 2.8;
}

} // namespace

const char *vemzo_icon_name(const char *stock_id) {
  static const char *const map[][2] = {
      {"gtk-new", "document-new"},
      {"gtk-open", "document-open"},
      {"gtk-save", "document-save"},
      {"gtk-save-as", "document-save-as"},
      {"gtk-edit", "accessories-text-editor"},
      {"gtk-print", "document-print"},
      {"gtk-media-play", "media-playback-start"},
      {"gtk-execute", "system-run"},
      {"gtk-cut", "edit-cut"},
      {"gtk-copy", "edit-copy"},
      {"gtk-paste", "edit-paste"},
      {"gtk-find", "edit-find"},
      {"gtk-find-and-replace", "edit-find-replace"},
      {"gtk-undo", "edit-undo"},
      {"gtk-redo", "edit-redo"},
      {"gtk-sort-ascending", "view-sort-ascending"},
      {"gtk-preferences", "preferences-system"},
      {"gtk-indent", "format-indent-more"},
      {"gtk-index", "view-list"},
      {"gtk-convert", "format-justify-left"},
      {"gtk-refresh", "view-refresh"},
      {"gtk-add", "list-add"},
      {"gtk-clear", "edit-clear"},
      {"gtk-help", "help-browser"},
      {"gtk-zoom-in", "zoom-in"},
      {"gtk-zoom-out", "zoom-out"},
      {"gtk-stop", "process-stop"},
      {"gtk-network", "network-workgroup"},
      {"gtk-close", "window-close"},
      {"gtk-delete", "edit-delete"},
      {"gtk-directory", "folder"},
      {"gtk-info", "dialog-information"},
      {"gtk-properties", "document-properties"},
      {"gtk-home", "go-home"},
      {"gtk-justify-left", "format-justify-left"},
  };
  // Translates an old GTK stock id to an icon theme name. A name that is not in the map comes back
  // as the same pointer, so theme names may be passed as well. The result is never to be freed.
  if (stock_id == nullptr) {
    return nullptr;
  }
  for (const auto &m : map) {
    if (strcmp(m[0], stock_id) == 0) {
      return m[1];
    }
  }
  return stock_id;
}

GdkPixbuf *vemzo_stock_icon_pixbuf(const char *stock_id, int pixels, bool dark) {
  // Only the images of the resource bundle are found here; the ids of the compiled-in XPM images
  // give NULL. The caller owns the pixbuf.
  const PngStock *p = png_stock_for(stock_id);
  GResource *res = icon_bundle();
  if (p == nullptr || res == nullptr) {
    return nullptr;
  }
  return load_png(res, png_path(*p, pixels, dark));
}

// Runs its body once per program, so it may be called from any place that needs icons. It settles
// the icon size first, because that decides which images are loaded and which size the bars use.
void vemzo_stock_icons_init(void) {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;

  // A setting of 2 asks for large icons and 0 leaves the choice to the screen's pitch. Other
  // values keep the small ones.
  int sizing = get_icon_sizing();
  bool large = sizing == 2;
  if (sizing == 0 && fine_pitch_screen()) {
    fputs(" auto-setting larger icons\n", stderr);
    large = true;
  }
  if (large) {
    toolbar_icon_size = GTK_ICON_SIZE_LARGE_TOOLBAR;
  }
  const int px = large ? 24 : 16;
  const bool dark = dark_theme_active() != 0;

  GtkIconFactory *factory = gtk_icon_factory_new();
  // Without a bundle the function carries on, so the compiled-in images below are still registered
  // and the factory is still installed.
  GResource *res = icon_bundle();
  if (res == nullptr) {
    fputs("g_resource_load: failed to load icons\n", stderr);
  } else {
    for (const auto &p : png_stocks) {
      std::string path = png_path(p, px, dark);
      GdkPixbuf *pix = load_png(res, path);
      if (pix == nullptr) {
        fprintf(stderr, "Failed to load %s\n", path.c_str());
        continue;
      }
      GtkIconSet *set = nullptr;
      // With large icons, entries with flag 1 also get their 16-pixel image for menus. If it is
      // not wanted or cannot be loaded, small is NULL and the single large image serves every
      // size.
      GdkPixbuf *small = large && (p.flags & 1) ? load_png(res, png_path(p, 16, dark)) : nullptr;
      if (small != nullptr) {
        set = gtk_icon_set_new();
        GtkIconSource *big_src = sized_source(pix, toolbar_icon_size);
        GtkIconSource *small_src = sized_source(small, GTK_ICON_SIZE_MENU);
        // gtk_icon_set_add_source copies the source, so both sources can be freed straight away.
        gtk_icon_set_add_source(set, big_src);
        gtk_icon_set_add_source(set, small_src);
        gtk_icon_source_free(big_src);
        gtk_icon_source_free(small_src);
        g_object_unref(small);
      } else {
        set = gtk_icon_set_new_from_pixbuf(pix);
      }
      gtk_icon_factory_add(factory, p.id, set);
      // The factory holds its own reference to the set, and the set to the pixbuf, so both local
      // references are dropped here. Keeping them would leak one of each per icon.
      gtk_icon_set_unref(set);
      g_object_unref(pix);
    }
  }
  for (const auto &b : builtin_images) {
    GdkPixbuf *pix = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(b.xpm));
    if (pix != nullptr) {
      GtkIconSet *set = gtk_icon_set_new_from_pixbuf(pix);
      gtk_icon_factory_add(factory, b.id, set);
      gtk_icon_set_unref(set);
      g_object_unref(pix);
    }
  }
  // From here on GTK finds the icons by their id. The list of default factories keeps the factory
  // alive, so the local reference can go.
  gtk_icon_factory_add_default(factory);
  g_object_unref(factory);
}

bool vemzo_stock_icon_registered(const char *stock_id) {
  return stock_id != nullptr && gtk_icon_factory_lookup_default(stock_id) != nullptr;
}

GtkWidget *vemzo_stock_image(const char *stock_id, GtkIconSize size) {
  // The prefix decides the source: ids starting with "vemzo-" come from the factory filled above,
  // everything else goes to the icon theme under the translated name. "gtk-save" therefore becomes
  // the theme's "document-save".
  if (stock_id != nullptr && g_str_has_prefix(stock_id, "vemzo-")) {
    vemzo_stock_icons_init(); // done at start-up; windows made without it still get their icons
    return gtk_image_new_from_stock(stock_id, size);
  }
  return gtk_image_new_from_icon_name(vemzo_icon_name(stock_id), size);
}

// ---- Toolbars ----------------------------------------------------------------

GtkWidget *vemzo_toolbar_new(GtkWidget *menubar) {
  vemzo_stock_icons_init(); // the icon size is known from here on
  GtkWidget *tb = gtk_toolbar_new();
  gtk_toolbar_set_icon_size(GTK_TOOLBAR(tb), toolbar_icon_size);
  gtk_toolbar_set_style(GTK_TOOLBAR(tb), GTK_TOOLBAR_ICONS);
  // Without the arrow the bar asks for the room of all its buttons instead of moving those that do
  // not fit into an overflow menu.
  gtk_toolbar_set_show_arrow(GTK_TOOLBAR(tb), FALSE);
  // The argument is only tested, not changed: a bar that accompanies a menu bar gets no name and
  // so keeps the theme's look, because the style rule below matches bars by name.
  if (menubar == nullptr) {
    static bool styled = false;
    gtk_widget_set_name(tb, "vemzo_toolbar");
    // The provider applies to the whole screen and so to every later bar of that name. Adding it
    // again for each bar would only pile up identical rules.
    if (!styled) {
      // Our bars sit in the window's content: no frame or shadow of their own.
      GtkCssProvider *css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(
          css, "toolbar#vemzo_toolbar { border-style: none; box-shadow: none; }", -1, nullptr);
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
      styled = true;
    }
  }
  return tb;
}

void vemzo_tool_item_set_tip(GtkWidget *item, const ToolbarItem *tool) {
  const char *accel = nullptr;
  // Shortcuts follow the id, so the row "Save" with id 1 shows "Save (Ctrl+S)". Replace shares id
  // 3 with Cut, Paste, Undo and Redo and has to be recognised by its icon instead.
  if (tool->id == 1) {
    accel = "Ctrl+S";
  } else if (tool->id == 5) {
    accel = "Ctrl+R";
  } else if (tool->id == 6) {
    accel = "Ctrl+C";
  } else if (tool->id == 31) {
    accel = "Ctrl+F";
  } else if (tool->stock_id != nullptr && strcmp(tool->stock_id, "gtk-find-and-replace") == 0) {
    accel = "Ctrl+H";
  } else if (tool->id == 39) {
    accel = "Ctrl+L";
  }
  if (accel != nullptr) {
    char *s = g_strdup_printf("%s (%s)", _(tool->tooltip), accel);
    gtk_widget_set_tooltip_text(item, s);
    g_free(s);
  } else {
    gtk_widget_set_tooltip_text(item, _(tool->tooltip));
  }
}

void vemzo_tooltips_add(GtkWidget *w, const char *text) {
  gtk_widget_set_tooltip_text(w, text);
}

namespace {

// A tool button for the row (no tooltip yet), named for the accessibility
// tree by its translated tooltip and remembering its row.
GtkToolItem *make_tool_button(const ToolbarItem *item) {
  GtkWidget *img = vemzo_stock_image(item->stock_id, toolbar_icon_size);
  GtkToolItem *button = gtk_tool_button_new(img, _(item->tooltip));
  g_object_set_data(G_OBJECT(button), "toolbar-item", const_cast<ToolbarItem *>(item));
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(button)), _(item->tooltip));
  // The row and the accessible name go on the inner button as well. Signals can be connected to
  // either widget, and item_of has to find the row from both.
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(button));
  if (child != nullptr) {
    g_object_set_data(G_OBJECT(child), "toolbar-item", const_cast<ToolbarItem *>(item));
    atk_object_set_name(gtk_widget_get_accessible(child), _(item->tooltip));
  }
  gtk_widget_set_size_request(GTK_WIDGET(button), 30, -1);
  // each button as wide as its icon, not as its hidden label
  gtk_tool_item_set_homogeneous(button, FALSE);
  return button;
}

gboolean run_button_press(GtkWidget *w, GdkEventButton *event, gpointer vwin) {
  // Only a single press of the right button is taken, and TRUE stops it there. A left press
  // returns FALSE and goes on to become the ordinary "clicked" that runs the script with its
  // output.
  if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    run_script_silent(w, vwin);
    return TRUE;
  }
  return FALSE;
}

gboolean popup_button_press(GtkWidget *button, GdkEventButton *event, gpointer menu) {
  // Any mouse button opens the menu, with its top left corner at the button's bottom left. TRUE
  // keeps the press from reaching the button's own handling.
  gtk_menu_popup_at_widget(GTK_MENU(menu), button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

} // namespace

GtkToolItem *vemzo_toolbar_insert(GtkWidget *tbar, const ToolbarItem *item, ToolCallback func,
                                  void *data, int pos) {
  // The bar owns the returned item once it is inserted, so a caller may use the pointer but not
  // free it. A position of -1 appends.
  GtkToolItem *button = make_tool_button(item);
  // In the main table the id is a flag, not an item id: no shortcut goes with it.
  gtk_widget_set_tooltip_text(GTK_WIDGET(button), _(item->tooltip));
  if (func != nullptr) {
    g_signal_connect(button, "clicked", G_CALLBACK(func), data);
  }
  gtk_toolbar_insert(GTK_TOOLBAR(tbar), button, pos);
  return button;
}

GtkToolItem *vwin_toolbar_insert(const ToolbarItem *item, ToolCallback func, GtkWidget *popup,
                                 ViewerWindow *vwin, int pos) {
  GtkToolItem *ti = nullptr;
  // A row with a menu is built from a plain tool item holding a button, because it has to react to
  // the press and not to a finished click. In this case func is not used, and vwin_add_viewbar
  // passes NULL for it.
  if (popup != nullptr) {
    ti = gtk_tool_item_new();
    GtkWidget *button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_container_add(GTK_CONTAINER(button), vemzo_stock_image(item->stock_id, toolbar_icon_size));
    gtk_container_add(GTK_CONTAINER(ti), button);
    gtk_widget_set_tooltip_text(GTK_WIDGET(ti), _(item->tooltip));
    g_object_set_data(G_OBJECT(ti), "toolbar-item", const_cast<ToolbarItem *>(item));
    // Stored without a destroy function, so the item does not own the menu. vwin_add_viewbar hands
    // it to vwin_record_toolbar_popup separately.
    g_object_set_data(G_OBJECT(ti), "popup-menu", popup);
    atk_object_set_name(gtk_widget_get_accessible(button), _(item->tooltip));
    g_signal_connect(button, "button-press-event", G_CALLBACK(popup_button_press), popup);
  } else {
    ti = make_tool_button(item);
    if (item->id == 29 && (vwin->flags & VWIN_FLAG_TABBED)) {
      gtk_widget_set_tooltip_text(GTK_WIDGET(ti), _("New tab"));
    } else {
      vemzo_tool_item_set_tip(GTK_WIDGET(ti), item);
    }
    if (func != nullptr) {
      g_signal_connect(ti, "clicked", G_CALLBACK(func), vwin);
    }
    if (item->id == 5) {
      GtkWidget *child = gtk_bin_get_child(GTK_BIN(ti));
      // The press arrives at the button inside the tool item, so the right-click handler goes
      // there. The tool item itself is only the fallback when it has no child.
      g_signal_connect(child != nullptr ? child : GTK_WIDGET(ti), "button-press-event",
                       G_CALLBACK(run_button_press), vwin);
    }
  }
  gtk_toolbar_insert(GTK_TOOLBAR(vwin->mbar), ti, pos);
  return ti;
}

namespace {

bool foreign_editor(int role) {
  return role >= ROLE_R_EDITOR && role <= ROLE_LPSOLVE_EDITOR;
}

// Whether the forecast record of a forecast window holds standard errors.
bool fcast_has_errors(ViewerWindow *vwin) {
  const auto *fr = static_cast<const FitResid *>(vwin->data);
  if (fr == nullptr) {
    return false;
  }
  for (double e : fr->std_errors) {
    // One finite value is enough. A forecast whose errors are all NaN, or that has none, gives
    // false and gets the plain Add button instead of the menu.
    if (std::isfinite(e)) {
      return true;
    }
  }
  return false;
}

int corr_dimension(ViewerWindow *vwin) {
  const auto *m = static_cast<const VMatrix *>(vwin->data);
  // A window without data counts as dimension 0, so the test for more than 2 in the heatmap rule
  // fails without looking into a missing matrix.
  return m != nullptr ? m->dim : 0;
}

} // namespace

// Decides for one row and one window what a click does: func when the role allows it, a
// replacement in a few cases, or NULL for no button at all. build_text_popup passes false for the
// last four arguments, which drops ids 1, 8, 17 and 18 from the right-click menu.
ToolCallback tool_item_get_callback(ToolCallback func, int id, ViewerWindow *vwin, bool latex_ok,
                                    bool sortable, bool formattable, bool editable) {
  const int r = vwin->role;
  bool ok = false;
  switch (id) {
  case 1:
    ok = editable;
    break;
  case 2:
    // This case answers by itself instead of setting ok. Listed roles and windows flagged against
    // it get no Save as; the others get the saver for several formats or the ordinary callback,
    // depending on their content.
    if (role_in(r, {186, 188, 192, 193, 194, 195, 204, 205, 207, 208, 209, 210, 211}) ||
        (vwin->flags & VWIN_FLAG_NO_SAVE_AS)) {
      return nullptr;
    }
    return multiple_formats_ok(vwin) || (vwin->flags & VWIN_FLAG_SERIES_VIEW)
               ? multi_save_as_callback
               : func;
  case 3:
    // A range test, so it depends on the numeric order of the role constants. A role inserted
    // between these two gets the editing tools Cut, Paste, Replace, Undo and Redo too.
    ok = r >= ROLE_DATA_INFO_EDITOR && r <= ROLE_PKG_SPEC_EDITOR;
    break;
  case 4:
    // a bundle plots only through its package's own function, which the
    // program cannot call yet
    ok = role_in(r, {184, 195, 282, 283});
    break;
  case 5:
    ok = role_in(r, {188, 193, 206, 209, 212}) || (r >= ROLE_R_EDITOR && r <= ROLE_X13_SPEC_EDITOR);
    break;
  case 6:
    ok = true;
    break;
  case 7:
    ok = r != ROLE_DBN_SERIES_BUNDLE;
    break;
  case 8:
    ok = latex_ok && multiple_formats_ok(vwin);
    break;
  case 9:
    ok = role_in(r, {41, 72, 78, 101, 195, 282, 283});
    break;
  case 10:
    ok = role_in(r, {145, 178, 244, 245});
    break;
  case 11:
    ok = false; // sending by e-mail is not part of the program yet
    break;
  case 12:
    ok = role_in(r, {18, 60, 72, 78, 116});
    break;
  case 13:
    ok = role_in(r, {186, 188, 192, 193, 204, 206, 208, 209});
    break;
  case 14:
    ok = r == ROLE_GNUPLOT_EDITOR;
    break;
  case 15:
    ok = r == ROLE_X13_SPEC_EDITOR;
    break;
  case 16:
  case 23:
  case 27:
    ok = r == ROLE_SERIES_VIEW;
    break;
  case 17:
    ok = sortable;
    break;
  case 18:
    ok = formattable;
    break;
  case 19:
    ok = r == ROLE_SCRIPT_VIEW;
    break;
  case 20:
    // Preferences and Auto-indent share id 20 and are told apart by the callback. Indenting is
    // offered for three roles, preferences for those and 204 in addition.
    ok = func == indent_tolmo ? role_in(r, {206, 208, 209}) : role_in(r, {204, 206, 208, 209});
    break;
  case 21:
    ok = r == ROLE_SCRIPT_OUTPUT;
    break;
  case 22:
    ok = r == ROLE_COEFF_INTERVALS;
    break;
  case 24:
    if (r == ROLE_PKG_SAMPLE_EDITOR) {
      // A replacement callback: the button is shown for this role but only reports that the action
      // is not available.
      return tool_not_available; // opening a package's sample script
    }
    ok = r == ROLE_SCRIPT_EDITOR || r == ROLE_GNUPLOT_EDITOR || foreign_editor(r) ||
         r == ROLE_X13_SPEC_EDITOR;
    break;
  case 25:
    ok = role_in(r, {183, 192, 194, 202, 203, 206, 212}) ||
         (r >= ROLE_R_EDITOR && r <= ROLE_PKG_SPEC_EDITOR);
    break;
  case 26:
    ok = role_in(r, {202, 203});
    break;
  case 28:
    ok = r == ROLE_NOTES_EDITOR;
    break;
  case 29:
    ok = r == ROLE_SCRIPT_EDITOR || r == ROLE_GNUPLOT_EDITOR || foreign_editor(r) ||
         r == ROLE_X13_SPEC_EDITOR;
    break;
  case 31:
    // Stated the other way round, as the roles that do not get the button. Apart from 195 they are
    // the ones for which vwin_pack_toolbar adds a finder field to the bar, so the two lists should
    // be changed together.
    ok = !role_in(r, {183, 186, 188, 192, 193, 195, 199, 202, 208});
    break;
  case 32:
    ok = role_in(r, {186, 188, 192, 193});
    break;
  case 33:
    ok = r == ROLE_PKG_SPEC_EDITOR;
    break;
  case 34:
    // The role is tested first, because corr_dimension reads the data as a correlation matrix. A
    // heatmap needs at least three variables.
    ok = r == ROLE_CORR && corr_dimension(vwin) > 2;
    break;
  case 36:
    ok = r == ROLE_DBN_SERIES_BUNDLE;
    break;
  case 39:
    ok = r == ROLE_CONSOLE;
    break;
  default: // 30, 35, 37: popups, the text menu and bundle functions only
    ok = false;
    break;
  }
  return ok ? func : nullptr;
}

namespace {

// The "Add to dataset..." menu of a forecast with standard errors.
GtkWidget *fcast_save_menu(ViewerWindow *vwin) {
  static const GtkActionEntry entries[] = {
      {"SaveFcast", nullptr, N_("_Save forecast..."), nullptr, nullptr,
       G_CALLBACK(fcast_save_call)},
      {"SaveSderr", nullptr, N_("Save standard errors..."), nullptr, nullptr,
       G_CALLBACK(fcast_save_call)},
  };
  GtkWidget *menu = gtk_menu_new();
  GtkActionGroup *group = gtk_action_group_new("FcastSave");
  gtk_action_group_set_translation_domain(group, "vemzo");
  gtk_action_group_add_actions(group, entries, G_N_ELEMENTS(entries), vwin);
  for (const auto &e : entries) {
    GtkAction *a = gtk_action_group_get_action(group, e.name);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_action_create_menu_item(a));
  }
  // The menu takes over the only reference to the group. The actions then live as long as the menu
  // whose items use them, and go with it.
  g_object_set_data_full(G_OBJECT(menu), "action-group", group, g_object_unref);
  gtk_widget_show_all(menu);
  return menu;
}

// The popup menu a row has in this window, or NULL for an ordinary row.
GtkWidget *popup_for_row(const ToolbarItem &row, ViewerWindow *vwin) {
  if (vwin->role == ROLE_FCAST && row.id == 9 && fcast_has_errors(vwin)) {
    return fcast_save_menu(vwin);
  }
  if (row.id == 30 && (vwin->role == ROLE_BUNDLE || vwin->role == ROLE_DBN_SERIES_BUNDLE)) {
    return make_bundle_content_menu(vwin);
  }
  if (row.id == 4 && vwin->role == ROLE_BUNDLE) {
    int noplot = 0;
    return make_bundle_plot_menu(vwin, &noplot);
  }
  if (row.id == 1 && (vwin->role == ROLE_BUNDLE || vwin->role == ROLE_DBN_SERIES_BUNDLE)) {
    return make_bundle_save_menu(vwin);
  }
  return nullptr;
}

// The graph icon this window's Graph button shows.
const char *graph_icon_for(ViewerWindow *vwin, const ToolbarItem &row) {
  // Returns the row's own pointer when the icon is not changed. window_row compares pointers and
  // not text, so returning an equal string from elsewhere would cause a needless copy.
  if (vwin->role == ROLE_LOESS || vwin->role == ROLE_NADARWAT) {
    return "vemzo-scatter";
  }
  if (vwin->role == ROLE_BUNDLE) {
    const char *creator = vwin->data != nullptr
                              ? vemzo_bundle_get_creator(static_cast<const Bundle *>(vwin->data))
                              : nullptr;
    return creator != nullptr && strcmp(creator, "pelka") == 0 ? "vemzo-coeffplot"
                                                               : "vemzo-scatter";
  }
  if (vwin->role == ROLE_SERIES_VIEW && dataset != nullptr &&
      dataset->structure == DS_CROSS_SECTION) {
    return "vemzo-boxplot";
  }
  return row.stock_id;
}

// Per-window copies of rows whose icon or tooltip differ from the table's;
// they live as long as the toolbar.
const ToolbarItem *window_row(GtkWidget *bar, const ToolbarItem &row, const char *stock_id) {
  if (stock_id == row.stock_id) {
    return &row;
  }
  auto *copy = g_new(ToolbarItem, 1);
  *copy = row;
  copy->stock_id = stock_id;
  // The button keeps a pointer to the copy, so the copy is tied to the bar and freed with it.
  // There is one slot under this key: a second copy on the same bar would free the first while its
  // button still points to it.
  g_object_set_data_full(G_OBJECT(bar), "graph-row", copy, g_free);
  return copy;
}

void add_markdown_buttons(ViewerWindow *vwin) {
  gtk_toolbar_insert(GTK_TOOLBAR(vwin->mbar), gtk_separator_tool_item_new(), -1);
  GtkToolItem *last = nullptr;
  for (const auto &row : markdown_items) {
    last = make_tool_button(&row);
    vemzo_tool_item_set_tip(GTK_WIDGET(last), &row);
    g_signal_connect(last, "clicked", G_CALLBACK(row.callback), vwin);
    gtk_toolbar_insert(GTK_TOOLBAR(vwin->mbar), last, -1);
  }
  // After the loop last is the final row of markdown_items, the preview button. set_eye looks it
  // up under this key, and enable_markdown_editor relies on its being the last item of the bar, so
  // that row has to stay at the end.
  g_object_set_data(G_OBJECT(vwin->mbar), "eye_button", last);
}

} // namespace

// Makes the bar in table order and then hands it to vwin_pack_toolbar. The window must exist
// already, and its role, flags, data and filename must be set, since they are read here to choose
// the buttons.
void vwin_add_viewbar(ViewerWindow *vwin, unsigned flags) {
  if (vwin == nullptr || vwin->window == nullptr) {
    return;
  }
  if ((flags & VIEWBAR_HAS_TEXT) || vwin->role == ROLE_SCRIPT_OUTPUT) {
    g_object_set_data(G_OBJECT(vwin->window), "text_out", GINT_TO_POINTER(1));
  }
  vwin->mbar = vemzo_toolbar_new(nullptr);
  // These answers hold for the whole window, so they are worked out once before the loop. LaTeX
  // needs both a window that can be written in several formats and a working LaTeX.
  const bool sortable = has_sortable_data(vwin);
  const bool formattable = can_format_data(vwin);
  const bool latex_ok = multiple_formats_ok(vwin) && latex_is_ok();
  const bool editable = (flags & VIEWBAR_EDITABLE) != 0;

  GtkToolItem *hpane = nullptr;
  GtkToolItem *vpane = nullptr;
  for (int i = 0; i < n_viewbar_items; i++) {
    const ToolbarItem &row = viewbar_items[i];
    GtkWidget *popup = popup_for_row(row, vwin);
    ToolCallback func = nullptr;
    // A row is kept if it has a menu or if its callback is allowed here. The test for a NULL
    // callback comes first and skips rows such as "Digits...", which have no button.
    if (popup == nullptr) {
      if (row.callback == nullptr) {
        continue;
      }
      func = tool_item_get_callback(row.callback, row.id, vwin, latex_ok, sortable, formattable,
                                    editable);
      if (func == nullptr) {
        continue;
      }
    }
    const ToolbarItem *use =
        row.id == 4 ? window_row(vwin->mbar, row, graph_icon_for(vwin, row)) : &row;
    if (row.id == 1 && popup != nullptr) {
      // the bundle save menu: its button says there is more than one way
      auto *copy = g_new(ToolbarItem, 1);
      *copy = row;
      copy->tooltip = N_("Save...");
      g_object_set_data_full(G_OBJECT(vwin->mbar), "save-row", copy, g_free);
      use = copy;
    }
    GtkToolItem *ti = vwin_toolbar_insert(use, func, popup, vwin, -1);
    if (popup != nullptr) {
      vwin_record_toolbar_popup(vwin, popup);
    }
    if (row.id == 25) {
      hpane = ti;
    } else if (row.id == 26) {
      vpane = ti;
    } else if (row.id == 1 && !role_in(vwin->role, {194, 195, 204})) {
      // Save starts greyed out and is stored on the bar so that other code can find it and enable
      // it. For roles 194, 195 and 204 it is neither stored nor greyed out, and so it can be used
      // at once.
      g_object_set_data(G_OBJECT(vwin->mbar), "save_button", ti);
      gtk_widget_set_sensitive(GTK_WIDGET(ti), FALSE);
    } else if (row.id == 2) {
      g_object_set_data(G_OBJECT(vwin->mbar), "save_as_button", ti);
      // A file name containing "script_tmp" greys out Save as at the start; the stored pointer
      // lets other code switch it on later.
      if (vwin->filename != nullptr && strstr(vwin->filename, "script_tmp") != nullptr) {
        gtk_widget_set_sensitive(GTK_WIDGET(ti), FALSE);
      }
    }
  }
  // Each split button knows the other one through its object data. In a window with only one of
  // them the stored value is NULL.
  if (vpane != nullptr) {
    g_object_set_data(G_OBJECT(vpane), "hpane", hpane);
  }
  if (hpane != nullptr) {
    g_object_set_data(G_OBJECT(hpane), "vpane", vpane);
  }
  if (vwin->role == ROLE_PKG_HELP_EDITOR || vwin->role == ROLE_PKG_GUI_HELP_EDITOR) {
    add_markdown_buttons(vwin);
  }
  vwin_pack_toolbar(vwin);
}

// Returns an item that is not in any bar yet; the caller inserts it. The handler is connected to
// the inner button's press, so the list can open before the mouse button is released.
GtkToolItem *winlist_tool_item(GCallback on_press, gpointer data) {
  GtkToolItem *ti = gtk_tool_item_new();
  GtkWidget *button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_container_add(GTK_CONTAINER(button), vemzo_stock_image("vemzo-winlist", toolbar_icon_size));
  gtk_container_add(GTK_CONTAINER(ti), button);
  gtk_widget_set_tooltip_text(GTK_WIDGET(ti), _("Windows"));
  atk_object_set_name(gtk_widget_get_accessible(button), _("Windows"));
  g_signal_connect(button, "button-press-event", on_press, data);
  return ti;
}

namespace {

gboolean winlist_press(GtkWidget *w, GdkEventButton *event, gpointer vwin) {
  vwin_winlist_popup(w, reinterpret_cast<GdkEvent *>(event), static_cast<ViewerWindow *>(vwin));
  return TRUE;
}

// The Windows button at the end of the box that holds the viewer's bar, once per box.
void add_winlist_button(ViewerWindow *vwin, GtkWidget *hbox) {
  // The mark on the box is what allows only one Windows button. Code that destroys the box's
  // children has to clear "winlist" too, as vwin_pack_toolbar does, or no new button would be
  // made.
  if (hbox == nullptr || !GTK_IS_BOX(hbox) ||
      g_object_get_data(G_OBJECT(hbox), "winlist") != nullptr) {
    return;
  }
  GtkWidget *tb = vemzo_toolbar_new(
      vwin->mbar != nullptr && GTK_IS_MENU_BAR(vwin->mbar) ? vwin->mbar : nullptr);
  gtk_toolbar_insert(GTK_TOOLBAR(tb), winlist_tool_item(G_CALLBACK(winlist_press), vwin), -1);
  gtk_box_pack_end(GTK_BOX(hbox), tb, FALSE, FALSE, 0);
  gtk_widget_show_all(tb); // a tabbed window's box is not shown again
  g_object_set_data(G_OBJECT(hbox), "winlist", tb);
}

} // namespace

void vwin_add_winlist(ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->mbar != nullptr) {
    add_winlist_button(vwin, gtk_widget_get_parent(vwin->mbar));
  }
}

// Handles three cases: a tab, whose bar goes to the tabbed window; a window that already has a
// "top-hbox", which is emptied and filled again; and a new window, which gets its box here.
// vwin->mbar must have been made beforehand.
void vwin_pack_toolbar(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->mbar == nullptr) {
    return;
  }
  const bool embedded = (vwin->flags & VWIN_FLAG_EMBEDDED) != 0;
  if (vwin->tab_toplevel != nullptr) {
    tabwin_register_toolbar(vwin);
    if (!embedded) {
      // The parent is read only after the bar has been registered, because the button goes into
      // the box that holds the bar by then.
      add_winlist_button(vwin, gtk_widget_get_parent(vwin->mbar));
    }
    return;
  }
  GtkWidget *hbox =
      vwin->window != nullptr
          ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->window), "top-hbox"))
          : nullptr;
  if (hbox != nullptr) {
    // Removes what the box shows at this moment, which during a script run is the Stop bar and its
    // spinner. Parts set aside are handled by the loop that follows.
    gtk_container_foreach(GTK_CONTAINER(hbox), stop_and_destroy, nullptr);
    // what the Stop bar kept aside is replaced by the new bar
    for (const char *key : {"kept-mbar", "kept-finder", "kept-winlist"}) {
      // Setting a key to NULL drops the reference held by the box, which frees the old widget. The
      // bar about to be packed is exempt, since that reference could be its last one.
      if (g_object_get_data(G_OBJECT(hbox), key) != vwin->mbar) {
        g_object_set_data(G_OBJECT(hbox), key, nullptr);
      }
    }
    // The button this key pointed to has just been destroyed. Clearing it avoids a dangling
    // pointer and lets add_winlist_button make a new one.
    g_object_set_data(G_OBJECT(hbox), "winlist", nullptr);
    gtk_box_pack_start(GTK_BOX(hbox), vwin->mbar, FALSE, FALSE, 0);
  } else {
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_spacing(GTK_BOX(vwin->vbox), 0);
    gtk_box_pack_start(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(vwin->vbox), hbox, 0);
    const bool fill = role_in(vwin->role, {ROLE_VAR, ROLE_VECM, ROLE_MODEL});
    // For these three roles the bar takes all the spare width of the row; for the others it keeps
    // its own width.
    gtk_box_pack_start(GTK_BOX(hbox), vwin->mbar, fill, fill, 0);
    // Only script output records its box here. That is what lets vwin_add_tmpbar and
    // vwin_reinstate_toolbar find it again, and a later call of this function reuse it.
    if (vwin->role == ROLE_SCRIPT_OUTPUT) {
      g_object_set_data(G_OBJECT(vwin->window), "top-hbox", hbox);
    }
  }
  if (!embedded) {
    add_winlist_button(vwin, hbox);
  }
  if (role_in(vwin->role, {183, 186, 188, 192, 193, 199, 202, 208})) {
    vwin_add_finder(vwin);
  }
  if (embedded && vwin->role == ROLE_CONSOLE) {
    GtkWidget *label = gtk_label_new(_("vemzo console"));
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
    // The label was packed after the bar, so it is moved to the front here.
    gtk_box_reorder_child(GTK_BOX(hbox), label, 0);
  }
  gtk_widget_show_all(hbox);
}

// ---- Text menu ---------------------------------------------------------------

namespace {

gboolean destroy_menu_idle(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  // Drops the reference taken in popup_deactivated, which kept the menu's memory valid until this
  // ran. The menu may have been destroyed in between, and then only the reference is left to give
  // back.
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

void popup_deactivated(GtkMenuShell *menu, gpointer) {
  // GTK closes a menu before it activates the chosen item. Destroying the menu right here would
  // take the item away before its action ran, so the work is put off until the main loop is idle.
  g_idle_add(destroy_menu_idle, g_object_ref(menu));
}

} // namespace

void destroy_popup_when_closed(GtkWidget *menu) {
  g_signal_connect(menu, "deactivate", G_CALLBACK(popup_deactivated), nullptr);
}

namespace {

bool stock_is(const ToolbarItem &row, const char *id) {
  return row.stock_id != nullptr && strcmp(row.stock_id, id) == 0;
}

void menu_item_activated(GtkMenuItem *mi, gpointer vwin) {
  // The function to call is read from the item and not from the row, since tool_item_get_callback
  // may have replaced it, as it does for Save as, and the row for the digits has none at all.
  const ToolbarItem *row = item_of(GTK_WIDGET(mi));
  if (row != nullptr) {
    auto func = reinterpret_cast<ToolCallback>(g_object_get_data(G_OBJECT(mi), "tool-callback"));
    if (func != nullptr) {
      func(GTK_WIDGET(mi), static_cast<ViewerWindow *>(vwin));
    }
  }
}

void add_menu_row(GtkWidget *menu, const ToolbarItem &row, ToolCallback func, ViewerWindow *vwin) {
  GtkWidget *mi = gtk_menu_item_new_with_label(_(row.tooltip));
  // The address of row is kept, so the caller must pass an element of a lasting table and not a
  // local copy.
  g_object_set_data(G_OBJECT(mi), "toolbar-item", const_cast<ToolbarItem *>(&row));
  g_object_set_data(G_OBJECT(mi), "tool-callback", reinterpret_cast<gpointer>(func));
  g_signal_connect(mi, "activate", G_CALLBACK(menu_item_activated), vwin);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  gtk_widget_show(mi);
}

void popup_destroyed(GtkWidget *menu, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  // The comparison keeps a menu that is destroyed late from clearing the pointer to a newer one.
  if (vwin->popup == menu) {
    vwin->popup = nullptr;
  }
}

} // namespace

// Builds a fresh menu on each call; the caller shows it and sees to its destruction. With no
// viewer the result is an empty menu and not NULL.
GtkWidget *build_text_popup(ViewerWindow *vwin) {
  static bool in_hook = false; // the editor's own menu may start from this one
  // The same guard as in save_as_callback: when the hook calls back to get this menu as its base,
  // the flag sends that call on to the code below.
  if (vemzo_is_editor() && vemzo_editor_hooks()->build_text_popup != nullptr && !in_hook) {
    in_hook = true;
    GtkWidget *own = vemzo_editor_hooks()->build_text_popup(vwin);
    in_hook = false;
    return own;
  }
  GtkWidget *menu = gtk_menu_new();
  if (vwin == nullptr) {
    return menu;
  }
  bool clipboard_checked = false;
  bool clipboard_text = false;
  for (int i = 0; i < n_viewbar_items; i++) {
    const ToolbarItem &row = viewbar_items[i];
    if (row.id == 25 || row.id == 26) {
      continue;
    }
    ToolCallback func = nullptr;
    // The digits row has no callback in the table, so it is handled before the general rules,
    // which would drop it.
    if (row.id == 35) {
      if (vwin->role == ROLE_MODEL || vwin->role == ROLE_SUMMARY) {
        add_menu_row(menu, row, display_digits_callback, vwin);
      }
      continue;
    }
    // A script editor gets only these five entries, with the table's callbacks unfiltered. Every
    // other window goes through the same rules as the toolbar.
    if (vwin->role == ROLE_SCRIPT_EDITOR) {
      if (stock_is(row, "gtk-copy") || stock_is(row, "gtk-paste") || stock_is(row, "gtk-find") ||
          stock_is(row, "gtk-find-and-replace") || stock_is(row, "gtk-undo")) {
        func = row.callback;
      }
    } else if (row.callback != nullptr) {
      func = tool_item_get_callback(row.callback, row.id, vwin, false, false, false, false);
    }
    if (func == nullptr) {
      continue;
    }
    if (stock_is(row, "gtk-paste")) {
      // Asking the clipboard waits for its owner and runs the main loop meanwhile, so it is done
      // at most once per menu, and only when a Paste row has come this far.
      if (!clipboard_checked) {
        clipboard_text = gtk_clipboard_wait_is_text_available(
                             gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) != FALSE;
        clipboard_checked = true;
      }
      // Paste and Undo are left out altogether, not greyed out, when there is nothing to paste or
      // to undo.
      if (!clipboard_text) {
        continue;
      }
    }
    if (stock_is(row, "gtk-undo") && !text_can_undo(vwin)) {
      continue;
    }
    add_menu_row(menu, row, func, vwin);
  }
  if (vwin->role != ROLE_SCRIPT_EDITOR) {
    // Docking and undocking exclude each other, so the menu gets one of the two entries or
    // neither.
    if (window_is_undockable(vwin)) {
      add_undock_popup_item(menu, vwin);
    } else if (window_is_dockable(vwin)) {
      add_dock_popup_item(menu, vwin);
    }
  }
  return menu;
}

gboolean text_popup_handler(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  // Other presses return FALSE, so selecting and placing the cursor go on as usual. For a right
  // press TRUE is returned, which keeps the text view's own menu from opening as well.
  if (event == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 3 ||
      vwin == nullptr) {
    return FALSE;
  }
  // A menu left from an earlier press is removed first, so that the viewer has at most one at a
  // time.
  if (vwin->popup != nullptr) {
    gtk_widget_destroy(vwin->popup);
    vwin->popup = nullptr;
  }
  GtkWidget *menu = build_text_popup(vwin);
  if (menu == nullptr) {
    return TRUE;
  }
  vwin->popup = menu;
  // Clears vwin->popup however the menu ends, so the test above does not meet a pointer to a
  // destroyed menu. The next call arranges for the menu to be destroyed once it is closed.
  g_signal_connect(menu, "destroy", G_CALLBACK(popup_destroyed), vwin);
  destroy_popup_when_closed(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

void vwin_connect_text_popup(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  // A view that already has the script editor's own handler is left alone; otherwise two handlers
  // would answer the same right press. The order of calls matters, since a script handler
  // connected later is not noticed here.
  if (g_signal_handler_find(vwin->text, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                            reinterpret_cast<gpointer>(script_popup_handler), nullptr) != 0) {
    return;
  }
  g_signal_connect(vwin->text, "button-press-event", G_CALLBACK(text_popup_handler), vwin);
}

// ---- Main toolbar ------------------------------------------------------------

void add_mainwin_toolbar(GtkWidget *box) {
  if (box == nullptr || mdata == nullptr) {
    return;
  }
  // The main window's mbar stays its menu bar: the toolbar is kept on the
  // window as "mainwin-toolbar".
  GtkWidget *tb = vemzo_toolbar_new(nullptr);
  for (int i = 0; i < n_mainbar_items; i++) {
    const ToolbarItem &row = mainbar_items[i];
    // A flagged row, here the console button, is left out when swallow is set.
    if (row.id == 1 && swallow) {
      continue;
    }
    vemzo_toolbar_insert(tb, &row, row.callback, mdata, -1);
  }
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(hbox), tb, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), hbox, FALSE, FALSE, 0);
  // under the menu bar when that is in the same box, else first
  GtkWidget *menubox = mdata->mbar != nullptr ? gtk_widget_get_parent(mdata->mbar) : nullptr;
  // The position is counted from the menu bar's own box: with that box at 0 the toolbar goes to 1.
  // If the menu bar is missing or sits elsewhere, the toolbar comes first.
  int pos = 0;
  if (menubox != nullptr && gtk_widget_get_parent(menubox) == box) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(box), menubox, "position", &v);
    pos = g_value_get_int(&v) + 1;
  }
  gtk_box_reorder_child(GTK_BOX(box), hbox, pos);
  if (mdata->window != nullptr) {
    g_object_set_data(G_OBJECT(mdata->window), "mainwin-toolbar", tb);
  }
  gtk_widget_show_all(hbox);
}

// ---- The Stop bar ------------------------------------------------------------

namespace {

// Takes w out of its box, keeping it alive under key on the box.
void take_out_of_box(GtkWidget *hbox, GtkWidget *w, const char *key) {
  // Skips a missing widget and one that is not directly in this box, so a window without a finder
  // needs no special care from the caller.
  if (w == nullptr || gtk_widget_get_parent(w) != hbox) {
    return;
  }
  // the box holds the reference while w is out, so a window closed meanwhile frees it
  g_object_ref(w);
  gtk_container_remove(GTK_CONTAINER(hbox), w);
  g_object_set_data_full(G_OBJECT(hbox), key, w, g_object_unref);
}

// Puts back what take_out_of_box kept under key and drops the extra reference.
void put_back_in_box(GtkWidget *hbox, const char *key, bool at_start, int padding) {
  // Stealing hands over the stored reference without dropping it. The box takes its own when the
  // widget is packed, after which the stolen one is released. Nothing happens when no widget was
  // kept under the key.
  auto *w = static_cast<GtkWidget *>(g_object_steal_data(G_OBJECT(hbox), key));
  if (w == nullptr) {
    return;
  }
  if (at_start) {
    gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, padding);
  } else {
    gtk_box_pack_end(GTK_BOX(hbox), w, FALSE, FALSE, padding);
  }
  g_object_unref(w);
}

void stop_clicked(GtkToolButton *, gpointer) {
  do_stop_script(nullptr, nullptr);
}

} // namespace

// Called when a script starts: sets the usual bar, finder and Windows button aside and shows a
// Stop button and a spinner. vwin_reinstate_toolbar puts them back, while vwin_pack_toolbar
// replaces them with a new bar.
void vwin_add_tmpbar(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->window == nullptr || vwin->vbox == nullptr) {
    return;
  }
  auto *hbox = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->window), "top-hbox"));
  if (hbox != nullptr) {
    take_out_of_box(hbox, vwin->mbar, "kept-mbar");
    take_out_of_box(hbox, vwin->finder, "kept-finder");
    take_out_of_box(hbox, static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(hbox), "winlist")),
                    "kept-winlist");
  } else {
    // A window that has no such box yet gets one at the top and records it under "top-hbox", so
    // that the later calls find it.
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_set_data(G_OBJECT(vwin->window), "top-hbox", hbox);
    gtk_box_pack_start(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(vwin->vbox), hbox, 0);
  }

  GtkWidget *bar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
  GtkWidget *img = gtk_image_new_from_icon_name("process-stop", GTK_ICON_SIZE_SMALL_TOOLBAR);
  GtkToolItem *stop = gtk_tool_button_new(img, _("Stop"));
  gtk_tool_item_set_tooltip_text(stop, _("Stop"));
  gtk_widget_set_name(GTK_WIDGET(stop), "stop-button");
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(stop)), _("Stop"));
  g_signal_connect(stop, "clicked", G_CALLBACK(stop_clicked), nullptr);
  gtk_toolbar_insert(GTK_TOOLBAR(bar), stop, 0);
  gtk_box_pack_start(GTK_BOX(hbox), bar, FALSE, FALSE, 5);

  GtkWidget *spinner = vwin_start_wait(vwin);
  // The spinner may be missing, in which case the bar shows the Stop button alone. When present it
  // is started only after it has been shown.
  if (spinner != nullptr) {
    gtk_box_pack_end(GTK_BOX(hbox), spinner, FALSE, FALSE, 5);
  }
  gtk_widget_show_all(hbox);
  if (spinner != nullptr) {
    gtk_spinner_start(GTK_SPINNER(spinner));
  }
  // Lets GTK lay out and draw the bar before the caller goes on, since the main loop may not get
  // another turn for a while.
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

void vwin_reinstate_toolbar(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->window == nullptr) {
    return;
  }
  auto *hbox = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->window), "top-hbox"));
  if (hbox == nullptr) {
    return;
  }
  // Clears out the Stop bar and the spinner before anything is put back. In the opposite order the
  // restored widgets would be destroyed along with them.
  gtk_container_foreach(GTK_CONTAINER(hbox), stop_and_destroy, nullptr);
  put_back_in_box(hbox, "kept-mbar", true, 0);
  // Widgets packed from the end line up from the right edge inwards, so the Windows button goes
  // first to stay outermost and the finder lands to its left.
  put_back_in_box(hbox, "kept-winlist", false, 0);
  put_back_in_box(hbox, "kept-finder", false, 5);
  gtk_widget_show_all(hbox);
}
