// Plots: gnuplot command files as the core writes them (the plot commands and a
// small API for the estimators and tests that leave plots), their rendering
// through gnuplot, and the plot specification (PlotSpec) that the plot windows
// read back from a file and print again.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <vemzo/command.h>
#include <vemzo/dataset.h>

struct Matrix;

// ---- Codes ----------------------------------------------------------------

// Plots of at least this many points get PLOT_FLAG_DENSE.
constexpr long PLOT_DENSE_POINTS = 100000;

// Kinds of plot. The first comment line of a plot file names the kind
// ("# timeseries 4", "# boxplots", ...); plot_type_from_string maps it back.
enum PlotType {
  PLOT_REGULAR = 0,
  PLOT_CUSUM = 1,
  PLOT_PROB_DIST = 2,
  PLOT_FORECAST = 3,
  PLOT_FREQ_SIMPLE = 4,
  PLOT_FREQ_NORMAL = 5,
  PLOT_FREQ_GAMMA = 6,
  PLOT_FIT_RESID = 7,
  PLOT_GARCH = 8,
  PLOT_PERIODOGRAM = 9,
  PLOT_CORRELOGRAM = 10,
  PLOT_IRF = 11,
  PLOT_MULTI_SCATTER = 12,
  PLOT_3D = 13,
  PLOT_RANGE_MEAN = 14,
  PLOT_H_TEST = 15,
  PLOT_PANEL = 16,
  PLOT_QQ = 17,
  PLOT_KERNEL = 18,
  PLOT_ROOTS = 19,
  PLOT_CURVE = 20,
  PLOT_MULTI_IRF = 21,
  PLOT_MULTI_BASIC = 22,
  PLOT_STACKED = 23,
  PLOT_QLRTEST = 24,
  PLOT_XCORRELOGRAM = 25,
  PLOT_FACTORIZED = 26,
  PLOT_BOXPLOTS = 27,
  PLOT_USER = 28,
  PLOT_ELLIPSE = 29,
  PLOT_FUNCTION = 30,
  PLOT_RQ_TAU = 31,
  PLOT_BARS = 32,
  PLOT_STACKED_BARS = 33,
  PLOT_SCATTER_MATRIX = 34,
  PLOT_XY_CONTROL = 35,
  PLOT_HEATMAP = 36,
  PLOT_GEOPLOT = 37,
  PLOT_MULTI_HF = 38,
  PLOT_HURST = 39,
  PLOT_LEVERAGE = 40,
  PLOT_TYPE_MAX
};

// What the plot windows may do with a kind of plot: one table serves the
// reader (which plots are editable), the window (which get zoom, scaling and
// mouse coordinates) and the ranges reader.
enum PlotTypeTrait {
  PLOT_TRAIT_NOT_EDITABLE = 1, // the reader stops after counting: no elements
  PLOT_TRAIT_NO_COORDS = 2,    // no zoom, no rescaling, no mouse coordinates
  PLOT_TRAIT_NO_DATA_OK = 4,   // may have no data rows (formula plots)
};
// The PlotTypeTrait bits of a plot type (0 for an unknown code).
int plot_type_traits(int ptype);
// The comment word that names ptype in a plot file ("timeseries", "boxplots"...);
// "" for PLOT_REGULAR and unknown codes. Static.
const char *plot_type_comment(int ptype);
// The plot type named by a comment line (its leading "# " optional); 0 when none.
int plot_type_from_string(const char *line);

enum PlotFlags : unsigned {
  // the core's own bit: so many points that the PNG and EPS terminals are the
  // non-cairo ones (cairo takes minutes to stroke a line of a million points)
  PLOT_FLAG_DENSE = 0x100,
  PLOT_FLAG_TIME_SERIES = 0x200,
  PLOT_FLAG_Y2_AXIS = 0x400,
  PLOT_FLAG_AUTO_FIT = 0x800,
  PLOT_FLAG_FIT_OMITTED = 0x1000,
  PLOT_FLAG_PNG_REDISPLAY = 0x2000,
  PLOT_FLAG_ALL_LABELS = 0x4000,
  PLOT_FLAG_LETTERBOX = 0x8000,
  PLOT_FLAG_PARAMETRIC = 0x10000,
  PLOT_FLAG_X_ZERO_AXIS = 0x20000,
  PLOT_FLAG_Y_ZERO_AXIS = 0x40000,
  PLOT_FLAG_MONO = 0x80000,
  PLOT_FLAG_GRID_Y = 0x100000,
  PLOT_FLAG_GRID_X = 0x200000,
  PLOT_FLAG_POLAR = 0x400000,
  PLOT_FLAG_LARGE = 0x800000,
  PLOT_FLAG_EXTRA_LARGE = 0x1000000,
  PLOT_FLAG_EXTRA_WIDE = 0x2000000,
  PLOT_FLAG_TIME_X = 0x4000000,
};

enum PlotFitType {
  PLOT_FIT_NONE = 0,
  PLOT_FIT_OLS = 1,
  PLOT_FIT_QUADRATIC = 2,
  PLOT_FIT_CUBIC = 3,
  PLOT_FIT_INVERSE = 4,
  PLOT_FIT_LOESS = 5,
  PLOT_FIT_SEMILOG = 6,
  PLOT_FIT_LINLOG = 7,
  PLOT_FIT_NA = 8,
};

enum GnuplotTerm {
  GP_TERM_NONE = 0,
  GP_TERM_PNG = 1,
  GP_TERM_EPS = 2,
  GP_TERM_PDF = 3,
  GP_TERM_FIG = 4,
  GP_TERM_TEX = 5,
  GP_TERM_EMF = 7,
  GP_TERM_SVG = 8,
  GP_TERM_HTML = 9,
  GP_TERM_PLT = 10,
};

// Key (legend) positions of PlotSpec.key_pos.
enum PlotKeyPos {
  GP_KEY_NONE = 0,
  GP_KEY_LEFT_TOP = 1,
  GP_KEY_RIGHT_TOP = 2,
  GP_KEY_LEFT_BOTTOM = 3,
  GP_KEY_RIGHT_BOTTOM = 4,
  GP_KEY_OUTSIDE = 5,
  GP_KEY_DEFAULT = 6, // gnuplot's own place
};
// The key code of a position text ("left top", "right bottom", "outside",
// "none"...); GP_KEY_DEFAULT for text it does not know.
int gp_keyspec_from_string(const char *s);
// The text of a key code ("left top"...); "" for GP_KEY_DEFAULT. Static.
const char *gp_keyspec_to_string(int code);

// A text as a double-quoted gnuplot string: '"' and '\\' escaped with a
// backslash, backticks and line ends left out.
std::string gp_quoted_string(const char *s);
// Reads the gnuplot string that starts at p (a double-quoted one with its
// backslash escapes, or a single-quoted one) into *out; returns the position
// after the closing quote, or NULL when p holds no whole quoted string.
const char *gp_read_quoted(const char *p, std::string *out);

// Writes a colour (blue in bits 0-7, green 8-15, red 16-23, transparency
// 24-31) as "#rrggbb", or "#aarrggbb" when it is not opaque, into buf (at
// least 10 bytes). Returns buf.
char *print_rgb_hash(char *buf, unsigned int color);
// The colour of "#rrggbb", "#aarrggbb", "0xrrggbb" or a gnuplot colour word
// ("red", ...) into *color, laid out as print_rgb_hash reads it. 0, or
// E_INVARG with the message set.
int numeric_color_from_string(const char *s, unsigned int *color);

// The code of a gnuplot "with" style ("lines", "points", "impulses", ...);
// 0 for a name it does not know. gp_style_name gives the name back.
int gp_style_index_from_name(const char *name);
const char *gp_style_name(int code);

// ---- The plot specification -------------------------------------------------

struct PlotLine {
  int style;           // gp_style_index_from_name; 11 for a data line whose style is not named
  char *title;         // key title, or NULL
  char *formula;       // formula of a function line; NULL for a data line
  char *using_spec;    // the "using" clause when it holds expressions, or NULL
  int *columns;        // count-first list of data columns, or NULL
  float point_size;    // " ps "
  char color[10];      // "#rrggbb"; empty = the line type's colour
  char y_axis;         // 1 or 2
  int line_type;       // " lt "; -2 stands for the element's own position
  int point_type;      // " pt "; 0 = default
  int dash_type;       // " dt "; 0 = default
  float width;         // " lw "; 1 = default
  char n_cols;         // distinct data columns the element names
  float whisker_width; // " whiskerbars "
  char line_flags; // 1 user-defined, 2 five columns of which two distinct, 4 box-plot aux element
};

struct PlotLabel {
  char text[32];
  double x, y;
  char justify; // 0 left, 1 centre, 2 right
};

struct PlotArrow {
  double x0, y0, x1, y1;
  int flags; // 1 with head, 2 dotted
};

// The plot specification of one plot file. Made by plotspec_new, freed (with
// everything it holds) by plotspec_destroy.
struct PlotSpec {
  char plot_file[512];
  int plot_type;
  unsigned flags;
  int has_heredata;
  int fit_type;
  int n_obs;
  int n_ok_obs;
  int n_data_cols;
  int *data_cols; // count-first, heredata only
  int ts_pd;
  int n_bars;
  char x_var_name[32];
  char y_var_name[32];
  char *titles[5]; // title, x label, y label, y2 label, x2 label
  double ranges[5][2];
  double log_base[3];
  int key_pos;
  char x_format[16];
  char x_tics[64];
  char mx_tics[4];
  char y_format[16];
  char y_tics[64];
  char *x_tics_list;
  char *x2_tics;
  int term_code;
  int n_lines;
  int samples;
  int border;
  char border_color[8];
  int bottom_margin;
  float box_width;
  float fill_fraction;
  PlotLine *lines;
  char **literal_lines;
  int n_literal;
  char **xtics_lines;
  int n_xtics_lines;
  Matrix *data; // n_obs x n_data_cols
  char **markers;
  int n_markers;
  PlotLabel *labels;
  int n_labels;
  PlotArrow *arrows;
  int n_arrows;
  int *reg_list; // {3, y, 0, x} or NULL
  Matrix *fit_linear, *fit_quadratic, *fit_cubic, *fit_inverse, *fit_semilog, *fit_linlog;
  double scale;
  char *label_shown;
  void *plot_window; // the GUI's back pointer, never touched here
  char *font_spec;
  Matrix *aux_data;
  double *bars;      // n_bars pairs (start, end) of shaded periods
  int data_deferred; // 1: data still in plot_file (plotspec_load_data reads it)
};

// A new empty spec (ranges NaN, scale 1, border -1, gnuplot's full box, key GP_KEY_DEFAULT); NULL
// only without memory. Free with plotspec_destroy (NULL is fine).
PlotSpec *plotspec_new(void);
void plotspec_destroy(PlotSpec *spec);
// Appends a zeroed PlotLine (y axis 1, width 1, line type -2): 0 or E_ALLOC.
int plotspec_add_line(PlotSpec *spec);
// Appends a label / an arrow: 0 or E_ALLOC.
int plotspec_add_label(PlotSpec *spec);
int plotspec_add_arrow(PlotSpec *spec);
// Allocates room for spec->n_bars shaded periods: 0 or E_ALLOC.
int plotspec_allocate_bars(PlotSpec *spec);
void plotspec_set_bar_info(PlotSpec *spec, int i, double t1, double t2);
// Shaded periods for a time-series plot from a text file of date pairs, one pair a line
// ("YYYY:MM", "YYYY" or a decimal year; '#' starts a comment line): the pairs that meet
// [xmin, xmax], cut to it, replace the spec's bars, drawn from ymin to ymax (the spec's y
// range is set to them). 0; E_FOPEN when the file cannot be read, E_DATA for a line that
// is not a pair of dates or when no pair meets the range (message set).
int plotspec_add_bars_info(PlotSpec *spec, double xmin, double xmax, double ymin, double ymax,
                           const char *fname);
// Takes the shaded periods out of the spec.
void plotspec_remove_bars(PlotSpec *spec);
// The least-squares fitted line of a fit kind (PLOT_FIT_OLS to PLOT_FIT_LINLOG, not loess) of
// y on x over the n pairs where both are numbers: its gnuplot formula in x and its key title
// ("Y = 1.5 + 2X"). 0, or the error with the message set (too few points, collinear, values
// the fit cannot take, E_INVARG for loess or another kind).
int plot_fit_formula(int type, const double *x, const double *y, int n, std::string *formula,
                     std::string *title);
// Puts the fitted line of a fit kind (as plot_fit_formula) of the spec's y (data column 2)
// on its x (column 1) in as the plot's second element, a formula line, and records the kind
// in fit_type. 0, or the error (message set) with the spec unchanged; E_DATA without data.
int plotspec_add_fit(PlotSpec *spec, int type);

// Writes a PlotSpec as gnuplot commands (the type comment, settings, literal
// lines, the plot command and inline data) after whatever fp already holds.
// With PLOT_FLAG_ALL_LABELS and markers, gnuplot draws every row's label: the
// element PLOT_DATA_LABELS_ELEMENT ends the plot command and its block of
// x, y and quoted label follows the data (the reader leaves both out).
// 0 or an error code.
int plotspec_print(const PlotSpec *spec, FILE *fp);
inline constexpr char PLOT_DATA_LABELS_ELEMENT[] =
    "'-' using 1:2:3 notitle w labels left offset 0.5,-0.6";

// Reads a plot file into spec (spec->plot_file names it; spec must be empty).
// Results: 0 success (also for plots that cannot be edited, which get no
// elements); 1 a line, element, data row or bar that cannot be handled, or a
// plot with no data rows; 2 the file ended too soon; 12 out of memory; 11 the
// file cannot be read (message set). *corrupt (may be NULL) is set to 1 when an
// announced block of literal or xtics lines was cut short: the caller shows
// "Plot file is corrupted" once. pd (may be NULL) gets the time-series
// frequency; map_w and map_h (may be NULL) the pixel size of a map. dset (may be
// NULL) is the current dataset, whose series the "# X =" and "# Y =" comments
// name.
int plotspec_read_file(PlotSpec *spec, const Dataset *dset, int *corrupt, int *pd, int *map_w,
                       int *map_h);

// The regression {3, y, 0, x} behind the fitted line that the plot file
// records in its "# X =" and "# Y =" comments, checked against dset as it is
// now: NULL when the file records none, cannot be read, or a series it names
// has since been deleted or renumbered. The caller frees it with g_free.
int *plotfile_regression_list(const char *fname, const Dataset *dset);

// Plots of at least this many unlabelled data rows keep their numbers in the
// file when read by plotspec_read_file_deferred.
constexpr int PLOT_DEFER_ROWS = 100000;
// As plotspec_read_file, for a window that shows what gnuplot drew from the
// file: a large plot's data rows are counted but not read (data NULL,
// data_deferred 1, n_ok_obs taken as n_obs), so that the file is not parsed
// a second time for nothing. Every other field is filled as the full read does.
int plotspec_read_file_deferred(PlotSpec *spec, const Dataset *dset, int *corrupt, int *pd,
                                int *map_w, int *map_h);
// Reads the data rows of a deferred PlotSpec from its plot_file (nothing to do
// otherwise): 0, E_DATA when the file's data no longer match the PlotSpec, or the
// reader's error. plotspec_print calls it for a deferred PlotSpec.
int plotspec_load_data(PlotSpec *spec, const Dataset *dset);

// ---- gnuplot ----------------------------------------------------------------

// Path of the gnuplot program (setting "gnuplot" when set, else found on PATH);
// "" when there is none. Static.
const char *vemzo_gnuplot_path(void);
// Sets the program to run (NULL or "" goes back to looking on PATH).
void vemzo_set_gnuplot_path(const char *path);
// 1 when gnuplot offers the named terminal ("pngcairo", "wxt", ...), asked once.
int gnuplot_has_terminal(const char *name);

// 0 when the plot file holds nothing that would make gnuplot run a program,
// read or write other files than its own output, or execute text as commands
// (system, backticks, "< cmd" and "| cmd" file names, load, call, eval, shell,
// save, import, history and macros); otherwise E_PERMISSION with the message
// "plot file LINE N: 'WORD' is not allowed in a plot file". Plot files from
// outside (sessions, users) pass this before they go to gnuplot.
int plot_file_check_safe(const char *path);
// The same over a text held in memory (name is used in the message).
int plot_text_check_safe(const char *text, size_t len, const char *name);

// Runs gnuplot on the plot file and waits. The file is first checked with
// plot_file_check_safe. 0, E_NOPROG when there is no gnuplot, or E_EXTERNAL
// with the message "gnuplot: " and gnuplot's own error text.
int gnuplot_make_image(const char *plot_file);

// The terminal line ("set term pngcairo ...") for a terminal code, plot type,
// PlotFlags (size) and font (NULL for the default), using the terminals this
// gnuplot has. "" for a code that has no terminal here (message set).
std::string vemzo_gnuplot_term_line(int term, int ptype, unsigned flags, const char *font);
// The terminal code of an output file name by its suffix (.png, .pdf, .eps,
// .svg, .emf, .tex, .fig, .html, .plt/.gp/.gnuplot); GP_TERM_NONE for others.
int gp_term_from_filename(const char *fname);
// Writes "set output '<fname>'" (the plot image in the dot directory,
// "vemzotmp.png", when fname is NULL) and a newline.
void write_plot_output_line(const char *fname, FILE *fp);
// Writes the print lines that make gnuplot report the plot's bounds into
// "<image>.bounds" beside the image (the dot directory's "vemzotmp.png" when
// image is NULL).
void write_plot_bounding_box_request(FILE *fp, const char *image);

// ---- Where plots go -----------------------------------------------------------

// The plot file written by the last plot command, "" when none. Static.
const char *vemzo_plotfile(void);
// The program's graph hook: called after a command wrote a plot for display
// (no --output), with vemzo_plotfile() set. The GUI sets register_graph here;
// without a hook such a plot is written to the working folder as a gnuplot
// file and its name reported. NULL removes it.
typedef void (*GraphCallback)(void);
// 1 when the last plot written went to the graph hook, 0 when to a file.
int vemzo_plot_went_to_window(void);
void set_graph_callback(GraphCallback func);

// ---- Writing plot files ---------------------------------------------------------

// One curve of a figure: a value per x (NaN = missing).
struct PlotCurve {
  std::string title;
  std::vector<double> y;
  std::string style = "lines"; // gnuplot "with" style: lines, points, impulses, steps, boxes...
  int line_type = 0;           // 0: the curve's position
  bool y2 = false;             // plotted against the right-hand axis
};

// A shaded band between lo and hi over the x values (forecast intervals, ...).
struct PlotBand {
  std::string title;
  std::vector<double> lo, hi;
};

// A horizontal line at y (zero lines, critical values, ±1.96/sqrt(T) bands).
struct PlotHLine {
  double y = 0;
  std::string title; // "" for no key entry
};

// One panel of a figure; a figure of several panels is drawn as a multiplot,
// stacked vertically.
struct PlotPanel {
  std::string title, xlabel, ylabel;
  std::vector<double> x;
  std::vector<std::string> markers; // observation labels (empty: none)
  std::vector<PlotCurve> curves;
  std::vector<PlotBand> bands;
  std::vector<PlotHLine> hlines;
  double ymin = NAN, ymax = NAN; // NaN: automatic
  double xmin = NAN, xmax = NAN;
};

struct PlotFigure {
  int type = PLOT_REGULAR;
  int pd = 0; // time-series frequency for the "# timeseries" comment (0: not a time series)
  std::vector<PlotPanel> panels;
  std::vector<std::string> literal; // extra gnuplot setting lines, kept verbatim
  int columns = 1;                  // panels per row of a figure of several
};

// Output of the command being run: its option --output (or --plot) value for
// command ci, "" when none given. The value "display" means the program's
// window.
std::string plot_output_option(int ci, OptionFlags opt);

// Writes the figure as a plot file and sends it where output says: "" or
// "display" to the program's graph hook (or, without one, a gnuplot file in the
// working folder); a name ending .png, .pdf, .eps, .svg, .emf is rendered to
// that file; .plt, .gp or .gnuplot gets the command file itself. Relative names
// are taken in the working folder. 0 or an error code (message set). Nothing
// is written in no-plots mode.
int plot_figure_write(const PlotFigure &fig, const std::string &output);

// The lower-level road the plot commands take. plot_file_open starts a plot
// file of the given type (the type comment is written); the caller writes the
// settings, the plot command and the data; plot_file_close ends it, renders it
// for output as plot_figure_write does and reports it. Exactly one close
// follows every successful open.
struct PlotFile;
PlotFile *plot_file_open(int ptype, const std::string &output, int *err);
// The same with size flags (PLOT_FLAG_LARGE...) and a font ("name,size" or NULL)
// for the terminal line.
PlotFile *plot_file_open_ex(int ptype, unsigned flags, const char *font, const std::string &output,
                            int *err);
FILE *plot_file_stream(PlotFile *pf);
int plot_file_close(PlotFile *pf, int err);

// The x value of observation t (0-based) on the time axis of the plots:
// year and fraction for annual, quarterly and monthly data, else the
// observation number (1-based).
double plot_time_x(const Dataset *dset, int t);

// Writes a number for a plot file: the shortest text that reads back as the same
// value (never locale-dependent), "?" when missing.
void plot_put_number(FILE *fp, double x);

// ---- The plot commands ----------------------------------------------------------

// gnuplot: the last series of list is x (options T: against time, then all
// are y), others y. O with lines (with a value set by a caller, blank- or
// comma-separated names: only those series get lines), M impulses, P steps, Z the last series is a
// dummy separating the y values (the list is y x d), Y one y axis, F= fit kind
// ("none", "linear", "quadratic", "cubic", "inverse", "loess", "semilog",
// "linlog"), S suppress the fitted line, I inverse fit, N= font, B= a shaded
// band "centre,width[,factor]" (series centre +/- factor * width, factor 1
// when left out); X (--matrix) is the executor's: it hands in a dataset of
// the matrix's columns.
// literal: extra setting lines ("{ ... }" braces, lines separated by ';') or
// NULL. A list {3, 0, y, x} with a literal that is no "{ ... }" block instead draws y
// against x with literal as the gnuplot formula of a fitted line ("fitted" in the key;
// vemzo_model_get_fitted_formula): arithmetic in x only (E_INVARG otherwise), not with
// T, Z or B (E_BADCOMBO). 0 or an error code.
int gnuplot(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
            const std::string &output);
// boxplot: one box per series; O notches; Z factorized (y by the discrete d);
// P one box per unit of a panel (one series).
int boxplots(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
             const std::string &output);
// scatters / tsplots: a small plot per series in a grid. T against time.
int multi_plots(const int *list, const Dataset *dset, OptionFlags opt, const std::string &output);
// qqplot: one series against the normal (Z standardized, R raw), two against each other.
int qq_plot(const int *list, const Dataset *dset, OptionFlags opt, const std::string &output);
// The frequency plot of a series: bins (midpoints and counts), with a normal
// (dist 1) or gamma (dist 2) density scaled to the counts, or none (dist 0).
// mean, sd as estimated; for the gamma, shape and scale from the moments.
int plot_freq(const char *varname, const std::vector<double> &mid, const std::vector<double> &count,
              double binwidth, int n, int dist, double mean, double sd, const std::string &output);
// A heat map of a square matrix (a correlation matrix, ...) with row/column names.
int matrix_plot(const Matrix *m, const std::vector<std::string> &names, const char *title,
                const std::string &output);
// 3-D scatter (splot) of z against x and y: the list is x y z, numeric
// series; observations missing any of the three are left out. The data block
// holds the plotted rows. No options of its own (opt is not read).
int gnuplot_3d(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
               const std::string &output);
// The same for a window: with *interactive set and a gnuplot that has a
// window terminal (wxt, qt, x11), the plot is written as a script for
// gnuplot's own window to vemzo_plotfile() ("vemzo3d.gp" in the dot folder)
// for the caller to start; otherwise *interactive is cleared and the plot is
// drawn as every other plot is (the graph hook's PNG, or a plotN.gp file).
int gnuplot_3d(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
               int *interactive);

// ---- Plots of model tests -------------------------------------------------------

struct TestPath;
struct Model;

// ---- Plots the GUI draws from selections and models --------------------------------

// y against x controlling for z (the list is y x z): the residuals of y and
// of x, each regressed on a constant and z, plotted against each other with
// their least-squares line. No options of its own. 0 or an error code.
int xy_plot_with_control(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
                         const std::string &output);
// Residuals of a GARCH model against time with the band of plus and minus
// one conditional standard deviation (the model's "h" data). 0 or an error
// code (E_DATA when the model carries no conditional variance).
int garch_resid_plot(const Model *pmod, const Dataset *dset, const std::string &output);
// Actual (list[1]) against predicted (list[2]) values with the 45-degree
// line of perfect forecasts (Theil's forecast plot). 0 or an error code.
int theil_forecast_plot(const int *list, const Dataset *dset, const std::string &output);
// A MIDAS list (count first, high-frequency lags from the anchor down) as one
// high-frequency series against time; O with lines. 0 or an error code.
int hf_plot(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
            const std::string &output);
// The panel means of list[1] (y) against those of list[2] (x), one point per
// unit of the sample. 0 or an error code.
int panel_means_XY_scatter(const int *list, const char *literal, const Dataset *dset,
                           const std::string &output);
// A panel series by unit over the sample: M the cross-unit mean per period,
// none every unit overlaid, D a small plot per unit in a grid, A small plots
// stacked vertically. 0 or an error code.
int vemzo_panel_ts_plot(int v, const Dataset *dset, OptionFlags opt, const std::string &output);

// The path of a QLR test (ci CMD_QLRTEST: the Chow F of each break date and its
// 5 per cent critical value) or of CUSUM (CMD_CUSUM; with R in opt CUSUMSQ) with
// its band, as the commands plot them, sent to the graph hook. 0 or an error code.
int plot_test_path(int ci, OptionFlags opt, const TestPath &path, const Dataset *dset);

// The leverage and influence of each observation of the model, from the matrix
// model_leverage returned, as "leverage --plot" draws them, sent to the graph
// hook. 0 or an error code.
int plot_model_leverage(const Model *pmod, const Matrix *m, const Dataset *dset);

// The confidence region of two coefficients with estimates b[0], b[1] and 2 x 2
// covariance V: the ellipse (x - b)' V^-1 (x - b) = q (q: twice the F(2, df)
// critical value) with the marginal intervals b[i] -+ tcrit * sqrt(V[i,i]) as
// dotted lines, titled for the level 1 - alpha, axes named iname and jname;
// sent to the graph hook. 0 or an error code (message set).
int confidence_ellipse_plot(const Matrix *V, const double *b, double tcrit, double q, double alpha,
                            const char *iname, const char *jname);

// The defaults the preferences give new plot files. The scale (0.5 to 2; 1 at
// start) is written as "# scale = %.1f" into each plot file when it is not 1,
// so that the plot opens at that size. The plot style names a theme file
// "NAME.gpsty" in the installation's data/gnuplot folder whose lines each plot
// file carries after its terminal line; "classic" (the start) carries none.
// set_default_png_scale: 0, or E_INVARG for a scale out of range.
// set_plotstyle: 0, or E_DATA (message set) for a name without a readable,
// safe theme file; the style in use stays as it was.
int set_default_png_scale(double scale);
double get_default_png_scale(void);
int set_plotstyle(const char *name);
const char *get_plotstyle(void);
// Writes the scale and style lines above into a plot file being written.
void write_plot_defaults(FILE *fp);
