// Cross tabulation of discrete series with Pearson's chi-square test of
// independence.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// OPT_R prints row percentages and wins over OPT_C, which prints column percentages; OPT_T drops
// the totals, OPT_Z prints zero counts as 0 rather than blank, and OPT_Q skips printing
// altogether.
constexpr OptionFlags OPT_C = vemzo_opt('C');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_R = vemzo_opt('R');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_Z = vemzo_opt('Z');
// Applied to each series separately, so a table has at most 100 x 100 cells and rows * cols stays
// far inside an int.
constexpr int MAX_VALUES = 100;

// Checks that series v can be tabulated.
int check_discrete(const Dataset *dset, int v) {
  const char *name = dset->series_names[v];
  // Series marked discrete or holding strings may have non-integer values; the others must pass
  // the floor test below, where 2.5 fails because its floor is 2.
  bool marked = series_is_discrete(dset, v) || is_string_valued(dset, v);
  std::map<double, int> seen;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    double x = dset->values[v][t];
    if (!std::isfinite(x))
      continue;
    if (!marked && x != std::floor(x)) {
      vemzo_errmsg_sprintf("xtab: %s is not a discrete series (it has non-integer values)", name);
      return E_DATA;
    }
    // The map serves as a set: only its size matters, and the 101st distinct value ends the scan.
    seen[x] = 1;
    if (static_cast<int>(seen.size()) > MAX_VALUES) {
      vemzo_errmsg_sprintf("xtab: %s has too many distinct values (more than %d)", name,
                           MAX_VALUES);
      return E_DATA;
    }
  }
  return 0;
}

// Returns null for a purely numeric series, which makes label_of format the values instead.
// Otherwise the result holds copies owned by the table, with one extra zeroed slot as the
// terminator g_strfreev needs.
char **value_labels(const Dataset *dset, int v, const std::vector<double> &vals) {
  if (!is_string_valued(dset, v))
    return nullptr;
  int ns = 0;
  const char **strs = series_get_string_vals(dset, v, &ns, 0);
  char **out = g_new0(char *, vals.size() + 1);
  for (size_t i = 0; i < vals.size(); i++) {
    int code = static_cast<int>(vals[i]);
    // String codes count from 1, so code 3 reads strs[2]; a code outside 1..ns gets an empty
    // label.
    out[i] = g_strdup(strs && code >= 1 && code <= ns ? strs[code - 1] : "");
  }
  return out;
}

std::string label_of(const Xtab *tab, bool row, int i) {
  char **labels = row ? tab->rlabels : tab->clabels;
  if (labels)
    return labels[i];
  char buf[32];
  g_snprintf(buf, sizeof buf, "%g", row ? tab->rval[i] : tab->cval[i]);
  return buf;
}

} // namespace

// Builds the table in two passes over the sample: the first collects the distinct values, the
// second counts pairs. On failure it returns null with the code in *err, if err was given; on
// success the caller owns the table and releases it with free_xtab.
Xtab *single_crosstab(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                      int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  *perr = 0;
  if (!dset || !dset->values) {
    vemzo_errmsg_set("No dataset is in place");
    *perr = E_NODATA;
    return nullptr;
  }
  // The list may be {2, r, c} or {3, r, VEMZO_LISTSEP, c}; ci is the position of the column
  // series, 2 or 3. The length test below comes before list[ci] is read.
  int ci = (list && list[0] >= 2 && list[2] == VEMZO_LISTSEP) ? 3 : 2;
  if (!list || list[0] < ci || list[1] == VEMZO_LISTSEP || list[ci] == VEMZO_LISTSEP) {
    vemzo_errmsg_set("xtab: two series are needed");
    *perr = E_ARGS;
    return nullptr;
  }
  int err0 = vstat::check_list(list, dset, true);
  int rv = list[1], cv = list[ci];
  if (!err0 && (rv == 0 || cv == 0)) {
    vemzo_errmsg_set("xtab: the constant cannot be tabulated");
    err0 = E_DATA;
  }
  // check_discrete indexes the dataset by series number, so it runs only once the list has passed
  // its checks.
  if (!err0)
    err0 = check_discrete(dset, rv);
  if (!err0)
    err0 = check_discrete(dset, cv);
  if (err0) {
    *perr = err0;
    return nullptr;
  }
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  const double *x = dset->values[rv];
  const double *y = dset->values[cv];
  std::map<double, int> rmap, cmap;
  int n = 0, missing = 0;
  // Only observations valid in both series count. A value seen only where the other series is
  // missing gets no row or column, so each row and column total is at least 1.
  for (int t = t1; t <= t2; t++) {
    if (!std::isfinite(x[t]) || !std::isfinite(y[t])) {
      missing++;
      continue;
    }
    rmap[x[t]] = 0;
    cmap[y[t]] = 0;
    n++;
  }
  if (n == 0) {
    vemzo_errmsg_set("xtab: no observation has valid values of both series");
    *perr = E_NOVALID;
    return nullptr;
  }
  Xtab *tab = g_new0(Xtab, 1);
  g_strlcpy(tab->rvarname, dset->series_names[rv], VNAMELEN);
  g_strlcpy(tab->cvarname, dset->series_names[cv], VNAMELEN);
  tab->rows = static_cast<int>(rmap.size());
  tab->cols = static_cast<int>(cmap.size());
  tab->rval = g_new(double, tab->rows);
  tab->cval = g_new(double, tab->cols);
  std::vector<double> rvals, cvals;
  int i = 0;
  // The map iterates in ascending order, so rows and columns come out sorted by value; p.second
  // changes from a placeholder to the index used when counting.
  for (auto &p : rmap) {
    p.second = i;
    tab->rval[i++] = p.first;
    rvals.push_back(p.first);
  }
  i = 0;
  for (auto &p : cmap) {
    p.second = i;
    tab->cval[i++] = p.first;
    cvals.push_back(p.first);
  }
  tab->rlabels = value_labels(dset, rv, rvals);
  tab->clabels = value_labels(dset, cv, cvals);
  tab->f = g_new0(int, tab->rows * tab->cols);
  tab->rtotal = g_new0(int, tab->rows);
  tab->ctotal = g_new0(int, tab->cols);
  for (int t = t1; t <= t2; t++) {
    // This must match the filter of the first pass: looking up a value not collected there would
    // insert it with index 0 and count it in the wrong cell.
    if (!std::isfinite(x[t]) || !std::isfinite(y[t]))
      continue;
    int r = rmap[x[t]], c = cmap[y[t]];
    tab->f[r * tab->cols + c]++;
    tab->rtotal[r]++;
    tab->ctotal[c]++;
  }
  tab->n = n;
  tab->missing = missing;
  tab->t1 = t1;
  tab->t2 = t2;
  tab->opt = opt;
  // NAN marks a test that was not computed, as with a single row or column; print_xtab then leaves
  // the test out.
  tab->chisq = tab->pvalue = NAN;
  if (tab->rows > 1 && tab->cols > 1) {
    double x2 = 0;
    for (int r = 0; r < tab->rows; r++)
      for (int c = 0; c < tab->cols; c++) {
        // The expected count is never 0, since both totals are at least 1; the cast keeps the
        // product from overflowing an int. With totals 6 and 5 and n = 10, e = 3; an observed 5
        // adds 2 * 2 / 3 = 1.33 to x2, and the cell counts as small.
        double e = static_cast<double>(tab->rtotal[r]) * tab->ctotal[c] / n;
        double d = tab->f[r * tab->cols + c] - e;
        x2 += d * d / e;
        if (e < 5)
          tab->n_small++;
      }
    tab->chisq = x2;
    tab->df = (tab->rows - 1) * (tab->cols - 1);
    tab->pvalue = chisq_cdf_comp(tab->df, x2);
    record_test_result(x2, tab->pvalue);
  }
  if (!(opt & OPT_Q))
    print_xtab(tab, dset, opt, prn);
  return tab;
}

void print_xtab(const Xtab *tab, const Dataset *, OptionFlags opt, PrintBuffer *prn) {
  if (!tab || !prn)
    return;
  bool totals = !(opt & OPT_T);
  bool zeros = (opt & OPT_Z) != 0;
  bool rowpc = (opt & OPT_R) != 0, colpc = !rowpc && (opt & OPT_C);
  pprintf(prn, "Cross-tabulation of %s (rows) against %s (columns)\n\n", tab->rvarname,
          tab->cvarname);
  auto cell_text = [&](int count, int rtot, int ctot) {
    char buf[32];
    // Zero counts are left blank unless OPT_Z or a percentage is asked for; the caller pads the
    // empty string to the column width.
    if (count == 0 && !zeros && !rowpc && !colpc)
      return std::string();
    if (rowpc)
      g_snprintf(buf, sizeof buf, "%.1f%%", rtot ? 100.0 * count / rtot : 0.0);
    else if (colpc)
      g_snprintf(buf, sizeof buf, "%.1f%%", ctot ? 100.0 * count / ctot : 0.0);
    else
      g_snprintf(buf, sizeof buf, "%d", count);
    return std::string(buf);
  };
  int lw = 5; // "TOTAL"
  // The 2 extra characters are the brackets around each label.
  for (int r = 0; r < tab->rows; r++)
    lw = std::max(lw, static_cast<int>(label_of(tab, true, r).size()) + 2);
  std::vector<int> cw(tab->cols);
  for (int c = 0; c < tab->cols; c++)
    cw[c] = std::max(7, static_cast<int>(label_of(tab, false, c).size()) + 2);
  pprintf(prn, "%*s", lw, "");
  for (int c = 0; c < tab->cols; c++) {
    std::string h = "[" + label_of(tab, false, c) + "]";
    pprintf(prn, " %*s", cw[c], h.c_str());
  }
  if (totals)
    pprintf(prn, " %7s", "TOT.");
  pputs(prn, "\n\n");
  for (int r = 0; r < tab->rows; r++) {
    std::string h = "[" + label_of(tab, true, r) + "]";
    pprintf(prn, "%-*s", lw, h.c_str());
    for (int c = 0; c < tab->cols; c++) {
      int count = tab->f[r * tab->cols + c];
      pprintf(prn, " %*s", cw[c], cell_text(count, tab->rtotal[r], tab->ctotal[c]).c_str());
    }
    if (totals) {
      // With column percentages the margin shows each row's share of n; otherwise it shows the
      // row's count.
      if (colpc)
        pprintf(prn, " %6.1f%%", 100.0 * tab->rtotal[r] / tab->n);
      else if (rowpc)
        pprintf(prn, " %7d", tab->rtotal[r]);
      else
        pprintf(prn, " %7d", tab->rtotal[r]);
    }
    pputc(prn, '\n');
  }
  if (totals) {
    pputc(prn, '\n');
    pprintf(prn, "%-*s", lw, "TOTAL");
    for (int c = 0; c < tab->cols; c++) {
      // The mirror case: with row percentages the bottom line shows each column's share of n, and
      // the corner is still the count n.
      if (rowpc) {
        char buf[32];
        g_snprintf(buf, sizeof buf, "%.1f%%", 100.0 * tab->ctotal[c] / tab->n);
        pprintf(prn, " %*s", cw[c], buf);
      } else {
        pprintf(prn, " %*d", cw[c], tab->ctotal[c]);
      }
    }
    pprintf(prn, " %7d\n", tab->n);
  }
  pputc(prn, '\n');
  if (tab->missing > 0)
    pprintf(prn, "%d observations with missing values were skipped\n\n", tab->missing);
  if (std::isfinite(tab->chisq)) {
    pprintf(prn, "Pearson chi-square test = %g (%d df, p-value = %g)\n", tab->chisq, tab->df,
            tab->pvalue);
    if (tab->n_small > 0)
      pprintf(prn,
              "Note: %d of %d cells have an expected count below 5: the chi-square "
              "approximation may be poor\n",
              tab->n_small, tab->rows * tab->cols);
    pputc(prn, '\n');
  }
}

// Tabulates several pairs in turn and stops at the first failure, by which time earlier tables may
// already be printed.
int crosstab(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!list || list[0] < 2) {
    vemzo_errmsg_set("xtab: at least two series are needed");
    return E_ARGS;
  }
  std::vector<int> a, b;
  bool sep = false;
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP)
      sep = true;
    else
      (sep ? b : a).push_back(list[i]);
  }
  std::vector<std::pair<int, int>> pairs;
  // With a separator, each series before it is crossed with each one after: 1 2 ; 3 gives (1,3)
  // and (2,3). Without one, each unordered pair is taken once: 1 2 3 gives (1,2), (1,3) and (2,3).
  if (sep) {
    for (int r : a)
      for (int c : b)
        pairs.emplace_back(r, c);
  } else {
    for (size_t i = 0; i < a.size(); i++)
      for (size_t j = i + 1; j < a.size(); j++)
        pairs.emplace_back(a[i], a[j]);
  }
  if (pairs.empty()) {
    vemzo_errmsg_set("xtab: at least two series are needed");
    return E_ARGS;
  }
  for (auto &p : pairs) {
    int l2[3] = {2, p.first, p.second};
    int err = 0;
    Xtab *tab = single_crosstab(l2, dset, opt, prn, &err);
    if (!tab)
      return err;
    free_xtab(tab);
  }
  return 0;
}

void free_xtab(Xtab *tab) {
  if (!tab)
    return;
  g_free(tab->rval);
  g_free(tab->cval);
  // The label arrays are null for numeric series, which g_strfreev accepts.
  g_strfreev(tab->rlabels);
  g_strfreev(tab->clabels);
  g_free(tab->rtotal);
  g_free(tab->ctotal);
  g_free(tab->f);
  g_free(tab);
}

Matrix *xtab_to_matrix(const Xtab *tab) {
  if (tab == nullptr || tab->rows < 1 || tab->cols < 1) {
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(tab->rows, tab->cols);
  if (m == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < tab->rows; i++) {
    for (int j = 0; j < tab->cols; j++) {
      // The table is stored by rows and the matrix by columns: in a 2 x 3 table, row 1, column 0
      // moves from f[3] to val[1].
      m->val[j * tab->rows + i] = tab->f[i * tab->cols + j];
    }
  }
  // The extra zeroed slot ends the name array with a null pointer.
  char **rn = g_new0(char *, tab->rows + 1);
  for (int i = 0; i < tab->rows; i++) {
    rn[i] = g_strdup(label_of(tab, true, i).c_str());
  }
  char **cn = g_new0(char *, tab->cols + 1);
  for (int j = 0; j < tab->cols; j++) {
    cn[j] = g_strdup(label_of(tab, false, j).c_str());
  }
  vemzo_matrix_set_rownames(m, rn);
  vemzo_matrix_set_colnames(m, cn);
  return m;
}
