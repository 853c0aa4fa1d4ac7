// The command log: every command the user ran, as tolmo lines, kept in a
// private temporary file or in a saved session's "session.inp", with its viewer.
#pragma once

#include <gtk/gtk.h>

// Opens the log: the session's log for appending (with a "re-started" line)
// when one is tied, else a new temporary log with its three header lines.
// 0, or the error code (E_FOPEN) with the message set.
int logfile_init(void);

// Writes one plain entry. 0; 1 for an absent or empty line; 0 without writing
// for "quit" and "exit"; or the log's error code. With no_wrap clear a line of
// 75 characters or more is wrapped at blanks outside quotes.
int add_command_to_stack(const char *line, int no_wrap);

// Writes one entry for model id, preceded by the "# model <id>" header when
// the previous model entry was for another model (or a plain entry came
// between). 0, 1 for an empty line, or the log's error code.
int add_model_command_to_stack(const char *line, int id, int no_wrap);

// Writes one entry to the file and the open viewer, wrapping as above.
int real_write_log_entry(const char *line, int no_wrap);

// Cuts a text longer than limit in place at the last blank outside double
// quotes before column limit, else at the first such blank after it; a text
// with no blank outside quotes is left whole (a token is never split). Inside
// quotes a backslash escapes the next character, as the parser reads it.
void log_trim_to_length(char *text, int limit);

// The whole log as a new string (caller g_frees), or NULL when no plain entry
// has been written (then *err is 0) or the file cannot be read (*err set).
char *get_logfile_content(int *err);

// Opens or raises the log viewer (an action callback; its arguments are not used).
void view_command_log(GtkAction *action = nullptr, gpointer data = nullptr);

// True when w is the log viewer's window.
bool is_command_log_viewer(GtkWidget *w);

// Closes the log and resets its state (session close, shutdown).
void free_command_stack(void);

// Ties the log to a session folder or releases it. code: 0 session saved under
// a new name, 1 saved again, 2 session opened, 3 session with data closed,
// 4 session without data closed. When the temporary log cannot be moved into
// the session the log goes on where it was and the user is warned; the
// result is then the error code, else 0.
int set_session_log(const char *dirname, int code);

// Closes a log that writes to a session file (before the folder moves); the
// next entry reopens it.
void maybe_suspend_session_log(void);

// Writes a block line by line: the first line (when given), every non-blank
// line of buf trimmed, then the last line (when given); under model
// model_id's header when model_id > 0.
int record_command_block_from_buf(const char *buf, const char *startline, const char *endline,
                                  int model_id);

// The file behind the log ("" when none is open or tied); borrowed.
const char *command_log_filename(void);
