// The standalone script editor's start-up and its one tabbed window: the
// command line, the files it names opened by suffix into tabs, and the
// window's end, which ends the program.
#pragma once

#include <gtk/gtk.h>

// What the command line asked for.
struct EditorOptions {
  gboolean version = FALSE; // --version / -v
  char **files = nullptr;   // the file arguments (NULL-terminated, owned), or NULL
};

// Parses the command line with GTK's option parser (translation domain
// "vemzo"); GTK's own options are taken too, without opening the display.
// 0 on success; otherwise 1 with the parser's message in *errmsg (new text
// the caller frees). The file arguments are left in opts->files.
int editor_parse_args(int *argc, char ***argv, EditorOptions *opts, char **errmsg);

// Frees what editor_parse_args left in opts.
void editor_options_clear(EditorOptions *opts);

// The editor role a file name's suffix asks for, else 0.
int editor_role_for_file(const char *fname);

// Makes fname the pending file as start-up does: a name beginning with "."
// is made absolute against the current folder. A name that does not fit the
// 512-byte file buffers (511 bytes and more) is refused with a message box
// naming it, never cut: the pending file is left empty and 1 returned; else 0.
int editor_set_tryfile(const char *fname);

// Opens the pending file in an editor tab by its suffix. An unknown suffix
// gives a new tolmo script and the warning "%s: not a recognized script
// file". With check set, a file that cannot be read leads to the start-up
// question (New script / Quit; Quit ends the program with status 1).
// Returns 1 when an editor was opened or a new script made.
int editor_open_tryfile(int check);

// Opens each named file in a tab, as the command line does (a name refused
// as too long opens nothing); when nothing could be opened, a new tolmo
// script. Returns the number of files opened.
int editor_open_files(char *const *files);

// What the windows need once GTK is up: the editor's toolbars, menus and
// run hooks in the shared window code, its stock icons and the application
// font of the settings.
void editor_init_windows(void);

// Ends the main loop once none of the program's windows is left on screen
// (the tabbed window ends it itself when it closes; a read-only view of an
// installed script may be the only window).
void editor_quit_with_last_window(void);

// The tabbed window's toplevel, once made (NULL before it and after it).
GtkWidget *editor_window(void);

// The whole program once the program-kind switch is set: start-up, the main
// loop and the clean-up. Returns the exit status.
int editor_main(int argc, char **argv);
