// Plot windows' control of gnuplot: scripts for interactive gnuplot windows, running a gnuplot
// script from an editor, and the interactive 3-D view.
#pragma once

struct ViewerWindow;

// Writes gnuplot commands to fname (atomically). With interactive set and no terminal chosen
// in the text, a wxt terminal line comes first ("set term wxt size 640,420 noenhanced") and
// "pause mouse close" last, when this gnuplot has the wxt terminal. With a data-file base, a
// line beginning "datafile = sp" names the base plus ".dat" instead. Returns 0, or 11 after
// the file-write error box.
int dump_plot_buffer(const char *buf, const char *fname, int interactive, const char *datafile);

// Writes the text as "showtmp.gp" in the dot directory (interactive) and starts gnuplot on it
// without waiting. vwin (may be NULL) is the editor the script comes from.
void run_gnuplot_script(const char *buf, ViewerWindow *vwin);

// Starts gnuplot on a plot file without waiting, for an interactive 3-D view.
void gnuplot_view_3d(const char *plotfile);

// The gnuplot program: found on PATH once per run; empty when there is none.
const char *gnuplot_path(void);
// 1 when this gnuplot offers the wxt terminal (asked once per run).
int gnuplot_has_wxt(void);
