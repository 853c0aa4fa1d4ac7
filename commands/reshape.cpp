// Reshaping the dataset from the menus: each change is phrased as the "dataset" line a script
// would use, parsed by the core, carried out and logged in canonical form.
#include "commands/reshape.h"

#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>

#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/selectdlg.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Parses libline as it stands; the parsed record, or NULL after the message box.
CommandRecord *parsed_line(void) {
  // The callers write the "dataset" line into the command buffer first. A NULL result means the
  // error has already been shown, so they just return.
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return nullptr;
  }
  return get_lib_cmd();
}

bool have_data(void) {
  return dataset != nullptr && dataset->series_count > 0 && dataset->obs_count > 0;
}

// Prints the value table of each string-valued series in vars; how many were printed.
int print_string_tables(const std::vector<int> &vars, PrintBuffer *prn) {
  int n = 0;
  for (int v : vars) {
    // The range test comes first because is_string_valued is asked about a series by number;
    // position 0 is never printed.
    if (v > 0 && v < dataset->series_count && is_string_valued(dataset, v)) {
      // n counts tables printed so far, so a blank line separates tables but does not precede the
      // first.
      if (n > 0) {
        pputc(prn, '\n');
      }
      if (series_table_print(dataset, v, prn) == 0) {
        n++;
      }
    }
  }
  return n;
}

} // namespace

bool record_dataset_change(int err) {
  if (err) {
    gui_errmsg(err);
    return false;
  }
  // Logs the line parsed last. The caller must therefore have parsed its own "dataset" line before
  // changing the data, with no other command parsed in between; a failed change is not logged.
  real_record_lib_command(0);
  mark_dataset_as_modified();
  return true;
}

void gui_transpose_data(GtkAction *, gpointer) {
  if (!have_data()) {
    return;
  }
  if (yes_no_dialog(_("vemzo: transpose data"),
                    _("Transposing means that each variable becomes interpreted\n"
                      "as an observation, and each observation as a variable.\n"
                      "Do you want to proceed?"),
                    nullptr) != ANSWER_YES) {
    return;
  }
  // Parsed before the data are touched, so a line the core refuses leaves the dataset as it was.
  lib_command_strcpy("dataset transpose");
  if (parsed_line() == nullptr) {
    return;
  }
  if (record_dataset_change(transpose_data(dataset))) {
    register_data(REG_MODIFIED);
    infobox(_("Data transposed"));
  }
}

void gui_sort_data(GtkAction *, gpointer) {
  if (!have_data()) {
    return;
  }
  int nv = 0, err = 0;
  int *list = full_var_list(dataset, &nv, &err);
  if (err == E_ALLOC) {
    errbox(_("Out of memory!"));
    return;
  }
  if (list == nullptr || nv == 0) {
    // The list may exist but hold no variables, so it is freed here as well; g_free accepts NULL.
    g_free(list);
    warnbox(_("No suitable variables"));
    return;
  }
  // Receives the direction picked in the dialog: 0 for ascending, the 'D' flag for descending. It
  // is a local variable, so it stays valid after the options object is freed.
  OptionFlags opt = 0;
  static const char *strs[] = {N_("Ascending"), N_("Descending")};
  static const OptionFlags vals[] = {0, vemzo_opt('D')};
  DialogOptions *opts = dialog_opts_new(2, 0, &opt, vals, strs);
  if (opts == nullptr) {
    g_free(list);
    return;
  }
  int v = select_var_from_list_with_opt(list, _("Select sort key"), opts, CMD_DATASET, nullptr);
  dialog_opts_free(opts);
  g_free(list);
  // Anything outside 1 to series_count - 1 is not a usable key, and the request ends without a
  // message.
  if (v <= 0 || v >= dataset->series_count) {
    return;
  }
  // For a series called income this gives "dataset sortby income", or "dataset dsortby income"
  // when descending was chosen.
  lib_command_sprintf("dataset %s %s", (opt & vemzo_opt('D')) ? "dsortby" : "sortby",
                      dataset->series_names[v]);
  CommandRecord *cmd = parsed_line();
  if (cmd == nullptr) {
    return;
  }
  // The key comes from the parsed line's list rather than from v, so the sort and the logged
  // command use the same series.
  if (record_dataset_change(dataset_sort_by(dataset, cmd->list, opt))) {
    refresh_data();
  }
}

void gui_resample_data(GtkAction *, gpointer) {
  if (!have_data()) {
    return;
  }
  // the draws come from the current sample
  int n = dataset->sample_last - dataset->sample_first + 1;
  char *title = vemzo_window_title(_("resample dataset"));
  int ret = spin_dialog(title, _("Resampling with replacement"), &n, _("Number of cases"), 1,
                        1000000, 0, nullptr);
  g_free(title);
  if (ret != 0) {
    return;
  }
  lib_command_sprintf("dataset resample %d", n);
  if (parsed_line() == nullptr) {
    return;
  }
  // The generator's current seed is passed in explicitly as the seed for the draws.
  if (record_dataset_change(dataset_resample(dataset, n, vemzo_rand_get_seed()))) {
    register_data(REG_MODIFIED);
    // Resampling affects which sample commands apply, so their menu state is refreshed after the
    // new data are registered.
    sample_related_menu_state();
  }
}

void string_tables(GtkAction *, gpointer) {
  if (dataset == nullptr) {
    return;
  }
  std::vector<int> vars;
  for (int v = 1; v < dataset->series_count; v++) {
    vars.push_back(v);
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // Nothing printed means no window will take the buffer, so it is destroyed here.
  if (print_string_tables(vars, prn) == 0) {
    vemzo_print_destroy(prn);
    infobox(_("No string-valued series were found"));
    return;
  }
  view_buffer(prn, 84, 480, _("string tables"), ROLE_PRINT, nullptr);
}

void display_string_table(int v) {
  if (dataset == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // An out-of-range or ordinary numeric series yields a count of 0, and the function ends
  // silently, unlike string_tables, which reports it.
  if (print_string_tables({v}, prn) == 0) {
    vemzo_print_destroy(prn);
    return;
  }
  view_buffer(prn, 84, 480, _("string table"), ROLE_PRINT, nullptr);
}

int do_local_pkg_install(const char *fname) {
  std::string quoted;
  // A name that is NULL or cannot be quoted is refused before a command line is built from it.
  if (fname == nullptr || !quote_command_text(fname, &quoted)) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  std::string line = "pkg install " + quoted + " --local";
  int err = emulate_console_command(line.c_str());
  if (err) {
    gui_errmsg(err);
  }
  return err;
}
