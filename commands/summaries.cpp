// Model summaries (intervals, covariance, ANOVA) and residual graphs.
#include "commands/summaries.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/tsa.h>

#include "commands/corrgm.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/varinfo.h"
#include "windows/viewers.h"

namespace {

Model *window_model(gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

// Appends the model's residual to its data as a series named uhat (or a free
// variant of that name): the data, or NULL after the error was shown. *nv gets
// the series count from before.
Dataset *add_residual_series(Model *pmod, int *nv) {
  int err = 0;
  Dataset *data = maybe_get_model_data(pmod, vemzo_opt('G'), &err);
  if (data == nullptr) {
    return nullptr;
  }
  *nv = data->series_count;
  double *u = get_fit_or_resid(pmod, data, MQ_UHAT, nullptr, nullptr, &err);
  if (!err) {
    err = dataset_add_allocated_series(data, u); // taken over in every case
  }
  if (!err) {
    std::string name = unique_series_name(data, "uhat");
    err = dataset_rename_series(data, data->series_count - 1, name.c_str());
  }
  if (err) {
    if (data->series_count > *nv) {
      dataset_drop_last_variables(data, data->series_count - *nv);
    }
    gui_errmsg(err);
    return nullptr;
  }
  return data;
}

void drop_residual_series(Dataset *data, int nv) {
  if (data->series_count > nv) {
    dataset_drop_last_variables(data, data->series_count - nv);
  }
}

GtkWidget *window_toplevel(gpointer data) {
  return vwin_toplevel(static_cast<ViewerWindow *>(data));
}

} // namespace

void do_coeff_intervals(GtkAction *action, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  const bool odds = action != nullptr && strcmp(gtk_action_get_name(action), "OddsRatios") == 0;
  const OptionFlags opt = odds ? (vemzo_opt('E') | vemzo_opt('O')) : 0;
  int err = 0;
  CoeffIntervals *cf = vemzo_model_get_coeff_intervals(pmod, dataset, opt, &err);
  if (cf == nullptr) {
    gui_errmsg(err);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    free_coeff_intervals(cf);
    return;
  }
  print_coeff_intervals(cf, prn);
  const char *title =
      odds ? _("vemzo: logit odds ratios") : _("vemzo: coefficient confidence intervals");
  if (view_buffer_with_parent(static_cast<ViewerWindow *>(data), prn, 78, 300, title,
                              ROLE_COEFF_INTERVALS, cf) == nullptr) {
    free_coeff_intervals(cf);
  }
}

void do_outcovmx(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  if (dataset == nullptr || !dataset_has_data(dataset)) {
    errbox(_("Data set is gone"));
    return;
  }
  int err = 0;
  VMatrix *m = model_vcv_table(pmod, dataset, &err);
  if (m == nullptr) {
    vemzo_error_clear();
    errbox(_("Error generating covariance matrix"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    free_vmatrix(m);
    return;
  }
  text_print_vmatrix(m, prn);
  if (view_buffer(prn, 80, 300, _("vemzo: coefficient covariances"), ROLE_COVARIANCE, m) ==
      nullptr) {
    free_vmatrix(m);
  }
}

void do_anova(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = ols_print_anova(pmod, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  char *title = vemzo_window_title(_("ANOVA"));
  view_buffer(prn, 80, 300, title, ROLE_PRINT, nullptr);
  g_free(title);
}

void residual_correlogram_callback(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  const int nparam = pmod->command == CMD_ARIMA ? model_arma_param_count(pmod) : 0;
  real_do_corrgm(dset, 1, nparam, window_toplevel(data));
  drop_residual_series(dset, nv);
}

void residual_periodogram_callback(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  real_do_pergm(dset, 1, window_toplevel(data));
  drop_residual_series(dset, nv);
}

void residual_qq_plot(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  const int list[2] = {1, dset->series_count - 1};
  int err = qq_plot(list, dset, 0, "");
  if (err) {
    gui_errmsg(err);
  }
  drop_residual_series(dset, nv);
}
