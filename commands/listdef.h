// Named lists defined from a selection of series: the main window's "Define or edit list"
// action and the completion callback of its one-list dialog.
#pragma once

typedef struct _GtkAction GtkAction;
typedef void *gpointer;
struct Selector;

// Action "DefineList": the one-list dialog (CMD_DEFINE_LIST, "Define list") over the main
// window, whose OK runs do_make_list.
void gui_define_list(GtkAction *action, gpointer data);

// OK of that dialog: the name typed in its entry (none: "No name was given for the list", 1;
// an invalid or conflicting name: its box, 1) gets the chosen series as a list (an empty
// choice only after "Really create an empty list?"; No leaves everything as it was, 1). The
// line "list NAME = ..." is logged and the core's report shown. 0 when the list was saved.
int do_make_list(Selector *sr);
