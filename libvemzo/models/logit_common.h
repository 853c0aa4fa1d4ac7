// Shared machinery of the maximum-likelihood estimators for discrete and
// count dependent variables (logit, probit, ordered and multinomial logit,
// Poisson, negative binomial): Newton-Raphson with step halving, covariance
// from the Hessian (classical, QML sandwich, cluster-robust), collinearity
// screening and the filling of the Model record. Private to libvemzo/models.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include <vemzo/dataset.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

struct PrintBuffer;

namespace discrete {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int max_newton_iters = 100;

// A log-likelihood to maximise by Newton-Raphson. derivs evaluates lnL, its
// gradient g and Hessian H at theta in one pass over the data and returns
// lnL (NaN or -inf where theta is not admissible; g and H are then not
// read). index_step gives the largest change of a linear index (x_i'b,
// cut points, log alpha...) that the step d would make at any observation:
// convergence needs this to be small, which tells a real optimum from the
// drift of coefficients towards infinity under separation.
struct NewtonProblem {
  virtual ~NewtonProblem() = default;
  virtual double derivs(const VectorXd &theta, VectorXd &g, MatrixXd &H) = 0;
  virtual double index_step(const VectorXd &d) = 0;
};

// Outcome of newton_maximize.
struct NewtonResult {
  int err = 0;         // 0 converged, E_NOCONV otherwise
  int iters = 0;       // iterations taken
  bool hessian_ok = 0; // -H at the final theta is positive definite
  double ll = 0;       // lnL at theta
  VectorXd g;          // gradient at theta
  MatrixXd H;          // Hessian at theta
};

// Maximises prob from theta (updated in place) with at most maxit Newton
// steps, halving a step that lowers lnL and regularising a Hessian that is
// not negative definite. Converged when the relative change of lnL is below
// 1e-10, the scaled gradient g'(-H)^-1 g is below 1e-10 and the next step
// moves no linear index by more than 1e-6. With verbose and a prn, prints
// one line per iteration. Sets no message: the caller words the failure.
NewtonResult newton_maximize(NewtonProblem &prob, VectorXd &theta, int maxit, bool verbose,
                             PrintBuffer *prn);

// The inverse of -H by LDLT, or E_NOTPD (no message) when -H is not
// numerically positive definite (a pivot at or below 1e-13 of the largest).
int inverse_neg_hessian(const MatrixXd &H, MatrixXd &V);

// The sandwich V S'S V (QML) from the inverse negative Hessian V and the
// n by p matrix of per-observation scores S; with cluster ids (n values,
// equal ids form a cluster) the scores are summed within clusters and the
// result scaled by G/(G-1). *nclusters gets G (0 without clusters).
MatrixXd sandwich_vcv(const MatrixXd &V, const MatrixXd &S, const std::vector<double> *clusters,
                      int *nclusters);

// Drops from md every regressor column that is (to 1e-11 of its length) a
// linear combination of the columns before it, keeping xlist and xnames in
// step; the series numbers dropped go to dropped. 0 or E_SINGULAR when no
// column is left (message set).
int drop_collinear_columns(ModelData &md, std::vector<int> &dropped);

// Reads the cluster series named by option C of command ci: 0 with
// *cluster_var 0 when the option is absent, else its series number; E_DATA
// (message set) for an unknown series.
int cluster_series(int ci, OptionFlags opt, const Dataset *dset, int *cluster_var);

// What a finished ML estimation puts into a Model.
struct MlSummary {
  int ci = 0;
  OptionFlags opt = 0;
  std::vector<int> var_list;      // count-first list of the model as estimated
  std::vector<double> coef, se;   // n_coeffs each
  MatrixXd vcv;                   // n_coeffs square
  std::vector<std::string> names; // parameter names
  double ll = 0;
  int df_num = 0;        // slopes in the overall LR test
  double lr_chisq = NAN; // the LR chi-square of all slopes, or NaN
  bool has_const = false;
  std::vector<double> yhat, uhat; // md.n each (may be empty: NaN series)
  std::string vcv_name;           // "QML", cluster text, or "" (Hessian)
  std::vector<int> dropped;       // collinear regressors dropped
};

// Fills pmod from s and the estimation data md: command, options, sample,
// list, coefficients, standard errors, covariance, lnL, Akaike, Schwarz and
// Hannan-Quinn criteria, LR chi-square (fstat, chisq_test = 1, df_num),
// residual df, mean and s.d. of y, full-length fitted values and residuals,
// parameter and dependent-variable names, z statistics (use_normal = 1),
// dropped regressors with a note. 0 or E_ALLOC.
int fill_ml_model(Model *pmod, const MlSummary &s, const ModelData &md, const Dataset *dset);

// The count-first list as a vector with the constant removed from the
// regressors (the part before any separator) when drop_const; the rest kept.
std::vector<int> list_vector(const int *list, bool drop_const);

// Numerically stable pieces of the logistic and normal distributions.
double log1pexp(double x); // log(1 + e^x)
double logistic_cdf(double x);
double normal_log_cdf(double x);
double normal_mills(double x); // phi(x) / Phi(x)

// Robust covariance per options R and C (cluster series cvar, 0 none) from
// the inverse negative Hessian V and the scores S; sets *name to "QML" or
// "Clustered by <series> (G clusters)". V unchanged without either option.
void robust_covariance(MatrixXd &V, const MatrixXd &S, OptionFlags opt, int cvar,
                       const ModelData &md, const Dataset *dset, std::string *name);

// The covariance V of the estimates: the inverse of -H, made robust per
// options R and C (cluster series cvar, 0 none) by robust_covariance with
// the per-observation scores, which are computed only then. 0, or E_NOTPD
// (no message) when -H is not positive definite.
int ml_covariance(const MatrixXd &H, OptionFlags opt, int cvar, const ModelData &md,
                  const Dataset *dset, const std::function<MatrixXd()> &scores, MatrixXd &V,
                  std::string *name);

// The per-observation scores of a model whose observation i depends on
// x_i'b alone, given d lnL_i / d(x_i'b) in score: row i is score_i x_i'.
MatrixXd index_scores(const VectorXd &score, const ModelData &md);

// Standard errors from the diagonal of V (NaN for a negative element).
std::vector<double> std_errors_of(const MatrixXd &V);

// The three kinds of logit / probit model, on data set up by logit_probit.
// Each returns the Model (error set on failure, with a message).
Model binary_model(ModelData &md, const int *list, const Dataset *dset, int ci, OptionFlags opt,
                   int cvar, PrintBuffer *prn);
Model ordered_model(ModelData &md, const int *list, const Dataset *dset, int ci, OptionFlags opt,
                    int cvar, const std::vector<double> &yvals, PrintBuffer *prn);
Model mnl_model(ModelData &md, const int *list, const Dataset *dset, OptionFlags opt, int cvar,
                const std::vector<double> &yvals, PrintBuffer *prn);

// The model record of an error: error code set (the message is already set).
Model error_model(int err);

// Reads the cluster series of option C (*cvar, 0 none) and sets up md from
// list with the series extra_var (0 none) and the cluster series kept in
// step with the sample. 0 or an error code with the message set.
int ml_data_setup(const int *list, const Dataset *dset, int ci, OptionFlags opt, int extra_var,
                  ModelData &md, int *cvar);

// For a log-likelihood that depends on observation i through x_i'b alone:
// the gradient g = X'score and the Hessian H = -(Xw)'(Xw), Xw = diag(sqw) X
// (Xw is n by k work space, H is k by k and is overwritten).
void index_gradient_hessian(const Eigen::Map<const MatrixXd> &X, const VectorXd &score,
                            const VectorXd &sqw, MatrixXd &Xw, VectorXd &g, MatrixXd &H);

// The error model when newton_maximize did not reach a proper maximum:
// with certain > 0, E_DATA "<certain_lead> for N observation(s)<certain_tail>:
// the maximum likelihood estimates do not exist"; else, when nr.err, E_NOCONV
// "<what>: no convergence after N iterations"; else not_pd_model().
Model newton_failure(const NewtonResult &nr, const char *what, int certain,
                     const std::string &certain_lead, const char *certain_tail);

// The error model E_NOTPD: the Hessian is not negative definite.
Model not_pd_model();

// The index in the sorted distinct values yvals of each md.y (cat, md.n
// values) and the number of observations at each (count, yvals.size()).
void categorize(const ModelData &md, const std::vector<double> &yvals, std::vector<int> &cat,
                std::vector<int> &count);

// The log-likelihood of outcome shares alone: sum of count_j log(count_j / n).
double shares_loglik(const std::vector<int> &count, int n);

// Puts the command ci, options opt, the list var_list, the estimates theta,
// their covariance V and the standard errors from V into s.
void set_estimates(MlSummary &s, int ci, OptionFlags opt, std::vector<int> var_list,
                   const VectorXd &theta, const MatrixXd &V);

// Initialises m and fills it from s by fill_ml_model, then sets McFadden's
// R-squared 1 - lnL / ll0 and its adjusted form 1 - (lnL - np) / ll0 for the
// null log-likelihood ll0 and np parameters. 0 or E_ALLOC; m is the caller's
// to free either way.
int fill_discrete_model(Model *m, const MlSummary &s, const ModelData &md, const Dataset *dset,
                        double ll0, int np);

// Adds the statistic "Number of cases 'correctly predicted'" to m. 0 or E_ALLOC.
int add_correct_stat(Model *m, int correct, int n);

// m itself when err is 0; else frees the contents of m and returns the model
// of E_ALLOC ("Out of memory"). The caller gives up m either way.
Model finished_model(Model &m, int err);

// Observations that the fitted model predicts with certainty (probability of
// the observed outcome within 1e-8 of 1): the mark of separation.
constexpr double certain_tol = 1e-8;

} // namespace discrete
