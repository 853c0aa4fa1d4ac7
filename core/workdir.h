// The working directory: its dialog (directory, start-up choice, file-chooser folder), the
// start directory and the setter that a command changing the directory reaches.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;

// Opens the working-directory dialog over the main window, or raises the open one, and
// returns the dialog at once.
GtkWidget *open_workdir_dialog(void);
// Callback of the action "WorkingDir": the same, but a dialog opened here is waited for (the
// call returns once it has closed); a raised one returns at once.
void workdir_dialog0(void);
// The same from a click on the main window's working-directory label ("button-press-event").
int workdir_dialog1(GtkWidget *widget, GdkEventButton *event, void *data);

// The open working-directory dialog, or NULL.
GtkWidget *workdir_dialog_window(void);

// Puts a folder chosen with the Browse button into the dialog's combo box entry.
void set_working_dir_callback(GtkWidget *combo, const char *path);

// Makes text the working directory as Apply and OK do: a text longer than a directory
// setting holds is refused with a message naming the working directory; a directory the
// core library refuses is shown with its message and leaves the recent working directories.
// On success the workdir setting follows, the text tops the recent list and the main
// window's label is updated. Returns 0 or the error code.
int apply_working_dir(const char *text);

// Start-up, right after the configuration is read: with the usecwd setting on, the working
// directory becomes $VEMZO_STARTDIR or else the current directory; a refusal is reported on
// standard error and the configured directory stays.
void set_vemzo_startdir(void);
