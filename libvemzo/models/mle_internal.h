// What the mle and gmm blocks share between mle.cpp and gmm.cpp: the block
// being read and the evaluation of its statements at given parameters.
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

struct MlOrthog {
  std::string left;  // a series, or a list of series
  std::string right; // the instruments: series names or a list
};

struct MlBlock {
  bool open = false;
  int ci = 0;
  OptionFlags opt = 0;
  std::string lhs;                 // the series the criterion line assigns
  std::string expr;                // its formula
  std::vector<std::string> aux;    // series/scalar statements run before it
  std::vector<std::string> params; // scalar parameters
  std::vector<std::string> derivs; // per parameter, "" when not given
  bool params_line = false;
  std::vector<MlOrthog> orthog;   // gmm
  std::string weights;            // gmm: a matrix expression, "" for the identity
  std::vector<std::string> lines; // the statements as given
};

MlBlock &ml_block();

// Sets the parameter scalars to b and runs the auxiliary statements and the
// criterion line ("series lhs = expr"). 0 or the generator's error.
int ml_evaluate(const MlBlock &blk, const double *b, Dataset *dset);

// The observations of the sample (sub-sample respected).
std::vector<int> ml_sample_obs(const Dataset *dset);

// The parameters' current values; E_UNKVAR when one is no scalar (message
// names it).
int ml_param_values(const MlBlock &blk, std::vector<double> *b);

// The starting values (ml_param_values), and the block evaluated there so
// that the series it defines exist. 0 or an error code (message set).
int ml_start(const MlBlock &blk, Dataset *dset, std::vector<double> *b);

// Puts estimates, covariance (k x k) and the sample into m, with the
// parameter names, the estimator name and the block text.
void ml_fill_common(Model *m, const MlBlock &blk, const std::vector<double> &b,
                    const std::vector<double> &vcv, const std::vector<int> &obs, const char *est,
                    const Dataset *dset);

// The gmm estimation of blk (called by mle_model).
Model gmm_estimate(MlBlock &blk, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// A Model carrying only the error code err.
Model ml_failed(Model m, int err);
