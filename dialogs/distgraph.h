// Distribution graphs: a density drawn as a new gnuplot plot or added as one
// more curve to a distribution plot already on screen, the normal and logistic
// CDF plot, and the "Plot a curve" dialog.
#pragma once

#include <cstdio>
#include <string>

struct PlotSpec;

// Parameters are passed as the calculator pages read them (CalculatorDistribution
// order): normal (mean, sd), t (df), chi-square (df), F (dfn, dfd), gamma and
// Weibull (shape, scale), binomial (probability, trials), Poisson (mean).

// The highest curve number already used per parameter name in a plot's
// literal lines ("df3=..." makes df 3); 0 when the name is not used.
struct DistParamIds {
  int df, n, p, lambda, mu, s, shp, scl;
};

// The literal comment line that names the distribution and its parameters
// ("# t(10)", "# Binomial(100,0.5)"): a new string (g_free), NULL for a
// distribution without one (uniform, Durbin-Watson).
char *dist_comment_line(int dist, const double *parm);

// The key title of a curve ("t(10)", "N(0, 1)" with the variance): a new
// string (g_free), NULL for a distribution without one.
char *dist_graph_title(int dist, const double *parm);

// 1 when the curve is drawn in its alternative form: chi-square with df > 69
// (in logs), binomial with n*p > 8 and n*(1-p) > 8 (the normal approximation).
int use_alt_form(int dist, const double *parm);

// The parametric formula of a curve whose parameters get the numbers after
// those in ids ("t,stud(t,df3)"): a new string (g_free), NULL for a
// distribution without one.
char *make_plot_line(int dist, int alt, const DistParamIds *ids);

// The x range of a curve: 0, or 1 when the critical value that bounds it
// cannot be computed. alt as use_alt_form gives it.
int dist_xmin_xmax(int dist, const double *parm, int alt, double *xmin, double *xmax);

// Writes a new distribution plot's settings, literal lines and plot command
// to fp (after the plot-type comment) in the C numeric locale. 0, or 1 when
// the range cannot be computed (nothing written).
int write_dist_plot(FILE *fp, int dist, const double *parm);

// A new distribution plot sent to output ("" for the plot window, or a file
// name as the plot commands take it). 0 or an error code (message set).
int dist_plot_new(int dist, const double *parm, const std::string &output);

// What adding a curve did to a distribution plot's spec.
enum DistAddResult {
  DIST_ADD_DONE = 0,    // the curve, its range, lines and definitions added
  DIST_ADD_PRESENT = -1 // the plot already draws that curve: spec unchanged
};

// Adds the curve to a distribution plot's spec (literal lines, ranges, samples,
// x tics and one plot line). DIST_ADD_DONE, DIST_ADD_PRESENT, or an error code
// (1: the range cannot be computed; 12: out of memory) with spec unchanged.
int dist_plot_add_curve(PlotSpec *spec, int dist, const double *parm);

// The notebook page of a distribution-graph window (normal 0, t 1,
// chi-square 2, F 3, binomial 4, Poisson 5, Weibull 6, gamma 7) for the first
// curve a plot's literal lines name; 7, the last page, when none does.
int dist_plot_page(const PlotSpec *spec);

// The CDF plot: opt 0 standard normal, 1 logistic, 2 both. 0 or an error code.
int plot_cdf(int opt, const std::string &output);

// The formula the curve dialog plots for what the user typed: a leading
// "y =" dropped and every '^' made "**". Empty when nothing is left.
std::string curve_formula(const char *typed);

// Plots formula (as curve_formula gives it) in x over [xmin, xmax]. 0 or an
// error code.
int plot_curve(const std::string &formula, double xmin, double xmax, const std::string &output);
