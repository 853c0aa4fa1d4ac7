// Inner interfaces of the executor shared by its source files: evaluating
// expressions that may call user functions, and the printf formatter.
#pragma once

#include <vemzo/exec.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>

#include <functional>
#include <string>
#include <vector>

namespace vexec {

// Evaluates an expression (user-function calls and $error included).
// Each sets *err (0 or an error code with the message pending).
double eval_scalar(const std::string &expr, Dataset *dset, int *err);
std::string eval_string(const std::string &expr, Dataset *dset, int *err);
// A string when the expression gives one; otherwise *is_string = false and
// the scalar value is in *x.
std::string eval_string_or_scalar(const std::string &expr, Dataset *dset, bool *is_string,
                                  double *x, int *err);

// Formats one tolmo printf call. Returns the text or sets *err.
std::string format_printf(const std::string &fmt, const std::vector<std::string> &args,
                          Dataset *dset, int *err);

// Unescapes a double-quoted string literal's contents (\n, \t, \", \\).
std::string unescape(const std::string &s);

// Splits text at top-level commas (outside quotes and brackets), trimmed.
std::vector<std::string> split_top_level(const std::string &text, char sep);

std::string trim_copy(const std::string &s);

// Drops a "#" comment that follows a command, outside double quotes.
std::string strip_trailing_comment(const std::string &t);

// Estimation commands (ols, wls, logit...: estimate.cpp). Sets *handled when
// the parsed command s->cmd is one; runs it on dset, prints the model to
// s->out (unless --quiet), numbers it and makes it the last model.
int exec_estimate(ExecState *s, Dataset *dset, bool *handled);

// Takes over the Model m an estimator returned for command ci with options
// opt: on error (m.error) frees it and returns the code (message set);
// otherwise numbers it, prints it to s->out (unless --quiet; --vcv adds the
// covariance), makes it the last model and the working model, and tells the
// program. 0 or an error code.
int publish_model(ExecState *s, Dataset *dset, Model &m, int ci, OptionFlags opt);

// The lines of an "nls" block (start, deriv and params lines, "end nls"):
// returns true when s->cmd was one, its result in *err (nls_cmds.cpp).
bool exec_nls_block_line(ExecState *s, Dataset *dset, const std::string &text, int *err);

// Lag terms of a command's list (x(-1), x(-1 to -4), L(-1)) stand for lag
// series: replaces cmd->list by a copy in which they are the lag series
// (made or refreshed in dset) and puts the list as parsed in *saved, so that
// restore_lag_terms can give the record back unchanged for another run.
// Without lag terms nothing changes (*saved NULL). 0 or an error code
// (message set; the record is unchanged then).
int expand_lag_terms(CommandRecord *cmd, Dataset *dset, int **saved);
void restore_lag_terms(CommandRecord *cmd, int *saved);

// Statistics commands (summary, corr, freq, normtest, xtab, pca, mahal...:
// stats_cmds.cpp). Sets *handled when s->cmd is one and runs it.
int exec_stats_command(ExecState *s, Dataset *dset, bool *handled);

// Commands on the last model (modtest, chow, add, omit, fcast...:
// modeltest_cmds.cpp). Sets *handled when s->cmd is one and runs it.
int exec_model_test_command(ExecState *s, Dataset *dset, bool *handled);

// The lines of a "restrict" block (start, restrictions, "end restrict"):
// returns true when s->cmd was one, its result in *err.
bool exec_restrict_block_line(ExecState *s, Dataset *dset, int *err);

// The lines of "foreign" and "mpi" blocks (start, inner lines, end, which
// runs the block; foreign_cmds.cpp): returns true when s->cmd was one, its
// result in *err. raw is the line as read (a foreign line keeps its
// indentation).
bool exec_foreign_block_line(ExecState *s, Dataset *dset, const char *raw, int *err);
// Forgets a block being gathered (a script that stopped, or ended inside it).
void abort_foreign_block(void);
// The line without its trailing white space: how a foreign block's lines
// are kept, indentation and all.
std::string tail_stripped(const std::string &line);
// Whether the line is "end foreign" (after blanks, perhaps with more after).
bool is_foreign_end(const std::string &line);

// Time-series commands (adf, kpss, coint, johansen, corrgm, pergm...:
// tsa_cmds.cpp). Sets *handled when s->cmd is one and runs it.
int exec_tsa_command(ExecState *s, Dataset *dset, bool *handled);

// The var and vecm commands, and omit when the last estimate is a VAR
// (var_cmds.cpp). Sets *handled when s->cmd is one and runs it.
int exec_var_command(ExecState *s, Dataset *dset, bool *handled);
// Makes var the last system (the last single-equation model is cleared) and
// tells the callback.
void keep_var_system(ExecState *s, VarSystem *var);
// fcast after a VAR or VECM (ci CMD_VAR or CMD_VECM, sys the VarSystem) or
// an equation system (ci CMD_SYSTEM): the forecasts of every endogenous
// variable over the line's range (or the default of fcast after
// first..last, the estimation sample) with their standard errors.
int exec_system_fcast(ExecState *s, Dataset *dset, void *sys, int ci, int first, int last);

// The lines of a "system" block, "estimate", and a "restrict" block on a
// system (system_cmds.cpp): returns true when s->cmd was one, its result
// in *err.
bool exec_system_line(ExecState *s, Dataset *dset, int *err);

// 1 for the commands exec_estimate runs (estimate.cpp).
bool command_is_estimator(int ci);

// modeltab and graphpg (objects_cmds.cpp): sets *handled when s->cmd is one.
int exec_object_command(ExecState *s, Dataset *dset, bool *handled);

// Runs a parsed command through run, keeping what it makes under the name of
// a "name <-" line: a model or VAR on the stack of objects, printed output as
// a text (left to the GUI program, which keeps texts and plots in its
// session); a command that makes nothing to keep is refused before it runs.
int exec_with_save_name(ExecState *s, const std::function<int()> &run);

} // namespace vexec
