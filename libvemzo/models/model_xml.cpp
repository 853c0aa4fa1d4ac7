// Estimated models, VARs and VECMs and equation systems written as XML and
// read back against a dataset. Every member is written, so that a model read
// back prints, plots and tests as the one saved; numbers read back bit for bit.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "libvemzo/models/system_internal.h"
#include "libvemzo/models/var_internal.h"
#include "libvemzo/xmlutil_internal.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/serialize.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/xmlutil.h"

using namespace vxml;

namespace {

// The serializers write these root names and the matching readers demand them, so changing one
// makes files saved earlier unreadable.
const char *MODEL_ROOT = "vemzo-model";
const char *VAR_ROOT = "vemzo-VAR";
const char *SYSTEM_ROOT = "vemzo-equation-system";

// Turns a signed count into a size, taking negative values as 0. A plain cast of -1 would give a
// huge size_t and send the array writers far past their data.
size_t nonneg(int n) {
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// Reads each attribute of fields with get (need_int or need_double); the
// first missing one is the error.
template <typename T, typename Get>
int need_all(xmlNode *node, std::initializer_list<std::pair<const char *, T *>> fields, Get get) {
  for (const auto &f : fields) {
    // Fields before the failing one have been stored by then, so an error leaves the target partly
    // filled and the callers discard it.
    int err = get(node, f.first, f.second);
    if (err) {
      return err;
    }
  }
  return 0;
}

int need_ints(xmlNode *node, std::initializer_list<std::pair<const char *, int *>> fields) {
  return need_all(node, fields, need_int);
}

int need_doubles(xmlNode *node, std::initializer_list<std::pair<const char *, double *>> fields) {
  return need_all(node, fields, need_double);
}

// The observations of the dataset's full data (the stash's while sub-sampled).
int full_length(const Dataset *dset) {
  return dset->full_stash != nullptr ? dset->full_stash->obs_count : dset->obs_count;
}

// Sets the message and hands back E_DATA, so a check can refuse an object in a single return
// statement.
int refuse(const char *what, const std::string &why) {
  vemzo_errmsg_sprintf("The saved %s does not fit the dataset: %s", what, why.c_str());
  return E_DATA;
}

// Series numbers of a saved object must name series of the dataset.
int check_series(const char *what, const Dataset *dset, const std::vector<int> &series) {
  for (int v : series) {
    // Valid numbers run from 0 to series_count - 1. With series_count 5, number 5 is refused and
    // the message speaks of 4 series, leaving number 0 out of the count.
    if (v < 0 || v >= dset->series_count) {
      return refuse(what, "it uses series number " + std::to_string(v) + " but the dataset has " +
                              std::to_string(dset->series_count - 1) + " series");
    }
  }
  return 0;
}

// A model's residual arrays cover the dataset as it was at estimation: the
// full data, or a sub-sample of them that is in force again when the model
// is read.
int check_range(const char *what, const Dataset *dset, int t1, int t2, int full_obs) {
  // With 100 observations in full and a sub-sample of 60 in force, a full_obs of 100 or 60 passes
  // and 80 is refused. VARs and systems pass 0, which skips this test.
  const int N = full_length(dset);
  if (full_obs > 0 && full_obs != N && full_obs != dset->obs_count) {
    return refuse(what, "it was estimated on " + std::to_string(full_obs) +
                            " observations and the dataset has " + std::to_string(N));
  }
  // The range is tested against the length the object was estimated on, or the full data when none
  // is recorded. In the example of 60, t2 may be at most 59 even though the full data has 100.
  const int len = full_obs > 0 ? full_obs : N;
  if (t1 < 0 || t2 < t1 || t2 >= len) {
    // t1 and t2 count from 0, so the message adds 1 to show observation numbers that start at 1.
    return refuse(what, "its estimation range " + std::to_string(t1 + 1) + " to " +
                            std::to_string(t2 + 1) + " lies outside the dataset's " +
                            std::to_string(len) + " observations");
  }
  return 0;
}

// ---- Eigen blocks -----------------------------------------------------------

void put_eigen(FILE *fp, int indent, const char *name, const Eigen::MatrixXd &m) {
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
  fprintf(fp, "<%s rows=\"%ld\" cols=\"%ld\">\n", name, static_cast<long>(m.rows()),
          static_cast<long>(m.cols()));
  // Eigen stores a MatrixXd column by column, and get_eigen copies the values back in that same
  // order. A 2 by 3 matrix is written as (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), so both ends
  // must keep to this order.
  put_doubles(fp, indent + 1, "values", m.data(), static_cast<size_t>(m.size()));
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
  fprintf(fp, "</%s>\n", name);
}

// Collects the values in a vector first and resizes m only once they are known to fit, so an error
// leaves m as it was. A missing values element counts as no values, which is accepted only when
// rows or cols is 0.
int get_eigen(xmlNode *node, xmlDoc *doc, Eigen::MatrixXd &m) {
  int r = 0, c = 0;
  int err = need_int(node, "rows", &r);
  if (!err) {
    err = need_int(node, "cols", &c);
  }
  std::vector<double> v;
  xmlNode *vals = vemzo_xml_child(node, "values");
  if (!err && vals != nullptr) {
    err = get_doubles(vals, doc, v);
  }
  if (err) {
    return err;
  }
  // The signs are tested first, because a negative number cast to size_t would turn huge. For rows
  // 2 and cols 3 exactly six values must have been read.
  if (r < 0 || c < 0 || static_cast<size_t>(r) * static_cast<size_t>(c) != v.size()) {
    vemzo_errmsg_sprintf("Saved object: '%s' does not hold rows times cols values",
                         (const char *)node->name);
    return E_DATA;
  }
  m.resize(r, c);
  std::copy(v.begin(), v.end(), m.data());
  return 0;
}

// A named Eigen block that may be absent (left empty).
int get_eigen_child(xmlNode *parent, xmlDoc *doc, const char *name, Eigen::MatrixXd &m) {
  xmlNode *n = vemzo_xml_child(parent, name);
  return n != nullptr ? get_eigen(n, doc, m) : 0;
}

// put_eigen writes a vector as a matrix of one column, so it is read back through a matrix and its
// single column taken out. An absent or empty block leaves v untouched and is no error.
int get_vector_child(xmlNode *parent, xmlDoc *doc, const char *name, Eigen::VectorXd &v) {
  Eigen::MatrixXd m;
  int err = get_eigen_child(parent, doc, name, m);
  if (!err && m.size() > 0) {
    if (m.cols() != 1) {
      vemzo_errmsg_sprintf("Saved object: '%s' is not a column", name);
      return E_DATA;
    }
    v = m.col(0);
  }
  return err;
}

// Writes one s element per string, empty strings included, so that positions are kept. This
// matters for name lists that run parallel to coefficients or matrix columns.
void put_strings(FILE *fp, int indent, const char *name, const std::vector<std::string> &S) {
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
  fprintf(fp, "<%s count=\"%zu\">\n", name, S.size());
  for (const std::string &s : S) {
    put_text(fp, indent + 1, "s", s.c_str());
  }
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
  fprintf(fp, "</%s>\n", name);
}

// An absent block gives an empty vector and no error; callers that need a certain number of
// strings compare the size themselves.
int get_strings(xmlNode *parent, xmlDoc *doc, const char *name, std::vector<std::string> &S) {
  S.clear();
  xmlNode *n = vemzo_xml_child(parent, name);
  if (n == nullptr) {
    return 0;
  }
  for (xmlNode *c = n->children; c != nullptr; c = c->next) {
    if (is(c, "s")) {
      S.emplace_back();
      int err = get_text(c, doc, S.back());
      if (err) {
        return err;
      }
    }
  }
  int count = 0;
  // The count is a cross-check only and may be missing. When it is there, a negative value also
  // fails, since its cast to size_t matches no real size.
  if (vemzo_xml_get_prop_as_int(n, "count", &count) && static_cast<size_t>(count) != S.size()) {
    vemzo_errmsg_sprintf("Saved object: '%s' holds another number of names than it says", name);
    return E_DATA;
  }
  return 0;
}

void put_intvec(FILE *fp, int indent, const char *name, const std::vector<int> &v) {
  put_ints(fp, indent, name, v.data(), v.size());
}

// Clears v first, so an absent element reads as an empty vector and not as whatever v held before.
int get_intvec(xmlNode *parent, xmlDoc *doc, const char *name, std::vector<int> &v) {
  v.clear();
  xmlNode *n = vemzo_xml_child(parent, name);
  return n != nullptr ? get_ints(n, doc, v) : 0;
}

// Lists keep their length in element 0, with the entries after it: {3, 5, 0, 2} becomes 5, 0, 2. A
// null list gives an empty vector, so callers need no test of their own.
std::vector<int> list_entries(const int *list) {
  std::vector<int> v;
  if (list != nullptr) {
    for (int i = 1; i <= list[0]; i++) {
      v.push_back(list[i]);
    }
  }
  return v;
}

// ---- single-equation models -------------------------------------------------

struct ModelFree {
  // Lets the model reader drop a partly filled model on any failure without a clean-up path for
  // each step.
  void operator()(Model *m) const { vemzo_model_free(m); }
};
using ModelPtr = std::unique_ptr<Model, ModelFree>;

// Writes the keyed data attached to the model, one item element per key. The type number goes into
// the file and picks the branch in get_model_item, so the values of the MODEL_DATA constants are
// part of the file format and must not be renumbered.
int put_model_items(const Model *pmod, FILE *fp) {
  int n = 0;
  char **keys = vemzo_model_get_data_keys(pmod, &n);
  int err = 0;
  if (n > 0) {
    fprintf(fp, " <data-items count=\"%d\">\n", n);
  }
  for (int i = 0; i < n && !err; i++) {
    int type = 0;
    size_t size = 0;
    void *p = vemzo_model_get_data_full(pmod, keys[i], &type, &size);
    fprintf(fp, "  <item key=\"");
    vemzo_xml_put_string(keys[i], fp);
    fprintf(fp, "\" type=\"%d\"", type);
    switch (type) {
    case MODEL_DATA_INT:
      fprintf(fp, " value=\"%d\"/>\n", p != nullptr ? *static_cast<int *>(p) : 0);
      break;
    case MODEL_DATA_DOUBLE_ARRAY:
      fputs(">\n", fp);
      // size is in bytes, so it is divided by the element size: 24 bytes are written as 3 doubles
      // where a double takes 8. get_model_item multiplies back when it reads.
      put_doubles(fp, 3, "doubles", static_cast<double *>(p), size / sizeof(double));
      fputs("  </item>\n", fp);
      break;
    case MODEL_DATA_INT_ARRAY:
      fputs(">\n", fp);
      put_ints(fp, 3, "ints", static_cast<int *>(p), size / sizeof(int));
      fputs("  </item>\n", fp);
      break;
    case MODEL_DATA_STRING:
      fputs(">\n", fp);
      put_text(fp, 3, "text", p != nullptr ? static_cast<char *>(p) : "");
      fputs("  </item>\n", fp);
      break;
    case MODEL_DATA_MATRIX:
      fputs(">\n", fp);
      put_matrix(fp, 3, static_cast<Matrix *>(p), nullptr);
      fputs("  </item>\n", fp);
      break;
    case MODEL_DATA_OTHER: {
      // an opaque block of bytes: kept as hex
      fprintf(fp, " size=\"%zu\">", size);
      const unsigned char *b = static_cast<const unsigned char *>(p);
      for (size_t j = 0; j < size; j++) {
        // Two digits for each byte, with a leading zero where needed, let the reader split the
        // text without separators: the bytes 10 and 255 become 0aff.
        fprintf(fp, "%02x", b[j]);
      }
      fputs("</item>\n", fp);
      break;
    }
    default:
      // Ends the loop with an error instead of leaving the item out, so the caller learns that the
      // saved model would not be complete.
      vemzo_errmsg_sprintf("The model item '%s' is of a kind that cannot be saved", keys[i]);
      err = E_DATA;
    }
  }
  if (n > 0 && !err) {
    fputs(" </data-items>\n", fp);
  }
  g_strfreev(keys);
  return err;
}

// Rebuilds one item and attaches it to pmod under its key. A break from the switch leads to the
// shared message at the end for damaged or unknown items, while a return passes on the result of
// the failing or final call.
int get_model_item(xmlNode *node, xmlDoc *doc, Model *pmod) {
  char *key = nullptr;
  int type = 0;
  if (!vemzo_xml_get_prop_as_string(node, "key", &key)) {
    vemzo_errmsg_set("Saved model: an item without a key");
    return E_DATA;
  }
  // Copying the key into a string lets the C string be freed at once, so the many exits below need
  // no clean-up for it.
  std::string k(key);
  g_free(key);
  int err = need_int(node, "type", &type);
  if (err) {
    return err;
  }
  switch (type) {
  case MODEL_DATA_INT: {
    int v = 0;
    err = need_int(node, "value", &v);
    return err ? err : vemzo_model_set_int(pmod, k.c_str(), v);
  }
  case MODEL_DATA_DOUBLE_ARRAY:
  case MODEL_DATA_INT_ARRAY: {
    bool dbl = type == MODEL_DATA_DOUBLE_ARRAY;
    xmlNode *c = vemzo_xml_child(node, dbl ? "doubles" : "ints");
    if (c == nullptr) {
      break;
    }
    std::vector<double> d;
    std::vector<int> iv;
    err = dbl ? get_doubles(c, doc, d) : get_ints(c, doc, iv);
    if (err) {
      return err;
    }
    size_t bytes = dbl ? d.size() * sizeof(double) : iv.size() * sizeof(int);
    // g_malloc returns null for a size of 0, so an empty array still gets one byte and a non-null
    // pointer. The block is not freed here after it is handed to vemzo_model_set_data.
    void *p = g_malloc(bytes > 0 ? bytes : 1);
    memcpy(p, dbl ? static_cast<void *>(d.data()) : static_cast<void *>(iv.data()), bytes);
    return vemzo_model_set_data(pmod, k.c_str(), p, type, bytes);
  }
  case MODEL_DATA_STRING: {
    char *s = nullptr;
    err = get_string(node, doc, "text", &s);
    if (err || s == nullptr) {
      break;
    }
    // The size passed on counts the terminating null as well.
    return vemzo_model_set_data(pmod, k.c_str(), s, type, strlen(s) + 1);
  }
  case MODEL_DATA_MATRIX: {
    xmlNode *c = vemzo_xml_child(node, "matrix");
    if (c == nullptr) {
      break;
    }
    Matrix *m = get_matrix(c, doc, &err);
    // Matrices are passed with size 0, unlike the other kinds, since the Matrix itself knows its
    // dimensions. A null result returns the error that get_matrix stored.
    return m != nullptr ? vemzo_model_set_data(pmod, k.c_str(), m, type, 0) : err;
  }
  case MODEL_DATA_OTHER: {
    std::string hex;
    int size = 0;
    err = need_int(node, "size", &size);
    if (!err) {
      err = get_text(node, doc, hex);
    }
    if (err) {
      return err;
    }
    // g_strstrip works on the character buffer and shortens it by writing a null, but the string
    // object keeps its old length. The resize below brings the two in line, without which the
    // digit count would include the blanks.
    g_strstrip(hex.data());
    hex.resize(strlen(hex.c_str()));
    // Two digits are needed for each byte, so size 2 calls for exactly 4 digits. Testing this
    // before the loop keeps the indices 2 * j and 2 * j + 1 inside the string.
    if (size <= 0 || hex.size() != 2 * static_cast<size_t>(size)) {
      break;
    }
    auto *b = static_cast<unsigned char *>(g_malloc(static_cast<size_t>(size)));
    for (int j = 0; j < size; j++) {
      // g_ascii_xdigit_value gives -1 for a character that is no hex digit, which the next test
      // catches. For the digits 0a, hi is 0 and lo is 10, so the byte is 0 * 16 + 10 = 10.
      int hi = g_ascii_xdigit_value(hex[2 * j]), lo = g_ascii_xdigit_value(hex[2 * j + 1]);
      if (hi < 0 || lo < 0) {
        g_free(b);
        vemzo_errmsg_sprintf("Saved model: the item '%s' is damaged", k.c_str());
        return E_DATA;
      }
      b[j] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return vemzo_model_set_data(pmod, k.c_str(), b, type, static_cast<size_t>(size));
  }
  default:
    break;
  }
  vemzo_errmsg_sprintf("Saved model: the item '%s' is damaged or of an unknown kind", k.c_str());
  return E_DATA;
}

} // namespace

// Scalars go into attributes of the root element, while texts, lists and arrays become child
// elements written only in part when pointers are null. read_model asks for the attributes by name
// and treats a missing one as an error, so a new attribute must be added on both sides.
int vemzo_model_serialize(const Model *pmod, int flags, FILE *fp) {
  if (pmod == nullptr || fp == nullptr) {
    return E_INVARG;
  }
  // Refused before anything is written, so fp is left untouched in this case.
  if (pmod->estimation_dataset != nullptr) {
    vemzo_errmsg_set("Saving a model that carries its own copy of the data is not available yet");
    return E_NOTIMP;
  }
  const size_t k = nonneg(pmod->n_coeffs);
  fprintf(fp,
          "<%s saveflags=\"%d\" id=\"%d\" command=\"%d\" options=\"%u\" sample_first=\"%d\" "
          "sample_last=\"%d\" n_used_obs=\"%d\" dataset_sample_first=\"%d\" "
          "dataset_sample_last=\"%d\" n_coeffs=\"%d\" df_num=\"%d\" resid_df=\"%d\" "
          "has_const=\"%d\" weight_var=\"%d\" error=\"%d\" full_obs=\"%d\" chisq_test=\"%d\" "
          "use_normal=\"%d\" resampled=\"%d\"",
          MODEL_ROOT, flags, pmod->id, pmod->command, pmod->options, pmod->sample_first,
          pmod->sample_last, pmod->n_used_obs, pmod->dataset_sample_first,
          pmod->dataset_sample_last, pmod->n_coeffs, pmod->df_num, pmod->resid_df, pmod->has_const,
          pmod->weight_var, pmod->error, pmod->full_obs, pmod->chisq_test, pmod->use_normal,
          pmod->resampled);
  // These go through attr_double and not the format string above, so that the floating-point
  // values keep their full precision in the file.
  attr_double(fp, "error_ss", pmod->error_ss);
  attr_double(fp, "total_ss", pmod->total_ss);
  attr_double(fp, "r_squared", pmod->r_squared);
  attr_double(fp, "adj_r_squared", pmod->adj_r_squared);
  attr_double(fp, "log_likelihood", pmod->log_likelihood);
  attr_double(fp, "aic", pmod->info_criteria[0]);
  attr_double(fp, "bic", pmod->info_criteria[1]);
  attr_double(fp, "hqc", pmod->info_criteria[2]);
  attr_double(fp, "durbin_watson", pmod->durbin_watson);
  attr_double(fp, "sigma", pmod->sigma);
  attr_double(fp, "ybar", pmod->ybar);
  attr_double(fp, "sdy", pmod->sdy);
  attr_double(fp, "fstat", pmod->fstat);
  attr_double(fp, "rho", pmod->rho);
  fputs(">\n", fp);

  put_text(fp, 1, "name", pmod->name);
  put_text(fp, 1, "depvar_name", pmod->depvar_name);
  put_text(fp, 1, "vcv_name", pmod->vcv_name);
  put_text(fp, 1, "notes", pmod->notes);
  put_list(fp, 1, "var_list", pmod->var_list);
  put_list(fp, 1, "dropped_list", pmod->dropped_list);
  if (pmod->sample_mask != nullptr && pmod->sample_mask_len > 0) {
    // The mask becomes one character per observation, 1 for any nonzero entry and 0 otherwise. A
    // mask of 1, 0, 1 gives the text 101 with length 3.
    std::string bits(static_cast<size_t>(pmod->sample_mask_len), '0');
    for (int t = 0; t < pmod->sample_mask_len; t++) {
      if (pmod->sample_mask[t]) {
        bits[static_cast<size_t>(t)] = '1';
      }
    }
    fprintf(fp, " <submask length=\"%d\">%s</submask>\n", pmod->sample_mask_len, bits.c_str());
  }
  if (pmod->coeffs != nullptr) {
    put_doubles(fp, 1, "coeffs", pmod->coeffs, k);
  }
  if (pmod->std_errors != nullptr) {
    put_doubles(fp, 1, "std_errors", pmod->std_errors, k);
  }
  if (pmod->covariance_data != nullptr) {
    // The covariance is a full square of k * k values, not a packed triangle; read_model expects
    // the same number.
    put_doubles(fp, 1, "covariance", pmod->covariance_data, k * k);
  }
  if (pmod->uhat != nullptr) {
    // Residuals and fitted values span full_obs entries, not just the estimation range, so that
    // they line up with the observations of the dataset.
    put_doubles(fp, 1, "uhat", pmod->uhat, nonneg(pmod->full_obs));
  }
  if (pmod->yhat != nullptr) {
    put_doubles(fp, 1, "yhat", pmod->yhat, nonneg(pmod->full_obs));
  }
  if (pmod->param_names != nullptr) {
    std::vector<std::string> S;
    for (size_t i = 0; i < k; i++) {
      // A null name is written as an empty string to hold its place, because read_model insists on
      // one name per coefficient.
      S.emplace_back(pmod->param_names[i] != nullptr ? pmod->param_names[i] : "");
    }
    put_strings(fp, 1, "param_names", S);
  }
  if (pmod->ar_info != nullptr) {
    const ArInfo *ai = pmod->ar_info;
    // arlist holds its own length in element 0, and that length also sizes rho and sderr. Without
    // an arlist the two arrays count as empty.
    size_t na = ai->arlist != nullptr ? nonneg(ai->arlist[0]) : 0;
    fputs(" <ar_info>\n", fp);
    put_list(fp, 2, "arlist", ai->arlist);
    if (ai->rho != nullptr) {
      put_doubles(fp, 2, "rho", ai->rho, na);
    }
    if (ai->sderr != nullptr) {
      put_doubles(fp, 2, "sderr", ai->sderr, na);
    }
    fputs(" </ar_info>\n", fp);
  }
  if (pmod->n_tests > 0) {
    fprintf(fp, " <tests count=\"%d\">\n", pmod->n_tests);
    for (int i = 0; i < pmod->n_tests; i++) {
      const ModelTest &t = pmod->tests[i];
      // kind and order are plain integers here, while value and pvalue go through attr_double.
      // read_model asks for all four on every test it finds.
      fprintf(fp, "  <test kind=\"%d\" order=\"%d\"", t.kind, t.order);
      attr_double(fp, "value", t.value);
      attr_double(fp, "pvalue", t.pvalue);
      fputs(">\n", fp);
      put_text(fp, 3, "name", t.name);
      put_text(fp, 3, "h0", t.h0);
      put_text(fp, 3, "stat_text", t.stat_text);
      fputs("  </test>\n", fp);
    }
    fputs(" </tests>\n", fp);
  }
  if (pmod->n_stats > 0) {
    fprintf(fp, " <stats count=\"%d\">\n", pmod->n_stats);
    for (int i = 0; i < pmod->n_stats; i++) {
      const ModelStat &s = pmod->stats[i];
      fputs("  <stat", fp);
      attr_double(fp, "value", s.value);
      fputs(">\n", fp);
      put_text(fp, 3, "label", s.label);
      put_text(fp, 3, "text", s.text);
      fputs("  </stat>\n", fp);
    }
    fputs(" </stats>\n", fp);
  }
  // The root element is closed even if an item failed, but the error is kept and returned, and it
  // takes precedence over a write error.
  int err = put_model_items(pmod, fp);
  fprintf(fp, "</%s>\n", MODEL_ROOT);
  // A stream's error indicator stays set until it is cleared, so one test at the end catches a
  // failure of any earlier write that has reached the stream.
  if (!err && ferror(fp)) {
    vemzo_errmsg_set("Couldn't write the model file");
    err = E_FOPEN;
  }
  return err;
}

namespace {

// Fills m step by step from the root element. Each step runs only while err is 0, so the first
// failure decides the result; m may then be half filled, and the caller that owns it frees it.
int read_model(xmlNode *root, xmlDoc *doc, Model *m) {
  // The options are written as an unsigned number and may exceed the range of an int. A double
  // holds every 32-bit value exactly, so they are read as one and cast below.
  double opt = 0;
  int err = need_ints(root, {{"id", &m->id},
                             {"command", &m->command},
                             {"sample_first", &m->sample_first},
                             {"sample_last", &m->sample_last},
                             {"n_used_obs", &m->n_used_obs},
                             {"dataset_sample_first", &m->dataset_sample_first},
                             {"dataset_sample_last", &m->dataset_sample_last},
                             {"n_coeffs", &m->n_coeffs},
                             {"df_num", &m->df_num},
                             {"resid_df", &m->resid_df},
                             {"has_const", &m->has_const},
                             {"weight_var", &m->weight_var},
                             {"error", &m->error},
                             {"full_obs", &m->full_obs},
                             {"chisq_test", &m->chisq_test},
                             {"use_normal", &m->use_normal},
                             {"resampled", &m->resampled}});
  if (!err) {
    err = need_doubles(root, {{"options", &opt},
                              {"error_ss", &m->error_ss},
                              {"total_ss", &m->total_ss},
                              {"r_squared", &m->r_squared},
                              {"adj_r_squared", &m->adj_r_squared},
                              {"log_likelihood", &m->log_likelihood},
                              {"aic", &m->info_criteria[0]},
                              {"bic", &m->info_criteria[1]},
                              {"hqc", &m->info_criteria[2]},
                              {"durbin_watson", &m->durbin_watson},
                              {"sigma", &m->sigma},
                              {"ybar", &m->ybar},
                              {"sdy", &m->sdy},
                              {"fstat", &m->fstat},
                              {"rho", &m->rho}});
  }
  if (err) {
    return err;
  }
  m->options = static_cast<OptionFlags>(opt);
  // The sizes come from the file and drive the array lengths below, so they are bounded before
  // use. With k at most 100000, k * k is at most 10,000,000,000.
  if (m->n_coeffs < 0 || m->n_coeffs > 100000 || m->full_obs < 0 || m->full_obs > 100000000) {
    vemzo_errmsg_set("Saved model: its sizes are out of range");
    return E_DATA;
  }
  const size_t k = nonneg(m->n_coeffs);
  if (!err) {
    err = get_string(root, doc, "name", &m->name);
  }
  if (!err) {
    err = get_string(root, doc, "depvar_name", &m->depvar_name);
  }
  if (!err) {
    err = get_string(root, doc, "vcv_name", &m->vcv_name);
  }
  if (!err) {
    err = get_string(root, doc, "notes", &m->notes);
  }
  if (!err) {
    err = get_list(root, doc, "var_list", &m->var_list);
  }
  if (!err) {
    err = get_list(root, doc, "dropped_list", &m->dropped_list);
  }
  xmlNode *sm = vemzo_xml_child(root, "submask");
  if (!err && sm != nullptr) {
    err = vemzo_xml_get_submask(sm, doc, &m->sample_mask, &m->sample_mask_len);
  }
  if (!err) {
    // k comes from n_coeffs, so the arrays are read against the size that the scalar attributes
    // promise.
    err = get_double_array(root, doc, "coeffs", k, &m->coeffs);
  }
  if (!err) {
    err = get_double_array(root, doc, "std_errors", k, &m->std_errors);
  }
  if (!err) {
    err = get_double_array(root, doc, "covariance", k * k, &m->covariance_data);
  }
  if (!err) {
    err = get_double_array(root, doc, "uhat", nonneg(m->full_obs), &m->uhat);
  }
  if (!err) {
    err = get_double_array(root, doc, "yhat", nonneg(m->full_obs), &m->yhat);
  }
  if (!err && vemzo_xml_child(root, "param_names") != nullptr) {
    std::vector<std::string> S;
    err = get_strings(root, doc, "param_names", S);
    // Code that walks param_names relies on n_coeffs for its length, so a different number of
    // names is refused rather than cut or padded.
    if (!err && S.size() != k) {
      vemzo_errmsg_set("Saved model: not one parameter name per coefficient");
      err = E_DATA;
    }
    if (!err && k > 0) {
      // The array has exactly k slots and no terminating null, so it must be walked by n_coeffs
      // and not handed to functions such as g_strfreev.
      m->param_names = g_new0(char *, k);
      for (size_t i = 0; i < k; i++) {
        m->param_names[i] = g_strdup(S[i].c_str());
      }
    }
  }
  xmlNode *ar = vemzo_xml_child(root, "ar_info");
  if (!err && ar != nullptr) {
    m->ar_info = g_new0(ArInfo, 1);
    // arlist has to be read before rho and sderr, because its first element gives the length
    // expected of both.
    err = get_list(ar, doc, "arlist", &m->ar_info->arlist);
    size_t na = m->ar_info->arlist != nullptr ? nonneg(m->ar_info->arlist[0]) : 0;
    if (!err) {
      err = get_double_array(ar, doc, "rho", na, &m->ar_info->rho);
    }
    if (!err) {
      err = get_double_array(ar, doc, "sderr", na, &m->ar_info->sderr);
    }
  }
  xmlNode *tests = vemzo_xml_child(root, "tests");
  for (xmlNode *t = tests != nullptr ? tests->children : nullptr; t != nullptr && !err;
       t = t->next) {
    // Skips the whitespace text nodes that the writer's line breaks leave between the elements.
    if (!is(t, "test")) {
      continue;
    }
    char *name = nullptr, *h0 = nullptr, *st = nullptr;
    double value = 0, pvalue = 0;
    int kind = 0, order = 0;
    err = need_double(t, "value", &value);
    if (!err) {
      err = need_double(t, "pvalue", &pvalue);
    }
    if (!err) {
      err = need_int(t, "kind", &kind);
    }
    if (!err) {
      err = need_int(t, "order", &order);
    }
    if (!err) {
      err = get_string(t, doc, "name", &name);
    }
    if (!err) {
      err = get_string(t, doc, "h0", &h0);
    }
    if (!err) {
      err = get_string(t, doc, "stat_text", &st);
    }
    if (!err) {
      err = model_add_test(m, name, h0, st, value, pvalue);
    }
    if (!err) {
      // model_add_test takes neither kind nor order, so they are set afterwards on the last entry
      // of the array, taken to be the one just added.
      m->tests[m->n_tests - 1].kind = kind;
      m->tests[m->n_tests - 1].order = order;
    }
    // Runs on success and failure alike. A later read may fail after some of the strings were
    // made, and g_free accepts the ones still null.
    g_free(name);
    g_free(h0);
    g_free(st);
  }
  xmlNode *stats = vemzo_xml_child(root, "stats");
  for (xmlNode *s = stats != nullptr ? stats->children : nullptr; s != nullptr && !err;
       s = s->next) {
    if (!is(s, "stat")) {
      continue;
    }
    char *label = nullptr, *text = nullptr;
    double value = 0;
    err = need_double(s, "value", &value);
    if (!err) {
      err = get_string(s, doc, "label", &label);
    }
    if (!err) {
      err = get_string(s, doc, "text", &text);
    }
    if (!err) {
      // A label that came back null is replaced by an empty string, while text is passed on as it
      // is, null or not.
      err = model_add_stat(m, label != nullptr ? label : "", value, text);
    }
    g_free(label);
    g_free(text);
  }
  xmlNode *items = vemzo_xml_child(root, "data-items");
  for (xmlNode *it = items != nullptr ? items->children : nullptr; it != nullptr && !err;
       it = it->next) {
    if (is(it, "item")) {
      err = get_model_item(it, doc, m);
    }
  }
  return err;
}

// Tests the model against the dataset once everything is read: first the range and the mask, then
// each series number the model refers to. The range comes first because a wrong dataset shows
// there most plainly.
int check_model_fits(const Model *m, const Dataset *dset) {
  int err = check_range("model", dset, m->sample_first, m->sample_last, m->full_obs);
  // The mask must cover the full data, even if the model's full_obs matched the sub-sample now in
  // force. With 100 full observations and a sub-sample of 60, a mask of length 60 is refused.
  if (!err && m->sample_mask != nullptr && m->sample_mask_len != full_length(dset)) {
    err = refuse("model",
                 "its sample mask covers " + std::to_string(m->sample_mask_len) + " observations");
  }
  if (err) {
    return err;
  }
  // The accessors know where each estimator keeps its series in the list.
  std::vector<int> series;
  int dv = vemzo_model_get_depvar(m);
  // Zero or less stands for no dependent variable in the list, so there is nothing to look up; the
  // weight variable is treated the same way below.
  if (dv > 0) {
    series.push_back(dv);
  }
  int *xl = vemzo_model_get_x_list(m);
  for (int v : list_entries(xl)) {
    series.push_back(v);
  }
  // The list is handed out for the caller to free, and list_entries has already copied its numbers
  // into series.
  g_free(xl);
  if (m->weight_var > 0) {
    series.push_back(m->weight_var);
  }
  for (int v : list_entries(m->dropped_list)) {
    series.push_back(v);
  }
  return check_series("model", dset, series);
}

} // namespace

// Reads a model in two stages, parsing in read_model and then comparing with the dataset in
// check_model_fits. The caller gets either a complete model that it owns or null; err may be null
// if the reason is not wanted.
Model *vemzo_model_from_XML(xmlNode *root, xmlDoc *doc, const Dataset *dset, int *err) {
  int e = 0;
  if (root == nullptr || !is(root, MODEL_ROOT)) {
    vemzo_errmsg_sprintf("Not a saved model: the root element is not '%s'", MODEL_ROOT);
    e = E_DATA;
  } else if (dset == nullptr) {
    vemzo_errmsg_set("A saved model needs a dataset to be read against");
    e = E_NODATA;
  }
  // No model is made after an error above, and every later step is guarded by e, so the empty
  // pointer is not used.
  ModelPtr m(e ? nullptr : vemzo_model_new());
  if (!e && m == nullptr) {
    e = E_ALLOC;
  }
  if (!e) {
    e = read_model(root, doc, m.get());
  }
  if (!e) {
    e = check_model_fits(m.get(), dset);
  }
  if (err != nullptr) {
    *err = e;
  }
  // release hands ownership to the caller. On an error the unique pointer keeps the model and
  // frees it on return.
  return e ? nullptr : m.release();
}

// read_model does not keep the save flags, so a caller that wants them asks for them here. Without
// the attribute the result is 0.
int vemzo_xml_get_saveflags(xmlNode *root) {
  int f = 0;
  vemzo_xml_get_prop_as_int(root, "saveflags", &f);
  return f;
}

// ---- VARs and VECMs ---------------------------------------------------------

namespace {

struct VarFree {
  void operator()(VarSystem *v) const { vemzo_var_free(v); }
};
struct SysFree {
  void operator()(EquationSystem *s) const { vemzo_system_free(s); }
};

// Each matrix becomes an element m with its own rows and cols, so the list may hold different
// shapes. The order is kept, which read_var_detail relies on when it matches the lists to
// equations and lags.
void put_eigen_list(FILE *fp, const char *name, const std::vector<Eigen::MatrixXd> &v) {
  fprintf(fp, " <%s count=\"%zu\">\n", name, v.size());
  for (const Eigen::MatrixXd &m : v) {
    put_eigen(fp, 2, "m", m);
  }
  fprintf(fp, " </%s>\n", name);
}

// An absent list reads as empty and the count attribute is not consulted; read_var_detail compares
// the resulting size with n or p instead.
int get_eigen_list(xmlNode *parent, xmlDoc *doc, const char *name,
                   std::vector<Eigen::MatrixXd> &v) {
  v.clear();
  xmlNode *n = vemzo_xml_child(parent, name);
  for (xmlNode *c = n != nullptr ? n->children : nullptr; c != nullptr; c = c->next) {
    if (is(c, "m")) {
      // The matrix is read straight into its place in the vector, so on an error a last, empty
      // entry remains and the caller drops the whole object.
      v.emplace_back();
      int err = get_eigen(c, doc, v.back());
      if (err) {
        return err;
      }
    }
  }
  return 0;
}

void write_var_detail(const VarDetail &d, FILE *fp) {
  fprintf(fp,
          " <detail n=\"%d\" p=\"%d\" t1=\"%d\" t2=\"%d\" T=\"%d\" has_const=\"%d\" "
          "has_trend=\"%d\" seasonals=\"%d\" pd=\"%d\" opt=\"%u\" nlagcols=\"%d\" jcase=\"%d\" "
          "rank=\"%d\" restricted=\"%d\" lr_df=\"%d\"",
          d.n, d.p, d.t1, d.t2, d.T, d.has_const, d.has_trend, d.seasonals, d.pd, d.opt, d.nlagcols,
          d.jcase, d.rank, d.restricted, d.lr_df);
  attr_double(fp, "lr", d.lr);
  attr_double(fp, "lr_pvalue", d.lr_pvalue);
  attr_double(fp, "ll_unrestricted", d.ll_unrestricted);
  fputs(">\n", fp);
  put_intvec(fp, 2, "lags", d.lags);
  put_intvec(fp, 2, "endog", d.endog);
  put_intvec(fp, 2, "exog", d.exog);
  put_intvec(fp, 2, "rexog", d.rexog);
  put_text(fp, 2, "vcv_name", d.vcv_name.c_str());
  // Pairs each element name with its matrix by address, which avoids copying them. read_var_detail
  // has the same table, and a matrix added to one must be added to the other.
  const std::pair<const char *, const Eigen::MatrixXd *> mats[] = {
      {"X", &d.X},         {"Y", &d.Y},       {"B", &d.B},
      {"SE", &d.SE},       {"E", &d.E},       {"Sigma", &d.Sigma},
      {"alpha", &d.alpha}, {"beta", &d.beta}, {"alpha_se", &d.alpha_se},
      {"vbeta", &d.vbeta}, {"Pi", &d.Pi}};
  for (const auto &m : mats) {
    put_eigen(fp, 2, m.first, *m.second);
  }
  put_doubles(fp, 2, "evals", d.evals.data(), d.evals.size());
  put_strings(fp, 2, "xnames", d.xnames);
  put_strings(fp, 2, "ynames", d.ynames);
  put_strings(fp, 2, "bnames", d.bnames);
  put_strings(fp, 2, "rlines", d.rlines);
  fputs(" </detail>\n", fp);
  // Vb and A are written after the detail element is closed, so they are children of the root.
  // This is why read_var_detail takes both node and root.
  put_eigen_list(fp, "Vb", d.Vb);
  put_eigen_list(fp, "A", d.A);
}

// Reads the detail element from node and the lists Vb and A from root, then tests that all shapes
// agree. Later code indexes these matrices by n, k and p without comparing them again, so the test
// belongs here, after the last read.
int read_var_detail(xmlNode *node, xmlNode *root, xmlDoc *doc, VarDetail &d) {
  // need_ints stores through int pointers, so the yes-or-no members are read into ints and
  // converted below.
  int has_const = 0, has_trend = 0, seasonals = 0, restricted = 0;
  double opt = 0;
  int err = need_ints(node, {{"n", &d.n},
                             {"p", &d.p},
                             {"t1", &d.t1},
                             {"t2", &d.t2},
                             {"T", &d.T},
                             {"has_const", &has_const},
                             {"has_trend", &has_trend},
                             {"seasonals", &seasonals},
                             {"pd", &d.pd},
                             {"nlagcols", &d.nlagcols},
                             {"jcase", &d.jcase},
                             {"rank", &d.rank},
                             {"restricted", &restricted},
                             {"lr_df", &d.lr_df}});
  if (!err) {
    err = need_doubles(node, {{"opt", &opt},
                              {"lr", &d.lr},
                              {"lr_pvalue", &d.lr_pvalue},
                              {"ll_unrestricted", &d.ll_unrestricted}});
  }
  d.has_const = has_const != 0;
  d.has_trend = has_trend != 0;
  d.seasonals = seasonals != 0;
  d.restricted = restricted != 0;
  d.opt = static_cast<OptionFlags>(opt);
  const std::pair<const char *, std::vector<int> *> ivs[] = {
      {"lags", &d.lags}, {"endog", &d.endog}, {"exog", &d.exog}, {"rexog", &d.rexog}};
  for (const auto &v : ivs) {
    if (!err) {
      err = get_intvec(node, doc, v.first, *v.second);
    }
  }
  if (!err) {
    std::string s;
    xmlNode *vn = vemzo_xml_child(node, "vcv_name");
    // Without the element, vcv_name becomes an empty string and reading goes on.
    err = vn != nullptr ? get_text(vn, doc, s) : 0;
    d.vcv_name = s;
  }
  const std::pair<const char *, Eigen::MatrixXd *> mats[] = {
      {"X", &d.X},         {"Y", &d.Y},       {"B", &d.B},
      {"SE", &d.SE},       {"E", &d.E},       {"Sigma", &d.Sigma},
      {"alpha", &d.alpha}, {"beta", &d.beta}, {"alpha_se", &d.alpha_se},
      {"vbeta", &d.vbeta}, {"Pi", &d.Pi}};
  for (const auto &m : mats) {
    if (!err) {
      err = get_eigen_child(node, doc, m.first, *m.second);
    }
  }
  xmlNode *ev = vemzo_xml_child(node, "evals");
  if (!err && ev != nullptr) {
    err = get_doubles(ev, doc, d.evals);
  }
  const std::pair<const char *, std::vector<std::string> *> strs[] = {
      {"xnames", &d.xnames}, {"ynames", &d.ynames}, {"bnames", &d.bnames}, {"rlines", &d.rlines}};
  for (const auto &v : strs) {
    if (!err) {
      err = get_strings(node, doc, v.first, *v.second);
    }
  }
  if (!err) {
    err = get_eigen_list(root, doc, "Vb", d.Vb);
  }
  if (!err) {
    err = get_eigen_list(root, doc, "A", d.A);
  }
  if (err) {
    return err;
  }
  // The shapes the impulse responses, forecasts and printing rely on.
  const long n = d.n, k = d.X.cols();
  // n is the number of equations and k the number of regressors. With n = 2, k = 5, p = 2 and T =
  // 98, X is 98 by 5, Y and E are 98 by 2, B and SE are 5 by 2, Sigma is 2 by 2, and Vb and A hold
  // 2 matrices each.
  bool ok = d.n > 0 && d.n <= 10000 && d.Y.cols() == n && d.B.rows() == k && d.B.cols() == n &&
            d.SE.rows() == k && d.SE.cols() == n && d.Sigma.rows() == n && d.Sigma.cols() == n &&
            d.X.rows() == d.Y.rows() && d.E.cols() == n && d.E.rows() == d.Y.rows() &&
            d.ynames.size() == static_cast<size_t>(n) &&
            d.xnames.size() == static_cast<size_t>(k) && d.Vb.size() == static_cast<size_t>(n) &&
            d.A.size() == static_cast<size_t>(d.p) && d.T == d.Y.rows();
  for (const Eigen::MatrixXd &V : d.Vb) {
    // Vb holds one covariance per equation over the k regressors; A below holds one n by n matrix
    // per lag order. In the example above these are 5 by 5 and 2 by 2.
    ok = ok && V.rows() == k && V.cols() == k;
  }
  for (const Eigen::MatrixXd &A : d.A) {
    ok = ok && A.rows() == n && A.cols() == n;
  }
  if (!ok) {
    vemzo_errmsg_set("Saved VAR: its matrices do not fit together");
    return E_DATA;
  }
  return 0;
}

} // namespace

// Writes the VAR's scalars as root attributes, then its lists, the optional matrix and Johansen
// element, and last the estimates. A VAR without detail is refused before any output, just as the
// reader refuses a file without it.
int vemzo_VAR_serialize(const VarSystem *var, int flags, FILE *fp) {
  if (var == nullptr || fp == nullptr) {
    return E_INVARG;
  }
  if (var->detail == nullptr) {
    vemzo_errmsg_set("Only an estimated VAR can be saved");
    return E_DATA;
  }
  fprintf(fp,
          "<%s saveflags=\"%d\" command=\"%d\" n_equations=\"%d\" order=\"%d\" var_flags=\"%d\" "
          "robust=\"%d\" sample_first=\"%d\" sample_last=\"%d\" id=\"%d\" T=\"%d\" ncoeff=\"%d\"",
          VAR_ROOT, flags, var->command, var->n_equations, var->order, var->var_flags, var->robust,
          var->sample_first, var->sample_last, var->id, var->T, var->ncoeff);
  attr_double(fp, "log_likelihood", var->log_likelihood);
  attr_double(fp, "ldet", var->ldet);
  attr_double(fp, "aic", var->info_criteria[0]);
  attr_double(fp, "bic", var->info_criteria[1]);
  attr_double(fp, "hqc", var->info_criteria[2]);
  fputs(">\n", fp);
  put_list(fp, 1, "lag_list", var->lag_list);
  put_list(fp, 1, "endog_list", var->endog_list);
  put_list(fp, 1, "exog_list", var->exog_list);
  put_list(fp, 1, "restricted_list", var->restricted_list);
  if (var->cholesky_order != nullptr) {
    // This is the only element named matrix directly under the root, and the reader takes the
    // first one it meets without looking at the key. A second matrix at this level would need the
    // reader to tell them apart.
    put_matrix(fp, 1, var->cholesky_order, "cholesky_order");
  }
  // The mere presence of this element tells the reader to create johansen_info, so it is left out
  // when there is none.
  if (var->johansen_info != nullptr) {
    const JohansenInfo *ji = var->johansen_info;
    fprintf(fp, " <johansen det_case=\"%d\" rank=\"%d\" id=\"%d\"/>\n", ji->det_case, ji->rank,
            ji->id);
  }
  write_var_detail(*var->detail, fp);
  fprintf(fp, "</%s>\n", VAR_ROOT);
  if (ferror(fp)) {
    vemzo_errmsg_set("Couldn't write the VAR file");
    return E_FOPEN;
  }
  return 0;
}

// Each stage runs only while e is 0: scalars, lists, the ordering matrix, the Johansen element,
// the detail and finally the checks against the dataset. The unique pointer owns the partly read
// VAR until the end, so a failure at any stage frees it.
VarSystem *vemzo_VAR_from_XML(xmlNode *root, xmlDoc *doc, const Dataset *dset, int *err) {
  int e = 0;
  if (root == nullptr || !is(root, VAR_ROOT)) {
    vemzo_errmsg_sprintf("Not a saved VAR: the root element is not '%s'", VAR_ROOT);
    e = E_DATA;
  } else if (dset == nullptr) {
    vemzo_errmsg_set("A saved VAR needs a dataset to be read against");
    e = E_NODATA;
  }
  std::unique_ptr<VarSystem, VarFree> var(e ? nullptr : vemzo_var_new());
  if (!e) {
    e = need_ints(root, {{"command", &var->command},
                         {"n_equations", &var->n_equations},
                         {"order", &var->order},
                         {"var_flags", &var->var_flags},
                         {"robust", &var->robust},
                         {"sample_first", &var->sample_first},
                         {"sample_last", &var->sample_last},
                         {"id", &var->id},
                         {"T", &var->T},
                         {"ncoeff", &var->ncoeff}});
  }
  if (!e) {
    e = need_doubles(root, {{"log_likelihood", &var->log_likelihood},
                            {"ldet", &var->ldet},
                            {"aic", &var->info_criteria[0]},
                            {"bic", &var->info_criteria[1]},
                            {"hqc", &var->info_criteria[2]}});
  }
  const std::pair<const char *, int **> lists[] = {{"lag_list", &var->lag_list},
                                                   {"endog_list", &var->endog_list},
                                                   {"exog_list", &var->exog_list},
                                                   {"restricted_list", &var->restricted_list}};
  for (const auto &l : lists) {
    if (!e) {
      e = get_list(root, doc, l.first, l.second);
    }
  }
  for (xmlNode *c = root != nullptr && !e ? root->children : nullptr; c != nullptr; c = c->next) {
    if (is(c, "matrix")) {
      var->cholesky_order = get_matrix(c, doc, &e);
      break;
    }
  }
  xmlNode *jn = e ? nullptr : vemzo_xml_child(root, "johansen");
  if (jn != nullptr) {
    // Attached to the VAR before its fields are read, so it belongs to var and is covered by its
    // clean-up if a field is missing.
    var->johansen_info = g_new0(JohansenInfo, 1);
    e = need_ints(jn, {{"det_case", &var->johansen_info->det_case},
                       {"rank", &var->johansen_info->rank},
                       {"id", &var->johansen_info->id}});
  }
  xmlNode *dn = e ? nullptr : vemzo_xml_child(root, "detail");
  if (!e && dn == nullptr) {
    vemzo_errmsg_set("Saved VAR: the estimates are missing");
    e = E_DATA;
  }
  if (!e) {
    auto d = std::make_unique<VarDetail>();
    e = read_var_detail(dn, root, doc, *d);
    // The number of equations is stored three times: in the detail, in n_equations and as the
    // length of endog_list. All three must agree, since code may loop by one and index by another.
    if (!e &&
        (d->n != var->n_equations || var->endog_list == nullptr || var->endog_list[0] != d->n)) {
      vemzo_errmsg_set("Saved VAR: its equations do not match its lists");
      e = E_DATA;
    }
    if (!e) {
      // The detail stays with its own unique pointer until it has passed its checks; only then
      // does the VAR take it over.
      var->detail = d.release();
    }
  }
  if (!e) {
    // The 0 says that no full length is recorded for a VAR, so its range is held against the
    // dataset's full data.
    e = check_range("VAR", dset, var->sample_first, var->sample_last, 0);
  }
  if (!e) {
    // The numbers come from the detail's own vectors, which are gathered into one so that a single
    // call checks endogenous, exogenous and restricted series.
    std::vector<int> series = var->detail->endog;
    series.insert(series.end(), var->detail->exog.begin(), var->detail->exog.end());
    series.insert(series.end(), var->detail->rexog.begin(), var->detail->rexog.end());
    e = check_series("VAR", dset, series);
  }
  if (err != nullptr) {
    *err = e;
  }
  return e ? nullptr : var.release();
}

// ---- equation systems -------------------------------------------------------

namespace {

// Equations and identities are written as repeated elements in order, without a count. The reader
// appends them as they come and compares the number of equations with the rest of the system
// afterwards.
void write_system_detail(const SystemDetail &d, FILE *fp) {
  fprintf(fp,
          " <detail method=\"%d\" start_opt=\"%u\" have_instr=\"%d\" estimated=\"%d\" "
          "opt=\"%u\" T=\"%d\" t1=\"%d\" t2=\"%d\" iters=\"%d\" bp_df=\"%d\" sargan_df=\"%d\"",
          d.method, d.start_opt, d.have_instr, d.estimated, d.opt, d.T, d.t1, d.t2, d.iters,
          d.bp_df, d.sargan_df);
  attr_double(fp, "ll", d.ll);
  attr_double(fp, "bp", d.bp);
  attr_double(fp, "sargan", d.sargan);
  attr_double(fp, "wald", d.wald);
  fputs(">\n", fp);
  for (const SysEquation &eq : d.eqs) {
    fprintf(fp, "  <equation dep=\"%d\" own_instr=\"%d\">\n", eq.dep, eq.own_instr);
    put_intvec(fp, 3, "x", eq.x);
    put_intvec(fp, 3, "instr", eq.instr);
    fputs("  </equation>\n", fp);
  }
  for (const SysIdentity &id : d.ids) {
    fprintf(fp, "  <identity lhs=\"%d\">\n", id.lhs);
    std::vector<double> c;
    std::vector<int> v;
    // Each term is a pair of a number and a series, split here into two parallel arrays because
    // each element holds values of one type. The terms (1, 4) and (-1, 6) become coeffs 1, -1 and
    // series 4, 6.
    for (const auto &t : id.terms) {
      c.push_back(t.first);
      v.push_back(t.second);
    }
    put_doubles(fp, 3, "coeffs", c.data(), c.size());
    put_intvec(fp, 3, "series", v);
    fputs("  </identity>\n", fp);
  }
  put_intvec(fp, 2, "endog", d.endog);
  put_intvec(fp, 2, "instr", d.instr);
  put_intvec(fp, 2, "liml_df", d.liml_df);
  put_doubles(fp, 2, "liml_lr", d.liml_lr.data(), d.liml_lr.size());
  // Held by value, unlike the table in write_var_detail: q, b and se are vectors, which have to be
  // converted into matrices before put_eigen can take them.
  const std::pair<const char *, Eigen::MatrixXd> mats[] = {
      {"R", d.R}, {"q", d.q}, {"b", d.b}, {"se", d.se},
      {"V", d.V}, {"S", d.S}, {"E", d.E}, {"Yhat", d.Yhat}};
  for (const auto &m : mats) {
    put_eigen(fp, 2, m.first, m.second);
  }
  fputs(" </detail>\n", fp);
}

// Mirrors write_system_detail and then tests the sizes against each other. Equations and
// identities may come in any mix, but their order within each kind is kept, since matrix columns
// follow the order of the equations.
int read_system_detail(xmlNode *node, xmlDoc *doc, SystemDetail &d) {
  int have_instr = 0, estimated = 0;
  double start_opt = 0, opt = 0;
  int err = need_ints(node, {{"method", &d.method},
                             {"have_instr", &have_instr},
                             {"estimated", &estimated},
                             {"T", &d.T},
                             {"t1", &d.t1},
                             {"t2", &d.t2},
                             {"iters", &d.iters},
                             {"bp_df", &d.bp_df},
                             {"sargan_df", &d.sargan_df}});
  if (!err) {
    err = need_doubles(node, {{"start_opt", &start_opt},
                              {"opt", &opt},
                              {"ll", &d.ll},
                              {"bp", &d.bp},
                              {"sargan", &d.sargan},
                              {"wald", &d.wald}});
  }
  d.have_instr = have_instr != 0;
  d.estimated = estimated != 0;
  d.start_opt = static_cast<OptionFlags>(start_opt);
  d.opt = static_cast<OptionFlags>(opt);
  for (xmlNode *c = node->children; c != nullptr && !err; c = c->next) {
    if (is(c, "equation")) {
      SysEquation eq;
      int own = 0;
      err = need_ints(c, {{"dep", &eq.dep}, {"own_instr", &own}});
      eq.own_instr = own != 0;
      if (!err) {
        err = get_intvec(c, doc, "x", eq.x);
      }
      if (!err) {
        // The detail also has an instr element of its own, read further down from node. Here it is
        // read from c, the equation, so the two sets do not mix.
        err = get_intvec(c, doc, "instr", eq.instr);
      }
      d.eqs.push_back(eq);
    } else if (is(c, "identity")) {
      SysIdentity id;
      err = need_int(c, "lhs", &id.lhs);
      std::vector<double> cf;
      std::vector<int> v;
      xmlNode *cn = vemzo_xml_child(c, "coeffs");
      if (!err && cn != nullptr) {
        err = get_doubles(cn, doc, cf);
      }
      if (!err) {
        err = get_intvec(c, doc, "series", v);
      }
      // The coefficients and series numbers are joined by position below, so both arrays must have
      // the same length or cf[i] would run past its end.
      if (!err && cf.size() != v.size()) {
        vemzo_errmsg_set("Saved system: an identity's terms do not match");
        err = E_DATA;
      }
      for (size_t i = 0; !err && i < v.size(); i++) {
        id.terms.emplace_back(cf[i], v[i]);
      }
      d.ids.push_back(id);
    }
  }
  const std::pair<const char *, std::vector<int> *> ivs[] = {
      {"endog", &d.endog}, {"instr", &d.instr}, {"liml_df", &d.liml_df}};
  for (const auto &v : ivs) {
    if (!err) {
      err = get_intvec(node, doc, v.first, *v.second);
    }
  }
  xmlNode *ll = vemzo_xml_child(node, "liml_lr");
  if (!err && ll != nullptr) {
    err = get_doubles(ll, doc, d.liml_lr);
  }
  const std::pair<const char *, Eigen::MatrixXd *> mats[] = {
      {"R", &d.R}, {"V", &d.V}, {"S", &d.S}, {"E", &d.E}, {"Yhat", &d.Yhat}};
  for (const auto &m : mats) {
    if (!err) {
      err = get_eigen_child(node, doc, m.first, *m.second);
    }
  }
  // q, b and se are column vectors and go through get_vector_child, which refuses a block with
  // more than one column.
  const std::pair<const char *, Eigen::VectorXd *> vecs[] = {
      {"q", &d.q}, {"b", &d.b}, {"se", &d.se}};
  for (const auto &v : vecs) {
    if (!err) {
      err = get_vector_child(node, doc, v.first, *v.second);
    }
  }
  if (err) {
    return err;
  }
  const long g = static_cast<long>(d.eqs.size()), K = d.b.size();
  // K is the number of coefficients over all equations and g the number of equations. With 2
  // equations of 3 coefficients each, V is 6 by 6, S is 2 by 2, and E and Yhat have 2 columns. V,
  // S, E and Yhat may also be empty, as for a system not yet estimated, where K is 0.
  bool ok = d.method >= -1 && d.method < SYS_METHOD_MAX && d.se.size() == K &&
            (d.V.size() == 0 || (d.V.rows() == K && d.V.cols() == K)) &&
            (d.S.size() == 0 || (d.S.rows() == g && d.S.cols() == g)) &&
            (d.E.size() == 0 || d.E.cols() == g) && (d.Yhat.size() == 0 || d.Yhat.cols() == g) &&
            d.R.rows() == d.q.size();
  if (!ok) {
    vemzo_errmsg_set("Saved system: its estimates do not fit together");
    return E_DATA;
  }
  return 0;
}

// Gathers each series number that the detail mentions, in equations, identities and instrument
// lists. Repeats are kept, as check_series simply tests each number in turn.
std::vector<int> system_series(const SystemDetail &d) {
  std::vector<int> v = d.endog;
  v.insert(v.end(), d.instr.begin(), d.instr.end());
  for (const SysEquation &eq : d.eqs) {
    v.push_back(eq.dep);
    v.insert(v.end(), eq.x.begin(), eq.x.end());
    v.insert(v.end(), eq.instr.begin(), eq.instr.end());
  }
  for (const SysIdentity &id : d.ids) {
    v.push_back(id.lhs);
    for (const auto &t : id.terms) {
      v.push_back(t.second);
    }
  }
  return v;
}

} // namespace

// Writes a system whether or not it has been estimated: residuals, fitted values and detail are
// left out when null, and the reader accepts their absence.
int equation_system_serialize(const EquationSystem *sys, int flags, FILE *fp) {
  if (sys == nullptr || fp == nullptr) {
    return E_INVARG;
  }
  fprintf(fp,
          "<%s saveflags=\"%d\" sample_first=\"%d\" sample_last=\"%d\" n_equations=\"%d\" "
          "n_identities=\"%d\" order=\"%d\">\n",
          SYSTEM_ROOT, flags, sys->sample_first, sys->sample_last, sys->n_equations,
          sys->n_identities, sys->order);
  put_text(fp, 1, "name", sys->name);
  fprintf(fp, " <equation_lists count=\"%d\">\n", sys->n_equations);
  for (int i = 0; i < sys->n_equations; i++) {
    const int *l = sys->equation_lists != nullptr ? sys->equation_lists[i] : nullptr;
    // l + 1 skips the length in element 0. A null list still gives an empty element, because the
    // reader demands exactly n_equations of them.
    put_ints(fp, 2, "list", l != nullptr ? l + 1 : nullptr, l != nullptr ? nonneg(l[0]) : 0);
  }
  fputs(" </equation_lists>\n", fp);
  put_list(fp, 1, "endog_list", sys->endog_list);
  if (sys->residuals != nullptr) {
    // Both matrices carry a key, since the reader finds two elements of the same name here and
    // tells them apart by it.
    put_matrix(fp, 1, sys->residuals, "residuals");
  }
  if (sys->fitted != nullptr) {
    put_matrix(fp, 1, sys->fitted, "fitted");
  }
  if (sys->detail != nullptr) {
    write_system_detail(*sys->detail, fp);
  }
  fprintf(fp, "</%s>\n", SYSTEM_ROOT);
  if (ferror(fp)) {
    vemzo_errmsg_set("Couldn't write the system file");
    return E_FOPEN;
  }
  return 0;
}

// Unlike the model and VAR readers, this one accepts a null dataset; the range and series checks
// at the end are then skipped. The result belongs to the caller, and on failure the unique pointer
// frees what was read.
EquationSystem *equation_system_from_XML(xmlNode *root, xmlDoc *doc, const Dataset *dset,
                                         int *err) {
  int e = 0;
  if (root == nullptr || !is(root, SYSTEM_ROOT)) {
    vemzo_errmsg_sprintf("Not a saved equation system: the root element is not '%s'", SYSTEM_ROOT);
    e = E_DATA;
  }
  std::unique_ptr<EquationSystem, SysFree> sys(e ? nullptr : vemzo_system_new());
  if (!e) {
    e = need_ints(root, {{"sample_first", &sys->sample_first},
                         {"sample_last", &sys->sample_last},
                         {"n_equations", &sys->n_equations},
                         {"n_identities", &sys->n_identities},
                         {"order", &sys->order}});
  }
  // The count comes from the file and sizes the array of lists below, so it is bounded before the
  // allocation.
  if (!e && (sys->n_equations < 0 || sys->n_equations > 100000)) {
    vemzo_errmsg_set("Saved system: its number of equations is out of range");
    e = E_DATA;
  }
  if (!e) {
    e = get_string(root, doc, "name", &sys->name);
  }
  if (!e) {
    int n = sys->n_equations;
    sys->n_equations = 0; // counts the lists made, for the free on error
    // Zeroed slots with at least one element keep the pointer non-null, even for a system without
    // equations.
    sys->equation_lists = g_new0(int *, n > 0 ? n : 1);
    xmlNode *el = vemzo_xml_child(root, "equation_lists");
    for (xmlNode *c = el != nullptr ? el->children : nullptr; c != nullptr && !e; c = c->next) {
      if (!is(c, "list")) {
        continue;
      }
      // Stops before writing past the n slots when the file holds more lists than it declares. No
      // message is set here; the shared one below supplies it.
      if (sys->n_equations == n) {
        e = E_DATA;
        break;
      }
      std::vector<int> v;
      e = get_ints(c, doc, v);
      if (!e) {
        int *l = vemzo_list_new(static_cast<int>(v.size()));
        std::copy(v.begin(), v.end(), l + 1);
        // The counter moves only once a list is in place, so at each moment it equals the number
        // of filled slots.
        sys->equation_lists[sys->n_equations++] = l;
      }
    }
    if (!e && sys->n_equations != n) {
      e = E_DATA;
    }
    // A failed get_ints may have set a more exact message, so this one is used only when there is
    // none.
    if (e == E_DATA && !vemzo_errmsg_is_set()) {
      vemzo_errmsg_set("Saved system: not one list per equation");
    }
  }
  if (!e) {
    e = get_list(root, doc, "endog_list", &sys->endog_list);
  }
  for (xmlNode *c = root != nullptr && !e ? root->children : nullptr; c != nullptr && !e;
       c = c->next) {
    if (!is(c, "matrix")) {
      continue;
    }
    char *key = nullptr;
    vemzo_xml_get_prop_as_string(c, "key", &key);
    // A missing key becomes an empty string, which matches neither name below, so such a matrix is
    // read and then dropped.
    std::string k = key != nullptr ? key : "";
    g_free(key);
    Matrix *m = get_matrix(c, doc, &e);
    // The first matrix under each key is kept. A repeated or unknown one is freed, which avoids
    // overwriting a pointer that is already owned.
    if (k == "residuals" && sys->residuals == nullptr) {
      sys->residuals = m;
    } else if (k == "fitted" && sys->fitted == nullptr) {
      sys->fitted = m;
    } else {
      vemzo_matrix_free(m);
    }
  }
  xmlNode *dn = e ? nullptr : vemzo_xml_child(root, "detail");
  if (dn != nullptr) {
    auto d = std::make_unique<SystemDetail>();
    e = read_system_detail(dn, doc, *d);
    // Equation lists and detail are stored apart, so their counts are compared before the detail
    // is attached; other code may use one to index the other.
    if (!e && d->eqs.size() != static_cast<size_t>(sys->n_equations)) {
      vemzo_errmsg_set("Saved system: its equations do not match its lists");
      e = E_DATA;
    }
    if (!e) {
      // Frees the detail that the new system may already have before its pointer is replaced,
      // which would otherwise leak.
      system_detail_free(sys->detail);
      sys->detail = d.release();
    }
  }
  if (!e && dset != nullptr) {
    // The sample range is tested only for an estimated system; before estimation there are no
    // results tied to it. The series numbers are tested in both cases.
    if (sys->detail != nullptr && sys->detail->estimated) {
      e = check_range("system", dset, sys->sample_first, sys->sample_last, 0);
    }
    std::vector<int> series = list_entries(sys->endog_list);
    for (int i = 0; i < sys->n_equations; i++) {
      for (int v : list_entries(sys->equation_lists[i])) {
        // An equation's list may contain separators between its parts. They are markers and not
        // series numbers, and check_series would refuse them if their value lies outside the
        // dataset's range.
        if (v != VEMZO_LISTSEP) {
          series.push_back(v);
        }
      }
    }
    if (sys->detail != nullptr) {
      std::vector<int> more = system_series(*sys->detail);
      series.insert(series.end(), more.begin(), more.end());
    }
    if (!e) {
      e = check_series("system", dset, series);
    }
  }
  if (err != nullptr) {
    *err = e;
  }
  return e ? nullptr : sys.release();
}
