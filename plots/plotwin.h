// The plot window: a plot file the core has drawn shown as an image, with
// mouse coordinates, zoom, collections of quick successive plots paged in one
// window, and the entry points commands and the session call.
#pragma once

struct PlotWindow;
struct PlotSpec;
struct SessionGraph;
typedef struct _GtkWidget GtkWidget;

// The core's graph hook: shows the plot file the core has just written and
// drawn (vemzo_plotfile(); nothing when that name is empty) in a new window
// or, with the collection setting (32813) at 2, or at 1 within 1.25 s of the
// collection's last plot, as a page of the open collection.
void register_graph(void);

// While on, register_graph shows nothing: a plot saved under a name goes to
// the session, and is shown from there only when the line asks for it.
void set_graph_display_deferred(bool on);

// 1 when fname is the plot file register_graph showed last.
int plotfile_was_shown(const char *fname);

// Installs register_graph as the core's graph hook (the GUI's start-up).
void plot_window_init(void);

// Shows a plot file whose image ("vemzotmp.png" in the dot directory) has been
// made: title NULL gives "vemzo: graph"; sgraph the session graph it shows or
// NULL; collection the window a plot of the same size may join, or NULL.
// 0 or an error code (11 the file cannot be read; the window is not made).
int gnuplot_show_png(const char *plotfile, const char *title, SessionGraph *sgraph,
                     PlotWindow *collection);

// A graph saved in the session: fname relative to the dot directory unless
// absolute. Its PNG terminal is put back and the image made; a file gnuplot
// cannot draw is shown as text beside the error. 0 or an error code.
int display_session_graph(const char *fname, const char *title, SessionGraph *sgraph);
// The plot window's "Save to session as icon" (and its "s" key): the plot
// file goes to the session as a graph, the window showing the session copy
// from then on. 0 (also for a plot saved already) or an error (shown).
int add_to_session_callback(PlotWindow *plot);
// Opens the plot file in an interactive gnuplot (nothing when unreadable).
void gnuplot_view_session_graph(const char *fname);
// After the plot editor changed the PlotSpec: the plot file is written again from
// it (replaced only when complete) and shown. 0, or the error (shown).
int redisplay_edited_plot(PlotWindow *plot);

// The toplevel of the plot window made last (NULL once it is closed), for
// callers that look at what a command showed.
GtkWidget *plot_window_last_shell(void);

// Accessors other windows use.
PlotSpec *plot_get_spec(PlotWindow *plot);
GtkWidget *plot_get_shell(PlotWindow *plot);
int plot_is_saved(const PlotWindow *plot);
int plot_is_mouseable(const PlotWindow *plot);
double plot_get_xmin(const PlotWindow *plot); // -1 for NULL
double plot_get_ymin(const PlotWindow *plot); // -1 for NULL
void plot_get_pixel_dims(const PlotWindow *plot, double *pw, double *ph);
// 0 and the four data bounds; 2 with "Couldn't get plot coordinates" when the
// window has none.
int plot_get_coordinates(const PlotWindow *plot, double *xmin, double *xmax, double *ymin,
                         double *ymax);
void set_plot_has_y2_axis(PlotWindow *plot, int on);
// 1 when the toplevel w shows (object data "plot") the plot file fname.
int is_shell_for_plotfile(GtkWidget *w, const char *fname);

// Takes the shown plot out of its collection: destroyed with del set, else
// given a window of its own.
void plot_collection_remove_plot(PlotWindow *plot, int del);
// Restarts the numbering of collections (the session closed).
void reset_collection_count(void);
// The collection setting changed: "off" forgets the open collection.
void adjust_plot_collection(const char *sval);
