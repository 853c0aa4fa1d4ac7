// Savers of result windows: a model window's series and statistics, the model
// as a bundle, a forecast window's forecasts and standard errors.
#include "commands/saveresults.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/fitseries.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>
#include <vemzo/modeltests.h>
#include <vemzo/numlocale.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/dataopen.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/varinfo.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// The accessor a saved series is recorded with, by its code.
const char *series_accessor(int code) {
  // The returned text goes to the right of the equals sign in a recorded "series NAME = ..." line,
  // so it must be a valid expression of the command language. Squared residuals are therefore
  // given as a product. A null result for other codes tells save_fit_resid to record nothing,
  // although the series is still added.
  switch (code) {
  case MQ_UHAT:
    return "$uhat";
  case MQ_YHAT:
    return "$yhat";
  case MQ_AHAT:
    return "$ahat";
  case MQ_H:
    return "$h";
  case MQ_UHAT2:
    return "$uhat*$uhat";
  default:
    return nullptr;
  }
}

// The number of the model whose forecast a forecast window shows: its parent
// model window's, else the "model_ID" the window was given.
int fcast_model_id(ViewerWindow *vwin) {
  // A parent counts only when it has the model role and holds data: the cast below is valid for no
  // other kind of window.
  if (vwin->parent != nullptr && vwin->parent->role == ROLE_MODEL && vwin->parent->data) {
    return static_cast<Model *>(vwin->parent->data)->id;
  }
  // g_object_get_data gives null when no "model_ID" was attached, which converts to 0, so a window
  // without either source yields model number 0.
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin->window), "model_ID"));
}

// The name asked for a scalar or bundle saved from a model, and its kind.
struct NameRequest {
  int type = 0; // TYPE_SCALAR or TYPE_BUNDLE
  // Starts with the proposed name and is overwritten by set_result_name once a name has passed
  // every check, so a refused entry leaves it unchanged.
  char name[VNAMELEN] = {0};
};

// OK of the name dialog: a valid name that no series and no variable of
// another kind holds; an existing variable of the same kind is replaced
// after confirmation. A refused name keeps the dialog open.
void set_result_name(GtkWidget *, EditDialog *ed) {
  auto *req = static_cast<NameRequest *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr) {
    return; // empty: the dialog has closed, as a cancel
  }
  // g_strstrip trims in place and returns the pointer it was given, so name is still the start of
  // the allocation and must be freed on each path out of here.
  char *name = g_strstrip(g_strdup(text));
  std::string problem;
  // The length test keeps the later copy into req->name from truncating: a name may have at most
  // VNAMELEN - 1 bytes, leaving one for the terminator.
  if (strlen(name) >= VNAMELEN || !vemzo_is_valid_varname(name)) {
    problem = std::string("'") + name + "': " + _("not a valid name");
  } else if (dataset != nullptr && series_index(dataset, name) >= 0 &&
             series_index(dataset, name) < dataset->series_count) {
    problem = std::string(_("A series named ")) + name + _(" already exists");
  } else {
    // A type of 0 is taken as "no such variable" and passes straight through. Otherwise the type
    // decides: asking for a scalar named like an existing bundle is refused, while one named like
    // an existing scalar leads to the question below.
    int t = user_var_get_type_by_name(name);
    if (t != 0 && t != req->type) {
      problem = std::string(_("The name ")) + name + _(" is in use by a variable of another kind");
    } else if (t == req->type) {
      char *q = g_strdup_printf(_("A variable named %s already exists.\nDo you want to replace "
                                  "it?"),
                                name);
      int resp = yes_no_dialog(nullptr, q, edit_dialog_get_window(ed));
      g_free(q);
      // Declining is not an error, so no message is shown; the dialog is reset for another name.
      if (resp != ANSWER_YES) {
        g_free(name);
        edit_dialog_reset(ed);
        return;
      }
    }
  }
  if (!problem.empty()) {
    errbox(problem.c_str());
    g_free(name);
    edit_dialog_reset(ed);
    return;
  }
  g_strlcpy(req->name, name, sizeof req->name);
  g_free(name);
  edit_dialog_close(ed);
}

} // namespace

// Computes the series first, then lets the user name it, and only after a successful addition
// records the command and refreshes the variable list. A cancel or failure therefore leaves no
// trace in the command record.
int save_fit_resid(ViewerWindow *vwin, int code) {
  auto *pmod = vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
  if (pmod == nullptr || dataset == nullptr) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  if (pmod->estimation_dataset != nullptr || vemzo_is_between_model(pmod)) {
    // its series belong to data of its own, not to the dataset in use
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  char vname[VNAMELEN] = {0};
  char *descrip = nullptr;
  int err = 0;
  // Besides the values, this call fills in the proposed name and description that the dialog below
  // starts from.
  double *x = get_fit_or_resid(pmod, dataset, code, vname, &descrip, &err);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  // Preset to cancelled, so the series is added only if the dialog clears the flag.
  int cancel = 1;
  name_new_series_dialog(vname, &descrip, vwin, &cancel);
  if (cancel) {
    // Until add_or_replace_series is called the values still belong to this function, so a cancel
    // has to free them along with the description.
    g_free(x);
    g_free(descrip);
    return 0;
  }
  // the dataset takes x over, whether or not the addition succeeds
  err = add_or_replace_series(x, vname, descrip, 1);
  g_free(descrip);
  if (err) {
    return err;
  }
  const char *acc = series_accessor(code);
  if (acc != nullptr) {
    // Uses vname as the user left it in the dialog, not the proposal. For residuals saved as
    // "res1" the line is "series res1 = $uhat", logged under the model's number so that $uhat
    // refers to this model.
    char *line = g_strdup_printf("series %s = %s", vname, acc);
    add_model_command_to_stack(line, pmod->id, 0);
    g_free(line);
  }
  populate_varlist();
  mark_dataset_as_modified();
  return 0;
}

// Looks the code up in a table for its wording and in a switch for its value. The three outputs
// are written only on a match, so after false the caller's variables are as before. A new
// statistic needs both a table row and a case: with the row alone its value stays NAN. pmod must
// not be null.
bool model_stat_info(const Model *pmod, int code, const char **accessor, const char **descrip,
                     double *value) {
  struct Row {
    int code;
    const char *acc;
    const char *desc;
  };
  // N_ only marks the descriptions for translation, because a static table cannot call the
  // translator; whoever displays one must pass it through _(), as add_model_stat does.
  static const Row rows[] = {{MQ_ESS, "$ess", N_("Sum of squared residuals")},
                             {MQ_RSQ, "$rsq", N_("Unadjusted R-squared")},
                             {MQ_SIGMA, "$sigma", N_("Standard error of the regression")},
                             {MQ_DF, "$df", N_("degrees of freedom")},
                             {MQ_LNL, "$lnl", N_("Log-likelihood")},
                             {MQ_AIC, "$aic", N_("Akaike Information Criterion")},
                             {MQ_BIC, "$bic", N_("Schwarz Bayesian criterion")},
                             {MQ_HQC, "$hqc", N_("Hannan-Quinn Information Criterion")},
                             {MQ_TRSQ, "$trsq", N_("T*R-squared")}};
  for (const Row &r : rows) {
    if (r.code != code) {
      continue;
    }
    double x = NAN;
    switch (code) {
    case MQ_ESS:
      x = pmod->error_ss;
      break;
    case MQ_RSQ:
      x = pmod->r_squared;
      break;
    case MQ_SIGMA:
      x = pmod->sigma;
      break;
    case MQ_DF:
      x = pmod->resid_df;
      break;
    case MQ_LNL:
      x = pmod->log_likelihood;
      break;
    case MQ_AIC:
    case MQ_BIC:
    case MQ_HQC:
      // Relies on the three codes being consecutive and in the order in which the model stores its
      // criteria: MQ_AIC reads element 0, the code one above it element 1.
      x = pmod->info_criteria[code - MQ_AIC];
      break;
    case MQ_TRSQ:
      // Computed here from two stored figures: 50 observations used and an R-squared of 0.2 give
      // 10.
      x = pmod->n_used_obs * pmod->r_squared;
      break;
    default:
      break;
    }
    *accessor = r.acc;
    *descrip = r.desc;
    *value = x;
    return true;
  }
  return false;
}

// Handles both kinds of result in one sequence: check the value, ask for a name through
// set_result_name, store the variable, then record the command. A null model or an unknown code
// returns 0 before any dialog opens.
int add_model_stat(Model *pmod, int code, ViewerWindow *vwin) {
  if (pmod == nullptr) {
    return 0;
  }
  const bool bundle = code == MQ_BUNDLE;
  const char *acc = nullptr, *desc = nullptr;
  double x = NAN;
  if (!bundle && !model_stat_info(pmod, code, &acc, &desc, &x)) {
    return 0;
  }
  // Rejects NaN and infinities before the user is asked for a name. A bundle has no single value
  // to test, so it skips this.
  if (!bundle && !std::isfinite(x)) {
    vemzo_errmsg_sprintf(_("%s is not available for model %d"), acc, pmod->id);
    gui_errmsg(E_BADSTAT);
    return E_BADSTAT;
  }
  NameRequest req;
  req.type = bundle ? TYPE_BUNDLE : TYPE_SCALAR;
  // "acc + 1" steps over the leading "$", which cannot be part of a name: "$rsq" of model 3
  // proposes "rsq_3", and its bundle "model_3".
  g_snprintf(req.name, sizeof req.name, "%s_%d", bundle ? "model" : acc + 1, pmod->id);
  char *info = bundle ? g_strdup_printf(_("Bundle from model %d\nName (max. %d characters):"),
                                        pmod->id, VNAMELEN - 1)
                      : g_strdup_printf(_("Statistic from model %d\n%s (value = %g)\nName (max. "
                                          "%d characters):"),
                                        pmod->id, _(desc), x, VNAMELEN - 1);
  int cancel = 1;
  const std::string proposal = req.name;
  GtkWidget *parent = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  // The dialog has to block: set_result_name writes the accepted name through the pointer to req,
  // which lives in this function's frame and is read right after the call.
  blocking_edit_dialog(0, bundle ? _("add bundle") : _("add scalar"), info, proposal.c_str(),
                       set_result_name, &req, EDIT_HOOK_NONE, parent, &cancel);
  g_free(info);
  if (cancel) {
    return 0;
  }
  int err = 0;
  if (bundle) {
    Bundle *b = bundle_from_model(pmod, dataset, &err);
    if (b != nullptr) {
      err = user_var_add_or_replace(req.name, TYPE_BUNDLE, b); // taken over
    }
  } else if (vemzo_is_scalar(req.name)) {
    err = vemzo_scalar_set_value(req.name, x); // replacing was confirmed
  } else {
    err = vemzo_scalar_add(req.name, x);
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  char *line = g_strdup_printf("%s %s = %s", bundle ? "bundle" : "scalar", req.name,
                               bundle ? "$model" : acc);
  add_model_command_to_stack(line, pmod->id, 0);
  g_free(line);
  // with automatic icons on, the session icon view would open here once the program has one
  return 0;
}

// Copies the chosen vector of the forecast window into the dataset, then records the commands that
// would produce it again. Any code other than FCAST_SAVE_SDERR saves the forecasts.
int add_fcast_data(ViewerWindow *vwin, int code) {
  auto *fr = vwin != nullptr ? static_cast<FitResid *>(vwin->data) : nullptr;
  if (fr == nullptr || dataset == nullptr || fr->t1 < 0 || fr->t2 < fr->t1) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const bool sderr = code == FCAST_SAVE_SDERR;
  const std::vector<double> &src = sderr ? fr->std_errors : fr->fitted;
  // The vector must cover the whole dataset, not just the forecast range t1 to t2, since it is
  // added as a full-length series.
  if (static_cast<int>(src.size()) != dataset->obs_count) {
    // the forecast was made on data of another length
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  // Room for 12 characters and the terminator, so that a long name is cut before the suffix is
  // added and the suffix survives: "consumption_real" becomes "consumption__hat".
  char stem[13];
  g_strlcpy(stem, fr->depvar, sizeof stem);
  char vname[VNAMELEN];
  g_snprintf(vname, sizeof vname, "%s%s", stem, sderr ? "_se" : "_hat");
  char *descrip = sderr ? g_strdup_printf(_("forecast std errors of %s"), fr->depvar)
                        : g_strdup_printf(_("forecast of %s"), fr->depvar);
  int cancel = 1;
  name_new_series_dialog(vname, &descrip, vwin, &cancel);
  if (cancel) {
    g_free(descrip);
    return 0;
  }
  // A copy is handed over, so the window keeps its own vector and can be saved from again.
  std::vector<double> x(src);
  int err = add_or_replace_series(x.data(), vname, descrip, 0);
  g_free(descrip);
  if (err) {
    return err;
  }
  // The observation range is recorded as labels, the form in which the fcast command line carries
  // it, rather than as the internal indices t1 and t2.
  char l1[OBSLEN], l2[OBSLEN];
  ntolabel(l1, fr->t1, dataset);
  ntolabel(l2, fr->t2, dataset);
  const int id = fcast_model_id(vwin);
  char *line = nullptr;
  if (sderr) {
    // Standard errors take two commands, in this order: the quiet fcast has to run first for $fcse
    // to have something to read. Forecasts need one, since fcast takes the series name itself.
    line = g_strdup_printf("fcast %s %s --quiet", l1, l2);
    add_model_command_to_stack(line, id, 0);
    g_free(line);
    line = g_strdup_printf("series %s = $fcse", vname);
  } else {
    line = g_strdup_printf("fcast %s %s %s", l1, l2, vname);
  }
  add_model_command_to_stack(line, id, 0);
  g_free(line);
  refresh_data();
  return 0;
}

// The distances and the variable list are both fetched before anything is asked: the first
// supplies the series, the second the recorded command.
int add_mahalanobis_data(ViewerWindow *vwin) {
  auto *md = vwin != nullptr ? static_cast<const MahalDist *>(vwin->data) : nullptr;
  const double *d = md != nullptr ? mahal_dist_get_distances(md) : nullptr;
  const int *list = md != nullptr ? mahal_dist_get_varlist(md) : nullptr;
  // The observation count must equal that of the dataset in use, since the values are added by
  // position; a window computed on data of another length is refused.
  if (d == nullptr || list == nullptr || dataset == nullptr || md->obs != dataset->obs_count) {
    errbox(_("Error adding variables"));
    return E_DATA;
  }
  char vname[VNAMELEN] = "mdist";
  char *descrip = g_strdup(_("Mahalanobis distances"));
  int cancel = 1;
  name_new_series_dialog(vname, &descrip, vwin, &cancel);
  if (cancel) {
    g_free(descrip);
    return 0;
  }
  std::vector<double> x(d, d + md->obs);
  int err = add_or_replace_series(x.data(), vname, descrip, 0);
  g_free(descrip);
  if (err) {
    return err;
  }
  // The series is already in the dataset at this point. If the list cannot be turned into names,
  // only the recorded command is left out and the result is still 0.
  char *names = vemzo_list_to_string(list, dataset, &err);
  if (names != nullptr) {
    // No blank follows "mahal" in the format: the list text has to bring its own leading one. The
    // pca line in add_pca_data relies on the same.
    char *line = g_strdup_printf("mahal%s --save", names);
    add_command_to_stack(line, 0);
    g_free(line);
    g_free(names);
  }
  return 0;
}

// The plugin adds the series itself without a naming dialog, so this function learns what happened
// by comparing the series count before and after the call.
int add_pca_data(ViewerWindow *vwin) {
  auto *cmat = vwin != nullptr ? static_cast<VMatrix *>(vwin->data) : nullptr;
  if (cmat == nullptr || dataset == nullptr) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const int before = dataset->series_count;
  // Keeps just the covariance bit of the window's options. It is passed on to the plugin and also
  // decides whether the recorded command carries --covariance, so the two agree.
  const OptionFlags cov = cmat->opt & vemzo_opt('C');
  int err = call_pca_plugin(cmat, dataset, vemzo_opt('D') | cov, nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  const int added = dataset->series_count - before;
  if (added > 0) {
    char *names = vemzo_list_to_string(cmat->list, dataset, &err);
    if (names != nullptr) {
      // With four components, two added series record "--save" and four record "--save-all".
      char *line = g_strdup_printf("pca%s%s%s", names, cov ? " --covariance" : "",
                                   added == cmat->dim ? " --save-all" : " --save");
      add_command_to_stack(line, 0);
      g_free(line);
      g_free(names);
    }
  }
  return 0;
}

// Rebuilds the formula text from the settings stored in the window's bundle, since the bundle
// holds the fit and its parameters rather than a command line. The formula serves as the proposed
// description and as the recorded command.
int add_nonparam_data(ViewerWindow *vwin) {
  auto *b = vwin != nullptr ? static_cast<const Bundle *>(vwin->data) : nullptr;
  if (b == nullptr || dataset == nullptr) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  int err = 0;
  const double *fit = nonparam_retrieve_fitted(b, dataset, &err);
  if (fit == nullptr) {
    gui_errmsg(err != 0 ? err : E_DATA);
    return err != 0 ? err : E_DATA;
  }
  const char *fn = vemzo_bundle_get_string(b, "function");
  const char *y = vemzo_bundle_get_string(b, "yname");
  const char *x = vemzo_bundle_get_string(b, "xname");
  const bool loess = fn != nullptr && strcmp(fn, "loess") == 0;
  // Only the two known estimators are accepted, and both variable names must be present, because
  // they are printed into the formula below.
  if (y == nullptr || x == nullptr || (!loess && (fn == nullptr || strcmp(fn, "nadarwat") != 0))) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  char vname[VNAMELEN];
  g_strlcpy(vname, loess ? "loess_fit" : "nw_fit", sizeof vname);
  int e = 0;
  // the formula in the C locale: it is a line of the command language
  vemzo_push_c_numeric_locale();
  char *descrip = nullptr;
  char *short_form = nullptr;
  if (loess) {
    descrip =
        g_strdup_printf("loess(%s, %s, %d, %g, %d)", y, x, vemzo_bundle_get_int(b, "d", &e),
                        vemzo_bundle_get_scalar(b, "q", &e), vemzo_bundle_get_int(b, "robust", &e));
  } else {
    const double h = vemzo_bundle_get_scalar(b, "h", &e);
    descrip =
        g_strdup_printf("nadarwat(%s, %s, %g, %d, %g)", y, x, h, vemzo_bundle_get_int(b, "LOO", &e),
                        vemzo_bundle_get_scalar(b, "trim", &e));
    short_form = g_strdup_printf("nadarwat(%s, %s, %g)", y, x, h);
  }
  // Every path from the push above reaches this pop; an early return between them would leave the
  // program in the C locale. Without the switch, a locale with a decimal comma would print 0.5 as
  // "0,5", which reads as two arguments.
  vemzo_pop_c_numeric_locale();
  if (short_form == nullptr) {
    short_form = g_strdup(descrip); // the description the user may edit is not the formula
  }
  int cancel = 1;
  name_new_series_dialog(vname, &descrip, vwin, &cancel);
  if (!cancel) {
    // fit is read-only here and is not freed, so the values are copied into a buffer of this
    // function's own before being added.
    std::vector<double> vals(fit, fit + dataset->obs_count);
    err = add_or_replace_series(vals.data(), vname, descrip, 0);
    if (!err) {
      char *line = g_strdup_printf("%s = %s", vname, short_form);
      add_command_to_stack(line, 0);
      g_free(line);
    }
  }
  g_free(descrip);
  g_free(short_form);
  return cancel ? 0 : err;
}

// The window arrives as the dialog's user data, put there by model_genr_dialog, so its data must
// be a Model. Without a model or a formula text nothing is run.
void do_model_genr(GtkWidget *, EditDialog *ed) {
  auto *vwin = static_cast<ViewerWindow *>(edit_dialog_get_data(ed));
  auto *pmod = vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
  if (pmod == nullptr) {
    return;
  }
  char *text = get_genr_string(nullptr, ed);
  if (text == nullptr) {
    return;
  }
  // the formula's model accessors read this window's model, and the line is logged under it
  genr_dialog_run(text, pmod, ed);
  g_free(text);
}

// Passes vwin itself as the callback's data, so do_model_genr looks up the model when the user
// confirms, not when the dialog is opened.
void model_genr_dialog(ViewerWindow *vwin) {
  edit_dialog(CMD_MODEL_GENR, _("vemzo: add var"), _("Enter formula for new variable:"), "",
              do_model_genr, vwin, EDIT_HOOK_NAME, vwin != nullptr ? vwin_toplevel(vwin) : nullptr);
}
