// TeX and RTF tables of the windows that show actual and fitted values (ROLE_FIT_RESID 263) and
// forecasts (ROLE_FCAST 41), both holding the core's FitResid record, and the plain-text table
// of a nonparametric fit.
#pragma once

typedef unsigned int OptionFlags;
struct Dataset;
struct FitResid;
struct PrintBuffer;

// The table of actual, fitted and residual values over fr->t1..fr->t2 in the buffer's format
// (TeX: a longtable followed by the forecast-evaluation statistics; RTF: a table); residuals
// beyond 2.5 standard errors are starred. Nothing for other formats.
void special_print_fit_resid(const FitResid *fr, const Dataset *dset, PrintBuffer *prn);

// The forecasts of fr with, where the record has standard errors, their intervals at level
// 1 - fr->alpha, in the buffer's format (TeX or RTF; nothing for others).
void special_print_forecast(const FitResid *fr, const Dataset *dset, PrintBuffer *prn);

// The TeX block of forecast-evaluation statistics of fr over its longest stretch of
// observations with both actual and forecast values; option T (time series) names Theil's U2.
// Nothing when no observation is usable.
void texprint_fcast_stats(const FitResid *fr, OptionFlags opt, PrintBuffer *prn);

// Plain-text table of series y, its explanatory series x and the fitted values (indexed by
// observation) over the current sample without its leading and trailing missing y. The fitted
// values are printed with the precision of y. Returns 0.
int text_print_x_y_fitted(int vy, int vx, const double *fitted, const Dataset *dset,
                          PrintBuffer *prn);

// Cell writers of these tables: "$-$" and the absolute value ("%g" for precision 666, else
// "%.*f") followed by " & "; and a forecast number formatted into buf (32 bytes) as an r@{d}l
// pair (returns buf).
void tex_print_x(double x, int prec, PrintBuffer *prn);
char *texprint_fcast_x(double x, int prec, char *buf);
