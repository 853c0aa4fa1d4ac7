// Estimating a model from the selector or from a command line: the selector's completion
// callback, the worker that runs the line through the core, and helpers of model tests.
#pragma once

#include "vemzo/dataset.h"

struct Model;
struct PrintBuffer;
struct Selector;

// The completion callback of the model dialog: builds the command line from
// the selector's list, code, options and extra data and estimates it. 0 on success (the
// dialog closes); non-zero keeps the dialog open (the reason has been shown).
int do_model(Selector *sr);

// Runs the parsed line of the command library through the core's executor, its output going
// to prn. The object the executor publishes of the kind (EXEC_CB_MODEL or EXEC_CB_VAR), if
// any, comes back in *obj with one reference for the caller (NULL on error). 0 or the error.
int exec_parsed_line_capturing(PrintBuffer *prn, int kind, void **obj);

// Estimates the command line in the command-line buffer (code: the command's code): parses
// it, runs the estimator, records the canonical line under the model's number and opens the
// model window. 0 on success; 1 on failure (the reason has been shown); the core's code when
// ARIMA lag selection fails.
int real_do_model(int code);

// Parses the command library's line and opens a buffer for what it prints: the buffer (the
// caller frees it or hands it to a window), or NULL after the parser's error was shown or when
// no buffer could be opened.
PrintBuffer *parse_line_with_buffer(void);

// Regularised least squares from the selector: list is the dependent series followed by the
// regressors (the constant is passed by: an intercept is always fitted), params the dialog's
// settings (NULL when none were made). Estimates over the sample, observations with a missing
// value left out, and shows the estimator's table and the chosen coefficients in a window.
// 0 on success; 2 when there are no parameters ("pelka: no parameters bundle"), 1 when the
// estimator refuses (its message shown).
struct Bundle;
int real_do_pelka(const char *list, const Bundle *params);

// Prints the model into prn: 0; or 1 when the model carries an error, which is shown (unless
// the user cancelled) and the model is freed.
int model_output(Model *pmod, PrintBuffer *prn);

// The dataset a test on the model must use: the dataset in use, or NULL with *err set (and
// shown) when the model's data cannot be had.
Dataset *maybe_get_model_data(Model *pmod, OptionFlags opt, int *err);

// Undoes what maybe_get_model_data or a test added: the series added after the first n.
void trim_dataset(Model *pmod, int n);

// Appends to the model window's text the tests the model gained since the
// window last counted them (vwin->n_model_tests against Model.n_tests): the
// newest is printed after a blank line, and counted also when the window has
// no text view.
struct ViewerWindow;
void update_model_tests(ViewerWindow *vwin);

// Replaces the values and description of the series named vname (number 1 or more), or adds
// a new series with that name: with mode 1 the dataset takes over x (also when the call
// fails: the caller never frees it), with mode 0 the values are copied. A name the dataset
// refuses adds nothing. 0 or the error code (shown).
int add_or_replace_series(double *x, const char *vname, const char *descrip, int mode);
