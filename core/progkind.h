// Which program the shared window code is running in: the GUI program or the
// standalone script editor. The few shared functions that behave differently
// in the editor ask vemzo_is_editor(); the editor installs its own toolbar
// and menu functions through the hooks here, so that the shared library never
// depends on editor/.
#pragma once

struct ViewerWindow;
typedef struct _GtkWidget GtkWidget;

// Marks this process as the script editor. Called once by vemzo_edit's main
// before any window is built; the GUI program never calls it.
void vemzo_set_editor_program(void);

// True in the script editor, false in the GUI program.
bool vemzo_is_editor(void);

// The editor's toolbar builder (flags: the editor's own bit set), called by
// the shared viewer constructors in the editor in place of the GUI's
// toolbar. Unset (NULL) in the GUI program.
typedef void (*EditorToolbarHook)(ViewerWindow *vwin, unsigned flags);

// The editor's right-click menu of a window's text (a new floating menu).
typedef GtkWidget *(*EditorPopupHook)(ViewerWindow *vwin);

// The editor's Save as by window role.
typedef void (*EditorSaveAsHook)(GtkWidget *w, ViewerWindow *vwin);

// The set of functions the editor program installs; any member may be NULL.
struct EditorHooks {
  EditorToolbarHook add_toolbar;
  EditorPopupHook build_text_popup;
  EditorSaveAsHook save_as;
};

// Installs the editor's hooks (copied); called by vemzo_edit after
// vemzo_set_editor_program().
void vemzo_set_editor_hooks(const EditorHooks *hooks);

// The installed hooks: never NULL; members are NULL until installed.
const EditorHooks *vemzo_editor_hooks(void);
