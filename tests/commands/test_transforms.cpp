// Transformations of selected series, dummies, index series and missing-value codes, run from
// the menu handlers under Xvfb with their dialogs answered as a user would: the values made
// (checked against sums and logs worked out here) and the line each one leaves in the log.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>

#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/transforms.h"
#include "core/dataopen.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/commands/quarterly_data.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

namespace {

const double X[] = {3, 1, 4, 1, 5, 9, 2, 6};
const double Z[] = {2, 7, 1, 8, 2, 8, 1, 8};
const double D[] = {1, 2, 3, 1, 2, 3, 1, 2}; // a discrete series of three values

void widgets_of_type(GtkWidget *w, GType type, std::vector<GtkWidget *> *out) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
    out->push_back(w);
  }
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr; l = l->next) {
      widgets_of_type(GTK_WIDGET(l->data), type, out);
    }
    g_list_free(kids);
  }
}

// How the next choice dialog is answered: the radio of that index (-1 leaves the default),
// the check box set or cleared (-1 leaves it), the spin set (-1 leaves it), then OK or Cancel.
struct Answer {
  int radio = -1;
  int check = -1;
  int spin = -1;
  bool ok = true;
  bool met = false;
  std::string title;
};

void answer_next_choice(Answer &a) {
  on_next_dialog([&a](GtkWidget *dlg) {
    a.met = true;
    a.title = gtk_window_get_title(GTK_WINDOW(dlg));
    std::vector<GtkWidget *> radios, checks, spins;
    widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON, &radios);
    widgets_of_type(dlg, GTK_TYPE_CHECK_BUTTON, &checks);
    widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON, &spins);
    if (a.radio >= 0 && a.radio < static_cast<int>(radios.size())) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[a.radio]), TRUE);
    }
    for (GtkWidget *c : checks) {
      if (a.check >= 0 && !GTK_IS_RADIO_BUTTON(c)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), a.check != 0);
      }
    }
    if (a.spin >= 0 && !spins.empty()) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), a.spin);
    }
    GtkWidget *b = find_button(dlg, a.ok ? "gtk-ok" : "gtk-cancel");
    if (b != nullptr) {
      gtk_button_clicked(GTK_BUTTON(b));
    } else {
      gtk_widget_destroy(dlg);
    }
  });
}

bool has_line(const std::string &log, const std::string &line) {
  return ("\n" + log).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

// The line builders the handlers run, for the forms the dialogs cannot reach (a lag order of
// 0) and the option words.
TEST(TransformLines, CommandWordsListsAndOptions) {
  const struct {
    int code;
    int order;
    OptionFlags opt;
    const char *line;
  } cases[] = {
      {CMD_LAGS, 2, 0, "lags 2 ; x z"},
      {CMD_LAGS, 0, 0, "lags x z"},
      {CMD_LAGS, -1, 0, "lags x z"},
      {CMD_LOGS, 0, 0, "logs x z"},
      {CMD_SDIFF, 0, 0, "sdiff x z"},
      {CMD_STDIZE, 0, 0, "stdize x z"},
      {CMD_STDIZE, 0, vemzo_opt('N'), "stdize x z --no-df-corr"},
      {CMD_STDIZE, 0, vemzo_opt('C'), "stdize x z --center-only"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(transform_line(c.code, " x z", c.order, c.opt), c.line) << c.line;
  }
  EXPECT_EQ(periodic_dummies_line(0, 0, 4), "genr dummy");
  EXPECT_EQ(periodic_dummies_line(1, 0, 4), "genr dummy:1");
  EXPECT_EQ(periodic_dummies_line(2, 0, 4), "genr dummy:4");
  EXPECT_EQ(periodic_dummies_line(2, 1, 12), "genr cdummy:12");
  EXPECT_EQ(periodic_dummies_line(2, 0, 0), "genr dummy"); // no periodicity: no last to omit
}

class Transforms : public QuarterlyData {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_quarterly({{"x", X}, {"z", Z}, {"d", D}}));
  }
};

// Logs of two selected series and lags of one: values against logs and shifts worked out here,
// the log lines, the modified mark.
TEST_F(Transforms, LogsOfASelectionAndLagsOfASeries) {
  select_main_window_series({"x", "z"});
  pump_events();
  add_logs_etc(CMD_LOGS, 0, 0);
  ASSERT_GT(id("l_x"), 0);
  ASSERT_GT(id("l_z"), 0);
  for (int t = 0; t < 8; t++) {
    EXPECT_NEAR(at("l_x", t), std::log(X[t]), 1e-14) << t;
    EXPECT_NEAR(at("l_z", t), std::log(Z[t]), 1e-14) << t;
  }
  EXPECT_TRUE(has_line(log_text(), "logs x z")) << log_text();
  EXPECT_TRUE(main_window_lists("l_z"));
  EXPECT_NE(data_status & DATA_MODIFIED, 0);

  Answer a;
  a.spin = 2;
  answer_next_choice(a);
  add_logs_etc(CMD_LAGS, id("x"), 0);
  ASSERT_TRUE(a.met);
  EXPECT_EQ(a.title, "vemzo: generate lags");
  ASSERT_GT(id("x_1"), 0);
  ASSERT_GT(id("x_2"), 0);
  EXPECT_EQ(id("x_3"), -1);
  for (int t = 0; t < 8; t++) {
    const double l1 = t >= 1 ? X[t - 1] : NAN, l2 = t >= 2 ? X[t - 2] : NAN;
    EXPECT_TRUE(std::isnan(l1) ? std::isnan(at("x_1", t)) : at("x_1", t) == l1) << t;
    EXPECT_TRUE(std::isnan(l2) ? std::isnan(at("x_2", t)) : at("x_2", t) == l2) << t;
  }
  EXPECT_TRUE(has_line(log_text(), "lags 2 ; x")) << log_text();

  // cancelling the order makes nothing and logs nothing
  const int n = dataset->series_count;
  Answer cancel;
  cancel.ok = false;
  answer_next_choice(cancel);
  add_logs_etc(CMD_LAGS, id("z"), 0);
  EXPECT_TRUE(cancel.met);
  EXPECT_EQ(dataset->series_count, n);
  EXPECT_EQ(log_text().find("; z"), std::string::npos) << log_text();
}

// Standardising without the df correction divides by the population standard deviation.
TEST_F(Transforms, StandardisedWithoutDfCorrection) {
  Answer a;
  a.radio = 1;
  answer_next_choice(a);
  add_logs_etc(CMD_STDIZE, id("x"), 0);
  ASSERT_TRUE(a.met);
  double mean = 0;
  for (double v : X) {
    mean += v / 8;
  }
  double ss = 0;
  for (double v : X) {
    ss += (v - mean) * (v - mean);
  }
  const double sd_pop = std::sqrt(ss / 8);
  ASSERT_GT(id("s_x"), 0);
  for (int t = 0; t < 8; t++) {
    EXPECT_NEAR(at("s_x", t), (X[t] - mean) / sd_pop, 1e-12) << t;
  }
  EXPECT_TRUE(has_line(log_text(), "stdize x --no-df-corr")) << log_text();
}

// A MIDAS list is never differenced or lagged from its popup: a warning, nothing made.
TEST_F(Transforms, MidasDifferencesRefused) {
  const int n = dataset->series_count;
  const std::string log_before = log_text();
  Boxes boxes;
  add_logs_etc(CMD_DIFF, id("x"), 1);
  pump_until([&] { return !boxes.texts.empty(); }, 2000);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Please use console or script when transforming MIDAS series");
  EXPECT_EQ(dataset->series_count, n);
  EXPECT_EQ(log_text(), log_before);
}

// Periodic dummies on quarterly data, the last omitted: dq1 to dq3, each 1 in its quarter.
TEST_F(Transforms, PeriodicDummiesOmittingTheLast) {
  GtkAction *act = gtk_action_new("PeriodDums", "x", nullptr, nullptr);
  Answer a;
  a.radio = 2;
  answer_next_choice(a);
  add_dummies(act, nullptr);
  g_object_unref(act);
  ASSERT_TRUE(a.met);
  EXPECT_TRUE(has_line(log_text(), "genr dummy:4")) << log_text();
  EXPECT_EQ(id("dq4"), -1);
  for (int k = 1; k <= 3; k++) {
    const std::string name = "dq" + std::to_string(k);
    ASSERT_GT(id(name.c_str()), 0) << name;
    for (int t = 0; t < 8; t++) {
      EXPECT_EQ(at(name.c_str(), t), t % 4 == k - 1 ? 1.0 : 0.0) << name << " " << t;
    }
  }
}

// Unit and time dummies need a panel: on time series nothing is made or logged.
TEST_F(Transforms, PanelDummiesOnTimeSeriesDoNothing) {
  const int n = dataset->series_count;
  const std::string log_before = log_text();
  for (const char *name : {"UnitDums", "TimeDums"}) {
    GtkAction *act = gtk_action_new(name, "x", nullptr, nullptr);
    add_dummies(act, nullptr);
    g_object_unref(act);
  }
  EXPECT_EQ(dataset->series_count, n);
  EXPECT_EQ(log_text(), log_before);
}

// Dummies of a discrete series, skipping the lowest (F) and then the highest value (L): the
// dummies kept are those of the other values, and each line carries its option.
TEST_F(Transforms, DummifyWithDropFirstAndDropLast) {
  const struct {
    int radio;
    const char *line;
    std::vector<double> values; // values of d that keep a dummy
  } cases[] = {
      {1, "dummify d --drop-first", {2, 3}},
      {2, "dummify d --drop-last", {1, 2}},
  };
  for (const auto &c : cases) {
    const int before = dataset->series_count;
    Answer a;
    a.radio = c.radio;
    answer_next_choice(a);
    add_discrete_dummies(id("d"));
    ASSERT_TRUE(a.met) << c.line;
    EXPECT_EQ(a.title, "vemzo: create dummy variables");
    EXPECT_TRUE(has_line(log_text(), c.line)) << log_text();
    ASSERT_EQ(dataset->series_count - before, 2) << c.line;
    // each new series is the indicator of one kept value, in order
    for (int k = 0; k < 2; k++) {
      const double *made = dataset->values[before + k];
      for (int t = 0; t < 8; t++) {
        EXPECT_EQ(made[t], D[t] == c.values[k] ? 1.0 : 0.0) << c.line << " " << k << " " << t;
      }
    }
    run("delete " + std::string(dataset->series_names[before]) + " " +
        dataset->series_names[before + 1]);
  }
}

// A time trend counts the observations from 1 and is logged as "genr time".
TEST_F(Transforms, TimeTrend) {
  GtkAction *act = gtk_action_new("AddTime", "x", nullptr, nullptr);
  add_index(act, nullptr);
  g_object_unref(act);
  ASSERT_GT(id("time"), 0);
  for (int t = 0; t < 8; t++) {
    EXPECT_EQ(at("time", t), t + 1.0);
  }
  EXPECT_TRUE(has_line(log_text(), "genr time")) << log_text();
}

// The missing-value code for every series never touches the constant; it says how many values
// it set, marks the data modified and logs nothing. No match is an error.
TEST_F(Transforms, MissingValueCodeForAllSeries) {
  auto through_dialog = [](const char *action, const char *text) {
    Boxes boxes;
    GtkAction *act = gtk_action_new(action, "x", nullptr, nullptr);
    vemzo_callback(act, nullptr);
    g_object_unref(act);
    EditDialog *ed = open_record();
    EXPECT_NE(ed, nullptr);
    if (ed == nullptr) {
      return std::string("<no dialog>");
    }
    gtk_entry_set_text(GTK_ENTRY(ed->edit), text);
    gtk_button_clicked(GTK_BUTTON(find_button(ed->dialog, "gtk-ok")));
    pump_until([&] { return !boxes.texts.empty(); }, 2000);
    return boxes.texts.empty() ? std::string("<none>") : boxes.texts[0];
  };
  const std::string log_before = log_text();
  // every series but the constant, whatever the dataset holds besides x, z and d
  int ones = 0;
  for (int v = 1; v < dataset->series_count; v++) {
    for (int t = 0; t < dataset->obs_count; t++) {
      ones += dataset->values[v][t] == 1.0;
    }
  }
  ASSERT_GE(ones, 7); // x, z and d hold seven
  EXPECT_EQ(through_dialog("GSETMISS", "1"),
            "Set " + std::to_string(ones) + " values to \"missing\"");
  for (int t = 0; t < 8; t++) {
    EXPECT_EQ(dataset->values[0][t], 1.0) << t;
    EXPECT_EQ(std::isnan(at("x", t)), X[t] == 1.0) << t;
  }
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
  EXPECT_EQ(open_edit_dialog, nullptr);
  EXPECT_EQ(through_dialog("GSETMISS", "1"), "Didn't find any matching observations");
  // not a number: explained, the dialog stays for a correction
  const std::string bad = through_dialog("GSETMISS", "1.2.3");
  EXPECT_NE(bad.find("1.2.3"), std::string::npos) << bad;
  EXPECT_NE(open_edit_dialog, nullptr);
  close_edit_dialogs();
  EXPECT_EQ(log_text(), log_before); // nothing recorded

  // one series: only the active one
  select_main_window_series({"z"});
  pump_events();
  ASSERT_EQ(mdata_active_var(), id("z"));
  EXPECT_EQ(through_dialog("VSETMISS", "2"), "Set 2 observations to \"missing\"");
  EXPECT_TRUE(std::isnan(at("z", 0)));
  EXPECT_EQ(at("d", 1), 2.0); // the other series keep their 2s
  EXPECT_EQ(at("x", 6), 2.0);
}

// Variable > Display values shows the chosen series' values in a series view.
TEST_F(Transforms, DisplayValuesMenuItemOpensTheSeriesView) {
  select_main_window_series({"z"});
  ASSERT_EQ(mdata_active_var(), id("z"));
  GtkAction *a = nullptr;
  for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr && a == nullptr;
       l = l->next) {
    a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), "VarDisplay");
  }
  ASSERT_NE(a, nullptr);
  Boxes boxes; // a "not available" box would be a fault
  gtk_action_set_sensitive(a, TRUE);
  gtk_action_activate(a);
  ASSERT_TRUE(pump_until([] { return last_viewer_with_role(ROLE_SERIES_VIEW) != nullptr; }, 3000));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  const std::string text = window_text(last_viewer_with_role(ROLE_SERIES_VIEW));
  EXPECT_NE(text.find("z"), std::string::npos) << text;
  // the eight values of z, in order, each on the line of its quarter
  size_t at = 0;
  for (double v : Z) {
    const std::string want = " " + std::to_string(static_cast<int>(v)) + "\n";
    at = text.find(want, at);
    ASSERT_NE(at, std::string::npos) << v << "\n" << text;
    at += want.size();
  }
}
