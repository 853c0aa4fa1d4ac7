// Nonlinear models written as equations (nonlinear least squares, maximum likelihood,
// GMM): reading a block statement by statement and estimating it, for programs that
// assemble the block themselves (the GUI's dialogs) rather than through the executor.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// Takes one statement of a nonlinear block for the estimator ci (CMD_NLS;
// CMD_MLE and CMD_GMM go to mle_parse_line, see mle.h): "nls y = f(...)"
// starts a new block (any block being read is dropped), "deriv b = expr"
// gives the derivative of f with respect to the scalar b, "params b1 b2 ..."
// names the parameters. Parameters are the language's scalars and must exist
// when named. 0, or an error code with the message set (the block is then
// dropped).
int nl_parse_line(int ci, const char *line, const Dataset *dset, OptionFlags opt);

// Estimates the block read by nl_parse_line on dset and forgets the block
// (an mle or gmm block by mle_model).
// opt: N (numerical derivatives even where deriv lines are given), G (no
// check of the deriv lines against numerical ones at the start), R (robust
// covariance), V (print the iterations to prn). The parameter scalars hold
// the estimates afterwards (their starts again on failure). The caller owns
// the returned Model (model_free_contents); Model.error is non-zero on
// failure, with the message set and no estimates.
Model nl_model(Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Non-zero while a block is being read.
int nl_block_open(void);

// Drops the block being read, if any.
void nl_block_clear(void);
