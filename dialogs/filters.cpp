// The time-series filters dialog: the filter's settings, the series it saves
// with their descriptions, and the script lines that remake them in the log.
#include "dialogs/filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/ssheet.h"

namespace {

// The spin ranges of the dialog, which the defaults must respect.
constexpr double HP_LAMBDA_MAX = 999999;
// Used twice, for clamping the default in filter_info_init and as the upper end of the spin button
// in parameter_rows, so the two cannot drift apart.
constexpr int BK_LOWER_MAX = 64;

// Integer division rounds down: t1 = 0 and t2 = 20 give 21 / 2 = 10. A very short range can give a
// value below a spin button's minimum, so callers take the maximum with 1 or 2 before using it as
// an upper limit.
int half_span(const FilterInfo *fi) {
  return (fi->t2 - fi->t1 + 1) / 2;
}

// A number the way the log must carry it: the shortest text that reads back
// as the same double, in the C locale whatever the user's.
std::string full_number(double x) {
  // to_chars writes no terminating NUL, hence the string built from the two pointers. The shortest
  // form of a double needs far fewer than 64 characters, so the result code is not looked at.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// The attribute lets the compiler check the arguments against the format, which matters because
// the variadic call itself has no type checks.
std::string sprintf_string(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a GLib-allocated buffer of whatever length is needed, then copies it and frees it.
// A %g here follows the current numeric locale, so numbers in script calls go through full_number
// and are passed as %s.
std::string sprintf_string(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  std::string out = s;
  g_free(s);
  return out;
}

// The names are script keywords and must stay untranslated, unlike the labels of the combo box.
// filter_call asks for one only when the scheme is not uniform.
const char *scheme_script_name(unsigned scheme) {
  switch (scheme) {
  case POLY_WEIGHTS_QUADRATIC:
    return "quadratic";
  case POLY_WEIGHTS_COSINE:
    return "cosine";
  case POLY_WEIGHTS_STEPS:
    return "steps";
  default:
    return "uniform";
  }
}

} // namespace

// The comparison is exact and case-sensitive. A null name skips strcmp and falls through to the
// moving average, like an unknown one.
FilterKind filter_kind_from_action(const char *name) {
  static const struct {
    const char *name;
    FilterKind kind;
  } kinds[] = {{"FilterSMA", FILTER_SMA}, {"FilterEMA", FILTER_EMA}, {"FilterHP", FILTER_HP},
               {"FilterBK", FILTER_BK},   {"FilterBW", FILTER_BW},   {"FilterPoly", FILTER_POLY},
               {"FilterFD", FILTER_FD}};
  for (const auto &k : kinds) {
    if (name != nullptr && strcmp(name, k.name) == 0) {
      return k.kind;
    }
  }
  return FILTER_SMA;
}

// Rows of the table follow the FilterKind numbers less one, and the column is 0 for the first
// output and 1 for the second. For FILTER_HP and a series gdp, row 2 gives hpt_gdp for output 1
// and hp_gdp for output 2. A new kind needs its row in the same position.
void filter_make_savename(FilterInfo *fi, int which) {
  static const char *prefixes[][2] = {{"ma_", "mc_"}, {"ema_", "emc_"}, {"hpt_", "hp_"},
                                      {"", "bk_"},    {"bt_", "bc_"},   {"pt_", "pc_"},
                                      {"fd_", ""}};
  // A kind outside the enum is treated as FILTER_SMA, which keeps the index k - 1 inside the
  // table.
  unsigned k = fi->kind >= FILTER_SMA && fi->kind <= FILTER_FD ? fi->kind : FILTER_SMA;
  std::string name = std::string(prefixes[k - 1][which == 2]) + fi->vname;
  char *dest = which == 2 ? fi->save2 : fi->save1;
  // 31 characters and the NUL fill the 32-byte field. A 30-character series name behind "ema_"
  // makes 34, so its last three characters are lost.
  g_strlcpy(dest, name.substr(0, 31).c_str(), 32);
}

// The series name and the range have to be stored before the switch and the calls at the end,
// since half_span reads t1 and t2 and filter_make_savename reads vname.
void filter_info_init(FilterInfo *fi, FilterKind kind, const Dataset *dset, int v, int t1, int t2) {
  // Zeroing also sets every widget pointer to null, which filter_dialog_ok relies on to tell which
  // name entries a kind has. It wipes the dialog pointer too, so filter_callback assigns that
  // afterwards.
  memset(fi, 0, sizeof *fi);
  fi->kind = kind;
  fi->v = v;
  g_strlcpy(fi->vname, dset->series_names[v], sizeof fi->vname);
  fi->t1 = t1;
  fi->t2 = t2;
  // Zero would be a valid starting value, so "not given" has to be NaN; filter_call tests it with
  // isfinite.
  fi->init = NAN;
  const int pd = dset->frequency;
  const int T = t2 - t1 + 1;
  switch (kind) {
  case FILTER_SMA:
    // The span defaults to one full period of the data: 12 for frequency 12, 4 for frequency 4.
    // Frequencies 1 and 10 use 3 instead.
    fi->n = (pd == 1 || pd == 10) ? 3 : pd;
    // With frequency 12 and 20 observations the span drops from 12 to 10. The inner maximum keeps
    // the upper limit from falling below 2, because std::clamp is undefined when its limits are
    // reversed.
    fi->n = std::clamp(fi->n, 2, std::max(2, half_span(fi)));
    break;
  case FILTER_EMA:
    fi->lambda = 0.2;
    // An average over one observation means the EMA starts from the first value, matching the 1
    // shown in the dialog's spin button.
    fi->n = 1;
    break;
  case FILTER_HP:
    // Frequency 1 gives 100, 4 gives 1600 and 12 gives 14400. Frequency 100 would give 1000000 and
    // is cut to 999999, the largest value the spin button can show.
    fi->lambda = std::clamp(100.0 * pd * pd, 1.0, HP_LAMBDA_MAX);
    break;
  case FILTER_BK:
    fi->bk_k = get_bkbp_k(dset);
    get_bkbp_periods(dset, &fi->bk_lower, &fi->bk_upper);
    // The upper bound is settled first because the lower one is limited by it. With 20
    // observations, an upper bound of 32 becomes 20 and the lower may then be at most 19. An upper
    // bound of at least 2 keeps the second clamp's range valid.
    fi->bk_upper = std::clamp(fi->bk_upper, 2, std::max(2, T));
    fi->bk_lower = std::clamp(fi->bk_lower, 1, std::min(BK_LOWER_MAX, fi->bk_upper - 1));
    break;
  case FILTER_BW:
    fi->order = 8;
    fi->cutoff = 67;
    break;
  case FILTER_POLY:
    fi->order = 3;
    fi->wscheme = POLY_WEIGHTS_UNIFORM;
    // This maximum weight and the central fraction below take effect in the script call only once
    // a non-uniform scheme is chosen, but they are set now so that the spin buttons start from
    // them.
    fi->lambda = 2;
    fi->midfrac = 0.4;
    break;
  case FILTER_FD:
    fi->lambda = 0.5;
    break;
  }
  // Baxter-King has no smoothed output, so its one graph is held under the cycle bit; the other
  // kinds start with the smoothed graph. These must agree with the check buttons that graph_rows
  // creates.
  fi->graph_opt = kind == FILTER_BK ? FILTER_GRAPH_CYCLE : FILTER_GRAPH_SMOOTHED;
  fi->save_opt = 0;
  // Baxter-King has no first output and the fractional difference no second, so the matching name
  // stays zeroed.
  if (kind != FILTER_BK) {
    filter_make_savename(fi, 1);
  }
  if (kind != FILTER_FD) {
    filter_make_savename(fi, 2);
  }
}

// Builds the readable text from the settings as they are at the time of the call. The wording is
// translated and %g keeps six significant digits, so it is a label and not a source for
// recomputing the series; filter_call carries the exact numbers.
std::string filter_description(const FilterInfo *fi, int which) {
  const char *v = fi->vname;
  std::string s;
  const bool second = which == 2;
  switch (fi->kind) {
  case FILTER_SMA:
    if (second) {
      s = sprintf_string(_("Residual from %d-period MA of %s"), fi->n, v);
    } else if (fi->centered) {
      s = sprintf_string(_("Centered %d-period moving average of %s"), fi->n, v);
    } else {
      s = sprintf_string(_("%d-period moving average of %s"), fi->n, v);
    }
    break;
  case FILTER_EMA:
    s = second ? sprintf_string(_("Residual from EMA of %s (current weight %g)"), v, fi->lambda)
               : sprintf_string(_("Exponential moving average of %s (current weight %g)"), v,
                                fi->lambda);
    break;
  case FILTER_HP:
    if (fi->onesided) {
      s = second ? sprintf_string(_("Filtered %s: one-sided Hodrick-Prescott cycle (lambda = %g)"),
                                  v, fi->lambda)
                 : sprintf_string(_("Filtered %s: one-sided Hodrick-Prescott trend (lambda = %g)"),
                                  v, fi->lambda);
    } else {
      s = second ? sprintf_string(_("Filtered %s: Hodrick-Prescott cycle (lambda = %g)"), v,
                                  fi->lambda)
                 : sprintf_string(_("Filtered %s: Hodrick-Prescott trend (lambda = %g)"), v,
                                  fi->lambda);
    }
    break;
  case FILTER_BK:
    s = sprintf_string(_("Filtered %s: Baxter-King, frequency %d to %d"), v, fi->bk_lower,
                       fi->bk_upper);
    break;
  case FILTER_BW:
    s = second ? sprintf_string(_("Filtered %s: Butterworth high-pass (n=%d, cutoff=%d)"), v,
                                fi->order, fi->cutoff)
               : sprintf_string(_("Filtered %s: Butterworth low-pass (n=%d, cutoff=%d)"), v,
                                fi->order, fi->cutoff);
    break;
  case FILTER_POLY:
    s = second
            ? sprintf_string(_("Filtered %s: residual from polynomial of order %d"), v, fi->order)
            : sprintf_string(_("Filtered %s: polynomial of order %d"), v, fi->order);
    break;
  case FILTER_FD:
    // This description is written as a script expression, so its decimal separator must be a
    // point: 0.5 and not 0,5. The push and the pop have to stay paired around the formatting, or
    // the changed locale would leak into later output.
    vemzo_push_c_numeric_locale();
    s = sprintf_string("fracdiff(%s, %g)", v, fi->lambda);
    vemzo_pop_c_numeric_locale();
    break;
  }
  // The truncation works in place, so it needs a writable, NUL-terminated copy. 127 bytes and the
  // NUL fit the 128-byte label fields that save_filtered_var copies into.
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  vemzo_utf8_truncate(buf.data(), 127);
  return buf.data();
}

// A logistic score compared with a fixed threshold: a higher order raises z and a higher cut-off
// lowers it. For the defaults n = 8 and c = 67, z is about -27.3 and the score almost 0, so no
// warning; n = 8 with c = 20 gives z of about 4.16 and a score near 0.98, so the warning shows.
bool filter_bw_may_be_unstable(int n, int c) {
  double z = 2.82851981714539 * (n + 1) - 8.56644923648263 - 0.66992007228155 * (c - 1);
  return 1.0 / (1.0 + std::exp(-z)) > 0.47971759156793;
}

namespace {

// The length of the starting mean the script must name for the EMA: the
// whole range when the dialog asked for the mean of all observations.
int ema_start_count(const FilterInfo *fi) {
  // With n = 0, t1 = 4 and t2 = 23 the count is 20.
  return fi->n > 0 ? fi->n : fi->t2 - fi->t1 + 1;
}

// The filter's call, as the generator writes it.
std::string filter_call(const FilterInfo *fi) {
  const char *v = fi->vname;
  switch (fi->kind) {
  case FILTER_SMA:
    return sprintf_string("movavg(%s, %d, %d)", v, fi->n, fi->centered ? 1 : 0);
  case FILTER_EMA:
    // A typed starting value takes precedence over the averaging count: weight 0.2 and start 100
    // give movavg(gdp, 0.2, 0, 100), where the 0 says that no observations are averaged.
    if (std::isfinite(fi->init)) {
      return sprintf_string("movavg(%s, %s, 0, %s)", v, full_number(fi->lambda).c_str(),
                            full_number(fi->init).c_str());
    }
    return sprintf_string("movavg(%s, %s, %d)", v, full_number(fi->lambda).c_str(),
                          ema_start_count(fi));
  case FILTER_HP:
    return sprintf_string("hpfilt(%s, %s, %d)", v, full_number(fi->lambda).c_str(),
                          fi->onesided ? 1 : 0);
  case FILTER_BK:
    return sprintf_string("bkfilt(%s, %d, %d, %d)", v, fi->bk_lower, fi->bk_upper, fi->bk_k);
  case FILTER_BW:
    return sprintf_string("bwfilt(%s, %d, %d)", v, fi->order, fi->cutoff);
  case FILTER_POLY:
    // The uniform scheme needs no weight arguments and gives the short form polyfit(gdp, 3). With
    // quadratic weights and the default settings it is polyfit(gdp, 3, "quadratic", 2, 0.4).
    if (fi->wscheme != POLY_WEIGHTS_UNIFORM) {
      return sprintf_string("polyfit(%s, %d, \"%s\", %s, %s)", v, fi->order,
                            scheme_script_name(fi->wscheme), full_number(fi->lambda).c_str(),
                            full_number(fi->midfrac).c_str());
    }
    return sprintf_string("polyfit(%s, %d)", v, fi->order);
  case FILTER_FD:
    return sprintf_string("fracdiff(%s, %s)", v, full_number(fi->lambda).c_str());
  }
  // Reached when kind is none of the enum's values; the caller then gets no call text.
  return "";
}

} // namespace

// Depends on save_opt naming the outputs that were in fact saved, and on save1, save2 and the
// labels being filled in. filter_dialog_ok therefore calls it after the saves, with save_opt set
// to what succeeded.
std::string filter_log_commands(const FilterInfo *fi) {
  // The kind is checked as well as the bit, so a stray bit for an output the kind does not have
  // cannot produce a line for it. It follows that Baxter-King and the fractional difference never
  // reach the two-output step below.
  const bool s1 = (fi->save_opt & FILTER_SAVE_FIRST) && fi->kind != FILTER_BK;
  const bool s2 = (fi->save_opt & FILTER_SAVE_SECOND) && fi->kind != FILTER_FD;
  if (!s1 && !s2) {
    return "";
  }
  std::string out;
  // The function already returns the one series that is saved, so it is assigned as it stands. For
  // the Hodrick-Prescott case next, the trend has to be written as a difference, for example
  // hpt_gdp = gdp - hpfilt(gdp, 1600, 0), while a cycle saved alone is the plain call.
  if (fi->kind == FILTER_BK) {
    out = sprintf_string("series %s = ", fi->save2);
  } else if (fi->kind == FILTER_HP) {
    // the core's hpfilt gives the cycle
    out = s1 ? sprintf_string("series %s = %s - ", fi->save1, fi->vname)
             : sprintf_string("series %s = ", fi->save2);
  } else {
    // These functions return the first output, the reverse of hpfilt. A residual saved alone is
    // thus the series less the call, as in mc_gdp = gdp - movavg(gdp, 4, 0).
    out = s1 ? sprintf_string("series %s = ", fi->save1)
             : sprintf_string("series %s = %s - ", fi->save2, fi->vname);
  }
  out += filter_call(fi) + "\n";
  // Describes whichever series the line above has just created; setinfo must come after it because
  // it refers to that series by name.
  out += s1 ? sprintf_string("setinfo %s --description=\"%s\"\n", fi->save1, fi->label1)
            : sprintf_string("setinfo %s --description=\"%s\"\n", fi->save2, fi->label2);
  // The second output is formed from the saved first one and not from another filter call, which
  // mirrors the subtraction in filter_run. The first series exists by this point in the script, so
  // the order of the lines matters.
  if (s1 && s2) {
    out += sprintf_string("series %s = %s - %s\n", fi->save2, fi->vname, fi->save1);
    out += sprintf_string("setinfo %s --description=\"%s\"\n", fi->save2, fi->label2);
  }
  return out;
}

// Both arrays must already be filled with NaN by the caller, as nan_array does, because a filter
// may leave slots outside its sample unwritten. out1 may be null for Baxter-King alone, while out2
// may be null for the other kinds but not for that one.
int filter_run(const FilterInfo *fi, Dataset *dset, double *out1, double *out2) {
  const double *x = dset->values[fi->v];
  // the filter sees the series' usable range as its sample; the dataset's
  // own sample is left alone
  Dataset d = *dset;
  d.sample_first = fi->t1;
  d.sample_last = fi->t2;
  int err = 0;
  switch (fi->kind) {
  case FILTER_SMA:
    err = movavg_series(x, out1, &d, fi->n, fi->centered);
    break;
  case FILTER_EMA:
    err = exponential_movavg_series(x, out1, &d, fi->lambda, fi->n, fi->init);
    break;
  case FILTER_HP:
    // The last argument of hp_filter selects the cycle with 0 and the trend with 1. Taking the
    // cycle directly avoids the rounding of x - (x - cycle), which could differ from the logged
    // hpfilt call in the last digits. When the trend is saved too, the general path below matches
    // the log's subtraction instead.
    if (out2 != nullptr && !(fi->save_opt & FILTER_SAVE_FIRST)) {
      // the cycle saved alone is the core's cycle itself, as its log line says
      err = hp_filter(x, out2, &d, fi->lambda, fi->onesided, 0);
      // The error is part of the loop condition, so nothing is derived from a failed run. Slots
      // without a finite cycle get NaN in the trend as well.
      for (int t = 0; t < dset->obs_count && !err; t++) {
        out1[t] = std::isfinite(out2[t]) ? x[t] - out2[t] : NAN;
      }
      return err;
    }
    err = hp_filter(x, out1, &d, fi->lambda, fi->onesided, 1);
    break;
  case FILTER_BK:
    // Returns early because the result already is the band-pass series in out2; the subtraction
    // below has no first output to work on.
    return bkbp_filter(x, out2, &d, fi->bk_lower, fi->bk_upper, fi->bk_k);
  case FILTER_BW:
    err = butterworth_filter(x, out1, &d, fi->order, fi->cutoff);
    break;
  case FILTER_POLY:
    err = weighted_poly_trend(x, out1, &d, fi->order, fi->wscheme, fi->lambda, fi->midfrac);
    break;
  case FILTER_FD:
    err = fracdiff_series(x, out1, &d, fi->lambda);
    break;
  }
  // Runs over every observation and not just t1..t2, so the second output is defined in each slot:
  // x less the first output where both are finite, and NaN elsewhere.
  if (!err && out1 != nullptr && out2 != nullptr) {
    for (int t = 0; t < dset->obs_count; t++) {
      const bool ok = std::isfinite(x[t]) && std::isfinite(out1[t]);
      out2[t] = ok ? x[t] - out1[t] : NAN;
    }
  }
  return err;
}

// The array passes to the dataset in both branches, and *values is cleared before the error is
// examined. The caller can then call g_free on its pointer whatever happened, without freeing the
// data twice.
int save_filtered_var(FilterInfo *fi, double **values, int which, int *added) {
  const char *name = which == 2 ? fi->save2 : fi->save1;
  char *label = which == 2 ? fi->label2 : fi->label1;
  *added = 0;
  int v = series_index(dataset, name);
  int err = 0;
  // An index outside 1 to series_count - 1 counts as no match and leads to a new series. A match
  // is overwritten without asking.
  if (v > 0 && v < dataset->series_count) {
    err = dataset_replace_series(dataset, v, *values, nullptr, 1);
    *values = nullptr;
    if (!err) {
      // The replaced series may have been marked discrete, which need not suit the filtered
      // values.
      series_set_discrete(dataset, v, 0);
    }
  } else {
    err = dataset_add_allocated_series(dataset, *values);
    *values = nullptr;
    if (!err) {
      // The appended series is the last one, so its index is read from the count after the
      // addition. It gets its name here, and the dataset is then told of the change.
      v = dataset->series_count - 1;
      g_strlcpy(dataset->series_names[v], name, VNAMELEN);
      dataset_series_name_changed(dataset, v);
      *added = 1;
    }
  }
  // The label is made after the data is stored, and kept in the record as well as in the dataset
  // because filter_log_commands later quotes it from there.
  if (!err) {
    g_strlcpy(label, filter_description(fi, which).c_str(), 128);
    series_set_label(dataset, v, label);
  }
  return err;
}

// ---- The dialog ------------------------------------------------------------

namespace {

void binary_option_callback(GtkToggleButton *b, int *target) {
  *target = gtk_toggle_button_get_active(b) ? 1 : 0;
}

// Keeps the lower bound below the upper when the lower one moves: a lower of 30 against an upper
// of 30 sets the upper to 31. That change fires check_bk_limits2, which finds 31 above 30 and does
// nothing, so the two handlers do not chase each other.
void check_bk_limits1(GtkSpinButton *lower, GtkSpinButton *upper) {
  int lo = gtk_spin_button_get_value_as_int(lower);
  if (lo >= gtk_spin_button_get_value_as_int(upper)) {
    gtk_spin_button_set_value(upper, lo + 1);
  }
}

// The mirror case, where the upper bound moved: an upper of 8 against a lower of 8 sets the lower
// to 7.
void check_bk_limits2(GtkSpinButton *upper, GtkSpinButton *lower) {
  int hi = gtk_spin_button_get_value_as_int(upper);
  if (hi <= gtk_spin_button_get_value_as_int(lower)) {
    gtk_spin_button_set_value(lower, hi - 1);
  }
}

// Reads both spin buttons itself, so it does not matter which one sent the signal, and
// parameter_rows can call it with a null first argument. The warning is greyed out, not hidden,
// when it does not apply.
void check_bw_feasibility(GtkSpinButton *, FilterInfo *fi) {
  int n = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fi->spin_c));
  int c = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fi->spin_d));
  gtk_widget_set_sensitive(fi->warning_label, filter_bw_may_be_unstable(n, c));
}

// Switching radio buttons sends "toggled" twice, once for the button going off and once for the
// one coming on; the first is ignored. Choice 1 enables the count, 3 the typed value and 2
// neither. filter_dialog_ok reads the choice back from which spin button is sensitive.
void set_ema_init(GtkToggleButton *b, FilterInfo *fi) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  int idx = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "idx"));
  gtk_widget_set_sensitive(fi->spin_a, idx == 1);
  gtk_widget_set_sensitive(fi->spin_b, idx == 3);
}

// The array must list the schemes in the same order as the combo box entries in parameter_rows. No
// selection is reported as -1, which the clamp turns into 0, the uniform scheme.
void weight_scheme_changed(GtkComboBox *combo, FilterInfo *fi) {
  static const unsigned schemes[] = {POLY_WEIGHTS_UNIFORM, POLY_WEIGHTS_QUADRATIC,
                                     POLY_WEIGHTS_COSINE, POLY_WEIGHTS_STEPS};
  int i = std::clamp(gtk_combo_box_get_active(combo), 0, 3);
  fi->wscheme = schemes[i];
  const bool on = i > 0;
  gtk_widget_set_sensitive(fi->spin_c, on);
  gtk_widget_set_sensitive(fi->spin_d, on);
  gtk_widget_set_sensitive(fi->weights_button, on);
}

// The order and cut-off in the record are already current, since their spin buttons write to it on
// each change.
void poles_clicked(GtkButton *, FilterInfo *fi) {
  if (int err = butterworth_poles_plot(fi)) {
    gui_errmsg(err);
  }
}

// These two spin buttons were created without a target field, so their values have to be fetched
// before the plot reads them from the record.
void weights_clicked(GtkButton *, FilterInfo *fi) {
  fi->lambda = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->spin_c));
  fi->midfrac = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->spin_d));
  if (int err = poly_weights_plot(fi, dataset)) {
    gui_errmsg(err);
  }
}

// Runs when the dialog is destroyed, by whatever route it was closed. It undoes the lock set in
// filter_callback and frees the record, so nothing may use fi after this.
void filter_dialog_quit(GtkWidget *, FilterInfo *fi) {
  set_dataset_locked(0);
  g_free(fi);
}

// A labelled spin button in a row of vbox; its value kept in *ival or *dval.
GtkWidget *spin_row(GtkWidget *vbox, const char *label, double lo, double hi, double step,
                    double value, int *ival, double *dval) {
  // The value is set before any handler is connected, so building the row does not write to the
  // record. GTK would silently clamp a value outside lo..hi and the record would keep the old one,
  // which is why filter_info_init clamps its defaults.
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, step);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  atk_object_set_name(gtk_widget_get_accessible(spin), label);
  // At most one target is connected, the integer one first. With both null, the caller has to read
  // the button itself, as the polynomial weights do.
  if (ival != nullptr) {
    g_signal_connect(spin, "value-changed", G_CALLBACK(set_int_from_spin), ival);
  } else if (dval != nullptr) {
    g_signal_connect(spin, "value-changed", G_CALLBACK(set_double_from_spin), dval);
  }
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  return spin;
}

GtkWidget *filter_check_row(GtkWidget *vbox, const char *label, unsigned *word, unsigned bit) {
  GtkWidget *b = vemzo_option_check_button(label, word, bit);
  // The starting state comes from the option word, so the defaults set by filter_info_init show as
  // ticked.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), (*word & bit) != 0);
  gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 5);
  return b;
}

void filter_graph_check_button(GtkWidget *vbox, FilterInfo *fi, const char *label, unsigned bit) {
  filter_check_row(vbox, label, &fi->graph_opt, bit);
}

// Returns the name entry, which the caller must keep in entry1 or entry2: filter_dialog_ok reads
// the name from there and treats a null entry as an output that does not exist.
GtkWidget *save_row(GtkWidget *vbox, FilterInfo *fi, const char *label, unsigned bit,
                    const char *name) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *b = vemzo_option_check_button(label, &fi->save_opt, bit);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), (fi->save_opt & bit) != 0);
  gtk_box_pack_start(GTK_BOX(hbox), b, FALSE, FALSE, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), 31);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 35);
  gtk_entry_set_text(GTK_ENTRY(entry), name);
  // Pressing Enter in the name field triggers the dialog's default button, which filter_callback
  // makes the OK button.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(entry), label);
  gtk_box_pack_start(GTK_BOX(hbox), entry, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  return entry;
}

// Entries that a kind lacks keep the null left by filter_info_init.
void filter_save_check_buttons(GtkWidget *vbox, FilterInfo *fi) {
  if (fi->kind == FILTER_BK) {
    fi->entry2 = save_row(vbox, fi, _("Save filtered series as"), FILTER_SAVE_SECOND, fi->save2);
  } else if (fi->kind == FILTER_FD) {
    fi->entry1 = save_row(vbox, fi, _("Save output as"), FILTER_SAVE_FIRST, fi->save1);
  } else {
    fi->entry1 = save_row(vbox, fi, _("Save smoothed series as"), FILTER_SAVE_FIRST, fi->save1);
    fi->entry2 = save_row(vbox, fi, _("Save cyclical component as"), FILTER_SAVE_SECOND, fi->save2);
  }
}

void filter_dialog_hsep(GtkWidget *vbox) {
  vbox_add_hsep(vbox);
}

const char *filter_heading(unsigned kind) {
  switch (kind) {
  case FILTER_EMA:
    return _("Exponential moving average");
  case FILTER_HP:
    return _("Hodrick-Prescott filter");
  case FILTER_BK:
    return _("Baxter-King Band-pass filter");
  case FILTER_BW:
    return _("Butterworth filter");
  case FILTER_POLY:
    return _("Polynomial trend");
  case FILTER_FD:
    return _("Fractional difference");
  default:
    return _("Simple moving average");
  }
}

void parameter_rows(GtkWidget *vbox, FilterInfo *fi) {
  // The same limit as in filter_info_init, so the default span lies inside the spin button's
  // range.
  const int half = std::max(2, half_span(fi));
  switch (fi->kind) {
  case FILTER_SMA: {
    spin_row(vbox, _("Number of observations in average:"), 2, half, 1, fi->n, &fi->n, nullptr);
    GtkWidget *c = gtk_check_button_new_with_label(_("Centered"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), fi->centered != 0);
    g_signal_connect(c, "toggled", G_CALLBACK(binary_option_callback), &fi->centered);
    gtk_box_pack_start(GTK_BOX(vbox), c, FALSE, FALSE, 5);
    break;
  }
  case FILTER_EMA: {
    GtkWidget *w = spin_row(vbox, _("Weight on current observation:"), 0.001, 0.999, 0.001,
                            fi->lambda, nullptr, &fi->lambda);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w), 3);
    GtkWidget *l = gtk_label_new(_("The initial EMA value is"));
    gtk_widget_set_halign(l, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(vbox), l, FALSE, FALSE, 5);
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *r1 =
        gtk_radio_button_new_with_label(nullptr, _("the mean of the first n observations"));
    gtk_box_pack_start(GTK_BOX(hbox), r1, FALSE, FALSE, 5);
    // Not tied to fi->n, because the count applies only while the first radio button is chosen;
    // filter_dialog_ok reads it.
    fi->spin_a = gtk_spin_button_new_with_range(1, std::max(1, half_span(fi)), 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(fi->spin_a), 1);
    atk_object_set_name(gtk_widget_get_accessible(fi->spin_a), _("n"));
    gtk_box_pack_start(GTK_BOX(hbox), fi->spin_a, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
    GtkWidget *r2 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1),
                                                                _("the mean of the whole series"));
    gtk_box_pack_start(GTK_BOX(vbox), r2, FALSE, FALSE, 5);
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *r3 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1),
                                                                _("a user-specified value"));
    gtk_box_pack_start(GTK_BOX(hbox), r3, FALSE, FALSE, 5);
    fi->spin_b = gtk_spin_button_new_with_range(-1000000, 1000000, 0.001);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(fi->spin_b), 3);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(fi->spin_b), 0);
    // The first radio button of a group starts active, so the typed value begins disabled and the
    // count enabled.
    gtk_widget_set_sensitive(fi->spin_b, FALSE);
    atk_object_set_name(gtk_widget_get_accessible(fi->spin_b), _("initial value"));
    gtk_box_pack_start(GTK_BOX(hbox), fi->spin_b, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
    // The numbers 1 to 3 follow the order of the buttons and are what set_ema_init tests.
    GtkWidget *radios[] = {r1, r2, r3};
    for (int i = 0; i < 3; i++) {
      g_object_set_data(G_OBJECT(radios[i]), "idx", GINT_TO_POINTER(i + 1));
      g_signal_connect(radios[i], "toggled", G_CALLBACK(set_ema_init), fi);
    }
    break;
  }
  case FILTER_HP: {
    spin_row(vbox, _("lambda (higher values -> smoother trend):"), 1, HP_LAMBDA_MAX, 1, fi->lambda,
             nullptr, &fi->lambda);
    GtkWidget *c = gtk_check_button_new_with_label(_("One-sided"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), fi->onesided != 0);
    g_signal_connect(c, "toggled", G_CALLBACK(binary_option_callback), &fi->onesided);
    gtk_box_pack_start(GTK_BOX(vbox), c, FALSE, FALSE, 5);
    break;
  }
  case FILTER_BK: {
    // The upper limit is fixed when the row is built, at four times the default: a default of 8
    // allows 1 to 32.
    spin_row(vbox, _("k (higher values -> better approximation):"), 1, 4 * fi->bk_k, 1, fi->bk_k,
             &fi->bk_k, nullptr);
    GtkWidget *lo = spin_row(vbox, _("Lower frequency bound:"), 1, BK_LOWER_MAX, 1, fi->bk_lower,
                             &fi->bk_lower, nullptr);
    GtkWidget *hi = spin_row(vbox, _("Upper frequency bound:"), 2, fi->t2 - fi->t1 + 1, 1,
                             fi->bk_upper, &fi->bk_upper, nullptr);
    // Connected once both buttons exist, since each handler receives the other one as its data.
    // The handlers from spin_row were connected earlier and so store the new value first.
    g_signal_connect(lo, "value-changed", G_CALLBACK(check_bk_limits1), hi);
    g_signal_connect(hi, "value-changed", G_CALLBACK(check_bk_limits2), lo);
    break;
  }
  case FILTER_BW: {
    fi->spin_c = spin_row(vbox, _("n (higher values -> better approximation):"), 1, 16, 1,
                          fi->order, &fi->order, nullptr);
    fi->spin_d = spin_row(vbox, _("frequency cutoff (degrees):"), 1, 179, 1, fi->cutoff,
                          &fi->cutoff, nullptr);
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *poles = gtk_button_new_with_label(_("show poles"));
    g_signal_connect(poles, "clicked", G_CALLBACK(poles_clicked), fi);
    gtk_box_pack_start(GTK_BOX(hbox), poles, FALSE, FALSE, 5);
    fi->warning_label = gtk_label_new(_("filter may be numerically unstable"));
    gtk_box_pack_start(GTK_BOX(hbox), fi->warning_label, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
    // Sets the warning's state for the starting values, since no signal has fired yet. It needs
    // spin_c, spin_d and warning_label to be in place already.
    check_bw_feasibility(nullptr, fi);
    g_signal_connect(fi->spin_c, "value-changed", G_CALLBACK(check_bw_feasibility), fi);
    g_signal_connect(fi->spin_d, "value-changed", G_CALLBACK(check_bw_feasibility), fi);
    break;
  }
  case FILTER_POLY: {
    spin_row(vbox, _("Order:"), 1, 15, 1, fi->order, &fi->order, nullptr);
    filter_dialog_hsep(vbox);
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Weights:")), FALSE, FALSE, 5);
    GtkWidget *combo = gtk_combo_box_text_new();
    // N_ marks the texts for translation where they stand, and _ translates them when the box is
    // filled. Their order must match the array in weight_scheme_changed.
    for (const char *s : {N_("uniform"), N_("quadratic"), N_("cosine-bell"), N_("steps")}) {
      combo_box_append_text(combo, _(s));
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
    // Neither spin button has a target field; weights_clicked and filter_dialog_ok read them when
    // needed.
    fi->spin_c = spin_row(vbox, _("with maximum:"), 1, 10, 0.1, fi->lambda, nullptr, nullptr);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(fi->spin_c), 1);
    fi->spin_d = spin_row(vbox, _("Central fraction:"), 0, 1, 0.1, fi->midfrac, nullptr, nullptr);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(fi->spin_d), 1);
    fi->weights_button = gtk_button_new_with_label(_("Show weights"));
    g_signal_connect(fi->weights_button, "clicked", G_CALLBACK(weights_clicked), fi);
    pack_in_hbox(fi->weights_button, vbox, 5);
    gtk_widget_set_sensitive(fi->spin_c, FALSE);
    gtk_widget_set_sensitive(fi->spin_d, FALSE);
    gtk_widget_set_sensitive(fi->weights_button, FALSE);
    // Connected last, so that selecting the first entry above does not run the handler while the
    // widgets it changes are still missing. The three calls before this set the matching disabled
    // state by hand.
    g_signal_connect(combo, "changed", G_CALLBACK(weight_scheme_changed), fi);
    break;
  }
  case FILTER_FD: {
    GtkWidget *w = spin_row(vbox, _("differencing parameter:"), -10, 10, 0.001, fi->lambda, nullptr,
                            &fi->lambda);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w), 3);
    break;
  }
  }
}

// The fractional difference has one output, and it is the first, so its graph uses the smoothed
// bit despite the different label. The frequency response is offered for the two kinds for which
// filter_dialog_ok calls filter_gain_plot.
void graph_rows(GtkWidget *vbox, FilterInfo *fi) {
  if (fi->kind == FILTER_BK) {
    filter_graph_check_button(vbox, fi, _("Graph filtered series"), FILTER_GRAPH_CYCLE);
  } else if (fi->kind == FILTER_FD) {
    filter_graph_check_button(vbox, fi, _("Graph differenced series"), FILTER_GRAPH_SMOOTHED);
  } else {
    filter_graph_check_button(vbox, fi, _("Graph original and smoothed series"),
                              FILTER_GRAPH_SMOOTHED);
    filter_graph_check_button(vbox, fi, _("Graph residual or cycle series"), FILTER_GRAPH_CYCLE);
    if (fi->kind == FILTER_HP || fi->kind == FILTER_BW) {
      filter_graph_check_button(vbox, fi, _("Graph frequency response"), FILTER_GRAPH_GAIN);
    }
  }
  if (fi->kind != FILTER_BK && fi->kind != FILTER_FD) {
    filter_dialog_hsep(vbox);
  }
  filter_save_check_buttons(vbox, fi);
}

// The name typed for an output: false (after the error box) when it is
// missing or refused.
bool read_save_name(FilterInfo *fi, GtkWidget *entry, char *dest) {
  // The trimmed text belongs to this function and is freed after the copy. The copy comes before
  // the validation, so dest holds the typed name even when it is refused.
  char *s = entry_box_get_trimmed_text(entry);
  if (s == nullptr) {
    errbox(_("Variable name is missing"));
    return false;
  }
  g_strlcpy(dest, s, 32);
  g_free(s);
  return gui_validate_varname(dest, TYPE_SERIES, fi->dialog) == 0;
}

// Takes into each spin button of w the number typed but not yet confirmed,
// so that OK runs with the values shown.
void update_spins(GtkWidget *w, gpointer) {
  // Updating a spin button emits "value-changed" if the typed number differs, and so brings the
  // record's fields up to date through the handlers. Containers are searched recursively because
  // the buttons sit in nested boxes.
  if (GTK_IS_SPIN_BUTTON(w)) {
    gtk_spin_button_update(GTK_SPIN_BUTTON(w));
  } else if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), update_spins, nullptr);
  }
}

// g_try_malloc returns null for a zero size, which would look like a failed allocation, hence at
// least one element. The NaN fill is what makes slots a filter leaves alone read as missing.
double *nan_array(int n) {
  auto *x = static_cast<double *>(g_try_malloc(sizeof(double) * std::max(n, 1)));
  if (x != nullptr) {
    std::fill(x, x + n, NAN);
  }
  return x;
}

} // namespace

void filter_dialog_ok(GtkWidget *, FilterInfo *fi) {
  // Must come first: everything below reads the record or the spin buttons and would otherwise
  // miss a number still being typed.
  if (fi->dialog != nullptr) {
    update_spins(fi->dialog, nullptr);
  }
  const bool want1 = (fi->save_opt & FILTER_SAVE_FIRST) && fi->entry1 != nullptr;
  const bool want2 = (fi->save_opt & FILTER_SAVE_SECOND) && fi->entry2 != nullptr;
  // A refused name returns with the dialog still open and nothing computed, so the user can
  // correct it and press OK again.
  if (want1 && !read_save_name(fi, fi->entry1, fi->save1)) {
    return;
  }
  if (want2 && !read_save_name(fi, fi->entry2, fi->save2)) {
    return;
  }
  // With equal names the second save would find the first series and replace it.
  if (want1 && want2 && strcmp(fi->save1, fi->save2) == 0) {
    errbox(_("Conflicting variable names"));
    return;
  }
  // The sensitive spin button tells which radio button is chosen. The mean of the whole series
  // leaves both disabled, giving n = 0 and a NaN start; a typed value also gives n = 0, but with a
  // finite start.
  if (fi->kind == FILTER_EMA) {
    fi->n = gtk_widget_is_sensitive(fi->spin_a)
                ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fi->spin_a))
                : 0;
    fi->init = gtk_widget_is_sensitive(fi->spin_b)
                   ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->spin_b))
                   : NAN;
  } else if (fi->kind == FILTER_POLY && fi->wscheme != POLY_WEIGHTS_UNIFORM) {
    fi->lambda = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->spin_c));
    fi->midfrac = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->spin_d));
  }
  // Holds just the outputs that have an entry, and may therefore be narrower than the option word.
  const unsigned save = (want1 ? FILTER_SAVE_FIRST : 0) | (want2 ? FILTER_SAVE_SECOND : 0);
  const unsigned graphs = fi->graph_opt;
  if (graphs == 0 && save == 0) {
    return;
  }
  const int n = dataset->obs_count;
  double *out1 = nullptr, *out2 = nullptr;
  if (fi->kind != FILTER_BK) {
    out1 = nan_array(n);
  }
  // The second array is made only if it will be drawn or saved; filter_run skips the subtraction
  // when it is null.
  if ((graphs & FILTER_GRAPH_CYCLE) || (save & FILTER_SAVE_SECOND)) {
    out2 = nan_array(n);
  }
  // A null array is an error only where one was asked for, so the conditions of the two
  // allocations are repeated here.
  if ((fi->kind != FILTER_BK && out1 == nullptr) ||
      (((graphs & FILTER_GRAPH_CYCLE) || (save & FILTER_SAVE_SECOND)) && out2 == nullptr)) {
    g_free(out1);
    g_free(out2);
    gui_errmsg(E_ALLOC);
    return;
  }
  // filter_run and filter_log_commands both read save_opt, so it is changed for the duration of
  // the run. The user's ticks are kept here and put back at the end, ready for another OK.
  const unsigned saved_opt = fi->save_opt;
  fi->save_opt = save;
  int err = filter_run(fi, dataset, out1, out2);
  if (!err) {
    // The plots come before the saves for two reasons: saving hands the arrays over and clears the
    // pointers, and saving under the source series' own name would replace the values drawn as the
    // original.
    if (graphs & (FILTER_GRAPH_SMOOTHED | FILTER_GRAPH_CYCLE)) {
      filter_series_plot(fi, dataset, dataset->values[fi->v], out1, out2);
    }
    if ((graphs & FILTER_GRAPH_GAIN) && (fi->kind == FILTER_HP || fi->kind == FILTER_BW)) {
      // A failed gain plot is reported separately and does not stop the outputs from being saved.
      if (int gerr = filter_gain_plot(fi)) {
        gui_errmsg(gerr);
      }
    }
  }
  unsigned done = 0;
  if (err) {
    gui_errmsg(err);
  } else {
    int added = 0;
    // The first output is saved before the second, and a failure there skips the second. done
    // collects what succeeded, so if the second save fails, done still has the first bit.
    if (save & FILTER_SAVE_FIRST) {
      err = save_filtered_var(fi, &out1, 1, &added);
      if (!err) {
        done |= FILTER_SAVE_FIRST;
      }
    }
    if (!err && (save & FILTER_SAVE_SECOND)) {
      err = save_filtered_var(fi, &out2, 2, &added);
      if (!err) {
        done |= FILTER_SAVE_SECOND;
      }
    }
    // Checked separately from the error, so that the variable list is refreshed even when just one
    // of two saves worked.
    if (done != 0) {
      populate_varlist();
      mark_dataset_as_modified();
    }
    if (err) {
      gui_errmsg(err);
    }
  }
  // Arrays handed to the dataset are null by now, so this frees those that were used for plots
  // alone or never saved.
  g_free(out1);
  g_free(out2);
  if (done != 0) {
    // only what reached the dataset is logged
    fi->save_opt = done;
    std::string cmds = filter_log_commands(fi);
    add_command_to_stack(cmds.c_str(), 1);
  }
  fi->save_opt = saved_opt;
}

void filter_callback(GtkAction *action) {
  if (dataset == nullptr || dataset->values == nullptr || maybe_raise_dialog()) {
    return;
  }
  const FilterKind kind = filter_kind_from_action(gtk_action_get_name(action));
  const int v = mdata_active_var();
  // Index 0 and anything outside the dataset are ignored without a message.
  if (v <= 0 || v >= dataset->series_count) {
    return;
  }
  // Starts from the dataset's current sample and lets the core shrink it to the series' usable
  // range; the dataset's own sample is not changed by these local copies.
  int t1 = dataset->sample_first, t2 = dataset->sample_last;
  if (int err = series_adjust_sample(dataset->values[v], &t1, &t2)) {
    gui_errmsg(err);
    return;
  }
  // Missing values at the ends are gone after the adjustment, so a NaN found here lies inside the
  // range, and the dialog is not opened for such a series.
  for (int t = t1; t <= t2; t++) {
    if (std::isnan(dataset->values[v][t])) {
      errbox_printf(_("The series %s has missing values within its range"),
                    dataset->series_names[v]);
      return;
    }
  }
  // At least four observations are needed: t1 = 0 and t2 = 2 make three and are refused. With
  // four, half_span gives 2, the smallest span of the moving average.
  if (t2 - t1 < 3) {
    gui_errmsg(E_TOOFEW);
    return;
  }
  auto *fi = g_new0(FilterInfo, 1);
  filter_info_init(fi, kind, dataset, v, t1, t2);
  fi->dialog = vemzo_dialog_new(_("vemzo: time-series filter"), nullptr, DLG_BLOCKING);
  // From here on the record belongs to the dialog and is freed by this handler, so closing the
  // window is enough to clean up.
  g_signal_connect(fi->dialog, "destroy", G_CALLBACK(filter_dialog_quit), fi);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(fi->dialog));
  GtkWidget *head = gtk_label_new(filter_heading(kind));
  gtk_box_pack_start(GTK_BOX(vbox), head, FALSE, FALSE, 5);
  parameter_rows(vbox, fi);
  filter_dialog_hsep(vbox);
  graph_rows(vbox, fi);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(fi->dialog));
  GtkWidget *close = close_button(aa);
  // The swapped connection passes the dialog, not the button, to gtk_widget_destroy, which in turn
  // runs filter_dialog_quit.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), fi->dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(filter_dialog_ok), fi);
  // A widget must be able to be the default before it can take that role; the name entries rely on
  // it for the Enter key.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  if (kind == FILTER_BW) {
    context_help_button(aa, CMD_BWFILTER);
  } else if (kind == FILTER_POLY) {
    context_help_button(aa, CMD_POLYWEIGHTS);
  } else if (kind == FILTER_EMA) {
    context_help_button(aa, CMD_EMA_FILTER);
  }
  // The lock has to be set before the dialog is shown, because the next call returns only after
  // filter_dialog_quit has released it. By then fi has been freed, so no code that uses it may
  // follow.
  set_dataset_locked(1);
  gtk_widget_show_all(fi->dialog); // blocks until the dialog is gone
}
