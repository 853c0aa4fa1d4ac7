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
