// The script editor's toolbars and menus: the tool table filtered by role,
// the text menu built from it, Save as by role and the tolmo Help menu.
#include "editor/editor_menus.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "core/about.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/prefsdlg.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "editor/editor_run.h"
#include "vemzo/print.h"
#include "windows/finder.h"
#include "windows/helpsys.h"
#include "windows/panes.h"
#include "windows/script_edit.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Item ids of the table (what the role filter tests).
enum EditbarId {
  // The numbers serve only as keys for equality tests, so gaps in them do no harm. Rows that come
  // and go together share one id: a role that hides ID_EDIT loses Cut, Paste, Replace, Undo and
  // Redo at once.
  ID_SAVE = 1,
  ID_SAVE_AS = 2,
  ID_EDIT = 3, // cut, paste, replace, undo, redo
  ID_RUN = 4,
  ID_COPY = 5,
  ID_PRINT = 6,
  ID_HELP = 7,
  ID_CMD_HELP = 8,
  ID_PREFS = 9, // preferences and auto-indent
  ID_OPEN = 10,
  ID_SPLIT_H = 11,
  ID_SPLIT_V = 12,
  ID_NEW = 14,
  ID_FIND = 15,
  ID_STDERR = 17
};

// Gives back the table row that editor_build_text_popup stored on a menu item. The row is static
// and must not be freed; NULL means no widget or no stored row.
const ToolbarItem *row_of(GtkWidget *w) {
  return w != nullptr
             ? static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(w), "toolbar-item"))
             : nullptr;
}

void show_stderr(GtkWidget *, ViewerWindow *vwin) {
  viewer_show_stderr(vwin);
}

// The preferences dialog at its Editor page.
void editor_prefs_callback(GtkWidget *, ViewerWindow *vwin) {
  preferences_dialog(TAB_EDITOR, vwin_toplevel(vwin));
}

// The widget name is the action key given in tolmo_help_menu, so changing a name there changes
// what editbar_help_call receives.
void help_action_activated(GtkWidget *item, gpointer vwin) {
  editbar_help_call(gtk_widget_get_name(item), static_cast<ViewerWindow *>(vwin));
}

// The Help menu of a tolmo editor: its items are named by their actions.
GtkWidget *tolmo_help_menu(ViewerWindow *vwin) {
  // The first column is an untranslated key. The second is only marked by N_ here and is
  // translated when the menu is made.
  static const char *const entries[][2] = {
      {"TextCmdRef", N_("_Command Reference")},
      {"FuncRef", N_("_Function Reference")},
      {"About", N_("About vemzo__edit")},
  };
  GtkWidget *menu = gtk_menu_new();
  for (const auto &e : entries) {
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(_(e[1]));
    gtk_widget_set_name(item, e[0]);
    // The handler holds vwin as a bare pointer, so the menu must not be used after the window's
    // record has gone.
    g_signal_connect(item, "activate", G_CALLBACK(help_action_activated), vwin);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The range test needs the role constants from ROLE_R_EDITOR to ROLE_PKG_SPEC_EDITOR to stay
// contiguous: a role added between them gets the foreign editors' toolbar.
bool foreign_or_plot_editor(int role) {
  return role == ROLE_GNUPLOT_EDITOR || (role >= ROLE_R_EDITOR && role <= ROLE_PKG_SPEC_EDITOR);
}

// GTK runs the main loop while it waits for the clipboard's owner to answer, so other events may
// be handled during this call.
bool clipboard_has_text(void) {
  return gtk_clipboard_wait_is_text_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

// Runs a row's tool from the text menu. The callback gets the menu item, not the toolbar button,
// as its widget.
void popup_item_activated(GtkWidget *item, gpointer vwin) {
  const ToolbarItem *row = row_of(item);
  if (row != nullptr && row->callback != nullptr) {
    row->callback(item, static_cast<ViewerWindow *>(vwin));
  }
}

} // namespace

// Besides choosing the icon, the stock id is a key: the text menu of tolmo editors and the Replace
// tip find their rows by it. The Help row has no callback and so appears only where
// vwin_add_editbar gives it a popup.
const ToolbarItem editbar_items[] = {
    {N_("New window"), "gtk-new", toolbar_new_callback, ID_NEW},
    {N_("Open..."), "gtk-open", file_open_callback, ID_OPEN},
    {N_("Save"), "gtk-save", save_callback, ID_SAVE},
    {N_("Save as..."), "gtk-save-as", editor_save_as_callback, ID_SAVE_AS},
    {N_("Print..."), "gtk-print", window_print_callback, ID_PRINT},
    {N_("Run"), "gtk-execute", exec_callback, ID_RUN},
    {N_("Cut"), "gtk-cut", vwin_cut_callback, ID_EDIT},
    {N_("Copy"), "gtk-copy", copy_callback, ID_COPY},
    {N_("Paste"), "gtk-paste", text_paste, ID_EDIT},
    {N_("Find..."), "gtk-find", text_find, ID_FIND},
    {N_("Replace..."), "gtk-find-and-replace", text_replace, ID_EDIT},
    {N_("Undo"), "gtk-undo", text_undo, ID_EDIT},
    {N_("Redo"), "gtk-redo", text_redo, ID_EDIT},
    {N_("Preferences..."), "gtk-preferences", editor_prefs_callback, ID_PREFS},
    {N_("Auto-indent script"), "gtk-indent", indent_tolmo, ID_PREFS},
    {N_("Toggle split pane"), "vemzo-split-h", split_pane_callback, ID_SPLIT_H},
    {N_("Toggle split pane"), "vemzo-split-v", split_pane_callback, ID_SPLIT_V},
    {N_("Help on command"), "vemzo-query", activate_script_help, ID_CMD_HELP},
    {N_("Help..."), "gtk-help", nullptr, ID_HELP},
    {N_("Show stderr"), "gtk-info", show_stderr, ID_STDERR},
};
// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const int n_editbar_items = G_N_ELEMENTS(editbar_items);

// Each branch lists what a role does not get, so a new id shows up for every role until it is
// added to the lists. For example, ID_RUN for ROLE_SCRIPT_OUTPUT gives NULL, while ID_COPY gives
// func back.
ToolCallback editbar_get_callback(ToolCallback func, int id, int role) {
  bool out = false;
  if (role == ROLE_SCRIPT_EDITOR) {
    out = id == ID_SPLIT_V || id == ID_STDERR;
  } else if (foreign_or_plot_editor(role)) {
    out = role_in(id, {ID_CMD_HELP, ID_HELP, ID_PREFS, ID_SPLIT_V, ID_STDERR});
  } else if (role == ROLE_SCRIPT_OUTPUT) {
    // This is the only role that keeps both split buttons and the stderr button.
    out = role_in(id, {ID_NEW, ID_OPEN, ID_RUN, ID_EDIT, ID_FIND, ID_CMD_HELP, ID_HELP, ID_PREFS});
  } else {
    out = role_in(id, {ID_NEW, ID_OPEN, ID_RUN, ID_EDIT, ID_CMD_HELP, ID_HELP, ID_PREFS, ID_SPLIT_H,
                       ID_SPLIT_V, ID_STDERR});
    if (id == ID_FIND && role_in(role, {183, 186, 188, 192, 193, 199, 208})) {
      out = true;
    }
  }
  return out ? nullptr : func;
}

// The shortcut is only text in the tip; no key is bound here. Save, for instance, reads "Save
// (Ctrl+S)" when untranslated.
void editor_tool_item_set_tip(GtkWidget *item, const ToolbarItem *row) {
  const char *accel = nullptr;
  if (row->id == ID_SAVE) {
    accel = "Ctrl+S";
  } else if (row->id == ID_RUN) {
    accel = "Ctrl+R";
  } else if (row->id == ID_COPY) {
    accel = "Ctrl+C";
  } else if (row->id == ID_FIND) {
    // Replace shares ID_EDIT with four other rows, so the next test goes by its stock id instead.
    accel = "Ctrl+F";
  } else if (row->stock_id != nullptr && strcmp(row->stock_id, "gtk-find-and-replace") == 0) {
    accel = "Ctrl+H";
  }
  if (accel != nullptr) {
    char *s = g_strdup_printf("%s (%s)", _(row->tooltip), accel);
    gtk_widget_set_tooltip_text(item, s);
    g_free(s);
  } else {
    gtk_widget_set_tooltip_text(item, _(row->tooltip));
  }
}

GtkToolItem *editor_toolbar_insert(const ToolbarItem *row, ToolCallback func, GtkWidget *popup,
                                   ViewerWindow *vwin) {
  // The popup case returns before the code below, so neither the "New tab" tip nor the shortcut
  // tips are set here for such a button.
  if (popup != nullptr) {
    return vwin_toolbar_insert(row, func, popup, vwin, -1);
  }
  GtkToolItem *ti = vemzo_toolbar_insert(vwin->mbar, row, func, vwin, -1);
  if (row->id == ID_NEW && (vwin->flags & VWIN_FLAG_TABBED)) {
    gtk_widget_set_tooltip_text(GTK_WIDGET(ti), _("New tab"));
  } else {
    editor_tool_item_set_tip(GTK_WIDGET(ti), row);
  }
  return ti;
}

// The order matters: the bar must exist before rows are inserted into it, the split buttons can be
// linked only after the loop has made both, and packing comes last.
void vwin_add_editbar(ViewerWindow *vwin, unsigned flags) {
  if (vwin == nullptr || vwin->window == nullptr) {
    return;
  }
  // editor_save_as_action reads this mark later and lets it override the role.
  if ((flags & EDITOR_BAR_TEXT_OUTPUT) || vwin->role == ROLE_SCRIPT_OUTPUT) {
    g_object_set_data(G_OBJECT(vwin->window), "text_out", GINT_TO_POINTER(1));
  }
  vwin->mbar = vemzo_toolbar_new(nullptr);
  GtkToolItem *hpane = nullptr;
  GtkToolItem *vpane = nullptr;
  for (int i = 0; i < n_editbar_items; i++) {
    const ToolbarItem &row = editbar_items[i];
    GtkWidget *popup = nullptr;
    ToolCallback func = nullptr;
    // The popup test must come first: the Help row's callback is NULL, so the next test would skip
    // it for tolmo editors too. With a popup, func stays NULL.
    if (row.id == ID_HELP && vwin->role == ROLE_SCRIPT_EDITOR) {
      popup = tolmo_help_menu(vwin);
    } else if (row.callback == nullptr ||
               (func = editbar_get_callback(row.callback, row.id, vwin->role)) == nullptr) {
      continue;
    }
    GtkToolItem *ti = editor_toolbar_insert(&row, func, popup, vwin);
    if (popup != nullptr) {
      vwin_record_toolbar_popup(vwin, popup);
    }
    if (row.id == ID_SAVE) {
      g_object_set_data(G_OBJECT(vwin->mbar), "save_button", ti);
      gtk_widget_set_sensitive(GTK_WIDGET(ti), FALSE);
    } else if (row.id == ID_SAVE_AS) {
      g_object_set_data(G_OBJECT(vwin->mbar), "save_as_button", ti);
      // The match is on any part of the path. editor_run_script uses the same substring to treat a
      // script as not saved.
      if (vwin->filename != nullptr && strstr(vwin->filename, "script_tmp") != nullptr) {
        gtk_widget_set_sensitive(GTK_WIDGET(ti), FALSE);
      }
    } else if (row.id == ID_RUN) {
      // modify_exec_button finds the button under this key when it switches between Run and Stop.
      g_object_set_data(G_OBJECT(vwin->mbar), "exec_item", ti);
    } else if (row.id == ID_STDERR) {
      g_object_set_data(G_OBJECT(vwin->mbar), "stderr_item", ti);
      // a run that kept error text makes it sensitive once its output is shown
      ExecInfo *rec = output_window_exec_info(vwin);
      gtk_widget_set_sensitive(GTK_WIDGET(ti), rec != nullptr && rec->stderr_text != nullptr &&
                                                   *rec->stderr_text != '\0');
    } else if (row.id == ID_SPLIT_H) {
      hpane = ti;
    } else if (row.id == ID_SPLIT_V) {
      vpane = ti;
    }
  }
  // Each split button stores its partner, or NULL when the role filter dropped the other one, as
  // it does for a tolmo editor's vertical button.
  if (hpane != nullptr) {
    g_object_set_data(G_OBJECT(hpane), "vpane", vpane);
  }
  if (vpane != nullptr) {
    g_object_set_data(G_OBJECT(vpane), "hpane", hpane);
  }
  vwin_pack_toolbar(vwin);
}

// The clipboard and undo state are tested while the menu is built, so it shows them as they were
// then and has to be built anew for each use.
GtkWidget *editor_build_text_popup(ViewerWindow *vwin) {
  // The order here has no effect: items follow the table, which gives Copy, Paste, Find, Replace,
  // Undo.
  static const char *const tolmo_stock[] = {"gtk-copy", "gtk-paste", "gtk-find", "gtk-undo",
                                            "gtk-find-and-replace"};
  GtkWidget *menu = gtk_menu_new();
  const bool tolmo = vwin->role == ROLE_SCRIPT_EDITOR;
  for (int i = 0; i < n_editbar_items; i++) {
    const ToolbarItem &row = editbar_items[i];
    if (row.callback == nullptr || row.id == ID_SPLIT_H || row.id == ID_SPLIT_V) {
      continue;
    }
    if (tolmo) {
      bool wanted = false;
      for (const char *s : tolmo_stock) {
        // This comparison needs a stock id on every row that has a callback, apart from the split
        // rows skipped above.
        wanted = wanted || strcmp(row.stock_id, s) == 0;
      }
      if (!wanted) {
        continue;
      }
    } else if (editbar_get_callback(row.callback, row.id, vwin->role) == nullptr) {
      continue;
    }
    // Paste and Undo share ID_EDIT with other rows, so they are told apart by their callbacks.
    if ((row.callback == text_paste && !clipboard_has_text()) ||
        (row.callback == text_undo && !text_can_undo(vwin))) {
      continue;
    }
    GtkWidget *item = gtk_menu_item_new_with_label(_(row.tooltip));
    // The cast only fits the gpointer parameter; row_of hands the row back as const.
    g_object_set_data(G_OBJECT(item), "toolbar-item", const_cast<ToolbarItem *>(&row));
    g_signal_connect(item, "activate", G_CALLBACK(popup_item_activated), vwin);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The mark set by vwin_add_editbar is tested before the role. Without it a ROLE_SCRIPT_OUTPUT
// window would fall to the default and get 0, since the switch has no case for it.
int editor_save_as_action(ViewerWindow *vwin) {
  if (vwin->window != nullptr && g_object_get_data(G_OBJECT(vwin->window), "text_out") != nullptr) {
    return FC_SAVE_OUTPUT_TEXT;
  }
  switch (vwin->role) {
  case ROLE_FILE_VIEW:
    return FC_SAVE_FILE_VIEW;
  case ROLE_SCRIPT_EDITOR:
    return FC_SAVE_SCRIPT;
  case ROLE_GNUPLOT_EDITOR:
    return FC_SAVE_GNUPLOT;
  case ROLE_R_EDITOR:
    return FC_SAVE_R;
  case ROLE_OX_EDITOR:
    return FC_SAVE_OX;
  case ROLE_OCTAVE_EDITOR:
    return FC_SAVE_OCTAVE;
  case ROLE_PYTHON_EDITOR:
    return FC_SAVE_PYTHON;
  case ROLE_STATA_EDITOR:
    return FC_SAVE_STATA;
  case ROLE_JULIA_EDITOR:
    return FC_SAVE_JULIA;
  case ROLE_DYNARE_EDITOR:
    return FC_SAVE_DYNARE;
  case ROLE_LPSOLVE_EDITOR:
    return FC_SAVE_LPSOLVE;
  case ROLE_X13_SPEC_EDITOR:
    return FC_SAVE_X13_SPEC;
  case ROLE_PKG_SPEC_EDITOR:
    return FC_SAVE_SPEC_TEXT;
  default:
    return 0;
  }
}

void editor_save_as_callback(GtkWidget *, ViewerWindow *vwin) {
  const int action = editor_save_as_action(vwin);
  if (action == 0) {
    dummy_call();
  } else if (action == FC_SAVE_FILE_VIEW) {
    file_selector(action, FC_SRC_OTHER, vwin->data);
  } else {
    file_selector(action, FC_SRC_VIEWER, vwin);
  }
}

// Only "About" is handled here; other names go on to the help system unchanged. With no window the
// about box gets no parent.
void editbar_help_call(const char *action, ViewerWindow *vwin) {
  if (action != nullptr && strcmp(action, "About") == 0) {
    about_dialog(vwin != nullptr ? vwin_toplevel(vwin) : nullptr);
    return;
  }
  display_text_help_by_name(action);
}

void editor_stock_icons_init(void) {
  vemzo_stock_icons_init();
  // the editor's start-up comes here before its first window is made
  editor_menus_install_hooks();
}

// Starts from a copy of the hooks in force, so those not set below keep their values, and a second
// call stores the same five functions again.
void editor_menus_install_hooks(void) {
  EditorHooks hooks = *vemzo_editor_hooks();
  hooks.add_toolbar = vwin_add_editbar;
  hooks.build_text_popup = editor_build_text_popup;
  hooks.save_as = editor_save_as_callback;
  hooks.run_script = editor_run_script;
  hooks.cancel_run = cancel_run_script;
  vemzo_set_editor_hooks(&hooks);
}
