// Modify model: what an estimated model or VAR says about its specification goes into the
// remembered choices, and the model dialog reopens on them.
#include "selector/frommodel.h"

#include "commands/callbacks.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/sysmodels.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/lagpref.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

bool has(const Model *pmod, char c) {
  return (pmod->options & vemzo_opt(c)) != 0;
}

void add_opt(char c) {
  model_opt |= vemzo_opt(c);
}

void copy_opt_if(const Model *pmod, char c) {
  if (has(pmod, c)) {
    add_opt(c);
  }
}

bool valid_series(int v, const Dataset *dset) {
  return dset != nullptr && v > 0 && v < dset->series_count;
}

// Replaces a remembered list with a copy of the members of list from position from to to
// (inclusive); an empty range leaves none.
void set_list_range(int **slot, const int *list, int from, int to) {
  const int n = list != nullptr ? to - from + 1 : 0;
  int *dst = remembered_resize_list(slot, n);
  for (int i = 0; dst != nullptr && i < n; i++) {
    dst[i + 1] = list[from + i];
  }
}

// Position of the first member of the model's second sub-list (after the -100 separator),
// or 0 when it has none.
int secondary_start(const Model *pmod) {
  const int *vl = pmod->var_list;
  int sep = vl != nullptr ? vemzo_list_separator_position(vl) : 0;
  return sep > 0 && sep < vl[0] ? sep + 1 : 0;
}

// The end of the sub-list starting at pos: the position before the next separator or the
// list's end.
int sublist_end(const int *list, int pos) {
  int i = pos;
  while (i + 1 <= list[0] && list[i + 1] != VEMZO_LISTSEP) {
    i++;
  }
  return i;
}

// Removes the first occurrence of v from a remembered list.
void drop_from_list(int **slot, int v) {
  int *list = *slot;
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    if (list[i] == v) {
      vemzo_list_delete_at_pos(list, i);
      break;
    }
  }
  if (list != nullptr && list[0] == 0) {
    remembered_resize_list(slot, 0);
  }
}

// The lags of a count-first list as the AR lag entry shows them ("1 4"), or "" for none.
std::string lags_text(const int *lags) {
  std::string s;
  for (int i = 1; lags != nullptr && i <= lags[0]; i++) {
    s += (i > 1 ? " " : "") + std::to_string(lags[i]);
  }
  return s;
}

// A specific lag list kept by the model as a mask ("1001"), as text, or NULL for none.
void lags_from_mask(const Model *pmod, const char *key, char **slot) {
  const char *mask = static_cast<const char *>(vemzo_model_get_data(pmod, key));
  int *lags = mask != nullptr ? lag_list_from_mask(mask, 0) : nullptr;
  std::string s = lags_text(lags);
  vemzo_list_free(lags);
  remembered_set_string(slot, s.c_str());
}

// The orders an estimator keeps as an int array (ARIMA: p d q P D Q; GARCH: p q), or NULL
// when the model has fewer than n of them.
const int *model_orders(const Model *pmod, const char *key, int n) {
  int type = 0;
  size_t size = 0;
  const void *p = vemzo_model_get_data_full(pmod, key, &type, &size);
  if (p == nullptr || type != MODEL_DATA_INT_ARRAY || size < n * sizeof(int)) {
    return nullptr;
  }
  return static_cast<const int *>(p);
}

// The name of the series a model's standard errors were clustered by ("" when none): the
// core records it in the covariance description "Clustered by NAME, G clusters".
std::string cluster_name(const Model *pmod) {
  const char *prefix = "Clustered by ";
  const char *v = pmod->vcv_name;
  if (!has(pmod, 'C') || v == nullptr || strncmp(v, prefix, strlen(prefix)) != 0) {
    return "";
  }
  std::string name = v + strlen(prefix);
  size_t comma = name.find(',');
  return comma == std::string::npos ? name : name.substr(0, comma);
}

void remember_arima(const Model *pmod) {
  copy_opt_if(pmod, 'C');
  copy_opt_if(pmod, 'L');
  arma_x12 = has(pmod, 'X') ? 1 : arma_x12;
  if (has(pmod, 'G')) {
    arma_hessian = 0;
  }
  if (has(pmod, 'Y')) {
    arima_xdiff = 0;
  }
  if (const int *o = model_orders(pmod, "arma_orders", 6)) {
    arma_p = o[0];
    arima_d = o[1];
    arma_q = o[2];
    arma_P = o[3];
    arima_D = o[4];
    arma_Q = o[5];
  }
  arma_const = pmod->has_const ? 1 : 0;
  remembered_set_string(&arlags, nullptr);
  remembered_set_string(&malags, nullptr);
  if (arma_p > 0) {
    lags_from_mask(pmod, "pmask", &arlags);
  }
  if (arma_q > 0) {
    lags_from_mask(pmod, "qmask", &malags);
  }
}

void remember_midas(const Model *pmod) {
  copy_opt_if(pmod, 'L');
  const Matrix *info = static_cast<const Matrix *>(vemzo_model_get_data(pmod, "midas_info"));
  if (info == nullptr || info->rows < 1 || info->cols < 4) {
    return;
  }
  for (int j = 0; j < 4; j++) {
    mds_quad[j] = static_cast<int>(info->values[j * info->rows]);
  }
  const char *name = vemzo_matrix_get_rowname(info, 0);
  g_strlcpy(mds_listname, name != nullptr ? name : "", sizeof mds_listname);
}

// The table of estimators: what each remembers beyond the lists, and the code it opens.
int remember_by_command(const Model *pmod) {
  const int ci = pmod->command;
  const int sec = secondary_start(pmod);
  const int *vl = pmod->var_list;
  switch (ci) {
  case CMD_AR:
    remembered_set_string(
        &arlags, pmod->ar_info != nullptr ? lags_text(pmod->ar_info->arlist).c_str() : nullptr);
    return ci;
  case CMD_AR1:
    if (has(pmod, 'P')) {
      add_opt('P');
    } else if (has(pmod, 'H')) {
      add_opt('H');
    }
    return ci;
  case CMD_ARCH:
    default_order = vemzo_model_get_int(pmod, "arch_order");
    return ci;
  case CMD_ARIMA:
    remember_arima(pmod);
    return ci;
  case CMD_BIPROBIT:
    y2var = vemzo_model_get_int(pmod, "y2var");
    if (y2var <= 0 && vl != nullptr && vl[0] > 2) {
      y2var = vl[2];
    }
    // the second dependent variable heads the core's regressor list
    drop_from_list(&xlist, y2var);
    if (sec > 0) {
      set_list_range(&instlist, vl, sec, sublist_end(vl, sec));
    }
    return ci;
  case CMD_DPANEL:
    for (char c : {'A', 'D', 'T', 'L', 'X', 'C'}) {
      copy_opt_if(pmod, c);
    }
    return ci;
  case CMD_DURATION:
    for (char c : {'E', 'L', 'Z'}) {
      if (has(pmod, c)) {
        add_opt(c);
        break;
      }
    }
    censvar = vemzo_model_get_int(pmod, "cens_var");
    return ci;
  case CMD_GARCH:
    if (const int *o = model_orders(pmod, "garch_orders", 2)) {
      garch_p = o[0];
      garch_q = o[1];
    }
    garch_const = pmod->has_const ? 1 : 0;
    copy_opt_if(pmod, 'F');
    return ci;
  case CMD_HECKIT:
    if (sec > 0) {
      selvar = vl[sec];
      set_list_range(&instlist, vl, sec + 1, sublist_end(vl, sec));
    }
    copy_opt_if(pmod, 'T');
    return ci;
  case CMD_INTREG:
    // the upper bound heads the core's regressor list
    drop_from_list(&xlist, hivar);
    return ci;
  case CMD_LAD:
    return vemzo_model_get_int(pmod, "rq") ? int(CMD_QUANTREG) : int(CMD_LAD);
  case CMD_LOGISTIC:
    return has(pmod, 'F') ? int(CMD_FE_LOGISTIC) : int(CMD_LOGISTIC);
  case CMD_LOGIT:
    if (vemzo_model_get_int(pmod, "ordered")) {
      return CMD_OLOGIT;
    }
    return vemzo_model_get_int(pmod, "multinom") || has(pmod, 'M') ? int(CMD_MLOGIT)
                                                                   : int(CMD_LOGIT);
  case CMD_MIDASREG:
    remember_midas(pmod);
    return ci;
  case CMD_NEGBIN:
    add_opt(has(pmod, 'M') ? 'M' : 'N');
    offvar = vemzo_model_get_int(pmod, "offset_var");
    return CMD_COUNTMOD;
  case CMD_POISSON:
    offvar = vemzo_model_get_int(pmod, "offset_var");
    return CMD_COUNTMOD;
  case CMD_PANEL:
    if (has(pmod, 'F')) {
      add_opt('F');
    } else if (has(pmod, 'U')) {
      add_opt('U');
    } else if (has(pmod, 'H')) {
      copy_opt_if(pmod, 'D');
      return CMD_PANEL_WLS;
    } else if (has(pmod, 'B')) {
      copy_opt_if(pmod, 'D');
      return CMD_PANEL_B;
    }
    copy_opt_if(pmod, 'D');
    return ci;
  case CMD_PROBIT:
    if (vemzo_model_get_int(pmod, "ordered")) {
      return CMD_OPROBIT;
    }
    return has(pmod, 'E') ? int(CMD_REPROBIT) : int(CMD_PROBIT);
  case CMD_TOBIT: {
    const double lo = vemzo_model_get_double(pmod, "llimit");
    const double hi = vemzo_model_get_double(pmod, "rlimit");
    if (std::isfinite(lo) || std::isfinite(hi)) {
      tobit_lo = std::isfinite(lo) ? lo : NAN;
      tobit_hi = std::isfinite(hi) ? hi : NAN;
    } else {
      tobit_lo = 0;
      tobit_hi = NAN;
    }
    return ci;
  }
  case CMD_TSLS:
    if (sec > 0) {
      set_list_range(&instlist, vl, sec, sublist_end(vl, sec));
    }
    if (has(pmod, 'L')) {
      return CMD_IV_LIML;
    }
    return has(pmod, 'G') ? int(CMD_IV_GMM) : int(CMD_TSLS);
  case CMD_WLS:
    wtvar = pmod->weight_var;
    return ci;
  default:
    return ci;
  }
}

} // namespace

int remember_model_spec(const Model *pmod, const Dataset *dset) {
  model_opt = 0;
  if (pmod == nullptr) {
    return 0;
  }
  const int ci = pmod->command;
  if (ci == CMD_GMM || ci == CMD_MLE || ci == CMD_NLS) {
    return 0;
  }
  const int y = vemzo_model_get_depvar(pmod);
  if (ci == CMD_INTREG) {
    lovar = valid_series(y, dset) ? y : 0;
    const int h = vemzo_model_get_int(pmod, "hivar");
    hivar = valid_series(h, dset) ? h : 0;
  } else if (valid_series(y, dset)) {
    default_y = y;
  }

  int *x = vemzo_model_get_x_list(pmod);
  vemzo_list_free(xlist);
  xlist = x;

  const int code = remember_by_command(pmod);

  copy_opt_if(pmod, 'R');
  cluster_var[0] = '\0';
  std::string cname = cluster_name(pmod);
  if (!cname.empty()) {
    g_strlcpy(cluster_var, cname.c_str(), sizeof cluster_var);
    add_opt('C');
  }

  enable_lags_for_context(LAG_CTX_Y_X, 0);
  enable_lags_for_context(LAG_CTX_Y_W, 0);
  const bool ts = dset != nullptr &&
                  (dset->structure == DS_TIME_SERIES || dset->structure == DS_STACKED_TIME_SERIES ||
                   dset->structure == DS_SPECIAL_TIME_SERIES);
  if (ts && (xlist != nullptr || secondary_start(pmod) > 0)) {
    // lag terms of the model's lists become lag preferences and the lists hold their parents
    set_lag_prefs_from_model(y, xlist, instlist);
  }
  return code;
}

int remember_var_spec(const VarSystem *var) {
  model_opt = 0;
  if (var == nullptr || (var->command != CMD_VAR && var->command != CMD_VECM)) {
    return 0;
  }
  varconst = (var->var_flags & 1) ? 1 : 0;
  vartrend = (var->var_flags & 2) ? 1 : 0;
  want_seasonals = (var->var_flags & 4) ? 1 : 0;
  // a VECM takes no robust option: the core's flag there echoes its restricted-constant R
  if (var->robust && var->command == CMD_VAR) {
    add_opt('R');
  }
  vemzo_list_free(veclist);
  veclist = vemzo_list_copy(var->endog_list);

  const int *ex = var->exog_list;
  const int *rx = var->restricted_list;
  const int nex = ex != nullptr ? ex[0] : 0;
  const int nrx = rx != nullptr ? rx[0] : 0;
  int *joined = remembered_resize_list(&vecxlist, nex + (nrx > 0 ? nrx + 1 : 0));
  for (int i = 1; joined != nullptr && i <= nex; i++) {
    joined[i] = ex[i];
  }
  if (joined != nullptr && nrx > 0) {
    joined[nex + 1] = VEMZO_LISTSEP;
    for (int i = 1; i <= nrx; i++) {
      joined[nex + 1 + i] = rx[i];
    }
  }
  set_lag_prefs_from_VAR(var->lag_list, vecxlist);
  default_order = var->order;
  if (var->command == CMD_VECM) {
    jrank = vemzo_VECM_rank(var);
    // the core numbers its deterministic cases from 1, the case combo from 0
    jcase = var->johansen_info != nullptr ? var->johansen_info->det_case - 1 : 0;
    // the core keeps the order of the levels representation, which is the order the VECM
    // dialog asks for: nothing to add
  }
  return var->command;
}

void selector_from_model(ViewerWindow *vwin) {
  model_opt = 0;
  if (vwin == nullptr || vwin->data == nullptr) {
    return;
  }
  if (vwin->role == ROLE_SYSTEM) {
    revise_system_model(static_cast<EquationSystem *>(vwin->data),
                        gtk_widget_get_toplevel(vwin->window));
  } else if (vwin->role == ROLE_VAR || vwin->role == ROLE_VECM) {
    const int ci = remember_var_spec(static_cast<const VarSystem *>(vwin->data));
    if (ci != 0) {
      selection_dialog(ci, ci == CMD_VECM ? _("vemzo: VECM") : _("vemzo: VAR"), nullptr,
                       do_vector_model);
    }
  } else if (vwin->role == ROLE_MODEL) {
    Model *pmod = static_cast<Model *>(vwin->data);
    if (pmod->command == CMD_NLS || pmod->command == CMD_MLE || pmod->command == CMD_GMM) {
      // nonlinear models are edited as the text they were written in
      revise_nl_model(pmod, gtk_widget_get_toplevel(vwin->window));
      model_opt = 0;
      return;
    }
    const int ci = remember_model_spec(pmod, dataset);
    if (ci == 0) {
      not_available_yet(_("The editor of nonlinear models"));
    } else {
      selection_dialog(ci, _("vemzo: specify model"), nullptr, do_model);
    }
  }
  model_opt = 0;
}
