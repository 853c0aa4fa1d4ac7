// Statistics of selected series: one operation writes the command line,
// has the core parse it, runs the core routine and shows the result.
#include "commands/selstats.h"

#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "windows/viewers.h"

namespace {

// Main (0) or full (1) statistics for summaries of all or selected series,
// as last chosen.
int summary_full = 0;

const char *selection_title(int ci) {
  switch (ci) {
  case CMD_CORR:
    return N_("correlation matrix");
  case CMD_MAHAL:
    return N_("Mahalanobis distances");
  case CMD_PCA:
    return N_("Principal Components Analysis");
  case CMD_SUMMARY:
    return N_("summary statistics");
  case CMD_XTAB:
    return N_("cross tabulation");
  default:
    return nullptr;
  }
}

// How each code writes its line and shows its window.
struct OpLayout {
  const char *title;
  int width;
  int height;
  int role;
};

OpLayout layout_of(int ci) {
  switch (ci) {
  case CMD_DATASET_SUMMARY:
  case CMD_SUMMARY:
  case CMD_SELECTION_SUMMARY:
    return {N_("summary statistics"), 78, 380, ROLE_SUMMARY};
  case CMD_DATASET_CORR:
  case CMD_CORR:
    return {N_("correlation matrix"), 78, 380, ROLE_CORR};
  case CMD_VAR_SUMMARY:
    return {N_("summary stats: "), 78, 300, ROLE_SUMMARY};
  case CMD_NORMTEST:
    return {N_("normality test"), 78, 300, ROLE_PRINT};
  case CMD_PCA:
    return {N_("principal components"), 78, 380, ROLE_PCA};
  case CMD_MAHAL:
    return {N_("Mahalanobis distances"), 60, 380, ROLE_MAHAL};
  case CMD_XTAB:
    return {N_("cross tabulation"), 78, 340, ROLE_XTAB};
  default:
    return {nullptr, 0, 0, 0};
  }
}

// The name of the main window's active series, or NULL when none is.
const char *active_series_name(void) {
  int v = mdata_active_var();
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    return nullptr;
  }
  return dataset->series_names[v];
}

// Writes the command line into libline; false when nothing can be written
// (no list, no active series, a line too long).
bool write_line(int ci, const char *liststr, OptionFlags opt, const char *optstr) {
  const char *simple = (opt & vemzo_opt('S')) ? " --simple" : "";
  if (ci == CMD_DATASET_SUMMARY) {
    lib_command_sprintf("summary%s", simple);
    return true;
  }
  if (ci == CMD_DATASET_CORR) {
    lib_command_strcpy("corr");
    return true;
  }
  if (ci == CMD_VAR_SUMMARY || ci == CMD_NORMTEST) {
    const char *name = active_series_name();
    if (name == nullptr) {
      return false;
    }
    if (ci == CMD_VAR_SUMMARY) {
      lib_command_sprintf("summary %s", name);
    } else {
      lib_command_sprintf("normtest %s --all", name);
    }
    return !lib_command_overflowed();
  }
  if (liststr == nullptr || *liststr == '\0') {
    return false;
  }
  switch (ci) {
  case CMD_SUMMARY:
  case CMD_SELECTION_SUMMARY:
    lib_command_sprintf("summary%s%s", liststr, simple);
    break;
  case CMD_CORR:
    lib_command_sprintf("corr%s%s", liststr, optstr);
    break;
  case CMD_PCA:
    lib_command_sprintf("pca%s%s", liststr, optstr);
    break;
  case CMD_MAHAL:
    lib_command_sprintf("mahal%s", liststr);
    break;
  case CMD_XTAB:
    // the list text starts with its blank already
    lib_command_sprintf("xtab %s%s", liststr + (*liststr == ' ' ? 1 : 0), optstr);
    break;
  default:
    return false;
  }
  return !lib_command_overflowed();
}

// Runs the core routine for ci on the parsed list: 0 with the window's data
// in *data and its role in *role, or an error code.
int run_routine(int ci, const int *list, OptionFlags opt, PrintBuffer *prn, void **data,
                int *role) {
  int err = 0;
  *data = nullptr;
  switch (ci) {
  case CMD_CORR:
  case CMD_DATASET_CORR:
  case CMD_PCA: {
    VMatrix *m = corrlist(ci == CMD_PCA ? CMD_PCA : CMD_CORR, list, dataset, opt, &err);
    if (m == nullptr) {
      return err != 0 ? err : E_DATA;
    }
    if (ci == CMD_PCA) {
      // printing only: no component series are added from here
      err = call_pca_plugin(m, dataset, 0, prn);
    } else {
      print_corrmat(m, dataset, prn);
    }
    if (err != 0) {
      free_vmatrix(m);
      return err;
    }
    *data = m;
    return 0;
  }
  case CMD_MAHAL: {
    MahalDist *md = get_mahal_distances(list, dataset, opt, prn, &err);
    if (md == nullptr) {
      return err != 0 ? err : E_DATA;
    }
    *data = md;
    return 0;
  }
  case CMD_XTAB:
    if (list[0] == 2) {
      Xtab *tab = single_crosstab(list, dataset, opt, prn, &err);
      if (tab == nullptr) {
        return err != 0 ? err : E_DATA;
      }
      *data = tab;
      return 0;
    }
    *role = ROLE_PRINT;
    return crosstab(list, dataset, opt, prn);
  case CMD_NORMTEST:
    return vemzo_normality_test(list[1], dataset, vemzo_opt('A'), prn);
  default: {
    // every summary runs as the summary command
    Summary *summ = get_summary(list, dataset, opt, prn, &err);
    if (summ == nullptr) {
      return err != 0 ? err : E_DATA;
    }
    print_summary(summ, dataset, prn);
    *data = summ;
    return 0;
  }
  }
}

} // namespace

void menu_op_action(GtkAction *action, void *) {
  const char *name = gtk_action_get_name(action);
  int ci = std::string(name) == "VarSummary" ? CMD_VAR_SUMMARY : vemzo_command_number(name);
  if (ci == CMD_VAR_SUMMARY || ci == CMD_NORMTEST) {
    do_menu_op(ci, nullptr, 0, nullptr);
    return;
  }
  const char *t = selection_title(ci);
  if (t == nullptr) {
    return;
  }
  char *title = vemzo_window_title(_(t));
  simple_selection(ci, title, menu_op_wrapper, nullptr);
  g_free(title);
}

int menu_op_wrapper(Selector *sr) {
  const char *list = selector_list(sr);
  if (list == nullptr || *list == '\0') {
    return 1;
  }
  do_menu_op(selector_code(sr), list, selector_get_opts(sr), nullptr);
  return 0;
}

void do_menu_op(int ci, const char *liststr, int iopt, GtkWidget *parent) {
  OptionFlags opt = static_cast<OptionFlags>(iopt);
  OpLayout lay = layout_of(ci);
  if (lay.title == nullptr || dataset == nullptr) {
    return;
  }

  std::string optstr;
  if (ci == CMD_CORR || ci == CMD_PCA || ci == CMD_XTAB) {
    optstr = print_flags(opt, ci);
  }

  if (ci == CMD_DATASET_SUMMARY || ci == CMD_SELECTION_SUMMARY) {
    const char *opts[] = {_("Show main statistics"), _("Show full statistics")};
    int resp = radio_dialog(nullptr, nullptr, opts, 2, summary_full, 0, parent);
    if (resp < 0) {
      return;
    }
    summary_full = resp;
    if (resp == 0) {
      opt |= vemzo_opt('S');
    }
  }

  if (!write_line(ci, liststr, opt, optstr.c_str())) {
    if (lib_command_overflowed()) {
      gui_errmsg(E_TOOLONG);
    }
    return;
  }

  char *title = nullptr;
  if (ci == CMD_VAR_SUMMARY) {
    title = g_strdup_printf("vemzo: %s%s", _(lay.title), active_series_name());
  } else {
    title = g_strdup_printf("vemzo: %s", _(lay.title));
  }

  int err = parse_lib_command();
  if (err == 0 && ci == CMD_MAHAL) {
    // with at most four series the covariance matrix is always shown; the
    // logged line says so, so that running it again shows the same
    const int *pl = get_lib_cmd()->list;
    if (pl != nullptr && pl[0] <= 4) {
      opt = vemzo_opt('V');
    }
    const char *flags = print_flags(opt, ci);
    if (*flags != '\0') {
      lib_command_sprintf("mahal%s%s", liststr, flags);
      err = parse_lib_command();
    }
  }
  if (err != 0) {
    gui_errmsg(err);
    g_free(title);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    g_free(title);
    return;
  }
  CommandRecord *cmd = get_lib_cmd();
  int *full = nullptr;
  const int *list = cmd->list;
  if (list == nullptr || list[0] == 0) {
    full = full_var_list(dataset, nullptr, &err);
    if (full == nullptr) {
      gui_errmsg(err != 0 ? err : E_NOVARS);
      vemzo_print_destroy(prn);
      g_free(title);
      return;
    }
    list = full;
  }

  void *data = nullptr;
  int role = lay.role;
  int nv = dataset->series_count;
  err = run_routine(ci, list, opt, prn, &data, &role);
  vemzo_list_free(full);
  if (dataset->series_count != nv) {
    // an option that saves a series (mahal --save) adds it to the list
    mark_dataset_as_modified();
    populate_varlist();
  }
  if (err != 0) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    real_record_lib_command(0);
    view_buffer(prn, lay.width, lay.height, title, role, data);
  }
  g_free(title);
}
