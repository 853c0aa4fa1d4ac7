// The script editor's toolbars and menus (see editor_menus.h).
#include "editor/editor_menus.h"

#include "windows/viewers.h"

#include <glib/gi18n.h>

const ToolbarItem editbar_items[] = {
    {N_("New window"), "gtk-new", nullptr, 14},
};
const int n_editbar_items = static_cast<int>(sizeof editbar_items / sizeof editbar_items[0]);

void vwin_add_editbar(ViewerWindow *vwin, unsigned flags) {
  (void)flags;
  if (vwin == nullptr || vwin->window == nullptr) {
    return;
  }
  // Until the editor's own table is complete the viewer's bar stands in.
  vwin_add_viewbar(vwin, flags);
}

ToolCallback editbar_get_callback(ToolCallback func, int id, int role) {
  (void)id;
  (void)role;
  return func;
}

GtkWidget *editor_build_text_popup(ViewerWindow *vwin) {
  return build_text_popup(vwin);
}

void editor_save_as_callback(GtkWidget *w, ViewerWindow *vwin) {
  (void)w;
  (void)vwin;
  g_printerr("Save as is not available yet in the editor\n");
}

void editbar_help_call(const char *action, ViewerWindow *vwin) {
  (void)vwin;
  g_printerr("Help \"%s\" is not available yet in the editor\n", action != nullptr ? action : "");
}

void editor_stock_icons_init(void) {
  vemzo_stock_icons_init();
}
