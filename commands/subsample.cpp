// Sub-samples from the Sample menu and the handling of missing values: the core does the
// sampling; here the options are chosen, the outcome reported and recorded.
#include "commands/subsample.h"

#include <cmath>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/gui_exec.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// The series that count when asking whether a row has data: 1.. but the hidden ones and the
// calendar helpers "time" and "index".
std::vector<int> candidate_series(const Dataset *dset) {
  std::vector<int> out;
  const int tv = current_series_index(dset, "time");
  const int iv = current_series_index(dset, "index");
  for (int v = 1; v < dset->series_count; v++) {
    if (!series_is_hidden(dset, v) && v != tv && v != iv) {
      out.push_back(v);
    }
  }
  return out;
}

bool is_missing(double x) {
  return std::isnan(x);
}

// bool_subsample, telling the caller (declined, may be NULL) when the user kept saved models
// and so nothing changed.
int real_bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg, bool *declined) {
  const OptionFlags T = vemzo_opt('T'), U = vemzo_opt('U');
  const bool make_perma = (opt & T) && (opt & U);
  if (declined != nullptr) {
    *declined = false;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return 1;
  }
  int n_dropped = 0;
  int err = make_perma ? perma_sample(dataset, T, prn, &n_dropped)
                       : restrict_sample(text, nullptr, dataset, nullptr, opt, prn, &n_dropped);
  if (err == E_CANCEL) {
    if (!(opt & T)) {
      errmsg_plus(err, vemzo_print_get_buffer(prn));
      vemzo_print_destroy(prn);
      return err;
    }
    // saved models stand in the way: the user may let them go
    vemzo_error_clear();
    vemzo_print_reset_buffer(prn);
    // a sub-sample made permanent drops what lay outside it
    const int n_before = make_perma ? get_full_length_n() : dataset->obs_count;
    int cancelled = 0;
    err = perma_sample_options(make_perma ? nullptr : text, nullptr, dataset, make_perma ? T : opt,
                               prn, nullptr, &cancelled);
    if (cancelled) {
      if (declined != nullptr) {
        *declined = true;
      }
      vemzo_print_destroy(prn);
      return 0;
    }
    n_dropped = err == 0 ? n_before - dataset->obs_count : 0;
  }
  if (err != 0) {
    errmsg_plus(err, vemzo_print_get_buffer(prn));
    vemzo_print_destroy(prn);
    return err;
  }
  if (dlg != nullptr) {
    gtk_widget_hide(dlg);
  }
  const char *printed = vemzo_print_get_buffer(prn);
  if (printed != nullptr && *printed != '\0') {
    infobox(printed);
  } else if (n_dropped > 0) {
    infobox_printf(_("Dropped %d observations"), n_dropped);
  }
  if (opt & T) {
    mark_dataset_as_modified();
  } else {
    set_sample_label(dataset);
  }
  vemzo_print_destroy(prn);
  return 0;
}

} // namespace

int dataset_has_all_missing_row(const Dataset *dset) {
  if (dset == nullptr || dset->obs_count < 1) {
    return 0;
  }
  const std::vector<int> cands = candidate_series(dset);
  if (cands.size() < 2) {
    return 0;
  }
  for (int t = 0; t < dset->obs_count; t++) {
    bool all = true;
    for (int v : cands) {
      if (!is_missing(dset->values[v][t])) {
        all = false;
        break;
      }
    }
    if (all) {
      return 1;
    }
  }
  return 0;
}

OptionFlags drop_missing_options(int choice, bool permanent) {
  OptionFlags opt = choice == 1 ? vemzo_opt('A') : vemzo_opt('M');
  if (permanent) {
    opt |= vemzo_opt('T');
  }
  return opt;
}

int bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg) {
  return real_bool_subsample(text, opt, dlg, nullptr);
}

void perma_sample_callback(void) {
  bool_subsample(nullptr, vemzo_opt('T') | vemzo_opt('U'), nullptr);
}

void drop_missing_data(void) {
  if (dataset == nullptr || !any_missing_user_values(dataset)) {
    infobox(_("No missing data values"));
    return;
  }
  const bool complex = complex_subsampled() != 0;
  int permanent = 0;
  int choice = 0;
  if (dataset_has_all_missing_row(dataset)) {
    const char *opts[] = {_("Drop rows with at least one missing value"),
                          _("Drop rows that have no valid data")};
    choice = complex ? radio_dialog("vemzo", _("Drop missing data"), opts, 2, 0, 0, nullptr)
                     : radio_dialog_with_check("vemzo", _("Drop missing data"), opts, 2, 0, 0,
                                               &permanent, _("Make this permanent"), nullptr);
    if (choice < 0) {
      return;
    }
  } else if (!complex) {
    const char *labels[] = {_("Make this permanent")};
    if (checks_only_dialog("vemzo", _("Drop observations with missing values"), labels, 1,
                           &permanent, 0, nullptr) != 0) {
      return;
    }
  }
  const OptionFlags opt = drop_missing_options(choice, permanent != 0);
  // kept models mean nothing was dropped: a line then would drop rows on replay
  bool declined = false;
  if (real_bool_subsample(nullptr, opt, nullptr, &declined) != 0 || declined) {
    return;
  }
  const std::string line = std::string("smpl") + print_flags(opt, CMD_SMPL);
  add_command_to_stack(line.c_str(), 0);
}

void count_missing(void) {
  bool found = false;
  if (dataset != nullptr) {
    for (int v = 1; v < dataset->series_count && !found; v++) {
      if (series_is_hidden(dataset, v)) {
        continue;
      }
      for (int t = 0; t < dataset->obs_count; t++) {
        if (is_missing(dataset->values[v][t])) {
          found = true;
          break;
        }
      }
    }
  }
  if (!found) {
    infobox(_("No missing data values"));
    return;
  }
  int by_obs = dataset->obs_count < 1000 ? 1 : 0;
  const char *labels[] = {_("Show count of missing values at each observation")};
  if (checks_only_dialog(_("vemzo: missing values info"), nullptr, labels, 1, &by_obs, 0,
                         nullptr) != 0) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  OptionFlags opt = vemzo_opt('A');
  if (by_obs) {
    opt |= vemzo_opt('V');
  }
  int err = 0;
  const int count = count_missing_values(dataset, opt, prn, &err);
  if (err != 0) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else if (count > 0) {
    view_buffer(prn, 78, 300, _("vemzo: missing values info"), ROLE_SMPL, nullptr);
  } else {
    infobox(_("No missing data values"));
    vemzo_print_destroy(prn);
  }
}
