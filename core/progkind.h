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

// Flags the shared viewer constructors pass to the editor's toolbar builder.
enum EditorBarFlags : unsigned {
  EDITOR_BAR_EDITABLE = 1u,   // an editable script: Save is offered
  EDITOR_BAR_TEXT_OUTPUT = 2u // program output, saved as plain text
};

// The editor's toolbar builder (flags: EditorBarFlags), called by the shared
// viewer constructors in the editor in place of the GUI's toolbar.
typedef void (*EditorToolbarHook)(ViewerWindow *vwin, unsigned flags);

// The editor's right-click menu of a window's text (a new floating menu).
typedef GtkWidget *(*EditorPopupHook)(ViewerWindow *vwin);

// The editor's Save as by window role.
typedef void (*EditorSaveAsHook)(GtkWidget *w, ViewerWindow *vwin);

// Run and Stop of an editor's script (Ctrl+R, Ctrl+Alt+K in the shared key
// handlers).
typedef void (*EditorRunHook)(ViewerWindow *vwin);

// The set of functions the editor program installs; any member may be NULL
// (the shared code then does nothing for it, or says what is missing).
struct EditorHooks {
  EditorToolbarHook add_toolbar;    // the editor's toolbar by role
  EditorPopupHook build_text_popup; // the text's right-click menu
  EditorSaveAsHook save_as;         // Save as by role
  EditorRunHook run_script;         // start a run of the editor's text
  EditorRunHook cancel_run;         // stop the editor's run, if one goes on
};

// Installs the editor's hooks (copied); called by vemzo_edit after
// vemzo_set_editor_program().
void vemzo_set_editor_hooks(const EditorHooks *hooks);

// The installed hooks: never NULL; members are NULL until installed.
const EditorHooks *vemzo_editor_hooks(void);
