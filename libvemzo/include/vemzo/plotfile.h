// Plot files line by line: the gnuplot setting lines the reader understands,
// and the rewriters that move a plot file between its forms (drawn as PNG,
// kept without a terminal, exported to another terminal, handed to an
// interactive gnuplot). None of it shows anything: failures are codes with
// the library's message set.
#pragma once

#include <cstdio>
#include <string>

#include <vemzo/plot.h>

// Line-type defaults that "set linetype N" lines give while one file is read.
struct LineStyleDefault {
  char color[20]; // "#rrggbb" or a colour word as written
  float width;
  int dash_type;
  int point_type;
};

// Applies one "set ..." line to spec. keep (may be NULL) is set to 1 when the
// line must stay among the literal lines. 0, 1 for a line it rejects, or a
// colour error. Call in the C numeric locale.
int parse_gp_set_line(PlotSpec *spec, const char *line, LineStyleDefault *styles, int *keep);
// Applies one "unset ..." line: 0 or 1.
int parse_gp_unset_line(PlotSpec *spec, const char *line);
// Reads a colour word (a quoted one becomes "#rrggbb") into dest (20 bytes):
// 0; 1 no word; 2 bad quoting or length; or the colour error.
int grab_rgb_spec(char *dest, const char *text);
// The value of a setting (quotes and surrounding blanks removed) into dest
// (512 bytes); true when not empty.
bool catch_value(char *dest, const char *text);
// 0 for a blank line, else reports the line on standard error and gives 1.
int unhandled_gp_line_error(const char *line);
// True when line (beginning "$") opens a heredata block; *mark gets a new
// copy (g_free) of its end mark.
bool line_starts_heredata(const char *line, char **mark);

// ---- rewriters ------------------------------------------------------------------

// True for the print lines of the bounds request.
bool set_print_line(const char *line);
// Scans at most the next 6 lines of text for the size comments and adds the
// size flag found to spec->flags.
void check_for_plot_size(PlotSpec *spec, const char *text);

// The copy loops: the plot file with its PNG terminal line in front (and the
// bounds request at the end), or with that line commented out. spec may be NULL.
int real_add_png_term_line(FILE *out, FILE *in, const PlotSpec *spec);
int real_remove_png_term_line(FILE *out, FILE *in, const PlotSpec *spec);
// Rewrites plot_file in place (add 1: the PNG terminal line added; 0:
// commented out): the new text goes to a fresh file beside it that replaces
// it only when complete, so a failure at any step leaves the plot file as it
// was. 0, or E_FOPEN with the message set.
int add_or_remove_png_term(const char *plot_file, int add, const PlotSpec *spec);
int remove_png_term_from_plot_by_name(const char *plot_file);

// Writes an export copy of spec's plot file to script: the terminal line
// (term_line, else the one for spec->term_code), "set mono" for mono plots,
// the encoding and output lines for outname, then the body filtered. 0 or
// E_FOPEN.
int revise_plot_file(const PlotSpec *spec, const char *script, const char *outname,
                     const char *term_line);
// Copies the body of a plot file: up to the first print line, without
// terminal, encoding and output lines; mono drops coloured line types and
// makes fills 0.3 dense.
void filter_gnuplot_file(int mono, const char *plot_file, FILE *in, FILE *out);

// Checks a script for an interactive gnuplot: *interactive is cleared when it
// sets a non-window terminal or pauses itself, *term_needed when it sets any
// terminal; map_w/map_h get a map's size.
void pre_test_plot_buffer(const char *buf, int *interactive, int *term_needed, int *map_w,
                          int *map_h);
// The text of a script for gnuplot: with interactive set, a window terminal
// line in front when it needs one (has_wxt says gnuplot offers wxt) and
// "pause mouse close" at the end; with a data-file base, map data-file lines
// naming base.dat.
std::string plot_buffer_for_gnuplot(const char *buf, int interactive, const char *datafile,
                                    int has_wxt);
