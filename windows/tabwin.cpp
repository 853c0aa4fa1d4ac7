// Tabbed windows for script editors, foreign-language editors and models:
// one notebook window per kind, made on demand, whose pages are ordinary
// viewers. A viewer can move between a tab and a window of its own any number
// of times; only its containers are rebuilt.
#include "windows/tabwin.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/model.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/progkind.h"
#include "core/varlist.h"
#include "models/session.h"
#include "windows/focus.h"
#include "windows/textbuf.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// At most one window of each kind exists. viewer_tab_new fills a slot when the first tab of its
// kind is wanted, and tabwin_destroyed clears it before the record is freed, so a non-null slot
// means that the window and its record can be used.
TabbedWindow *tabtolmo = nullptr; // native script editors
TabbedWindow *tabalt = nullptr;   // foreign-language editors
TabbedWindow *tabmod = nullptr;   // model windows

// Tests an inclusive range of the role enumeration, so the roles between these two must stay
// contiguous. A role inserted between them would count as a foreign editor here.
bool is_foreign_editor_role(int role) {
  return role >= ROLE_R_EDITOR && role <= ROLE_LPSOLVE_EDITOR;
}

// Decides whether a tab is named after a file, whether closing it asks about changed text, and how
// wide its own window is.
bool is_editor_role(int role) {
  // the script editor program edits gnuplot files in its tabs too
  return role == ROLE_SCRIPT_EDITOR || is_foreign_editor_role(role) ||
         (vemzo_is_editor() && role == ROLE_GNUPLOT_EDITOR);
}

// Returns the address of the slot, not the window, so that viewer_tab_new can fill an empty one. A
// role without a tabbed window gives null, which callers must test before looking into the slot.
TabbedWindow **singleton_for_role(int role) {
  // the script editor program keeps all its tabs, whatever their roles, in one window
  if (vemzo_is_editor() || role == ROLE_SCRIPT_EDITOR) {
    return &tabtolmo;
  }
  if (is_foreign_editor_role(role)) {
    return &tabalt;
  }
  if (role == ROLE_MODEL) {
    return &tabmod;
  }
  return nullptr;
}

// Compares addresses without reading the record, so it can be asked about a pointer whose record
// has already been freed.
bool is_live(const TabbedWindow *tw) {
  return tw != nullptr && (tw == tabtolmo || tw == tabalt || tw == tabmod);
}

// The "tabwin" pointer stays on the window after tabwin_destroyed has freed the record, so it is
// handed out only while one of the three slots still holds it.
TabbedWindow *tabwin_of(GtkWidget *toplevel) {
  if (toplevel == nullptr) {
    return nullptr;
  }
  auto *tw = static_cast<TabbedWindow *>(g_object_get_data(G_OBJECT(toplevel), "tabwin"));
  return is_live(tw) ? tw : nullptr;
}

// A viewer in a window of its own has a null tab_toplevel, so null here also means "not in a tab".
// Most public functions below start with this test and then do nothing.
TabbedWindow *tabwin_of_vwin(ViewerWindow *vwin) {
  return vwin != nullptr ? tabwin_of(vwin->tab_toplevel) : nullptr;
}

// make_tab_box puts the "vwin" link on the page and undock_tabbed_viewer takes it off, so a page
// whose viewer has moved out gives null.
ViewerWindow *page_vwin(GtkWidget *page) {
  return page != nullptr ? static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(page), "vwin"))
                         : nullptr;
}

int n_tabs(const TabbedWindow *tw) {
  return tw != nullptr ? gtk_notebook_get_n_pages(GTK_NOTEBOOK(tw->notebook)) : 0;
}

// An index past the last page gives a null page and so a null viewer. Callers that loop over the
// tabs test each result for that reason.
ViewerWindow *nth_vwin(const TabbedWindow *tw, int i) {
  return page_vwin(gtk_notebook_get_nth_page(GTK_NOTEBOOK(tw->notebook), i));
}

// The parts are found by the keys append_tab_page stored on the tab's box, "label" and "closer". A
// viewer that is not in a tab gives null.
GtkWidget *tab_label_part(ViewerWindow *vwin, const char *key) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr || vwin->window == nullptr) {
    return nullptr;
  }
  GtkWidget *tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(tw->notebook), vwin->window);
  return tab != nullptr ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(tab), key)) : nullptr;
}

GtkWidget *menu_label_of(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr || vwin->window == nullptr) {
    return nullptr;
  }
  return gtk_notebook_get_menu_label(GTK_NOTEBOOK(tw->notebook), vwin->window);
}

// ---- the shown toolbar ------------------------------------------------------

void take_out_toolbar(TabbedWindow *tw) {
  // Removing the bar from the box drops the box's reference only. The reference taken in
  // tabwin_register_toolbar keeps the bar alive until its tab is shown again.
  if (tw->toolbar != nullptr) {
    if (gtk_widget_get_parent(tw->toolbar) == tw->toolbar_box) {
      gtk_container_remove(GTK_CONTAINER(tw->toolbar_box), tw->toolbar);
    }
    tw->toolbar = nullptr;
  }
}

// Only one toolbar is up at a time: the old one is taken out before the new one is packed. A null
// viewer, or one without a toolbar, leaves the box empty.
void show_toolbar_of(TabbedWindow *tw, ViewerWindow *vwin) {
  GtkWidget *bar = vwin != nullptr ? vwin->mbar : nullptr;
  if (bar != nullptr && bar == tw->toolbar) {
    return;
  }
  take_out_toolbar(tw);
  if (bar == nullptr) {
    return;
  }
  // A widget can have only one parent, so a bar that is packed elsewhere must leave that container
  // first. The extra reference carries it over the moment when no container holds it.
  GtkWidget *parent = gtk_widget_get_parent(bar);
  if (parent != nullptr) {
    // a bar its builder packed into the viewer's own box comes up here instead
    g_object_ref(bar);
    gtk_container_remove(GTK_CONTAINER(parent), bar);
    gtk_box_pack_start(GTK_BOX(tw->toolbar_box), bar, TRUE, TRUE, 0);
    g_object_unref(bar);
  } else {
    gtk_box_pack_start(GTK_BOX(tw->toolbar_box), bar, TRUE, TRUE, 0);
  }
  gtk_widget_show_all(bar);
  tw->toolbar = bar;
}

// "destroy" of a tab's toolbar: the viewer forgets it and our reference goes.
void tab_toolbar_destroyed(GtkWidget *bar, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  // A window that is showing this bar must drop its pointer now, or a later take_out_toolbar would
  // ask a destroyed widget for its parent.
  for (TabbedWindow *tw : {tabtolmo, tabalt, tabmod}) {
    if (tw != nullptr && tw->toolbar == bar) {
      tw->toolbar = nullptr;
    }
  }
  if (vwin->mbar == bar) {
    vwin->mbar = nullptr;
  }
  // The id is cleared before the reference goes, because that reference may be the last one and
  // the bar is not to be touched after it.
  g_object_set_data(G_OBJECT(bar), "destroy-id", nullptr);
  g_object_unref(bar);
}

// Stops the toolbar from belonging to the tab: its destroy handler goes; the
// reference the tab held stays with the caller.
void release_tab_toolbar(ViewerWindow *vwin) {
  GtkWidget *bar = vwin->mbar;
  if (bar == nullptr) {
    return;
  }
  // Zero means that tabwin_register_toolbar never connected a handler to this bar, so there is
  // nothing to disconnect. The id is cleared afterwards, which lets a later docking register the
  // bar afresh.
  gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(bar), "destroy-id"));
  if (id != 0) {
    g_signal_handler_disconnect(bar, id);
    g_object_set_data(G_OBJECT(bar), "destroy-id", nullptr);
  }
}

// ---- tab boxes and labels -----------------------------------------------------

void tab_close_clicked(GtkButton *, gpointer data);

// The provider applies to the whole screen, so it is added once per run and matches every close
// button by its widget name, "closer". The screen keeps its own reference, which is why ours is
// dropped at the end.
void ensure_closer_style() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "#closer { padding: 0; margin: 0; min-height: 0; "
                                  "min-width: 0; border-width: 0; outline-width: 0; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The label and menu-label text of a new tab.
void tab_texts(TabbedWindow *tw, ViewerWindow *vwin, const char *name, std::string &label,
               std::string &mlabel) {
  // Editor tabs are named after their file, other tabs take the name they were given. Unsaved
  // scripts are recognised by "script_tmp" in the file name and numbered by the other such tabs
  // open: with none the text is "untitled", with two it is "untitled(2)".
  if (is_editor_role(vwin->role)) {
    if (name != nullptr && strstr(name, "script_tmp") != nullptr) {
      int k = 0;
      for (int i = 0; i < n_tabs(tw); i++) {
        ViewerWindow *v = nth_vwin(tw, i);
        if (v != nullptr && v != vwin && v->filename != nullptr &&
            strstr(v->filename, "script_tmp") != nullptr) {
          k++;
        }
      }
      if (k == 0) {
        label = _("untitled");
      } else {
        char *s = g_strdup_printf("%s(%d)", _("untitled"), k);
        label = s;
        g_free(s);
      }
      mlabel = label;
    } else {
      // The tab gets the short title while the notebook's menu gets the name as passed, so files
      // with the same short title can still be told apart there.
      char *t = title_from_filename(name != nullptr ? name : "", vwin->role, false);
      label = t != nullptr ? t : "";
      g_free(t);
      mlabel = name != nullptr ? name : "";
    }
  } else {
    // A null or empty name would leave a tab with nothing to read, so both fall back to "unknown".
    label = name != nullptr && *name != '\0' ? name : _("unknown");
    mlabel = label;
  }
}

// Makes the tab's label and appends the page.
void append_tab_page(TabbedWindow *tw, ViewerWindow *vwin, const char *name) {
  ensure_closer_style();
  // The texts are worked out before the page is appended, so the count of untitled scripts covers
  // only the tabs that were there already.
  std::string text, mtext;
  tab_texts(tw, vwin, name, text, mtext);

  GtkWidget *tab = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(tab), 0);
  gtk_widget_set_size_request(tab, -1, 18);
  GtkWidget *label = gtk_label_new(text.c_str());
  gtk_box_pack_start(GTK_BOX(tab), label, FALSE, FALSE, 0);
  GtkWidget *closer = gtk_button_new();
  gtk_widget_set_name(closer, "closer");
  gtk_button_set_relief(GTK_BUTTON(closer), GTK_RELIEF_NONE);
  gtk_container_set_border_width(GTK_CONTAINER(closer), 0);
  gtk_container_add(GTK_CONTAINER(closer),
                    gtk_image_new_from_icon_name("window-close", GTK_ICON_SIZE_MENU));
  gtk_widget_set_tooltip_text(closer, _("Close"));
  atk_object_set_name(gtk_widget_get_accessible(closer), _("Close"));
  // The handler gets the viewer and looks up its tabbed window at the time of the click. Each
  // docking builds a new label box, so the button belongs to the current tab only.
  g_signal_connect(closer, "clicked", G_CALLBACK(tab_close_clicked), vwin);
  gtk_box_pack_start(GTK_BOX(tab), closer, FALSE, FALSE, 0);
  // These links must be set before the page is appended: appending emits "page-added", and
  // update_closers then looks for "closer" on the tab's box.
  g_object_set_data(G_OBJECT(tab), "label", label);
  g_object_set_data(G_OBJECT(tab), "closer", closer);
  gtk_widget_show_all(tab);

  GtkWidget *mlabel = gtk_label_new(mtext.c_str());
  gtk_label_set_xalign(GTK_LABEL(mlabel), 0.0);
  g_object_set_data(G_OBJECT(tab), "mlabel", mlabel);
  gtk_notebook_append_page_menu(GTK_NOTEBOOK(tw->notebook), vwin->window, tab, mlabel);
}

// "destroy" of a tab box, run before free_windata: the tab's toolbar (which
// lives outside the box) goes with it.
void tab_box_destroyed(GtkWidget *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  GtkWidget *bar = vwin->mbar;
  if (bar != nullptr) {
    // The popups are freed while the viewer still points at its toolbar; destroying the bar may
    // clear vwin->mbar.
    vwin_free_toolbar_popups(vwin);
    // Destroying the bar can run tab_toolbar_destroyed, which gives up the tab's reference. This
    // one keeps the bar valid until the destroy call has returned.
    g_object_ref(bar);
    gtk_widget_destroy(bar); // runs tab_toolbar_destroyed when it is the tab's
    g_object_unref(bar);
    // A bar that was never registered has no handler that would clear this pointer, so it is
    // cleared here as well.
    vwin->mbar = nullptr;
  }
}

// A new tab box for the viewer in the tabbed window (its vbox not yet made).
void make_tab_box(TabbedWindow *tw, ViewerWindow *vwin) {
  // The box takes the place of a toplevel window in vwin->window. It carries the same "vwin" link
  // and the same free_windata handler as a separate window does.
  vwin->window = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  g_object_set_data(G_OBJECT(vwin->window), "vwin", vwin);
  // Handlers run in the order they were connected. tab_box_destroyed needs the viewer's record to
  // find the toolbar, so it has to be connected before free_windata.
  gulong tid = g_signal_connect(vwin->window, "destroy", G_CALLBACK(tab_box_destroyed), vwin);
  gulong id = g_signal_connect(vwin->window, "destroy", G_CALLBACK(free_windata), vwin);
  // Both ids are kept on the box so that undock_tabbed_viewer can disconnect the handlers and
  // throw the box away without freeing the viewer.
  g_object_set_data(G_OBJECT(vwin->window), "tab-destroy-id", GSIZE_TO_POINTER(tid));
  g_object_set_data(G_OBJECT(vwin->window), "destroy-id", GSIZE_TO_POINTER(id));
  // From here on tabwin_of_vwin finds the tabbed window, which the title, status and toolbar
  // functions depend on.
  vwin->tab_toplevel = tw->window;
}

// Brings every tab in line with the number of pages, so it must run after each change of that
// number or of dialog_page. A single tab shows no close button and cannot be dragged out; with
// three tabs and a dialog over the second, only the first and third can be dragged.
void update_closers(TabbedWindow *tw) {
  int n = n_tabs(tw);
  for (int i = 0; i < n; i++) {
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(tw->notebook), i);
    GtkWidget *tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(tw->notebook), page);
    auto *closer = tab != nullptr
                       ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(tab), "closer"))
                       : nullptr;
    if (closer != nullptr) {
      gtk_widget_set_visible(closer, n > 1);
    }
    // a tab whose dialog is open stays where it is
    gtk_notebook_set_tab_detachable(GTK_NOTEBOOK(tw->notebook), page,
                                    !vemzo_is_editor() && n > 1 && page != tw->dialog_page);
  }
}

// The page list menu comes with the fifth tab and goes again when page_removed counts fewer than
// five, so both tests have to change together.
void page_added(GtkNotebook *nb, GtkWidget *, guint, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  if (gtk_notebook_get_n_pages(nb) > 4) {
    gtk_notebook_popup_enable(nb);
  }
  update_closers(tw);
}

// The page is already out of the notebook when this runs, so the count is that of the tabs that
// remain.
void page_removed(GtkNotebook *nb, GtkWidget *page, guint, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  if (gtk_notebook_get_n_pages(nb) < 5) {
    gtk_notebook_popup_disable(nb);
  }
  // The tab may go while its dialog is still open. Clearing the page keeps unregister_dialog from
  // following a pointer to a box that is gone.
  if (page == tw->dialog_page) {
    tw->dialog_page = nullptr;
  }
  update_closers(tw);
}

// GTK passes the page that is about to be shown, so the toolbar comes from that argument; asking
// the notebook for its current page could still give the old one.
void switch_page(GtkNotebook *, GtkWidget *page, guint, gpointer data) {
  show_toolbar_of(static_cast<TabbedWindow *>(data), page_vwin(page));
}

gboolean undock_idle(gpointer data) {
  auto *page = static_cast<GtkWidget *>(data);
  ViewerWindow *vwin = page_vwin(page);
  // A page that was undocked between the drag and this call has lost its "vwin" link and is passed
  // over. undock_tabbed_viewer makes its own checks, so a refused move leaves the tab where it is.
  if (vwin != nullptr && vwin->window == page) {
    undock_tabbed_viewer(nullptr, vwin);
  }
  // Gives back the reference create_window took to keep the page alive until this call.
  g_object_unref(page);
  return G_SOURCE_REMOVE;
}

// A tab dragged out of the notebook becomes a window of its own; the
// notebook makes no window for it.
GtkNotebook *create_window(GtkNotebook *, GtkWidget *page, gint, gint, gpointer) {
  // the page moves once the drag is over
  g_idle_add(undock_idle, g_object_ref(page));
  // Null tells GTK that there is no notebook to receive the tab, so the page stays in place until
  // undock_idle moves it.
  return nullptr;
}

void tabwin_destroyed(GtkWidget *, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  // The slot is cleared first, so is_live turns false and whatever runs during the teardown finds
  // no tabbed window through tabwin_of.
  for (TabbedWindow **p : {&tabtolmo, &tabalt, &tabmod}) {
    if (*p == tw) {
      *p = nullptr;
    }
  }
  // the tabs go first, while the record they look at is still there
  g_signal_handlers_disconnect_by_data(tw->notebook, tw);
  // Destroying the notebook destroys its pages, and each page runs tab_box_destroyed and then
  // free_windata. The notebook's own handlers are already disconnected, so page_removed and
  // switch_page do not run on a window that is going away.
  gtk_widget_destroy(tw->notebook);
  g_free(tw);
  // the script editor program lives as long as its one window
  if (vemzo_is_editor() && gtk_main_level() > 0) {
    // gtk_main_quit needs a running main loop; the level is zero when the window goes before the
    // loop has started.
    gtk_main_quit();
  }
}

int quit_check(TabbedWindow *tw);

gboolean tabedit_quit_check(GtkWidget *, GdkEvent *, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  // TRUE stops GTK from destroying the window after "delete-event", so a nonzero answer from
  // quit_check keeps it open.
  return is_live(tw) && quit_check(tw) != 0 ? TRUE : FALSE;
}

// One handler on the window serves all its tabs, because the viewer is looked up at each key
// press. FALSE lets GTK go on with its normal key handling.
gboolean catch_tabwin_key(GtkWidget *w, GdkEventKey *event, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  if (!is_live(tw)) {
    return FALSE;
  }
  ViewerWindow *vwin = window_get_active_vwin(tw->window);
  return vwin != nullptr ? catch_viewer_key(w, event, vwin) : FALSE;
}

TabbedWindow *make_tabbed_viewer(int role) {
  auto *tw = static_cast<TabbedWindow *>(mymalloc(sizeof(TabbedWindow)));
  if (tw == nullptr) {
    return nullptr;
  }
  // The record starts zeroed because later code takes a null toolbar, dialog or dialog_page to
  // mean that there is none.
  memset(tw, 0, sizeof *tw);
  // This is the role of the first tab, and it stays with the window. quit_check, dock_viewer and
  // tabwin_get_editor_for_file go by it, not by the roles of the tabs added later.
  tw->role = role;
  tw->window = vemzo_gtk_window();
  const char *title = vemzo_is_editor()              ? _("vemzo_edit")
                      : role == ROLE_SCRIPT_EDITOR   ? _("vemzo: script editor")
                      : is_foreign_editor_role(role) ? _("vemzo: foreign script editor")
                                                     : _("vemzo: models");
  gtk_window_set_title(GTK_WINDOW(tw->window), title);
  // Only editor windows ask before closing. A window of models has no text to save and closes at
  // once.
  if (vemzo_is_editor() || is_editor_role(role)) {
    g_signal_connect(tw->window, "delete-event", G_CALLBACK(tabedit_quit_check), tw);
  }
  g_signal_connect(tw->window, "destroy", G_CALLBACK(tabwin_destroyed), tw);
  g_object_set_data(G_OBJECT(tw->window), "tabwin", tw);
  gtk_window_set_position(GTK_WINDOW(tw->window),
                          vemzo_is_editor() ? GTK_WIN_POS_CENTER : GTK_WIN_POS_MOUSE);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 0);
  gtk_container_add(GTK_CONTAINER(tw->window), vbox);
  // The toolbar sits above the notebook and outside the pages, which is why each tab's bar needs a
  // reference of its own and has to be swapped in switch_page.
  tw->toolbar_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(vbox), tw->toolbar_box, FALSE, FALSE, 0);
  tw->notebook = gtk_notebook_new();
  gtk_notebook_popup_enable(GTK_NOTEBOOK(tw->notebook));
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(tw->notebook), TRUE);
  // tabs can be dragged out (and between the editor windows' notebooks);
  // the script editor program has one window and never undocks
  if (!vemzo_is_editor()) {
    gtk_notebook_set_group_name(GTK_NOTEBOOK(tw->notebook), "vemzo-tabs");
  }
  g_signal_connect(tw->notebook, "switch-page", G_CALLBACK(switch_page), tw);
  g_signal_connect(tw->notebook, "create-window", G_CALLBACK(create_window), tw);
  g_signal_connect(tw->notebook, "page-added", G_CALLBACK(page_added), tw);
  g_signal_connect(tw->notebook, "page-removed", G_CALLBACK(page_removed), tw);
  gtk_box_pack_start(GTK_BOX(vbox), tw->notebook, TRUE, TRUE, 0);
  // Only the contents are shown here. The window itself stays hidden until show_tabbed_viewer,
  // when the first tab has been filled.
  gtk_widget_show(vbox);
  gtk_widget_show(tw->toolbar_box);
  gtk_widget_show(tw->notebook);
  return tw;
}

// Removes the page of a tab whose toolbar the window may be showing.
void remove_tab(TabbedWindow *tw, ViewerWindow *vwin) {
  // The bar lies outside the page, so removing the page would leave it on show.
  if (vwin->mbar != nullptr && tw->toolbar == vwin->mbar) {
    take_out_toolbar(tw);
  }
  int i = gtk_notebook_page_num(GTK_NOTEBOOK(tw->notebook), vwin->window);
  if (i >= 0) {
    // With its handlers connected, the page's destruction frees the viewer, so callers must not
    // use vwin afterwards. undock_tabbed_viewer disconnects them first and can go on with the
    // record.
    gtk_notebook_remove_page(GTK_NOTEBOOK(tw->notebook), i);
  }
}

void tab_close_clicked(GtkButton *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr) {
    return;
  }
  // A dialog that belongs to this tab would outlive it, so the click brings the dialog to the
  // front and the tab stays open.
  if (tw->dialog != nullptr && tw->dialog_page == vwin->window) {
    gtk_window_present(GTK_WINDOW(tw->dialog));
    return;
  }
  // Only changed text leads to a question. A nonzero result from query_save_text means that the
  // user cancelled, and the tab stays.
  if (is_editor_role(vwin->role) && (vwin->flags & VWIN_FLAG_CHANGED) &&
      query_save_text(nullptr, nullptr, vwin)) {
    return;
  }
  remove_tab(tw, vwin);
}

// The question of an editor window with more than one tab: asked once, then
// each changed script may still be saved (or the quit cancelled) so that
// no edit is lost without the user saying so.
int quit_check(TabbedWindow *tw) {
  // Returns nonzero when the window must stay open. With three tabs of which the second and third
  // are changed, a yes to the first question is followed by one question for index 1 and one for
  // index 2; cancelling either stops the quit.
  bool editor = vemzo_is_editor();
  if (!editor && !is_editor_role(tw->role)) {
    return 0;
  }
  int n = n_tabs(tw);
  if (n > 1) {
    gtk_window_present(GTK_WINDOW(tw->window));
    char *msg = g_strdup_printf(_("Editing %d scripts: really quit?"), n);
    int resp = yes_no_dialog(editor ? _("vemzo_edit") : _("vemzo: script editor"), msg, tw->window);
    g_free(msg);
    if (resp != ANSWER_YES) {
      return 1;
    }
    for (int i = 0; i < n; i++) {
      ViewerWindow *v = nth_vwin(tw, i);
      if (v != nullptr && (v->flags & VWIN_FLAG_CHANGED)) {
        // The tab is brought up first so that the user can see which script the question is about.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(tw->notebook), i);
        if (query_save_text(nullptr, nullptr, v)) {
          return 1;
        }
      }
    }
    return 0;
  }
  // One tab needs no question about the number of scripts; only its changed text counts. An empty
  // notebook may close at once.
  ViewerWindow *v = n == 1 ? nth_vwin(tw, 0) : nullptr;
  if (v != nullptr && (v->flags & VWIN_FLAG_CHANGED)) {
    gtk_window_present(GTK_WINDOW(tw->window));
    return query_save_text(nullptr, nullptr, v) ? 1 : 0;
  }
  return 0;
}

void unregister_dialog(GtkWidget *dialog, gpointer data) {
  auto *tw = static_cast<TabbedWindow *>(data);
  // A dialog that has been replaced by a newer one must not undo the newer one's registration, so
  // only the dialog on record is dealt with.
  if (!is_live(tw) || tw->dialog != dialog) {
    return;
  }
  // dialog_page is null if the tab was removed while the dialog was open; page_vwin then gives
  // null and there is no toolbar to enable.
  ViewerWindow *vwin = page_vwin(tw->dialog_page);
  if (vwin != nullptr && vwin->mbar != nullptr) {
    gtk_widget_set_sensitive(vwin->mbar, TRUE);
  }
  tw->dialog = nullptr;
  tw->dialog_page = nullptr;
  // Must follow the clearing of dialog_page, since update_closers keeps that page from being
  // dragged out.
  update_closers(tw);
}

void undock_item_activated(GtkMenuItem *, gpointer vwin) {
  undock_tabbed_viewer(nullptr, static_cast<ViewerWindow *>(vwin));
}

void dock_item_activated(GtkMenuItem *, gpointer vwin) {
  dock_viewer(nullptr, static_cast<ViewerWindow *>(vwin));
}

// Text view or text view's scroller: what gets the focus after a move.
void focus_text(ViewerWindow *vwin) {
  if (vwin->text != nullptr) {
    gtk_widget_grab_focus(vwin->text);
  }
}

void handle_drop(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *sel,
                 guint info, guint time, gpointer);

// The default drop behaviour asks for the data; the drop itself is ours.
gboolean drag_drop(GtkWidget *, GdkDragContext *, gint, gint, guint, gpointer) {
  return TRUE;
}

// Makes w take dropped file names, which open as scripts (never run).
void accept_dropped_files(GtkWidget *w, gpointer data) {
  // The 0 at the end is the info value that handle_drop checks before it reads the dropped data.
  static const GtkTargetEntry targets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(w, GTK_DEST_DEFAULT_ALL, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
  g_signal_connect(w, "drag-drop", G_CALLBACK(drag_drop), nullptr);
  g_signal_connect(w, "drag-data-received", G_CALLBACK(handle_drop), data);
}

} // namespace

// ---- public ------------------------------------------------------------------

ViewerWindow *viewer_tab_new(int role, const char *name, void *data) {
  // A null slot means that this role has no tabbed window, and the caller gets null. Otherwise the
  // existing window is used, or one is made for the first tab.
  TabbedWindow **slot = singleton_for_role(role);
  if (slot == nullptr) {
    return nullptr;
  }
  // Remembers that the window was made in this call, so that a failure can remove it again and its
  // one-time handlers are connected only with the first tab.
  bool fresh = false;
  if (*slot == nullptr) {
    *slot = make_tabbed_viewer(role);
    if (*slot == nullptr) {
      return nullptr;
    }
    fresh = true;
  }
  TabbedWindow *tw = *slot;
  ViewerWindow *vwin = vwin_new(role, data);
  if (vwin == nullptr) {
    if (fresh) {
      // Without a viewer the new window would stay behind empty. Destroying it also clears the
      // slot, through tabwin_destroyed.
      gtk_widget_destroy(tw->window);
    }
    return nullptr;
  }
  vwin->flags = VWIN_FLAG_TABBED;
  // The box must exist before the page is appended, as it is the page. The vbox for the viewer's
  // content goes in afterwards, and nothing is shown until show_tabbed_viewer.
  make_tab_box(tw, vwin);
  append_tab_page(tw, vwin, name);
  vwin->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  gtk_container_set_border_width(GTK_CONTAINER(vwin->vbox), 1);
  gtk_box_pack_start(GTK_BOX(vwin->window), vwin->vbox, TRUE, TRUE, 0);
  if (fresh) {
    window_list_add(tw->window, role);
    // in the script editor program the window passes its keys to a tab
    // that is not a script editor
    bool editor_keys = vemzo_is_editor() && role != ROLE_SCRIPT_EDITOR &&
                       !(role >= ROLE_GNUPLOT_EDITOR && role <= ROLE_PKG_SPEC_EDITOR);
    // The handler is connected once, with the window's first tab. catch_tabwin_key picks the
    // current tab at each key press, so a second connection would handle each key twice.
    if (role == ROLE_MODEL || editor_keys) {
      g_signal_connect(tw->window, "key-press-event", G_CALLBACK(catch_tabwin_key), tw);
      vwin->flags |= VWIN_FLAG_TABWIN_KEYS;
    }
    if (vemzo_is_editor()) {
      // the script editor program takes files dropped anywhere on its window
      accept_dropped_files(tw->window, nullptr);
    }
  }
  return vwin;
}

void show_tabbed_viewer(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr) {
    return;
  }
  // GTK does not switch to a page whose widget is hidden, so the page must be shown before it is
  // made the current one.
  gtk_widget_show_all(vwin->window);
  if (n_tabs(tw) > 1) {
    int i = gtk_notebook_page_num(GTK_NOTEBOOK(tw->notebook), vwin->window);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(tw->notebook), i);
  }
  if (!gtk_widget_get_visible(tw->window)) {
    gtk_widget_show(tw->window);
  }
  bool drop_target =
      vwin->role == ROLE_SCRIPT_EDITOR || (vemzo_is_editor() && is_editor_role(vwin->role));
  // A viewer can come through here again after it is undocked and docked. The mark on the text
  // view keeps the drop handlers from being connected a second time.
  if (drop_target && vwin->text != nullptr &&
      g_object_get_data(G_OBJECT(vwin->text), "tabwin-drop") == nullptr) {
    accept_dropped_files(vwin->text, vwin);
    g_object_set_data(G_OBJECT(vwin->text), "tabwin-drop", GINT_TO_POINTER(1));
  }
  gtk_window_present(GTK_WINDOW(tw->window));
}

void tabwin_tab_set_title(ViewerWindow *vwin, const char *title) {
  GtkWidget *label = tab_label_part(vwin, "label");
  GtkWidget *mlabel = menu_label_of(vwin);
  if (label == nullptr || title == nullptr) {
    return;
  }
  gtk_label_set_text(GTK_LABEL(label), title);
  if (mlabel != nullptr) {
    int r = vwin->role;
    const char *fname = vwin_filename(vwin);
    // For these roles the menu shows the file name where there is one; otherwise it repeats the
    // title.
    bool by_file =
        (r == ROLE_SCRIPT_EDITOR || (r >= ROLE_GNUPLOT_EDITOR && r <= ROLE_PKG_SPEC_EDITOR)) &&
        *fname != '\0';
    gtk_label_set_text(GTK_LABEL(mlabel), by_file ? fname : title);
  }
  // Setting the text has wiped out any " *" at its end, so the mark is worked out again from the
  // viewer's changed flag.
  tabwin_tab_set_status(vwin);
}

// The string belongs to the label and is valid only until its text is next set. It includes the "
// *" of a changed tab.
const char *tabwin_tab_get_title(ViewerWindow *vwin) {
  GtkWidget *label = tab_label_part(vwin, "label");
  return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : nullptr;
}

// Makes the label agree with VWIN_FLAG_CHANGED, however often it is called. A changed "a.inp"
// becomes "a.inp *" and a second call leaves it alone; once the flag is cleared, the last two of
// its seven characters are cut off again.
void tabwin_tab_set_status(ViewerWindow *vwin) {
  GtkWidget *label = tab_label_part(vwin, "label");
  if (label == nullptr) {
    return;
  }
  GtkWidget *mlabel = menu_label_of(vwin);
  std::string text = gtk_label_get_text(GTK_LABEL(label));
  bool marked = text.size() >= 2 && text.compare(text.size() - 2, 2, " *") == 0;
  bool changed = (vwin->flags & VWIN_FLAG_CHANGED) != 0;
  std::string out;
  if (changed && !marked) {
    out = text + " *";
  } else if (!changed && marked) {
    out = text.substr(0, text.size() - 2);
  } else {
    return;
  }
  gtk_label_set_text(GTK_LABEL(label), out.c_str());
  if (mlabel != nullptr) {
    // The menu label may hold a different text from the tab, such as the full file name, so its
    // mark is checked and changed separately.
    std::string m = gtk_label_get_text(GTK_LABEL(mlabel));
    bool mm = m.size() >= 2 && m.compare(m.size() - 2, 2, " *") == 0;
    if (changed && !mm) {
      m += " *";
    } else if (!changed && mm) {
      m.resize(m.size() - 2);
    }
    gtk_label_set_text(GTK_LABEL(mlabel), m.c_str());
  }
}

void tabwin_register_toolbar(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr || vwin->mbar == nullptr) {
    return;
  }
  GtkWidget *bar = vwin->mbar;
  // A stored id shows that the bar is already registered, so repeated calls neither take a second
  // reference nor connect a second handler.
  if (g_object_get_data(G_OBJECT(bar), "destroy-id") == nullptr) {
    g_object_ref(bar);
    gulong id = g_signal_connect(bar, "destroy", G_CALLBACK(tab_toolbar_destroyed), vwin);
    g_object_set_data(G_OBJECT(bar), "destroy-id", GSIZE_TO_POINTER(id));
  }
  // show_toolbar_of returns early for the bar it believes is showing. Forgetting it here forces
  // the bar to be packed again, even if it has been put into another container since.
  tw->toolbar = tw->toolbar == bar ? nullptr : tw->toolbar;
  show_toolbar_of(tw, vwin);
  // A toolbar built while the tab's dialog is open starts out disabled, as tabwin_register_dialog
  // would have left it; unregister_dialog enables it again.
  if (tw->dialog != nullptr && tw->dialog_page == vwin->window) {
    gtk_widget_set_sensitive(bar, FALSE);
  }
}

// Nothing is asked about changed text here, so the caller must have settled that. The last tab
// takes the whole window with it, which leaves no empty notebook behind.
void tabwin_tab_destroy(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr) {
    return;
  }
  if (n_tabs(tw) < 2) {
    gtk_widget_destroy(tw->window);
    return;
  }
  remove_tab(tw, vwin);
}

void tabwin_tab_present(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr) {
    return;
  }
  int i = gtk_notebook_page_num(GTK_NOTEBOOK(tw->notebook), vwin->window);
  if (i >= 0) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(tw->notebook), i);
  }
  gtk_window_present(GTK_WINDOW(tw->window));
}

// The key is either a key value or a tab number counted from 1: with four tabs, 3 selects index 2,
// while 0 and 5 do nothing. The characters '<' and '>' are tested first, so their codes, 60 and
// 62, do not work as tab numbers.
void tabwin_navigate(ViewerWindow *vwin, guint key) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  if (tw == nullptr) {
    return;
  }
  GtkNotebook *nb = GTK_NOTEBOOK(tw->notebook);
  if (key == '<' || key == GDK_KEY_Page_Up) {
    gtk_notebook_prev_page(nb);
  } else if (key == '>' || key == GDK_KEY_Page_Down) {
    gtk_notebook_next_page(nb);
  } else if (key >= 1 && static_cast<int>(key) <= n_tabs(tw)) {
    gtk_notebook_set_current_page(nb, static_cast<int>(key) - 1);
  }
}

void undock_tabbed_viewer(GtkWidget *, ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  // The last tab cannot move out, since that would leave an empty tabbed window.
  if (tw == nullptr || n_tabs(tw) < 2 || !window_is_undockable(vwin)) {
    return;
  }
  GtkWidget *page = vwin->window;
  if (page == tw->dialog_page) {
    return; // its dialog would be left over the wrong window
  }
  // Out of the tab: the box goes, the record and its content stay.
  g_object_set_data(G_OBJECT(page), "vwin", nullptr);
  // With these two handlers connected, removing the page would free the viewer and destroy its
  // toolbar. They have to go before remove_tab.
  for (const char *key : {"destroy-id", "tab-destroy-id"}) {
    gulong id = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(page), key));
    if (id != 0) {
      g_signal_handler_disconnect(page, id);
    }
  }
  GtkWidget *bar = vwin->mbar;
  if (bar != nullptr) {
    if (tw->toolbar == bar) {
      take_out_toolbar(tw);
    }
    release_tab_toolbar(vwin); // the tab's reference is now ours
  }
  // The reference keeps the content alive between leaving the page and entering the new window.
  g_object_ref(vwin->vbox);
  gtk_container_remove(GTK_CONTAINER(page), vwin->vbox);
  // remove_tab finds the page through vwin->window, so it must run before that field is given the
  // new window.
  remove_tab(tw, vwin);
  // Marks the viewer as standing alone: tabwin_of_vwin gives null from now on, and dock_viewer
  // accepts it.
  vwin->tab_toplevel = nullptr;

  vwin->window = vemzo_gtk_window();
  char *title = vwin->role == ROLE_MODEL && vwin->data != nullptr
                    ? g_strdup_printf(_("vemzo: model %d"), static_cast<Model *>(vwin->data)->id)
                    : title_from_filename(vwin_filename(vwin), vwin->role, true);
  gtk_window_set_title(GTK_WINDOW(vwin->window), title);
  g_free(title);
  // The record's life now depends on the new window, just as it depended on the tab's box before.
  gulong id = g_signal_connect(vwin->window, "destroy", G_CALLBACK(free_windata), vwin);
  g_object_set_data(G_OBJECT(vwin->window), "destroy-id", GSIZE_TO_POINTER(id));
  g_object_set_data(G_OBJECT(vwin->window), "vwin", vwin);
  int cw = vwin->text != nullptr ? get_char_width(vwin->text) : 8;
  // Room for 78 characters in editors and 63 in other viewers, plus 48 pixels. At 8 pixels a
  // character that is 672 and 552 pixels.
  int width = cw * (is_editor_role(vwin->role) ? 78 : 63) + 48;
  gtk_window_set_default_size(GTK_WINDOW(vwin->window), width, 420);
  vwin->flags &= ~(VWIN_FLAG_TABBED | VWIN_FLAG_TABWIN_KEYS);

  gtk_container_add(GTK_CONTAINER(vwin->window), vwin->vbox);
  g_object_unref(vwin->vbox);
  if (bar != nullptr) {
    vwin_pack_toolbar(vwin);
    if (gtk_widget_get_parent(bar) == nullptr) {
      // a packer that left the bar out: it still goes on top of the content
      gtk_box_pack_start(GTK_BOX(vwin->vbox), bar, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(vwin->vbox), bar, 0);
    }
    // The bar may have been disabled in the tab. Its old reference is given up only now, when the
    // new window's container holds one.
    gtk_widget_set_sensitive(bar, TRUE);
    g_object_unref(bar);
  }
  // In the tabbed window quit_check asked about changed text; a separate editor window has to ask
  // for itself.
  if (is_editor_role(vwin->role)) {
    g_signal_connect(vwin->window, "delete-event", G_CALLBACK(query_save_text), vwin);
  }
  window_list_add(vwin->window, vwin->role);
  g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  gtk_widget_show_all(vwin->window);
  if (is_editor_role(vwin->role)) {
    script_editor_show_new_open(vwin, FALSE); // after showing, which would show them again
  }
  focus_text(vwin);
}

void dock_viewer(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || (vwin->flags & VWIN_FLAG_TABBED) || vwin->tab_toplevel != nullptr) {
    return;
  }
  // A viewer is docked only into a tabbed window that already exists; none is made here.
  TabbedWindow **slot = singleton_for_role(vwin->role);
  if (slot == nullptr || *slot == nullptr || vwin->window == nullptr ||
      !GTK_IS_WINDOW(vwin->window)) {
    return;
  }
  TabbedWindow *tw = *slot;
  GtkWidget *old = vwin->window;
  gtk_widget_hide(old);
  vwin->window = nullptr;
  // Every tie from the old window to the viewer is cut here, because the window is destroyed
  // further down and free_windata would take the record with it.
  g_object_set_data(G_OBJECT(old), "vwin", nullptr);
  g_signal_handlers_disconnect_by_func(old, reinterpret_cast<gpointer>(free_windata), vwin);
  g_signal_handlers_disconnect_by_func(old, reinterpret_cast<gpointer>(query_save_text), vwin);
  g_signal_handlers_disconnect_by_func(old, reinterpret_cast<gpointer>(catch_viewer_key), vwin);

  std::string name;
  if (is_editor_role(vwin->role)) {
    name = vwin_filename(vwin);
  } else {
    const char *t = gtk_window_get_title(GTK_WINDOW(old));
    name = t != nullptr ? t : "";
    // Drops the program's prefix of seven characters, so that "vemzo: model 3" gives a tab named
    // "model 3".
    if (name.compare(0, 7, "vemzo: ") == 0) {
      name.erase(0, 7);
    }
  }

  // The toolbar and the content survive; the old window and the bar's box go.
  GtkWidget *bar = vwin->mbar;
  if (bar != nullptr) {
    g_object_ref(bar);
    GtkWidget *holder = gtk_widget_get_parent(bar);
    if (holder != nullptr) {
      gtk_container_remove(GTK_CONTAINER(holder), bar);
      // The box that held only the toolbar is of no more use. It is spared if it is the content
      // box, the window itself or a container around the content box, as the content is still in
      // there.
      if (holder != vwin->vbox && holder != old && !gtk_widget_is_ancestor(vwin->vbox, holder)) {
        gtk_widget_destroy(holder);
      }
    }
  }
  g_object_ref(vwin->vbox);
  gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(vwin->vbox)), vwin->vbox);
  // Toolbar and content are both out and held by references, so only the empty shell is destroyed.
  gtk_widget_destroy(old);
  // Undocking hid these two buttons, and the tabbed window shows them again.
  if (is_editor_role(vwin->role)) {
    script_editor_show_new_open(vwin, TRUE);
  }

  make_tab_box(tw, vwin);
  append_tab_page(tw, vwin, name.c_str());
  // what the window knew (changed text, its temporary file) stays true in the tab
  vwin->flags = (vwin->flags & (VWIN_FLAG_CHANGED | VWIN_FLAG_DELETE_FILE |
                                VWIN_FLAG_FOOTER_FINDER | VWIN_FLAG_PLOT_EDITOR)) |
                VWIN_FLAG_TABBED;
  // Gives the content box the same spacing and border as viewer_tab_new gives a new tab.
  gtk_box_set_spacing(GTK_BOX(vwin->vbox), 1);
  gtk_container_set_border_width(GTK_CONTAINER(vwin->vbox), 1);
  gtk_box_pack_start(GTK_BOX(vwin->window), vwin->vbox, TRUE, TRUE, 0);
  g_object_unref(vwin->vbox);
  // The models window already passes keys to its current tab through catch_tabwin_key; a handler
  // here as well would see each key twice.
  if (tw->role != ROLE_MODEL) {
    g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  }
  // The new label was built from the name alone, so a viewer with changed text needs its " *"
  // added.
  tabwin_tab_set_status(vwin);
  if (bar != nullptr) {
    // Registering takes the tab's own reference, after which the temporary one from above can go.
    tabwin_register_toolbar(vwin);
    g_object_unref(bar);
  }
  show_tabbed_viewer(vwin);
  focus_text(vwin);
}

int window_is_undockable(ViewerWindow *vwin) {
  if (vemzo_is_editor()) {
    return 0; // the script editor program never moves its tabs out
  }
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  return tw != nullptr && n_tabs(tw) > 1 && vwin->window != tw->dialog_page;
}

// Asks for an open tabbed window of the right kind, as dock_viewer does, so a yes here means there
// is somewhere to dock.
int window_is_dockable(ViewerWindow *vwin) {
  if (vemzo_is_editor() || vwin == nullptr || vwin->tab_toplevel != nullptr ||
      (vwin->flags & VWIN_FLAG_EMBEDDED)) {
    return 0;
  }
  TabbedWindow **slot = singleton_for_role(vwin->role);
  return slot != nullptr && *slot != nullptr;
}

// The item keeps a bare pointer to the viewer, so the menu must not be used after the viewer is
// gone. The same holds for add_dock_popup_item.
void add_undock_popup_item(GtkWidget *menu, ViewerWindow *vwin) {
  GtkWidget *item = gtk_menu_item_new_with_label(_("Move to new window"));
  g_signal_connect(item, "activate", G_CALLBACK(undock_item_activated), vwin);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void add_dock_popup_item(GtkWidget *menu, ViewerWindow *vwin) {
  GtkWidget *item = gtk_menu_item_new_with_label(_("Move to tabbed window"));
  g_signal_connect(item, "activate", G_CALLBACK(dock_item_activated), vwin);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void tabwin_register_dialog(GtkWidget *dialog, GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr || dialog == nullptr) {
    return;
  }
  GtkNotebook *nb = GTK_NOTEBOOK(tw->notebook);
  // The dialog is tied to the tab that is showing now; switching tabs later does not move it.
  GtkWidget *page = gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb));
  ViewerWindow *vwin = page_vwin(page);
  if (vwin == nullptr) {
    return;
  }
  // The earlier dialog loses its handler, so that closing it later does not end the registration
  // of the new one.
  if (tw->dialog != nullptr && tw->dialog != dialog) {
    g_signal_handlers_disconnect_by_func(tw->dialog, reinterpret_cast<gpointer>(unregister_dialog),
                                         tw);
  }
  if (vwin->mbar != nullptr) {
    gtk_widget_set_sensitive(vwin->mbar, FALSE);
  }
  tw->dialog = dialog;
  tw->dialog_page = page;
  // Runs after dialog_page is set, so that this tab can no longer be dragged out from under its
  // dialog.
  update_closers(tw);
  // Taking off any earlier handler first means that registering the same dialog twice still leaves
  // one connection.
  g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(unregister_dialog), tw);
  g_signal_connect(dialog, "destroy", G_CALLBACK(unregister_dialog), tw);
}

// Nonzero means that the user wants to stay. A window that is not a live tabbed one gives 0 and
// does not hold up the exit.
int tabwin_exit_check(GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  return tw != nullptr ? quit_check(tw) : 0;
}

void script_editor_show_new_open(ViewerWindow *vwin, gboolean show) {
  if (vwin == nullptr || vwin->mbar == nullptr || !GTK_IS_TOOLBAR(vwin->mbar)) {
    return;
  }
  // The two buttons are found by position alone, so they must remain the first two items of the
  // toolbar.
  for (int i = 0; i < 2; i++) {
    GtkToolItem *item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(vwin->mbar), i);
    if (item != nullptr) {
      gtk_widget_set_visible(GTK_WIDGET(item), show);
    }
  }
}

ViewerWindow *tabwin_get_editor_for_file(const char *filename, GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr || filename == nullptr || !is_editor_role(tw->role)) {
    return nullptr;
  }
  for (int i = 0; i < n_tabs(tw); i++) {
    ViewerWindow *v = nth_vwin(tw, i);
    // Names are compared byte for byte, so the same file reached by another spelling of its path
    // is not found. Tabs without a file name are skipped.
    if (v != nullptr && v->filename != nullptr && strcmp(v->filename, filename) == 0) {
      return v;
    }
  }
  return nullptr;
}

ViewerWindow *get_tab_for_data(const void *data, GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr || tw != tabmod || data == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < n_tabs(tw); i++) {
    ViewerWindow *v = nth_vwin(tw, i);
    // Matches by address, so the caller must pass the very object the tab shows; an equal copy is
    // not found.
    if (v != nullptr && v->data == data) {
      return v;
    }
  }
  return nullptr;
}

ViewerWindow *window_get_active_vwin(GtkWidget *toplevel) {
  if (toplevel == nullptr) {
    return nullptr;
  }
  // A viewer's own window carries the "vwin" link itself. A tabbed window carries none, so its
  // current page is asked instead.
  auto *own = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(toplevel), "vwin"));
  if (own != nullptr) {
    return own;
  }
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr) {
    return nullptr;
  }
  GtkNotebook *nb = GTK_NOTEBOOK(tw->notebook);
  return page_vwin(gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb)));
}

int viewer_n_siblings(ViewerWindow *vwin) {
  TabbedWindow *tw = tabwin_of_vwin(vwin);
  // The viewer itself is not counted: one of three tabs has two siblings, and a viewer in its own
  // window has none.
  return tw != nullptr ? n_tabs(tw) - 1 : 0;
}

int highest_numbered_var_in_tabwin(GtkWidget *toplevel, const Dataset *) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr || tw != tabmod) {
    return 0;
  }
  // Starting from 0 means that a window without tabs gives 0, the same answer as for a window that
  // is not the models window.
  int vmax = 0;
  for (int i = 0; i < n_tabs(tw); i++) {
    ViewerWindow *v = nth_vwin(tw, i);
    int m = v != nullptr ? highest_series_of_object(VEMZO_OBJ_MODEL, v->data) : 0;
    vmax = m > vmax ? m : vmax;
  }
  return vmax;
}

GList *list_add_tabwin_models(GtkWidget *toplevel, GList *list) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw == nullptr || tw != tabmod) {
    return list;
  }
  for (int i = 0; i < n_tabs(tw); i++) {
    ViewerWindow *v = nth_vwin(tw, i);
    if (v != nullptr && v->data != nullptr) {
      // Appending to an empty list creates a new head, so the caller must go on with the returned
      // list. The models still belong to their viewers; only the list nodes are new.
      list = g_list_append(list, v->data);
    }
  }
  return list;
}

// The caller frees the list but not the viewers in it, which belong to their tabs. The result is
// null when toplevel is not a tabbed window.
GList *tabwin_tab_viewers(GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  GList *out = nullptr;
  for (int i = 0; tw != nullptr && i < n_tabs(tw); i++) {
    ViewerWindow *v = nth_vwin(tw, i);
    if (v != nullptr) {
      out = g_list_append(out, v);
    }
  }
  return out;
}

void tabwin_close_models_viewer(GtkWidget *toplevel) {
  TabbedWindow *tw = tabwin_of(toplevel);
  if (tw != nullptr && tw == tabmod) {
    // All the tabs go with the window, and tabwin_destroyed empties the slot, so the next model
    // gets a new window.
    gtk_widget_destroy(tw->window);
  }
}

int tabwin_open_dropped_uri(const char *data) {
  if (data == nullptr || strlen(data) <= 5 || strncmp(data, "file:", 5) != 0) {
    return 0;
  }
  const char *p = data + 5;
  if (strncmp(data, "file:///", 8) == 0) {
    p = data + 7; // keep the leading slash of the absolute path
  } else if (strncmp(data, "file://", 7) == 0) {
    p = data + 7;
  }
  size_t len = strcspn(p, "\r\n"); // only the first of a list
  bool editor = vemzo_is_editor();
  // The length is that of the escaped text, in which a space written as "%20" counts as three
  // characters.
  if (len >= 512 && !editor) {
    return 0;
  }
  std::string escaped(p, len);
  char *name = g_uri_unescape_string(escaped.c_str(), nullptr);
  // A malformed escape sequence gives null, and the drop is refused.
  if (name == nullptr) {
    return 0;
  }
  // the script editor program opens every kind of script it knows by its
  // suffix, and names a file too long to open rather than passing over it
  int role = editor ? script_type(name) : ROLE_SCRIPT_EDITOR;
  // A role of 0 means that the suffix is not one the program knows. The checks go from the name to
  // the disk, so a name that fails the first ones is not looked up at all.
  bool ok = role != 0 && (editor || g_str_has_suffix(name, ".inp")) &&
            g_file_test(name, G_FILE_TEST_IS_REGULAR) && g_access(name, R_OK) == 0;
  int opened = 0;
  // opened in an editor, never run
  if (ok && set_tryfile(name) == 0) {
    // The file name is not passed along here: set_tryfile has to succeed first, and do_open_script
    // is told only the role.
    opened = do_open_script(role);
  }
  g_free(name);
  return opened;
}

// Null while no such window is open. The pointer is good only until the window is closed, so it
// should be fetched again for each use; this goes for the next two functions as well.
GtkWidget *tabwin_script_window(void) {
  return tabtolmo != nullptr ? tabtolmo->window : nullptr;
}

GtkWidget *tabwin_foreign_window(void) {
  return tabalt != nullptr ? tabalt->window : nullptr;
}

GtkWidget *tabwin_models_window(void) {
  return tabmod != nullptr ? tabmod->window : nullptr;
}

namespace {

void handle_drop(GtkWidget *w, GdkDragContext *context, gint, gint, GtkSelectionData *sel,
                 guint info, guint time, gpointer) {
  // the text view would otherwise paste the dropped names into the script
  g_signal_stop_emission_by_name(w, "drag-data-received");
  int ok = 0;
  // Anything of five bytes or fewer cannot hold more than the "file:" prefix. A failed transfer
  // has a negative length and is turned away by the same test.
  if (info == 0 && sel != nullptr && gtk_selection_data_get_length(sel) > 5) {
    const guchar *raw = gtk_selection_data_get_data(sel);
    // Copying by length gives the string the closing zero that the C functions in
    // tabwin_open_dropped_uri rely on.
    std::string data(reinterpret_cast<const char *>(raw), gtk_selection_data_get_length(sel));
    ok = tabwin_open_dropped_uri(data.c_str());
  }
  // The drag is finished on every path, so that the source learns the outcome. The first FALSE is
  // the delete flag: the drop is a copy and the source must keep its file.
  gtk_drag_finish(context, ok ? TRUE : FALSE, FALSE, time);
}

} // namespace
