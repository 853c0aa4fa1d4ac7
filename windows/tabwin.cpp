// Tabbed windows for script editors, foreign-language editors and models.
#include "windows/tabwin.h"

#include "windows/viewers.h"

ViewerWindow *viewer_tab_new(int, const char *, void *) {
  return nullptr;
}
void show_tabbed_viewer(ViewerWindow *) {}
void tabwin_tab_set_title(ViewerWindow *, const char *) {}
const char *tabwin_tab_get_title(ViewerWindow *) {
  return nullptr;
}
void tabwin_tab_set_status(ViewerWindow *) {}
void tabwin_register_toolbar(ViewerWindow *) {}
void tabwin_tab_destroy(ViewerWindow *) {}
void tabwin_tab_present(ViewerWindow *) {}
void tabwin_navigate(ViewerWindow *, guint) {}
void undock_tabbed_viewer(GtkWidget *, ViewerWindow *) {}
void dock_viewer(GtkWidget *, ViewerWindow *) {}
int window_is_undockable(ViewerWindow *) {
  return 0;
}
int window_is_dockable(ViewerWindow *) {
  return 0;
}
void add_undock_popup_item(GtkWidget *, ViewerWindow *) {}
void add_dock_popup_item(GtkWidget *, ViewerWindow *) {}
void tabwin_register_dialog(GtkWidget *, GtkWidget *) {}
int tabwin_exit_check(GtkWidget *) {
  return 0;
}
void script_editor_show_new_open(ViewerWindow *, gboolean) {}
ViewerWindow *tabwin_get_editor_for_file(const char *, GtkWidget *) {
  return nullptr;
}
ViewerWindow *get_tab_for_data(const void *, GtkWidget *) {
  return nullptr;
}
ViewerWindow *window_get_active_vwin(GtkWidget *) {
  return nullptr;
}
int viewer_n_siblings(ViewerWindow *) {
  return 0;
}
int highest_numbered_var_in_tabwin(GtkWidget *, const Dataset *) {
  return 0;
}
GList *list_add_tabwin_models(GtkWidget *, GList *list) {
  return list;
}
void tabwin_close_models_viewer(GtkWidget *) {}
GtkWidget *tabwin_script_window(void) {
  return nullptr;
}
GtkWidget *tabwin_foreign_window(void) {
  return nullptr;
}
GtkWidget *tabwin_models_window(void) {
  return nullptr;
}
