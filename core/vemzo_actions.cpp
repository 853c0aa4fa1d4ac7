// The main window's actions. Rows whose work is not part of the program yet
// lead to action_not_available, so that no menu choice is silently ignored;
// each such row takes its own callback as that work arrives.
#include "core/vemzo_actions.h"

#include <cstdio>
#include <string>

#include <glib/gi18n.h>

#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/console.h"
#include "commands/corrgm.h"
#include "commands/dataattrs.h"
#include "commands/gui_plots.h"
#include "commands/listdef.h"
#include "commands/plugin_runs.h"
#include "commands/reshape.h"
#include "commands/selstats.h"
#include "commands/subsample.h"
#include "commands/summaries.h"
#include "commands/transforms.h"
#include "commands/urtests.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/about.h"
#include "core/filelists.h"
#include "core/fonts.h"
#include "core/instance.h"
#include "core/treeutils.h"
#include "core/update.h"
#include "core/vemzo.h"
#include "core/varlist.h"
#include "core/prefsdlg.h"
#include "core/workdir.h"
#include "data/matrix_edit.h"
#include "data/ssheet.h"
#include "dialogs/compactdlg.h"
#include "dialogs/datawiz.h"
#include "dialogs/filters.h"
#include "dialogs/calculator.h"
#include "dialogs/rangedlg.h"
#include "dialogs/transforms.h"
#include "dialogs/varinfo.h"
#include "models/session.h"
#include "platform/platform.h"
#include "plots/colors.h"
#include "windows/filelists.h"
#include "windows/helpsys.h"
#include "windows/pdfhelp.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Placeholder callback for rows that have no work of their own yet. Giving them a real function
// matters because GTK connects nothing when an entry's callback is null, so choosing such an item
// would then do nothing at all. To bring a row to life, replace this value in that row alone. The
// macro is used only by the table below and is undefined right after it, so the short name cannot
// clash with later code.
#define NA G_CALLBACK(action_not_available)

// GTK calls an "activate" handler with the action and a data pointer, while the dialog function is
// called without arguments. This wrapper, like several below, bridges the two. The table could not
// reveal a mismatch, because G_CALLBACK casts every function to one generic type and the compiler
// no longer checks the parameters.
void data_structure_callback(GtkAction *, gpointer) {
  data_structure_dialog();
}

// Data > Edit values: the sheet of the selected series, or of all of them
// when none is selected.
void spreadsheet_edit(GtkAction *, gpointer) {
  // The count is read when the item is chosen, not when the menu is built. With a count of 0 the
  // sheet opens in SHEET_EDIT_ALL mode; a count of 1 is already enough for SHEET_EDIT_SELECTED.
  show_spreadsheet(mdata_selection_count() > 0 ? SHEET_EDIT_SELECTED : SHEET_EDIT_ALL);
}

// Needed so that the matrix function gets a null pointer as its argument. If that function were
// put in the table directly, its first parameter would receive the GtkAction pointer instead, and
// the cast in G_CALLBACK would hide the wrong type from the compiler.
void new_matrix_callback(GtkAction *, gpointer) {
  gui_new_matrix(nullptr);
}

// Works on the one active variable and takes no account of how many series are selected, unlike
// spreadsheet_edit, which decides by the selection count. The variable is looked up at the moment
// of the click, so the dialog gets whichever one is active then.
void edit_attributes_callback(GtkAction *, gpointer) {
  varinfo_dialog(mdata_active_var());
}

// A fresh copy of the program, which never hands over to this one.
void new_instance_callback(GtkAction *, gpointer) {
  // Stays empty unless the spawn call fills it in. That emptiness is what later selects the
  // generic message, so nothing else should be written here before the test.
  std::string err;
  const char *prog = get_vemzo_binary_path();
  // The order of the two tests matters: an empty program path ends the evaluation at once, so no
  // process is started with an empty name. Any nonzero result from the spawn call counts as
  // failure. The new process gets "-n" as its only argument, so no data file or session name is
  // passed on to it. On success nothing is reported.
  if (*prog == '\0' || platform_spawn_async({prog, "-n"}, nullptr, &err) != 0) {
    // Two failures meet here. With an empty path the spawn was never tried, err is still empty and
    // the translated generic text is shown. After a failed spawn the text in err is shown if there
    // is any, otherwise the generic one again, so the box is never blank for want of a reason.
    errbox(err.empty() ? _("Couldn't start a new vemzo instance") : err.c_str());
  }
}

void update_check_callback(GtkAction *, gpointer) {
  update_query();
}

// Passes the main window on as the third argument, or null while mdata is not set. The test has to
// come before the member access, since reading window through a null mdata would crash. The window
// is fetched anew on each call, so no stale copy of the pointer is kept here.
void prefs_general_callback(GtkAction *, gpointer) {
  run_preferences_dialog(0, mdata != nullptr ? mdata->window : nullptr);
}

void workdir_callback(GtkAction *, gpointer) {
  workdir_dialog0();
}

// Unlike the wrappers around it, this one passes the action on. The rows FixedFont and MenuFont
// share this callback, and the action is the only part of the call that differs between them;
// dropping it would leave font_selector with no way to tell which font was asked for.
void font_callback(GtkAction *action, gpointer) {
  font_selector(action);
}

// Kept apart from font_callback because the scale selector is called without arguments: only one
// row, FontScale, leads here, so there is nothing to tell apart and the action can be dropped.
void font_scale_callback(GtkAction *, gpointer) {
  font_scale_selector();
}

// Follows the same rule as prefs_general_callback: the main window is passed when mdata exists and
// null otherwise, so the call itself does not depend on the main window being there.
void about_callback(GtkAction *, gpointer) {
  about_dialog(mdata != nullptr ? mdata->window : nullptr);
}

// The columns are name, stock icon, label, accelerator, tooltip and callback. A null callback
// marks a row that only opens a submenu. Names must be unique within an action group and are
// case-sensitive: "Summary" is a submenu but "summary" is a command, and "Panel" and "panel"
// differ likewise. Labels may repeat, as "_Binary..." does for blogit and bprobit. Many rows share
// one callback, which can tell them apart only by the action it receives, so renaming a row may
// change what its callback does. Menu paths are built from names too.
const GtkActionEntry main_entries[] = {
    // Submenus.
    {"File", nullptr, N_("_File"), nullptr, nullptr, nullptr},
    {"OpenDataMenu", nullptr, N_("_Open data"), nullptr, nullptr, nullptr},
    {"ScriptFiles", nullptr, N_("_Script files"), nullptr, nullptr, nullptr},
    {"NewScript", "gtk-new", N_("_New script"), nullptr, nullptr, nullptr},
    {"SessionFiles", nullptr, N_("_Session files"), nullptr, nullptr, nullptr},
    {"Databases", nullptr, N_("_Databases"), nullptr, nullptr, nullptr},
    {"DBnomics", "vemzo-dbnomics", "DB.NOMICS", nullptr, nullptr, nullptr},
    {"Packages", nullptr, N_("_Function packages"), nullptr, nullptr, nullptr},
    {"AddonResources", nullptr, N_("_Resource from addon"), nullptr, nullptr, nullptr},
    {"Tools", nullptr, N_("_Tools"), nullptr, nullptr, nullptr},
    {"Preferences", nullptr, N_("_Preferences"), nullptr, nullptr, nullptr},
    {"NistTest", nullptr, N_("_NIST test suite"), nullptr, nullptr, nullptr},
    {"Data", nullptr, N_("_Data"), nullptr, nullptr, nullptr},
    {"View", nullptr, N_("_View"), nullptr, nullptr, nullptr},
    {"GraphVars", nullptr, N_("_Graph specified vars"), nullptr, nullptr, nullptr},
    {"MultiPlots", nullptr, N_("_Multiple graphs"), nullptr, nullptr, nullptr},
    {"Summary", nullptr, N_("_Summary statistics"), nullptr, nullptr, nullptr},
    {"Add", nullptr, N_("_Add"), nullptr, nullptr, nullptr},
    {"Time", nullptr, N_("_Time"), nullptr, nullptr, nullptr},
    {"Panel", nullptr, N_("_Panel"), nullptr, nullptr, nullptr},
    {"Sample", nullptr, N_("_Sample"), nullptr, nullptr, nullptr},
    {"Variable", nullptr, N_("_Variable"), nullptr, nullptr, nullptr},
    {"URTests", nullptr, N_("_Unit root tests"), nullptr, nullptr, nullptr},
    {"Filter", nullptr, N_("_Filter"), nullptr, nullptr, nullptr},
    {"Model", nullptr, N_("_Model"), nullptr, nullptr, nullptr},
    {"ivreg", nullptr, N_("_Instrumental variables"), nullptr, nullptr, nullptr},
    {"LinearModels", nullptr, N_("Other _linear models"), nullptr, nullptr, nullptr},
    {"TSModels", nullptr, N_("_Univariate time series"), nullptr, nullptr, nullptr},
    {"AR-GLS", nullptr, N_("_AR errors (GLS)"), nullptr, nullptr, nullptr},
    {"TSMulti", nullptr, N_("_Multivariate time series"), nullptr, nullptr, nullptr},
    {"PanelModels", nullptr, N_("_Panel"), nullptr, nullptr, nullptr},
    {"LimdepModels", nullptr, N_("_Limited dependent variable"), nullptr, nullptr, nullptr},
    {"logit", nullptr, N_("_Logit"), nullptr, nullptr, nullptr},
    {"probit", nullptr, N_("_Probit"), nullptr, nullptr, nullptr},
    {"RobustModels", nullptr, N_("_Robust estimation"), nullptr, nullptr, nullptr},
    {"Help", nullptr, N_("_Help"), nullptr, nullptr, nullptr},

    // File: data, scripts, sessions, databases, packages.
    {"OpenData", "gtk-open", N_("_User file..."), nullptr, nullptr, G_CALLBACK(open_data)},
    {"AppendData", nullptr, N_("_Append data..."), nullptr, nullptr, G_CALLBACK(open_data)},
    {"RATSDB", "gtk-open", N_("_RATS..."), nullptr, nullptr, G_CALLBACK(open_data)},
    {"PcGiveDB", "gtk-open", N_("_PcGive..."), nullptr, nullptr, G_CALLBACK(open_data)},
    {"DisplayDataFiles", "gtk-open", N_("_Sample file..."), nullptr, nullptr,
     G_CALLBACK(show_files)},
    {"DisplayScripts", "gtk-open", N_("_Example scripts..."), nullptr, nullptr,
     G_CALLBACK(show_files)},
    {"NativeDB", "gtk-open", N_("_Vemzo native..."), nullptr, nullptr, G_CALLBACK(show_files)},
    {"RemoteDB", "gtk-network", N_("On _database server..."), nullptr, nullptr,
     G_CALLBACK(show_files)},
    {"DBNbrowse", nullptr, N_("_Browse..."), nullptr, nullptr, NA},
    {"LocalVpk", "gtk-open", N_("On _local machine..."), nullptr, nullptr, NA},
    {"RemoteVpk", "gtk-network", N_("On _server..."), nullptr, nullptr, NA},
    {"Addons", nullptr, N_("_Addons..."), nullptr, nullptr, NA},
    {"SaveData", "gtk-save", N_("_Save data"), nullptr, nullptr, G_CALLBACK(fsave_callback)},
    {"SaveDataAs", "gtk-save-as", N_("Save data _as..."), nullptr, nullptr,
     G_CALLBACK(fsave_callback)},
    {"ExportData", nullptr, N_("_Export data..."), nullptr, nullptr, G_CALLBACK(fsave_callback)},
    {"MailData", "vemzo-mail", N_("Send To..."), nullptr, nullptr, NA},
    {"NewData", "gtk-new", N_("_New data set"), nullptr, nullptr, G_CALLBACK(newdata_callback)},
    {"ClearData", "gtk-clear", N_("C_lear data set"), nullptr, nullptr, NA},
    {"NewInstance", "gtk-new", N_("New vemzo instance"), nullptr, nullptr,
     G_CALLBACK(new_instance_callback)},
    {"WorkingDir", nullptr, N_("_Working directory..."), nullptr, nullptr,
     G_CALLBACK(workdir_callback)},
    {"OpenScript", "gtk-open", N_("_User file..."), nullptr, nullptr,
     G_CALLBACK(open_script_callback)},
    {"VemzoScript", nullptr, N_("vemzo script"), nullptr, nullptr, G_CALLBACK(new_script_callback)},
    {"GnuplotScript", nullptr, N_("gnuplot script"), nullptr, nullptr,
     G_CALLBACK(new_script_callback)},
    {"RScript", nullptr, N_("R script"), nullptr, nullptr, G_CALLBACK(new_script_callback)},
    {"OctaveScript", nullptr, N_("Octave script"), nullptr, nullptr,
     G_CALLBACK(new_script_callback)},
    {"PyScript", nullptr, N_("Python script"), nullptr, nullptr, G_CALLBACK(new_script_callback)},
    {"JuliaScript", nullptr, N_("Julia script"), nullptr, nullptr, G_CALLBACK(new_script_callback)},
    {"OxScript", nullptr, N_("Ox program"), nullptr, nullptr, G_CALLBACK(new_script_callback)},
    {"StataScript", nullptr, N_("Stata program"), nullptr, nullptr,
     G_CALLBACK(new_script_callback)},
    {"lpsolveScript", nullptr, N_("lpsolve script"), nullptr, nullptr,
     G_CALLBACK(new_script_callback)},
    {"OpenSession", "gtk-open", N_("_Open session..."), nullptr, nullptr,
     G_CALLBACK(open_session_callback)},
    {"SaveSession", "gtk-save", N_("_Save session"), nullptr, nullptr,
     G_CALLBACK(save_session_callback)},
    {"SaveSessionAs", "gtk-save-as", N_("Save session _as..."), nullptr, nullptr,
     G_CALLBACK(save_session_callback)},
    {"DBNseries", nullptr, N_("_Specific series..."), nullptr, nullptr, NA},
    {"InstallPkg", nullptr, N_("_Install package..."), nullptr, nullptr, NA},
    {"EditVpk", "gtk-edit", N_("_Edit package..."), nullptr, nullptr,
     G_CALLBACK(edit_vpk_callback)},
    {"NewVpk", "gtk-new", N_("_New package"), nullptr, nullptr, NA},
    {"UploadVpk", "gtk-network", N_("_Upload package..."), nullptr, nullptr, NA},
    {"EditSpec", "gtk-edit", N_("Edit _spec file..."), nullptr, nullptr, NA},
    {"Quit", "gtk-quit", nullptr, nullptr, nullptr, G_CALLBACK(menu_exit_check)},

    // Tools.
    {"PrefsGeneral", "gtk-preferences", N_("_General..."), nullptr, nullptr,
     G_CALLBACK(prefs_general_callback)},
    {"FontScale", "gtk-zoom-in", N_("Font _scaling..."), nullptr, nullptr,
     G_CALLBACK(font_scale_callback)},
    {"FixedFont", "gtk-select-font", N_("_Fixed font..."), nullptr, nullptr,
     G_CALLBACK(font_callback)},
    {"MenuFont", "gtk-select-font", N_("_Menu font..."), nullptr, nullptr,
     G_CALLBACK(font_callback)},
    {"StatsTables", nullptr, N_("_Statistical tables"), nullptr, nullptr,
     G_CALLBACK(stats_calculator)},
    {"PValues", nullptr, N_("_P-value finder"), nullptr, nullptr, G_CALLBACK(stats_calculator)},
    {"DistGraphs", nullptr, N_("_Distribution graphs"), nullptr, nullptr,
     G_CALLBACK(stats_calculator)},
    {"PlotCurve", nullptr, N_("Plot a _curve"), nullptr, nullptr, G_CALLBACK(stats_calculator)},
    {"TestStats", nullptr, N_("_Test statistic calculator"), nullptr, nullptr,
     G_CALLBACK(stats_calculator)},
    {"NonparamTests", nullptr, N_("_Nonparametric tests"), nullptr, nullptr,
     G_CALLBACK(stats_calculator)},
    {"AddRandom", nullptr, N_("_Random variable..."), nullptr, nullptr,
     G_CALLBACK(stats_calculator)},
    {"SetSeed", nullptr, N_("_Seed for random numbers"), nullptr, nullptr,
     G_CALLBACK(rand_seed_callback)},
    {"CommandLog", nullptr, N_("_Command log"), nullptr, nullptr, G_CALLBACK(view_command_log)},
    {"ShowConsole", nullptr, N_("_vemzo console"), nullptr, nullptr,
     G_CALLBACK(vemzo_show_console)},
    {"Gnuplot", nullptr, N_("_Gnuplot"), nullptr, nullptr, NA},
    {"StartR", nullptr, N_("Start GNU _R"), nullptr, nullptr, G_CALLBACK(start_R_callback)},
    {"ColorTool", nullptr, N_("_Color tool"), nullptr, nullptr, G_CALLBACK(show_color_tool)},
    {"NistBasic", nullptr, N_("_Basic"), nullptr, nullptr, NA},
    {"NistVerbose", nullptr, N_("_Verbose"), nullptr, nullptr, NA},
    {"NistVVerbose", nullptr, N_("Very _verbose"), nullptr, nullptr, NA},
    {"NewMatrix", nullptr, N_("Define _matrix..."), nullptr, nullptr,
     G_CALLBACK(new_matrix_callback)},

    // Data.
    {"DataSelectAll", nullptr, N_("Select _all"), "<control>A", nullptr,
     G_CALLBACK(mdata_select_all)},
    {"DefineList", nullptr, N_("_Define or edit list..."), nullptr, nullptr,
     G_CALLBACK(gui_define_list)},
    {"SelectList", nullptr, N_("Set _selection from list..."), nullptr, nullptr,
     G_CALLBACK(mdata_select_list)},
    {"DisplayValues", nullptr, N_("_Display values"), nullptr, nullptr,
     G_CALLBACK(display_selected)},
    {"EditValues", nullptr, N_("_Edit values"), nullptr, nullptr, G_CALLBACK(spreadsheet_edit)},
    {"AddObs", nullptr, N_("_Add observations..."), nullptr, nullptr, G_CALLBACK(do_add_obs)},
    {"RemoveObs", nullptr, N_("_Remove extra observations"), nullptr, nullptr,
     G_CALLBACK(do_remove_obs)},
    {"DataInfo", nullptr, N_("Dataset _info"), nullptr, nullptr, G_CALLBACK(dataset_info)},
    {"StringTables", nullptr, N_("_String tables"), nullptr, nullptr, G_CALLBACK(string_tables)},
    {"DataMarkers", nullptr, N_("Observation _markers..."), nullptr, nullptr,
     G_CALLBACK(markers_callback)},
    {"VarLabels", nullptr, N_("_Variable labels..."), nullptr, nullptr,
     G_CALLBACK(labels_callback)},
    {"DataStructure", nullptr, N_("Dataset s_tructure..."), nullptr, nullptr,
     G_CALLBACK(data_structure_callback)},
    {"DataCompact", nullptr, N_("_Compact data..."), nullptr, nullptr,
     G_CALLBACK(do_compact_dataset)},
    {"DataExpand", nullptr, N_("_Expand data..."), nullptr, nullptr, G_CALLBACK(do_expand_dataset)},
    {"DataTranspose", nullptr, N_("_Transpose data..."), nullptr, nullptr,
     G_CALLBACK(gui_transpose_data)},
    {"DataSort", nullptr, N_("S_ort data..."), nullptr, nullptr, G_CALLBACK(gui_sort_data)},
    {"DataPaste", nullptr, N_("_Paste from clipboard..."), nullptr, nullptr,
     G_CALLBACK(mdata_handle_paste)},
    {"GSETMISS", nullptr, N_("Set _missing value code..."), nullptr, nullptr,
     G_CALLBACK(vemzo_callback)},
    {"VSETMISS", nullptr, N_("Set missing _value code..."), nullptr, nullptr,
     G_CALLBACK(vemzo_callback)},
    {"GENR", nullptr, N_("Define _new variable..."), nullptr, nullptr, G_CALLBACK(vemzo_callback)},
    {"nls", nullptr, N_("_Nonlinear Least Squares..."), nullptr, nullptr,
     G_CALLBACK(vemzo_callback)},
    {"mle", nullptr, N_("_Maximum likelihood..."), nullptr, nullptr, G_CALLBACK(vemzo_callback)},
    {"gmm", nullptr, N_("_GMM..."), nullptr, nullptr, G_CALLBACK(vemzo_callback)},
    {"system", nullptr, N_("_Simultaneous equations..."), nullptr, nullptr,
     G_CALLBACK(vemzo_callback)},

    // View.
    {"IconView", nullptr, N_("_Icon view"), nullptr, nullptr, G_CALLBACK(view_session)},
    {"MapPlot", nullptr, N_("_Map..."), nullptr, nullptr, NA},
    {"TSPlot", nullptr, N_("_Time series plot..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"ScatterPlot", nullptr, N_("X-Y _scatter..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"ImpulsePlot", nullptr, N_("X-Y with _impulses..."), nullptr, nullptr,
     G_CALLBACK(call_selector)},
    {"FactorPlot", nullptr, N_("X-Y with _factor separation..."), nullptr, nullptr,
     G_CALLBACK(call_selector)},
    {"FrischPlot", nullptr, N_("X-Y with _control..."), nullptr, nullptr,
     G_CALLBACK(call_selector)},
    {"GR_BOX", nullptr, N_("_Boxplots..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"GR_FBOX", nullptr, N_("_Factorized boxplot..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"GR_QQ", nullptr, N_("_Q-Q plot..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"ThreeDPlot", nullptr, N_("_3D plot..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"MultiXY", nullptr, N_("_X-Y scatters..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"MultiTS", nullptr, N_("_Time series..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"Fsummary", nullptr, N_("_Factorized..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"ALAGSEL", nullptr, N_("ARIMA _lag selection..."), nullptr, nullptr,
     G_CALLBACK(call_selector)},
    {"var", nullptr, N_("_Vector Autoregression..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"VLAGSEL", nullptr, N_("VAR _lag selection..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"vecm", nullptr, N_("V_ECM..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"coint2", nullptr, N_("_Johansen test..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"coint", nullptr, N_("_Engle-Granger test..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"loess", nullptr, N_("_Loess..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"nadarwat", nullptr, N_("_Nadaraya-Watson..."), nullptr, nullptr, G_CALLBACK(call_selector)},
    {"summary", nullptr, N_("_Selected variables"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"corr", nullptr, N_("_Correlation matrix"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"xtab", nullptr, N_("Cross _Tabulation"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"pca", nullptr, N_("_Principal components"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"mahal", nullptr, N_("Mahalanobis _distances"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"VarSummary", nullptr, N_("_Summary statistics"), nullptr, nullptr,
     G_CALLBACK(menu_op_action)},
    {"normtest", nullptr, N_("_Normality test"), nullptr, nullptr, G_CALLBACK(menu_op_action)},
    {"xcorrgm", nullptr, N_("C_ross-correlogram"), nullptr, nullptr, G_CALLBACK(xcorrgm_callback)},

    // Add.
    {"logs", nullptr, N_("_Logs of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"square", nullptr, N_("_Squares of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"stdize", nullptr, N_("S_tandardize selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"lags", nullptr, N_("L_ags of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"diff", nullptr, N_("_First differences of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"ldiff", nullptr, N_("Log _differences of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"sdiff", nullptr, N_("S_easonal differences of selected variables"), nullptr, nullptr,
     G_CALLBACK(logs_etc_callback)},
    {"pcdiff", nullptr, N_("_Percent changes..."), nullptr, nullptr, G_CALLBACK(pcdiff_callback)},
    {"idxvals", nullptr, N_("_Index values..."), nullptr, nullptr, G_CALLBACK(idxvals_callback)},
    {"AddIndex", nullptr, N_("_Index variable"), nullptr, nullptr, G_CALLBACK(add_index)},
    {"AddTime", nullptr, N_("_Time trend"), nullptr, nullptr, G_CALLBACK(add_index)},
    {"AddUnit", nullptr, N_("_Unit index"), nullptr, nullptr, G_CALLBACK(add_index)},
    {"PeriodDums", nullptr, N_("_Periodic dummies"), nullptr, nullptr, G_CALLBACK(add_dummies)},
    {"UnitDums", nullptr, N_("_Unit dummies"), nullptr, nullptr, G_CALLBACK(add_dummies)},
    {"TimeDums", nullptr, N_("_Time dummies"), nullptr, nullptr, G_CALLBACK(add_dummies)},
    {"dummify", nullptr, N_("_Dummies for selected discrete variables..."), nullptr, nullptr,
     G_CALLBACK(add_dummies)},
    {"RangeDum", nullptr, N_("_Range dummy..."), nullptr, nullptr, G_CALLBACK(range_dummy_dialog)},

    // Sample.
    {"SMPL", nullptr, N_("_Set range..."), nullptr, nullptr, G_CALLBACK(sample_range_dialog)},
    {"SMPLRAND", nullptr, N_("R_andom sub-sample..."), nullptr, nullptr,
     G_CALLBACK(sample_range_dialog)},
    {"FullRange", nullptr, N_("_Restore full range"), nullptr, nullptr,
     G_CALLBACK(restore_sample_callback)},
    {"ShowSample", nullptr, N_("S_how status"), nullptr, nullptr, G_CALLBACK(show_sample_callback)},
    {"SMPLBOOL", nullptr, N_("_Restrict, based on criterion..."), nullptr, nullptr,
     G_CALLBACK(sample_restrict_dialog)},
    {"SampleWReplace", nullptr, N_("Resample with _replacement..."), nullptr, nullptr,
     G_CALLBACK(gui_resample_data)},
    {"DropMissing", nullptr, N_("Drop observations with _missing values..."), nullptr, nullptr,
     G_CALLBACK(drop_missing_data)},
    {"PermaSample", nullptr, N_("Make sub-sample _permanent"), nullptr, nullptr,
     G_CALLBACK(perma_sample_callback)},
    {"CountMissing", nullptr, N_("_Count missing values"), nullptr, nullptr,
     G_CALLBACK(count_missing)},

    // Variable.
    {"VarDisplay", nullptr, N_("_Display values"), nullptr, nullptr, G_CALLBACK(display_var)},
    {"FreqDist", nullptr, N_("_Frequency distribution..."), nullptr, nullptr,
     G_CALLBACK(freq_dist_callback)},
    {"Density", nullptr, N_("Estimated _density plot..."), nullptr, nullptr,
     G_CALLBACK(density_callback)},
    {"boxplot", nullptr, N_("_Boxplot"), nullptr, nullptr, G_CALLBACK(boxplot_callback)},
    {"qqplot", nullptr, N_("Normal _Q-Q plot..."), nullptr, nullptr, NA},
    {"Gini", nullptr, N_("_Gini coefficient"), nullptr, nullptr, NA},
    {"rmplot", nullptr, N_("_Range-mean graph"), nullptr, nullptr, NA},
    {"VarTSPlot", nullptr, N_("_Time series plot"), nullptr, nullptr, G_CALLBACK(ts_plot_callback)},
    {"PanPlot", nullptr, N_("_Panel plot..."), nullptr, nullptr, G_CALLBACK(ts_plot_callback)},
    {"adf", nullptr, N_("_Augmented Dickey-Fuller test"), nullptr, nullptr,
     G_CALLBACK(ur_callback)},
    {"dfgls", nullptr, N_("ADF-_GLS test"), nullptr, nullptr, G_CALLBACK(ur_callback)},
    {"kpss", nullptr, N_("_KPSS test"), nullptr, nullptr, G_CALLBACK(ur_callback)},
    {"levinlin", nullptr, N_("_Levin-Lin-Chu test"), nullptr, nullptr, G_CALLBACK(ur_callback)},
    {"fractint", nullptr, N_("_Fractional integration"), nullptr, nullptr, NA},
    {"corrgm", nullptr, N_("_Correlogram"), nullptr, nullptr, G_CALLBACK(corrgm_callback)},
    {"pergm", nullptr, N_("_Periodogram"), nullptr, nullptr, G_CALLBACK(series_pergm_callback)},
    {"FilterSMA", nullptr, N_("_Simple moving average"), nullptr, nullptr,
     G_CALLBACK(filter_callback)},
    {"FilterEMA", nullptr, N_("_Exponential moving average"), nullptr, nullptr,
     G_CALLBACK(filter_callback)},
    {"FilterHP", nullptr, N_("_Hodrick-Prescott"), nullptr, nullptr, G_CALLBACK(filter_callback)},
    {"FilterBK", nullptr, N_("_Baxter-King"), nullptr, nullptr, G_CALLBACK(filter_callback)},
    {"FilterBW", nullptr, N_("B_utterworth"), nullptr, nullptr, G_CALLBACK(filter_callback)},
    {"FilterPoly", nullptr, N_("_Polynomial trend"), nullptr, nullptr, G_CALLBACK(filter_callback)},
    {"FilterFD", nullptr, N_("_Fractional difference"), nullptr, nullptr,
     G_CALLBACK(filter_callback)},
    {"X12A", nullptr, N_("_X-12-ARIMA analysis"), nullptr, nullptr, G_CALLBACK(do_tramo_x12a)},
    {"Tramo", nullptr, N_("_TRAMO analysis"), nullptr, nullptr, G_CALLBACK(do_tramo_x12a)},
    {"Hurst", nullptr, N_("_Hurst exponent"), nullptr, nullptr, NA},
    {"BDS", nullptr, N_("_BDS nonlinearity test"), nullptr, nullptr,
     G_CALLBACK(series_bds_callback)},
    {"tdisagg", nullptr, N_("_Temporal disaggregation..."), nullptr, nullptr,
     G_CALLBACK(tdisagg_callback)},
    {"EditAttrs", nullptr, N_("_Edit attributes"), nullptr, nullptr,
     G_CALLBACK(edit_attributes_callback)},

    // Model.
    {"ols", nullptr, N_("_Ordinary Least Squares..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"tsls", nullptr, N_("_Two-Stage Least Squares..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"iv-liml", nullptr, N_("_Limited-Information ML..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"iv-gmm", nullptr, N_("_GMM..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"wls", nullptr, N_("_Weighted Least Squares..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"hsk", nullptr, N_("_Heteroskedasticity corrected..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"pelka", nullptr, N_("_Regularized least squares..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"mpols", nullptr, N_("High _precision OLS..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"anova", nullptr, N_("_ANOVA..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"arima", nullptr, N_("_ARIMA..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"garch", nullptr, N_("_GARCH..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"midasreg", nullptr, N_("_MIDAS..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"ar1", nullptr, N_("AR(_1)..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"ar", nullptr, N_("_Higher-order AR errors..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"panel", nullptr, N_("_Fixed or random effects..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"PANEL_WLS", nullptr, N_("_Weighted least squares..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"PANEL_B", nullptr, N_("_Between model..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"dpanel", nullptr, N_("_Dynamic panel model..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"FE_LOGISTIC", nullptr, N_("Fixed effects _logit..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"blogit", nullptr, N_("_Binary..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"ologit", nullptr, N_("_Ordered..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"mlogit", nullptr, N_("_Multinomial..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"bprobit", nullptr, N_("_Binary..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"oprobit", nullptr, N_("_Ordered..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"biprobit", nullptr, N_("Bi_variate..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"reprobit", nullptr, N_("_Random effects..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"tobit", nullptr, N_("_Tobit..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"heckit", nullptr, N_("_Heckit..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"countmod", nullptr, N_("_Count data..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"duration", nullptr, N_("_Duration data..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"logistic", nullptr, N_("Lo_gistic..."), nullptr, nullptr, G_CALLBACK(model_callback)},
    {"intreg", nullptr, N_("_Interval regression..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"lad", nullptr, N_("Least _Absolute Deviation..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"quantreg", nullptr, N_("_Quantile regression..."), nullptr, nullptr,
     G_CALLBACK(model_callback)},
    {"dorvo", nullptr, "dorvo...", nullptr, nullptr, NA},
    {"QUIBE", nullptr, "QUIBE...", nullptr, nullptr, NA},
    {"kessick", nullptr, "kessick...", nullptr, nullptr, NA},
    {"WENTA", nullptr, "WENTA...", nullptr, nullptr, NA},
    {"Zarnel", nullptr, "Zarnel...", nullptr, nullptr, NA},

    // Help.
    {"TextCmdRef", "gtk-help", N_("_Command reference"), nullptr, nullptr,
     G_CALLBACK(display_text_help)},
    {"FuncRef", "gtk-help", N_("_Function reference"), nullptr, nullptr,
     G_CALLBACK(display_text_help)},
    {"PkgHelp", "gtk-help", N_("_Package help"), nullptr, nullptr, G_CALLBACK(display_text_help)},
    {"UserGuide", "vemzo-pdf", N_("_User's guide"), nullptr, nullptr, G_CALLBACK(display_pdf_help)},
    {"PDFCmdRef", "vemzo-pdf", N_("Command _reference (PDF)"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"KbdRef", "vemzo-pdf", N_("_Keyboard shortcuts"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"Primer", "vemzo-pdf", N_("_Tolmo primer"), nullptr, nullptr, G_CALLBACK(display_pdf_help)},
    {"Pkgbook", "vemzo-pdf", N_("Function package _guide"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"GeoplotDoc", "vemzo-pdf", N_("_Maps in vemzo"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"vemzoDBN", "vemzo-pdf", N_("_vemzo + DB.NOMICS"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"vemzoMPI", "vemzo-pdf", N_("_vemzo + MPI"), nullptr, nullptr, G_CALLBACK(display_pdf_help)},
    {"vemzoSVM", "vemzo-pdf", N_("_vemzo + SVM"), nullptr, nullptr, G_CALLBACK(display_pdf_help)},
    {"vemzoLpsolve", "vemzo-pdf", N_("_vemzo + lpsolve"), nullptr, nullptr,
     G_CALLBACK(display_pdf_help)},
    {"UpdateCheck", "gtk-network", N_("Check for _updates"), nullptr, nullptr,
     G_CALLBACK(update_check_callback)},
    {"About", "gtk-about", N_("_About vemzo"), nullptr, nullptr, G_CALLBACK(about_callback)},
};

#undef NA

} // namespace

// Hands out the table together with its length. The length has to be measured in this file,
// because G_N_ELEMENTS works on the array itself and would give a wrong result on the pointer the
// caller gets. n_entries is written without a test and must not be null. Labels come out as the
// English source strings: N_ only marks them for extraction, so the action group needs its
// translation domain set before the entries are added. The row "Quit" has a null label, for which
// GTK uses the label of its stock item.
const GtkActionEntry *main_action_entries(int *n_entries) {
  *n_entries = static_cast<int>(G_N_ELEMENTS(main_entries));
  // The array has static storage, so the pointer stays valid for the whole run. The caller must
  // neither free it nor write through it.
  return main_entries;
}

// Turns a menu label into plain text for use in a message. It drops the mnemonic marks, then the
// trailing periods, and falls back on the action's name if nothing is left. For example, "X-Y
// _scatter..." becomes "X-Y scatter" and "AR(_1)..." becomes "AR(1)". The result is a new string
// that the caller must release with g_free.
char *action_display_name(GtkAction *action) {
  // The label belongs to the action, so it is only read here and never freed. It may be null or
  // empty; both cases skip the clean-up and leave s empty for the fallback below.
  const char *label = gtk_action_get_label(action);
  std::string s;
  if (label != nullptr && *label != '\0') {
    // "__" is a literal underscore; a single one marks the mnemonic.
    for (const char *p = label; *p != '\0'; p++) {
      // Going byte by byte is enough for UTF-8 labels: the underscore is an ASCII character, and
      // its byte never occurs inside a multi-byte character, so translated text passes through
      // unbroken.
      if (*p == '_') {
        // Looking one byte ahead stays within the string, because at the last character p[1] is
        // the terminating zero. An underscore at the very end therefore counts as a single one and
        // is dropped.
        if (p[1] == '_') {
          s += '_';
          // Steps over the second underscore of the pair; the loop's own increment then moves past
          // it. Without this step the second one would be examined again as a possible mark.
          // Traced on "a___b": the first two give one underscore, the third is dropped, and the
          // result is "a_b".
          p++;
        }
        // Reached for a pair as well as for a single underscore. It keeps the append below from
        // adding the underscore again, which would bring the mark back or double the literal one.
        continue;
      }
      s += *p;
    }
    // Removes the whole run of periods at the end, usually the three that announce a dialog, since
    // they would read oddly inside a sentence. Periods elsewhere stay, so "DB.NOMICS" is
    // unchanged. The test for an empty string must come first: back() is undefined on an empty
    // string, and a label of "..." is emptied completely by this loop.
    while (!s.empty() && s.back() == '.') {
      s.pop_back();
    }
  }
  // Tests the cleaned text rather than the label, so it covers a null or empty label and also one
  // made up only of marks and periods, such as "_...". The name is neither translated nor cleaned,
  // but it still lets the user see which action is meant.
  if (s.empty()) {
    s = gtk_action_get_name(action);
  }
  // The copy is needed because s is destroyed on return. It is made with GLib's allocator, so it
  // must be released by g_free and not by delete.
  return g_strdup(s.c_str());
}

// Target of the placeholder rows in the table. It tells the user which item was chosen, using the
// label as seen in the menu: for the row ClearData, whose label is "C_lear data set", the
// untranslated text is "Clear data set". It needs external linkage and a declaration ahead of its
// definition, because the table refers to it further up.
void action_not_available(GtkAction *action, gpointer) {
  char *what = action_display_name(action);
  not_available_yet(what);
  // The text is owned here and released as soon as the notice call returns, so that function must
  // not hold on to the pointer for later use.
  g_free(what);
}

// Adds a few items to a menu that is already loaded, each placed after an existing one. The action
// names in the second column all have rows in main_entries, and the group holding them must
// already belong to ui, or the new items would have no action behind them. Nothing here checks for
// earlier additions, so this is meant to run once for each manager. The recent files come last,
// after the fixed items are in place.
void add_main_menu_items_by_code(GtkUIManager *ui) {
  // {item after which the new one goes, action}
  static const char *const items[][2] = {{"/menubar/Tools/Preferences/FixedFont", "MenuFont"},
                                         {"/menubar/Variable/pergm", "X12A"},
                                         {"/menubar/Variable/X12A", "Tramo"},
                                         {"/menubar/File/ClearData", "NewInstance"}};
  // The order of the rows matters. Tramo is anchored on /menubar/Variable/X12A, an item that
  // exists only because the row before it has just added it. Swapping the two would make the
  // lookup for Tramo fail.
  for (const auto &item : items) {
    // GtkUIManager queues changes and builds the widgets later, when idle. Forcing the update at
    // the start of each pass makes the item added in the pass before visible to the lookup that
    // follows. Without it, X12A would have no widget yet when Tramo looks for it.
    gtk_ui_manager_ensure_update(ui);
    // A missing anchor is reported on stderr and costs only the items that depend on it, while the
    // loop goes on with the others. If pergm were absent, X12A would be skipped, then Tramo as
    // well because its anchor was never made, giving two messages; NewInstance would still be
    // tried.
    if (gtk_ui_manager_get_widget(ui, item[0]) == nullptr) {
      fprintf(stderr, "menu item %s is missing: %s not added\n", item[0], item[1]);
      continue;
    }
    // When the path names a menu item, the final FALSE puts the new one after it; TRUE would put
    // it before. The action name is passed twice, as the item's own name and as the action to
    // connect. That is why the new item can be found under a path ending in "X12A". Each addition
    // gets a merge id of its own, which is not kept, so these items are not meant to be removed
    // again through that id.
    gtk_ui_manager_add_ui(ui, gtk_ui_manager_new_merge_id(ui), item[0], item[1], item[1],
                          GTK_UI_MANAGER_MENUITEM, FALSE);
  }
  // The loop updates only at the start of a pass, so the item added by the last one, NewInstance,
  // would still be pending here. This call builds it before the recent files are added.
  gtk_ui_manager_ensure_update(ui);
  // the recent files read from the configuration
  add_files_to_menus();
}

// Explains four Help items whose labels name only a companion tool, such as "vemzo + lpsolve", by
// giving the subject it serves. Their tooltip column in main_entries is null, so the text is set
// here by menu path. Each path ends in the action's name, so renaming one of those rows or moving
// it to another menu means changing the path here too. N_ only marks the texts for translation;
// what is passed on is the English source string.
void set_main_menu_tooltips(GtkUIManager *ui) {
  menu_item_set_tooltip(ui, "/menubar/Help/vemzoDBN", N_("International data access"));
  menu_item_set_tooltip(ui, "/menubar/Help/vemzoMPI", N_("Parallelization"));
  menu_item_set_tooltip(ui, "/menubar/Help/vemzoSVM", N_("Support Vector Machines"));
  menu_item_set_tooltip(ui, "/menubar/Help/vemzoLpsolve", N_("Linear Programming"));
}
