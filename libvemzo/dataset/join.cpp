// Joining a series from outer data by key: matching rows, filtering them
// and bringing several matches down to one value.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <glib.h>

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/panel.h"

namespace {

// The text of a key value: the string of a string-valued series, else the
// number written so that equal numbers give equal texts.
std::string key_text(const Dataset *d, int v, int t) {
  // The leading "s" or "n" keeps the text "5" apart from the number 5. It also makes a present
  // value non-empty, even an empty string's, so that "" can stand for a missing one.
  double x = d->values[v][t];
  if (std::isnan(x))
    return std::string();
  if (is_string_valued(d, v)) {
    const char *s = series_get_string_for_obs(d, v, t);
    return s ? std::string("s") + s : std::string();
  }
  char buf[40];
  // Seventeen digits tell two different doubles apart, so unequal numbers cannot share a key.
  g_snprintf(buf, sizeof buf, "n%.17g", x);
  return buf;
}

// The key of a row: its key texts joined, or "" when any is missing.
std::string row_key(const Dataset *d, const int *keys, int nkeys, int t, bool as_text) {
  std::string k;
  for (int i = 0; i < nkeys; i++) {
    std::string part = key_text(d, keys[i], t);
    if (part.empty())
      return std::string();
    // Fifteen digits give the form a person would type: 0.1 becomes "s0.1" here, while key_text
    // wrote "n0.10000000000000001".
    if (as_text && part[0] == 'n') {
      // a number against a text key: compare the number as it is written
      char buf[40];
      g_snprintf(buf, sizeof buf, "s%.15g", d->values[keys[i]][t]);
      part = buf;
    }
    k += part;
    // The separator keeps two-part keys apart: "a","bc" and "ab","c" would otherwise run together.
    k += '\x1f';
  }
  return k;
}

} // namespace

// Fills series target of dset from column data_v of outer by indexing the outer rows under their
// keys and looking up each row of dset. Results gather in x and texts, and dset is first changed
// after the last row has been matched.
int dataset_join(Dataset *dset, const Dataset *outer, const char *target, int data_v,
                 const int *ikeys, const int *okeys, int nkeys, const char *filter, int aggr,
                 int seq) {
  const char *what = "join";
  if (!dataset_has_data(dset) || !dataset_has_data(outer)) {
    vemzo_errmsg_sprintf("%s: no data", what);
    return E_NODATA;
  }
  if (nkeys < 1 || nkeys > 2) {
    vemzo_errmsg_sprintf("%s: one or two keys are needed", what);
    return E_ARGS;
  }
  bool text_data = data_v > 0 && is_string_valued(outer, data_v);
  if (aggr != JOIN_COUNT && (data_v < 1 || data_v >= outer->series_count)) {
    vemzo_errmsg_sprintf("%s: the outer data have no such column", what);
    return E_UNKVAR;
  }
  if (text_data && aggr != JOIN_NONE && aggr != JOIN_SEQ) {
    vemzo_errmsg_sprintf("%s: %s holds text: only one match or --aggr=seq:n can take it", what,
                         outer->series_names[data_v]);
    return E_TYPES;
  }
  // Match numbers run from 1 at the front or from -1 at the back, so 0 names no match.
  if (aggr == JOIN_SEQ && seq == 0) {
    vemzo_errmsg_sprintf("%s --aggr=seq: the match number cannot be 0", what);
    return E_INVARG;
  }
  bool as_text[2] = {false, false};
  for (int i = 0; i < nkeys; i++)
    as_text[i] = is_string_valued(dset, ikeys[i]) || is_string_valued(outer, okeys[i]);
  // One text key switches both keys to the text form, on both sides, because the two row keys must
  // be built alike to compare equal.
  bool any_text = as_text[0] || (nkeys > 1 && as_text[1]);
  // the outer rows by key, in file order
  std::unordered_map<std::string, std::vector<int>> rows;
  for (int t = 0; t < outer->obs_count; t++) {
    if (filter && !filter[t])
      continue;
    std::string k = row_key(outer, okeys, nkeys, t, any_text);
    // Rows with a missing key stay out of the index, so missing does not match missing.
    if (!k.empty())
      rows[k].push_back(t);
  }
  int n = dset->obs_count;
  // A row without a match keeps this start value: 0 for a count, missing otherwise.
  std::vector<double> x(n, aggr == JOIN_COUNT ? 0.0 : NAN);
  std::vector<std::string> texts(text_data ? n : 0);
  for (int t = 0; t < n; t++) {
    std::string k = row_key(dset, ikeys, nkeys, t, any_text);
    auto it = k.empty() ? rows.end() : rows.find(k);
    if (it == rows.end())
      continue;
    const std::vector<int> &m = it->second;
    int cnt = static_cast<int>(m.size());
    if (aggr == JOIN_NONE && cnt > 1) {
      char obs[OBSLEN];
      vemzo_errmsg_sprintf("%s: observation %s matches %d rows of the outer data; choose how to "
                           "bring them together with --aggr",
                           what, get_obs_string(obs, t, dset), cnt);
      return E_DATA;
    }
    if (aggr == JOIN_COUNT) {
      // The count is of matching rows, whether or not their data value is missing.
      x[t] = cnt;
      continue;
    }
    if (aggr == JOIN_NONE || aggr == JOIN_SEQ) {
      // With 3 matches, seq 2 gives index 1 and seq -1 gives index 2; seq -4 gives -1, and the row
      // stays missing.
      int i = aggr == JOIN_NONE ? 0 : (seq > 0 ? seq - 1 : cnt + seq);
      if (i < 0 || i >= cnt)
        continue;
      x[t] = outer->values[data_v][m[i]];
      if (text_data) {
        const char *s = series_get_string_for_obs(outer, data_v, m[i]);
        texts[t] = s ? s : "";
      }
      continue;
    }
    double r = NAN;
    int used = 0;
    // Missing values are passed over: the average of 2, NaN and 4 is 6 / 2 = 3. When no value is
    // left, r stays NaN.
    for (int row : m) {
      double y = outer->values[data_v][row];
      if (std::isnan(y))
        continue;
      if (used == 0)
        r = y;
      else if (aggr == JOIN_AVG || aggr == JOIN_SUM)
        r += y;
      else if (aggr == JOIN_MIN)
        r = std::min(r, y);
      else
        r = std::max(r, y);
      used++;
    }
    if (aggr == JOIN_AVG && used > 0)
      r /= used;
    x[t] = r;
  }
  int v = series_index(dset, target);
  bool fresh = v >= dset->series_count;
  if (fresh) {
    int err = dataset_add_named_series(dset, target, x.data());
    if (err) {
      vemzo_errmsg_sprintf("%s: '%s' cannot name a new series", what, target);
      return err;
    }
    v = dset->series_count - 1;
  } else if (v == 0) {
    vemzo_errmsg_sprintf("%s: the constant cannot be replaced", what);
    return E_DATA;
  } else {
    // Numbers must not be read through the old string table; for text the strings are set further
    // down.
    if (is_string_valued(dset, v) && !text_data)
      series_destroy_string_table(dset, v);
    std::copy(x.begin(), x.end(), dset->values[v]);
  }
  if (text_data) {
    std::vector<const char *> p(n);
    // The pointers refer into texts, which must outlive the call below; null marks a row without a
    // value.
    for (int t = 0; t < n; t++)
      p[t] = std::isnan(x[t]) ? nullptr : texts[t].c_str();
    int err = series_set_string_vals_from_obs(dset, v, p.data());
    if (err) {
      if (fresh)
        dataset_drop_last_variables(dset, 1);
      return err;
    }
  }
  return 0;
}
