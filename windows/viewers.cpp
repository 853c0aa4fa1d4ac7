// The ViewerWindow record and its constructors: every window that shows
// something is made here, with its toplevel, content box and focus tracking.
#include "windows/viewers.h"

#include <glib/gstdio.h>

#include "core/base_utils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "windows/focus.h"

unsigned int vwin_presets = 0;
int main_winpos = GTK_WIN_POS_CENTER;

namespace {

ViewerWindow *alloc_record(int role, void *data) {
  auto *vwin = static_cast<ViewerWindow *>(mymalloc(sizeof(ViewerWindow)));
  if (vwin == nullptr) {
    vwin_presets = 0;
    return nullptr;
  }
  memset(vwin, 0, sizeof *vwin);
  vwin->data = data;
  vwin->role = role;
  vwin->flags = vwin_presets;
  vwin_presets = 0;
  return vwin;
}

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
    vwin->window = vbox;
    return vwin;
  }

  vwin->window = vemzo_gtk_window();
  if (title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(vwin->window), title);
  }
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
    gtk_paned_pack1(GTK_PANED(vwin->main_paned), vwin->vbox, TRUE, FALSE);
  } else {
    gtk_container_add(GTK_CONTAINER(vwin->window), vwin->vbox);
  }

  if (parent != nullptr) {
    vwin_add_child(parent, vwin);
  }

  if (role == ROLE_MAIN_WINDOW) {
    gtk_window_set_position(GTK_WINDOW(vwin->window), static_cast<GtkWindowPosition>(main_winpos));
  } else {
    g_signal_connect(vwin->window, "destroy", G_CALLBACK(free_windata), vwin);
    gtk_window_set_position(GTK_WINDOW(vwin->window), GTK_WIN_POS_MOUSE);
  }

  // Titled windows join the window list once that module is part of the program.

  return vwin;
}

ViewerWindow *vemzo_viewer_new(int role, const char *title, void *data) {
  return vemzo_viewer_new_with_parent(nullptr, role, title, data);
}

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
  return vwin;
}

void preset_viewer_flag(unsigned int flags) {
  vwin_presets = flags;
}

void set_main_winpos(int pos) {
  main_winpos = pos;
}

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
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top)) {
    gtk_window_present(GTK_WINDOW(top));
  }
}

void vemzo_viewer_destroy(ViewerWindow *vwin) {
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr) {
    gtk_widget_destroy(top);
  }
}

void vemzo_viewer_set_title(ViewerWindow *vwin, const char *title) {
  GtkWidget *top = vwin_toplevel(vwin);
  if (top != nullptr && GTK_IS_WINDOW(top) && title != nullptr) {
    gtk_window_set_title(GTK_WINDOW(top), title);
  }
}

void vwin_add_child(ViewerWindow *parent, ViewerWindow *child) {
  if (parent == nullptr || child == nullptr) {
    return;
  }
  for (int i = 0; i < parent->n_children; i++) {
    if (parent->children[i] == nullptr) {
      parent->children[i] = child;
      child->parent = parent;
      return;
    }
  }
  auto *grown = static_cast<ViewerWindow **>(
      myrealloc(parent->children, (parent->n_children + 1) * sizeof(ViewerWindow *)));
  if (grown == nullptr) {
    return;
  }
  parent->children = grown;
  parent->children[parent->n_children++] = child;
  child->parent = parent;
}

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

void vwin_record_action(ViewerWindow *vwin, GtkAction *action) {
  if (vwin != nullptr && vwin->window != nullptr && action != nullptr) {
    g_object_set_data(G_OBJECT(vwin->window), gtk_action_get_name(action), action);
  }
}

void vwin_action_set_sensitive(ViewerWindow *vwin, const char *name, gboolean s) {
  if (vwin == nullptr || vwin->window == nullptr || name == nullptr) {
    return;
  }
  auto *action = static_cast<GtkAction *>(g_object_get_data(G_OBJECT(vwin->window), name));
  if (action != nullptr) {
    gtk_action_set_sensitive(action, s);
  }
}

void free_windata(GtkWidget *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr) {
    return;
  }
  if (vwin->parent != nullptr) {
    ViewerWindow *p = vwin->parent;
    for (int i = 0; i < p->n_children; i++) {
      if (p->children[i] == vwin) {
        p->children[i] = nullptr;
      }
    }
  }
  for (int i = 0; i < vwin->n_children; i++) {
    if (vwin->children[i] != nullptr) {
      vwin->children[i]->parent = nullptr;
    }
  }
  g_free(vwin->children);
  if (vwin->ui != nullptr) {
    g_object_unref(vwin->ui);
  }
  if ((vwin->flags & VWIN_FLAG_DELETE_FILE) && vwin->filename[0] != '\0') {
    g_remove(vwin->filename);
  }
  g_free(vwin);
}
