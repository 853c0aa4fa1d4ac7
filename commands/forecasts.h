// Forecasts and bootstrap analysis from a model window: the forecast range and kind chosen in
// the forecast dialog, the core's forecast printed, plotted and kept as the data of a forecast
// window, the offer to add observations for an out-of-sample forecast, and the bootstrap of
// one coefficient.
#pragma once

#include <gtk/gtk.h>

typedef unsigned int OptionFlags;
struct Dataset;
struct FitResid;

// Handler of the model window's "Forecasts" action (data: the model window, whose data is the
// Model). Opens a window of role ROLE_FCAST (41) whose data is the core's FitResid record (the
// window owns it; it is freed with the window): its actual and fitted (forecast) values, the
// standard errors where the model gives them, alpha (one minus the chosen confidence level),
// t1..t2 of the forecast, pre_n observations before it and the dependent variable's name.
// Except for recursive k-step forecasts the canonical "fcast" line goes to the command log.
void gui_do_forecast(GtkAction *action, gpointer data);

// The forecast range ends at the last observation: with add_ok the user is offered to add
// observations ("dataset addobs N" is recorded and *t2 moves by N); returns 0 (added, or none
// wanted), 1 when cancelled, or the core's error code (shown). Without add_ok an information
// box tells how to get observations to forecast; returns 0.
int out_of_sample_info(int add_ok, int *t2);

// The forecast plot of fr over time (actual, forecast and its interval; gopt F a shaded
// interval, L lines, H the fitted pre-forecast values), handed to the graph hook. 0 or an
// error code.
int plot_forecast_errors(const FitResid *fr, const Dataset *dset, OptionFlags gopt);

// Handler of the model window's "Bootstrap" action: the bootstrap dialog, then the core's
// bootstrap of the chosen coefficient in a window "vemzo: bootstrap analysis". Nothing is
// recorded in the command log.
void do_bootstrap(GtkAction *action, gpointer data);

// The remembered plot options of the forecast dialog (H and P at first: 0x8080).
OptionFlags forecast_plot_options(void);

// The number of observations before observations were last added for a forecast (0: none
// were added).
void set_original_n(int n);
int get_original_n(void);
