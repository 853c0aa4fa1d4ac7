// Option dialogs of the frequency distribution, the kernel density plot and
// the seed of the random-number generator, with the bin arithmetic of the
// frequency dialog kept apart so that it can be checked on its own.
#pragma once

#include <gtk/gtk.h>

// ---- bin arithmetic of the frequency dialog -------------------------------------

// The bounds of the frequency dialog's three spins for data from xmin to xmax,
// at most n bins and a first width. A constant series or fewer than 3
// observations never give an empty or inverted range: the bins run from 3 to
// at least 3, and a span of zero is taken as 1, so every width is positive.
struct FreqBounds {
  int bins_min;
  int bins_max;
  double start_min;
  double start_max;
  double width_min;
  double width_max;
};
FreqBounds freq_spin_bounds(int n, double xmin, double xmax, double width);

// The left end of the first bin for a width: half a bin below xmin, but 0
// rather than a negative start for data that are all at or above 0.
double freq_start_for_width(double xmin, double width);

// The width of bins bins over xmin..xmax: (xmax - xmin) / (bins - 1), with the
// span of freq_spin_bounds (never 0) and at least 2 bins.
double freq_width_for_bins(double xmin, double xmax, int bins);

// The number of bins from start in steps of width that reach xmax:
// ceil((xmax - start) / width); at least 1, and 1 for a width that is not
// positive or not finite.
int freq_bins_for_layout(double start, double width, double xmax);

// ---- the dialogs -----------------------------------------------------------------

// The blocking frequency-distribution dialog (title as given, over the main
// window, the blurb on top). With bins given, the number of bins (3 to n,
// steps of 2) or the left end of the first bin and the bin width; the form not
// chosen comes back unset: NaN start and width when the bins rule, 0 bins when
// start and width do. The initial *start is computed from *width. Without bins
// n is the number of observations. With n above 15, radios for no test (0),
// the normal test (3) and, for data at or above 0, the gamma test (11) write
// *dist; "show plot" writes *plot. The spins write the caller's variables at
// each change. 0 on OK, -1 on cancel, close or when another blocking dialog is
// open.
int freq_dialog(const char *title, const char *blurb, int *bins, int n, double *start,
                double *width, double xmin, double xmax, int *dist, int *plot);

// The blocking dialog "density estimation options" for series v: the kernel
// (0 Gaussian, 1 Epanechnikov) is returned at OK; *bandwidth_factor (0.25 to 4)
// is written at each change. -1 on cancel, close or when another blocking
// dialog is open.
int density_dialog(int v, double *bandwidth_factor);

// The blocking dialog "vemzo: seed for random numbers": the seed in force is
// shown; at OK the typed seed (1 to 4294967295) is given to the core's
// generator and "set seed N" is recorded. Nothing opens while another
// blocking dialog is open.
void rand_seed_dialog(void);
