// The session: the models, graphs and texts the user saved as icons, its
// session file and working folder, and the flags that say it changed.
#pragma once

// Resets the session's name, file name, object lists and flags. Called once
// at start-up before the main window exists.
void session_init(void);

// Frees the session's object lists and notes; with on_exit set (program exit)
// its working folder in the dot directory is removed as well.
void free_session(int on_exit);

// 1 when a session file name is set, else 0.
int session_file_is_open(void);

// Non-zero when the session has unsaved changes.
int session_is_modified(void);

// Non-zero when a session is open.
int session_is_open(void);

// Non-zero when a dataset is loaded or the session holds saved objects.
int have_session_objects(void);

// Whether commands were written to the command log in this run; the setter
// notes that they were (cleared when the session closes).
int get_commands_recorded(void);
void set_commands_recorded(void);

// Flags the session as changed and not saved.
void mark_session_changed(void);
