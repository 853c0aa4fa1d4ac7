// The model window: the printed model with menus read from the installation's
// ui/vemzomodel.xml plus the Graphs, Save, Heteroskedasticity and LaTeX items that depend on the
// estimator, whose sensitivity follows the model and the dataset.
#include "models/modelwin.h"
#include "models/texmodel.h"

#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/diagnostics.h"
#include "commands/forecasts.h"
#include "commands/gui_plots.h"
#include "commands/summaries.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/estdlg.h"
#include "dialogs/exchange.h"
#include "models/session.h"
#include "selector/frommodel.h"
#include "selector/selector.h"
#include "windows/menustate.h"
#include "windows/tabwin.h"
#include "windows/textbuf.h"
#include "windows/textout.h"
#include "windows/textutil.h"
#include "windows/viewer_menus.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/statistics.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

char *model_ui = nullptr; // the menu definition, read once
// Shared by the LaTeX menu of each new window and latex_is_ok; whichever asks first runs the
// program check, and latex_check_reset makes the next caller ask again.
int latex_ok = -1;        // -1 not asked yet
// 0 stands for standard errors and OPT_T for t-ratios in the equation. The value is shared by the
// model windows: a choice made in one window is the starting state of the radio items in windows
// opened later.
OptionFlags tex_eqn_opt = 0;

constexpr OptionFlags OPT_T = vemzo_opt('T');

// Infinite values count as missing here, as well as NaN.
bool na(double x) {
  return !std::isfinite(x);
}

ViewerWindow *as_vwin(gpointer p) {
  return static_cast<ViewerWindow *>(p);
}

// The role is checked before the cast, because data points to other types in other kinds of
// window. Callers take NULL as nothing to do.
Model *vwin_model(ViewerWindow *vwin) {
  return vwin != nullptr && vwin->role == ROLE_MODEL ? static_cast<Model *>(vwin->data) : nullptr;
}

// Rows without a callback are the menus and submenus. A row shows up only where the menu
// definition refers to its name, so names here and in ui/vemzomodel.xml have to agree, and the
// paths passed to flip are built from the same names.
const GtkActionEntry model_items[] = {
    {"File", nullptr, N_("_File"), nullptr, nullptr, nullptr},
    {"SaveAs", "gtk-save-as", N_("_Save as..."), nullptr, nullptr, G_CALLBACK(model_output_save)},
    {"SaveAsIcon", nullptr, N_("Save to session as _icon"), nullptr, nullptr,
     G_CALLBACK(model_add_as_icon)},
    {"SaveAndClose", nullptr, N_("Save as icon and cl_ose"), nullptr, nullptr,
     G_CALLBACK(model_add_as_icon)},
    {"Print", "gtk-print", N_("_Print..."), nullptr, nullptr, G_CALLBACK(window_print_action)},
    {"TextEqn", nullptr, N_("View as equation"), nullptr, nullptr, G_CALLBACK(text_eqn_callback)},
    {"Close", "gtk-close", N_("_Close"), nullptr, nullptr, G_CALLBACK(close_model)},
    {"Edit", nullptr, N_("_Edit"), nullptr, nullptr, nullptr},
    {"Copy", "gtk-copy", N_("_Copy"), nullptr, nullptr, G_CALLBACK(model_copy_callback)},
    {"Revise", "gtk-edit", N_("_Modify model..."), nullptr, nullptr,
     G_CALLBACK(model_revise_callback)},
    {"Tests", nullptr, N_("_Tests"), nullptr, nullptr, nullptr},
    {"Save", nullptr, N_("_Save"), nullptr, nullptr, nullptr},
    {"Graphs", nullptr, N_("_Graphs"), nullptr, nullptr, nullptr},
    {"ResidPlot", nullptr, N_("_Residual plot"), nullptr, nullptr, nullptr},
    {"FittedActualPlot", nullptr, N_("_Fitted, actual plot"), nullptr, nullptr, nullptr},
    {"Analysis", nullptr, N_("_Analysis"), nullptr, nullptr, nullptr},
    {"DisplayAFR", nullptr, N_("_Display actual, fitted, residual"), nullptr, nullptr,
     G_CALLBACK(display_fit_resid)},
    {"Forecasts", nullptr, N_("_Forecasts..."), nullptr, nullptr, G_CALLBACK(gui_do_forecast)},
    {"ConfIntervals", nullptr, N_("_Confidence intervals for coefficients"), nullptr, nullptr,
     G_CALLBACK(do_coeff_intervals)},
    {"ConfEllipse", nullptr, N_("Confidence _ellipse..."), nullptr, nullptr,
     G_CALLBACK(call_selector)},
    {"Covariance", nullptr, N_("Coefficient covariance _matrix"), nullptr, nullptr,
     G_CALLBACK(do_outcovmx)},
    {"Collinearity", nullptr, N_("_Collinearity"), nullptr, nullptr, G_CALLBACK(do_collin)},
    {"Leverage", nullptr, N_("_Influential observations"), nullptr, nullptr,
     G_CALLBACK(do_leverage)},
    {"ANOVA", nullptr, N_("_ANOVA"), nullptr, nullptr, G_CALLBACK(do_anova)},
    {"Bootstrap", nullptr, N_("_Bootstrap..."), nullptr, nullptr, G_CALLBACK(do_bootstrap)},
};

// The names are more than labels: tests_menu_state takes them apart to decide which items are
// sensitive. The part before a colon is a command word and the letter after it an option, as in
// "modtest:s"; "dwpval" and "Hsk" have rules of their own. A new row needs a name that this
// parsing understands.
const GtkActionEntry model_test_items[] = {
    {"omit", nullptr, N_("_Omit variables"), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"add", nullptr, N_("_Add variables"), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"coeffsum", nullptr, N_("_Sum of coefficients"), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"restrict", nullptr, N_("_Linear restrictions"), nullptr, nullptr, G_CALLBACK(vemzo_callback)},
    {"modtest:s", nullptr, N_("Non-linearity (s_quares)"), nullptr, nullptr,
     G_CALLBACK(do_modtest)},
    {"modtest:l", nullptr, N_("Non-linearity (_logs)"), nullptr, nullptr, G_CALLBACK(do_modtest)},
    {"reset", nullptr, N_("_Ramsey's RESET"), nullptr, nullptr, G_CALLBACK(do_reset)},
    {"Hsk", nullptr, N_("_Heteroskedasticity"), nullptr, nullptr, nullptr},
    {"modtest:n", nullptr, N_("_Normality of residual"), nullptr, nullptr,
     G_CALLBACK(do_resid_freq)},
    {"chow", nullptr, N_("_Chow test"), nullptr, nullptr, G_CALLBACK(do_chow_cusum)},
    {"modtest:a", nullptr, N_("_Autocorrelation"), nullptr, nullptr, G_CALLBACK(do_autocorr)},
    {"dwpval", nullptr, N_("_Durbin-Watson p-value"), nullptr, nullptr, G_CALLBACK(do_dwpval)},
    {"modtest:h", nullptr, N_("A_RCH"), nullptr, nullptr, G_CALLBACK(do_arch)},
    {"bds", nullptr, N_("Non-linearity (_BDS)"), nullptr, nullptr, G_CALLBACK(do_resid_freq)},
    {"qlrtest", nullptr, N_("_QLR test"), nullptr, nullptr, G_CALLBACK(do_chow_cusum)},
    {"cusum", nullptr, N_("_CUSUM test"), nullptr, nullptr, G_CALLBACK(do_chow_cusum)},
    {"cusum:r", nullptr, N_("CUSUM_SQ test"), nullptr, nullptr, G_CALLBACK(do_chow_cusum)},
    {"modtest:c", nullptr, N_("_Common factor"), nullptr, nullptr, G_CALLBACK(do_modtest)},
    {"modtest:d", nullptr, N_("_Cross-sectional dependence"), nullptr, nullptr,
     G_CALLBACK(do_modtest)},
    {"panspec", nullptr, N_("_Panel specification"), nullptr, nullptr, G_CALLBACK(do_panel_tests)},
};

#define HSK_CALLBACK G_CALLBACK(do_modtest)

const GtkActionEntry base_hsk_items[] = {
    {"White", nullptr, N_("White's test"), nullptr, nullptr, HSK_CALLBACK},
    {"WhiteSquares", nullptr, N_("White's test (squares only)"), nullptr, nullptr, HSK_CALLBACK},
    {"BreuschPagan", nullptr, N_("Breusch-Pagan"), nullptr, nullptr, HSK_CALLBACK},
    {"Koenker", nullptr, N_("Koenker"), nullptr, nullptr, HSK_CALLBACK},
};

// The order matters: add_hsk_menu passes panel_hsk_items + 1 to add the groupwise test without
// White's.
const GtkActionEntry panel_hsk_items[] = {
    {"White", nullptr, N_("White's test"), nullptr, nullptr, HSK_CALLBACK},
    {"Groupwise", nullptr, N_("_groupwise"), nullptr, nullptr, HSK_CALLBACK},
};

// The action name "White" occurs in all three heteroskedasticity tables with different labels.
// They do not clash, because add_hsk_menu adds from at most one table to a window.
const GtkActionEntry ivreg_hsk_items[] = {
    {"White", nullptr, N_("Pesaran-Taylor test"), nullptr, nullptr, HSK_CALLBACK},
};

const GtkActionEntry model_data_base_items[] = {
    {"bundle", nullptr, N_("_Model as bundle"), nullptr, nullptr, G_CALLBACK(model_stat_callback)},
    {"yhat", nullptr, N_("_Fitted values"), nullptr, nullptr, G_CALLBACK(fit_resid_callback)},
    {"uhat", nullptr, N_("_Residuals"), nullptr, nullptr, G_CALLBACK(fit_resid_callback)},
    {"uhat2", nullptr, N_("_Squared residuals"), nullptr, nullptr, G_CALLBACK(fit_resid_callback)},
};

const GtkActionEntry random_effects_data_items[] = {
    {"ahat", nullptr, N_("Individual effects"), nullptr, nullptr, G_CALLBACK(fit_resid_callback)},
};

// Uses the same action name as the random effects table under another label; add_save_menu adds
// one of the two, never both.
const GtkActionEntry fixed_effects_data_items[] = {
    {"ahat", nullptr, N_("Per-unit _constants"), nullptr, nullptr, G_CALLBACK(fit_resid_callback)},
};

const GtkActionEntry ess_items[] = {
    {"ess", nullptr, N_("_Error sum of squares"), nullptr, nullptr,
     G_CALLBACK(model_stat_callback)},
    {"se", nullptr, N_("_Standard error of the regression"), nullptr, nullptr,
     G_CALLBACK(model_stat_callback)},
};

const GtkActionEntry r_squared_items[] = {
    {"rsq", nullptr, N_("_R-squared"), nullptr, nullptr, G_CALLBACK(model_stat_callback)},
    {"trsq", nullptr, N_("_T*R-squared"), nullptr, nullptr, G_CALLBACK(model_stat_callback)},
};

const GtkActionEntry lnl_data_items[] = {
    {"lnL", nullptr, N_("_Log likelihood"), nullptr, nullptr, G_CALLBACK(model_stat_callback)},
};

const GtkActionEntry criteria_items[] = {
    {"AIC", nullptr, N_("_Akaike Information Criterion"), nullptr, nullptr,
     G_CALLBACK(model_stat_callback)},
    {"BIC", nullptr, N_("_Bayesian Information Criterion"), nullptr, nullptr,
     G_CALLBACK(model_stat_callback)},
    {"HQC", nullptr, N_("_Hannan-Quinn Information Criterion"), nullptr, nullptr,
     G_CALLBACK(model_stat_callback)},
};

const GtkActionEntry garch_data_items[] = {
    {"h", nullptr, N_("_Predicted error variance"), nullptr, nullptr,
     G_CALLBACK(fit_resid_callback)},
};

const GtkActionEntry define_var_items[] = {
    {"NewVar", nullptr, N_("Define _new variable..."), nullptr, nullptr,
     G_CALLBACK(model_genr_callback)},
};

const GtkActionEntry model_tex_items[] = {
    {"LaTeX", nullptr, N_("_LaTeX"), nullptr, nullptr, nullptr},
    {"TeXView", nullptr, N_("_View"), nullptr, nullptr, nullptr},
    {"TabView", nullptr, N_("_Tabular"), nullptr, nullptr, G_CALLBACK(model_tex_view)},
    {"EqnView", nullptr, N_("_Equation"), nullptr, nullptr, G_CALLBACK(model_tex_view)},
    {"TeXCopy", nullptr, N_("_Copy"), nullptr, nullptr, nullptr},
    {"TabCopy", nullptr, N_("_Tabular"), nullptr, nullptr, G_CALLBACK(model_tex_copy)},
    {"EqnCopy", nullptr, N_("_Equation"), nullptr, nullptr, G_CALLBACK(model_tex_copy)},
    {"TeXSave", nullptr, N_("_Save"), nullptr, nullptr, nullptr},
    {"TabSave", nullptr, N_("_Tabular"), nullptr, nullptr, G_CALLBACK(model_tex_save)},
    {"EqnSave", nullptr, N_("_Equation"), nullptr, nullptr, G_CALLBACK(model_tex_save)},
    {"EqnOpts", nullptr, N_("_Equation options"), nullptr, nullptr, nullptr},
    {"TabOpts", nullptr, N_("_Tabular options..."), nullptr, nullptr,
     G_CALLBACK(tex_format_dialog)},
};

// The last number of each row is the radio value: set_tex_eqn_opt maps 1 to OPT_T and 0 to no
// option, and add_latex_menu maps them back for the starting state.
const GtkRadioActionEntry tex_eqn_items[] = {
    {"TeXstderrs", nullptr, N_("Show _standard errors"), nullptr, nullptr, 0},
    {"TeXtratios", nullptr, N_("Show _t-ratios"), nullptr, nullptr, 1},
};

void notex_call(GtkAction *, gpointer) {
  dummy_call();
}

const GtkActionEntry missing_tex_items[] = {
    {"LaTeX", nullptr, N_("_LaTeX"), nullptr, nullptr, nullptr},
    {"notex", nullptr, N_("No TeX"), nullptr, nullptr, G_CALLBACK(notex_call)},
};

// Each action named here must be in model_tex_items or tex_eqn_items, which add_latex_menu adds to
// the window after merging this text.
const char *full_tex_ui = "<ui><menubar><menu action='LaTeX'>"
                          "<menu action='TeXView'><menuitem action='TabView'/>"
                          "<menuitem action='EqnView'/></menu>"
                          "<menu action='TeXCopy'><menuitem action='TabCopy'/>"
                          "<menuitem action='EqnCopy'/></menu>"
                          "<menu action='TeXSave'><menuitem action='TabSave'/>"
                          "<menuitem action='EqnSave'/></menu>"
                          "<menu action='EqnOpts'><menuitem action='TeXstderrs'/>"
                          "<menuitem action='TeXtratios'/></menu>"
                          "<menuitem action='TabOpts'/>"
                          "</menu></menubar></ui>";

const char *missing_tex_ui = "<ui><menubar><menu action='LaTeX'>"
                             "<menuitem action='notex'/>"
                             "</menu></menubar></ui>";

// ---- Small readers of the model -------------------------------------------------

bool has_tauvec(const Model *pmod) {
  // A model that passes this test is treated apart throughout: it gets the tau menu in place of
  // the usual graphs and the greyed LaTeX menu, its Tests, Save and Analysis menus are switched
  // off, and check_model_menu leaves it alone.
  return (pmod->command == CMD_LAD || pmod->command == CMD_QUANTREG) &&
         vemzo_model_get_data(pmod, "rq_tauvec") != nullptr;
}

bool has_opt(const Model *pmod, char letter) {
  return (pmod->options & vemzo_opt(letter)) != 0;
}

bool data_is_ts(void) {
  return dataset != nullptr && dataset_is_time_series(dataset);
}

bool data_is_panel(void) {
  return dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES;
}

// An index outside the dataset gives an empty string, so callers can build a label without
// checking first. The returned name belongs to the dataset and must not be freed.
const char *series_name(int v) {
  if (dataset == nullptr || v < 0 || v >= dataset->series_count) {
    return "";
  }
  return dataset->series_names[v];
}

// Copies of the strings handed to GTK's action tables, kept alive while they are added.
struct EntryBuilder {
  std::vector<std::string> names, labels;
  std::vector<GtkActionEntry> rows;
  void add(const std::string &name, const std::string &label, GCallback cb) {
    names.push_back(name);
    labels.push_back(label);
    rows.push_back({nullptr, nullptr, nullptr, nullptr, nullptr, cb});
  }
  const GtkActionEntry *done() {
    for (size_t i = 0; i < rows.size(); i++) {
      rows[i].name = names[i].c_str();
      rows[i].label = labels[i].c_str();
    }
    return rows.data();
  }
};

// The entry lives on the stack and points into name and label, so these must stay valid until
// vwin_menu_add_item returns. That is why temporary strings can be passed here.
void add_item_to(ViewerWindow *vwin, const char *path, const std::string &name,
                 const std::string &label, GCallback cb) {
  GtkActionEntry e = {name.c_str(), nullptr, label.c_str(), nullptr, nullptr, cb};
  vwin_menu_add_item(vwin, path, &e);
}

// GTK reads a single underscore in a label as the mark of a mnemonic, so those in the series name
// are doubled: gdp_r gives "_Against gdp__r", which is shown as "Against gdp_r" with A as the
// mnemonic.
std::string against_label(const char *name) {
  char *du = double_underscores_new(name);
  char *s = g_strdup_printf(_("_Against %s"), du);
  std::string out = s;
  g_free(s);
  g_free(du);
  return out;
}

// Action callbacks of the Graphs menu.
GCallback resid_plot_cb = G_CALLBACK(resid_plot);
GCallback fit_actual_plot_cb = G_CALLBACK(fit_actual_plot);
GCallback fit_actual_splot_cb = G_CALLBACK(fit_actual_splot);
GCallback correlogram_cb = G_CALLBACK(residual_correlogram_callback);
GCallback periodogram_cb = G_CALLBACK(residual_periodogram_callback);
GCallback qq_plot_cb = G_CALLBACK(residual_qq_plot);

// ---- Building the menus ----------------------------------------------------------

void add_tau_menu(ViewerWindow *vwin, Model *pmod) {
  GtkActionEntry menu = {"TauMenu", nullptr, N_("tau sequence"), nullptr, nullptr, nullptr};
  vwin_menu_add_menu(vwin, "/menubar/Graphs", &menu);
  const int *list = pmod->var_list;
  if (list != nullptr && list[0] >= 2) {
    // The regressors start at list position 2 and end at a separator. The number in the action
    // name counts them from 0, so list[2] becomes "tauseq 0" and list[3] "tauseq 1".
    for (int i = 2, k = 0; i <= list[0]; i++, k++) {
      if (list[i] == VEMZO_LISTSEP) {
        break;
      }
      char *du = double_underscores_new(series_name(list[i]));
      add_item_to(vwin, "/menubar/Graphs/TauMenu", "tauseq " + std::to_string(k), du,
                  G_CALLBACK(tau_plot_call));
      g_free(du);
    }
  }
  flip(vwin->ui, "/menubar/Graphs/ResidPlot", FALSE);
  flip(vwin->ui, "/menubar/Graphs/FittedActualPlot", FALSE);
}

// Fills the residual and the fitted/actual submenu in two passes of one loop. The action names
// carry what to plot: "r:" or "f:" for the kind, then "byobs" or "xvar" with a series number, so
// "r:xvar 3" is the residual against series 3. Items that belong to neither submenu follow after a
// separator.
void add_graphs_menu(ViewerWindow *vwin, Model *pmod) {
  const bool ts = data_is_ts();
  const int ci = pmod->command;
  const bool nonstandard = ci == CMD_NLS || ci == CMD_PANEL;

  if (!ts) {
    add_item_to(vwin, "/menubar/Graphs/ResidPlot", "r:box", _("_Boxplot"), resid_plot_cb);
  }
  // The list is a new one that this function frees at its end. It can be NULL, so each use below
  // tests it.
  int *xl = vemzo_model_get_x_list(pmod);
  const std::string byobs = ts ? _("_Against time") : _("By _observation number");

  for (int pass = 0; pass < 2; pass++) {
    const char c = pass == 0 ? 'r' : 'f';
    const char *path = pass == 0 ? "/menubar/Graphs/ResidPlot" : "/menubar/Graphs/FittedActualPlot";
    GCallback cb = pass == 0 ? resid_plot_cb : fit_actual_plot_cb;
    add_item_to(vwin, path, std::string(1, c) + ":byobs", byobs, cb);
    if (pass == 0) {
      // For NLS and panel models the residual submenu ends after its by-observation item. The
      // continue leaves just this pass; the fitted/actual pass still lists the regressors.
      if (nonstandard) {
        continue;
      }
      const int dv = vemzo_model_get_depvar(pmod);
      if (dv > 0) {
        add_item_to(vwin, path, "r:xvar " + std::to_string(dv), against_label(series_name(dv)), cb);
      }
    }
    if (xl != nullptr && xl[0] > 0) {
      for (int i = 1; i <= xl[0]; i++) {
        const int v = xl[i];
        // Skips the constant (series 0), negative entries and a series called "time", for which
        // the item by time or observation is already there.
        if (v == 0 || v < 0 || strcmp(series_name(v), "time") == 0) {
          continue;
        }
        add_item_to(vwin, path, std::string(1, c) + ":xvar " + std::to_string(v),
                    against_label(series_name(v)), cb);
      }
    }
    if (pass == 1 && !nonstandard) {
      add_item_to(vwin, path, "f:theil", _("Actual vs. Fitted"), cb);
    }
  }

  vwin_menu_add_separator(vwin, "/menubar/Graphs");
  if (ts) {
    add_item_to(vwin, "/menubar/Graphs", "Correlogram", _("Residual _correlogram"), correlogram_cb);
    add_item_to(vwin, "/menubar/Graphs", "Spectrum", _("Residual _periodogram"), periodogram_cb);
    if (ci == CMD_ARIMA && vemzo_model_get_data(pmod, "ainfo") != nullptr) {
      add_item_to(vwin, "/menubar/Graphs", "ARMAspectrum", _("_Spectrum vs sample periodogram"),
                  G_CALLBACK(arma_spectrum_callback));
    } else if (vemzo_model_get_data(pmod, "midas_coeffs") != nullptr) {
      add_item_to(vwin, "/menubar/Graphs", "MIDAScoeffs", _("_MIDAS coefficients"),
                  G_CALLBACK(midas_plot_callback));
    }
  }
  add_item_to(vwin, "/menubar/Graphs", "QQPlot", _("Residual _Q-Q plot"), qq_plot_cb);

  // fitted against two regressors in three dimensions
  if (xl != nullptr && xl[0] == (pmod->has_const ? 3 : 2)) {
    std::string n1, n2;
    if (pmod->estimation_dataset != nullptr) {
      char b1[VNAMELEN * 2] = "", b2[VNAMELEN * 2] = "";
      // The constant is the first coefficient when there is one, so the two regressors are
      // parameters 1 and 2, or 0 and 1 in a model without a constant.
      const int i0 = pmod->has_const ? 1 : 0;
      vemzo_model_get_param_name(pmod, pmod->estimation_dataset, i0, b1);
      vemzo_model_get_param_name(pmod, pmod->estimation_dataset, i0 + 1, b2);
      n1 = b1;
      n2 = b2;
    } else {
      // Without the estimation dataset the names come from the current one. The constant is passed
      // over and a takes the first remaining entry, b the next: the list 0, 5, 7 gives a = 5 and b
      // = 7.
      int a = -1, b = -1;
      for (int i = 1; i <= xl[0]; i++) {
        if (xl[i] == 0) {
          continue;
        }
        (a < 0 ? a : b) = xl[i];
      }
      if (a > 0 && b > 0) {
        n1 = series_name(a);
        n2 = series_name(b);
      }
    }
    if (!n1.empty() && !n2.empty()) {
      char *d1 = double_underscores_new(n1.c_str());
      char *d2 = double_underscores_new(n2.c_str());
      char *label = g_strdup_printf(_("_Against %s and %s"), d1, d2);
      vwin_menu_add_separator(vwin, "/menubar/Graphs/FittedActualPlot");
      add_item_to(vwin, "/menubar/Graphs/FittedActualPlot", "splot", label, fit_actual_splot_cb);
      g_free(label);
      g_free(d1);
      g_free(d2);
    }
  }
  g_free(xl);
}

// Offers the dummy variables among the regressors as radio items under the residual plots. The
// chosen value reaches plot_dummy_call, which stores it in the window's active_var. When no
// regressor is a dummy, neither the separator nor the submenu is added.
void add_separation_menu(ViewerWindow *vwin, Model *pmod) {
  const int ci = pmod->command;
  for (int no :
       {CMD_ARIMA, CMD_BIPROBIT, CMD_DPANEL, CMD_GARCH, CMD_GMM, CMD_MLE, CMD_NLS, CMD_PANEL}) {
    if (ci == no) {
      return;
    }
  }
  const int *list = pmod->var_list;
  if (list == nullptr || list[0] <= 1 || dataset == nullptr || dataset->values == nullptr) {
    return;
  }
  std::vector<int> dums;
  for (int i = 2; i <= list[0]; i++) {
    const int v = list[i];
    if (v == VEMZO_LISTSEP) {
      break;
    }
    // The dummy test covers the current sample range, so a series can qualify in one sample and
    // not in another. The index is checked first because the list may name series the dataset no
    // longer has.
    if (v > 0 && v < dataset->series_count &&
        vemzo_isdummy(v, dataset->sample_first, dataset->sample_last, dataset)) {
      dums.push_back(v);
    }
  }
  if (dums.empty()) {
    return;
  }
  vwin_menu_add_separator(vwin, "/menubar/Graphs/ResidPlot");
  GtkActionEntry menu = {"Separation", nullptr, N_("Separation"), nullptr, nullptr, nullptr};
  vwin_menu_add_menu(vwin, "/menubar/Graphs/ResidPlot", &menu);
  std::vector<std::string> names, labels;
  names.push_back("none");
  labels.push_back(_("none"));
  for (int v : dums) {
    names.push_back("dum " + std::to_string(v));
    char *du = double_underscores_new(series_name(v));
    char *l = g_strdup_printf(_("By %s"), du);
    labels.push_back(l);
    g_free(l);
    g_free(du);
  }
  // The rows are made after names and labels are complete. They hold pointers into those strings,
  // which could move while the vectors were still growing.
  std::vector<GtkRadioActionEntry> rows(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    // The radio value is the series number, with 0 for "none". Since "none" takes row 0, row i
    // belongs to dums[i - 1]: dummies 4 and 9 give the values 0, 4 and 9.
    rows[i] = {names[i].c_str(), nullptr, labels[i].c_str(),
               nullptr,          nullptr, i == 0 ? 0 : dums[i - 1]};
  }
  vwin_menu_add_radios(vwin, "/menubar/Graphs/ResidPlot/Separation", rows.data(),
                       static_cast<guint>(rows.size()), 0, G_CALLBACK(plot_dummy_call));
}

// Builds the Save menu from what the model holds. An item for a statistic is left out when its
// value is missing, so the menu differs between estimators, and the item that defines a new
// variable comes last after a separator.
void add_save_menu(ViewerWindow *vwin, Model *pmod) {
  const char *path = "/menubar/Save";
  const int ci = pmod->command;
  vwin_menu_add_items(vwin, path, model_data_base_items, G_N_ELEMENTS(model_data_base_items));
  if (vemzo_model_get_data(pmod, "ahat") != nullptr) {
    // Both tables save the same "ahat" data; option U decides whether the item is called
    // individual effects or per-unit constants.
    if (has_opt(pmod, 'U')) {
      vwin_menu_add_items(vwin, path, random_effects_data_items, 1);
    } else {
      vwin_menu_add_items(vwin, path, fixed_effects_data_items, 1);
    }
  }
  if (ci != CMD_GARCH) {
    if (!(ci == CMD_LOGIT && has_opt(pmod, 'M'))) {
      vwin_menu_add_items(vwin, path, ess_items, G_N_ELEMENTS(ess_items));
    }
    // A finite R-squared is not enough: the estimators listed below are refused the R-squared
    // items even when the field holds a number.
    bool rsq_ok = !na(pmod->r_squared);
    for (int no : {CMD_ARIMA, CMD_BIPROBIT, CMD_DURATION, CMD_GARCH, CMD_HECKIT, CMD_LAD, CMD_LOGIT,
                   CMD_MLE, CMD_NEGBIN, CMD_POISSON, CMD_PROBIT, CMD_TOBIT}) {
      rsq_ok = rsq_ok && ci != no;
    }
    if (rsq_ok) {
      vwin_menu_add_items(vwin, path, r_squared_items, G_N_ELEMENTS(r_squared_items));
    }
  }
  if (!na(pmod->log_likelihood)) {
    vwin_menu_add_items(vwin, path, lnl_data_items, 1);
  }
  // The three criteria are one group of items, so a single missing value leaves out all of them.
  if (!na(pmod->info_criteria[0]) && !na(pmod->info_criteria[1]) && !na(pmod->info_criteria[2])) {
    vwin_menu_add_items(vwin, path, criteria_items, G_N_ELEMENTS(criteria_items));
  }
  if (ci == CMD_GARCH) {
    vwin_menu_add_items(vwin, path, garch_data_items, 1);
  }
  vwin_menu_add_separator(vwin, path);
  vwin_menu_add_items(vwin, path, define_var_items, 1);
}

// Chooses the tests by the structure of the dataset first and the estimator second. On panel data
// OLS gets both panel tests, a panel model with option F just the groupwise one, and other
// estimators none. Otherwise TSLS has its own test, and the basic set depends on model_test_ok.
void add_hsk_menu(ViewerWindow *vwin, Model *pmod) {
  const char *path = "/menubar/Tests/Hsk";
  const int ci = pmod->command;
  if (data_is_panel()) {
    if (ci == CMD_OLS) {
      vwin_menu_add_items(vwin, path, panel_hsk_items, G_N_ELEMENTS(panel_hsk_items));
    } else if (ci == CMD_PANEL && has_opt(pmod, 'F')) {
      vwin_menu_add_items(vwin, path, panel_hsk_items + 1, 1);
    }
  } else if (ci == CMD_TSLS) {
    vwin_menu_add_items(vwin, path, ivreg_hsk_items, 1);
  } else if (model_test_ok(CMD_MODTEST, vemzo_opt('W'), pmod, dataset)) {
    vwin_menu_add_items(vwin, path, base_hsk_items, G_N_ELEMENTS(base_hsk_items));
    // White's full test adds squares and cross products. With a single regressor x there are no
    // cross products, so the squares-only version would repeat the full test on x and its square
    // and is greyed.
    if (pmod->n_coeffs == 1 || (pmod->has_const && pmod->n_coeffs == 2)) {
      flip(vwin->ui, "/menubar/Tests/Hsk/WhiteSquares", FALSE);
    }
  }
}

void add_ui_logged(GtkUIManager *ui, const char *desc, const char *what) {
  GError *err = nullptr;
  gtk_ui_manager_add_ui_from_string(ui, desc, -1, &err);
  if (err != nullptr) {
    g_message("%s: %s", what, err->message);
    g_error_free(err);
  }
}

void add_latex_menu(ViewerWindow *vwin, Model *pmod) {
  if (latex_ok < 0) {
    latex_ok = check_for_program(latex);
  }
  if (latex_ok == 0 || pmod->error != 0 || has_tauvec(pmod)) {
    GError *err = nullptr;
    // GTK returns a merge id that is above 0 on success, so 0 means that nothing was added and
    // there are no actions to supply.
    if (gtk_ui_manager_add_ui_from_string(vwin->ui, missing_tex_ui, -1, &err) == 0) {
      g_message("building menus failed: %s", err != nullptr ? err->message : "");
      g_clear_error(&err);
      return;
    }
    GtkActionGroup *group = gtk_action_group_new("MissingTeX");
    gtk_action_group_set_translation_domain(group, "vemzo");
    gtk_action_group_add_actions(group, missing_tex_items, G_N_ELEMENTS(missing_tex_items), vwin);
    gtk_ui_manager_insert_action_group(vwin->ui, group, 0);
    g_object_unref(group);
    flip(vwin->ui, "/menubar/LaTeX", FALSE);
    return;
  }
  GError *err = nullptr;
  if (gtk_ui_manager_add_ui_from_string(vwin->ui, full_tex_ui, -1, &err) == 0) {
    g_message("building LaTeX menu failed: %s", err != nullptr ? err->message : "");
    g_clear_error(&err);
    return;
  }
  GtkActionGroup *group = gtk_action_group_new("ModelTeX");
  gtk_action_group_set_translation_domain(group, "vemzo");
  gtk_action_group_add_actions(group, model_tex_items, G_N_ELEMENTS(model_tex_items), vwin);
  gtk_action_group_add_radio_actions(group, tex_eqn_items, G_N_ELEMENTS(tex_eqn_items),
                                     tex_eqn_opt == OPT_T ? 1 : 0, G_CALLBACK(set_tex_eqn_opt),
                                     vwin);
  gtk_ui_manager_insert_action_group(vwin->ui, group, 0);
  // The UI manager holds its own reference on the group after the insertion, so the one from
  // creation is dropped.
  g_object_unref(group);
  // The order matters: the first four paths concern equations and the last one tables. A LAD model
  // with coefficient intervals loses all five, while a model that cannot be printed as an equation
  // loses the first four and keeps its table options.
  const char *eqn_paths[] = {"/menubar/LaTeX/TeXView/EqnView", "/menubar/LaTeX/TeXCopy/EqnCopy",
                             "/menubar/LaTeX/TeXSave/EqnSave", "/menubar/LaTeX/EqnOpts",
                             "/menubar/LaTeX/TabOpts"};
  if (pmod->command == CMD_LAD && vemzo_model_get_data(pmod, "coeff_intervals") != nullptr) {
    for (const char *p : eqn_paths) {
      flip(vwin->ui, p, FALSE);
    }
  } else if (!command_ok_for_model(CMD_EQNPRINT, 0, pmod)) {
    for (int i = 0; i < 4; i++) {
      flip(vwin->ui, eqn_paths[i], FALSE);
    }
  }
}

void add_analysis_items(ViewerWindow *vwin, Model *pmod) {
  const int ci = pmod->command;
  if (ci == CMD_LOGIT) {
    if (vemzo_model_get_int(pmod, "multinom")) {
      add_item_to(vwin, "/menubar/Analysis", "mnlprobs", _("Outcome probabilities"),
                  G_CALLBACK(mnl_probs_callback));
    } else if (vemzo_model_get_int(pmod, "binary")) {
      add_item_to(vwin, "/menubar/Analysis", "OddsRatios", _("Odds ratios"),
                  G_CALLBACK(do_coeff_intervals));
    }
  }
  // The same bit of arma_flags makes analysis_menu_state grey the covariance item, so the two
  // tests have to stay in step.
  if (ci == CMD_ARIMA && (vemzo_model_get_int(pmod, "arma_flags") & 1)) {
    vwin_menu_add_separator(vwin, "/menubar/Analysis");
    add_item_to(vwin, "/menubar/Analysis", "x12aout", _("View X-12-ARIMA output"),
                G_CALLBACK(x12_output_callback));
  }
}

// The rows of the Tests menu by the model and the dataset; 0 when the Analysis rules are to
// be skipped.
int tests_menu_state(ViewerWindow *vwin, Model *pmod) {
  // Sets the sensitivity of each Tests item, first by the general rule and then by the exceptions
  // for single estimators. The return value tells model_menu_state whether to go on to the
  // Analysis items.
  GtkUIManager *ui = vwin->ui;
  const int ci = pmod->command;
  if (has_tauvec(pmod)) {
    flip(ui, "/menubar/Tests", FALSE);
    flip(ui, "/menubar/Save", FALSE);
    flip(ui, "/menubar/Analysis", FALSE);
    return 0;
  }
  // Here just the Tests menu is switched off. The result 1 lets the Analysis rules run for this
  // estimator.
  if (ci == CMD_MPOLS) {
    flip(ui, "/menubar/Tests", FALSE);
    return 1;
  }
  for (const GtkActionEntry &e : model_test_items) {
    std::string name = e.name;
    gboolean ok = FALSE;
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
      // For "modtest:a" the colon is at position 7, so the word is "modtest" and the letter
      // becomes A; "cusum:r" gives "cusum" and R. A character after the colon that is no letter
      // leaves the item greyed.
      std::string word = name.substr(0, std::min<size_t>(colon, 8));
      // the action names carry the option letter in lower case ("modtest:a" is --autocorr, A)
      const char letter = g_ascii_toupper(name[colon + 1]);
      ok = g_ascii_isupper(letter) &&
           model_test_ok(vemzo_command_number(word.c_str()), vemzo_opt(letter), pmod, dataset);
    } else if (name == "dwpval") {
      ok = !na(pmod->durbin_watson) &&
           (ci == CMD_OLS || (ci == CMD_PANEL && panel_DW_pval_ok(pmod)));
    } else if (name == "Hsk") {
      // A panel model with option U has no test here. For the others the option asked about
      // follows the data: P on panel data, W elsewhere.
      ok = (ci == CMD_PANEL && has_opt(pmod, 'U'))
               ? FALSE
               : model_test_ok(CMD_MODTEST, vemzo_opt(data_is_panel() ? 'P' : 'W'), pmod, dataset);
    } else {
      ok = model_test_ok(vemzo_command_number(name.c_str()), 0, pmod, dataset);
    }
    std::string path = "/menubar/Tests/" + name;
    flip(ui, path.c_str(), ok);
  }
  // The exceptions have to follow the loop, which sets each item from the general rule and would
  // overwrite them.
  if (ci == CMD_GARCH) {
    flip(ui, "/menubar/Tests/Hsk", FALSE);
  }
  if (ci == CMD_PROBIT && has_opt(pmod, 'E')) {
    flip(ui, "/menubar/Tests/modtest:n", FALSE);
  }
  if (vemzo_is_between_model(pmod)) {
    flip(ui, "/menubar/Tests/coeffsum", FALSE);
    flip(ui, "/menubar/Tests/Hsk", FALSE);
  }
  return 1;
}

// Most rules here can only grey an item and do not switch it on again, so several of them may name
// the same item in any order. ANOVA, Bootstrap, Collinearity and Leverage are set both ways on
// each call.
void analysis_menu_state(ViewerWindow *vwin, Model *pmod) {
  GtkUIManager *ui = vwin->ui;
  const int ci = pmod->command;
  if (ci == CMD_GMM || ci == CMD_MLE || ci == CMD_BIPROBIT) {
    flip(ui, "/menubar/Analysis/DisplayAFR", FALSE);
    flip(ui, "/menubar/Analysis/Forecasts", FALSE);
  }
  if (ci == CMD_LOGIT && vemzo_model_get_int(pmod, "multinom")) {
    flip(ui, "/menubar/Analysis/Forecasts", FALSE);
  }
  if (ci == CMD_PROBIT && has_opt(pmod, 'E')) {
    flip(ui, "/menubar/Analysis/Forecasts", FALSE);
  }
  if (pmod->n_coeffs == 1) {
    flip(ui, "/menubar/Analysis/ConfEllipse", FALSE);
  }
  if (ci == CMD_DPANEL || (ci == CMD_PANEL && !has_opt(pmod, 'P'))) {
    flip(ui, "/menubar/Analysis/Forecasts", FALSE);
  }
  // The table needs OLS with a constant and both sums of squares; one missing value is enough to
  // grey the item.
  flip(ui, "/menubar/Analysis/ANOVA",
       ci == CMD_OLS && pmod->has_const && !na(pmod->error_ss) && !na(pmod->total_ss));
  flip(ui, "/menubar/Analysis/Bootstrap", bootstrap_ok(ci));
  if (vemzo_model_get_int(pmod, "null-model")) {
    flip(ui, "/menubar/Analysis/ConfIntervals", FALSE);
    flip(ui, "/menubar/Analysis/Covariance", FALSE);
  }
  // Either ground will do: the model passes the check for the VIF command, or it already carries
  // covariance data.
  flip(ui, "/menubar/Analysis/Collinearity",
       model_test_ok(CMD_VIF, 0, pmod, dataset) || pmod->covariance_data != nullptr);
  flip(ui, "/menubar/Analysis/Leverage", model_test_ok(CMD_LEVERAGE, 0, pmod, dataset));
  if (ci == CMD_LAD && vemzo_model_get_data(pmod, "coeff_intervals") != nullptr) {
    flip(ui, "/menubar/Analysis/ConfIntervals", FALSE);
  }
  if (ci == CMD_ARIMA && (vemzo_model_get_int(pmod, "arma_flags") & 1)) {
    flip(ui, "/menubar/Analysis/Covariance", FALSE);
  }
  if (ci == CMD_GMM || ci == CMD_MLE || ci == CMD_BIPROBIT ||
      (vemzo_is_between_model(pmod) && pmod->estimation_dataset == nullptr)) {
    flip(ui, "/menubar/Graphs", FALSE);
  }
  if (ci == CMD_GMM || ci == CMD_BIPROBIT) {
    flip(ui, "/menubar/Save", FALSE);
  }
}

// These items stand or fall together with the sample. check_model_menu looks at Save/uhat alone to
// learn the state of the whole group, so they should be switched through sample_items_state and
// not one by one.
const char *const sample_series_items[] = {"/menubar/Analysis/Forecasts", "/menubar/Save/yhat",
                                           "/menubar/Save/uhat", "/menubar/Save/uhat2",
                                           "/menubar/Save/NewVar"};

void sample_items_state(GtkUIManager *ui, gboolean s) {
  for (const char *p : sample_series_items) {
    flip(ui, p, s);
  }
}

// A path without an action counts as insensitive, so a window that was given no Save items gives
// FALSE too.
bool action_sensitive(GtkUIManager *ui, const char *path) {
  GtkAction *a = gtk_ui_manager_get_action(ui, path);
  return a != nullptr && gtk_action_get_sensitive(a);
}

// The definition is read for the first model window and kept in model_ui for the later ones. A
// failed or empty read leaves model_ui NULL, so the next window tries again.
bool read_model_ui(void) {
  if (model_ui != nullptr) {
    return true;
  }
  // There is no separator between the directory and "ui", so vemzo_home() has to end with one.
  char *fname = g_strdup_printf("%sui%cvemzomodel.xml", vemzo_home(), '/');
  char *text = nullptr;
  int err = vemzo_file_get_contents(fname, &text, nullptr);
  g_free(fname);
  if (err || text == nullptr || *text == '\0') {
    g_free(text);
    return false;
  }
  model_ui = text;
  return true;
}

// Builds the menu bar in a fixed order: actions first, then the installed definition, then the
// items that depend on the model, and the sensitivity last. model_menu_state works on paths, so
// the items it switches must have been added before. model_ui must be loaded, which view_model
// ensures by calling read_model_ui.
void build_model_menus(ViewerWindow *vwin, Model *pmod) {
  GtkActionGroup *group = gtk_action_group_new("ModelActions");
  gtk_action_group_set_translation_domain(group, "vemzo");
  gtk_action_group_add_actions(group, model_items, G_N_ELEMENTS(model_items), vwin);
  gtk_action_group_add_actions(group, model_test_items, G_N_ELEMENTS(model_test_items), vwin);
  vwin->ui = gtk_ui_manager_new();
  gtk_ui_manager_insert_action_group(vwin->ui, group, 0);
  g_object_unref(group);
  add_ui_logged(vwin->ui, model_ui, "building menus failed");

  const int ci = pmod->command;
  // These three estimators get no items in Graphs and Save at all; analysis_menu_state greys their
  // Graphs menu.
  if (ci != CMD_GMM && ci != CMD_MLE && ci != CMD_BIPROBIT) {
    if (has_tauvec(pmod)) {
      add_tau_menu(vwin, pmod);
    } else {
      add_graphs_menu(vwin, pmod);
    }
    add_save_menu(vwin, pmod);
  }
  add_hsk_menu(vwin, pmod);
  add_latex_menu(vwin, pmod);
  if (!text_equation_ok(pmod)) {
    flip(vwin->ui, "/menubar/File/TextEqn", FALSE);
  }
  add_separation_menu(vwin, pmod);
  add_analysis_items(vwin, pmod);

  if (GTK_IS_WINDOW(vwin->window)) {
    gtk_window_add_accel_group(GTK_WINDOW(vwin->window), gtk_ui_manager_get_accel_group(vwin->ui));
  }
  vwin->mbar = gtk_ui_manager_get_widget(vwin->ui, "/menubar");
  model_menu_state(vwin);
  if (vwin->mbar != nullptr) {
    // Each press on the menu bar runs the sample check before the menu drops down, so the items
    // match the dataset as it is at that moment.
    g_signal_connect(vwin->mbar, "button-press-event", G_CALLBACK(check_model_menu), vwin);
    gtk_box_pack_start(GTK_BOX(vwin->vbox), vwin->mbar, FALSE, FALSE, 0);
  }
}

// The text of a plain-text equation: a coefficient or standard error "%#.3g" with the
// exponent written without its leading zeros.
std::string fmt3g(double x) {
  // The # flag keeps trailing zeros, so 0.5 becomes "0.500". 123456 is printed as "1.23e+05"; the
  // loop starts after the e and the sign and removes zeros up to the last digit, which gives
  // "1.23e+5".
  char buf[64];
  g_snprintf(buf, sizeof buf, "%#.3g", x);
  std::string s = buf;
  const size_t e = s.find_first_of("eE");
  if (e != std::string::npos && e + 2 < s.size()) {
    size_t d = e + 2;
    while (d + 1 < s.size() && s[d] == '0') {
      s.erase(d, 1);
    }
  }
  return s;
}

} // namespace

void window_print_action(GtkAction *, gpointer vwin) {
  window_print(nullptr, as_vwin(vwin));
}

// ---- The plain-text equation ------------------------------------------------------

int text_equation_ok(const Model *pmod) {
  if (pmod == nullptr) {
    return 0;
  }
  switch (pmod->command) {
  case CMD_AR1:
  case CMD_ARCH:
  case CMD_HSK:
  case CMD_LOGISTIC:
  case CMD_LOGIT:
  case CMD_OLS:
  case CMD_PANEL:
  case CMD_PROBIT:
  case CMD_TOBIT:
  case CMD_TSLS:
  case CMD_WLS:
    return 1;
  // A LAD model qualifies only without a tau vector.
  case CMD_LAD:
    return vemzo_model_get_data(pmod, "rq_tauvec") == nullptr;
  default:
    return 0;
  }
}

namespace {

// The sum of absolute residuals of a LAD fit: the model's "ladsum" item, else summed from its
// residuals over the estimation range.
double lad_abs_resid_sum(const Model *pmod) {
  const double stored = vemzo_model_get_double(pmod, "ladsum");
  // A stored value wins. Without residuals there is nothing to sum, so the missing value itself is
  // returned.
  if (!na(stored) || pmod->uhat == nullptr) {
    return stored;
  }
  double sum = 0;
  int n = 0;
  // The range is cut to the length of the residual array and missing residuals are skipped. When
  // none is left the result is NAN, not 0, so that text_print_equation leaves the phrase out.
  for (int t = pmod->sample_first; t <= pmod->sample_last && t < pmod->full_obs; t++) {
    if (t >= 0 && !na(pmod->uhat[t])) {
      sum += std::fabs(pmod->uhat[t]);
      n++;
    }
  }
  return n > 0 ? sum : NAN;
}

} // namespace

// Writes the equation in rows of five terms, each with a second line that holds the standard
// errors or t-ratios under the coefficients. The text is gathered in one string and sent to prn at
// the end, after the line with the number of observations and the fit statistics.
int text_print_equation(const Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  const bool tratio = (opt & OPT_T) != 0;
  std::string out = "\n";
  std::string line = "^" + std::string(vemzo_model_get_depvar_name(pmod, dset)) + " = ";
  const int k = pmod->n_coeffs;
  for (int row0 = 0; row0 < k; row0 += 5) {
    std::vector<size_t> cols;
    std::vector<std::string> pars;
    for (int i = row0; i < k && i < row0 + 5; i++) {
      const size_t w = line.size();
      // Columns where the parentheses open, one place left of the number so that the digits line
      // up. With "^y = 1.50" the constant starts at 5 and its parenthesis at 4. The next term
      // starts at 9 with space, sign and space, so its number is at 12 and its parenthesis at 11.
      cols.push_back(i == row0 ? (w > 0 ? w - 1 : 0) : w + 2);
      const double b = pmod->coeffs[i];
      if (i == 0 && pmod->has_const) {
        line += fmt3g(b);
      } else {
        char name[VNAMELEN * 2] = "";
        vemzo_model_get_param_name(pmod, dset, i, name);
        // The sign is written apart from the absolute value, so a coefficient of -0.5 reads " -
        // 0.500*x" and not " + -0.500*x".
        line += std::string(" ") + (b < 0 ? '-' : '+') + " " + fmt3g(std::fabs(b)) + "*" + name;
      }
      const double se = pmod->std_errors != nullptr ? pmod->std_errors[i] : NAN;
      if (na(se)) {
        pars.push_back("(NA)");
      } else {
        pars.push_back("(" + fmt3g(tratio ? b / se : se) + ")");
      }
    }
    out += line + "\n";
    // A continuation row starts with two blanks, which puts cols[0] at 1. Its first term begins
    // with space, sign and space, so 3 is added to bring the parenthesis to 4, just before the
    // number at 5.
    std::string pl(cols[0] + (row0 > 0 ? 3 : 0), ' ');
    for (size_t j = 0; j < pars.size(); j++) {
      // Pads up to the column of the term. When the text before has already run past that column,
      // nothing is added and the parenthesis follows directly.
      if (j > 0 && pl.size() < cols[j]) {
        pl.append(cols[j] - pl.size(), ' ');
      }
      pl += pars[j];
    }
    out += pl;
    if (row0 + 5 < k) {
      out += "\n\n";
      line = "  ";
    }
  }
  out += "\n\n";
  const bool ts = dset != nullptr &&
                  (dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES);
  char buf[256];
  g_snprintf(buf, sizeof buf, ts ? "T = %d" : "n = %d", pmod->n_used_obs);
  out += buf;
  if (pmod->command == CMD_LAD) {
    const double ladsum = lad_abs_resid_sum(pmod);
    if (!na(ladsum)) {
      g_snprintf(buf, sizeof buf, ", %s = %s ", _("sum of abs. residuals"), fmt3g(ladsum).c_str());
      out += buf;
    }
  } else {
    if (!na(pmod->adj_r_squared)) {
      g_snprintf(buf, sizeof buf, ", %s = %.3f ", _("R-squared"), pmod->r_squared);
      out += buf;
    } else if (!na(pmod->log_likelihood)) {
      g_snprintf(buf, sizeof buf, ", %s = %s ", _("loglikelihood"),
                 fmt3g(pmod->log_likelihood).c_str());
      out += buf;
    }
    const double rho = vemzo_model_get_double(pmod, "rho_gls");
    if (!na(rho)) {
      g_snprintf(buf, sizeof buf, ", rho = %.3f", rho);
      out += buf;
    }
  }
  out += "\n(";
  out += tratio ? _("t-ratios in parentheses") : _("standard errors in parentheses");
  out += ")\n";
  pputs(prn, out.c_str());
  return 0;
}

// ---- The window ------------------------------------------------------------------

void model_menu_state(ViewerWindow *vwin) {
  Model *pmod = vwin_model(vwin);
  if (pmod == nullptr || vwin->ui == nullptr) {
    return;
  }
  // A model with a tau vector gives 0 here: its whole Analysis menu is greyed already, so its
  // items need no setting.
  if (tests_menu_state(vwin, pmod)) {
    analysis_menu_state(vwin, pmod);
  }
}

// Takes over prn and destroys it on every path. The window takes the caller's reference on pmod;
// when no window can be made, that reference is dropped here, so the caller must not use the model
// afterwards without one of its own.
ViewerWindow *view_model(PrintBuffer *prn, Model *pmod, const char *title) {
  if (pmod == nullptr) {
    vemzo_print_destroy(prn);
    return nullptr;
  }
  ViewerWindow *vwin = nullptr;
  if (use_tabbed_model_viewer()) {
    char *label = g_strdup_printf(_("model %d"), pmod->id);
    vwin = viewer_tab_new(ROLE_MODEL, label, pmod);
    g_free(label);
  } else {
    char *own_title = title == nullptr ? g_strdup_printf(_("vemzo: model %d"), pmod->id) : nullptr;
    vwin = vemzo_viewer_new(ROLE_MODEL, title != nullptr ? title : own_title, pmod);
    g_free(own_title);
  }
  if (vwin == nullptr) {
    vemzo_print_destroy(prn);
    vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
    return nullptr;
  }

  if (read_model_ui()) {
    build_model_menus(vwin, pmod);
  } else {
    // A missing definition costs the window its menus, but the printed model is still shown.
    errbox(_("building menus failed"));
  }

  int width = 0, nlines = 0;
  if (prn != nullptr) {
    vemzo_print_get_size(prn, &width, &nlines);
  }
  // The text width follows the printed model when that is narrow, with two columns to spare: 60
  // becomes 62. An empty print or one of 70 columns and more gets 72.
  const int hsize = width >= 1 && width < 70 ? width + 2 : 72;
  create_text(vwin, hsize, 420, nlines, FALSE);
  text_table_setup(vwin->vbox, vwin->text);
  const char *raw = prn != nullptr ? vemzo_print_get_trimmed_buffer(prn) : "";
  // GTK text buffers accept valid UTF-8 only. The text is converted into a new string before prn,
  // which owns the original, is destroyed.
  char *text = text_to_valid_utf8(raw != nullptr ? raw : "", -1, nullptr);
  textview_set_text(vwin->text, text);
  g_free(text);
  vemzo_print_destroy(prn);
  g_object_set_data(G_OBJECT(vwin->text), "digits", GINT_TO_POINTER(get_vemzo_digits()));
  vwin->n_model_tests = pmod->n_tests;

  if (vwin->tab_toplevel != nullptr) {
    // the tabbed window shows the menu bar and passes the keys on
    tabwin_register_toolbar(vwin);
    gtk_widget_show_all(vwin->vbox);
    show_tabbed_viewer(vwin);
  } else {
    g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
    gtk_widget_show_all(vwin->vbox);
    gtk_widget_show(vwin->window);
  }
  cursor_to_top(vwin);
  gtk_widget_grab_focus(vwin->text);
  return vwin;
}

int latex_is_ok(void) {
  if (latex_ok < 0) {
    latex_ok = check_for_program(latex);
  }
  return latex_ok;
}

// To be called when the TeX program setting changes, since the cached answer belongs to the old
// program. Windows that are open already keep the LaTeX menu they were built with.
void latex_check_reset(void) {
  latex_ok = -1;
}

OptionFlags get_tex_eqn_opt(void) {
  return tex_eqn_opt;
}

void set_tex_eqn_opt(GtkRadioAction *, GtkRadioAction *current, gpointer) {
  tex_eqn_opt = gtk_radio_action_get_current_value(current) ? OPT_T : 0;
}

void plot_dummy_call(GtkRadioAction *, GtkRadioAction *current, gpointer p) {
  as_vwin(p)->active_var = gtk_radio_action_get_current_value(current);
}

// Runs before a menu opens and brings the sample-dependent items in line with the dataset. The
// result is FALSE on each path, so that GTK goes on to handle the press and opens the menu.
gboolean check_model_menu(GtkWidget *, GdkEventButton *, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  Model *pmod = vwin_model(vwin);
  if (pmod == nullptr || vwin->ui == nullptr || has_tauvec(pmod)) {
    return FALSE;
  }
  GtkUIManager *ui = vwin->ui;
  if (dataset == nullptr || dataset->values == nullptr) {
    for (const char *path :
         {"/menubar/File/SaveAsIcon", "/menubar/File/SaveAndClose", "/menubar/Edit/Copy",
          "/menubar/Tests", "/menubar/Graphs", "/menubar/Analysis"}) {
      flip(ui, path, FALSE);
    }
    return FALSE;
  }
  const int ci = pmod->command;
  if (ci == CMD_GMM || ci == CMD_MLE || ci == CMD_MPOLS || ci == CMD_BIPROBIT) {
    return FALSE;
  }
  const bool between = vemzo_is_between_model(pmod);
  if (model_sample_problem(pmod, dataset)) {
    // The items are greyed already, so the user has been told or asked before. Without this test
    // the message would come back with every press on the menu bar.
    if (!action_sensitive(ui, "/menubar/Save/uhat")) {
      return FALSE;
    }
    // A resampled model brings a notice and no question about restoring the sample; its tests,
    // graphs, bootstrap and fitted values are greyed as well as the series items.
    if (pmod->resampled) {
      infobox(_("The model sample differs from the dataset sample,\n"
                "so some menu options will be disabled."));
      sample_items_state(ui, FALSE);
      for (const char *path : {"/menubar/Tests", "/menubar/Analysis/DisplayAFR",
                               "/menubar/Analysis/Bootstrap", "/menubar/Graphs"}) {
        flip(ui, path, FALSE);
      }
    } else if (between || !maybe_set_sample_from_model(vwin)) {
      // Reached for a between model, which is not asked about, or when the user declined to
      // restore the model's sample or restoring it failed. After a successful restore the items
      // stay as they are.
      sample_items_state(ui, FALSE);
    }
    if (between) {
      flip(ui, "/menubar/Edit/Revise", FALSE);
    }
  } else if (!action_sensitive(ui, "/menubar/Save/uhat")) {
    // The samples agree again, so the group that was greyed earlier is switched back on.
    sample_items_state(ui, TRUE);
  }
  return FALSE;
}

// For a NULL pointer or another role the result is 0 as well, and t1 and t2 are left untouched.
// Callers therefore set both to 0 beforehand.
int model_get_t1_t2(void *ptr, int role, int *t1, int *t2) {
  if (ptr == nullptr) {
    return 0;
  }
  if (role == ROLE_MODEL) {
    const Model *pmod = static_cast<const Model *>(ptr);
    *t1 = pmod->dataset_sample_first;
    *t2 = pmod->dataset_sample_last;
    return 0;
  }
  if (role == ROLE_VAR || role == ROLE_VECM) {
    return vemzo_var_get_sample(static_cast<const VarSystem *>(ptr), t1, t2);
  }
  if (role == ROLE_SYSTEM) {
    const EquationSystem *sys = static_cast<const EquationSystem *>(ptr);
    *t1 = sys->sample_first;
    *t2 = sys->sample_last;
    return 0;
  }
  return 0;
}

namespace {

// Puts back a sub-sample that was in force before a failed attempt to restore the model's:
// its mask (when it had one) and its range.
void put_back_sample(Dataset *dset, const char *mask, int t1, int t2) {
  // The full sample comes first because the mask applies to the full dataset. The range follows
  // the mask, since its numbers count the observations of the masked dataset, and it is checked
  // against the length that dataset then has.
  if (restore_full_sample(dset, nullptr) != 0) {
    return;
  }
  if (mask != nullptr && restrict_sample_from_mask(mask, dset, vemzo_opt('P')) != 0) {
    return;
  }
  if (t1 >= 0 && t2 < dset->obs_count && t1 <= t2) {
    set_sample_range(dset, t1, t2);
  }
}

void sample_changed(void) {
  sample_related_menu_state();
  mark_session_changed();
  set_sample_label(dataset);
}

} // namespace

int maybe_set_sample_from_model(ViewerWindow *vwin) {
  // Returns 1 only when the dataset now has the model's sample, and 0 after a refusal or a
  // failure. Models with a mask are restored through that mask, the others by their range of
  // observations.
  if (vwin == nullptr || dataset == nullptr) {
    return 0;
  }
  const char *msg = _("The model sample differs from the dataset sample,\n"
                      "so some menu options will be disabled.\n\n"
                      "Do you want to restore the sample on which\n"
                      "this model was estimated?");
  // Only a Yes restores: closing the question leaves the dataset as the user had it.
  if (yes_no_dialog(nullptr, msg, vwin_toplevel(vwin)) != 0) {
    return 0;
  }

  Model *pmod = vwin_model(vwin);
  int err = 0;
  // The present state is saved before restore_full_sample drops it, so that a failed attempt can
  // be undone by put_back_sample.
  char *old_mask = copy_dataset_submask(dataset, &err);
  const bool had_mask = dataset_is_complex_subsampled(dataset);
  const int old_t1 = dataset->sample_first, old_t2 = dataset->sample_last;

  err = restore_full_sample(dataset, nullptr);
  if (err) {
    g_free(old_mask);
    gui_errmsg(err);
    return 0;
  }

  if (pmod != nullptr && pmod->sample_mask != nullptr) {
    // The mask covers the full dataset, so the lengths can be compared only after the full sample
    // is back. A different length means that the mask no longer fits these observations.
    if (pmod->sample_mask_len != dataset->obs_count) {
      vemzo_errmsg_set(_("The dataset has changed since the model was estimated"));
      err = E_DATA;
    } else {
      err = restrict_sample_from_mask(pmod->sample_mask, dataset, vemzo_opt('P'));
    }
    if (err) {
      put_back_sample(dataset, had_mask ? old_mask : nullptr, old_t1, old_t2);
      g_free(old_mask);
      gui_errmsg(err);
      sample_changed();
      return 0;
    }
    g_free(old_mask);
    char *line = g_strdup_printf("# restored sample from model %d\n", pmod->id);
    add_command_to_stack(line, 0);
    g_free(line);
    sample_changed();
    return 1;
  }
  g_free(old_mask);

  int t1 = 0, t2 = 0;
  model_get_t1_t2(vwin->data, vwin->role, &t1, &t2);
  // Both values were preset to 0, so two zeros mean that no range was supplied.
  if (t1 == 0 && t2 == 0) {
    put_back_sample(dataset, nullptr, old_t1, old_t2);
    gui_errmsg(E_DATA);
    return 0;
  }
  // The model used every observation, for example 0 to 99 of 100. The full sample is in force
  // already, so nothing is left but to record the command.
  if (t1 == 0 && t2 == dataset->obs_count - 1) {
    lib_command_strcpy("smpl --full");
    record_command_verbatim();
  } else {
    set_sample_range(dataset, t1, t2);
    char *line = pmod != nullptr ? g_strdup_printf("# restored sample from model %d\n", pmod->id)
                                 : g_strdup("# restored sample from model\n");
    add_command_to_stack(line, 0);
    g_free(line);
  }
  sample_changed();
  return 1;
}

void model_revise_callback(GtkAction *, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  Model *pmod = vwin_model(vwin);
  // A model with a sample problem opens the selector at once, without the question. For the other
  // windows the ranges are compared below, and refusing to restore the sample ends the action.
  if (pmod != nullptr && model_sample_problem(pmod, dataset)) {
    selector_from_model(vwin);
    return;
  }
  int t1 = 0, t2 = 0;
  if (model_get_t1_t2(vwin->data, vwin->role, &t1, &t2) == 0 && dataset != nullptr &&
      (t1 != dataset->sample_first || t2 != dataset->sample_last)) {
    if (!maybe_set_sample_from_model(vwin)) {
      return;
    }
  }
  selector_from_model(vwin);
}

void model_copy_callback(GtkAction *, gpointer p) {
  copy_format_dialog(as_vwin(p), 1);
}

void model_output_save(GtkAction *, gpointer p) {
  copy_format_dialog(as_vwin(p), 2);
}

void close_model(GtkAction *, gpointer p) {
  vemzo_viewer_destroy(as_vwin(p));
}

void text_eqn_callback(GtkAction *, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  Model *pmod = vwin_model(vwin);
  if (pmod == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // Option 0 asks for standard errors; the choice in the LaTeX menu has no effect on this text.
  int err = text_print_equation(pmod, dataset, 0, prn);
  if (err) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  char *title = vemzo_window_title(_("equation"));
  view_buffer_with_parent(vwin, prn, 78, 200, title, ROLE_PRINT, nullptr);
  g_free(title);
}

void midas_plot_callback(GtkAction *, gpointer) {
  not_available_yet(_("The plot of MIDAS coefficients"));
}

void arma_spectrum_callback(GtkAction *, gpointer) {
  not_available_yet(_("The ARMA spectrum plot"));
}

void tau_plot_call(GtkAction *, gpointer) {
  not_available_yet(_("The plot of a tau sequence"));
}

void mnl_probs_callback(GtkAction *, gpointer p) {
  Model *pmod = vwin_model(as_vwin(p));
  if (pmod == nullptr || dataset == nullptr) {
    return;
  }
  int err = 0;
  // The probabilities cover the model's own estimation range, so row r of the result belongs to
  // observation sample_first + r and not to row r of the dataset.
  Matrix *P = mn_logit_probabilities(pmod, pmod->sample_first, pmod->sample_last, dataset, &err);
  if (P == nullptr) {
    gui_errmsg(err != 0 ? err : E_DATA);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    vemzo_matrix_free(P);
    return;
  }
  const auto *yv = static_cast<const Matrix *>(vemzo_model_get_data(pmod, "yvals"));
  const int width = max_obs_marker_length(dataset);
  pprintf(prn, _("\nEstimated outcome probabilities for %s\n\n"),
          vemzo_model_get_depvar_name(pmod, dataset));
  pprintf(prn, "%*s", width, "");
  // The outcome values head the columns. They may come as a row or a column vector, and in both
  // cases rows times cols is their number.
  if (yv != nullptr && (yv->rows == 1 || yv->cols == 1)) {
    for (int j = 0; j < yv->rows * yv->cols; j++) {
      pprintf(prn, "%9g", yv->val[j]);
    }
  }
  pputc(prn, '\n');
  for (int r = 0; r < P->rows; r++) {
    char obs[OBSLEN];
    get_obs_string(obs, pmod->sample_first + r, dataset);
    pprintf(prn, "%-*s", width, obs);
    for (int j = 0; j < P->cols; j++) {
      // The matrix is stored by columns: with 3 rows, row 1 of column 2 is val[1 + 2 * 3], that is
      // val[7].
      const double x = P->val[r + j * P->rows];
      if (na(x)) {
        // A missing value prints nine blanks, the width of a number, so that the later columns
        // stay in line.
        pprintf(prn, "%9s", "");
      } else {
        pprintf(prn, "%9.4f", x);
      }
    }
    pputc(prn, '\n');
  }
  vemzo_matrix_free(P);
  view_buffer(prn, 78, 400, _("Outcome probabilities"), ROLE_PRINT, nullptr);
}

void x12_output_callback(GtkAction *, gpointer p) {
  Model *pmod = vwin_model(as_vwin(p));
  if (pmod == nullptr) {
    return;
  }
  auto *path = static_cast<char *>(vemzo_model_get_data(pmod, "x12a_output"));
  if (path == nullptr) {
    return;
  }
  const char *dot = strrchr(path, '.');
  // An ending of a dot and six characters is replaced by the model's id: "out.ab12cd" becomes
  // "out.5" for model 5. On the next call the short ending no longer matches, so the file is not
  // renamed again. When the rename fails, the old name is kept and shown.
  if (dot != nullptr && strlen(dot) == 7) {
    std::string renamed(path, static_cast<size_t>(dot - path));
    renamed += "." + std::to_string(pmod->id);
    if (vemzo_rename(path, renamed.c_str()) == 0) {
      char *copy = g_strdup(renamed.c_str());
      // The model is given the new name to hold, and path moves to that copy, because the string
      // it pointed to has been replaced in the model.
      vemzo_model_set_data(pmod, "x12a_output", copy, MODEL_DATA_STRING, strlen(copy) + 1);
      path = copy;
    }
  }
  view_file(path, 0, 0, 78, 350, ROLE_FILE_VIEW);
}

namespace {

void bundle_save_text(GtkMenuItem *, gpointer p) {
  model_output_save(nullptr, p);
}

} // namespace

// Builds the save menu of a bundle window: one item saves the text, the other saves the bundle as
// an icon. The second is made from an action that is also recorded in the window, so that its
// sensitivity can be changed later.
GtkWidget *make_bundle_save_menu(ViewerWindow *vwin) {
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(_("_Save text..."));
  g_signal_connect(item, "activate", G_CALLBACK(bundle_save_text), vwin);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  GtkAction *action =
      gtk_action_new("SaveAsIcon", _("Save bundle to session as _icon"), nullptr, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(bundle_add_as_icon), vwin);
  // a bundle a user variable holds is in the session already
  gtk_action_set_sensitive(action,
                           vwin->data == nullptr || get_user_var_by_data(vwin->data) == nullptr);
  // An item made from an action follows the action's sensitivity, so switching the recorded action
  // greys this item too.
  item = gtk_action_create_menu_item(action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  vwin_record_action(vwin, action);
  // the menu holds the recorded action for as long as it lives
  g_object_set_data_full(G_OBJECT(menu), "save-icon-action", action, g_object_unref);
  gtk_widget_show_all(menu);
  return menu;
}
