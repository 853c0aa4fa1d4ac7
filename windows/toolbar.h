// Toolbars of viewer windows and of the main window, the right-click text
// menu of viewers (built from the same table of tools), the program's stock
// icons, and the temporary bar a window shows while a script streams its
// output into it: a Stop button and a spinner.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// The "clicked"/"activate" handler of a tool: the button (or menu item) and
// the viewer (or, for the main toolbar, the main window's record).
using ToolCallback = void (*)(GtkWidget *w, ViewerWindow *vwin);

// One row of a toolbar table. tooltip is untranslated and doubles as the
// label of the item in the text menu; stock_id is the program's stock id
// ("gtk-save", "vemzo-calc"...). In the viewer table id is the item id the
// selection rule tests; in the main table a flag (1: left out when the
// console is embedded in the main window).
struct ToolbarItem {
  const char *tooltip;
  const char *stock_id;
  ToolCallback callback;
  int id;
};

// Flags of vwin_add_viewbar.
enum ViewbarFlags : unsigned {
  VIEWBAR_EDITABLE = 1u, // the text is editable: Save is offered
  VIEWBAR_HAS_TEXT = 2u  // program output that may be saved as a session icon
};

// GtkIconSize of toolbars: GTK_ICON_SIZE_MENU, or GTK_ICON_SIZE_LARGE_TOOLBAR
// with 24-pixel icons.
extern GtkIconSize toolbar_icon_size;

// Registers the stock icons once (later calls do nothing): the images of the
// compiled icon bundle (dark variants under a dark theme; 16 or 24 pixels by
// the icon-size setting) and the built-in images. Missing images are
// reported on standard error, one a line, and left out.
void vemzo_stock_icons_init(void);

// The freedesktop icon name that stands for a stock id ("gtk-save" ->
// "document-save"); the program's own ids ("vemzo-...") are returned as they
// are. NULL stays NULL.
const char *vemzo_icon_name(const char *stock_id);

// Whether an image is registered under the stock id (after
// vemzo_stock_icons_init), for the program's own ids.
bool vemzo_stock_icon_registered(const char *stock_id);

// The image of one of the program's own bundle icons at 16 or 24 pixels,
// its dark variant when dark is asked for and the icon has one; NULL when
// the id is not a bundle icon or the bundle cannot be read. Caller unrefs.
GdkPixbuf *vemzo_stock_icon_pixbuf(const char *stock_id, int pixels, bool dark);

// A new image of the stock id at the given size (own ids from the registered
// icons, gtk-* ids from the desktop theme).
GtkWidget *vemzo_stock_image(const char *stock_id, GtkIconSize size);

// A tool item holding the Windows button (its icon, tooltip and accessible
// name "Windows"), whose "button-press-event" calls on_press with data.
GtkToolItem *winlist_tool_item(GCallback on_press, gpointer data);

// A new icon-only toolbar at toolbar_icon_size without an overflow arrow.
// Given NULL it is named "vemzo_toolbar" and drawn without a shadow.
GtkWidget *vemzo_toolbar_new(GtkWidget *menubar);

// Sets the item's translated tooltip, with its shortcut "%s (%s)" for Save,
// Run, Copy, Find, Replace and Clear.
void vemzo_tool_item_set_tip(GtkWidget *item, const ToolbarItem *tool);

// Sets text (untranslated) as the widget's tooltip.
void vemzo_tooltips_add(GtkWidget *w, const char *text);

// A button for the item whose "clicked" calls func with data, 30 pixels
// wide, inserted into the toolbar at pos (-1: at the end).
GtkToolItem *vemzo_toolbar_insert(GtkWidget *tbar, const ToolbarItem *item, ToolCallback func,
                                  void *data, int pos);

// Inserts the item into vwin's toolbar (mbar) at pos: with a popup menu a
// button that pops it up below itself, else a button calling func with
// vwin. A Run button also runs the script silently on a right-button press.
GtkToolItem *vwin_toolbar_insert(const ToolbarItem *item, ToolCallback func, GtkWidget *popup,
                                 ViewerWindow *vwin, int pos);

// The selection rule: the callback the window gets for the row (func, its
// id), or NULL when the row is not offered to the window.
ToolCallback tool_item_get_callback(ToolCallback func, int id, ViewerWindow *vwin, bool latex_ok,
                                    bool sortable, bool formattable, bool editable);

// Builds the viewer's toolbar from the tool table and packs it
// (vwin_pack_toolbar). flags: ViewbarFlags.
void vwin_add_viewbar(ViewerWindow *vwin, unsigned flags);

// Packs the viewer's toolbar or menu bar (mbar) at the top of its window: a
// tab hands it to its tabbed window; a script-output window whose Stop bar is
// up gets it back in its "top-hbox"; an embedded console gets its label.
void vwin_pack_toolbar(ViewerWindow *vwin);

// Adds the Windows button (the window list) at the end of the box holding
// the viewer's toolbar (mbar), once per box; for windows that pack their own
// toolbar row, such as browsers.
void vwin_add_winlist(ViewerWindow *vwin);

// The right-click text menu of a viewer (a new floating menu).
GtkWidget *build_text_popup(ViewerWindow *vwin);

// A popup menu that closes is destroyed once its chosen item (if any) has
// run: its "deactivate" comes before the item's "activate".
void destroy_popup_when_closed(GtkWidget *menu);

// "button-press-event" handler of viewer texts: the right button pops up
// build_text_popup. TRUE when handled.
gboolean text_popup_handler(GtkWidget *w, GdkEventButton *event, gpointer vwin);

// Connects text_popup_handler to the viewer's text, unless the text has the
// script editor's own right-click menu already.
void vwin_connect_text_popup(ViewerWindow *vwin);

// The main window's toolbar, in a new horizontal box packed at the start of
// box (the console button left out when the console is embedded).
void add_mainwin_toolbar(GtkWidget *box);

// Tools of the viewer table that the script editor's table uses too: New
// (a new script of the window's role), Open (the script chooser), Save,
// Print, Cut, Copy, and a tool that says "%s is not available yet" with its
// row's label (without a trailing "...").
void toolbar_new_callback(GtkWidget *w, ViewerWindow *vwin);
void file_open_callback(GtkWidget *w, ViewerWindow *vwin);
void save_callback(GtkWidget *w, ViewerWindow *vwin);
void window_print_callback(GtkWidget *w, ViewerWindow *vwin);
void vwin_cut_callback(GtkWidget *w, ViewerWindow *vwin);
void copy_callback(GtkWidget *w, ViewerWindow *vwin);
void tool_not_available(GtkWidget *w, ViewerWindow *vwin);

// Window actions of the viewer tools.
// Add to dataset: the window's results as new series (forecast window: the
// forecast); when series were added the series list is refilled and the data
// marked changed. A role without results to add does nothing.
void add_data_callback(GtkWidget *w, ViewerWindow *vwin);
// Add as matrix (cross-tabulation, coefficient intervals, lag-selection
// windows): asks for a valid matrix name ("vemzo: save matrix") and stores the
// window's table under it, saying "Saved matrix as %s".
void add_matrix_callback(GtkWidget *w, ViewerWindow *vwin);
// The coefficient-intervals window's confidence level dialog: OK recomputes
// the intervals for the chosen level and reprints the window's text.
void coeffint_set_alpha(GtkWidget *w, ViewerWindow *vwin);
// Digits of a model (3 to 6) or summary statistics window (3 to 5, 4 with
// option S): reprints the window at the chosen number, kept as "digits".
void display_digits_callback(GtkWidget *w, ViewerWindow *vwin);
// Copies the window's text into a new script editor; the command log's three
// header lines become "# logged commands".
void copy_to_editor(GtkWidget *w, ViewerWindow *vwin);
// Starts the calculator setting's program (split into an argument vector).
void tbar_calc(GtkWidget *w, ViewerWindow *vwin);

// Markdown in package help editors (roles 210 and 211).
// "Text status": plain literal text or markdown, kept as the view's "md".
void set_md_status(GtkWidget *w, ViewerWindow *vwin);
// Enters or leaves the Markdown preview: entering keeps the raw text on the
// toolbar ("raw_text") with change tracking blocked and shows it rendered,
// read-only; leaving puts the raw text back exactly and unblocks tracking, so
// the text and its changed state are as before.
void toggle_md_preview(GtkWidget *w, ViewerWindow *vwin);
// Tools, editability and cursor on (editing) or off (preview); Save follows
// the window's changed state.
void enable_markdown_editor(ViewerWindow *vwin, bool on);
// The raw text kept while the window previews it (borrowed), else NULL:
// saving takes this, never the rendered text.
const char *markdown_raw_text(const ViewerWindow *vwin);

// Print tools write the PDF file pdfname instead of showing the print dialog
// (tests and batch runs); NULL or "" brings the dialog back.
void set_print_export_path(const char *pdfname);

// The tables, for tests and for menus built from them.
extern const ToolbarItem viewbar_items[];
extern const int n_viewbar_items;
extern const ToolbarItem mainbar_items[];
extern const int n_mainbar_items;

// Puts the temporary Stop bar at the top of the viewer: a toolbar with one
// "Stop" button (do_stop_script) and a running spinner (vwin_start_wait).
// A normal bar packed before in the window's "top-hbox" is taken out of the
// box and kept alive for vwin_reinstate_toolbar. Pending events are let
// through before it returns, so the bar is on screen.
void vwin_add_tmpbar(ViewerWindow *vwin);

// Takes the temporary Stop bar away again (its spinner stopped first) and
// puts back the normal bar, window-list button and finder that
// vwin_add_tmpbar took out. Nothing without a "top-hbox".
void vwin_reinstate_toolbar(ViewerWindow *vwin);
