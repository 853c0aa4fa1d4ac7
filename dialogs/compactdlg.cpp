// Compacting and expanding the dataset from the Data menu: the target frequency and method
// dialogs, and the "dataset compact" / "dataset expand" lines that the core parses, carries
// out and the log keeps, so that a replay of the log gives the same data.
#include "dialogs/compactdlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/panel.h>

#include "commands/datasave.h"
#include "commands/library.h"
#include "commands/reshape.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "windows/viewers.h"

namespace {

// The method radios in the order shown, with the word each writes into the line.
struct MethodInfo {
  // The COMPACT_ code that the radio carries and the dialog writes to its caller.
  int method;
  const char *label;
  const char *word; // nullptr: no word in the line
};

// Averaging must stay first: GTK makes the first radio of a group active, and averaging is the
// choice add_method_radios falls back on. It has no word here because method_word decides whether
// one is needed. The representative-day method is absent, as it is written with --repday instead.
const MethodInfo method_table[] = {
    {COMPACT_AVG, N_("Compact by averaging"), nullptr},
    {COMPACT_SUM, N_("Compact by summing"), "sum"},
    {COMPACT_EOP, N_("Use end-of-period values"), "last"},
    {COMPACT_SOP, N_("Use start-of-period values"), "first"},
    {COMPACT_SPREAD, N_("Spread to multiple series (MIDAS)"), "spread"},
};

// Starts at Monday, so entry i is day i + 1 in the 1 to 7 numbering used by the dialogs.
const char *weekday_names[] = {N_("Monday"), N_("Tuesday"),  N_("Wednesday"), N_("Thursday"),
                               N_("Friday"), N_("Saturday"), N_("Sunday")};

bool dated_daily(const Dataset *dset) {
  return dset != nullptr && dset->structure == DS_TIME_SERIES && dataset_is_daily(dset);
}

bool dated_weekly(const Dataset *dset) {
  return dset != nullptr && dset->structure == DS_TIME_SERIES && dataset_is_weekly(dset);
}

// Spreading is offered from quarterly or monthly to annual, and from monthly to quarterly. A
// change of target can therefore turn it on or off while the dialog is open.
bool spread_allowed(int spd, int target) {
  return (target == 1 && (spd == 4 || spd == 12)) || (target == 4 && spd == 12);
}

// A day 1 (Monday) .. 7 (Sunday) as the command writes it: Sunday is 0.
int day_word(int d) {
  return d == 7 ? 0 : d;
}

// The live state of one compaction dialog; it lives on the opener's stack (the dialog is
// blocking).
struct CompactState {
  int spd = 0;
  // These four point at the caller's variables, which the radio callbacks change as the user
  // clicks. They hold a confirmed choice only once the dialog has ended with confirmed set.
  int *target = nullptr;
  int *week_start = nullptr;
  int *method = nullptr;
  int *rep_day = nullptr;
  bool confirmed = false;
  GtkWidget *dialog = nullptr;
  std::vector<GtkWidget *> week_radios;
  GtkWidget *avg_radio = nullptr;
  GtkWidget *spread_radio = nullptr;
  GtkWidget *repday_radio = nullptr;
};

// A radio that is about to lose its sensitivity while chosen hands the choice to averaging,
// so that the dialog never confirms a method it shows as unavailable.
void sensitize_method(CompactState *cs, GtkWidget *radio, bool on) {
  if (radio == nullptr) {
    return;
  }
  if (!on && cs->avg_radio != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio))) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cs->avg_radio), TRUE);
  }
  gtk_widget_set_sensitive(radio, on);
}

// Keeps the other controls in step with the target: the first day of the week and the
// representative day have a meaning only for weekly data, and spreading depends on the pair of
// frequencies.
void set_target_pd(GtkToggleButton *b, CompactState *cs) {
  // "toggled" fires for the radio being switched off as well as the one switched on; only the
  // second carries the new target.
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  *cs->target = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  const bool weekly = *cs->target == 52;
  for (GtkWidget *w : cs->week_radios) {
    gtk_widget_set_sensitive(w, weekly);
  }
  sensitize_method(cs, cs->repday_radio, weekly);
  if (cs->spd != 52) {
    sensitize_method(cs, cs->spread_radio, spread_allowed(cs->spd, *cs->target));
  }
}

void set_compact_type(GtkToggleButton *b, int *method) {
  if (gtk_toggle_button_get_active(b)) {
    *method = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

void set_week_start(GtkToggleButton *b, int *week_start) {
  if (gtk_toggle_button_get_active(b)) {
    *week_start = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

void select_repday(GtkComboBox *box, int *rep_day) {
  const int i = gtk_combo_box_get_active(box);
  // The combo box gives -1 when nothing is active; the last chosen day is then kept.
  if (i >= 0) {
    *rep_day = i + 1;
  }
}

void confirm_compact(GtkButton *, CompactState *cs) {
  // Must be set before the window is destroyed, because destroying it runs abort_compact, which
  // would otherwise turn the choice into a cancel.
  cs->confirmed = true;
  gtk_widget_destroy(cs->dialog);
}

// Whatever ends the dialog but OK (Cancel, Escape, the window frame) is a cancel.
void abort_compact(GtkWidget *, CompactState *cs) {
  if (!cs->confirmed) {
    *cs->method = 0;
  }
}

// Makes a radio that carries its meaning as a number under "action", so that one callback can
// serve a whole group. *group is updated on each call and must start as null for a new group.
GtkWidget *radio_with_action(GSList **group, const char *label, int action, const char *name) {
  GtkWidget *b = gtk_radio_button_new_with_label(*group, label);
  *group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
  g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(action));
  gtk_widget_set_name(b, name);
  return b;
}

void add_label(GtkWidget *box, const char *text) {
  GtkWidget *w = gtk_label_new(text);
  gtk_widget_set_halign(w, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 5);
}

// The method radios (and the representative-day choice for dated daily data), the preset
// active; *method is set to the radio that starts active.
void add_method_radios(CompactState *cs, GtkWidget *ca, int preset) {
  GSList *group = nullptr;
  // Weekly data can only be averaged here, so the other radios are shown but cannot be chosen.
  const bool weekly_source = cs->spd == 52;
  const bool repday = cs->rep_day != nullptr && dated_daily(dataset);
  GtkWidget *active = nullptr;
  for (const MethodInfo &m : method_table) {
    std::string name = "compact-method-" + std::to_string(m.method);
    GtkWidget *b = radio_with_action(&group, _(m.label), m.method, name.c_str());
    gtk_box_pack_start(GTK_BOX(ca), b, FALSE, FALSE, 0);
    g_signal_connect(b, "toggled", G_CALLBACK(set_compact_type), cs->method);
    if (m.method == COMPACT_AVG) {
      cs->avg_radio = b;
    } else if (weekly_source) {
      gtk_widget_set_sensitive(b, FALSE);
    }
    if (m.method == COMPACT_SPREAD) {
      cs->spread_radio = b;
      // Reads the target, so the caller must have set *target before building the radios.
      if (!spread_allowed(cs->spd, *cs->target)) {
        gtk_widget_set_sensitive(b, FALSE);
      }
    }
    // A preset whose radio is unavailable is ignored, and the choice then falls to averaging
    // below.
    if (m.method == preset && gtk_widget_get_sensitive(b)) {
      active = b;
    }
  }
  if (repday) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    cs->repday_radio =
        radio_with_action(&group, _("Use representative day"), COMPACT_WDAY, "compact-method-5");
    g_signal_connect(cs->repday_radio, "toggled", G_CALLBACK(set_compact_type), cs->method);
    GtkWidget *combo = gtk_combo_box_text_new();
    gtk_widget_set_name(combo, "compact-repday");
    // The list has as many days as the data's week: frequency 5 offers Monday to Friday. The clamp
    // keeps the loop inside weekday_names.
    const int n = std::min(std::max(dataset->frequency, 1), 7);
    for (int i = 0; i < n; i++) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _(weekday_names[i]));
    }
    // A day outside the list, such as 6 with five-day data, is replaced by Monday, and the
    // caller's variable is changed to match what the box shows.
    const int day = *cs->rep_day >= 1 && *cs->rep_day <= n ? *cs->rep_day : 1;
    *cs->rep_day = day;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), day - 1);
    g_signal_connect(combo, "changed", G_CALLBACK(select_repday), cs->rep_day);
    g_object_set_data(G_OBJECT(cs->repday_radio), "daymenu", combo);
    sensitize_conditional_on(combo, cs->repday_radio);
    gtk_widget_set_sensitive(combo, preset == COMPACT_WDAY);
    gtk_box_pack_start(GTK_BOX(hbox), cs->repday_radio, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(ca), hbox, FALSE, FALSE, 0);
    if (preset == COMPACT_WDAY) {
      active = cs->repday_radio;
    }
    // With a target other than weeks the representative day cannot start as the choice, even if it
    // was the preset. set_target_pd makes it available again when the user turns to weekly.
    if (*cs->target != 52) {
      gtk_widget_set_sensitive(cs->repday_radio, FALSE);
      if (active == cs->repday_radio) {
        active = nullptr;
      }
    }
  }
  if (active == nullptr) {
    active = cs->avg_radio;
  }
  // If this radio is already active, as the first of a group is, GTK sends no "toggled" signal.
  // The method is therefore also written directly, or the caller could be left with its old value.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(active), TRUE);
  *cs->method = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(active), "action"));
}

void add_buttons(CompactState *cs, int help_code) {
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(cs->dialog));
  cancel_delete_button(aa, cs->dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(confirm_compact), cs);
  gtk_widget_grab_default(ok);
  context_help_button(aa, help_code);
}

// Whether some data series stores a compaction method other than averaging.
bool has_other_stored_method(const Dataset *dset) {
  // Starts at 1 because series 0 is not compacted data. A null dataset ends the loop at once and
  // gives false.
  for (int v = 1; dset != nullptr && v < dset->series_count; v++) {
    const int m = series_get_compact_method(dset, v);
    if (m != COMPACT_NONE && m != COMPACT_AVG) {
      return true;
    }
  }
  return false;
}

// The word the line gives method, or nullptr. Without a word each series is compacted by its
// own stored method (averaging when it has none), so averaging needs its word once some series
// stores another method.
const char *method_word(const Dataset *dset, int method) {
  // Naming the average when it is not needed would only lengthen the line; leaving it out when
  // some series stores "sum" would compact that series by summing against the user's choice.
  if (method == COMPACT_AVG) {
    return has_other_stored_method(dset) ? "avg" : nullptr;
  }
  for (const MethodInfo &m : method_table) {
    if (m.method == method) {
      return m.word;
    }
  }
  // Reached for the representative day and for COMPACT_NONE, neither of which has a word.
  return nullptr;
}

} // namespace

// Gives the message, the starting target and, where there is a choice, the target radios for data
// of frequency spd. Callers take a null line to mean that the data cannot be compacted. The order
// of the tests matters: the dated daily cases come before the general 5 to 7 one, and the
// catch-all for frequencies above 1 comes last.
CompactTargets compact_targets(const Dataset *dset, int spd) {
  CompactTargets t;
  if (spd == 4) {
    t.line = N_("Compact quarterly data to annual");
    t.target = 1;
  } else if (spd == 12) {
    t.line = N_("Compact monthly data to:");
    t.target = 4;
    t.radios = {{4, N_("Quarterly")}, {1, N_("Annual")}};
  } else if ((spd == 5 || spd == 7) && dated_daily(dset)) {
    t.line = N_("Compact daily data to:");
    t.target = 52;
    t.radios = {{52, N_("Weekly")}, {12, N_("Monthly")}};
  } else if (spd == 6 && dated_daily(dset)) {
    t.line = N_("Compact daily data to:");
    t.target = 52;
  } else if (spd >= 5 && spd <= 7) {
    t.line = N_("Compact daily data to weekly");
    t.target = 52;
  } else if (dated_weekly(dset)) {
    t.line = N_("Compact weekly data to monthly");
    t.target = 12;
  } else if (spd == 24) {
    t.line = N_("Compact hourly data to:");
    t.target = 7;
    t.radios = {{7, N_("Daily (7 days)")}, {5, N_("Daily (5 days)")}, {6, N_("Daily (6 days)")}};
  } else if (spd > 1) {
    // The one message with a %d; data_compact_dialog formats each line with spd, and the others
    // simply do not use it.
    t.line = N_("Compact data frequency %d to 1");
    t.target = 1;
  }
  return t;
}

// Sorts the dataset by what its series store: 0 no method, 1 some series have one, 2 all have one
// but they differ, 3 a single data series, 4 all share one or there is no data series. The dialog
// asks for a method except in case 2. With three data series storing sum, sum and nothing, two of
// three have a method, so the result is 1.
int compact_method_case(const Dataset *dset, int *preset) {
  *preset = 0;
  if (dset == nullptr || dset->series_count <= 1) {
    return 4;
  }
  if (dset->series_count == 2) {
    *preset = series_get_compact_method(dset, 1);
    return 3;
  }
  int with = 0;
  int first = COMPACT_NONE;
  bool same = true;
  for (int v = 1; v < dset->series_count; v++) {
    const int m = series_get_compact_method(dset, v);
    if (m == COMPACT_NONE) {
      continue;
    }
    // The first stored method found becomes the one the later ones are compared with; series
    // without a method neither count nor break the match.
    if (with++ == 0) {
      first = m;
    } else if (m != first) {
      same = false;
    }
  }
  if (with == dset->series_count - 1) {
    if (same) {
      *preset = first;
      return 4;
    }
    return 2;
  }
  return with > 0 ? 1 : 0;
}

// Writes only the options that apply, a day of 0 meaning none. Weekly compaction by sums with
// weeks from Sunday gives "dataset compact 52 sum --weekstart=0", since day 7 is written as 0.
std::string compact_command_line(const Dataset *dset, int target, int method, int week_start,
                                 int rep_day) {
  std::string line = "dataset compact " + std::to_string(target);
  if (const char *word = method_word(dset, method)) {
    line += std::string(" ") + word;
  }
  if (week_start > 0) {
    line += " --weekstart=" + std::to_string(day_word(week_start));
  }
  if (rep_day > 0) {
    line += " --repday=" + std::to_string(day_word(rep_day));
  }
  return line;
}

void data_compact_dialog(int spd, int *target, int *week_start, int *method, int *rep_day,
                         GtkWidget *parent) {
  if (week_start != nullptr) {
    *week_start = 1;
  }
  // Another dialog is already open and has been raised, so this request is reported to the caller
  // as cancelled.
  if (maybe_raise_dialog()) {
    *method = 0;
    return;
  }
  CompactState cs;
  cs.spd = spd;
  cs.target = target;
  cs.week_start = week_start;
  cs.method = method;
  cs.rep_day = rep_day;
  cs.dialog = vemzo_dialog_new(_("vemzo: compact data"), parent, DLG_BLOCKING);
  // Connected before anything else is built, so that even the early destroy below reports a cancel
  // through abort_compact.
  g_signal_connect(cs.dialog, "destroy", G_CALLBACK(abort_compact), &cs);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(cs.dialog));

  // A target that is already set means the frequencies are fixed, so there are no target or week
  // controls. The wording handles only quarterly or monthly series going into quarterly or annual
  // data.
  if (*target != 0) {
    // a series of frequency spd added to data of frequency *target: only the method
    char *msg = g_strdup_printf(_("You are adding a %s series to %s dataset"),
                                spd == 4 ? _("quarterly") : _("monthly"),
                                *target == 4 ? _("a quarterly") : _("an annual"));
    add_label(ca, msg);
    g_free(msg);
    add_method_radios(&cs, ca, *method);
    add_buttons(&cs, CMD_COMPACT);
    gtk_widget_show_all(cs.dialog);
    return;
  }

  const CompactTargets t = compact_targets(dataset, spd);
  // Destroying the dialog runs abort_compact, so the caller sees method 0 and stops.
  if (t.line == nullptr) {
    gtk_widget_destroy(cs.dialog);
    return;
  }
  *target = t.target;
  char *msg = g_strdup_printf(_(t.line), spd);
  add_label(ca, msg);
  g_free(msg);

  std::vector<GtkWidget *> target_radios;
  GSList *group = nullptr;
  for (const auto &[pd, label] : t.radios) {
    std::string name = "compact-target-" + std::to_string(pd);
    GtkWidget *b = radio_with_action(&group, _(label), pd, name.c_str());
    gtk_box_pack_start(GTK_BOX(ca), b, FALSE, FALSE, 0);
    target_radios.push_back(b);
  }

  int preset = 0;
  const int c = compact_method_case(dataset, &preset);
  const bool week_radios = week_start != nullptr && spd >= 5 && spd <= 7;
  // Avoids a separator with nothing under it, when neither week nor method radios follow.
  if (!(c == 2 && !week_radios)) {
    vbox_add_hsep(ca);
  }
  if (week_radios) {
    GSList *wgroup = nullptr;
    GtkWidget *mon = radio_with_action(&wgroup, _("Week starts on Monday"), 1, "compact-week-1");
    GtkWidget *sun = radio_with_action(&wgroup, _("Week starts on Sunday"), 7, "compact-week-7");
    for (GtkWidget *b : {mon, sun}) {
      gtk_box_pack_start(GTK_BOX(ca), b, FALSE, FALSE, 0);
      g_signal_connect(b, "toggled", G_CALLBACK(set_week_start), week_start);
      cs.week_radios.push_back(b);
    }
    if (c != 2) {
      vbox_add_hsep(ca);
    }
  }
  // When each series stores its own method and they differ, none is asked for, and *method keeps
  // the caller's value.
  if (c != 2) {
    if (c == 1) {
      add_label(ca, _("Default method:"));
    }
    // A method that the data suggest goes before the caller's own default.
    add_method_radios(&cs, ca, preset != 0 ? preset : *method);
  }
  for (GtkWidget *b : target_radios) {
    // Connected only now because set_target_pd adjusts the week and method radios, which had to
    // exist first.
    g_signal_connect(b, "toggled", G_CALLBACK(set_target_pd), &cs);
  }
  if (!target_radios.empty()) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(target_radios.front()), TRUE);
    // The first radio of a group is active from the start, so activating it sends no signal. The
    // direct call brings the dependent controls into line with the starting target.
    set_target_pd(GTK_TOGGLE_BUTTON(target_radios.front()), &cs);
  }
  add_buttons(&cs, CMD_COMPACT);
  gtk_widget_show_all(cs.dialog);
}

namespace {

struct ExpandState {
  // The caller's variable. It follows the combo box while the dialog is open and becomes -1 on a
  // cancel.
  int *target;
  bool confirmed = false;
  GtkWidget *dialog = nullptr;
};

void set_expansion(GtkComboBox *box, int *target) {
  *target = gtk_combo_box_get_active(box) == 1 ? 12 : 4;
}

void confirm_expand(GtkButton *, ExpandState *es) {
  // Set before the destroy for the same reason as in confirm_compact: abort_expand runs during it.
  es->confirmed = true;
  gtk_widget_destroy(es->dialog);
}

// Whatever ends the dialog but OK is a cancel.
void abort_expand(GtkWidget *, ExpandState *es) {
  if (!es->confirmed) {
    *es->target = -1;
  }
}

} // namespace

void data_expand_dialog(int *target, GtkWidget *parent) {
  // Only annual and quarterly data can be expanded. For other data *target is left as it was.
  if (dataset == nullptr || (dataset->frequency != 1 && dataset->frequency != 4)) {
    return;
  }
  if (maybe_raise_dialog()) {
    *target = -1;
    return;
  }
  ExpandState es{target};
  es.dialog = vemzo_dialog_new(_("vemzo: expand data"), parent, DLG_BLOCKING);
  g_signal_connect(es.dialog, "destroy", G_CALLBACK(abort_expand), &es);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(es.dialog));
  // Annual data can go to quarterly or monthly, so there is a box to choose from; quarterly data
  // has monthly as its single target.
  if (dataset->frequency == 1) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Expand annual data to")), FALSE, FALSE, 5);
    GtkWidget *combo = gtk_combo_box_text_new();
    gtk_widget_set_name(combo, "expand-target");
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("quarterly"));
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("monthly"));
    // Any starting value other than 12 is shown as quarterly, and the next line makes the caller's
    // variable agree, so an untouched box still gives a valid target.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), *target == 12 ? 1 : 0);
    *target = *target == 12 ? 12 : 4;
    g_signal_connect(combo, "changed", G_CALLBACK(set_expansion), target);
    gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(ca), hbox, FALSE, FALSE, 5);
  } else {
    *target = 12;
    add_label(ca, _("Expand quarterly data to monthly"));
  }
  add_label(ca, _("Please read the Help before proceeding."));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(es.dialog));
  cancel_delete_button(aa, es.dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(confirm_expand), &es);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_EXPAND);
  gtk_widget_show_all(es.dialog);
}

// Asks for the choices, reduces them to those that matter for the target, writes and parses the
// command line, and only then changes the data. The line and the direct call to the core must
// describe the same compaction, because a replay has only the line to go by.
void do_compact_dataset(void) {
  if (dataset == nullptr || dataset->series_count <= 0 || dataset_locked()) {
    return;
  }
  // Tested before the full data are restored, so a refusal leaves the current sample untouched.
  if (compact_targets(dataset, dataset->frequency).line == nullptr) {
    errbox(_("Only data of a frequency above 1 can be compacted"));
    return;
  }
  int method = COMPACT_AVG;
  int target = 0;
  int week_start = 0;
  int rep_day = 0;
  if (maybe_restore_full_data(CMD_COMPACT) != 0) {
    return;
  }
  // A null pointer tells the dialog to leave out that control. The representative day is for dated
  // daily data, and the first day of the week only for seven-day data.
  int *wsp = nullptr;
  int *rdp = nullptr;
  if (dated_daily(dataset)) {
    rep_day = 1;
    rdp = &rep_day;
    if (dataset->frequency == 7) {
      week_start = 1;
      wsp = &week_start;
    }
  }
  const int spd = dataset->frequency;
  data_compact_dialog(spd, &target, wsp, &method, rdp, mdata != nullptr ? mdata->window : nullptr);
  // A cancel arrives as method 0.
  if (method == 0 || target == 0) {
    return;
  }
  // The dialog sets a day whether or not that method is chosen, so it is dropped here; a leftover
  // 1 would add --repday=1 to the line.
  if (method != COMPACT_WDAY) {
    rep_day = 0;
  }
  if (target != 52) {
    // the week's first day matters only for weeks
    week_start = 0;
  }
  int preset = 0;
  if (compact_method_case(dataset, &preset) == 2) {
    // no method was offered: each series keeps its own
    method = COMPACT_NONE;
  }
  lib_command_strcpy(compact_command_line(dataset, target, method, week_start, rep_day).c_str());
  // A line that does not parse ends the matter before the dataset has been changed.
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return;
  }
  // the core gets what the line says: no word means each series' own method (or the
  // representative day), Sunday is day 0 and no representative day is -1
  const int line_method = method_word(dataset, method) != nullptr ? method : COMPACT_NONE;
  vemzo_error_clear();
  // Only Sunday, 7 in the dialog, is passed as 0. A week_start of 0, meaning that none was asked
  // for, is passed as 1, the same as Monday.
  err = compact_dataset(dataset, target, line_method, week_start == 7 ? 0 : 1,
                        rep_day > 0 ? day_word(rep_day) : -1);
  if (record_dataset_change(err)) {
    // spreading makes new series; a new frequency changes every label
    populate_varlist();
  }
}

// Follows the same path as compacting, but the target is the only choice, so the line is just
// "dataset expand 4" or "dataset expand 12".
void do_expand_dataset(void) {
  if (dataset == nullptr || dataset->series_count <= 0 || dataset_locked()) {
    return;
  }
  if (dataset->frequency != 1 && dataset->frequency != 4) {
    return;
  }
  if (maybe_restore_full_data(CMD_EXPAND) != 0) {
    return;
  }
  // The starting choice is the next finer frequency: quarterly for annual data and monthly for
  // quarterly data.
  int target = dataset->frequency == 1 ? 4 : 12;
  data_expand_dialog(&target, mdata != nullptr ? mdata->window : nullptr);
  // The dialog reports a cancel as -1; nothing has been written to the command line at this point.
  if (target < 0) {
    return;
  }
  lib_command_strcpy(("dataset expand " + std::to_string(target)).c_str());
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return;
  }
  vemzo_error_clear();
  if (record_dataset_change(expand_dataset(dataset, target))) {
    populate_varlist();
  }
}
