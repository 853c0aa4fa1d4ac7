// Start-up and shutdown of the GUI program vemzo, its main window and the
// program-wide state that every window reads.
#pragma once

#include <gtk/gtk.h>

struct Dataset;
struct Model;
struct ViewerWindow;

// Size of the program's fixed file-name buffers (at most 511 bytes and a NUL).
constexpr int MAXLEN = 512;

// The dataset in use (made at start-up, never replaced), the working model
// and the main window's record.
extern Dataset *dataset;
extern Model *model;
extern ViewerWindow *mdata;

// The pending file to open, and the current data and script file names.
extern char tryfile[MAXLEN];
extern char datafile[MAXLEN];
extern char scriptfile[MAXLEN];

// Data loaded / modified bits (0: no data).
extern int data_status;

// Scale of the interface, from the application font.
extern float gui_scale;

// The program's translations (the "vemzo" domain of the installation's
// locale folder), left off when VEMZO_LANG is "english" or "C".
void gui_nls_init(void);

// The option parser of the GUI programs: the entries (translation domain
// "vemzo"), the text on naming a file, and GTK's own options, which do not
// open the display. The caller frees it.
GOptionContext *program_option_context(const GOptionEntry *entries);

// Runs the GUI program with its command line; returns the exit status.
int vemzo_main(int argc, char **argv);

// Makes the file named on the command line the pending file, as start-up
// does before opening it: a "file://" address becomes its path, a name that
// is not UTF-8 is converted, and a name beginning with '.' is joined to the
// current folder ("." and ".." resolved). 1 for a name of 512 bytes or
// more (the pending file is then unchanged), else 0.
int set_startup_tryfile(const char *arg);

// Whether --ignore was given (the configuration file is then neither read nor
// written).
int should_ignore_rc(void);

// The scale a font name implies: the number after its last blank divided by
// 10 when it lies strictly between 10 and 50, else 1.0.
float scale_from_font(const char *fontname);

// The main window's default size for a GUI scale, a screen (0 by 0 when there
// is none) and whether the console is embedded.
void compute_mainwin_size(float scale, int screen_width, int screen_height, int embedded,
                          int *width, int *height);

// The configure-event handler of the main window: keeps the settings
// main_width, main_height, main_x and main_y up to date. Returns FALSE.
gboolean mainwin_config(GtkWidget *w, GdkEventConfigure *event, gpointer data);

// Builds the main window (mdata) with its menus, status row and series list,
// and shows it. Returns 0, or 1 when it could not be made (the reason has
// been reported).
int vemzo_make_main_window(void);

// The main window's action group, once the main window exists.
GtkActionGroup *main_action_group(void);

// The console's window record (role ROLE_CONSOLE) with its text view: in a
// window of its own titled "vemzo console", or, with the console embedded,
// a content box for the main window's split. hsize is the width in
// characters, vsize the height in pixels. NULL when it could not be made.
ViewerWindow *console_window(int hsize, int vsize);

// Lets pending events through; the core library calls it during long work,
// at every line and loop iteration, so it does so at most every few
// milliseconds.
void gui_show_activity(void);

// Lets the next call of gui_show_activity through at once: a run (a script,
// a console or command-entry line) starts with it, so that its first line
// already sees pending events.
void gui_show_activity_restart(void);

// Writes "Out of memory!" to standard error and exits with status 1.
[[noreturn]] void noalloc(void);
