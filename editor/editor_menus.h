// The script editor's toolbars and menus: one table of tools filtered by
// the window's role, the text's right-click menu built from the same table,
// the Save as choice by role, the Help menu of tolmo editors and the
// editor's stock icons.
#pragma once

#include "windows/toolbar.h"

struct ViewerWindow;

// The editor's tools, in toolbar order. id is the item id the role filter
// tests (see editbar_get_callback).
extern const ToolbarItem editbar_items[];
extern const int n_editbar_items;

// Builds the window's toolbar from editbar_items filtered by its role, sets
// the object data "save_button", "save_as_button", "exec_item" and
// "stderr_item" on it, links the split-pane buttons and packs it
// (vwin_pack_toolbar). flags: EditorBarFlags (core/progkind.h). This is what the shared viewer
// constructors call in the editor program.
void vwin_add_editbar(ViewerWindow *vwin, unsigned flags);

// The role filter: func when the row with item id is offered to a window of
// role, else NULL.
ToolCallback editbar_get_callback(ToolCallback func, int id, int role);

// The row's translated tooltip, with its shortcut "%s (%s)" for Save, Run,
// Copy, Find and Replace.
void editor_tool_item_set_tip(GtkWidget *item, const ToolbarItem *row);

// Appends the row to vwin's toolbar: with a popup menu a button that pops it
// up, else a tool button calling func with vwin ("New tab" as the tip of New
// in a tabbed window).
GtkToolItem *editor_toolbar_insert(const ToolbarItem *row, ToolCallback func, GtkWidget *popup,
                                   ViewerWindow *vwin);

// The right-click menu of an editor window's text (a new floating menu):
// a tolmo editor offers Copy, Paste, Find, Replace and Undo; other windows
// the rows their toolbar offers, except the split panes. Paste only with
// text on the clipboard, Undo only when something can be undone.
GtkWidget *editor_build_text_popup(ViewerWindow *vwin);

// Save as by the window's role: a file chooser for the script kind, or for
// plain text in an output window.
void editor_save_as_callback(GtkWidget *w, ViewerWindow *vwin);

// The chooser action of Save as for the window (FileChooserAction), 0 when
// its role has none.
int editor_save_as_action(ViewerWindow *vwin);

// The tolmo editor's Help menu: "TextCmdRef" (command reference),
// "FuncRef" (function reference) and "About" (the about box).
void editbar_help_call(const char *action, ViewerWindow *vwin);

// The editor's stock icons, registered once per run: the bundle's eight
// pictures at 16 or 24 pixels (24 on a high-density screen with the
// automatic icon size, or with the "large" setting) and the built-in ones.
// As the editor's start-up calls it before any window is made, it also
// installs the hooks (editor_menus_install_hooks).
void editor_stock_icons_init(void);

// Installs the toolbar, text menu, Save as, Run and Stop into the shared
// window code's editor hooks (again does no harm).
void editor_menus_install_hooks(void);
