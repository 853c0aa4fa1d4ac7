// Sub-samples from the Sample menu and the handling of missing values: the core does the
// sampling; here the options are chosen, the outcome reported and recorded.
#include "commands/subsample.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/panel.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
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
  // The result is rebuilt from names and hidden flags on each call, so it follows renames and
  // newly hidden series; nothing is cached between calls.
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

// Missing values are stored as NaN, and NaN is unequal even to itself, so a comparison with ==
// could not find them.
bool is_missing(double x) {
  return std::isnan(x);
}

} // namespace

// Picks one of three core calls and then sends the outcome through one chain: E_CANCEL with T
// leads to the question about saved models and a second attempt, another error is shown, and
// success is reported and marked. prn is owned here and has to be destroyed on each exit after
// bufopen succeeds. A result of 0 also covers a declined question, so look at *declined before
// logging.
int real_bool_subsample(const char *text, OptionFlags opt, GtkWidget *dlg, bool *declined) {
  const OptionFlags T = vemzo_opt('T'), U = vemzo_opt('U');
  // T alone restricts by text for good. T and U together act on the sample already in force, and
  // text is then not used.
  const bool make_perma = (opt & T) && (opt & U);
  if (declined != nullptr) {
    *declined = false;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return 1;
  }
  int n_dropped = 0;
  int err = 0;
  if (opt & vemzo_opt('N')) {
    // a random draw: text is the count (the draw itself says how many are left)
    char *end = nullptr;
    // With text NULL, strtol is not run and end stays NULL, equal to text, so the test below
    // refuses the input before it could read *end.
    const long k = text != nullptr ? std::strtol(text, &end, 10) : 0;
    // end == text means that no number was read; a character left over refuses input such as "50x"
    // or "12.5". The upper bound keeps the value within what the cast to int can hold.
    if (end == text || *end != '\0' || k < 1 || k > INT32_MAX) {
      vemzo_errmsg_sprintf(_("smpl --random: a positive whole number is needed, got '%s'"),
                           text != nullptr ? text : "");
      err = E_INVARG;
    } else {
      err = sample_random_draw(dataset, static_cast<int>(k), opt);
    }
  } else if (make_perma) {
    // U serves only to select this branch; the core is given T alone.
    err = perma_sample(dataset, T, prn, &n_dropped);
  } else {
    err = restrict_sample(text, nullptr, dataset, nullptr, opt, prn, &n_dropped);
  }
  if (err == E_CANCEL) {
    // Without T there is no permanent change to ask about, so the cancellation is reported like an
    // ordinary error.
    if (!(opt & T)) {
      errmsg_plus(err, vemzo_print_get_buffer(prn));
      vemzo_print_destroy(prn);
      return err;
    }
    // saved models stand in the way: the user may let them go
    vemzo_error_clear();
    // Text from the refused attempt has to go, because whatever prn holds at the end is shown to
    // the user as the outcome.
    vemzo_print_reset_buffer(prn);
    // a sub-sample made permanent drops what lay outside it
    const int n_before = make_perma ? get_full_length_n() : dataset->obs_count;
    int cancelled = 0;
    err = perma_sample_options(make_perma ? nullptr : text, nullptr, dataset, make_perma ? T : opt,
                               prn, nullptr, &cancelled);
    // Tested before err, so that a declined question ends quietly whatever code came back with it.
    if (cancelled) {
      if (declined != nullptr) {
        *declined = true;
      }
      vemzo_print_destroy(prn);
      return 0;
    }
    // perma_sample_options is not given n_dropped, so the count is the difference in length: 200
    // observations before and 150 after give 50.
    n_dropped = err == 0 ? n_before - dataset->obs_count : 0;
  }
  if (err != 0) {
    errmsg_plus(err, vemzo_print_get_buffer(prn));
    vemzo_print_destroy(prn);
    return err;
  }
  // Reached only after success, so the dialog stays as it was after an error or a declined
  // question and the user can try again.
  if (dlg != nullptr) {
    gtk_widget_hide(dlg);
  }
  const char *printed = vemzo_print_get_buffer(prn);
  // The core's own text takes precedence over the count, so at most one box appears.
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

// Stops at the first row in which each candidate is NaN. Values are stored by series and then by
// row, so the inner loop moves across series for a fixed t.
int dataset_has_all_missing_row(const Dataset *dset) {
  if (dset == nullptr || dset->obs_count < 1) {
    return 0;
  }
  const std::vector<int> cands = candidate_series(dset);
  // For a single candidate a row with a missing value is also a row without valid data, so the two
  // choices would coincide. With no candidates the loop below would take the first row as all
  // missing.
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
  // A choice other than 1 gives M, so the 0 that drop_missing_data keeps when it asks no such
  // question means rows with any missing value.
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

// The dialogs settle choice and permanent, and the same opt then drives both the call and the
// logged line, so a replay does what was done here.
void drop_missing_data(void) {
  if (dataset == nullptr || !any_missing_user_values(dataset)) {
    infobox(_("No missing data values"));
    return;
  }
  // Under a complex sub-sample the permanent tick is not offered and permanent stays 0. If there
  // is no all-missing row either, no dialog appears and the rows are dropped temporarily.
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

// A scan of its own comes first, so the dialog appears only when there is something to count. prn
// goes to the viewer for a positive count and is destroyed here otherwise.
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

// Tries the label and then the number, and accepts either only if dateton leads back to t, so the
// text cannot name another row. With the label "New York" at t = 4, the blank rules out the label
// and "5" is tried.
std::string smpl_obs_text(const Dataset *dset, int t) {
  if (dset == nullptr || t < 0 || t >= dset->obs_count) {
    return "";
  }
  char obs[OBSLEN] = {0};
  get_obs_string(obs, t, dset);
  const std::string label = obs;
  // the smpl parser splits at blanks and takes quotes literally; "#" and ";" end a command
  const bool one_token = !label.empty() && label.find_first_of(" \t\"'\\#;") == std::string::npos &&
                         label.compare(0, 2, "--") != 0;
  // Reading back matters for labels that look like numbers: "3" as the marker of the first row is
  // refused if the core takes it for the third observation.
  if (one_token && dateton(label.c_str(), dset) == t) {
    return label;
  }
  vemzo_error_clear();
  const std::string num = std::to_string(t + 1);
  if (dateton(num.c_str(), dset) == t) {
    return num;
  }
  vemzo_error_clear();
  return "";
}

std::string smpl_range_line(const char *start, const char *end) {
  return std::string("smpl ") + start + " " + end;
}

std::string smpl_random_line(int k, OptionFlags opt) {
  // N is added here, so the line asks for a random draw even if opt came without it.
  return "smpl " + std::to_string(k) + print_flags(opt | vemzo_opt('N'), CMD_SMPL);
}

std::string smpl_restrict_line(const char *cond, OptionFlags opt) {
  return std::string("smpl ") + cond + print_flags(opt, CMD_SMPL);
}

std::vector<std::string> panel_sample_lines(const PanelSampleChoice &c) {
  std::vector<std::string> out;
  // periods first: the units are numbered the same before and after
  if (c.last_period - c.first_period + 1 < c.n_periods) {
    // Periods 3 to 8 out of 10 are 6, fewer than 10, so the line is written; 1 to 10 are 10 and it
    // is left out.
    out.push_back("smpl " + c.period_start + " " + c.period_end + " --time");
  }
  // Units are compared with the sample in force, not with the full set, so widening units 2-5 to
  // 1-10 writes a line as well.
  if (c.first_unit != c.cur_first_unit || c.last_unit != c.cur_last_unit) {
    out.push_back("smpl " + std::to_string(c.first_unit) + " " + std::to_string(c.last_unit) +
                  " --unit");
  }
  return out;
}

namespace {

// "1990" passes; "-5", "3.0", "1990:1" and the empty string do not.
bool plain_whole_number(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// How one end of a range dummy stands in the formula: a whole number bare, any other label
// quoted; an annual label through obsnum() so that 1990 means the year, not observation 1990.
bool dummy_operand(const std::string &label, bool annual, std::string *out) {
  // text starts as the bare label and keeps that form for a whole number, since quote_command_text
  // is then not called.
  std::string text = label;
  if (!plain_whole_number(label) && !quote_command_text(label.c_str(), &text)) {
    return false;
  }
  *out = annual ? "obsnum(" + text + ")" : text;
  return true;
}

} // namespace

// Clearing *line first is what leaves it empty on a false return. Annual ends 1990 and 1995 with
// the name d give "series d = obs>=obsnum(1990) && obs<=obsnum(1995)".
bool range_dummy_line(const char *name, const RangeDummyEnds &ends, std::string *line) {
  line->clear();
  std::string a, b;
  if (!dummy_operand(ends.start, ends.annual, &a)) {
    return false;
  }
  // ends.end is not read for a single observation, so it need not be writable as text.
  if (ends.single) {
    *line = std::string("series ") + name + " = obs==" + a;
    return true;
  }
  if (!dummy_operand(ends.end, ends.annual, &b)) {
    return false;
  }
  *line = std::string("series ") + name + " = obs>=" + a + " && obs<=" + b;
  return true;
}
