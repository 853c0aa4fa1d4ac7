// The executor's time-series estimators: arima (and its lag selection),
// garch, ar and arch.
#pragma once

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;
struct ExecState;

namespace vexec {

// Non-zero for the commands run_ts_estimator takes.
bool is_ts_estimator(int ci);

// Runs the estimator of cmd (arima, garch, ar, arch) on dset; prn (may be
// NULL) receives iteration output. The caller owns the returned Model;
// Model.error is non-zero on failure with the message set.
Model run_ts_estimator(const CommandRecord *cmd, Dataset *dset, PrintBuffer *prn);

// arima --lagselect: prints the matrix of criteria (no model is made).
// Returns 0 or an error code with the message set.
int exec_arma_lagselect(ExecState *s, Dataset *dset);

} // namespace vexec
