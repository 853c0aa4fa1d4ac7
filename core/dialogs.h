// Message boxes and question dialogs, the report of a core-library error code,
// file-error reports, the number typed by the user, and the quit checks.
#pragma once

#include <gtk/gtk.h>

// Answers of every question dialog; closing a question counts as cancel.
enum AnswerCode { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_CANCEL = -1 };

// Byte limit of the plain message boxes: a longer text is cut (at a UTF-8
// character boundary) and followed by "...".
constexpr int MSGBOX_MAXLEN = 512;

// Shows a modal message box of the given GtkMessageType over parent (else the
// focus window, else the main window) and returns when the user closed it.
// A NULL text shows nothing. Text that is not UTF-8 is converted from the
// locale's encoding first.
void msgbox(const char *msg, int msgtype, GtkWidget *parent);

// Error, warning and information boxes; texts of 512 bytes or more are cut.
void errbox(const char *msg);
void warnbox(const char *msg);
void infobox(const char *msg);

// Formatted forms (at most 511 bytes, cut at a character boundary). A NULL
// format given to errbox_printf shows "Error" in a warning box.
void errbox_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warnbox_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void infobox_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The text a plain box shows for msg: the UTF-8 form of msg cut to fit the
// 512-byte limit. A new string; caller g_frees.
char *msgbox_text(const char *msg);

// Standard report of a core-library error code: 49 (stopped) as a warning,
// leaving the error state; otherwise the library's message in an error box
// (clearing the error state), or "Unspecified error" when there is none.
void gui_errmsg(int err);

// Warning box with the pending warning (err < 1) or the message of err;
// nothing when that text is empty.
void gui_warnmsg(int err);

// Shows the core library's pending warning, if any, uncut.
void maybe_warn(void);

// Error boxes for a file that could not be read or written: the library's
// pending message when set, else "Couldn't open %s" / "Couldn't write to %s".
void file_read_errbox(const char *fname);
void file_write_errbox(const char *fname);

// Error box for a file name longer than the program's file-name buffers
// allow (at most maxlen - 1 bytes): "%s: name too long (at most %d bytes)".
// A name that long would push the reason out of the box, whose text is cut
// at 512 bytes, so only its beginning and end are shown.
void name_too_long_errbox(const char *fname, int maxlen);

// Modal question with Yes and No (and Cancel with the flag): title NULL gives
// "vemzo"; parent NULL puts it over the main window. A help code above 0 adds
// a help button where context help exists. default_id, when non-zero, is the
// response made the default. Returns an AnswerCode; a window closed by its
// frame gives ANSWER_CANCEL.
int real_yes_no_dialog(const char *title, const char *msg, int cancel, int hcode, GtkWidget *parent,
                       int default_id);
int yes_no_dialog(const char *title, const char *msg, GtkWidget *parent);
int yes_no_cancel_dialog(const char *title, const char *msg, GtkWidget *parent);
int yes_no_help_dialog(const char *msg, int hcode, GtkWidget *parent);
// Yes/No over the main window with No as the default answer.
int no_yes_dialog(const char *title, const char *msg);

// Adds the message label (in a box with padding 12) to a dialog's content area.
void vemzo_dialog_add_message(GtkWidget *dlg, const char *msg);

// "clicked" handlers storing ANSWER_YES / ANSWER_NO in the int at p.
void set_ret_yes(GtkButton *b, int *p);
void set_ret_no(GtkButton *b, int *p);

// A number typed by the user: "na", "nan" or "." give NaN (err untouched); a
// decimal comma is accepted under a locale that uses one. On a bad number the
// code goes to *err, is reported with gui_errmsg and 0 is returned.
double gui_double_from_string(const char *str, int *err);

// The main window's quit check ("delete-event" handler and body of Quit).
// Stays (non-zero) while a blocking dialog is open (raised) or the console is
// busy, or when a window with unsaved text is kept open; then asks about an
// open session file (its data included), else (with the session prompt on)
// about the modified session or the recorded commands, else about modified
// data. A cancelled question, a session that cannot be saved, and data that
// were not saved after Yes (chooser cancelled, save failed) keep the program
// open. Otherwise writes the configuration (unless --ignore) and returns 0
// so that the program may end.
gboolean exit_check(GtkWidget *w = nullptr, GdkEvent *event = nullptr, gpointer data = nullptr);

// The Quit action: runs exit_check and ends the main loop when it allows.
void menu_exit_check(GtkAction *action = nullptr, gpointer data = nullptr);

// The save question at exit for the session (session non-zero) or for the
// record of the commands run (0), with the "Always prompt" check button. A
// blocking dialog; returns an AnswerCode (closing it counts as cancel).
int save_session_prompt(int session);

// "clicked" handler of the "Always prompt" check button: stores its state as
// the session-prompt setting.
void toggle_session_prompt(GtkToggleButton *b, gpointer data = nullptr);
