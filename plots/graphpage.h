// The graph page: up to eight session graphs drawn by gnuplot as PDF or EPS and typeset on
// one page by LaTeX, then shown in the viewer, written by the graphpg command or saved as TeX.
#pragma once

#include <string>

#include <vemzo/dataset.h>

struct PrintBuffer;
typedef struct _GtkWidget GtkWidget;

// The most graphs a page holds.
constexpr int GRAPH_PAGE_MAX = 8;

// What the page is typeset into (GraphPage.output_kind).
enum GraphPageOutput {
  GPAGE_PS = 2, // latex, then dvips
  GPAGE_PDF = 3 // pdflatex
};

// Appends a session graph to the page. fname is the graph's plot file as the session keeps
// it; only its last component (the member of the session folder) is stored, so a full path
// and a bare name stand for the same graph. 0; 1 when the page holds 8 graphs already
// ("The graph page is full" shown, the list unchanged). Marks the session changed.
int graph_page_add_file(const char *fname);

// Takes the first graph of that name (compared as by graph_page_add_file) off the page and
// marks the session changed; a name not on the page changes nothing. Returns 0.
int graph_page_delete_file(const char *fname);

// 1 when the graph (compared as by graph_page_add_file) is on the page, else 0.
int in_graph_page(const char *fname);

// Empties the page and resets its monochrome flag. With flag 0 and a page that held graphs
// the session is marked changed first (flag 1: the session is closing).
void clear_graph_page(int flag);

// The number of graphs on the page, 0 to 8.
int graph_page_get_n_graphs(void);

// The name of graph i (0-based) as stored (a session-folder member), or NULL.
const char *graph_page_get_file(int i);

// Builds the page (after asking colour or monochrome over parent, which may be NULL) and
// hands the PDF (or PostScript) result to the desktop's viewer. Work files are private to
// this process in the dot directory and removed afterwards; the process's current folder is
// never changed. 0; 1 for an empty page ("The graph page is empty"); or an error code, shown.
int display_graph_page(GtkWidget *parent);

// Writes the page as TeX: the document to B.tex, B being fname without a final .tex, .pdf,
// .eps or .ps, and the graph files beside it, named from the document's name with
// every character that TeX would not take in a file name replaced by '_', so the document
// compiles wherever it is put. Nothing is compiled. 0 or an error code (shown).
int save_graph_page(const char *fname);

// The graphpg command: word "add" (the session's newest graph, once), "show", "free",
// "fontscale" (param: a number above 0 and below 4), or no word with option O (the output
// file; ".pdf" gives PDF, anything else PostScript, the compiler switched for the run) and
// option M (monochrome). 0 or an error code with the core's message set where the word or
// parameter is at fault.
int graph_page_exec(const char *word, const char *param, OptionFlags opt, PrintBuffer *prn);

// ---- The pieces, for callers that check them -------------------------------------------

// The TeX document for n graphs (1 to 8) whose files are texbase_1 ... texbase_n: letter
// paper with a 7 by 10 inch body when letter is set, else A4 with 190 by 277 mm; graphicx
// with the dvips driver for GPAGE_PS, else pdftex. Numbers in the C locale. "" for n
// outside 1..8 (a line on standard error).
std::string graph_page_tex_text(int n, const char *texbase, bool letter, int output_kind);

// The first line of a graph's gnuplot script for a page of n graphs: the pdfcairo (GPAGE_PDF)
// or epscairo terminal with a sans font of 10 points times fontscale (truncated, at least 4),
// " mono dashed" when mono, and a size of 5b by 3.5b inches when the size factor b (1 for up
// to 2 graphs, 0.8 for 3, 0.75 for 4 or more) is not 1. Ends with a line end.
std::string graph_page_term_line(int output_kind, int mono, double fontscale, int n);

// The TeX program to use for an output kind given the `latex` setting: for GPAGE_PDF a name
// not beginning "pdf" (after its folder, any case) gets "pdf" put before it; for GPAGE_PS a
// name beginning "pdf" loses it; otherwise the setting as it is.
std::string graph_page_compiler_for(const char *setting, int output_kind);

// 1 when the `latex` setting makes PDF (its program name begins "pdf"), else 0.
int graph_page_tex_use_pdf(void);

// 1 when the page is set on US letter paper: the paper locale (LC_PAPER, else LC_ALL or
// LANG) names the United States or Canada.
int graph_page_letter_paper(void);

// The font scale the graphpg command set (1.0 until then).
double graph_page_fontscale(void);
