// Quantile regression (quantreg) at one quantile or several: exact fits by
// linear programming, iid or sandwich standard errors.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/rq_model.h"

namespace {

// The quantiles of param: a number, a set of numbers "{0.25, 0.5 0.75}", or
// the name of a matrix (a vector). 0 or an error with a message set.
int parse_taus(const char *param, std::vector<double> &taus) {
  taus.clear();
  if (param == nullptr || *param == '\0') {
    vemzo_errmsg_set("quantreg: a quantile (tau) is needed");
    return E_ARGS;
  }
  std::string s(param);
  // Converts one token and appends it to taus. g_ascii_strtod expects a decimal point in any
  // locale, and the check on end rejects trailing characters, as in "0.5x".
  auto number = [&](const std::string &tok) -> int {
    char *end = nullptr;
    double x = g_ascii_strtod(tok.c_str(), &end);
    if (tok.empty() || end == nullptr || *end != '\0') {
      vemzo_errmsg_sprintf("quantreg: invalid quantile '%s'", tok.c_str());
      return E_INVARG;
    }
    taus.push_back(x);
    return 0;
  };
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
    std::string tok;
    // The bound stops short of the closing brace. In "{0.25, 0.5}" the comma ends the first token
    // and the space after it finds an empty one, which is skipped, so runs of separators do no
    // harm.
    for (size_t i = 1; i + 1 <= s.size() - 1; i++) {
      char c = s[i];
      if (c == ',' || c == ';' || c == ' ' || c == '\t') {
        if (!tok.empty() && number(tok))
          return E_INVARG;
        tok.clear();
      } else {
        tok += c;
      }
    }
    // The last number has no separator after it, so it is still waiting in tok when the loop ends.
    if (!tok.empty() && number(tok))
      return E_INVARG;
  } else if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.' || s[0] == '-' ||
             s[0] == '+') {
    // A leading sign also leads here, so "-0.5" gets the range error below and is not looked up as
    // a matrix name.
    if (number(s))
      return E_INVARG;
  } else {
    const Matrix *m = get_matrix_by_name(param);
    if (m == nullptr) {
      vemzo_errmsg_sprintf("quantreg: '%s' is neither a number nor a matrix", param);
      return E_UNKVAR;
    }
    if (m->rows != 1 && m->cols != 1) {
      vemzo_errmsg_sprintf("quantreg: the matrix %s must be a vector of quantiles", param);
      return E_NONCONF;
    }
    // Since one dimension is 1, running over rows * cols reads row and column vectors alike.
    for (int i = 0; i < m->rows * m->cols; i++)
      taus.push_back(m->val[i]);
  }
  // Reached with a set such as "{}" or "{ , }", which parses without error but yields nothing. The
  // driver relies on taus[0] existing.
  if (taus.empty()) {
    vemzo_errmsg_set("quantreg: no quantile was given");
    return E_ARGS;
  }
  // Written as a negation so that NaN fails too, whether it came from a matrix or from text that
  // parses as one.
  for (double t : taus)
    if (!(t > 0 && t < 1)) {
      vemzo_errmsg_sprintf("quantreg: invalid quantile %g: tau must lie strictly between 0 "
                           "and 1",
                           t);
      return E_INVARG;
    }
  return 0;
}

// A text table of the coefficients (standard errors in parentheses) by
// quantile, for the notes of a model estimated at several quantiles.
std::string tau_table(const ModelData &md, const RqEstimate &first, const std::vector<double> &taus,
                      const Matrix *b, const Matrix *se) {
  GString *s = g_string_new("Coefficients by quantile (standard errors in parentheses):\n\n");
  g_string_append_printf(s, "%8s", "tau");
  // kept holds positions in md.xnames, so the headings match the rows of b and se even if some
  // regressors were dropped.
  for (int j : first.kept)
    g_string_append_printf(s, " %24s", md.xnames[j].c_str());
  g_string_append_c(s, '\n');
  const int k = b->rows;
  for (size_t t = 0; t < taus.size(); t++) {
    g_string_append_printf(s, "%8.3f", taus[t]);
    for (int i = 0; i < k; i++) {
      char cell[64];
      // b and se have one row per coefficient and one column per quantile, stored by column: with
      // k = 3, coefficient 1 at the second quantile is element 4.
      double bi = b->val[t * k + i], si = se->val[t * k + i];
      // A standard error that is not finite, such as the NaN the driver stores when there is no
      // covariance, leaves the estimate without parentheses.
      if (std::isfinite(si))
        g_snprintf(cell, sizeof cell, "%.6g (%.4g)", bi, si);
      else
        g_snprintf(cell, sizeof cell, "%.6g", bi);
      g_string_append_printf(s, " %24s", cell);
    }
    g_string_append_c(s, '\n');
  }
  g_string_append_printf(s, "\nThe table and statistics above are those of tau = %g.\n", taus[0]);
  // The text is copied before the GString that owns it is freed.
  std::string out(s->str);
  g_string_free(s, TRUE);
  return out;
}

} // namespace

// Each step runs only while err is 0, so the first failure skips the rest and reaches the cleanup
// at the end. The first quantile fills the model proper; further ones are added as matrices and a
// note.
Model quantreg_driver(const char *param, const int *list, Dataset *dset, OptionFlags opt,
                      PrintBuffer *) {
  Model m;
  model_init(&m);
  std::vector<double> taus;
  int err = parse_taus(param, taus);
  if (!err && (opt & vemzo_opt('C'))) {
    vemzo_errmsg_set("quantreg: cluster-robust standard errors are not available");
    err = E_BADOPT;
  }
  double ci_alpha = NAN;
  if (!err && (opt & vemzo_opt('I'))) {
    // the option's value is the coverage, 0.9 by default
    double cover = 0.9;
    if (get_optval_string(CMD_QUANTREG, vemzo_opt('I')) != nullptr) {
      int verr = 0;
      cover = get_optval_double(CMD_QUANTREG, vemzo_opt('I'), &verr);
      if (verr || !(cover > 0 && cover < 1)) {
        vemzo_errmsg_sprintf("quantreg: invalid coverage '%s' for the intervals (a number "
                             "between 0 and 1 is needed)",
                             get_optval_string(CMD_QUANTREG, vemzo_opt('I')));
        err = E_INVARG;
      }
    }
    // Turns coverage into the tail probability: 0.9 becomes 0.1.
    ci_alpha = 1 - cover;
    if (!err && taus.size() > 1) {
      vemzo_errmsg_set("quantreg: intervals for several quantiles at once are not available");
      err = E_NOTIMP;
    }
  }
  ModelData md;
  if (!err)
    err = model_data_setup(list, dset, 0, md);
  const int kind = (opt & vemzo_opt('R')) ? RQ_VCV_NID : RQ_VCV_IID;
  RqEstimate first;
  if (!err)
    err = rq_estimate(md, taus[0], kind, first, ci_alpha);
  if (!err)
    err = rq_fill_model(&m, CMD_QUANTREG, opt, list, md, dset, first);
  if (!err) {
    // Stored as a heap array of one element, since the model keeps a pointer to the data and the
    // local taus goes away on return.
    auto *tau = g_new(double, 1);
    *tau = taus[0];
    err = vemzo_model_set_data(&m, "tau", tau, MODEL_DATA_DOUBLE_ARRAY, sizeof(double));
  }
  if (!err)
    err = vemzo_model_set_int(&m, "rq", 1);
  if (!err)
    err = model_add_stat(&m, "tau", taus[0], nullptr);
  // The existing name is freed before it is replaced, as the model owns that string.
  if (!err && kind == RQ_VCV_NID) {
    g_free(m.vcv_name);
    m.vcv_name = g_strdup("Hendricks-Koenker sandwich");
  }

  if (!err && taus.size() > 1) {
    // Several quantiles: the coefficients and standard errors of each (one
    // column per quantile) as items; the Model's own coefficients are those
    // of the first quantile.
    const int k = static_cast<int>(first.kept.size());
    const int nt = static_cast<int>(taus.size());
    // These pointers own the matrices until release() below, so an early error frees them without
    // further code.
    vemzo::UserMatrixPtr tv(vemzo_matrix_alloc(nt, 1));
    vemzo::UserMatrixPtr b(vemzo_matrix_alloc(k, nt));
    vemzo::UserMatrixPtr se(vemzo_matrix_alloc(k, nt));
    if (tv == nullptr || b == nullptr || se == nullptr) {
      err = E_ALLOC;
    }
    // The first quantile is already estimated and is copied, not computed again. The others use
    // the same data and covariance kind, without intervals.
    for (int t = 0; t < nt && !err; t++) {
      RqEstimate est;
      if (t == 0)
        est = first;
      else
        err = rq_estimate(md, taus[t], kind, est);
      tv->val[t] = taus[t];
      for (int i = 0; i < k && !err; i++) {
        b->val[t * k + i] = est.fit.coeff[i];
        // Diagonal elements of a k by k matrix lie k + 1 apart: 0, 4 and 8 for k = 3.
        se->val[t * k + i] = est.vcv.empty() ? NAN : std::sqrt(est.vcv[i * (k + 1)]);
      }
    }
    if (!err) {
      // The table has to be built while the pointers still hold the matrices, because release()
      // leaves them null.
      std::string note = tau_table(md, first, taus, b.get(), se.get());
      err = model_add_note(&m, note.c_str());
      // the model takes each matrix over, and frees it when it cannot
      if (!err)
        err = vemzo_model_set_data(&m, "rq_coeffs", b.release(), MODEL_DATA_MATRIX, 0);
      if (!err)
        err = vemzo_model_set_data(&m, "rq_sderrs", se.release(), MODEL_DATA_MATRIX, 0);
      if (!err)
        err = vemzo_model_set_data(&m, "rq_tauvec", tv.release(), MODEL_DATA_MATRIX, 0);
    }
  }
  // Whatever was filled in is freed and the model reset, so the caller gets an empty model
  // carrying just the error code. The code is set last, after the reset.
  if (err) {
    model_free_contents(&m);
    model_init(&m);
    m.error = err;
  }
  return m;
}
