// Adding and omitting regressors of an OLS model (Wald F on the larger
// model, the LM form, sequential omission by p-value), the sum of a set of
// coefficients, and sets of linear restrictions with their F test and the
// restricted estimates.
#include "libvemzo/models/modeltest_internal.h"
#include "libvemzo/models/var_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>

using namespace mtest;

namespace {

// Gives "?" for a number outside the dataset, so that messages can be built from unchecked series
// numbers.
const char *series_name(const Dataset *dset, int v) {
  return v >= 0 && v < dset->series_count ? dset->series_names[v] : "?";
}

// The Wald statistic b_s' V_ss^-1 b_s of the coefficients at positions pos.
double wald_chisq(const Model *pmod, const std::vector<int> &pos, int *err) {
  const int k = pmod->n_coeffs, q = static_cast<int>(pos.size());
  if (pmod->covariance_data == nullptr) {
    *err = fail(E_DATA, "Wald test", "the model has no covariance matrix");
    return NAN;
  }
  Eigen::VectorXd b(q);
  Eigen::MatrixXd V(q, q);
  for (int i = 0; i < q; i++) {
    b[i] = pmod->coeffs[pos[i]];
    for (int j = 0; j < q; j++) {
      // The covariance is a full k by k array stored by columns, so element (i, j) of the model
      // sits at j * k + i.
      V(i, j) = pmod->covariance_data[static_cast<size_t>(pos[j]) * k + pos[i]];
    }
  }
  Eigen::LDLT<Eigen::MatrixXd> ldlt(V);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) {
    *err = fail(E_SINGULAR, "Wald test", "the covariance of the tested coefficients is singular");
    return NAN;
  }
  // Solving with the factor avoids forming the inverse. For one coefficient of 0.6 with variance
  // 0.04 this gives 0.36 / 0.04 = 9, the square of its t-ratio of 3.
  return b.dot(ldlt.solve(b));
}

// The position of series v among the model's coefficients, -1 when absent.
int coeff_position(const ModelFrame &f, int v) {
  auto it = std::find(f.xlist.begin(), f.xlist.end(), v);
  return it == f.xlist.end() ? -1 : static_cast<int>(it - f.xlist.begin());
}

// OLS of list (its count, list[0], set from its length) over the model's sample, or null with
// *err set.
vemzo::ModelPtr estimate_like(const Model *orig, std::vector<int> list, Dataset *dset, int *err) {
  list[0] = static_cast<int>(list.size()) - 1;
  const int s1 = dset->sample_first, s2 = dset->sample_last;
  // The dataset's own sample is put aside and restored right after the fit, before the result is
  // examined, so a failed estimation leaves it as it was too.
  dset->sample_first = orig->sample_first;
  dset->sample_last = orig->sample_last;
  // Only these options of the original model carry over to the new fit; the others are masked out.
  const OptionFlags keep = vemzo_opt('R') | vemzo_opt('N') | vemzo_opt('J');
  Model m = lsq(list.data(), dset, CMD_OLS, orig->options & keep);
  dset->sample_first = s1;
  dset->sample_last = s2;
  vemzo::ModelPtr out = vemzo::own_model(std::move(m));
  *err = out == nullptr ? E_ALLOC : out->error;
  if (*err) {
    out.reset();
  }
  return out;
}

// Copies the model's list up to a separator, if there is one, and sets the count anew. Element 0
// is the count, element 1 the dependent variable, and regressors start at element 2, which callers
// rely on when they search or erase.
std::vector<int> model_list(const Model *pmod) {
  const int *vl = pmod->var_list;
  std::vector<int> l;
  for (int i = 0; i <= vl[0] && (i == 0 || vl[i] != VEMZO_LISTSEP); i++) {
    l.push_back(vl[i]);
  }
  l[0] = static_cast<int>(l.size()) - 1;
  return l;
}

std::string names_of(const std::vector<int> &vars, const Dataset *dset) {
  std::string s;
  for (int v : vars) {
    s += (s.empty() ? "" : ", ") + std::string(series_name(dset, v));
  }
  return s;
}

// The frame of a model that add and omit re-estimate: OLS without
// clustered standard errors, which the new model could not repeat.
int plain_frame(const Model *pmod, const Dataset *dset, const char *what, ModelFrame &f) {
  if (pmod != nullptr && (pmod->options & vemzo_opt('C'))) {
    return fail(E_NOTIMP, what, "not available for models with clustered standard errors yet");
  }
  return model_frame(pmod, dset, what, f);
}

// The Wald F of the coefficients of vars in pmod, as a test record.
int wald_record(const Model *pmod, const ModelFrame &f, const std::vector<int> &vars, int kind,
                bool chisq, const Dataset *dset, ModelTestRecord &t) {
  std::vector<int> pos;
  for (int v : vars) {
    int p = coeff_position(f, v);
    // Variables without a coefficient, such as those dropped as collinear, are passed over, so the
    // degrees of freedom count only coefficients really tested.
    if (p >= 0) {
      pos.push_back(p);
    }
  }
  if (pos.empty()) {
    return fail(E_DATA, "Wald test", "none of the variables has a coefficient in the model");
  }
  int err = 0;
  const double W = wald_chisq(pmod, pos, &err);
  if (err) {
    return err;
  }
  const int q = static_cast<int>(pos.size());
  if (chisq) {
    t = model_test_new(kind, VSTAT_WALD, q, 0, W, chisq_cdf_comp(q, W));
  } else {
    // Dividing by the number of coefficients turns the Wald statistic into F: W = 9 with q = 3
    // gives F = 3 on (3, resid_df) degrees of freedom.
    const double F = W / q;
    t = model_test_new(kind, VSTAT_F, q, pmod->resid_df, F,
                       snedecor_cdf_comp(q, pmod->resid_df, F));
  }
  std::string name = std::string(kind == VTEST_ADD ? "Test for adding" : "Test for omitting") +
                     " variables: " + names_of(vars, dset);
  model_test_set_text(t, name.c_str(), "the regression parameters are zero for the variables");
  return 0;
}

} // namespace

// Tests added variables in one of two ways. With option A an auxiliary regression on the residuals
// gives the LM form, and new_mod is left alone; otherwise the larger model is estimated and its
// added coefficients get a Wald F. new_mod may be null when only the test is wanted.
int add_test_full(Model *orig, Model *new_mod, const int *addvars, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn) {
  const char *what = "add";
  ModelFrame f;
  int err = plain_frame(orig, dset, what, f);
  if (err) {
    return err;
  }
  if (addvars == nullptr || addvars[0] < 1) {
    return fail(E_ARGS, what, "no variables to add were given");
  }
  std::vector<int> add;
  const std::vector<int> listed = model_list(orig);
  for (int i = 1; i <= addvars[0]; i++) {
    const int v = addvars[i];
    if (v < 0 || v >= dset->series_count) {
      return fail(E_UNKVAR, what, "unknown series number " + std::to_string(v));
    }
    // The listed variables include the dependent one, so adding it is refused here as well. The
    // second search catches a series given twice in addvars.
    if (std::find(listed.begin() + 1, listed.end(), v) != listed.end() ||
        std::find(add.begin(), add.end(), v) != add.end()) {
      return fail(E_DATA, what, std::string(series_name(dset, v)) + " is already in the model");
    }
    add.push_back(v);
  }
  ModelTestRecord t;
  if (opt & vemzo_opt('A')) {
    // LM: n R^2 of the residual on the regressors and the added series
    std::vector<double> Z = f.X;
    for (int v : add) {
      std::vector<double> c(f.n);
      for (int i = 0; i < f.n; i++) {
        // Series 0 is the constant and is filled in as ones instead of being read from the
        // dataset.
        c[i] = v == 0 ? 1.0 : dset->values[v][f.obs[i]];
        if (!std::isfinite(c[i])) {
          return fail(E_MISSDATA, what,
                      std::string(series_name(dset, v)) + " is missing inside the model's sample");
        }
      }
      add_column(Z, c);
    }
    OlsResult r = aux_fit(f.u, Z, f.n, f.k + static_cast<int>(add.size()), &err);
    if (err) {
      return err;
    }
    // The auxiliary fit can drop collinear columns, so the degrees of freedom come from the
    // coefficients it kept: with 4 regressors, 3 added series and 6 coefficients left, q is 2.
    const int q = r.ncoeff - f.k;
    if (q < 1) {
      return fail(E_DATA, what, "the added variables are collinear with the regressors");
    }
    // For example, 100 observations and an R-squared of 0.05 give LM = 5.
    const double lm = r.n * r.rsq;
    t = model_test_new(VTEST_ADD, VSTAT_LM, q, 0, lm, chisq_cdf_comp(q, lm));
    std::string name = "LM test for adding variables: " + names_of(add, dset);
    model_test_set_text(t, name.c_str(), "the regression parameters are zero for the variables");
    return finish_test(orig, t, opt, prn);
  }
  std::vector<int> l = listed;
  l.insert(l.end(), add.begin(), add.end());
  // The added series go after the old regressors, and the fit runs over the original model's
  // sample rather than the dataset's current one.
  vemzo::ModelPtr tmp = estimate_like(orig, l, dset, &err);
  if (err) {
    return err;
  }
  if (tmp->n_used_obs != orig->n_used_obs) {
    return fail(E_MISSDATA, what,
                "an added variable has missing values inside the model's sample, so the two "
                "models would not use the same observations");
  }
  // Only xlist is filled in this frame, which is enough because wald_record uses the frame just to
  // find coefficient positions.
  ModelFrame fb;
  fb.xlist.clear();
  // the coefficients of the larger model, by series
  for (int i = 2; i <= tmp->var_list[0]; i++) {
    bool dropped = false;
    for (int j = 1; tmp->dropped_list != nullptr && j <= tmp->dropped_list[0]; j++) {
      dropped = dropped || tmp->dropped_list[j] == tmp->var_list[i];
    }
    if (!dropped) {
      fb.xlist.push_back(tmp->var_list[i]);
    }
  }
  err = wald_record(tmp.get(), fb, add, VTEST_ADD, false, dset, t);
  if (err) {
    return err;
  }
  // The larger model is handed over only once its test has been computed, so an earlier error
  // leaves new_mod untouched.
  if (new_mod != nullptr) {
    model_take_over(new_mod, tmp.get());
  }
  return finish_test(orig, t, opt, prn);
}

// The test alone: the larger model is still estimated in the Wald form but then discarded.
int add_test(Model *pmod, const int *addvars, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return add_test_full(pmod, nullptr, addvars, dset, opt, prn);
}

// Tests the omission of variables with a Wald statistic on the original model, and re-estimates
// without them when new_mod is given. With option A it instead drops variables one at a time by
// p-value, and the joint test covers everything dropped.
int omit_test_full(Model *orig, Model *new_mod, const int *omitvars, Dataset *dset, OptionFlags opt,
                   PrintBuffer *prn) {
  const char *what = "omit";
  ModelFrame f;
  int err = plain_frame(orig, dset, what, f);
  if (err) {
    return err;
  }
  std::vector<int> omit;
  // A null omitvars leaves the list empty. That is allowed for automatic omission, where it means
  // all regressors but the constant, and refused further down otherwise.
  for (int i = 1; omitvars != nullptr && i <= omitvars[0]; i++) {
    const int v = omitvars[i];
    if (coeff_position(f, v) < 0) {
      return fail(E_DATA, what,
                  std::string(v >= 0 && v < dset->series_count ? series_name(dset, v) : "?") +
                      " is not in the model");
    }
    omit.push_back(v);
  }
  const bool chisq = (opt & vemzo_opt('X')) != 0;
  if (opt & vemzo_opt('A')) {
    if (new_mod == nullptr) {
      return fail(E_BADOPT, what, "automatic omission makes a new model: --test-only excludes it");
    }
    int verr = 0;
    double alpha = 0.10;
    // Without a value the threshold stays at 0.10. The negated range test also refuses a NaN.
    if (get_optval_string(CMD_OMIT, vemzo_opt('A')) != nullptr) {
      alpha = get_optval_double(CMD_OMIT, vemzo_opt('A'), &verr);
      if (verr || !(alpha > 0 && alpha < 1)) {
        return fail(E_INVARG, what, "the --auto value must be a p-value between 0 and 1");
      }
    }
    // candidates: the listed variables, else every regressor but the constant
    std::vector<int> cand = omit;
    if (cand.empty()) {
      for (int v : f.xlist) {
        if (v != 0) {
          cand.push_back(v);
        }
      }
    }
    // Start from a fresh fit of the original list, so that each round can replace cur without
    // touching orig.
    vemzo::ModelPtr cur = estimate_like(orig, model_list(orig), dset, &err);
    std::vector<int> gone;
    while (!err) {
      int worst = -1;
      // Starting the maximum at alpha means only a p-value strictly above it can be chosen. With
      // alpha 0.10 and p-values 0.04, 0.35 and 0.62, the third variable goes first and the rest
      // are judged again after a new fit.
      double pmax = alpha;
      for (int i = 0; i < cur->n_coeffs; i++) {
        const int v = cur->var_list[2 + i];
        if (std::find(cand.begin(), cand.end(), v) == cand.end()) {
          continue;
        }
        const double p = model_coeff_pvalue(cur.get(), i);
        if (std::isfinite(p) && p > pmax) {
          pmax = p;
          worst = v;
        }
      }
      // No candidate is above the threshold any more, so the elimination has settled.
      if (worst < 0) {
        break;
      }
      if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
        pprintf(prn, "Sequential elimination, two-sided alpha = %g: dropping %s (p-value %.3f)\n",
                alpha, series_name(dset, worst), pmax);
      }
      gone.push_back(worst);
      std::vector<int> l = model_list(cur.get());
      // The search starts past the count and the dependent variable, so a series number equal to
      // the count is not mistaken for a regressor. estimate_like sets the count again.
      l.erase(std::find(l.begin() + 2, l.end(), worst));
      cur = estimate_like(orig, l, dset, &err);
    }
    if (err) {
      return err;
    }
    // With nothing dropped there is no hypothesis to test, but new_mod still receives the
    // re-estimated model and the call succeeds.
    if (gone.empty()) {
      if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
        pprintf(prn, "Sequential elimination, two-sided alpha = %g: no variable was dropped\n\n",
                alpha);
      }
      model_take_over(new_mod, cur.get());
      return 0;
    }
    ModelTestRecord t;
    // The variables dropped over all rounds are tested jointly on the original model, not on the
    // last reduced one, where they no longer have coefficients.
    err = wald_record(orig, f, gone, VTEST_OMIT, chisq, dset, t);
    if (!err) {
      model_take_over(new_mod, cur.get());
      if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
        pputc(prn, '\n');
      }
      err = finish_test(orig, t, opt, prn);
    }
    return err;
  }
  if (omit.empty()) {
    return fail(E_ARGS, what, "no variables to omit were given");
  }
  ModelTestRecord t;
  // The test needs only the original model's coefficients and covariance, so it comes before any
  // new fit and works without new_mod.
  err = wald_record(orig, f, omit, VTEST_OMIT, chisq, dset, t);
  if (err) {
    return err;
  }
  if (new_mod != nullptr) {
    std::vector<int> l = model_list(orig);
    for (int v : omit) {
      l.erase(std::find(l.begin() + 2, l.end(), v));
    }
    l[0] = static_cast<int>(l.size()) - 1;
    // A count below 2 means only the dependent variable is left in the list.
    if (l[0] < 2) {
      return fail(E_DATA, what, "omitting every regressor leaves no model");
    }
    vemzo::ModelPtr tmp = estimate_like(orig, l, dset, &err);
    if (err) {
      return err;
    }
    model_take_over(new_mod, tmp.get());
  }
  return finish_test(orig, t, opt, prn);
}

// The test alone, with no re-estimation. Option A fails on this route, since automatic omission
// needs somewhere to put its new model.
int omit_test(Model *pmod, const int *omitvars, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return omit_test_full(pmod, nullptr, omitvars, dset, opt, prn);
}

// Tests that the coefficients of the listed variables sum to zero. The ratio and its p-value are
// stored as the last test result even when nothing is printed.
int vemzo_sum_test(const int *list, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const char *what = "coeffsum";
  ModelFrame f;
  int err = model_frame(pmod, dset, what, f, true);
  if (err) {
    return err;
  }
  if (list == nullptr || list[0] < 1) {
    return fail(E_ARGS, what, "no variables were given");
  }
  if (pmod->covariance_data == nullptr) {
    return fail(E_DATA, what, "the model has no covariance matrix");
  }
  std::vector<int> pos;
  for (int i = 1; i <= list[0]; i++) {
    int p = coeff_position(f, list[i]);
    if (p < 0) {
      return fail(E_DATA, what, std::string(series_name(dset, list[i])) + " is not in the model");
    }
    pos.push_back(p);
  }
  const int k = pmod->n_coeffs;
  double sum = 0, var = 0;
  for (int i : pos) {
    sum += pmod->coeffs[i];
    // The variance of a sum is the sum of all variances and covariances, each pair counted in both
    // orders. With variances 0.04 and 0.09 and covariance -0.02 it is 0.09, so the standard error
    // is 0.3.
    for (int j : pos) {
      var += pmod->covariance_data[static_cast<size_t>(j) * k + i];
    }
  }
  const double se = std::sqrt(var);
  const double tr = sum / se;
  const int df = pmod->resid_df;
  const double pv = pmod->use_normal ? normal_pvalue_2(tr) : student_pvalue_2(df, tr);
  set_last_test(tr, pv);
  if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
    pputs(prn, "\nVariables: ");
    for (int i = 1; i <= list[0]; i++) {
      pprintf(prn, "%s ", series_name(dset, list[i]));
    }
    pprintf(prn, "\n   Sum of coefficients = %g\n", sum);
    pprintf(prn, "   Standard error = %g\n", se);
    pprintf(prn, "   %s(%d) = %g with p-value = %g\n\n", pmod->use_normal ? "z" : "t", df, tr, pv);
  }
  return 0;
}

// ---- Linear restrictions ----------------------------------------------------

struct RestrictionSet {
  // Exactly one of pmod, sys and var is set by the start functions, and it decides how lines are
  // parsed and how the set is finalised. The set only borrows the object, which must outlive it.
  Model *pmod = nullptr;
  EquationSystem *sys = nullptr; // a set on a system's stacked coefficients
  VarSystem *var = nullptr;      // a set on a VECM's alpha and beta
  VecmRestrictions vecm;
  std::string pending; // its first line, read once a dataset names the series
  OptionFlags opt = 0;
  // R, q and lines grow together: entry i of each belongs to restriction i, with the row in R as
  // long as the coefficient vector. A set on a VECM uses vecm instead.
  std::vector<std::vector<double>> R;
  std::vector<double> q;
  std::vector<std::string> lines;
};

namespace {

// The index (0-based) of the coefficient a reference names: b[2] and b2
// count from 1; b[name] names a regressor.
int coeff_ref(const std::string &ref, const Model *pmod, const Dataset *dset, int *err) {
  std::string inner = ref;
  // References arrive with their brackets on, so "[ 2 ]" becomes "2" here, while the short form b2
  // arrives as a bare "2".
  if (!inner.empty() && inner.front() == '[' && inner.back() == ']') {
    inner = vemzo_trimmed(inner.substr(1, inner.size() - 2));
  }
  // A reference made only of digits is taken as a position, never as a name. b[1] gives index 0,
  // and b[0] gives -1 and is refused.
  if (!inner.empty() && std::all_of(inner.begin(), inner.end(), ::isdigit)) {
    const int i = std::atoi(inner.c_str()) - 1;
    if (i < 0 || i >= pmod->n_coeffs) {
      *err = fail(E_INVARG, "restrict",
                  "coefficient " + inner + " is out of range (the model has " +
                      std::to_string(pmod->n_coeffs) + ")");
      return -1;
    }
    return i;
  }
  for (int i = 0; i < pmod->n_coeffs; i++) {
    char buf[VNAMELEN];
    if (inner == vemzo_model_get_param_name(pmod, dset, i, buf)) {
      return i;
    }
  }
  *err = fail(E_UNKVAR, "restrict", "'" + inner + "' is not a coefficient of the model");
  return -1;
}

// rs with the line that came with its start parsed (when there is one);
// NULL, rs freed, with *err set when the line is refused.
RestrictionSet *with_first_line(RestrictionSet *rs, const char *line, const Dataset *dset,
                                int *err) {
  if (line != nullptr && *line != '\0') {
    *err = restriction_set_parse_line(rs, line, dset);
    if (*err) {
      delete rs;
      return nullptr;
    }
  }
  return rs;
}

} // namespace

// Opens a set on a single model. Unsupported options are refused before anything is allocated;
// after that the caller owns the returned set until it is finalised or destroyed. A null or empty
// line gives an empty set to be filled by later lines.
RestrictionSet *eqn_restriction_set_start(const char *line, Model *pmod, const Dataset *dset,
                                          OptionFlags opt, int *err) {
  *err = 0;
  if (pmod == nullptr || pmod->error != 0 || pmod->n_coeffs < 1 ||
      pmod->covariance_data == nullptr) {
    *err = fail(E_NOMODEL, "restrict", "no model with a covariance matrix is available");
    return nullptr;
  }
  if (opt & vemzo_opt('B')) {
    *err = fail(E_NOTIMP, "restrict", "the --bootstrap option is not available yet");
    return nullptr;
  }
  if (opt & vemzo_opt('F')) {
    *err = fail(E_NOTIMP, "restrict", "the --full option is not available yet");
    return nullptr;
  }
  if (opt & vemzo_opt('L')) {
    *err = fail(E_BADOPT, "restrict", "--lbfgs applies to nonlinear restrictions only");
    return nullptr;
  }
  auto *rs = new RestrictionSet;
  rs->pmod = pmod;
  rs->opt = opt;
  return with_first_line(rs, line, dset, err);
}

// Reads one restriction into a row of multipliers and a right-hand number; resolve turns each
// reference into a column. With three coefficients, "2*b[1] - b2 = 1" gives the row (2, -1, 0) and
// q = 1. On failure row and q may be partly written, so callers must discard them.
int mtest::parse_linear_restriction(const char *line, int ncoeffs,
                                    const std::function<int(const std::string &, int *)> &resolve,
                                    std::vector<double> &row, double *q) {
  std::string s = vemzo_trimmed(line);
  const size_t eq = s.find('=');
  if (eq == std::string::npos || s.find('=', eq + 1) != std::string::npos) {
    return fail(E_PARSE, "restrict", "a restriction has the form \"terms = number\": '" + s + "'");
  }
  std::string rhs = vemzo_trimmed(s.substr(eq + 1));
  char *end = nullptr;
  *q = std::strtod(rhs.c_str(), &end);
  // The text was trimmed, so anything left after the number, such as a coefficient on the right,
  // makes the line invalid.
  if (rhs.empty() || *end != '\0') {
    return fail(E_PARSE, "restrict", "the right-hand side must be a number: '" + rhs + "'");
  }
  row.assign(ncoeffs, 0.0);
  std::string lhs = s.substr(0, eq);
  size_t i = 0;
  int nterms = 0;
  auto skip = [&] {
    while (i < lhs.size() && std::isspace(static_cast<unsigned char>(lhs[i]))) {
      i++;
    }
  };
  skip();
  while (i < lhs.size()) {
    double sign = 1;
    if (lhs[i] == '+' || lhs[i] == '-') {
      sign = lhs[i] == '-' ? -1 : 1;
      i++;
      // Only the first term may come without a sign; a later one without + or - is refused below.
      skip();
    } else if (nterms > 0) {
      return fail(E_PARSE, "restrict", "expected + or - in '" + vemzo_trimmed(lhs) + "'");
    }
    double mult = 1;
    if (i < lhs.size() && (std::isdigit(static_cast<unsigned char>(lhs[i])) || lhs[i] == '.')) {
      const char *p = lhs.c_str() + i;
      mult = std::strtod(p, &end);
      i += static_cast<size_t>(end - p);
      skip();
      // The star is optional, so "2*b1" and "2 b1" read the same.
      if (i < lhs.size() && lhs[i] == '*') {
        i++;
        skip();
      }
    }
    if (i >= lhs.size() || lhs[i] != 'b') {
      return fail(E_PARSE, "restrict",
                  "expected a coefficient b[...] in '" + vemzo_trimmed(lhs) + "'");
    }
    i++;
    // The reference runs either through the closing bracket or over the digits after b. It is
    // passed on with its brackets, and a bare b passes an empty reference for resolve to refuse.
    size_t j = i;
    if (j < lhs.size() && lhs[j] == '[') {
      j = lhs.find(']', j);
      if (j == std::string::npos) {
        return fail(E_PARSE, "restrict", "unmatched '[' in '" + vemzo_trimmed(lhs) + "'");
      }
      j++;
    } else {
      while (j < lhs.size() && std::isdigit(static_cast<unsigned char>(lhs[j]))) {
        j++;
      }
    }
    int err = 0;
    const int c = resolve(lhs.substr(i, j - i), &err);
    if (err) {
      return err;
    }
    // Adding rather than assigning lets a coefficient occur more than once: "b1 + b1 = 1" gives a
    // multiplier of 2.
    row[c] += sign * mult;
    i = j;
    nterms++;
    skip();
  }
  if (nterms == 0) {
    return fail(E_PARSE, "restrict", "no coefficient in '" + s + "'");
  }
  return 0;
}

// The first line of a set on a system, kept until a dataset names its series.
static int read_pending_line(RestrictionSet *rs, const Dataset *dset) {
  if (rs->sys == nullptr || rs->pending.empty()) {
    return 0;
  }
  const std::string first = rs->pending;
  // Cleared before parsing because restriction_set_parse_line calls back into this function first;
  // a line still pending would recurse without end. The copy keeps the text alive past the
  // clearing.
  rs->pending.clear();
  return restriction_set_parse_line(rs, first.c_str(), dset);
}

// Adds one restriction to the set, by the parser that fits its kind. For a model or a system
// nothing is stored unless the line parses, and a refused line leaves the set alive and still
// owned by the caller.
int restriction_set_parse_line(RestrictionSet *rs, const char *line, const Dataset *dset) {
  if (rs == nullptr || line == nullptr) {
    return E_INVARG;
  }
  std::vector<double> row;
  double qv = 0;
  // The kept first line goes in before this one, so the restrictions stay in the order they were
  // given.
  if (int err = read_pending_line(rs, dset); err) {
    return err;
  }
  if (rs->var != nullptr) {
    return varx::vecm_restriction_line(rs->var, line, rs->vecm);
  }
  if (rs->sys != nullptr) {
    // The parser writes straight into the row, so it must have the system's full coefficient count
    // beforehand.
    row.resize(equation_system_n_coeffs(rs->sys));
    int err = system_restriction_parse(rs->sys, line, dset, row.data(), &qv);
    if (err) {
      return err;
    }
    rs->R.push_back(row);
    rs->q.push_back(qv);
    rs->lines.push_back(vemzo_trimmed(line));
    return 0;
  }
  int err = parse_linear_restriction(
      line, rs->pmod->n_coeffs,
      [&](const std::string &ref, int *e) { return coeff_ref(ref, rs->pmod, dset, e); }, row, &qv);
  if (err) {
    return err;
  }
  rs->R.push_back(row);
  rs->q.push_back(qv);
  rs->lines.push_back(vemzo_trimmed(line));
  return 0;
}

// Opens a set on a system. No dataset is at hand here, so the first line is only stored, and a
// mistake in it shows up at the next parsed line or at finalising.
RestrictionSet *cross_restriction_set_start(const char *line, EquationSystem *sys, int *err) {
  *err = 0;
  if (sys == nullptr || equation_system_n_coeffs(sys) == 0) {
    *err = fail(E_NOMODEL, "restrict", "no system with equations is available");
    return nullptr;
  }
  auto *rs = new RestrictionSet;
  rs->sys = sys;
  if (line != nullptr) {
    rs->pending = vemzo_trimmed(line);
  }
  return rs;
}

// Opens a set on a VECM that is not already restricted. Its lines are parsed without a dataset, so
// the first one can be read at once and a bad one frees the set.
RestrictionSet *var_restriction_set_start(const char *line, VarSystem *var, int *err) {
  *err = 0;
  if (var == nullptr || var->detail == nullptr) {
    *err = fail(E_NOMODEL, "restrict", "no VECM is available");
    return nullptr;
  }
  if (var->command != CMD_VECM) {
    *err = fail(E_NOTIMP, "restrict", "restrictions on a VAR's coefficients are not available yet");
    return nullptr;
  }
  if (var->detail->restricted) {
    *err = fail(E_DATA, "restrict",
                "the VECM is restricted already: restrict the VECM without restrictions");
    return nullptr;
  }
  auto *rs = new RestrictionSet;
  rs->var = var;
  return with_first_line(rs, line, nullptr, err);
}

bool restriction_set_is_vecm(const RestrictionSet *rs) {
  return rs != nullptr && rs->var != nullptr;
}

// Estimates the restricted VECM and returns it as a new object for the caller to free. The set is
// deleted on every path, including failure, so the caller must not use it again.
VarSystem *vemzo_restricted_vecm(RestrictionSet *rs, const Dataset *dset, OptionFlags opt,
                                 PrintBuffer *prn, int *err) {
  int e = 0;
  // A caller may pass a null err; the local variable then takes the code.
  int *perr = err != nullptr ? err : &e;
  if (rs == nullptr || rs->var == nullptr) {
    delete rs;
    *perr = fail(E_INVARG, "restrict", "the restriction set is not on a VECM");
    return nullptr;
  }
  VarSystem *nv = varx::vecm_restricted(rs->var, rs->vecm, dset, perr);
  delete rs;
  if (nv == nullptr) {
    return nullptr;
  }
  set_last_test(nv->detail->lr, nv->detail->lr_pvalue);
  if (prn != nullptr && !(opt & (vemzo_opt('Q') | vemzo_opt('S')))) {
    vemzo_VAR_print(nv, dset, opt & vemzo_opt('V'), prn);
  }
  return nv;
}

// For a set given up before finalising. Finalising already deletes it, so calling both would free
// it twice.
void destroy_restriction_set(RestrictionSet *rs) {
  delete rs;
}

// Ends a restriction set by its kind: a VECM is re-estimated and reported, a system is given the
// restrictions, and a single model gets its test at once. A non-null set is deleted on every path,
// whatever the return code.
int vemzo_restriction_finalize(RestrictionSet *rs, Dataset *dset, OptionFlags opt,
                               PrintBuffer *prn) {
  if (rs == nullptr) {
    return E_INVARG;
  }
  if (int err = read_pending_line(rs, dset); err) {
    delete rs;
    return err;
  }
  if (rs->var != nullptr) {
    // the test and the restricted alpha and beta; the VECM stays as it was
    int err = 0;
    // This call deletes rs, so nothing below may touch it. Option Q and the null buffer hold back
    // the full printout in favour of the shorter report here.
    VarSystem *nv = vemzo_restricted_vecm(rs, dset, vemzo_opt('Q'), nullptr, &err);
    if (nv == nullptr) {
      return err;
    }
    if (prn != nullptr && !(opt & vemzo_opt('Q'))) {
      varx::vecm_print_restricted(nv, prn);
    }
    vemzo_var_free(nv);
    return 0;
  }
  if (rs->sys != nullptr) {
    const int J = static_cast<int>(rs->R.size()), K = equation_system_n_coeffs(rs->sys);
    // The rows are laid end to end, giving J by K values stored by rows, and q is copied, because
    // both must survive the deletion of the set.
    std::vector<double> R, q(rs->q);
    for (const std::vector<double> &row : rs->R) {
      R.insert(R.end(), row.begin(), row.end());
    }
    EquationSystem *sys = rs->sys;
    delete rs;
    if (J == 0) {
      return fail(E_ARGS, "restrict", "no restrictions were given");
    }
    return equation_system_set_restrictions(sys, R.data(), q.data(), J, K);
  }
  Model *pmod = rs->pmod;
  // Options given at the start and at the end of the set count alike.
  const OptionFlags o = rs->opt | opt;
  const int J = static_cast<int>(rs->R.size()), k = pmod->n_coeffs;
  int err = 0;
  if (J == 0) {
    err = fail(E_ARGS, "restrict", "no restrictions were given");
  }
  Eigen::MatrixXd R(J, k), V(k, k);
  Eigen::VectorXd q(J), b(k);
  for (int i = 0; i < J && !err; i++) {
    for (int j = 0; j < k; j++) {
      R(i, j) = rs->R[i][j];
    }
    q[i] = rs->q[i];
  }
  for (int i = 0; i < k && !err; i++) {
    b[i] = pmod->coeffs[i];
    for (int j = 0; j < k; j++) {
      V(i, j) = pmod->covariance_data[static_cast<size_t>(j) * k + i];
    }
  }
  Eigen::FullPivLU<Eigen::MatrixXd> lu;
  if (!err) {
    Eigen::MatrixXd RVR = R * V * R.transpose();
    lu.compute(RVR);
    // Duplicate, proportional or all-zero rows make this J by J matrix lose rank: "b1 = 0" with
    // "2*b1 = 0" gives rank 1 for J = 2. Without the check the solve below would have no unique
    // answer.
    if (lu.rank() < J) {
      err = fail(E_SINGULAR, "restrict", "the restrictions are not independent of each other");
    }
  }
  if (err) {
    delete rs;
    return err;
  }
  // d is how far the unrestricted estimates miss each restriction; if they satisfy all of them, W
  // is zero.
  const Eigen::VectorXd d = R * b - q;
  const double W = d.dot(lu.solve(d));
  const int df = pmod->resid_df;
  const double F = W / J;
  // Option W takes W itself against chi-square(J); otherwise W / J is taken against F with the
  // model's residual degrees of freedom.
  const double pv = (o & vemzo_opt('W')) ? chisq_cdf_comp(J, W) : snedecor_cdf_comp(J, df, F);
  set_last_test((o & vemzo_opt('W')) ? W : F, pv);
  const bool quiet = prn == nullptr || (o & vemzo_opt('Q'));
  if (!quiet) {
    pputs(prn, "Restriction set\n");
    for (int i = 0; i < J; i++) {
      pprintf(prn, " %d: %s\n", i + 1, rs->lines[i].c_str());
    }
    if (o & vemzo_opt('V')) {
      pputs(prn, "\nR matrix and q:\n");
      for (int i = 0; i < J; i++) {
        for (int j = 0; j < k; j++) {
          pprintf(prn, " %8g", R(i, j));
        }
        pprintf(prn, "   | %g\n", q[i]);
      }
    }
    if (o & vemzo_opt('W')) {
      pprintf(prn, "\nTest statistic: Wald chi-square(%d) = %g, with p-value = %g\n\n", J, W, pv);
    } else {
      pprintf(prn, "\nTest statistic: F(%d, %d) = %g, with p-value = %g\n\n", J, df, F, pv);
    }
  }
  // restricted least squares, for OLS with the classical covariance
  const bool classical = pmod->command == CMD_OLS && pmod->vcv_name == nullptr;
  // Dividing the covariance by sigma squared gives (X'X)^-1 only for the classical OLS covariance,
  // so other models stop at the test. The estimates are only printed, not stored, so a quiet call
  // skips them too.
  if (!quiet && !(o & (vemzo_opt('W') | vemzo_opt('S'))) && classical) {
    ModelFrame f;
    err = model_frame(pmod, dset, "restrict", f);
    if (err) {
      delete rs;
      return err;
    }
    const double s2 = pmod->sigma * pmod->sigma;
    const Eigen::MatrixXd A = V / s2; // (X'X)^-1
    Eigen::MatrixXd RAR = R * A * R.transpose();
    Eigen::FullPivLU<Eigen::MatrixXd> lu2(RAR);
    // Moves b by the least amount, in the metric of X'X, that meets the restrictions. With A the
    // identity, b = (0.7, 0.5) and b1 + b2 = 1, d is 0.2 and R A R' is 2, so the result is (0.6,
    // 0.4).
    const Eigen::VectorXd br = b - A * R.transpose() * lu2.solve(d);
    Eigen::Map<const Eigen::MatrixXd> X(f.X.data(), f.n, k);
    Eigen::Map<const Eigen::VectorXd> y(f.y.data(), f.n);
    const Eigen::VectorXd ur = y - X * br;
    // Each independent restriction frees one degree of freedom: 50 observations, 4 coefficients
    // and 2 restrictions leave 48.
    const int dfr = f.n - k + J;
    const double s2r = ur.squaredNorm() / dfr;
    const Eigen::MatrixXd Vr = s2r * (A - A * R.transpose() * lu2.solve(R * A));
    pprintf(prn, "Restricted estimates:\n\n");
    pprintf(prn, "  %-14s%14s%14s%10s%12s\n", "", "coefficient", "std. error", "t-ratio",
            "p-value");
    for (int i = 0; i < k; i++) {
      char buf[VNAMELEN];
      // Rounding can push a variance that should be zero slightly negative, and the clamp keeps
      // the square root from giving NaN.
      const double se = std::sqrt(std::fmax(0.0, Vr(i, i)));
      // a coefficient fixed by the restrictions has no sampling error
      const bool fixed = se < 1e-12 * (std::fabs(br[i]) + 1);
      if (fixed) {
        pprintf(prn, "  %-14s%14.7g%14s%10s%12s\n", vemzo_model_get_param_name(pmod, dset, i, buf),
                br[i], "0", "NA", "NA");
      } else {
        const double tr = br[i] / se;
        pprintf(prn, "  %-14s%14.7g%14.7g%10.3f%12.4g\n",
                vemzo_model_get_param_name(pmod, dset, i, buf), br[i], se, tr,
                student_pvalue_2(dfr, tr));
      }
    }
    pprintf(prn, "\n  Standard error of the regression = %g\n\n", std::sqrt(s2r));
  }
  delete rs;
  return 0;
}
