// Estimating a model: the selector's completion callback writes the command line, and the
// worker runs it through the core's executor (the one dispatch of estimators that the
// command-line program uses too), logs it under the model's number and shows the model.
#include "commands/model_cmds.h"

#include "commands/exec_callback.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "selector/cmdlist.h"
#include "selector/estcontrols.h"
#include "selector/selector.h"
#include "selector/seloptions.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/estimators.h"
#include "vemzo/exec.h"
#include "vemzo/matrix.h"
#include "vemzo/model.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// The object the executor published for the line being run (one reference held): a model
// (EXEC_CB_MODEL) or a VAR or VECM (EXEC_CB_VAR), as capture_kind asks.
void *captured = nullptr;
int capture_kind = EXEC_CB_MODEL;

int object_type_of(int kind) {
  return kind == EXEC_CB_VAR ? VEMZO_OBJ_VAR : VEMZO_OBJ_MODEL;
}

// Keeps the first object of the wanted kind and swallows later ones of that kind; objects of other
// kinds still go to the program's usual callback. Returning 0 lets the run continue.
int capture_callback(ExecState *s, void *ptr, int kind) {
  if (kind == capture_kind) {
    if (captured == nullptr && ptr != nullptr) {
      captured = ptr;
      // This is the reference that exec_parsed_line_capturing hands to its caller, so it is taken
      // once, together with the pointer.
      vemzo_object_ref(ptr, object_type_of(kind));
    }
    return 0;
  }
  return gui_exec_callback(s, ptr, kind);
}

} // namespace

// The callback has no argument for a result, so the object comes back through the file-level
// captured and capture_kind. Both are set for one run at a time: a call made from inside another
// would overwrite the outer one's state.
int exec_parsed_line_capturing(PrintBuffer *prn, int kind, void **obj) {
  *obj = nullptr;
  char *line = static_cast<char *>(g_try_malloc(VEMZO_MAXLINE));
  if (line == nullptr) {
    return E_ALLOC;
  }
  // The executor works on its own buffer of VEMZO_MAXLINE bytes, not on the library's line;
  // g_strlcpy cuts anything longer and always terminates it.
  g_strlcpy(line, get_lib_cmdline(), VEMZO_MAXLINE);
  ExecState s;
  int err = vemzo_exec_state_init(&s, 0, line, get_lib_cmd(), nullptr, prn);
  if (!err) {
    vemzo_exec_state_set_callback(&s, capture_callback, 0);
    captured = nullptr;
    capture_kind = kind;
    err = vemzo_cmd_exec(&s, dataset);
    vemzo_exec_state_destroy(&s);
    *obj = captured;
    // Ownership has moved to *obj, so the pointer is cleared without dropping the reference.
    captured = nullptr;
  }
  g_free(line);
  // An object may have been published before the command failed. It is released here, so a caller
  // never gets an error and an object together; success with a NULL object remains possible.
  if (err && *obj != nullptr) {
    vemzo_object_unref(*obj, object_type_of(kind));
    *obj = nullptr;
  }
  return err;
}

namespace {

int exec_parsed_line(PrintBuffer *prn, Model **pmod) {
  void *obj = nullptr;
  int err = exec_parsed_line_capturing(prn, EXEC_CB_MODEL, &obj);
  *pmod = static_cast<Model *>(obj);
  return err;
}

std::string option_text(OptionFlags opt, int ci) {
  const char *s = print_flags(opt, ci);
  return s != nullptr ? s : "";
}

// The name of the list made for a MIDAS term of series t (from 1) of n: a lone term whose
// first series is called STEM_xx takes STEM when no series or variable has that name;
// otherwise "HFL___t".
std::string midas_series_list_name(const MidasTermSpec &m, int n, int t) {
  if (n == 1 && dataset != nullptr && m.series > 0 && m.series < dataset->series_count) {
    std::string first = series_get_name(dataset, m.series);
    size_t us = first.rfind('_');
    // The underscore and exactly two characters must remain: "gdp_03" has us = 3 and 6 - 3 = 3,
    // giving "gdp", while "gdp_3" leaves 2 and falls through to "HFL___1". A leading underscore is
    // refused because the stem would be empty.
    if (us != std::string::npos && us > 0 && first.size() - us == 3) {
      std::string stem = first.substr(0, us);
      if (current_series_index(dataset, stem.c_str()) < 0 &&
          get_user_var_by_name(stem.c_str()) == nullptr) {
        return stem;
      }
    }
  }
  return "HFL___" + std::to_string(t);
}

// MIDAS regression: the terms chosen beside the list become "mds(...)" terms.
int do_midas_line(const char *list, OptionFlags opt, const MidasTermSpec *terms) {
  const int ci = CMD_MIDASREG;
  if (terms == nullptr) {
    return 2;
  }
  // The first element carries the number of terms for the whole array, so there must be an element
  // to read even when no term was chosen.
  const int n = terms[0].n_terms;
  if (n < 1) {
    lib_command_sprintf("%s %s%s", vemzo_command_word(ci), list, option_text(opt, ci).c_str());
    get_lib_cmd()->opt = opt;
    return real_do_model(ci);
  }
  // A working copy, because the term type may be rewritten below and the selector's array is
  // const.
  std::vector<MidasTermSpec> t(terms, terms + n);
  bool all_umidas = true;
  int n_beta1 = 0;
  for (const MidasTermSpec &m : t) {
    all_umidas = all_umidas && m.term_type == 0;
    n_beta1 += m.term_type == 5 ? 1 : 0;
  }
  if (n_beta1 > 0 && n > 1) {
    errbox(_("One-parameter beta term cannot be combined with others"));
    return 2;
  }
  // The check above leaves a single term here. Type 5 exists only in the dialog's data: the line
  // gets type 2, and option C carries the difference.
  if (n_beta1 == 1) {
    t[0].term_type = 2;
    opt |= vemzo_opt('C');
  }
  std::string terms_text;
  for (int i = 0; i < n; i++) {
    MidasTermSpec &m = t[i];
    std::string name = m.list_name;
    if (name.empty()) {
      name = midas_series_list_name(m, n, i + 1);
      // A term without a list covers n_periods neighbouring series: series 5 with 3 periods gives
      // 5, 6, 7. The high-frequency series must therefore stand side by side in the dataset.
      int *hf = vemzo_consecutive_list_new(m.series, m.series + m.n_periods - 1);
      int err = hf != nullptr ? remember_list(hf, name.c_str(), nullptr) : E_ALLOC;
      vemzo_list_free(hf);
      if (err) {
        gui_errmsg(err);
        return 1;
      }
      // the list is the program's own: it stays out of the user's listings
      user_var_privatize_by_name(name.c_str());
    }
    char *one;
    // The form depends on all terms together. If each has type 0, the fifth argument is left out,
    // as in "mds(X,0,5,0)"; in a mixture the same term becomes "mds(X,0,5,0,null)". Types 2 and 3
    // also take null, and the remaining types give their parameter count.
    if (all_umidas) {
      one = g_strdup_printf("mds(%s,%d,%d,%d)", name.c_str(), m.min_lag, m.max_lag, m.term_type);
    } else if (m.term_type == 0 || m.term_type == 2 || m.term_type == 3) {
      one =
          g_strdup_printf("mds(%s,%d,%d,%d,null)", name.c_str(), m.min_lag, m.max_lag, m.term_type);
    } else {
      one = g_strdup_printf("mds(%s,%d,%d,%d,%d)", name.c_str(), m.min_lag, m.max_lag, m.term_type,
                            m.n_params);
    }
    terms_text += (i > 0 ? " " : "") + std::string(one);
    g_free(one);
  }
  get_lib_cmd()->opt = opt;
  lib_command_sprintf("%s %s ; %s%s", vemzo_command_word(ci), list, terms_text.c_str(),
                      option_text(opt, ci).c_str());
  return real_do_model(ci);
}

} // namespace

PrintBuffer *parse_line_with_buffer(void) {
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return nullptr;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return nullptr;
  }
  return prn;
}

namespace {

// Analysis of variance: no model, its table in a text window, logged without a number.
int do_anova_line(void) {
  PrintBuffer *prn = parse_line_with_buffer();
  if (prn == nullptr) {
    return 1;
  }
  Model *pmod = nullptr;
  int err = exec_parsed_line(prn, &pmod);
  // Only the printed table is shown, so a model published by the run is released at once, whether
  // or not the run failed.
  if (pmod != nullptr) {
    vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return err;
  }
  char *title = vemzo_window_title(_("ANOVA"));
  view_buffer(prn, 78, 400, title, ROLE_PRINT, nullptr);
  g_free(title);
  real_record_lib_command(0);
  return 0;
}

} // namespace

// The dialog knows more estimators than there are commands. The switch turns a dialog code into a
// real command plus an option: CMD_IV_LIML, for instance, becomes CMD_TSLS with L. From there on,
// ci and opt must describe the same command, since both the record and the text of the line are
// made from them.
int do_model(Selector *sr) {
  if (selector_error(sr)) {
    return 1;
  }
  const char *list = selector_list(sr);
  if (list == nullptr) {
    return 1;
  }
  int ci = selector_code(sr);
  OptionFlags opt = selector_get_opts(sr);
  void *extra = selector_get_extra_data(sr);

  switch (ci) {
  case CMD_ALAGSEL:
    ci = CMD_ARIMA;
    opt |= vemzo_opt('Z');
    break;
  case CMD_OLS:
    if (dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES) {
      ci = CMD_PANEL;
      opt |= vemzo_opt('P');
    }
    break;
  case CMD_MLOGIT:
    ci = CMD_LOGIT;
    opt |= vemzo_opt('M');
    break;
  case CMD_OLOGIT:
    ci = CMD_LOGIT;
    break;
  case CMD_OPROBIT:
    ci = CMD_PROBIT;
    break;
  case CMD_REPROBIT:
    ci = CMD_PROBIT;
    opt |= vemzo_opt('E');
    break;
  case CMD_FE_LOGISTIC:
    ci = CMD_LOGISTIC;
    opt |= vemzo_opt('F');
    break;
  case CMD_IV_LIML:
    ci = CMD_TSLS;
    opt |= vemzo_opt('L');
    break;
  case CMD_IV_GMM:
    ci = CMD_TSLS;
    opt |= vemzo_opt('G');
    break;
  case CMD_COUNTMOD:
    // M or N selects the negative binomial command. N alone is expressed by the command itself and
    // is removed from the options, while M stays; with neither, the command is Poisson.
    if (opt & (vemzo_opt('M') | vemzo_opt('N'))) {
      ci = CMD_NEGBIN;
      opt &= ~vemzo_opt('N');
    } else {
      ci = CMD_POISSON;
    }
    break;
  // This estimator is called directly from the list and the bundle: no command line is built,
  // parsed or recorded for it.
  case CMD_REGULARIZED_LS:
    return real_do_pelka(list, selector_get_pelka_bundle());
  case CMD_MIDASREG:
    // MIDAS leaves the switch before the common check below, so it makes its own, and does so
    // before do_midas_line defines any lists.
    if (selector_refuse_unwritten(sr, ci, opt)) {
      return 1;
    }
    return do_midas_line(list, opt, static_cast<const MidasTermSpec *>(extra));
  default:
    break;
  }
  // The check comes after the switch because it needs the final command and the options the switch
  // added.
  if (selector_refuse_unwritten(sr, ci, opt)) {
    return 1; // an option the command cannot take would vanish from the line
  }

  get_lib_cmd()->opt = opt;
  lib_command_sprintf("%s %s%s", vemzo_command_word(ci), list, option_text(opt, ci).c_str());
  // ANOVA needs its own worker: real_do_model would report a run that yields no model as a
  // failure.
  if (ci == CMD_ANOVA) {
    return do_anova_line();
  }
  return real_do_model(ci);
}

int real_do_pelka(const char *list, const Bundle *params) {
  if (params == nullptr) {
    errbox(_("pelka: no parameters bundle"));
    return 2;
  }
  int err = 0;
  int *l = command_list_from_string(list, &err);
  if (l == nullptr) {
    return 1; // shown
  }
  // the dependent variable and the regressors side by side; the intercept is always fitted
  std::vector<int> cols{l[1]};
  // l[0] is the count and the members follow from l[1]. Series 0, the constant, is skipped:
  // members 4 0 2 3 give cols 4, 2, 3.
  for (int i = 2; i <= l[0]; i++) {
    if (l[i] != 0) {
      cols.push_back(l[i]);
    }
  }
  vemzo_list_free(l);
  if (cols.size() < 2) {
    errbox(_("Regularized least squares needs at least one regressor besides the constant"));
    return 1;
  }
  int *both = vemzo_list_new(static_cast<int>(cols.size()));
  for (size_t i = 0; i < cols.size(); i++) {
    both[i + 1] = cols[i];
  }
  // The dependent variable and regressors are fetched as one matrix, so an observation with a
  // missing value in any of them is dropped from all and the rows of y and X stay matched.
  Matrix *Z = vemzo_matrix_data_subset(both, dataset, dataset->sample_first, dataset->sample_last,
                                       M_MISSING_SKIP, &err);
  vemzo_list_free(both);
  Matrix *y = nullptr, *X = nullptr;
  if (Z != nullptr) {
    const int n = Z->rows, k = Z->cols - 1;
    y = vemzo_matrix_alloc(n, 1);
    X = vemzo_matrix_alloc(n, k);
    if (y != nullptr && X != nullptr) {
      // The values are stored column by column: with n = 50 and k = 3, elements 0 to 49 are y and
      // 50 to 199 are X. The cast makes the product n * (k + 1) a size_t.
      std::copy(Z->val, Z->val + n, y->val);
      std::copy(Z->val + n, Z->val + static_cast<size_t>(n) * (k + 1), X->val);
    } else {
      err = E_ALLOC;
    }
  }
  vemzo_matrix_free(Z);
  PrintBuffer *prn = nullptr;
  if (!err && bufopen(&prn)) {
    err = E_ALLOC;
  }
  // After an earlier error the estimator is not run; res stays NULL and the branch below does the
  // reporting. E_DATA stands in when a NULL result comes without a code.
  Bundle *res = err ? nullptr : regls(X, y, params, prn, &err);
  vemzo_matrix_free(X);
  vemzo_matrix_free(y);
  if (res == nullptr) {
    vemzo_print_destroy(prn);
    gui_errmsg(err ? err : E_DATA);
    return 1;
  }
  // the chosen coefficients, intercept first, by name
  if (const Matrix *b = vemzo_bundle_get_matrix(res, "b"); b != nullptr) {
    pputs(prn, "\n");
    // Row 0 is the intercept, and cols[0] is the dependent variable, so one index serves both:
    // with cols 4, 2, 3, rows 1 and 2 belong to series 2 and 3. The second bound keeps the index
    // inside cols.
    for (int i = 0; i < b->rows * b->cols && i < static_cast<int>(cols.size()); i++) {
      const char *name = i == 0 ? "const" : dataset->series_names[cols[i]];
      pprintf(prn, "%15s %14.6g\n", name, b->val[i]);
    }
  }
  vemzo_bundle_destroy(res);
  view_buffer(prn, 78, 400, _("vemzo: regularized least squares"), CMD_REGULARIZED_LS, nullptr);
  return 0;
}

int real_do_model(int code) {
  // The series count before the run, compared at the end to see whether the command added any.
  const int nv = dataset != nullptr ? dataset->series_count : 0;
  PrintBuffer *prn = parse_line_with_buffer();
  if (prn == nullptr) {
    return 1;
  }
  CommandRecord *cmd = get_lib_cmd();
  // The executor is handed this same record, so the options are copied before the run; the
  // branches below test the copy.
  const OptionFlags opt = cmd->opt;
  Model *pmod = nullptr;
  int err = exec_parsed_line(prn, &pmod);
  int ret = 0;
  // This case is tested first because a run without a model is a success here and a failure in the
  // next branch.
  if (code == CMD_ARIMA && (opt & vemzo_opt('Z'))) {
    // lag selection prints its table and makes no model
    if (pmod != nullptr) {
      vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
    }
    if (err) {
      gui_errmsg(err);
      vemzo_print_destroy(prn);
      ret = err;
    } else {
      view_buffer(prn, 72, 350, _("vemzo: ARIMA lag selection"), ROLE_ALAGSEL,
                  arima_lagselect_take_table());
    }
  } else if (err || pmod == nullptr) {
    // A cancelled estimation gets no message but still returns 1, like the other failures of this
    // branch.
    if (err != E_CANCEL) {
      if (!err) {
        vemzo_errmsg_sprintf(_("%s: no model was estimated"), vemzo_command_word(code));
        err = E_DATA;
      }
      gui_errmsg(err);
    }
    // With option V the text printed before the failure is shown in a window; otherwise the buffer
    // is discarded.
    if (code == CMD_GARCH && (opt & vemzo_opt('V'))) {
      view_buffer(prn, 78, 400, _("vemzo: GARCH"), ROLE_PRINT, nullptr);
    } else {
      vemzo_print_destroy(prn);
    }
    ret = 1;
  } else {
    // The line is recorded only once a model exists, since its number is needed. The reference
    // held since the capture is not dropped here but goes on with the model to view_model.
    real_record_lib_command(pmod->id);
    view_model(prn, pmod, nullptr);
  }
  // Outside the branches on purpose: a command that failed may already have added series.
  if (dataset != nullptr && dataset->series_count > nv) {
    refresh_data();
  }
  return ret;
}

int model_output(Model *pmod, PrintBuffer *prn) {
  if (pmod->error) {
    if (pmod->error != E_CANCEL) {
      gui_errmsg(pmod->error);
    }
    vemzo_model_free(pmod);
    return 1;
  }
  printmodel(pmod, dataset, 0, prn);
  warnmsg(prn);
  return 0;
}

Dataset *maybe_get_model_data(Model *pmod, OptionFlags, int *err) {
  *err = 0;
  // A between model comes first because it was estimated on group means, so the current dataset
  // cannot serve it whatever the sample. For other models the current dataset is used when the
  // samples agree, and the model's own data when they do not.
  if (vemzo_is_between_model(pmod)) {
    if (pmod->estimation_dataset == nullptr) {
      vemzo_errmsg_set(_("The group-means dataset is not available"));
      *err = E_DATA;
      gui_errmsg(*err);
      return nullptr;
    }
    return pmod->estimation_dataset;
  }
  if (model_sample_problem(pmod, dataset)) {
    if (pmod->estimation_dataset != nullptr) {
      return pmod->estimation_dataset;
    }
    // the core cannot yet attach a copy of the estimation data to a model
    vemzo_errmsg_set(_("The model's sample differs from the current one, and its data are not "
                       "available: restore the sample the model was estimated on"));
    *err = E_DATA;
    gui_errmsg(*err);
    return nullptr;
  }
  return dataset;
}

// Does one of two things. A model with its own data loses that copy and the main dataset is left
// alone; otherwise the series beyond n go, so n = 10 with 13 series drops the last 3. Group means
// are kept, as maybe_get_model_data needs them again. A pointer it returned to a model's own data
// is dead after this call.
void trim_dataset(Model *pmod, int n) {
  if (pmod != nullptr && pmod->estimation_dataset != nullptr && !vemzo_is_between_model(pmod)) {
    destroy_dataset(pmod->estimation_dataset);
    pmod->estimation_dataset = nullptr;
  } else if (n > 0 && dataset != nullptr && dataset->series_count > n) {
    dataset_drop_last_variables(dataset, dataset->series_count - n);
  }
}

void update_model_tests(ViewerWindow *vwin) {
  const Model *pmod = vwin != nullptr ? static_cast<const Model *>(vwin->data) : nullptr;
  if (pmod == nullptr || pmod->n_tests <= vwin->n_model_tests) {
    return;
  }
  if (vwin->text != nullptr) {
    int err = 0;
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
    if (prn != nullptr && vemzo_model_print_last_test(pmod, prn) == 0) {
      GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
      GtkTextIter start, end;
      gtk_text_buffer_get_bounds(buf, &start, &end);
      char *old = gtk_text_buffer_get_text(buf, &start, &end, FALSE);
      size_t len = strlen(old);
      // Two newlines at the end mean a blank line is already there; otherwise one more is
      // inserted.
      bool blank = len >= 2 && old[len - 1] == '\n' && old[len - 2] == '\n';
      g_free(old);
      if (!blank) {
        gtk_text_buffer_insert(buf, &end, "\n", -1);
      }
      // The first insertion leaves the iterator valid and after the new text, so it can be used
      // again without asking for the bounds.
      gtk_text_buffer_insert(buf, &end, vemzo_print_get_buffer(prn), -1);
    }
    vemzo_print_destroy(prn);
  }
  // Counts one test per call, matching the single test printed, so this must be called after each
  // test and not once for several.
  vwin->n_model_tests += 1;
}

int add_or_replace_series(double *x, const char *vname, const char *descrip, int mode) {
  int v = series_index(dataset, vname);
  int err = 0;
  // An index outside 1 to series_count - 1 counts as not found, which also keeps series 0, the
  // constant, from being replaced.
  if (v > 0 && v < dataset->series_count) {
    err = dataset_replace_series(dataset, v, x, descrip, mode);
  } else {
    if (mode == 1) {
      err = dataset_add_allocated_series(dataset, x);
    } else {
      err = dataset_add_series(dataset, 1);
      if (!err) {
        double *dst = dataset->values[dataset->series_count - 1];
        for (int t = 0; t < dataset->obs_count; t++) {
          dst[t] = x[t];
        }
      }
    }
    if (!err) {
      // Both ways of adding append at the end, so the new series has the last number.
      v = dataset->series_count - 1;
      err = dataset_rename_series(dataset, v, vname);
      if (err) {
        // a series without a name would be left in the list
        dataset_drop_variable(dataset, v);
      } else {
        series_record_label(dataset, v, descrip);
      }
    }
  }
  if (err) {
    gui_errmsg(err);
  }
  return err;
}
