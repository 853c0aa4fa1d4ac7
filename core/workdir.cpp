// The working-directory dialog, the start directory taken from the shell and the setter that
// the core library calls when a command changes the working directory.
#include "core/workdir.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/filelists.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "windows/viewers.h"

namespace {

// Lets the user pick the working directory and two start-up settings in a dialog that is open at
// most once, and carries out the change. This pointer is set when the dialog has been built and
// cleared by its "destroy" handler; while it is set, a further request just raises the window.
// Typed text goes from the combo box entry through the length check in apply_working_dir to the
// core library, whose own form of the name is then copied into the settings. At start-up the
// directory can instead come from the shell, without the dialog.
GtkWidget *dialog = nullptr;

// One is allocated per dialog and shared by its response and destroy handlers; dialog_destroyed
// deletes it.
struct WorkdirWidgets {
  GtkWidget *combo;
  GtkWidget *use_shell; // "the current directory as determined via the shell"
  GtkWidget *remember;  // "remember the last-opened folder"
};

std::string without_trailing_separator(const char *dir) {
  std::string s = dir != nullptr ? dir : "";
  // The size test keeps the root folder: "/" stays "/", while "/home/u//" becomes "/home/u".
  while (s.size() > 1 && s.back() == G_DIR_SEPARATOR) {
    s.pop_back();
  }
  return s;
}

// The folder as the core library keeps it: "~/" expanded, made absolute, ending in a separator.
std::string stored_form(const std::string &dir) {
  std::string s = dir;
  if (s.compare(0, 2, "~/") == 0) {
    // substr(1) drops just the tilde, so "~/data" becomes the home folder followed by "/data".
    s = std::string(g_get_home_dir()) + s.substr(1);
  }
  if (!s.empty() && !g_path_is_absolute(s.c_str())) {
    // A null base means the process's current directory, so "data" is completed from there.
    char *abs = g_canonicalize_filename(s.c_str(), nullptr);
    s = abs;
    g_free(abs);
  }
  // The test for an empty text comes first, since back() on an empty string is undefined.
  if (s.empty() || s.back() != G_DIR_SEPARATOR) {
    s += G_DIR_SEPARATOR;
  }
  return s;
}

// Refills the combo box list from the recent working directories; the entry keeps its text.
void fill_recent(GtkWidget *combo) {
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo));
  // GTK returns the entry's own buffer, so the text is copied before the list is emptied and is
  // written back afterwards.
  std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    const char *d = filelist_entry(FILE_LIST_WDIR, i);
    if (d != nullptr && *d != '\0') {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), d);
    }
  }
  gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

// Apply and OK: 0 when the directory was taken.
int apply_wdir_changes(WorkdirWidgets *w) {
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(w->combo));
  std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  int err = apply_working_dir(text.c_str());
  // Refilled after success and refusal alike, because either can change the recent directories.
  fill_recent(w->combo);
  // The two choices are taken even when the directory was refused; just the return value tells OK
  // to keep the dialog open.
  usecwd = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->use_shell));
  keep_folder = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->remember));
  return err;
}

// Apply leaves the dialog open, and OK closes it once the directory was accepted, so a mistyped
// name can be corrected. Other responses, such as Cancel or closing the window, discard the
// choices. Destroying the dialog frees w, so w must not be used after that.
void response_callback(GtkDialog *dlg, int response, gpointer data) {
  auto *w = static_cast<WorkdirWidgets *>(data);
  if (response == GTK_RESPONSE_APPLY) {
    apply_wdir_changes(w);
  } else if (response == GTK_RESPONSE_OK) {
    if (apply_wdir_changes(w) == 0) {
      gtk_widget_destroy(GTK_WIDGET(dlg));
    }
  } else {
    gtk_widget_destroy(GTK_WIDGET(dlg));
  }
}

void browse_clicked(GtkButton *, gpointer combo) {
  // The selector is given the entry inside the combo box, not the combo box itself;
  // set_working_dir_callback accepts both.
  gtk_file_selector(FC_SET_WORKDIR, FC_SRC_OTHER, gtk_bin_get_child(GTK_BIN(combo)), dialog,
                    nullptr);
}

void open_folder_clicked(GtkButton *, gpointer) {
  // Opens the directory now in force, not a text typed but not yet applied.
  win32_open_file(vemzo_workdir());
}

void dialog_destroyed(GtkWidget *, gpointer data) {
  delete static_cast<WorkdirWidgets *>(data);
  // Without this reset the next request would raise a window that no longer exists.
  dialog = nullptr;
}

void add_separator(GtkWidget *box) {
  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
}

void add_left_label(GtkWidget *box, const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
}

// Two radio buttons; the second is active when second_active. Returns the first, the second
// goes to *psecond.
GtkWidget *add_radio_pair(GtkWidget *box, const char *first, const char *second, bool second_active,
                          const char *name, GtkWidget **psecond) {
  GtkWidget *r1 = gtk_radio_button_new_with_label(nullptr, first);
  // Joining the first button's group makes the two exclude each other, so activating one releases
  // the other.
  GtkWidget *r2 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1), second);
  std::string n1 = std::string(name) + "-1";
  std::string n2 = std::string(name) + "-2";
  gtk_widget_set_name(r1, n1.c_str());
  gtk_widget_set_name(r2, n2.c_str());
  gtk_box_pack_start(GTK_BOX(box), r1, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), r2, FALSE, FALSE, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(second_active ? r2 : r1), TRUE);
  *psecond = r2;
  return r1;
}

// Returns the new dialog, or null when an open one was merely raised; the callers that wait need
// to tell the two apart.
GtkWidget *real_workdir_dialog(void) {
  if (dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(dialog));
    return nullptr;
  }
  GtkWidget *parent = mdata != nullptr ? mdata->window : nullptr;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: working directory"), parent, DLG_RESIZABLE);
  gtk_widget_set_name(dlg, "workdir-dialog");
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_set_spacing(GTK_BOX(ca), 5);
  auto *w = new WorkdirWidgets{};

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Working directory:")), FALSE, FALSE, 0);
  w->combo = gtk_combo_box_text_new_with_entry();
  gtk_widget_set_name(w->combo, "workdir-combo");
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(w->combo));
  // The entry is set before fill_recent, which saves the text and restores it after refilling the
  // list.
  gtk_entry_set_text(GTK_ENTRY(entry), without_trailing_separator(vemzo_workdir()).c_str());
  fill_recent(w->combo);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 32);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(row), w->combo, TRUE, TRUE, 0);
  GtkWidget *browse = gtk_button_new_with_label(_("Browse..."));
  gtk_widget_set_name(browse, "workdir-browse");
  g_signal_connect(browse, "clicked", G_CALLBACK(browse_clicked), w->combo);
  gtk_box_pack_start(GTK_BOX(row), browse, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);

  add_separator(ca);
  add_left_label(ca, _("On start-up, vemzo should use:"));
  // The first button is not kept: use_shell, the second, tells the whole choice, and it starts
  // active when usecwd is on.
  add_radio_pair(ca, _("the directory selected above"),
                 _("the current directory as determined via the shell"), usecwd, "startup",
                 &w->use_shell);
  add_separator(ca);
  add_left_label(ca, _("The file selection dialog should:"));
  GtkWidget *always = nullptr;
  // Here the wanted button is the first, so the setting is passed inverted: with keep_folder on,
  // second_active is false and "remember" starts active. The second button is received but not
  // used further.
  w->remember =
      add_radio_pair(ca, _("remember the last-opened folder"),
                     _("always start in the working directory"), !keep_folder, "chooser", &always);
  add_separator(ca);
  GtkWidget *open = gtk_button_new_with_label(_("Open working directory"));
  gtk_widget_set_name(open, "workdir-open");
  g_signal_connect(open, "clicked", G_CALLBACK(open_folder_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(ca), open, FALSE, FALSE, 0);

  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Apply"), GTK_RESPONSE_APPLY);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(dlg)), CMD_WORKDIR);
  g_signal_connect(dlg, "response", G_CALLBACK(response_callback), w);
  // The destroy handler owns w from here on, whichever way the dialog closes.
  g_signal_connect(dlg, "destroy", G_CALLBACK(dialog_destroyed), w);
  dialog = dlg;
  gtk_widget_show_all(dlg);
  return dlg;
}

} // namespace

GtkWidget *open_workdir_dialog(void) {
  GtkWidget *dlg = real_workdir_dialog();
  // A null result means the dialog was already open, so the raised one is returned.
  return dlg != nullptr ? dlg : dialog;
}

void workdir_dialog0(void) {
  // the caller waits for a dialog it opened, not for one it only raised
  vemzo_dialog_wait(real_workdir_dialog());
}

int workdir_dialog1(GtkWidget *, GdkEventButton *, void *) {
  vemzo_dialog_wait(real_workdir_dialog());
  // FALSE lets other handlers of the button press run as well.
  return FALSE;
}

GtkWidget *workdir_dialog_window(void) {
  return dialog;
}

void set_working_dir_callback(GtkWidget *combo, const char *path) {
  GtkWidget *entry = GTK_IS_COMBO_BOX(combo) ? gtk_bin_get_child(GTK_BIN(combo)) : combo;
  if (entry != nullptr && GTK_IS_ENTRY(entry) && path != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(entry), path);
  }
}

int apply_working_dir(const char *text) {
  std::string dir = text != nullptr ? text : "";
  // The length is measured on the full form: a short relative name counts with the current
  // directory before it and the separator after it. The comparison is >= to leave a byte for the
  // terminating zero.
  if (stored_form(dir).size() >= sizeof paths.workdir) {
    // a shortened name would be another folder
    errbox_printf(_("Working directory: the name is longer than %d bytes"),
                  static_cast<int>(sizeof paths.workdir) - 1);
    return E_TOOLONG;
  }
  int err = gui_set_working_dir(dir.c_str());
  if (err == 0) {
    // Copies the library's directory, not the typed text, so the setting matches what is in force.
    // After a refusal the old setting stays.
    g_strlcpy(paths.workdir, vemzo_workdir(), sizeof paths.workdir);
  }
  return err;
}

void set_vemzo_startdir(void) {
  if (!usecwd) {
    return;
  }
  const char *env = g_getenv("VEMZO_STARTDIR");
  // Both branches give a newly allocated string, so one g_free serves either.
  char *cwd = env != nullptr ? g_strdup(env) : g_get_current_dir();
  int err = vemzo_set_path_by_name("workdir", cwd);
  if (err) {
    fprintf(stderr, "%s\n", vemzo_errmsg_get());
    // Start-up goes on after a refusal, so the error must not linger and show up with a later,
    // unrelated one.
    vemzo_error_clear();
  } else {
    fprintf(stderr, "working dir = '%s'\n", cwd);
  }
  g_free(cwd);
}
