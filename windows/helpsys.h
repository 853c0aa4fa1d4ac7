// The help system: reading the help files into topic trees, the command,
// function and GUI help windows with their navigator, context help by help
// code, and help on the word under the cursor in editors and the console.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;
struct ToolbarItem;

// Help file format (all three kinds). A topic begins at a topic line: a
// newline, then '#', then a character that is neither '#' nor the end of the
// text ('#' as the file's first byte never begins a topic). The line carries
// the topic name (at most 31 characters) and a section word (at most 47),
// separated by blanks; a line without both is no topic. The GUI help's topic
// lines also carry the page title in double quotes:
//   # word section "Title"
// A topic's position is the byte offset of its '#' in the file's text.

// True when the command reference (and with it the GUI help), respectively
// the function reference, in use is a translation; only then are the English
// help windows consulted as fallbacks. Set once by helpfile_init.
extern int translated_cmdref;
extern int translated_fnref;

// Sets the translation flags from the core library (called at start-up, and
// again by tests after they change the installation folder or the language).
void helpfile_init(void);

// GUI help codes of topics that are no commands: row 0 ("nothing") is never
// matched, lookups run from row 1 to the row whose code is -1. A word's code
// is that of its first row; rows with the same word stand next to each other.
struct GuiHelpItem {
  int code;
  const char *word;
};
extern const GuiHelpItem gui_help_items[];

// The topic tree of a help role (224-229), built on first use and kept for
// the life of the program: a GtkTreeStore of (string name, int position, int
// index). Row 0 is "Index" (position 0, index 0); then a row per section in
// the order of first occurrence, with its topics as children. The index is
// the command's help index (command help), the 1-based order in the file
// (function help), or the command number / gui_help_items code / -1 (GUI
// help). NULL for another role or an unreadable file (retried on the next
// call). The tree stays the help system's; do not unref it.
GtkTreeStore *get_help_topics_tree(int role);

// Forgets every topic tree (tests change the help files between cases).
void help_topics_trees_reset(void);

// Position of the first topic (in tree order) whose index equals idx in the
// role's tree; 0 when none.
int help_pos_from_index(int idx, int role);

// Column col (1: position, 2: index) of the first topic named exactly word in
// the role's tree; 0 when none.
int help_attr_from_word(const char *word, int role, int col);

// The index of the function topic named exactly word in role (226 or 229);
// 0 when none. Used for function links.
int function_help_index_from_word(const char *word, int role);

// The gui_help_items code of the first row (from row 1) whose word equals
// word; -1 when none. Used for GUI help links.
int extra_command_number(const char *word);

// Finds help for a typed or clicked word (only its first 15 characters
// count). On entry *role is 224 (start with the commands) or 226 (functions
// only). Returns the topic's position (0 when nothing is found) and sets
// *idx to the topic's index and *role to the role it was found in (224, 227,
// 226 or 229).
int help_pos_from_string(const char *word, int *idx, int *role);

// The page title of a GUI help topic line: the text between its first and
// last double quote when at least one character lies between them, else
// "Missing string". A new g_malloc'd string.
char *quoted_help_string(const char *line);

// Help for a help code (a command code up to 148 or a GUI code from
// gui_help_items): the GUI help's topic, then the English GUI help (when
// translated), the command reference, the English command reference; else
// the warning "Sorry, no help is available".
void show_gui_help(int code);

// Where show_gui_help finds code's topic: its position (0 when there is
// none), with *idx the topic's index (a later code of a GUI word becomes the
// word's first code) and *role the help role it is in.
int gui_help_pos(int code, int *idx, int *role);

// From help links and the help popup: codes of 150 and more go to
// show_gui_help; otherwise the command reference (English when english is
// set) at that command's topic, or at its index page for code 0 or less.
void command_help_callback(int code, int english);

// The function reference (English when english is set) at the topic of that
// index (the index page for 0).
void function_help_callback(int idx, int english);

// Menu and toolbar handler: "TextCmdRef" (or a NULL action) opens the
// command reference at its index page, "FuncRef" the function reference,
// "PkgHelp" the GUI help's "packages" topic; other names do nothing.
void display_text_help(GtkAction *action);

// display_text_help by action name (menus built without GtkActions).
void display_text_help_by_name(const char *name);

// Toolbar tools: "Help on command" puts the viewer into help-query mode (the
// question-arrow pointer and VWIN_FLAG_HELP_QUERY: the next click on a word
// shows its help); "Help" shows the GUI help for the window's role.
void activate_script_help(GtkWidget *w, ViewerWindow *vwin);
void window_help(GtkWidget *w, ViewerWindow *vwin);

// "button-release-event" handler of script editors and the console (also
// called by F1 and the "Help on command" tool after they set
// VWIN_FLAG_HELP_QUERY): while the flag is set, shows help for the word at
// the insert cursor ("Sorry, help not found" when there is none), then
// clears the flag and restores the text pointer. Always FALSE.
gboolean interactive_script_help(GtkWidget *widget, GdkEventButton *event, ViewerWindow *vwin);

// Help for a word typed after "help" in the console or a script run from the
// GUI: 0 when a topic was shown, 1 when none was found (the caller reports).
int gui_console_help(const char *word);

// Shows the topic at pos (0: the index page) of role's help window, making
// the window when it is not open (at most one per role) and moving the
// navigator to idx. A negative pos gives "Sorry, this item not yet
// implemented!".
void real_do_help(int idx, int pos, int role);

// Records idx as the topic shown (active_var) and selects its navigator row
// (the "Index" row for 0), expanding the tree down to it.
void helpwin_set_topic_index(ViewerWindow *vwin, int idx);

// The toolbar of a command or function help window: Larger, Smaller, "Show
// English help" (only over a translated reference), the Windows button and
// the finder (not in GUI help).
void set_up_helpview_menu(ViewerWindow *vwin);

// The toolbar items of help windows ("Show English help" has id 255); the
// row with a NULL tooltip ends the table.
extern const ToolbarItem help_tools[];

// Puts the topic navigator into the left side of paned; 1 when the role has
// no topic tree (no navigator), else 0.
int add_help_navigator(ViewerWindow *vwin, GtkWidget *paned);

// "Show English help": the current topic in the English window of the same
// kind (224 -> 227, 225 -> 228, 226 -> 229); other roles do nothing.
void en_help_callback(GtkWidget *item, ViewerWindow *vwin);

// The help window of role (224-229) over the help file at path: the whole
// text becomes the window's data. NULL when the file cannot be read (the
// reader has reported it). The window belongs to itself (destroying it frees
// the record).
ViewerWindow *view_help_file(const char *path, int role);

// The two panes of a reference window: the navigator on the left, text in a
// scrolled window on the right, packed into the viewer's vbox.
void help_panes_setup(ViewerWindow *vwin, GtkWidget *text);

// The open help window of role, or NULL.
ViewerWindow *help_window_for_role(int role);
