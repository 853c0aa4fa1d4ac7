// Call-backs through which the core library reaches the program that uses it
// (the GUI registers them at start-up; the command-line programs leave them
// unset): working-folder changes, an activity pump during long work, the
// models the program holds, and the post-command hook of the executor.
#pragma once

#include <glib.h>

#include <vemzo/exec.h>

// A change of working folder asked for by a command ("set workdir"). The
// program's function makes path the working folder (vemzo_set_path_by_name)
// and reflects it; it returns 0 or the library's error code.
typedef int (*WorkdirCallback)(const char *path);
void set_workdir_callback(WorkdirCallback func);

// Makes path the working folder: through the registered callback when there
// is one, else vemzo_set_workdir. 0 or an error code (message set).
int vemzo_change_workdir(const char *path);

// Called during long work (each script line, loop iteration and flush) so
// that the program can let pending events through; NULL removes it.
typedef void (*ShowActivityFunc)(void);
void set_show_activity_func(ShowActivityFunc func);

// Runs the activity function when one is registered.
void vemzo_show_activity(void);

// The program's model-list hook: given NULL it returns a new GList of the
// Model records it holds (the caller frees the list, not the models); given a
// list it lets go of those models (windows closed, dropped from its session),
// frees the list and returns NULL.
typedef GList *(*GuiModelListCallback)(GList *list);
void set_gui_model_list_callback(GuiModelListCallback func);

// The models the program holds (a new list, caller g_list_frees), NULL when
// none or no hook is registered.
GList *vemzo_get_gui_models(void);

// Hands list (taken over) to the program's hook to let go of the models.
// Without a hook the list is just freed.
void vemzo_send_gui_models(GList *list);

// The post-command hook every new ExecState starts with
// (vemzo_exec_state_init installs it; vemzo_exec_state_set_callback may
// replace it per state). NULL removes it.
void set_gui_callback(ExecCallback func);
ExecCallback get_gui_callback(void);

// Forgets every registered hook (libvemzo_cleanup calls it).
void vemzo_hooks_clear(void);
