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

const char *MODEL_ROOT = "vemzo-model";
const char *VAR_ROOT = "vemzo-VAR";
const char *SYSTEM_ROOT = "vemzo-equation-system";

size_t nonneg(int n) {
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The observations of the dataset's full data (the stash's while sub-sampled).
int full_length(const Dataset *dset) {
  return dset->full_stash != nullptr ? dset->full_stash->obs_count : dset->obs_count;
}

int refuse(const char *what, const std::string &why) {
  vemzo_errmsg_sprintf("The saved %s does not fit the dataset: %s", what, why.c_str());
  return E_DATA;
}

// Series numbers of a saved object must name series of the dataset.
int check_series(const char *what, const Dataset *dset, const std::vector<int> &series) {
  for (int v : series) {
    if (v < 0 || v >= dset->series_count) {
      return refuse(what, "it uses series number " + std::to_string(v) + " but the dataset has " +
                              std::to_string(dset->series_count - 1) + " series");
    }
  }
  return 0;
}

int check_range(const char *what, const Dataset *dset, int t1, int t2, int full_obs) {
  int N = full_length(dset);
  if (full_obs > 0 && full_obs != N) {
    return refuse(what, "it was estimated on " + std::to_string(full_obs) +
                            " observations and the dataset has " + std::to_string(N));
  }
  if (t1 < 0 || t2 < t1 || t2 >= N) {
    return refuse(what, "its estimation range " + std::to_string(t1 + 1) + " to " +
                            std::to_string(t2 + 1) + " lies outside the dataset's " +
                            std::to_string(N) + " observations");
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
  put_doubles(fp, indent + 1, "values", m.data(), static_cast<size_t>(m.size()));
  for (int i = 0; i < indent; i++) {
    fputc(' ', fp);
  }
  fprintf(fp, "</%s>\n", name);
}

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
  if (vemzo_xml_get_prop_as_int(n, "count", &count) && static_cast<size_t>(count) != S.size()) {
    vemzo_errmsg_sprintf("Saved object: '%s' holds another number of names than it says", name);
    return E_DATA;
  }
  return 0;
}

void put_intvec(FILE *fp, int indent, const char *name, const std::vector<int> &v) {
  put_ints(fp, indent, name, v.data(), v.size());
}

int get_intvec(xmlNode *parent, xmlDoc *doc, const char *name, std::vector<int> &v) {
  v.clear();
  xmlNode *n = vemzo_xml_child(parent, name);
  return n != nullptr ? get_ints(n, doc, v) : 0;
}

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
  void operator()(Model *m) const { vemzo_model_free(m); }
};
using ModelPtr = std::unique_ptr<Model, ModelFree>;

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
        fprintf(fp, "%02x", b[j]);
      }
      fputs("</item>\n", fp);
      break;
    }
    default:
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

int get_model_item(xmlNode *node, xmlDoc *doc, Model *pmod) {
  char *key = nullptr;
  int type = 0;
  if (!vemzo_xml_get_prop_as_string(node, "key", &key)) {
    vemzo_errmsg_set("Saved model: an item without a key");
    return E_DATA;
  }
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
    return vemzo_model_set_data(pmod, k.c_str(), s, type, strlen(s) + 1);
  }
  case MODEL_DATA_MATRIX: {
    xmlNode *c = vemzo_xml_child(node, "matrix");
    if (c == nullptr) {
      break;
    }
    Matrix *m = get_matrix(c, doc, &err);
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
    g_strstrip(hex.data());
    hex.resize(strlen(hex.c_str()));
    if (size <= 0 || hex.size() != 2 * static_cast<size_t>(size)) {
      break;
    }
    auto *b = static_cast<unsigned char *>(g_malloc(static_cast<size_t>(size)));
    for (int j = 0; j < size; j++) {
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

int vemzo_model_serialize(const Model *pmod, int flags, FILE *fp) {
  if (pmod == nullptr || fp == nullptr) {
    return E_INVARG;
  }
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
    put_doubles(fp, 1, "covariance", pmod->covariance_data, k * k);
  }
  if (pmod->uhat != nullptr) {
    put_doubles(fp, 1, "uhat", pmod->uhat, nonneg(pmod->full_obs));
  }
  if (pmod->yhat != nullptr) {
    put_doubles(fp, 1, "yhat", pmod->yhat, nonneg(pmod->full_obs));
  }
  if (pmod->param_names != nullptr) {
    std::vector<std::string> S;
    for (size_t i = 0; i < k; i++) {
      S.emplace_back(pmod->param_names[i] != nullptr ? pmod->param_names[i] : "");
    }
    put_strings(fp, 1, "param_names", S);
  }
  if (pmod->ar_info != nullptr) {
    const ArInfo *ai = pmod->ar_info;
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
  int err = put_model_items(pmod, fp);
  fprintf(fp, "</%s>\n", MODEL_ROOT);
  if (!err && ferror(fp)) {
    vemzo_errmsg_set("Couldn't write the model file");
    err = E_FOPEN;
  }
  return err;
}

namespace {

int read_model(xmlNode *root, xmlDoc *doc, Model *m) {
  struct IntField {
    const char *tag;
    int *p;
  } ints[] = {{"id", &m->id},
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
              {"resampled", &m->resampled}};
  for (const IntField &f : ints) {
    int err = need_int(root, f.tag, f.p);
    if (err) {
      return err;
    }
  }
  double opt = 0;
  int err = need_double(root, "options", &opt);
  if (err) {
    return err;
  }
  m->options = static_cast<OptionFlags>(opt);
  struct DoubleField {
    const char *tag;
    double *p;
  } dbls[] = {{"error_ss", &m->error_ss},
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
              {"rho", &m->rho}};
  for (const DoubleField &f : dbls) {
    err = need_double(root, f.tag, f.p);
    if (err) {
      return err;
    }
  }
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
    if (!err && S.size() != k) {
      vemzo_errmsg_set("Saved model: not one parameter name per coefficient");
      err = E_DATA;
    }
    if (!err && k > 0) {
      m->param_names = g_new0(char *, k);
      for (size_t i = 0; i < k; i++) {
        m->param_names[i] = g_strdup(S[i].c_str());
      }
    }
  }
  xmlNode *ar = vemzo_xml_child(root, "ar_info");
  if (!err && ar != nullptr) {
    m->ar_info = g_new0(ArInfo, 1);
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
      m->tests[m->n_tests - 1].kind = kind;
      m->tests[m->n_tests - 1].order = order;
    }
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

int check_model_fits(const Model *m, const Dataset *dset) {
  int err = check_range("model", dset, m->sample_first, m->sample_last, m->full_obs);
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
  if (dv > 0) {
    series.push_back(dv);
  }
  int *xl = vemzo_model_get_x_list(m);
  for (int v : list_entries(xl)) {
    series.push_back(v);
  }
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

Model *vemzo_model_from_XML(xmlNode *root, xmlDoc *doc, const Dataset *dset, int *err) {
  int e = 0;
  if (root == nullptr || !is(root, MODEL_ROOT)) {
    vemzo_errmsg_sprintf("Not a saved model: the root element is not '%s'", MODEL_ROOT);
    e = E_DATA;
  } else if (dset == nullptr) {
    vemzo_errmsg_set("A saved model needs a dataset to be read against");
    e = E_NODATA;
  }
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
  return e ? nullptr : m.release();
}

int vemzo_xml_get_saveflags(xmlNode *root) {
  int f = 0;
  vemzo_xml_get_prop_as_int(root, "saveflags", &f);
  return f;
}

int vemzo_VAR_serialize(const VarSystem *, int, FILE *) {
  vemzo_errmsg_set("Saving a VAR as XML is not available yet");
  return E_NOTIMP;
}

VarSystem *vemzo_VAR_from_XML(xmlNode *, xmlDoc *, const Dataset *, int *err) {
  vemzo_errmsg_set("Reading a saved VAR is not available yet");
  *err = E_NOTIMP;
  return nullptr;
}

int equation_system_serialize(const EquationSystem *, int, FILE *) {
  vemzo_errmsg_set("Saving an equation system as XML is not available yet");
  return E_NOTIMP;
}

EquationSystem *equation_system_from_XML(xmlNode *, xmlDoc *, const Dataset *, int *err) {
  vemzo_errmsg_set("Reading a saved equation system is not available yet");
  *err = E_NOTIMP;
  return nullptr;
}
