// Summaries and residual graphs of a model window: coefficient intervals (or
// odds ratios), the coefficient covariance matrix, the ANOVA table, and the
// correlogram, periodogram and normal Q-Q plot of the residual.
#pragma once

#include <gtk/gtk.h>

// Action callbacks of the model window (data: the ViewerWindow).

// "ConfIntervals" and "OddsRatios": the intervals record in a window of role
// 178, a child of the model window.
void do_coeff_intervals(GtkAction *action, gpointer data);
// "Covariance": the covariance table in a window of role 179.
void do_outcovmx(GtkAction *action, gpointer data);
// "ANOVA": the analysis of variance of an OLS model with a constant.
void do_anova(GtkAction *action, gpointer data);

// The residual's correlogram (with the ARMA parameters of an ARIMA model
// taken off the Ljung-Box degrees of freedom), periodogram and Q-Q plot. The
// residual is a temporary series of the model's data, removed afterwards.
void residual_correlogram_callback(GtkAction *action, gpointer data);
void residual_periodogram_callback(GtkAction *action, gpointer data);
void residual_qq_plot(GtkAction *action, gpointer data);

// ---- The main window's series: tests and plots --------------------------------

// Writes into the command-line buffer the freq line for series vname with the
// frequency dialog's answers: --nbins when bins > 0, else --min and --binwidth
// when both are finite (C numeric locale), --normal (dist 3) or --gamma (dist
// 11), --show-plot with plot. 0 or E_TOOLONG.
int freq_command_line(const char *vname, int bins, double start, double width, int dist, int plot);

// The frequency distribution of series v: a constant or empty series is
// refused with the core's message; otherwise the frequency dialog (by value for
// discrete data, else bins or start and width), the table in a window, the
// plot when asked, and the freq line recorded.
void do_freq_dist(int v);

// The kernel density plot of series v over the sample, kernel and bandwidth
// factor from the density dialog.
void do_kernel_density(int v);

// Main-window actions on the chosen series ("FreqDist", "Density", "pergm",
// "BDS") and the seed of the random-number generator ("SetSeed").
void freq_dist_callback(GtkAction *action, gpointer data);
void density_callback(GtkAction *action, gpointer data);
void series_pergm_callback(GtkAction *action, gpointer data);
void series_bds_callback(GtkAction *action, gpointer data);
void rand_seed_callback(GtkAction *action, gpointer data);
