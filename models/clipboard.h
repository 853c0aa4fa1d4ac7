// Series, matrices and scalars copied to the clipboard as delimited text or native XML data,
// the series of series windows copied or saved, and plots printed.
#pragma once

struct Matrix;
struct PrintBuffer;
struct ViewerWindow;
typedef struct _GtkWidget GtkWidget;

// The series selected in the main window to the clipboard: asks "Delimited text" (then the
// CSV options) or "XML (vmd)". Nothing selected or a dialog cancelled copies nothing and
// gives 0. Returns 0 or an error code.
int selected_series_to_clipboard(void);

// Asks which series (the export selection) and the CSV options, then copies the series as
// delimited text. Cancelling gives 0. Returns 0 or an error code.
int csv_to_clipboard(GtkWidget *parent);

// The series of list (count first) printed into a new buffer and put on the clipboard:
// kind VEMZO_FORMAT_XML as native XML data, any other as columns with the current delimiter
// and decimal character (without the observations column when CSV export excludes it).
// Returns 0 or an error code.
constexpr int VEMZO_FORMAT_XML = 4096;
int real_series_to_clipboard(const int *list, int kind);

// A matrix as delimited text (rows on lines, "%.15g" with the chosen decimal character),
// after the CSV options dialog. NULL or a cancelled dialog copy nothing. Returns 0, or 1
// when no buffer could be made.
int matrix_to_clipboard_as_csv(const Matrix *m, GtkWidget *parent);

// Every named scalar as "name<delim>value" lines ("NA" for NaN or infinite values), after the
// CSV options. "No scalar variables are currently defined" when there are none (0). Returns
// 0 or an error code.
int scalars_to_clipboard_as_csv(GtkWidget *parent);
// Writes those lines into prn; a comma as both delimiter and decimal character is refused
// with a message (1). Returns 0 or 1.
int scalars_to_prn(PrintBuffer *prn);

// The series of a series window (or a model window's data display) copied (action 1) or
// saved through the file chooser (action 2) as CSV (128), tab-separated (256) or RTF (8),
// in the displayed order when the view is sorted. A series beyond the dataset's series
// (deleted meanwhile) gives error 2 and copies nothing. The export delimiter is put back as
// it was whatever happens. Returns 0 or an error code.
int copy_vars_formatted(ViewerWindow *vwin, int fmt, int action);

// Prints a plot file (SVG, as gnuplot's svg terminal writes it, rendered at about 300 dots
// per inch) on one page through the print dialog, 0.8 of the page wide in a 4:3 box, a
// third of the free height above it. Returns 0 when printed or cancelled, 1 on failure
// (shown; other kinds of file are "not available yet").
int print_graph(const char *fname, GtkWidget *parent);
// The same written as a PDF file at pdfname without a dialog (for tests and exports).
int print_graph_to_pdf(const char *fname, const char *pdfname);
