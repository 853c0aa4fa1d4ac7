// The standalone script editor's start-up and its one tabbed window: the
// command line, the files it names opened by suffix into tabs, and the
// window's end, which ends the program.
#pragma once

#include <gtk/gtk.h>

// What the command line asked for.
struct EditorOptions {
  bool version = false;   // --version / -v
  char **files = nullptr; // the file arguments (a NULL-terminated array, owned)
};

// Parses the command line with GTK's option parser (program name "vemzo").
// 0 on success; otherwise 1 with the parser's message in *errmsg (new text
// the caller frees). The files are left in opts->files.
int editor_parse_args(int *argc, char ***argv, EditorOptions *opts, char **errmsg);

// Frees what editor_parse_args left in opts.
void editor_options_clear(EditorOptions *opts);

// The editor role a file name's suffix asks for, else 0.
int editor_role_for_file(const char *fname);

// Makes fname the pending file: a name beginning with "." is made absolute
// against the current folder. A name that does not fit the 512-byte file
// buffers (at most 511 bytes) is refused with a message naming it and the
// pending file is left empty: 1; else 0.
int editor_set_tryfile(const char *fname);

// Opens the pending file in an editor tab by its suffix. An unknown suffix
// gives a new tolmo script and the warning "%s: not a recognized script
// file". With check set, a file that cannot be read leads to the start-up
// question (New script / Quit; Quit ends the program with status 1).
// Returns 1 when an editor was opened or a new script made.
int editor_open_tryfile(int check);

// Opens each named file in a tab (as the command line does); with no names
// a new tolmo script. Returns the number of tabs opened.
int editor_open_files(char **files);

// The tabbed window's toplevel, once made (NULL before and after).
GtkWidget *editor_window(void);
void set_editor(GtkWidget *window);

// The whole program after the program-kind switch: start-up, the main loop
// and the clean-up. Returns the exit status.
int editor_main(int argc, char **argv);
