// ARIMA lag selection: every ARMA(p,q) up to the given maxima estimated on
// one common sample, with the information criteria side by side.
#include "libvemzo/models/arima.h"

#include <cmath>
#include <string>
#include <vector>

#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

int arma_lag_select(const int *list, const ArmaOrders &orders, Dataset *dset, OptionFlags opt,
                    PrintBuffer *prn, Matrix **result) {
  // Cleared first, so that each error return leaves the caller with null and nothing to free.
  if (result != nullptr)
    *result = nullptr;
  // The last lag is taken as the maximum, so gaps in a lag set are ignored here.
  const int pmax = orders.ar_lags.empty() ? 0 : orders.ar_lags.back();
  const int qmax = orders.ma_lags.empty() ? 0 : orders.ma_lags.back();
  if (pmax > 30 || qmax > 30) {
    vemzo_errmsg_set("arima --lagselect: the maxima of p and q are at most 30");
    return E_INVARG;
  }
  // the criteria compare only on one sample: exact ML uses the whole one;
  // the conditional estimator leaves out the first observations the
  // largest model needs, in every model
  const OptionFlags fit_opt = opt & ~(vemzo_opt('Z') | vemzo_opt('V') | vemzo_opt('Q'));
  // One row per model, with q running fastest: for maxima 2 and 1 there are 6 rows, and p=1, q=1
  // lands in row 3.
  const int rows = (pmax + 1) * (qmax + 1);
  // Stored column by column: column c of row r is val[c * rows + r].
  Matrix *M = vemzo_matrix_alloc(rows, 6);
  if (M == nullptr)
    return E_ALLOC;
  int r = 0, fails = 0;
  int first_err = 0;
  for (int p = 0; p <= pmax; p++) {
    for (int q = 0; q <= qmax; q++, r++) {
      // The copy keeps the differences and seasonal orders; just the two lag lists are rebuilt.
      ArmaOrders o = orders;
      // The largest AR reach, the same for each model: pmax 2 and P 1 with frequency 4 give 6. A
      // frequency below 1 counts as 1.
      o.cond_min = pmax + orders.P * std::max(dset->frequency, 1);
      o.ar_lags.clear();
      o.ma_lags.clear();
      for (int i = 1; i <= p; i++)
        o.ar_lags.push_back(i);
      for (int i = 1; i <= q; i++)
        o.ma_lags.push_back(i);
      Model m = arma_estimate(list, o, dset, fit_opt, nullptr);
      M->val[r] = p;
      M->val[rows + r] = q;
      if (m.error) {
        // a sample or data problem stops the run; an order that fails to
        // converge is left empty
        if (m.error != E_NOCONV && m.error != E_SINGULAR) {
          first_err = m.error;
          model_free_contents(&m);
          vemzo_matrix_free(M);
          return first_err;
        }
        // The run goes on, so the message of the skipped order must not linger as if the whole
        // selection had failed.
        vemzo_error_clear();
        fails++;
        for (int c = 2; c < 6; c++)
          M->val[c * rows + r] = NAN;
      } else {
        // The columns rely on info_criteria holding AIC, BIC and HQC in that order.
        M->val[2 * rows + r] = m.log_likelihood;
        for (int c = 0; c < 3; c++)
          M->val[(3 + c) * rows + r] = m.info_criteria[c];
      }
      model_free_contents(&m);
    }
  }
  // -1 means no finite value so far, and then no row gets a star. The strict comparison keeps the
  // earlier row on a tie, that is the smaller p, then the smaller q.
  int best[3] = {-1, -1, -1};
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < rows; i++) {
      double v = M->val[(3 + c) * rows + i];
      if (std::isfinite(v) && (best[c] < 0 || v < M->val[(3 + c) * rows + best[c]]))
        best[c] = i;
    }
  if (prn != nullptr) {
    pprintf(prn, "\nARMA lag selection (%s), p up to %d and q up to %d\n\n",
            (opt & vemzo_opt('C')) ? "conditional least squares" : "exact ML", pmax, qmax);
    pprintf(prn, "%4s %4s %16s %15s %15s %15s\n", "p", "q", "loglik", "AIC", "BIC", "HQC");
    for (int i = 0; i < rows; i++) {
      pprintf(prn, "%4d %4d", static_cast<int>(M->val[i]), static_cast<int>(M->val[rows + i]));
      // Failed orders are recognised by the NaN in their log-likelihood column.
      if (!std::isfinite(M->val[2 * rows + i])) {
        pputs(prn, "   did not converge\n");
        continue;
      }
      pprintf(prn, " %16.6f", M->val[2 * rows + i]);
      for (int c = 0; c < 3; c++)
        pprintf(prn, " %14.6f%s", M->val[(3 + c) * rows + i], best[c] == i ? "*" : " ");
      pputc(prn, '\n');
    }
    pputs(prn, "\n'*' marks the best (smallest) value of each criterion\n");
    if (fails > 0)
      pprintf(prn, "%d of the %d models did not converge\n", fails, rows);
    pputc(prn, '\n');
  }
  // The matrix goes to the caller if one is wanted; otherwise it has served the printout and is
  // freed.
  if (result != nullptr)
    *result = M;
  else
    vemzo_matrix_free(M);
  return 0;
}

// Turns the aux list into orders and leaves the rest to arma_lag_select. A change to this
// signature must be repeated in SelectFn in exec_arma_lagselect.
int gui_arma_select(const int *list, const int *pdq, Dataset *dset, OptionFlags opt,
                    PrintBuffer *prn, Matrix **result) {
  ArmaOrders o;
  int err = arma_orders_from_aux(pdq, &o);
  if (err)
    return err;
  return arma_lag_select(list, o, dset, opt, prn, result);
}

// The name must stay the one exec_arma_lagselect looks up.
int vemzo_arima_register_plugins(void) {
  return vemzo_register_plugin_function("gui_arma_select",
                                        reinterpret_cast<void *>(&gui_arma_select));
}
