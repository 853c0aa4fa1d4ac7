// Menu callbacks: action names to command codes, and each code to its dialog,
// selector, chooser or operation. Targets that the program does not have yet
// are named in a "not available yet" box, so that no menu choice is ignored.
#include "commands/callbacks.h"

#include <cstdio>
#include <cstring>

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <vemzo/command.h>
#include <vemzo/model.h>
#include <vemzo/paths.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>

#include "commands/corrgm.h"
#include "commands/genr_cmds.h"
#include "commands/gui_exec.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/model_terms.h"
#include "commands/saveresults.h"
#include "commands/sysmodels.h"
#include "commands/transforms.h"
#include "commands/urtests.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dataopen.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "core/vemzo_actions.h"
#include "data/ssheet.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "dialogs/datawiz.h"
#include "dialogs/dialogs.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Row of the name-to-code tables below. The names are string literals, so a row owns nothing and
// nothing has to be freed.
struct NamedCode {
  const char *name;
  int code;
};

// Scans the table in order with an exact, case-sensitive match. A null name and an unlisted name
// both give the fallback, so the caller chooses what "unknown" means: 0 where it must be refused,
// a real code where there is a default.
int code_in(const NamedCode *table, size_t n, const char *name, int fallback) {
  if (name == nullptr) {
    return fallback;
  }
  for (size_t i = 0; i < n; i++) {
    if (strcmp(table[i].name, name) == 0) {
      return table[i].code;
    }
  }
  return fallback;
}

// Model actions that are not core words, or whose word means something else
// to the core ("blogit" is the logit estimator on a binary dependent).
const NamedCode model_codes[] = {
    {"PANEL_WLS", CMD_PANEL_WLS}, {"PANEL_B", CMD_PANEL_B},      {"ALAGSEL", CMD_ALAGSEL},
    {"VLAGSEL", CMD_VLAGSEL},     {"blogit", CMD_LOGIT},         {"ologit", CMD_OLOGIT},
    {"mlogit", CMD_MLOGIT},       {"bprobit", CMD_PROBIT},       {"oprobit", CMD_OPROBIT},
    {"reprobit", CMD_REPROBIT},   {"iv-liml", CMD_IV_LIML},      {"iv-gmm", CMD_IV_GMM},
    {"countmod", CMD_COUNTMOD},   {"pelka", CMD_REGULARIZED_LS}, {"FE_LOGISTIC", CMD_FE_LOGISTIC},
};

// The core words the Model menu offers directly.
const char *const model_words[] = {
    "ols",   "tsls",     "wls",      "hsk",      "mpols",  "anova",  "arima",
    "garch", "midasreg", "ar1",      "ar",       "panel",  "dpanel", "biprobit",
    "tobit", "heckit",   "duration", "logistic", "intreg", "lad",    "quantreg"};

// One selector action as the table stores it. A row sets either title or subject and leaves the
// other null; selector_action_lookup turns the row into a SelectorAction with a finished,
// translated title.
struct SelectorRow {
  const char *name;
  int code;
  SelectorKind kind;
  const char *title; // NULL: "vemzo: <subject>"
  // Read only when title is null.
  const char *subject;
  // Name of the completion callback, which selector_target turns into a function. The spelling
  // must agree with its table there, as nothing checks this when compiling.
  const char *target;
};

// The strings are only marked with N_() here and are translated at each lookup. VLAGSEL and
// ALAGSEL also stand in model_codes, so where such an action leads depends on which handler the
// menu item is connected to: model_callback opens the model dialog, call_selector a selector.
const SelectorRow selector_rows[] = {
    {"coint", CMD_COINT, SEL_SELECTION_DIALOG, N_("vemzo: cointegration test"), nullptr,
     "do_coint"},
    {"coint2", CMD_COINT2, SEL_SELECTION_DIALOG, N_("vemzo: cointegration test"), nullptr,
     "do_coint"},
    {"var", CMD_VAR, SEL_SELECTION_DIALOG, N_("vemzo: VAR"), nullptr, "do_vector_model"},
    {"vecm", CMD_VECM, SEL_SELECTION_DIALOG, N_("vemzo: VECM"), nullptr, "do_vector_model"},
    {"VLAGSEL", CMD_VLAGSEL, SEL_SELECTION_DIALOG, N_("vemzo: VAR lag selection"), nullptr,
     "do_vector_model"},
    {"ALAGSEL", CMD_ALAGSEL, SEL_SELECTION_DIALOG, N_("vemzo: ARIMA lag selection"), nullptr,
     "do_model"},
    {"add", CMD_ADD, SEL_SIMPLE_FOR_VIEWER, N_("vemzo: model tests"), nullptr, "do_add_omit"},
    {"omit", CMD_OMIT, SEL_SIMPLE_FOR_VIEWER, N_("vemzo: model tests"), nullptr, "do_add_omit"},
    {"coeffsum", CMD_COEFFSUM, SEL_SIMPLE_FOR_VIEWER, N_("vemzo: model tests"), nullptr,
     "do_coeff_sum"},
    {"ConfEllipse", CMD_CONF_ELLIPSE, SEL_SIMPLE_FOR_VIEWER, N_("vemzo: model tests"), nullptr,
     "do_confidence_region"},
    {"VarOmit", CMD_VAR_OMIT, SEL_SIMPLE_FOR_VIEWER, N_("vemzo: model tests"), nullptr,
     "do_VAR_omit"},
    {"TSPlot", CMD_TSPLOT, SEL_SIMPLE, N_("vemzo: define graph"), nullptr,
     "do_graph_from_selector"},
    {"ScatterPlot", CMD_SCATTERPLOT, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_graph_from_selector"},
    {"ImpulsePlot", CMD_IMPULSEPLOT, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_graph_from_selector"},
    {"FactorPlot", CMD_FACTORPLOT, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_dummy_graph"},
    {"FrischPlot", CMD_FRISCHPLOT, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_xyz_graph"},
    {"ThreeDPlot", CMD_THREEDPLOT, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_splot_from_selector"},
    {"MultiXY", CMD_SCATTERS, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_multi_plots"},
    {"MultiTS", CMD_MULTI_TS, SEL_SIMPLE, N_("vemzo: define graph"), nullptr, "do_multi_plots"},
    {"GR_BOX", CMD_GR_BOX, SEL_SIMPLE, N_("vemzo: define graph"), nullptr, "do_regular_boxplot"},
    {"GR_FBOX", CMD_GR_FBOX, SEL_SELECTION_DIALOG, N_("vemzo: define graph"), nullptr,
     "do_factorized_command"},
    {"GR_QQ", CMD_QQPLOT, SEL_SIMPLE, N_("vemzo: define graph"), nullptr, "do_qq_from_selector"},
    {"Fsummary", CMD_FSUMMARY, SEL_SELECTION_DIALOG, N_("vemzo: factorized statistics"), nullptr,
     "do_factorized_command"},
    {"loess", CMD_LOESS, SEL_SELECTION_DIALOG, nullptr, N_("Loess"), "do_nonparam_model"},
    {"nadarwat", CMD_NADARWAT, SEL_SELECTION_DIALOG, nullptr, N_("Nadaraya-Watson"),
     "do_nonparam_model"},
};

// An unlisted name is read as MQ_UHAT by fit_resid_code, so a new save action needs a row here to
// get its own code.
const NamedCode fit_resid_codes[] = {
    {"uhat", MQ_UHAT}, {"yhat", MQ_YHAT}, {"ahat", MQ_AHAT}, {"h", MQ_H}, {"uhat2", MQ_UHAT2}};

const NamedCode model_stat_codes[] = {
    {"ess", MQ_ESS}, {"rsq", MQ_RSQ}, {"se", MQ_SIGMA}, {"df", MQ_DF},     {"lnL", MQ_LNL},
    {"AIC", MQ_AIC}, {"BIC", MQ_BIC}, {"HQC", MQ_HQC},  {"trsq", MQ_TRSQ}, {"bundle", MQ_BUNDLE}};

// No row may have the code 0, because open_data takes 0 to mean that the name was not recognized.
const NamedCode open_codes[] = {{"OpenData", FC_OPEN_DATA},
                                {"AppendData", FC_APPEND_DATA},
                                {"AddMarkers", FC_OPEN_MARKERS},
                                {"RATSDB", FC_OPEN_RATS_DB},
                                {"PcGiveDB", FC_OPEN_PCGIVE_DB}};

// Datasets up to this size may be typed in by hand after naming a series.
constexpr int MANUAL_ENTRY_MAX_OBS = 5000;

// "<item> (<what it needs>) is not available yet".
void target_not_available(GtkAction *action, const char *target) {
  // The label is an allocated copy that this function must free. Without an action or a label, the
  // target alone is named in the box.
  char *item = action != nullptr ? action_display_name(action) : nullptr;
  if (item == nullptr) {
    not_available_yet(target);
  } else {
    // For the "VarOmit" action this gives the item's label followed by (the series selector
    // "vemzo: model tests").
    char *what = g_strdup_printf("%s (%s)", item, target);
    not_available_yet(what);
    g_free(what);
    g_free(item);
  }
}

// Runs for each way of answering the dialog, closing its window included. The dialog was not
// started with gtk_dialog_run, so it stays on screen until this handler destroys it. Help opens
// only after the warning has gone.
void midas_help_response(GtkDialog *dlg, gint response, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dlg));
  if (response == GTK_RESPONSE_HELP) {
    show_gui_help(CMD_MIDAS_LIST);
  }
}

// Non-modal: the user may go and look at the data with the warning open.
void no_midas_warning(void) {
  // GTK accepts a null parent, so the warning can also be shown without a main window.
  GtkWindow *parent = mdata != nullptr ? GTK_WINDOW(mdata->window) : nullptr;
  // The text goes through "%s", so that a percent sign in a translation is not read as a format.
  GtkWidget *dlg = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s",
                                          _("No MIDAS data were found in the current dataset"));
  gtk_dialog_add_button(GTK_DIALOG(dlg), _("_Help"), GTK_RESPONSE_HELP);
  gtk_window_set_title(GTK_WINDOW(dlg), _("vemzo: warning"));
  g_signal_connect(dlg, "response", G_CALLBACK(midas_help_response), nullptr);
  gtk_widget_show_all(dlg);
}

// The title in ea is already translated by edit_action_lookup and is only quoted here.
void edit_dialog_not_available(GtkAction *action, const EditAction &ea) {
  char *target = g_strdup_printf(_("the entry dialog \"%s\""), ea.title.c_str());
  target_not_available(action, target);
  g_free(target);
}

// A null action still gives a string, which the callers can compare and print. With an action, the
// string belongs to GTK and must not be freed.
const char *action_name(GtkAction *action) {
  return action != nullptr ? gtk_action_get_name(action) : "";
}

// The completion callbacks and OK functions the program has, by the names the dispatch
// tables give; NULL for a target that is not there yet.
SelectorCallback selector_target(const char *name) {
  // A name in selector_rows without a row here is no error: call_selector then shows the "not
  // available yet" box. That is how "do_model" (ALAGSEL) and "do_VAR_omit" (VarOmit) end at
  // present. Adding the function here is enough to bring such an action to life.
  static const struct {
    const char *name;
    SelectorCallback fn;
  } targets[] = {{"do_add_omit", do_add_omit},
                 {"do_coeff_sum", do_coeff_sum},
                 {"do_coint", do_coint},
                 {"do_confidence_region", do_confidence_region},
                 {"do_graph_from_selector", do_graph_from_selector},
                 {"do_multi_plots", do_multi_plots},
                 {"do_regular_boxplot", do_regular_boxplot},
                 {"do_qq_from_selector", do_qq_from_selector},
                 {"do_factorized_command", do_factorized_command},
                 {"do_dummy_graph", do_dummy_graph},
                 {"do_xyz_graph", do_xyz_graph},
                 {"do_splot_from_selector", do_splot_from_selector},
                 {"do_vector_model", do_vector_model},
                 {"do_nonparam_model", do_nonparam_model}};
  for (const auto &t : targets) {
    if (name != nullptr && strcmp(t.name, name) == 0) {
      return t.fn;
    }
  }
  return nullptr;
}

// Works like selector_target, for the OK functions of edit dialogs. Each target that
// edit_action_lookup hands out has a row here. Keep it so: genr_callback, minibuf_callback and the
// two revise functions pass the result to edit_dialog without testing it for null, and only
// vemzo_callback has a fallback.
EditOkFunc edit_target(const char *name) {
  static const struct {
    const char *name;
    EditOkFunc fn;
  } targets[] = {{"do_restrict", do_restrict},
                 {"do_minibuf", do_minibuf},
                 {"do_eqn_system", do_eqn_system},
                 {"do_nls_model", do_nls_model},
                 {"do_mle_model", do_mle_model},
                 {"do_gmm_model", do_gmm_model},
                 {"do_genr", do_genr},
                 {"do_global_setmiss", do_global_setmiss},
                 {"do_variable_setmiss", do_variable_setmiss}};
  for (const auto &t : targets) {
    if (name != nullptr && strcmp(t.name, name) == 0) {
      return t.fn;
    }
  }
  return nullptr;
}

} // namespace

// Looks in the program's own table first, then in the list of core words. The order lets the table
// decide what a name means: "blogit" becomes CMD_LOGIT there and the core is never asked about it.
int model_action_code(const char *name) {
  // 0 stands for "not in the table", so no row of model_codes may have that code.
  int code = code_in(model_codes, G_N_ELEMENTS(model_codes), name, 0);
  // A null name leaves here with 0, before strcmp could see it below.
  if (code != 0 || name == nullptr) {
    return code;
  }
  // The list acts as a filter: a word outside it gives 0 even if the core knows it as a command,
  // so that a command which is no estimator cannot open the model dialog.
  for (const char *word : model_words) {
    if (strcmp(word, name) == 0) {
      // The number is taken from the core, so the list of words has no codes to keep in step with
      // it.
      return vemzo_command_number(name);
    }
  }
  return 0;
}

// Writes to *out only on a match. SelectorAction gives target no initial value, so a caller must
// not read it after a false result.
bool selector_action_lookup(const char *name, SelectorAction *out) {
  if (name == nullptr) {
    return false;
  }
  for (const SelectorRow &row : selector_rows) {
    if (strcmp(row.name, name) == 0) {
      out->code = row.code;
      out->kind = row.kind;
      if (row.title != nullptr) {
        // Translated at the time of the call, so the title follows the language then in force.
        out->title = _(row.title);
      } else {
        // The frame and the subject are translated separately and then joined: the "loess" row
        // gives "vemzo: Loess" in English.
        char *t = g_strdup_printf(_("vemzo: %s"), _(row.subject));
        out->title = t;
        g_free(t);
      }
      // Points to a string literal, so it stays valid however long the caller keeps the
      // SelectorAction.
      out->target = row.target;
      return true;
    }
  }
  return false;
}

// Compares the name with one action after another. Only "GENR" and "VSETMISS" look at the dataset,
// and only "VSETMISS" at active_var; the rest have fixed texts, so callers may pass 0 for the
// series. When the result is false, *out is left as it was.
bool edit_action_lookup(const char *name, const Dataset *dset, int active_var, EditAction *out) {
  if (name == nullptr) {
    return false;
  }
  // Fills every field of *out, so an EditAction that is used again keeps nothing from an earlier
  // lookup. It returns true, which lets each branch below fill and leave in one statement.
  auto set = [out](int code, const char *title, std::string info, const char *target, bool wdata,
                   EditHook hook, bool top) {
    out->code = code;
    out->title = title;
    out->info = std::move(info);
    out->target = target;
    out->window_data = wdata;
    out->hook = hook;
    out->toplevel_parent = top;
    return true;
  };
  if (strcmp(name, "GENR") == 0) {
    // No dataset counts as 0 observations and so gets the longer prompt. With a dataset, 5000
    // observations still offer manual entry and 5001 do not.
    int n = dset != nullptr ? dset->obs_count : 0;
    const char *info =
        n <= MANUAL_ENTRY_MAX_OBS
            ? _("Enter formula for new variable\n(or just a name, to enter data manually)")
            : _("Enter formula for new variable");
    return set(CMD_GENR, _("vemzo: add var"), info, "do_genr", true, EDIT_HOOK_NAME, false);
  }
  if (strcmp(name, "VSETMISS") == 0) {
    const char *vname = "";
    // Guards the array index: with a series_count of 4, only 1 to 3 are looked up. Series 0 is
    // left out too, and 0 is also what vemzo_callback passes when it has no window to ask.
    if (dset != nullptr && active_var > 0 && active_var < dset->series_count) {
      vname = dset->series_names[active_var];
    }
    char *info =
        g_strdup_printf(_("Enter value to be read as \"missing\"\nfor the variable \"%s\""), vname);
    // The copy must be made before the buffer is freed on the next line.
    std::string s = info;
    g_free(info);
    return set(CMD_VSETMISS, _("vemzo: missing code"), s, "do_variable_setmiss", true,
               EDIT_HOOK_NONE, false);
  }
  if (strcmp(name, "GSETMISS") == 0) {
    return set(CMD_GSETMISS, _("vemzo: missing code"), _("Enter value to be read as \"missing\":"),
               "do_global_setmiss", true, EDIT_HOOK_NONE, false);
  }
  // This action and the next three ("mle", "nls", "system") set window_data to false, so from the
  // menu their dialogs get no data pointer. The revise functions use that same argument of
  // edit_dialog to pass the model or system being edited.
  if (strcmp(name, "gmm") == 0) {
    return set(CMD_GMM, _("vemzo: GMM"), _("GMM: Specify function and orthogonality conditions:"),
               "do_gmm_model", false, EDIT_HOOK_TEXT, false);
  }
  if (strcmp(name, "mle") == 0) {
    return set(CMD_MLE, _("vemzo: maximum likelihood"),
               _("MLE: Specify function, and derivatives if possible:"), "do_mle_model", false,
               EDIT_HOOK_TEXT, false);
  }
  if (strcmp(name, "nls") == 0) {
    return set(CMD_NLS, _("vemzo: nonlinear least squares"),
               _("NLS: Specify function, and derivatives if possible:"), "do_nls_model", false,
               EDIT_HOOK_TEXT, false);
  }
  if (strcmp(name, "system") == 0) {
    return set(CMD_SYSTEM, _("vemzo: simultaneous equations system"),
               _("Specify simultaneous equations:"), "do_eqn_system", false, EDIT_HOOK_TEXT, false);
  }
  // The one action that asks for the calling window's top-level as the dialog's parent.
  if (strcmp(name, "restrict") == 0) {
    return set(CMD_RESTRICT, _("vemzo: linear restrictions"), _("Specify restrictions:"),
               "do_restrict", true, EDIT_HOOK_NONE, true);
  }
  if (strcmp(name, "MINIBUF") == 0) {
    return set(CMD_MINIBUF, _("vemzo: command entry"), _("Type a command:"), "do_minibuf", true,
               EDIT_HOOK_NONE, false);
  }
  return false;
}

int fit_resid_code(const char *name) {
  return code_in(fit_resid_codes, G_N_ELEMENTS(fit_resid_codes), name, MQ_UHAT);
}

// Any name not in the table is read as MQ_ESS, so a new statistic needs its row in
// model_stat_codes.
int model_stat_code(const char *name) {
  return code_in(model_stat_codes, G_N_ELEMENTS(model_stat_codes), name, MQ_ESS);
}

int open_data_code(const char *name) {
  return code_in(open_codes, G_N_ELEMENTS(open_codes), name, 0);
}

// FC_SAVE_DATA stores the data over its own file without a chooser,
// FC_SAVE_DATA_AS asks for a new name that the data then carry,
// FC_SAVE_DATA_COPY writes a copy under another name. "Save data as" must
// rename, never just copy.
int fsave_code(const char *name) {
  static const NamedCode codes[] = {{"SaveDataAs", FC_SAVE_DATA_AS}, {"ExportData", CMD_EXPORT}};
  // The result mixes chooser codes with one command code, CMD_EXPORT. file_save tells them apart
  // by value alone, so the two kinds of number must stay distinct, as 163 and 318 or 319 are.
  return code_in(codes, G_N_ELEMENTS(codes), name, FC_SAVE_DATA);
}

// Tries each anchor in turn and stops at the first complete group. For an anchor at series 3 with
// m = 3, series 4 must have period 2 and series 5 period 1. An anchor whose group fails is passed
// over, and the search goes on with the next series.
int dataset_has_midas_data(const Dataset *dset) {
  if (dset == nullptr) {
    return 0;
  }
  // Series 0 is never examined as an anchor.
  for (int v = 1; v < dset->series_count; v++) {
    if (!series_is_midas_anchor(dset, v)) {
      continue;
    }
    int m = series_get_midas_freq(dset, v);
    // The last member of the group is series v + m - 1. With v = 3 and m = 3 that is series 5, so
    // series_count must be at least 6; this test keeps the loop below from asking about series
    // beyond the end.
    if (m < 1 || v + m - 1 >= dset->series_count) {
      continue;
    }
    bool ok = true;
    // With m = 1 the loop does not run and ok stays true, so an anchor alone counts as a group.
    for (int i = 1; i < m && ok; i++) {
      ok = series_get_midas_period(dset, v + i) == m - i;
    }
    if (ok) {
      return 1;
    }
  }
  return 0;
}

// An unknown name is reported on stderr only, with no message box.
void model_callback(GtkAction *action, gpointer) {
  const char *name = action_name(action);
  int code = model_action_code(name);
  if (code == 0) {
    fprintf(stderr, "model_callback: unrecognized action '%s'\n", name);
    return;
  }
  // Tested before the dialog opens, since a MIDAS regression cannot be specified without such
  // series. No other estimator is held back here.
  if (code == CMD_MIDASREG && !dataset_has_midas_data(dataset)) {
    no_midas_warning();
    return;
  }
  modelspec_dialog(code);
}

// Looks up the action, finds the function behind its target and opens the selector that fits its
// kind. Each of the three openings needs a known callback; whatever matches none of them ends at
// the box at the bottom.
void call_selector(GtkAction *action, gpointer data) {
  SelectorAction sa;
  if (!selector_action_lookup(action_name(action), &sa)) {
    errbox(_("call_selector: code was not recognized"));
    return;
  }
  SelectorCallback cb = selector_target(sa.target);
  auto *vwin = static_cast<ViewerWindow *>(data);
  // This kind also needs the calling window. Without one the action is not turned into another
  // kind of selector but falls through to the "not available yet" box.
  if (cb != nullptr && sa.kind == SEL_SIMPLE_FOR_VIEWER && vwin != nullptr) {
    simple_selection_for_viewer(sa.code, sa.title.c_str(), cb, vwin);
    return;
  }
  if (cb != nullptr && sa.kind == SEL_SIMPLE) {
    simple_selection(sa.code, sa.title.c_str(), cb, nullptr);
    return;
  }
  if (cb != nullptr && sa.kind == SEL_SELECTION_DIALOG) {
    selection_dialog(sa.code, sa.title.c_str(), nullptr, cb);
    return;
  }
  char *target = g_strdup_printf(_("the series selector \"%s\""), sa.title.c_str());
  target_not_available(action, target);
  g_free(target);
}

// Shared handler of the edit-dialog actions. Here data must be a ViewerWindow or null, as the cast
// checks nothing.
void vemzo_callback(GtkAction *action, gpointer data) {
  const char *name = action_name(action);
  EditAction ea;
  int active = 0;
  auto *vwin = static_cast<ViewerWindow *>(data);
  // The calling window's active series goes before the main window's, so that "VSETMISS" names the
  // series chosen where the action was used.
  if (vwin != nullptr) {
    active = vwin->active_var;
  } else if (mdata != nullptr) {
    active = mdata->active_var;
  }
  if (!edit_action_lookup(name, dataset, active, &ea)) {
    fprintf(stderr, "vemzo_callback: unrecognized action '%s'\n", name);
    return;
  }
  EditOkFunc ok = edit_target(ea.target);
  if (ok != nullptr) {
    // The parent is set only when the action wants one and there is a calling window; otherwise it
    // is null.
    GtkWidget *parent = ea.toplevel_parent && vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
    // The title and prompt pointers belong to the local ea and are valid only until this function
    // returns.
    edit_dialog(ea.code, ea.title.c_str(), ea.info.c_str(), "", ok, ea.window_data ? vwin : nullptr,
                ea.hook, parent);
    return;
  }
  edit_dialog_not_available(action, ea);
}

void fit_resid_callback(GtkAction *action, gpointer data) {
  save_fit_resid(static_cast<ViewerWindow *>(data), fit_resid_code(action_name(action)));
}

void model_stat_callback(GtkAction *action, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  // The window is read for its data pointer below, so a null one must stop here. That pointer is
  // taken to be a Model without a check, which limits this handler to model windows.
  if (vwin != nullptr) {
    add_model_stat(static_cast<Model *>(vwin->data), model_stat_code(action_name(action)), vwin);
  }
}

void open_data(GtkAction *action, gpointer) {
  // Comes before the name is looked at, so a locked dataset stops all the actions here, appending
  // data and adding markers included.
  if (dataset_locked()) {
    return;
  }
  int code = open_data_code(action_name(action));
  if (code == 0) {
    fprintf(stderr, "open_data: unrecognized action '%s'\n", action_name(action));
    return;
  }
  file_selector(code, FC_SRC_NONE, nullptr);
}

// Data that can go back to their own file: a native file of the user's
// (not imported, not one of the installation's samples).
bool saves_over_own_file(void) {
  // All conditions must hold: a file name is set, the file is marked as the user's, and none of
  // the three excluding flags is on. An imported file fails even though it has a name, and so do
  // data with DATA_SESSION set.
  return datafile[0] != '\0' && (data_status & DATA_USER_FILE) &&
         !(data_status & (DATA_IMPORTED | DATA_SAMPLE_FILE | DATA_SESSION));
}

// Sorts a save code to its chooser or export dialog. The window-text branch takes all codes from
// FC_SAVE_GNUPLOT to FC_SAVE_TEXT as a range, so it depends on their numeric order: a new code
// placed between the two would also be saved as window text.
void file_save(ViewerWindow *vwin, int code) {
  // Must come before the branches below, which act on the changed code. New data saved with 318 go
  // on as 319 and ask for a name.
  if (code == FC_SAVE_DATA && !saves_over_own_file()) {
    code = FC_SAVE_DATA_AS; // there is no file of their own to go back to
  }
  if (code == FC_SAVE_DATA) {
    file_selector(code, FC_SRC_NONE, nullptr);
  } else if (code == CMD_EXPORT || code == FC_EXPORT_CSV) {
    data_export_selection_wrapper(code);
  } else if (code == FC_SAVE_DATA_AS || code == FC_SAVE_DATA_COPY) {
    file_selector(code, FC_SRC_NONE, nullptr);
  } else if (code == FC_SAVE_SCRIPT || code == FC_SAVE_OUTPUT_TEXT || code == FC_SAVE_FILE_VIEW ||
             (code >= FC_SAVE_GNUPLOT && code <= FC_SAVE_TEXT)) {
    // the window's text is what these save (a file view's too)
    file_selector(code, vwin != nullptr ? FC_SRC_VIEWER : FC_SRC_NONE, vwin);
  } else if (code == FC_SAVE_TEX) {
    // Passes what the window holds rather than the window itself, unlike the text branch above.
    file_selector(code, FC_SRC_OTHER, vwin != nullptr ? vwin->data : nullptr);
  } else {
    errbox(_("Sorry, this item not yet implemented!"));
  }
}

void fsave_callback(GtkAction *action, gpointer data) {
  file_save(static_cast<ViewerWindow *>(data), fsave_code(action_name(action)));
}

void newdata_callback(GtkAction *, gpointer) {
  // Stops a new dataset from being set up while the current one is locked.
  if (dataset_locked()) {
    return;
  }
  new_data_structure_dialog();
}

// Opens the same dialog as "GENR" in vemzo_callback but with no window as its data. The lookup
// result is not tested because the name is a constant that edit_action_lookup knows; if it is
// renamed there, it must change here and in the table of names too.
void genr_callback(GtkAction *, gpointer) {
  EditAction ea;
  edit_action_lookup("GENR", dataset, mdata != nullptr ? mdata->active_var : 0, &ea);
  edit_dialog(ea.code, ea.title.c_str(), ea.info.c_str(), "", edit_target(ea.target), nullptr,
              ea.hook, nullptr);
}

void minibuf_callback(GtkAction *, gpointer) {
  EditAction ea;
  edit_action_lookup("MINIBUF", dataset, 0, &ea);
  edit_dialog(ea.code, ea.title.c_str(), ea.info.c_str(), "", edit_target(ea.target), nullptr,
              ea.hook, nullptr);
}

// Uses the texts of the menu action for the same estimator, but starts from the model's own
// specification instead of a blank entry.
void revise_nl_model(Model *pmod, GtkWidget *parent) {
  const char *name = nullptr;
  // A null model takes the default branch, like any estimator other than these three, and no
  // dialog opens.
  switch (pmod != nullptr ? pmod->command : 0) {
  case CMD_NLS:
    name = "nls";
    break;
  case CMD_MLE:
    name = "mle";
    break;
  case CMD_GMM:
    name = "gmm";
    break;
  default:
    return;
  }
  EditAction ea;
  if (!edit_action_lookup(name, dataset, 0, &ea)) {
    return;
  }
  // The text stays the model's property and is not freed here. A model without it opens an empty
  // editor.
  const char *text = static_cast<const char *>(vemzo_model_get_data(pmod, "nlinfo"));
  edit_dialog(ea.code, ea.title.c_str(), ea.info.c_str(), text != nullptr ? text : "",
              edit_target(ea.target), pmod, EDIT_HOOK_TEXT, parent);
}

void revise_system_model(EquationSystem *sys, GtkWidget *parent) {
  EditAction ea;
  // A null system is caught before the lookup; nothing opens in that case.
  if (sys == nullptr || !edit_action_lookup("system", dataset, 0, &ea)) {
    return;
  }
  char *text = equation_system_spec_text(sys, dataset);
  edit_dialog(ea.code, ea.title.c_str(), ea.info.c_str(), text, edit_target(ea.target), sys,
              EDIT_HOOK_TEXT, parent);
  // Unlike the text in revise_nl_model, this one was built for the call and is owned here. It is
  // gone once the function returns, so the dialog cannot go on using this pointer.
  g_free(text);
}

void model_genr_callback(GtkAction *, gpointer data) {
  model_genr_dialog(static_cast<ViewerWindow *>(data));
}

// Asks for the kind of boxplot, then names the choice in a "not available yet" box; no plot is
// drawn here.
void menu_boxplot_callback(int v) {
  const char *opts[] = {N_("Simple boxplot"), N_("With confidence interval for median"),
                        N_("Factorized")};
  int ret = radio_dialog(_("vemzo: define graph"), nullptr, opts, 3, 0, 0, nullptr);
  // A negative answer means that the dialog was cancelled, so no box follows.
  if (ret < 0) {
    return;
  }
  const char *vname =
      (dataset != nullptr && v > 0 && v < dataset->series_count) ? dataset->series_names[v] : "";
  char *what = nullptr;
  // 2 is the position of "Factorized" in opts; 0 and 1 share the other message. Reordering opts
  // means changing this test.
  if (ret == 2) {
    what = g_strdup_printf(_("Factorized boxplot of %s (the series selector)"), vname);
  } else {
    what = g_strdup_printf(_("Boxplot of %s"), vname);
  }
  not_available_yet(what);
  g_free(what);
}

void open_script_callback(GtkAction *, gpointer) {
  file_selector(FC_OPEN_SCRIPT, FC_SRC_NONE, nullptr);
}

void boxplot_callback(GtkAction *, gpointer) {
  menu_boxplot_callback(mdata != nullptr ? mdata->active_var : 0);
}

// With exactly two series selected in the main window the selector is skipped; any other number,
// or no list, opens it to ask for them.
void xcorrgm_callback(GtkAction *, gpointer) {
  int *list = main_window_selection_as_list();
  // The first element of the list is its length. The answer is kept in two because the list is
  // freed before it is used.
  bool two = list != nullptr && list[0] == 2;
  vemzo_list_free(list);
  if (two) {
    do_xcorrgm(nullptr);
  } else {
    char *title = vemzo_window_title(_("cross-correlogram"));
    simple_selection(CMD_XCORRGM, title, do_xcorrgm, nullptr);
    g_free(title);
  }
}

// Packs the numbers of the usable folders at the front of choices, so an entry's position and its
// folder number can differ: with only the personal folder writable the result is {1, 2} and 2 is
// returned. With both it is {0, 1, 2}, with neither 0 and nothing is written.
int vpk_start_choices(bool system_writable, bool personal_writable, int choices[3]) {
  int n = 0;
  if (system_writable) {
    choices[n++] = 0;
  }
  if (personal_writable) {
    choices[n++] = 1;
  }
  // n is still 0 here only if neither folder was writable, so a question, when asked, has at least
  // two answers.
  if (n > 0) {
    choices[n++] = 2;
  }
  return n;
}

void edit_vpk_callback(GtkAction *, gpointer) {
  // "functions" is appended without a separator, so both base paths have to end in one.
  std::string folders[2] = {std::string(vemzo_home()) + "functions",
                            std::string(vemzo_dotdir()) + "functions"};
  int choices[3];
  // g_access gives 0 when access is granted. A folder that does not exist fails the test as well
  // and is not offered.
  int n = vpk_start_choices(g_access(folders[0].c_str(), W_OK) == 0,
                            g_access(folders[1].c_str(), W_OK) == 0, choices);
  // Indexed by folder number, not by position in the question, so the order must match the numbers
  // that vpk_start_choices writes.
  const char *labels[] = {N_("system vpk directory"), N_("personal vpk directory"),
                          N_("current working directory")};
  // Stays in force when no question is asked, so the chooser then starts in the working folder.
  int where = 2;
  if (n > 0) {
    const char *opts[3];
    for (int i = 0; i < n; i++) {
      opts[i] = labels[choices[i]];
    }
    // The answer is a position in opts and has to go back through choices to become a folder
    // number. With choices {1, 2}, answer 0 means folder 1, the personal one.
    int ret = radio_dialog(_("Open .vpk file"), _("Start looking in:"), opts, n, 0, 0, nullptr);
    // Cancelling the question also cancels the chooser.
    if (ret < 0) {
      return;
    }
    where = choices[ret];
  }
  // the working folder is the chooser's own start
  file_selector_with_startdir(FC_EDIT_PACKAGE, where < 2 ? folders[where].c_str() : nullptr,
                              nullptr);
}
