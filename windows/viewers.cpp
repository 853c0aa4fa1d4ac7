// The ViewerWindow record and its constructors, the behaviour every viewer
// shares (keys, change tracking, saving, release by role) and the entry
// points that put a print buffer, a file or a string into a viewer.
#include "windows/viewers.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/modeltests.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "models/syswin.h"
#include "platform/platform_gui.h"
#include "plots/gpt_control.h"
#include "windows/finder.h"
#include "windows/focus.h"
#include "windows/tabwin.h"
#include "windows/sourceview.h"
#include "windows/script_edit.h"
#include "windows/seriesview.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/winstack.h"

// Flags waiting for the next record. alloc_record copies them into the new viewer and resets them
// to 0, so a preset reaches exactly one viewer and has to be set right before the call that
// creates it.
unsigned int vwin_presets = 0;
int main_winpos = GTK_WIN_POS_CENTER;

namespace {

// Common start of the constructors. The caller must test for NULL. The pending flags are consumed
// on failure too, so that they cannot slip into some later, unrelated viewer.
ViewerWindow *alloc_record(int role, void *data) {
  auto *vwin = static_cast<ViewerWindow *>(mymalloc(sizeof(ViewerWindow)));
  if (vwin == nullptr) {
    vwin_presets = 0;
    return nullptr;
  }
  // The zeroing is relied on later: free_windata, vwin_filename and vwin_toplevel take a null
  // pointer to mean that the viewer has no such part, and n_children has to start at 0.
  memset(vwin, 0, sizeof *vwin);
  vwin->data = data;
  vwin->role = role;
  vwin->flags = vwin_presets;
  vwin_presets = 0;
  return vwin;
}

// Only stores the box in the record; packing it into a window, a pane or the main window is left
// to the caller.
GtkWidget *make_content_box(ViewerWindow *vwin) {
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 4);
  vwin->vbox = vbox;
  return vbox;
}

} // namespace

ViewerWindow *vwin_new(int role, void *data) {
  return alloc_record(role, data);
}

// Builds the frame only; the text or list is put into vwin->vbox afterwards. The record belongs to
// its toplevel from the moment the "destroy" handler is connected, so callers must not free it
// themselves or use it once that window is gone.
ViewerWindow *vemzo_viewer_new_with_parent(ViewerWindow *parent, int role, const char *title,
                                           void *data) {
  ViewerWindow *vwin = alloc_record(role, data);
  if (vwin == nullptr) {
    return nullptr;
  }

  if ((swallow && role == ROLE_CONSOLE) || (vwin->flags & VWIN_FLAG_EMBEDDED)) {
    // An embedded viewer lives in the main window: no toplevel of its own.
    GtkWidget *vbox = make_content_box(vwin);
    g_object_set_data(G_OBJECT(vbox), "vwin", vwin);
    // The box doubles as the window, so code that attaches signals or data to vwin->window works
    // for embedded viewers too. Code that needs a real GtkWindow must check the type first. This
    // early return also skips the parent link, the "destroy" handler and the window list.
    vwin->window = vbox;
    return vwin;
  }

  vwin->window = vemzo_gtk_window();
  if (title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(vwin->window), title);
  }
  // Lets code that has only the widget find its record again under the key "vwin".
  g_object_set_data(G_OBJECT(vwin->window), "vwin", vwin);
  make_content_box(vwin);

  if (swallow && role == ROLE_MAIN_WINDOW) {
    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *topbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    g_object_set_data(G_OBJECT(vwin->window), "topbox", topbox);
    gtk_box_pack_start(GTK_BOX(outer), topbox, FALSE, FALSE, 0);
    vwin->main_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_wide_handle(GTK_PANED(vwin->main_paned), TRUE);
    gtk_box_pack_start(GTK_BOX(outer), vwin->main_paned, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(vwin->window), outer);
    // The content takes the first pane, which grows with the window (TRUE) and cannot be squeezed
    // below its minimum size (FALSE). The second pane stays empty here.
    gtk_paned_pack1(GTK_PANED(vwin->main_paned), vwin->vbox, TRUE, FALSE);
  } else {
    gtk_container_add(GTK_CONTAINER(vwin->window), vwin->vbox);
  }

  if (parent != nullptr) {
    vwin_add_child(parent, vwin);
  }

  // the main window's record goes with its window too (and mdata with it), so that nothing
  // run after the window is gone reaches its destroyed widgets
  g_signal_connect(vwin->window, "destroy", G_CALLBACK(free_windata), vwin);
  if (role == ROLE_MAIN_WINDOW) {
    gtk_window_set_position(GTK_WINDOW(vwin->window), static_cast<GtkWindowPosition>(main_winpos));
  } else {
    gtk_window_set_position(GTK_WINDOW(vwin->window), GTK_WIN_POS_MOUSE);
  }

  // A viewer without a title is not entered in the window list, so a NULL from make_viewer_title
  // also decides that the window is not listed.
  if (title != nullptr) {
    window_list_add(vwin->window, role);
  }

  return vwin;
}

ViewerWindow *vemzo_viewer_new(int role, const char *title, void *data) {
  return vemzo_viewer_new_with_parent(nullptr, role, title, data);
}

// Differs from vemzo_viewer_new in that no content box is made, so vwin->vbox stays NULL and the
// caller fills the window itself. The window is listed even when title is NULL.
ViewerWindow *vemzo_browser_new(int role, const char *title) {
  ViewerWindow *vwin = alloc_record(role, nullptr);
  if (vwin == nullptr) {
    return nullptr;
  }
  vwin->window = vemzo_gtk_window();
  if (title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(vwin->window), title);
  }
  g_object_set_data(G_OBJECT(vwin->window), "vwin", vwin);
  g_signal_connect(vwin->window, "destroy", G_CALLBACK(free_windata), vwin);
  gtk_window_set_position(GTK_WINDOW(vwin->window), GTK_WIN_POS_MOUSE);
  window_list_add(vwin->window, role);
  return vwin;
}

// Replaces whatever was pending instead of adding to it, so several flags have to be combined in
// one call.
void preset_viewer_flag(unsigned int flags) {
  vwin_presets = flags;
}

void set_main_winpos(int pos) {
  main_winpos = pos;
}

// The order of the tests matters. An embedded viewer answers with the main window, or NULL once
// that is gone, and a tab with its tabbed window. Only then is the widget tree asked, which also
// serves a console box packed into the main window without the embedded flag.
GtkWidget *vwin_toplevel(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return nullptr;
  }
  if (vwin->flags & VWIN_FLAG_EMBEDDED) {
    return mdata != nullptr ? mdata->window : nullptr;
  }
  if (vwin->tab_toplevel != nullptr) {
    return vwin->tab_toplevel;
  }
  return vwin->window != nullptr ? gtk_widget_get_toplevel(vwin->window) : nullptr;
}

void vemzo_viewer_present(ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->tab_toplevel != nullptr) {
    tabwin_tab_present(vwin);
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top)) {
    gtk_window_present(GTK_WINDOW(top));
  }
}

// Tabs are handled first because vwin_toplevel would return the whole tabbed window, and
// destroying that would take the other tabs along. Through the "destroy" handler the record is
// normally freed during this call, so vwin must not be used afterwards.
void vemzo_viewer_destroy(ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->tab_toplevel != nullptr) {
    tabwin_tab_destroy(vwin);
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr) {
    gtk_widget_destroy(top);
  }
}

void vemzo_viewer_set_title(ViewerWindow *vwin, const char *title) {
  if (vwin != nullptr && vwin->tab_toplevel != nullptr) {
    if (title != nullptr) {
      // A tab label drops the program prefix: "vemzo: " is 7 characters long, so "vemzo: foo.inp"
      // is shown as "foo.inp". A title without the prefix is used whole.
      tabwin_tab_set_title(vwin, g_str_has_prefix(title, "vemzo: ") ? title + 7 : title);
    }
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top) && title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(top), title);
  }
}

// Links both ways: the child's slot in the parent's array and the child's parent pointer.
// free_windata undoes whichever side goes first.
void vwin_add_child(ViewerWindow *parent, ViewerWindow *child) {
  if (parent == nullptr || child == nullptr) {
    return;
  }
  // Slots emptied by closed children are used again before the array grows. With n_children = 2
  // and slot 0 empty, the new child goes to slot 0 and the count stays 2; with both taken, the
  // array grows to 3.
  for (int i = 0; i < parent->n_children; i++) {
    if (parent->children[i] == nullptr) {
      parent->children[i] = child;
      child->parent = parent;
      return;
    }
  }
  auto *grown = static_cast<ViewerWindow **>(
      myrealloc(parent->children, (parent->n_children + 1) * sizeof(ViewerWindow *)));
  // When memory runs out the old array is still in place and the child simply stays without a
  // parent.
  if (grown == nullptr) {
    return;
  }
  // The new address must be stored before the next line writes to the last slot, since the
  // reallocation may have moved the array.
  parent->children = grown;
  parent->children[parent->n_children++] = child;
  child->parent = parent;
}

// Empty slots are skipped, so n_children above 0 does not mean that a child is left. NULL is the
// only sign that there is none.
ViewerWindow *vwin_first_child(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < vwin->n_children; i++) {
    if (vwin->children[i] != nullptr) {
      return vwin->children[i];
    }
  }
  return nullptr;
}

// Files the action on the window under its own name, where vwin_action_set_sensitive looks it up.
// No reference is taken here, so the action must be kept alive elsewhere for as long as it can be
// looked up.
void vwin_record_action(ViewerWindow *vwin, GtkAction *action) {
  if (vwin != nullptr && vwin->window != nullptr && action != nullptr) {
    g_object_set_data(G_OBJECT(vwin->window), gtk_action_get_name(action), action);
  }
}

void vwin_action_set_sensitive(ViewerWindow *vwin, const char *name, gboolean s) {
  if (vwin == nullptr || vwin->window == nullptr || name == nullptr) {
    return;
  }
  // An action that was never recorded gives NULL, so a caller may name actions that this kind of
  // viewer does not have.
  auto *action = static_cast<GtkAction *>(g_object_get_data(G_OBJECT(vwin->window), name));
  if (action != nullptr) {
    gtk_action_set_sensitive(action, s);
  }
}

void vwin_record_toolbar_popup(ViewerWindow *vwin, GtkWidget *menu) {
  if (vwin == nullptr || vwin->mbar == nullptr || menu == nullptr) {
    return;
  }
  // The list is taken off the widget, extended and put back, because appending to an empty list
  // produces a new head. Stealing leaves no stale pointer under the key in between.
  auto *list = static_cast<GList *>(g_object_steal_data(G_OBJECT(vwin->mbar), "toolbar-popups"));
  // Sinking the floating reference makes the list an owner of the menu, so the menu outlives its
  // popping down. vwin_free_toolbar_popups gives that reference back.
  list = g_list_append(list, g_object_ref_sink(menu));
  g_object_set_data(G_OBJECT(vwin->mbar), "toolbar-popups", list);
}

void vwin_free_toolbar_popups(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->mbar == nullptr) {
    return;
  }
  // Stealing the list also clears the key, so a second call finds nothing and cannot release the
  // menus twice.
  auto *list = static_cast<GList *>(g_object_steal_data(G_OBJECT(vwin->mbar), "toolbar-popups"));
  for (GList *l = list; l != nullptr; l = l->next) {
    // Destroying breaks the menu's links to other widgets; the unref that follows drops the list's
    // own reference. The order matters, as the list's reference keeps the object valid during the
    // destroy.
    gtk_widget_destroy(GTK_WIDGET(l->data));
    g_object_unref(l->data);
  }
  g_list_free(list);
}

// The output window that the next script run may write into, or NULL when a new one has to be
// opened. It is a borrowed pointer, so free_windata and nullify_script_out clear it when its
// window goes.
ViewerWindow *script_out_viewer = nullptr;

namespace {

// Whether a user variable holds the bundle (it then outlives the window).
bool bundle_is_user_var(const void *b) {
  int n = 0;
  char **names = user_var_names_for_type(TYPE_BUNDLE, &n);
  bool found = false;
  for (int i = 0; i < n && !found; i++) {
    // Compares addresses, not contents: an equal copy held by a user variable does not keep this
    // bundle alive.
    found = get_bundle_by_name(names[i]) == b;
  }
  g_strfreev(names);
  return found;
}

// Releases vwin->data by the kind of object the role stands for. A role without a branch leaves
// its data untouched, which then stays with whoever passed it in. A new role whose viewer owns its
// data needs a branch here, with the release function that matches how the data was allocated.
void free_role_data(ViewerWindow *vwin) {
  void *data = vwin->data;
  if (data == nullptr) {
    return;
  }
  int role = vwin->role;
  // The flag is tested along with the role because a viewer can hold a series view under another
  // role. Being first, this branch wins over the role's own one.
  if (role == ROLE_SERIES_VIEW || (vwin->flags & VWIN_FLAG_SERIES_VIEW)) {
    free_series_view(static_cast<SeriesView *>(data));
  } else if (role >= ROLE_CMD_HELP && role <= ROLE_FUNC_HELP_EN) {
    // The branch covers a whole range of role values, so a role numbered between the two ends
    // would have its data passed to g_free as well.
    g_free(data);
  } else if (role == ROLE_SUMMARY) {
    free_summary(static_cast<Summary *>(data));
  } else if (role == ROLE_CORR || role == ROLE_PCA || role == ROLE_COVARIANCE) {
    free_vmatrix(static_cast<VMatrix *>(data));
  } else if (role == ROLE_MODEL) {
    // Models and systems are reference counted: the window gives up its share, and another holder
    // can keep the object.
    vemzo_object_unref(data, VEMZO_OBJ_MODEL);
  } else if (role == ROLE_VAR || role == ROLE_VECM) {
    vemzo_object_unref(data, VEMZO_OBJ_VAR);
  } else if (role == ROLE_SYSTEM) {
    vemzo_object_unref(data, VEMZO_OBJ_SYSTEM);
  } else if (role == ROLE_COINT2) {
    vemzo_var_free(static_cast<VarSystem *>(data));
  } else if (role == ROLE_COEFF_INTERVALS) {
    free_coeff_intervals(static_cast<CoeffIntervals *>(data));
  } else if (role == ROLE_MAHAL) {
    free_mahal_dist(static_cast<MahalDist *>(data));
  } else if (role == ROLE_XTAB) {
    free_xtab(static_cast<Xtab *>(data));
  } else if (role == ROLE_CONSOLE) {
    // The console's state was allocated for its window (g_new0).
    auto *state = static_cast<ExecState *>(data);
    vemzo_exec_state_destroy(state);
    g_free(state);
  } else if (role == ROLE_ALAGSEL || role == ROLE_VLAGSEL || role == ROLE_LEVERAGE) {
    vemzo_matrix_free(static_cast<Matrix *>(data));
  } else if (role == ROLE_BUNDLE || role == ROLE_DBN_SERIES_BUNDLE) {
    // A bundle saved as a user variable stays with that variable. The bundle roles in the last
    // branch are destroyed without this question, so their viewers must be the sole owners.
    if (!bundle_is_user_var(data)) {
      vemzo_bundle_destroy(static_cast<Bundle *>(data));
    }
  } else if (role == ROLE_FCAST || role == ROLE_FIT_RESID) {
    free_fit_resid(static_cast<FitResid *>(data));
  } else if (role == ROLE_DBN_CATEGORIES || role == ROLE_DBN_DATASETS || role == ROLE_LOESS ||
             role == ROLE_NADARWAT) {
    vemzo_bundle_destroy(static_cast<Bundle *>(data));
  }
  vwin->data = nullptr;
}

} // namespace

// The one place where a record ends, run by the "destroy" signal of its window. Pointers to the
// record held elsewhere are cleared first, then the parts it owns are released, and the record
// itself goes last.
void free_windata(GtkWidget *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr) {
    return;
  }
  if (script_out_viewer == vwin) {
    script_out_viewer = nullptr;
  }
  if (mdata == vwin) {
    // the main window is gone: later sample-label, menu and session updates see no window
    // rather than a destroyed one
    mdata = nullptr;
  }
  if (vwin->parent != nullptr) {
    ViewerWindow *p = vwin->parent;
    // The loop does not stop at the first match, so no slot of the parent keeps a pointer to the
    // freed record. Slots are emptied, not closed up, and vwin_add_child fills them again.
    for (int i = 0; i < p->n_children; i++) {
      if (p->children[i] == vwin) {
        p->children[i] = nullptr;
      }
    }
  }
  // Children are cut loose, not destroyed: their windows stay open. Without this, a child closed
  // later would write into the children array of a freed parent.
  for (int i = 0; i < vwin->n_children; i++) {
    if (vwin->children[i] != nullptr) {
      vwin->children[i]->parent = nullptr;
    }
  }
  g_free(vwin->children);
  if (vwin->popup != nullptr) {
    gtk_widget_destroy(vwin->popup);
  }
  if (vwin->ui != nullptr) {
    // Drops the reference taken when vwin_add_ui created the manager.
    g_object_unref(vwin->ui);
  }
  vwin_free_toolbar_popups(vwin);
  free_role_data(vwin);
  // Only the temporary file the flag was set for goes, never a file the
  // user has since saved the text as.
  if ((vwin->flags & VWIN_FLAG_DELETE_FILE) && vwin->delete_path != nullptr) {
    g_remove(vwin->delete_path);
  }
  g_free(vwin->delete_path);
  g_free(vwin->filename);
  g_free(vwin);
}

// ---- Viewer behaviour ------------------------------------------------------

const char *vwin_filename(const ViewerWindow *vwin) {
  return (vwin != nullptr && vwin->filename != nullptr) ? vwin->filename : "";
}

// Gives the viewer a new file and brings title and window list into line. A null or empty name
// just forgets the old one and leaves the title as it is. fname must not be the viewer's own
// filename string, since that is freed before fname is copied.
void vwin_set_filename(ViewerWindow *vwin, const char *fname) {
  if (vwin == nullptr) {
    return;
  }
  g_free(vwin->filename);
  vwin->filename = nullptr;
  if (fname == nullptr || *fname == '\0') {
    return;
  }
  vwin->filename = g_strdup(fname);
  // Suppose the flag is on and no delete_path is set. The first name, "a.inp", is remembered as
  // the temporary file. Saving as "b.inp" leaves delete_path at "a.inp", so only that one is
  // removed on closing. Choosing "a.inp" again clears the flag, and the file is kept.
  if (vwin->flags & VWIN_FLAG_DELETE_FILE) {
    if (vwin->delete_path == nullptr) {
      vwin->delete_path = g_strdup(fname);
    } else if (strcmp(vwin->delete_path, fname) == 0) {
      // The user chose the temporary file itself as the place of the text.
      vwin->flags &= ~VWIN_FLAG_DELETE_FILE;
    }
  }
  char *title = title_from_filename(fname, vwin->role, true);
  vemzo_viewer_set_title(vwin, title);
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top)) {
    // The label is read back from the window after the title was set, so the window list shows
    // what the window really carries.
    const char *label = get_window_title(top);
    if (label != nullptr) {
      window_list_revise_label(top, label);
    }
  }
  g_free(title);
}

// For a viewer whose current file is already known to be temporary. The path is copied, so a later
// change of filename does not alter which file gets deleted. Without a filename nothing is marked.
void vwin_mark_temporary_file(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->filename == nullptr) {
    return;
  }
  g_free(vwin->delete_path);
  vwin->delete_path = g_strdup(vwin->filename);
  vwin->flags |= VWIN_FLAG_DELETE_FILE;
}

namespace {

// NULL covers a missing viewer, a viewer without a text widget and a widget that is no text view.
// Functions that need text use this as their guard.
GtkTextBuffer *vwin_buffer(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return nullptr;
  }
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
}

// Buttons are found as data on the menu bar or toolbar widget under key. A bar without that button
// is skipped silently, so callers need not know which buttons a role has.
void set_button_sensitive(ViewerWindow *vwin, const char *key, gboolean s) {
  if (vwin->mbar == nullptr) {
    return;
  }
  gpointer b = g_object_get_data(G_OBJECT(vwin->mbar), key);
  if (b != nullptr && GTK_IS_WIDGET(b)) {
    gtk_widget_set_sensitive(GTK_WIDGET(b), s);
  }
}

void content_changed(GtkTextBuffer *, gpointer data) {
  mark_vwin_content_changed(static_cast<ViewerWindow *>(data));
}

// Text for a file: CR LF pairs and lone CRs become LF.
std::string text_for_file(const char *text) {
  std::string out;
  out.reserve(strlen(text));
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '\r') {
      out += '\n';
      // Stepping over the LF makes a pair count once: "a\r\nb\rc" becomes "a\nb\nc", and
      // "a\r\n\rb" keeps its blank line as "a\n\nb".
      if (p[1] == '\n') {
        p++;
      }
    } else {
      out += *p;
    }
  }
  return out;
}

} // namespace

// Returns 0 for a role that has no file type of its own to save as. vwin_save_text turns that into
// a cancelled save, so a new editor role needs a row in this table.
int save_action_for_role(int role) {
  static const int map[][2] = {
      {ROLE_CONSOLE, FC_SAVE_TEXT},           {ROLE_SCRIPT_EDITOR, FC_SAVE_SCRIPT},
      {ROLE_GNUPLOT_EDITOR, FC_SAVE_GNUPLOT}, {ROLE_R_EDITOR, FC_SAVE_R},
      {ROLE_OX_EDITOR, FC_SAVE_OX},           {ROLE_OCTAVE_EDITOR, FC_SAVE_OCTAVE},
      {ROLE_PYTHON_EDITOR, FC_SAVE_PYTHON},   {ROLE_STATA_EDITOR, FC_SAVE_STATA},
      {ROLE_JULIA_EDITOR, FC_SAVE_JULIA},     {ROLE_DYNARE_EDITOR, FC_SAVE_DYNARE},
      {ROLE_LPSOLVE_EDITOR, FC_SAVE_LPSOLVE}};
  for (const auto &m : map) {
    if (m[0] == role) {
      return m[1];
    }
  }
  return 0;
}

namespace {

// For editors whose text lives in a string of the program: data is the address of that string's
// pointer. The old string is released with g_free, so it must come from GLib's allocator, and the
// pointer must outlive the viewer. Empty text is refused and the old string stays.
int save_to_string(ViewerWindow *vwin) {
  auto *pstr = static_cast<char **>(vwin->data);
  char *text = textview_get_text(vwin->text);
  if (text == nullptr || *text == '\0') {
    g_free(text);
    warnbox(_("Buffer is empty"));
    return E_DATA;
  }
  bool changed = false;
  if (pstr != nullptr) {
    // The comparison has to come before the old string is freed. Only a real difference marks the
    // dataset as modified below, so saving an unchanged description has no such effect.
    changed = g_strcmp0(*pstr, text) != 0;
    g_free(*pstr);
    *pstr = text;
  } else {
    g_free(text);
  }
  mark_vwin_content_saved(vwin);
  if (vwin->role == ROLE_NOTES_EDITOR) {
    mark_session_changed();
  } else if (vwin->role == ROLE_DATA_INFO_EDITOR && changed) {
    // the description is part of the data: an edit must not be lost at exit
    mark_dataset_as_modified();
  }
  return 0;
}

// The text a save writes: a help editor previewing its Markdown saves the raw
// text it keeps, never the rendering on screen.
char *text_to_save(ViewerWindow *vwin) {
  const char *raw = markdown_raw_text(vwin);
  // Both branches give a newly allocated string that the caller frees, which is why the raw text
  // is copied.
  return raw != nullptr ? g_strdup(raw) : textview_get_text(vwin->text);
}

// Writes to vwin->filename, which vwin_save_text has checked to be set. The changed mark is
// cleared only after a successful write, so a failed save still makes query_save_text ask at
// closing.
int save_to_file(ViewerWindow *vwin) {
  char *text = text_to_save(vwin);
  if (text == nullptr) {
    return E_DATA;
  }
  int err = 0;
  if ((vwin->flags & VWIN_FLAG_PLOT_EDITOR) && vwin->role == ROLE_GNUPLOT_EDITOR) {
    // A plot's commands go through dump_plot_buffer instead of a plain write, and success also
    // marks the session as changed because the plot belongs to it.
    err = dump_plot_buffer(text, vwin->filename, 0, nullptr);
    if (!err) {
      mark_vwin_content_saved(vwin);
      mark_session_changed();
    }
  } else {
    std::string out = text_for_file(text);
    err = vemzo_write_file_atomic(vwin->filename, out.data(), out.size(), nullptr);
    if (err) {
      file_write_errbox(vwin->filename);
    } else {
      mark_vwin_content_saved(vwin);
    }
  }
  g_free(text);
  return err;
}

} // namespace

// Connect this after the first text is in place. Connected earlier, the loading itself would count
// as an edit and the viewer would ask to save text nobody touched.
void attach_content_changed_signal(ViewerWindow *vwin) {
  GtkTextBuffer *buf = vwin_buffer(vwin);
  if (buf == nullptr) {
    return;
  }
  gulong id = g_signal_connect(buf, "changed", G_CALLBACK(content_changed), vwin);
  // The handler id is kept on the buffer, so the handler can be found again, for instance to block
  // it while text is replaced.
  g_object_set_data(G_OBJECT(buf), "changed_id", GSIZE_TO_POINTER(id));
}

void mark_vwin_content_changed(ViewerWindow *vwin) {
  // A viewer with active_var set ignores changes of its text altogether: the save button stays as
  // it is and closing does not ask.
  if (vwin == nullptr || vwin->active_var != 0) {
    return;
  }
  set_button_sensitive(vwin, "save_button", TRUE);
  vwin->flags |= VWIN_FLAG_CHANGED;
  tabwin_tab_set_status(vwin);
}

// The counterpart of mark_vwin_content_changed. "Save as" is switched on here, since it stays
// useful after a save, while "save" goes off until the next edit.
void mark_vwin_content_saved(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  set_button_sensitive(vwin, "save_button", FALSE);
  vwin->flags &= ~VWIN_FLAG_CHANGED;
  set_button_sensitive(vwin, "save_as_button", TRUE);
  tabwin_tab_set_status(vwin);
}

// Returns 0 only when the text was really saved, and query_save_text depends on that to decide
// whether the window may close. Strings, files and viewers without a file of their own take
// separate routes.
int vwin_save_text(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin_buffer(vwin) == nullptr) {
    return E_DATA;
  }
  if (vwin->role == ROLE_DATA_INFO_EDITOR || vwin->role == ROLE_NOTES_EDITOR) {
    return save_to_string(vwin);
  }
  const char *fname = vwin_filename(vwin);
  // A name containing "script_tmp" anywhere counts as no file of the user's own, so such a script
  // goes to the file selector even though filename is set.
  if (*fname != '\0' && strstr(fname, "script_tmp") == nullptr) {
    return save_to_file(vwin);
  }
  // No file of its own yet: the user picks one; a cancel keeps the text changed.
  int action = save_action_for_role(vwin->role);
  if (action == 0) {
    return E_CANCEL;
  }
  int ret = gtk_file_selector(action, FC_SRC_VIEWER, vwin, vwin_toplevel(vwin), nullptr);
  // The selector's negative result means that no file was chosen and becomes E_CANCEL. Positive
  // values are errors and are passed on unchanged.
  return ret == 0 ? 0 : (ret < 0 ? E_CANCEL : ret);
}

// Writes the text to path but leaves the viewer's filename and changed mark alone; a caller that
// wants the viewer to move to the new file has to update them. Each failure is reported to the
// user here, so callers need not show it again.
int vwin_write_text_to(ViewerWindow *vwin, const char *path) {
  GtkWidget *view = vwin != nullptr ? vwin->text : nullptr;
  if (view == nullptr) {
    errbox(_("Couldn't retrieve buffer"));
    return E_DATA;
  }
  bool tolmo = vwin->role == ROLE_SCRIPT_EDITOR || vwin->role == ROLE_FUNC_CODE_EDITOR ||
               vwin->role == ROLE_PKG_SAMPLE_EDITOR;
  // The three script roles read their text through textview_get_tolmo, the others through
  // text_to_save, so a Markdown preview is written as its raw text. Either way the string is freed
  // below.
  char *text = tolmo ? textview_get_tolmo(view, 1) : text_to_save(vwin);
  if (text == nullptr) {
    errbox(_("Couldn't retrieve buffer"));
    return E_DATA;
  }
  std::string out = text_for_file(text);
  g_free(text);
  int err = vemzo_write_file_atomic(path, out.data(), out.size(), nullptr);
  if (err) {
    file_write_errbox(path);
  }
  return err;
}

void vwin_save_callback(GtkAction *, gpointer vwin) {
  vwin_save_text(static_cast<ViewerWindow *>(vwin));
}

// Follows the rule of "delete-event": TRUE keeps the window, FALSE lets it close. Cancel and a
// failed save give TRUE, "no" and unchanged text give FALSE. The key handler calls it directly
// with null widget and event, so it must not use those two.
gboolean query_save_text(GtkWidget *, GdkEvent *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || !(vwin->flags & VWIN_FLAG_CHANGED)) {
    return FALSE;
  }
  int resp = yes_no_cancel_dialog("vemzo", _("Save changes?"), vwin_toplevel(vwin));
  if (resp == ANSWER_CANCEL) {
    return TRUE;
  }
  if (resp == ANSWER_YES) {
    // A save that did not happen keeps the window and its text.
    return vwin_save_text(vwin) != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

bool vwin_is_editing(const ViewerWindow *vwin) {
  return vwin != nullptr && vwin->text != nullptr && GTK_IS_TEXT_VIEW(vwin->text) &&
         gtk_text_view_get_editable(GTK_TEXT_VIEW(vwin->text));
}

// Tells whether only a part of the text is selected. Blank space around the selection is ignored:
// with "  abc\n" in the buffer and "abc" selected, both remainders strip to nothing, so the
// selection counts as the whole and the result is false. Without a selection it is false too.
bool vwin_subselection_present(ViewerWindow *vwin) {
  GtkTextBuffer *buf = vwin_buffer(vwin);
  GtkTextIter start, end;
  if (buf == nullptr || !gtk_text_buffer_get_selection_bounds(buf, &start, &end)) {
    return false;
  }
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  char *before = gtk_text_buffer_get_text(buf, &a, &start, FALSE);
  char *after = gtk_text_buffer_get_text(buf, &end, &b, FALSE);
  // g_strstrip works in place and returns the same pointer, so before and after can still be freed
  // below.
  bool whole = *g_strstrip(before) == '\0' && *g_strstrip(after) == '\0';
  g_free(before);
  g_free(after);
  return !whole;
}

void vwin_copy_callback(GtkAction *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  GtkTextBuffer *buf = vwin_buffer(vwin);
  if (buf == nullptr) {
    return;
  }
  GtkTextIter start, end;
  if (!vwin_subselection_present(vwin)) {
    // Reached when nothing is selected as well, so copying without a selection takes the whole
    // text.
    gtk_text_buffer_get_bounds(buf, &start, &end);
  } else {
    gtk_text_buffer_get_selection_bounds(buf, &start, &end);
  }
  // a script's folded lines go along, their placeholders do not
  char *text = script_text_for_copy(buf, &start, &end);
  // Text on the clipboard carries CR LF line ends.
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    // A CR is added only where none precedes the LF: "a\nb" becomes "a\r\nb", while "a\r\nb" stays
    // as it is. The p == text test keeps p[-1] from reading before the start.
    if (*p == '\n' && (p == text || p[-1] != '\r')) {
      out += '\r';
    }
    out += *p;
  }
  g_free(text);
  if (!out.empty()) {
    platform_clipboard_set_text(out.c_str());
  }
}

// Gives the text to insert for Alt plus a key, or NULL when the key has none and should be handled
// elsewhere. Letters are returned in a static buffer that the next call overwrites, so the result
// must be used or copied at once.
const char *greek_for_key(guint keyval, bool shift) {
  // The Greek capital standing for each Latin letter; small = capital + 0x20.
  static const gunichar capitals[26] = {
      0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3A8, 0x39A, 0x39B, 0x39C,
      0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x39D, 0x3A9, 0x39E, 0x3A5, 0x396};
  // Capitals that do not look like a Latin letter (D F G J L P Q S U W X Y).
  static const char distinct[] = "DFGJLPQSUWXY";
  static char out[8];
  if (keyval == GDK_KEY_minus) {
    return "~";
  }
  guint upper = gdk_keyval_to_upper(keyval);
  if (upper < GDK_KEY_A || upper > GDK_KEY_Z) {
    return nullptr;
  }
  int i = static_cast<int>(upper - GDK_KEY_A);
  // With Caps Lock the key value is already the capital, so it counts as one even when Shift is
  // not held.
  bool capital = shift || keyval == upper;
  gunichar c;
  if (capital) {
    // A capital that looks like its Latin twin is returned as the Latin letter: Shift+Alt+A gives
    // a plain "A", while Shift+Alt+D gives 0x394.
    c = strchr(distinct, 'A' + i) != nullptr ? capitals[i] : static_cast<gunichar>('A' + i);
  } else {
    // For Alt+d, i is 3 and capitals[3] is 0x394, so c becomes 0x3B4, the small delta, which takes
    // two bytes in UTF-8.
    c = capitals[i] + 0x20;
  }
  int n = g_unichar_to_utf8(c, out);
  out[n] = '\0';
  return out;
}

namespace {

// Keys that do nothing by themselves. catch_viewer_key lets them pass early, so that pressing
// Shift or Ctrl alone does not move the focus into the finder.
bool is_modifier_or_escape(guint k) {
  switch (k) {
  case GDK_KEY_Control_L:
  case GDK_KEY_Control_R:
  case GDK_KEY_Alt_L:
  case GDK_KEY_Alt_R:
  case GDK_KEY_Meta_L:
  case GDK_KEY_Meta_R:
  case GDK_KEY_Super_L:
  case GDK_KEY_Super_R:
  case GDK_KEY_Shift_L:
  case GDK_KEY_Shift_R:
  case GDK_KEY_ISO_Level3_Shift:
  case GDK_KEY_Escape:
    return true;
  default:
    return false;
  }
}

// These keys scroll the text or list, so catch_viewer_key leaves them there instead of starting a
// search with them.
bool is_navigation_key(guint k) {
  switch (k) {
  case GDK_KEY_Home:
  case GDK_KEY_Up:
  case GDK_KEY_Down:
  case GDK_KEY_Page_Up:
  case GDK_KEY_Page_Down:
  case GDK_KEY_End:
  case GDK_KEY_Begin:
    return true;
  default:
    return false;
  }
}

} // namespace

namespace {

// The script editor's own keys: Ctrl+Alt+K stops the window's run, Ctrl+O
// opens a script, Ctrl+Q in a tab ends the program unless the tabbed
// window's quit check keeps it. True when the key was taken.
bool editor_viewer_key(ViewerWindow *vwin, guint K, bool ctrl, bool alt, bool tab) {
  if (ctrl && alt && K == GDK_KEY_K) {
    if (vemzo_editor_hooks()->cancel_run != nullptr) {
      vemzo_editor_hooks()->cancel_run(vwin);
    }
    return true;
  }
  if (ctrl && !alt && K == GDK_KEY_O) {
    file_selector(FC_OPEN_SCRIPT, FC_SRC_VIEWER, vwin);
    return true;
  }
  if (tab && ctrl && !alt && K == GDK_KEY_Q) {
    // The toplevel is fetched before anything is destroyed, because vwin may be freed together
    // with its tab and must not be read afterwards.
    GtkWidget *top = vwin->tab_toplevel;
    if (tabwin_exit_check(top) == 0) {
      gtk_widget_destroy(top);
    }
    return true;
  }
  return false;
}

} // namespace

// The order of the blocks decides what a key means: Greek input comes first, then the editor's own
// keys, tab keys, Ctrl shortcuts and finally the single keys of read-only viewers. TRUE stops the
// key; FALSE passes it on to the focused widget. After any branch that closes the viewer the
// function must return at once, since vwin may be freed.
gboolean catch_viewer_key(GtkWidget *w, GdkEventKey *event, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || event == nullptr) {
    return FALSE;
  }
  // The mask drops states such as Caps Lock and Num Lock, which would otherwise spoil the mods ==
  // 0 test further down.
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  bool alt = (mods & GDK_MOD1_MASK) != 0;
  bool editing = vwin_is_editing(vwin);
  guint kv = event->keyval;

  // Requiring Ctrl to be up leaves Ctrl+Alt combinations to the later blocks. Alt with a digit
  // also gets through, because greek_for_key returns NULL for it.
  if (alt && !ctrl && editing) {
    const char *s = greek_for_key(kv, (mods & GDK_SHIFT_MASK) != 0);
    if (s != nullptr) {
      // The interactive insert respects read-only stretches of the buffer, which a plain insert
      // would overwrite.
      gtk_text_buffer_insert_interactive_at_cursor(vwin_buffer(vwin), s, -1, TRUE);
      return TRUE;
    }
  }
  if (is_modifier_or_escape(kv)) {
    return FALSE;
  }
  // Letters are compared in upper case from here on, so a shortcut works with Shift or Caps Lock
  // too. Keys that are not letters are compared through kv.
  guint K = gdk_keyval_to_upper(kv);
  bool tab = vwin->tab_toplevel != nullptr;

  // Comes before the general tab keys, so in the script editor Ctrl+Q acts on the whole tabbed
  // window, while Ctrl+W still closes one tab below.
  if (vemzo_is_editor() && editor_viewer_key(vwin, K, ctrl, alt, tab)) {
    return TRUE;
  }

  if (tab && ctrl && !alt &&
      (kv == GDK_KEY_less || kv == GDK_KEY_greater || kv == GDK_KEY_Page_Up ||
       kv == GDK_KEY_Page_Down)) {
    tabwin_navigate(vwin, kv == GDK_KEY_less ? '<' : kv == GDK_KEY_greater ? '>' : kv);
    return TRUE;
  }
  if (tab && alt && vwin->role != ROLE_CONSOLE &&
      ((kv >= GDK_KEY_1 && kv <= GDK_KEY_9) || (kv >= GDK_KEY_KP_1 && kv <= GDK_KEY_KP_9))) {
    // Gives the tab number 1 to 9. Keypad values lie far above the main row's, so one comparison
    // tells them apart: both "3" keys give 3 after their own zero is subtracted.
    tabwin_navigate(vwin, kv >= GDK_KEY_KP_1 ? kv - GDK_KEY_KP_0 : kv - GDK_KEY_0);
    return TRUE;
  }
  if (tab && ctrl && !alt && editing && K == GDK_KEY_T) {
    do_new_script(vwin->role, nullptr, nullptr);
    return TRUE;
  }
  if (tab && ctrl && !alt && (K == GDK_KEY_Q || K == GDK_KEY_W)) {
    // a tab closes as its close button does, never by destroying its box
    if (!editing || !query_save_text(nullptr, nullptr, vwin)) {
      tabwin_tab_destroy(vwin);
    }
    return TRUE;
  }

  if (ctrl && !alt) {
    // A viewer without text but with a list searches the list. Everything else goes to the text
    // search.
    const bool list = vwin->text == nullptr && vwin->listbox != nullptr;
    if (K == GDK_KEY_F) {
      list ? listbox_find(w, vwin) : text_find(w, vwin);
      return TRUE;
    }
    if (K == GDK_KEY_G) {
      list ? listbox_find_again(w, vwin) : text_find_again(w, vwin);
      return TRUE;
    }
    if (K == GDK_KEY_C) {
      vwin_copy_callback(nullptr, vwin);
      return TRUE;
    }
    // "=" is accepted because on many keyboards "+" is the shifted form of that key.
    if (kv == GDK_KEY_plus || kv == GDK_KEY_KP_Add || kv == GDK_KEY_equal) {
      text_larger(w, vwin);
      return TRUE;
    }
    if (kv == GDK_KEY_minus || kv == GDK_KEY_KP_Subtract) {
      text_smaller(w, vwin);
      return TRUE;
    }
    if (editing && vwin->role != ROLE_CONSOLE) {
      if (K == GDK_KEY_H) {
        text_replace(w, vwin);
        return TRUE;
      }
      if (K == GDK_KEY_S) {
        vwin_save_text(vwin);
        return TRUE;
      }
      if (K == GDK_KEY_Q || K == GDK_KEY_W) {
        // FALSE from the query means that the window may go: the text was unchanged, was saved, or
        // was given up by the user.
        if (!query_save_text(nullptr, nullptr, vwin)) {
          gtk_widget_destroy(w);
        }
        return TRUE;
      }
    } else if (K == GDK_KEY_Q || K == GDK_KEY_W) {
      // Reached by read-only viewers and the console, which have no query of their own here.
      vemzo_viewer_destroy(vwin);
      return TRUE;
    }
  }
  if (alt && vwin->role != ROLE_CONSOLE && K == GDK_KEY_C && vwin->role == ROLE_SCRIPT_OUTPUT) {
    cascade_session_windows();
    return TRUE;
  }
  // From here on plain letters act as commands, so an editable text has to get its keys before
  // that.
  if (editing) {
    return FALSE;
  }
  // a hidden footer finder cannot take the keys: they stay with the text
  if (vwin->finder != nullptr && gtk_widget_is_visible(vwin->finder)) {
    if (gtk_widget_has_focus(vwin->finder)) {
      // The finder already has the keyboard, so typed letters, including a plain "q", must reach
      // it instead of closing the window.
      return FALSE;
    }
    if (mods == 0 && GTK_IS_ENTRY(vwin->finder) && !is_navigation_key(kv)) {
      const char *name = gdk_keyval_name(kv);
      gtk_widget_grab_focus(vwin->finder);
      gtk_entry_set_text(GTK_ENTRY(vwin->finder), name != nullptr ? name : "");
      // Position -1 is after the last character, so the next key typed continues the search text
      // instead of going in front of it.
      gtk_editable_set_position(GTK_EDITABLE(vwin->finder), -1);
      return TRUE;
    }
  }
  if (alt) {
    return FALSE;
  }
  if (ctrl && K == GDK_KEY_A) {
    GtkTextBuffer *buf = vwin_buffer(vwin);
    if (buf != nullptr) {
      GtkTextIter a, b;
      gtk_text_buffer_get_bounds(buf, &a, &b);
      gtk_text_buffer_select_range(buf, &a, &b);
    }
    return TRUE;
  }
  // A plain "q" is enough to close a read-only viewer. The check on w limits this to keys caught
  // on the viewer's own window.
  if (K == GDK_KEY_Q || (ctrl && K == GDK_KEY_W)) {
    if (w == vwin->window) {
      gtk_widget_destroy(w);
      return TRUE; // the window is gone: nothing is left to pass the key to
    }
  }
  return FALSE;
}

// Zooms only while Ctrl is held; otherwise FALSE lets the text scroll as usual.
gboolean ctrl_scroll(GtkWidget *w, GdkEventScroll *event, gpointer vwin) {
  if (!(event->state & GDK_CONTROL_MASK)) {
    return FALSE;
  }
  int dir = 0;
  if (event->direction == GDK_SCROLL_UP) {
    dir = 1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    dir = -1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    // Smooth scrolling reports a distance instead of a direction, and a negative delta_y means up.
    // A purely sideways movement gives 0 and is passed on below.
    dir = event->delta_y < 0 ? 1 : (event->delta_y > 0 ? -1 : 0);
  }
  if (dir > 0) {
    text_larger(w, vwin);
  } else if (dir < 0) {
    text_smaller(w, vwin);
  } else {
    return FALSE;
  }
  return TRUE;
}

void connect_text_sizer(ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->window != nullptr) {
    // Without these masks GTK need not deliver scroll events to the window. The smooth mask is
    // what brings the events handled through delta_y.
    gtk_widget_add_events(vwin->window, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(vwin->window, "scroll-event", G_CALLBACK(ctrl_scroll), vwin);
  }
}

// Returns a new string that the caller frees. "dir/foo.inp" gives "vemzo: foo.inp", or "foo.inp"
// without the prefix. The placeholder titles for unnamed scripts contain the prefix in either
// case.
char *title_from_filename(const char *fname, int role, bool with_prefix) {
  char *base = g_path_get_basename(fname != nullptr ? fname : "");
  // These two names are given by the program, not the user, so the title tells the kind of script
  // instead. The base name is freed here because this path returns another string.
  if (strcmp(base, "session.inp") == 0 || g_str_has_prefix(base, "script_tmp.")) {
    g_free(base);
    const char *t;
    switch (role) {
    case ROLE_GNUPLOT_EDITOR:
      t = _("vemzo: edit plot commands");
      break;
    case ROLE_R_EDITOR:
      t = _("vemzo: edit R script");
      break;
    case ROLE_OX_EDITOR:
      t = _("vemzo: edit Ox program");
      break;
    case ROLE_OCTAVE_EDITOR:
      t = _("vemzo: edit Octave script");
      break;
    case ROLE_PYTHON_EDITOR:
      t = _("vemzo: edit Python script");
      break;
    case ROLE_STATA_EDITOR:
      t = _("vemzo: edit Stata program");
      break;
    case ROLE_JULIA_EDITOR:
      t = _("vemzo: edit Julia program");
      break;
    case ROLE_DYNARE_EDITOR:
      t = _("vemzo: edit Dynare script");
      break;
    case ROLE_LPSOLVE_EDITOR:
      t = _("vemzo: edit lpsolve script");
      break;
    case ROLE_PKG_SPEC_EDITOR:
      t = _("vemzo: edit package spec file");
      break;
    default:
      t = _("vemzo: untitled");
      break;
    }
    return g_strdup(t);
  }
  if (!with_prefix) {
    return base;
  }
  char *title = g_strdup_printf("vemzo: %s", base);
  g_free(base);
  return title;
}

// Returns a new string that the caller frees, or NULL when the role has no standard title. Callers
// must cope with NULL: view_file_with_title falls back on the file name, while
// view_buffer_with_parent opens the window untitled.
char *make_viewer_title(int role, const char *fname, void *data) {
  switch (role) {
  case ROLE_COMMAND_LOG:
    return g_strdup(_("vemzo: command log"));
  case ROLE_DATA_DISPLAY:
    return g_strdup(_("vemzo: display data"));
  case ROLE_SCRIPT_VIEW:
  case ROLE_TEXT_VIEW:
  case ROLE_FILE_VIEW:
  case ROLE_DOC_VIEW:
  case ROLE_SCRIPT_EDITOR:
  case ROLE_GNUPLOT_EDITOR:
  case ROLE_R_EDITOR:
  case ROLE_OX_EDITOR:
  case ROLE_OCTAVE_EDITOR:
  case ROLE_PYTHON_EDITOR:
  case ROLE_STATA_EDITOR:
  case ROLE_JULIA_EDITOR:
  case ROLE_DYNARE_EDITOR:
  case ROLE_LPSOLVE_EDITOR:
  case ROLE_PKG_SPEC_EDITOR:
    return fname != nullptr ? title_from_filename(fname, role, true) : nullptr;
  case ROLE_SCRIPT_OUTPUT:
  case ROLE_LINE_OUTPUT: {
    int n = get_script_output_number();
    if (n > 0) {
      // The first output window carries no number: 0 gives "vemzo: script output", 1 gives "vemzo:
      // script output 2".
      return g_strdup_printf(_("vemzo: script output %d"), n + 1);
    }
    return g_strdup(_("vemzo: script output"));
  }
  case ROLE_BUNDLE: {
    // Named after the package that made it; no title otherwise.
    const char *creator = vemzo_bundle_get_creator(static_cast<const Bundle *>(data));
    return creator != nullptr ? g_strdup_printf("vemzo: %s bundle", creator) : nullptr;
  }
  case ROLE_NOTES_EDITOR:
    return g_strdup(_("vemzo: session notes"));
  case ROLE_CMD_HELP:
    return g_strdup(_("vemzo: command reference"));
  case ROLE_GUI_HELP:
    return g_strdup(_("vemzo: help"));
  case ROLE_FUNC_HELP:
    return g_strdup(_("vemzo: function reference"));
  case ROLE_CMD_HELP_EN:
    // The English help titles are deliberately left out of translation, so they match their text
    // in every language.
    return g_strdup("vemzo: command reference");
  case ROLE_GUI_HELP_EN:
    return g_strdup("vemzo: help");
  case ROLE_FUNC_HELP_EN:
    return g_strdup("vemzo: function reference");
  default:
    return nullptr;
  }
}

namespace {

void nullify_script_out(GtkWidget *, gpointer vwin) {
  // Another window may have become the output window in the meantime; only the current holder's
  // end clears the pointer.
  if (script_out_viewer == vwin) {
    script_out_viewer = nullptr;
  }
}

void make_script_out_viewer(ViewerWindow *vwin) {
  script_out_viewer = vwin;
  if (vwin->window != nullptr) {
    // Removes the handler of an earlier call first. The same window can be registered many times,
    // and each call would otherwise add one more handler.
    g_signal_handlers_disconnect_by_func(vwin->window,
                                         reinterpret_cast<gpointer>(nullify_script_out), vwin);
    g_signal_connect(vwin->window, "destroy", G_CALLBACK(nullify_script_out), vwin);
  }
}

} // namespace

// Policy 3 means that no window is reused: the pointer is forgotten, even if it refers to another
// viewer than vwin. Any other policy makes vwin the window for the next output, and a NULL vwin
// then changes nothing.
void set_reuseable_output_window(int policy, ViewerWindow *vwin) {
  if (policy == 3) {
    script_out_viewer = nullptr;
  } else if (vwin != nullptr) {
    make_script_out_viewer(vwin);
  }
}

void set_model_save_state(ViewerWindow *vwin, gboolean s) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return;
  }
  // A menu bar without one of these items gives NULL for its path, and only the other item is
  // switched.
  for (const char *path : {"/menubar/File/SaveAsIcon", "/menubar/File/SaveAndClose"}) {
    GtkWidget *item = gtk_ui_manager_get_widget(vwin->ui, path);
    if (item != nullptr) {
      gtk_widget_set_sensitive(item, s);
    }
  }
}

// ---- Showing text in viewers ----------------------------------------------

namespace {

void close_button_clicked(GtkButton *, gpointer vwin) {
  vemzo_viewer_destroy(static_cast<ViewerWindow *>(vwin));
}

// Puts the text of a reused script-output window in place, coloured.
ViewerWindow *reuse_script_output(PrintBuffer *prn) {
  ViewerWindow *vwin = script_out_viewer;
  const char *raw = prn != nullptr ? vemzo_print_get_trimmed_buffer(prn) : nullptr;
  char *text = text_to_valid_utf8(raw != nullptr ? raw : "", -1, nullptr);
  GtkTextBuffer *buf = vwin_buffer(vwin);
  if (buf != nullptr) {
    if (get_script_output_policy() == 2) {
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(buf, &end);
      // Left gravity (TRUE) keeps the mark at the old end while text is appended behind it. The
      // view then scrolls to where the new output starts, about 5% below its top edge, instead of
      // to its end.
      GtkTextMark *mark = gtk_text_buffer_create_mark(buf, nullptr, &end, TRUE);
      textview_append_text_colorized(vwin->text, text, 0);
      gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(vwin->text), mark, 0.0, TRUE, 0.0, 0.05);
      gtk_text_buffer_delete_mark(buf, mark);
    } else {
      textview_clear_text(vwin->text);
      textview_set_text_colorized(vwin->text, text);
      cursor_to_top(vwin);
    }
  }
  g_free(text);
  vemzo_print_destroy(prn);
  vemzo_viewer_present(vwin);
  return vwin;
}

// The script editors and views whose script runs on Ctrl+R.
bool role_runs_script_on_key(int role) {
  return role_in(role, {ROLE_SCRIPT_VIEW, ROLE_PKG_CODE, ROLE_PKG_SAMPLE, ROLE_SCRIPT_EDITOR,
                        ROLE_FUNC_CODE_EDITOR, ROLE_PKG_SAMPLE_EDITOR});
}

// Last step of building a viewer: the content must already be packed. The key handler is left out
// when the flag says that the tabbed window handles the keys, since a key would otherwise be acted
// on twice.
void finish_text_viewer(ViewerWindow *vwin) {
  if (!(vwin->flags & VWIN_FLAG_TABWIN_KEYS)) {
    g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  }
  if (vwin->tab_toplevel != nullptr) {
    // In a tab only the viewer's own box is shown here; the surrounding window is left to
    // show_tabbed_viewer.
    gtk_widget_show_all(vwin->vbox);
    show_tabbed_viewer(vwin);
    return;
  }
  gtk_widget_show_all(vwin->vbox);
  gtk_widget_show(vwin->window);
}

// Shows a new text viewer with its popup, its cursor at the top, the keyboard in its text and
// its size following the font; gives the viewer back.
ViewerWindow *show_text_viewer(ViewerWindow *vwin) {
  finish_text_viewer(vwin);
  vwin_connect_text_popup(vwin);
  cursor_to_top(vwin);
  gtk_widget_grab_focus(vwin->text);
  connect_text_sizer(vwin);
  return vwin;
}

} // namespace

namespace {

// The viewer of a print buffer, titled title or else own_title (which is
// freed); on failure the buffer is freed and NULL returned.
ViewerWindow *new_buffer_viewer(ViewerWindow *parent, PrintBuffer *prn, const char *title,
                                char *own_title, int role, void *data) {
  ViewerWindow *vwin =
      vemzo_viewer_new_with_parent(parent, role, title != nullptr ? title : own_title, data);
  // Freed only now, because the window title may have been set from it; GTK keeps its own copy.
  g_free(own_title);
  if (vwin == nullptr) {
    vemzo_print_destroy(prn);
  }
  return vwin;
}

// Puts a print buffer's text (made valid UTF-8) into a new viewer the way its
// role shows it, and frees the buffer (NULL: nothing).
void put_buffer_text(ViewerWindow *vwin, PrintBuffer *prn, bool source) {
  if (prn == nullptr) {
    return;
  }
  // The raw text still belongs to prn, so prn may be destroyed only after the converted copy has
  // been made and shown.
  const char *raw = vemzo_print_get_trimmed_buffer(prn);
  char *text = text_to_valid_utf8(raw != nullptr ? raw : "", -1, nullptr);
  if (vwin->role == ROLE_SCRIPT_OUTPUT) {
    textview_set_text_colorized(vwin->text, text);
  } else if (vwin->role == ROLE_PKG_REPORT) {
    textview_set_text_report(vwin->text, text);
  } else if (vwin->role == ROLE_DBN_SEARCH) {
    textview_set_text_dbsearch(vwin, text);
  } else if (source) {
    sourceview_insert_buffer(vwin, text);
  } else {
    textview_set_text(vwin->text, text);
  }
  g_free(text);
  vemzo_print_destroy(prn);
}

// The script editor's output windows are named after the editor that ran
// the script: "%s output" with its window's title, or, for a tab,
// "vemzo_edit: %s output" with the tab's title. NULL when none applies.
char *editor_output_title(int role, ViewerWindow *parent) {
  if (parent == nullptr || (role != ROLE_SCRIPT_OUTPUT && role != ROLE_LINE_OUTPUT)) {
    return nullptr;
  }
  if (parent->tab_toplevel != nullptr) {
    const char *t = tabwin_tab_get_title(parent);
    return g_strdup_printf(_("vemzo_edit: %s output"), t != nullptr ? t : "");
  }
  GtkWidget *top = vwin_toplevel(parent);
  const char *t =
      top != nullptr && GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  return g_strdup_printf(_("%s output"), t != nullptr ? t : "");
}

// view_buffer_with_parent in the script editor: every window but the stderr
// view gets the editor's toolbar for program output, an output window is a
// child of the editor that ran the script, and there is no reuse of an
// output window by policy (the editor's runner reuses its own windows).
ViewerWindow *editor_view_buffer(ViewerWindow *parent, PrintBuffer *prn, int hsize, int vsize,
                                 const char *title, int role, void *data) {
  char *own_title = nullptr;
  if (title == nullptr) {
    own_title = editor_output_title(role, parent);
    if (own_title == nullptr) {
      own_title = make_viewer_title(role, nullptr, data);
    }
  }
  ViewerWindow *vwin = new_buffer_viewer(parent, prn, title, own_title, role, data);
  if (vwin == nullptr) {
    return nullptr;
  }
  if (role != ROLE_STDERR_VIEW) {
    if (vemzo_editor_hooks()->add_toolbar != nullptr) {
      vemzo_editor_hooks()->add_toolbar(vwin, EDITOR_BAR_TEXT_OUTPUT);
    } else {
      // no toolbar installed (a test of the shared code alone): the plain one
      vwin_add_viewbar(vwin, VIEWBAR_HAS_TEXT);
    }
  }
  bool source = role == ROLE_SCRIPT_VIEW;
  if (source) {
    create_source(vwin, hsize, vsize, FALSE);
  } else {
    create_text(vwin, hsize, vsize, 0, FALSE);
  }
  text_table_setup(vwin->vbox, vwin->text);
  if (role == ROLE_SCRIPT_OUTPUT && parent != nullptr) {
    vwin_add_child(parent, vwin);
  }
  put_buffer_text(vwin, prn, source);
  return show_text_viewer(vwin);
}

} // namespace

// Takes over prn in every case: its text is shown, or it is freed when no window could be made.
// The caller must not use prn afterwards, nor data if the role's viewer owns it.
ViewerWindow *view_buffer_with_parent(ViewerWindow *parent, PrintBuffer *prn, int hsize, int vsize,
                                      const char *title, int role, void *data) {
  if (vemzo_is_editor()) {
    return editor_view_buffer(parent, prn, hsize, vsize, title, role, data);
  }
  // Reuse ignores title, sizes, parent and data: the open window keeps its own.
  if (role == ROLE_SCRIPT_OUTPUT && script_out_viewer != nullptr) {
    return reuse_script_output(prn);
  }
  char *own_title = title == nullptr ? make_viewer_title(role, nullptr, data) : nullptr;
  ViewerWindow *vwin = new_buffer_viewer(parent, prn, title, own_title, role, data);
  if (vwin == nullptr) {
    return nullptr;
  }

  if (role == ROLE_IMPORT_REPORT || role == ROLE_PKG_REPORT) {
    GtkWidget *hbox = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(hbox), GTK_BUTTONBOX_END);
    GtkWidget *button = gtk_button_new_with_label(_("Close"));
    g_signal_connect(button, "clicked", G_CALLBACK(close_button_clicked), vwin);
    gtk_container_add(GTK_CONTAINER(hbox), button);
    gtk_box_pack_end(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
  }

  // the reports have their Close button instead of a toolbar
  if (role == ROLE_SYSTEM || role == ROLE_VAR || role == ROLE_VECM) {
    add_system_ui_to_vwin(vwin);
  } else if (role != ROLE_IMPORT_REPORT && role != ROLE_PKG_REPORT) {
    // The numbers in these lists are role values written out, so a renumbering of the roles has to
    // be carried into them here and below.
    unsigned bar = role_in(role, {186, 190, 192, 193, 199}) ? 0u
                   : role_in(role, {208, 209, 210, 211})    ? unsigned{VIEWBAR_EDITABLE}
                                                            : unsigned{VIEWBAR_HAS_TEXT};
    vwin_add_viewbar(vwin, bar);
  }

  int nlines = 0;
  if (prn != nullptr && !role_in(role, {186, 192, 193, 200, 202, 208, 210, 211})) {
    int width = 0;
    // Narrows the window to short output but never widens it. For hsize 78, a text 60 wide gives
    // 62, while one 76 wide leaves 78. This must happen before put_buffer_text, which frees the
    // buffer.
    if (vemzo_print_get_size(prn, &width, &nlines) == 0 && width > 0 && width + 2 < hsize) {
      hsize = width + 2;
    }
  }

  bool editable = role_in(role, {208, 209, 210, 211});
  // scripts and the command log are highlighted
  bool source = role_in(role, {186, 192, 193, 208, 209});
  if (source) {
    create_source(vwin, hsize, vsize, editable ? TRUE : FALSE);
  } else {
    create_text(vwin, hsize, vsize, editable ? 0 : nlines, editable ? TRUE : FALSE);
  }
  text_table_setup(vwin->vbox, vwin->text);

  if (role == ROLE_SCRIPT_OUTPUT) {
    // For script output, data is the viewer that ran the script, and the output window becomes its
    // child.
    if (data != nullptr) {
      vwin_add_child(static_cast<ViewerWindow *>(data), vwin);
    }
    make_script_out_viewer(vwin);
    // Without a buffer the window opens empty, ready for output that arrives later, and the
    // remaining steps are skipped.
    if (prn == nullptr) {
      return show_text_viewer(vwin);
    }
  }

  put_buffer_text(vwin, prn, source);

  finish_text_viewer(vwin);
  if (role_runs_script_on_key(role)) {
    g_signal_connect(vwin->text, "key-press-event", G_CALLBACK(script_run_key_handler), vwin);
  }

  if (editable) {
    // Connected after put_buffer_text, so filling the window does not count as an edit.
    attach_content_changed_signal(vwin);
    g_signal_connect(vwin->window, "delete-event", G_CALLBACK(query_save_text), vwin);
  }
  if (role == ROLE_SUMMARY) {
    // the digits the summary was printed with, for its later reprints
    g_object_set_data(G_OBJECT(vwin->text), "digits", GINT_TO_POINTER(get_vemzo_digits()));
  }
  if (role == ROLE_PKG_REPORT) {
    // A package report opens at its end; other text opens at the top.
    scroll_to_foot(vwin);
  } else {
    vwin_connect_text_popup(vwin);
    cursor_to_top(vwin);
  }
  gtk_widget_grab_focus(vwin->text);
  connect_text_sizer(vwin);
  return vwin;
}

ViewerWindow *view_buffer(PrintBuffer *prn, int hsize, int vsize, const char *title, int role,
                          void *data) {
  return view_buffer_with_parent(nullptr, prn, hsize, vsize, title, role, data);
}

ViewerWindow *view_file_with_title(const char *filename, int editable, int flags, int hsize,
                                   int vsize, int role, const char *title) {
  if (filename == nullptr || *filename == '\0') {
    return nullptr;
  }
  if (!(flags & VIEW_FILE_NO_READ)) {
    // Tries the file before any window is built, so an unreadable one costs only a message. With
    // VIEW_FILE_NO_READ the file need not exist.
    FILE *fp = g_fopen(filename, "rb");
    if (fp == nullptr) {
      errbox_printf(_("Can't open %s for reading"), filename);
      return nullptr;
    }
    fclose(fp);
  }

  char *own_title = title == nullptr ? make_viewer_title(role, filename, nullptr) : nullptr;
  const char *use_title = title != nullptr ? title : (own_title != nullptr ? own_title : filename);
  // the script editor keeps all its editors in its one tabbed window
  bool tabbed =
      (use_tabbed_editor() || vemzo_is_editor()) &&
      (role == ROLE_SCRIPT_EDITOR || (role >= ROLE_R_EDITOR && role <= ROLE_LPSOLVE_EDITOR) ||
       (vemzo_is_editor() && role == ROLE_GNUPLOT_EDITOR));
  ViewerWindow *vwin =
      tabbed ? viewer_tab_new(role, filename, nullptr) : vemzo_viewer_new(role, use_title, nullptr);
  g_free(own_title);
  if (vwin == nullptr) {
    return nullptr;
  }
  if (flags & VIEW_FILE_DELETE) {
    // Only this file goes with the window, whatever the text is saved as later.
    vwin->delete_path = g_strdup(filename);
    vwin->flags |= VWIN_FLAG_DELETE_FILE;
  }

  // Editable text always gets the source view; read-only text gets it only for the listed role
  // values.
  bool source = editable || role_in(role, {186, 188, 192, 193, 204, 206, 208, 209, 212, 213, 214,
                                           215, 216, 217, 218, 219, 220, 222});
  if (source) {
    create_source(vwin, hsize, vsize, editable ? TRUE : FALSE);
  } else {
    create_text(vwin, hsize, vsize, 0, editable ? TRUE : FALSE);
  }
  text_table_setup(vwin->vbox, vwin->text);

  // Tells whether the viewer may save to this file. If the text had to be altered to become valid
  // UTF-8, filename stays NULL, and vwin_save_text then sends the user to the file selector
  // instead of overwriting the original.
  bool bind = true;
  if (flags & VIEW_FILE_NO_READ) {
    if (source) {
      // the empty editor highlights what is typed into it
      sourceview_insert_buffer(vwin, nullptr);
    }
  } else {
    int decoding = TEXT_UTF8;
    // decoding is filled in by whichever reader runs and is examined only after a successful load.
    int err = source ? sourceview_read_file(vwin, filename, &decoding)
                     : textview_insert_file(vwin, filename, &decoding);
    if (err != 0) {
      // The file did not load: no window is left bound to it.
      vemzo_viewer_destroy(vwin);
      return nullptr;
    }
    // Text that had to be made valid must never be saved over the original.
    bind = decoding != TEXT_MADE_VALID;
  }
  if (bind) {
    vwin->filename = g_strdup(filename);
  }
  if (vemzo_is_editor() && vemzo_editor_hooks()->add_toolbar != nullptr) {
    bool text_out = role == ROLE_DATA_DISPLAY || role == ROLE_FILE_VIEW;
    vemzo_editor_hooks()->add_toolbar(vwin, (editable ? unsigned{EDITOR_BAR_EDITABLE} : 0u) |
                                                (text_out ? unsigned{EDITOR_BAR_TEXT_OUTPUT} : 0u));
  } else if (role != ROLE_DOC_VIEW) {
    bool text_out = role == ROLE_DATA_DISPLAY || role == ROLE_FILE_VIEW;
    vwin_add_viewbar(vwin, (editable ? unsigned{VIEWBAR_EDITABLE} : 0u) |
                               (text_out ? unsigned{VIEWBAR_HAS_TEXT} : 0u));
  }

  bool is_editor =
      role == ROLE_SCRIPT_EDITOR || (role >= ROLE_GNUPLOT_EDITOR && role <= ROLE_PKG_SPEC_EDITOR);
  if (role_runs_script_on_key(role)) {
    g_signal_connect(vwin->text, "key-press-event", G_CALLBACK(script_run_key_handler), vwin);
  }
  if (is_editor) {
    // Attached after the file was read, so a freshly opened script is not marked as changed.
    attach_content_changed_signal(vwin);
    if (vwin->tab_toplevel == nullptr) { // a tabbed window asks for all its tabs
      g_signal_connect(vwin->window, "delete-event", G_CALLBACK(query_save_text), vwin);
    }
    vwin->flags |= VWIN_FLAG_FOOTER_FINDER;
  }
  return show_text_viewer(vwin);
}

ViewerWindow *view_file(const char *filename, int editable, int flags, int hsize, int vsize,
                        int role) {
  return view_file_with_title(filename, editable, flags, hsize, vsize, role, nullptr);
}

ViewerWindow *view_script(const char *filename, int editable, int role) {
  if (editable) {
    // A file already open in an editor is brought to the front instead of being opened twice,
    // which would let two windows save over each other. Read-only views are not checked.
    ViewerWindow *vwin = get_editor_for_file(filename);
    if (vwin != nullptr) {
      vemzo_viewer_present(vwin);
      return vwin;
    }
  }
  return view_file(filename, editable, 0, 78, 420, role);
}

// Edits a string in place: pstr is stored as the viewer's data, and saving the notes or the data
// description replaces *pstr through save_to_string. The caller keeps pstr valid while the window
// is open and must not hold on to the old string across a save.
ViewerWindow *edit_buffer(char **pstr, int hsize, int vsize, const char *title, int role) {
  ViewerWindow *vwin = vemzo_viewer_new(role, title, pstr);
  if (vwin == nullptr) {
    return nullptr;
  }
  create_source(vwin, hsize, vsize, TRUE);
  text_table_setup(vwin->vbox, vwin->text);
  if (pstr != nullptr && *pstr != nullptr) {
    sourceview_insert_buffer(vwin, *pstr);
  }
  vwin_add_viewbar(vwin, VIEWBAR_EDITABLE);
  finish_text_viewer(vwin);
  vwin_connect_text_popup(vwin);
  // Comes after the text was inserted; otherwise opening the window would already count as a
  // change.
  attach_content_changed_signal(vwin);
  g_signal_connect(vwin->window, "delete-event", G_CALLBACK(query_save_text), vwin);
  cursor_to_top(vwin);
  return vwin;
}

// Shows what a run has printed so far. Unlike view_buffer it only reads prn and does not free it,
// so the caller can go on printing into it.
ViewerWindow *tolmo_output_viewer_new(PrintBuffer *prn, int role, const char *title) {
  char *own_title = title == nullptr ? make_viewer_title(role, nullptr, nullptr) : nullptr;
  ViewerWindow *vwin = vemzo_viewer_new(role, title != nullptr ? title : own_title, nullptr);
  g_free(own_title);
  if (vwin == nullptr) {
    return nullptr;
  }
  vwin_add_tmpbar(vwin);
  create_text(vwin, 72, 450, 0, FALSE);
  text_table_setup(vwin->vbox, vwin->text);
  const char *sofar = prn != nullptr ? vemzo_print_get_buffer(prn) : nullptr;
  if (sofar != nullptr && *sofar != '\0') {
    char *text = text_to_valid_utf8(sofar, -1, nullptr);
    textview_set_text_colorized(vwin->text, text);
    g_free(text);
  }
  if (role == ROLE_SCRIPT_OUTPUT) {
    // The policy decides whether this window is offered to the next script run; under policy 3 it
    // is not.
    set_reuseable_output_window(get_script_output_policy(), vwin);
  }
  finish_text_viewer(vwin);
  vwin_connect_text_popup(vwin);
  gtk_widget_grab_focus(vwin->text);
  connect_text_sizer(vwin);
  return vwin;
}

// Sits on the text widget, so it sees Ctrl+R only after catch_viewer_key on the window has let it
// through. FALSE for other keys keeps normal typing alive.
gboolean script_run_key_handler(GtkWidget *, GdkEventKey *event, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || event == nullptr) {
    return FALSE;
  }
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  // The lower-case comparison accepts Ctrl+R with Shift or Caps Lock as well.
  if (!(mods & GDK_CONTROL_MASK) || gdk_keyval_to_lower(event->keyval) != GDK_KEY_r) {
    return FALSE;
  }
  if (vemzo_is_editor()) {
    // the editor runs the whole script, with or without Alt
    if (vemzo_editor_hooks()->run_script != nullptr) {
      vemzo_editor_hooks()->run_script(vwin);
    }
    return TRUE;
  }
  // Ctrl+Alt+R runs the script silently, plain Ctrl+R in the normal way.
  if (mods & GDK_MOD1_MASK) {
    run_script_silent(nullptr, vwin);
  } else {
    do_run_script(nullptr, vwin);
  }
  return TRUE;
}
