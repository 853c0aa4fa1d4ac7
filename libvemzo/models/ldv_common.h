// What the limited-dependent-variable estimators (tobit, heckit, interval
// and duration models, bivariate probit) share: maximisation of a
// log-likelihood given with its per-observation scores, the covariance of
// the estimates and the last touches on the Model. Private to libvemzo/models.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include <vemzo/dataset.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/logit_common.h"

struct PrintBuffer;

namespace ldv {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A log-likelihood in k parameters over n observations: returns lnL at
// theta (NaN or -inf where theta is not admissible) and, when S is not
// null, fills it (n by k) with the observations' scores.
using LogLik = std::function<double(const VectorXd &theta, MatrixXd *S)>;

// A finished maximisation: theta at the maximum, lnL there, the Hessian
// (numerical, from the analytic scores) and the iterations taken.
struct LdvFit {
  VectorXd theta;
  MatrixXd H;
  double ll = 0;
  int iters = 0;
};

// Maximises lik from theta (BFGS on the analytic gradient, then Newton
// steps on a numerical Hessian), with the iterations printed to prn under
// option V. 0, or an error code with the message set (naming who).
int ldv_maximize(const LogLik &lik, int n, const VectorXd &theta0, const char *who, OptionFlags opt,
                 PrintBuffer *prn, LdvFit &fit);

// The covariance of the estimates: the inverse of -H, or the QML / cluster
// sandwich per options R and C (cluster series cvar, 0 none) from the
// scores of lik at fit.theta. 0, or E_NOTPD with the message set.
int ldv_covariance(const LdvFit &fit, const LogLik &lik, OptionFlags opt, int cvar,
                   const ModelData &md, const Dataset *dset, MatrixXd &V, std::string *vcv_name);

// What fit_slopes_and_scale gives: the fit, the scale and its standard
// error (1 and NaN for a model without a free scale).
struct ScaleFit {
  LdvFit fit;
  double sigma = 1, se_sigma = NAN;
};

// Fits a likelihood whose parameters are the slopes of md's columns and,
// with scale, a log scale last: starts from least squares of ystart (the
// log scale at the log of the residual s.d.), maximises lik (who names it
// in messages) and fills s with command ci and options opt, the list, the
// slopes and their covariance (per options R and C, cluster series cvar),
// the names, the constant, the dropped columns and lnL. 0 or an error
// code with the message set.
int fit_slopes_and_scale(const LogLik &lik, const ModelData &md, const std::vector<double> &ystart,
                         bool scale, int ci, const int *list, OptionFlags opt, int cvar,
                         const Dataset *dset, const std::vector<int> &dropped, const char *who,
                         PrintBuffer *prn, ScaleFit &sf, discrete::MlSummary &s);

// Least squares of y (md.n values) on md's columns, by QR with pivoting:
// the coefficients, and the ML variance of the residuals in *s2.
VectorXd ols_start(const ModelData &md, const std::vector<double> &y, double *s2);

// The probit log-likelihood of the 0/1 values y on the n by k column-major
// X at b, with the scores in S when it is not null.
double probit_loglik(const double *X, const std::vector<double> &y, int n, int k, const VectorXd &b,
                     MatrixXd *S);

// The index X b of md's columns at theta, b its first md.k elements.
VectorXd index_at(const ModelData &md, const VectorXd &theta);

// Fills m from s (discrete::fill_ml_model) after a fit_slopes_and_scale
// fit: the criteria counting np parameters and the scale of sf as m->sigma
// and, with scale, as the statistic "sigma" with its standard error. 0 or
// an error code.
int fill_scale_model(Model *m, const discrete::MlSummary &s, const ModelData &md,
                     const Dataset *dset, const ScaleFit &sf, int np, bool scale);

// The criteria of a model with np parameters (the scale ones included)
// and lnL ll over n observations, and its residual df n - np.
void set_ml_criteria(Model *m, double ll, int np, int n);

// Appends the statistic label = value with its standard error in brackets.
int add_stat_with_se(Model *m, const char *label, double value, double se);

// Keeps only the rows i of md with keep[i] (observations, y and X alike).
void keep_rows(ModelData &md, const std::vector<bool> &keep);

// Sets the estimator's name shown in the model's heading. 0 or E_ALLOC.
int set_estimator_name(Model *m, const char *name);

// Attaches one double under key. 0 or E_ALLOC.
int set_model_double(Model *m, const char *key, double x);

// The values of series v at the observations of md.
std::vector<double> series_at(const ModelData &md, const Dataset *dset, int v);

} // namespace ldv

namespace discrete {

// Random-effects probit of md (read by logit_probit) on a stacked panel:
// Gauss-Hermite quadrature with the points of option G (default 8). The
// Model, its error set on failure (message set).
Model reprobit_model(ModelData &md, const int *list, const Dataset *dset, OptionFlags opt,
                     PrintBuffer *prn);

} // namespace discrete
