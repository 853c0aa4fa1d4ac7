// The series attributes dialog driven through its widgets under Xvfb: what
// it changes and logs (replayed by vemzocli where the log is the point), a
// failed step stopping the rest with a second OK repeating nothing, Apply's
// greying, stepping through the list, renumbering; the lock it holds; and the
// name-new-series dialog's cancel flag.
#include "dialogs/varinfo.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/main_window_env.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/dialogs/logged_lines.h"
#include "tests/dialogs/main_window_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"

namespace {

// Quarterly data: x continuous, d small integers, w integers, z a 0/1 dummy.
const char *const DATA = "obs,x,d,w,z\n"
                         "2000:1,1.5,1,3,0\n"
                         "2000:2,2.25,2,4,1\n"
                         "2000:3,3.125,3,5,0\n"
                         "2000:4,4.0625,1,6,1\n";
const std::vector<double> X{1.5, 2.25, 3.125, 4.0625};
const std::vector<double> Z{0, 1, 0, 1};

class VarinfoTest : public DataDialogTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DataDialogTest::SetUp());
    dir_ = make_test_dir("varinfo");
    csv_ = dir_ + "/attrs.csv";
    ASSERT_NO_FATAL_FAILURE(use_csv(csv_, DATA));
    ASSERT_EQ(dataset->frequency, 4);
  }

  int id(const char *name) { return series_index(dataset, name); }

  static void type_into(GtkWidget *dlg, const char *key, const char *text) {
    gtk_entry_set_text(GTK_ENTRY(part(dlg, key)), text);
  }
  static void ok(GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); }
  static bool sensitive(GtkWidget *dlg, const char *key) {
    return gtk_widget_get_sensitive(part(dlg, key)) != FALSE;
  }
  static std::string name_shown(GtkWidget *dlg) {
    return gtk_entry_get_text(GTK_ENTRY(part(dlg, "name-entry")));
  }

  // Opens the dialog for series v and runs act inside it; false when none came.
  static bool run_dialog(int v, const std::function<void(GtkWidget *)> &act) {
    bool timed_out = false;
    on_next_dialog(act, &timed_out);
    varinfo_dialog(v);
    return !timed_out;
  }

  // The logged lines of the attributes (rename, setinfo, dataset, assignments).
  static std::vector<std::string> attr_lines() {
    std::vector<std::string> out;
    for (const std::string &l : logged_lines()) {
      if (l.rfind("rename ", 0) == 0 || l.rfind("setinfo ", 0) == 0 ||
          l.rfind("dataset ", 0) == 0 || l.find('=') != std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }
  static std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) {
      s += l + "\n";
    }
    return s;
  }

  // What vemzocli prints with script after opening the data and running the
  // logged attribute lines.
  std::vector<double> cli_numbers(const std::string &script, ProgramRun *run) {
    std::string s = "open \"" + csv_ + "\" --quiet\n" + joined(attr_lines()) + script;
    return run_script_numbers(VEMZO_CLI_PROGRAM, s, "V", run);
  }

  std::vector<double> values(int v) {
    return std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
  }

  std::string dir_, csv_;
};

// A new name and a description holding quotes, a backslash and a semicolon:
// the dataset has them, the log has one rename and one quoted setinfo, and
// vemzocli running those lines gives the same name and description.
TEST_F(VarinfoTest, RenameAndQuotedDescriptionReplay) {
  const char *desc = "say \"hi\" \\ there; #1";
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    EXPECT_EQ(name_shown(dlg), "x");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dlg)), part(dlg, "desc-entry"))
        << "the focus starts there";
    EXPECT_TRUE(dataset_lock_held()) << "the dataset is locked while the dialog is open";
    type_into(dlg, "name-entry", "income");
    type_into(dlg, "desc-entry", desc);
    ok(dlg);
  }));
  pump_events();
  EXPECT_FALSE(dataset_lock_held());
  ASSERT_EQ(id("income"), 1);
  EXPECT_STREQ(series_get_label(dataset, 1), desc);
  EXPECT_EQ(attr_lines(), (std::vector<std::string>{
                              "rename 1 income",
                              "setinfo income --description=\"say \\\"hi\\\" \\\\ there; #1\""}));
  EXPECT_EQ(main_window_series()[1], "income") << "the list row follows";

  ProgramRun run;
  const std::string labels = dir_ + "/labels.txt";
  std::vector<double> got = cli_numbers("labels --to-file=\"" + labels +
                                            "\"\nloop t=1..4 --quiet\n"
                                            "  printf \"V %.17g\\n\", income[t]\nendloop\n",
                                        &run);
  EXPECT_EQ(got, X) << run.out;
  std::string text;
  ASSERT_TRUE(read_text_file(labels, text)) << run.out;
  EXPECT_EQ(text.substr(0, text.find('\n')), desc);
}

// Ticking and unticking "Treat this variable as discrete" logs the setinfo line.
TEST_F(VarinfoTest, DiscreteMarksAreLogged) {
  struct Case {
    bool tick;
    const char *line;
  } cases[] = {{true, "setinfo d --discrete"}, {false, "setinfo d --continuous"}};
  for (const Case &c : cases) {
    ASSERT_TRUE(run_dialog(id("d"), [&](GtkWidget *dlg) {
      GtkWidget *check = part(dlg, "discrete-check");
      EXPECT_TRUE(gtk_widget_get_sensitive(check)) << "small integers may be discrete";
      EXPECT_NE(is_active(check), c.tick);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), c.tick);
      ok(dlg);
    }));
    pump_events();
    EXPECT_EQ(series_is_discrete(dataset, id("d")) != 0, c.tick);
    ASSERT_FALSE(attr_lines().empty());
    EXPECT_EQ(attr_lines().back(), c.line);
  }
  // x's values are not discrete and x is not marked: the check is off
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    EXPECT_FALSE(sensitive(dlg, "discrete-check"));
    EXPECT_FALSE(sensitive(dlg, "coded-check"));
    gtk_widget_destroy(dlg);
  }));
  ASSERT_TRUE(run_dialog(id("z"), [&](GtkWidget *dlg) {
    EXPECT_FALSE(sensitive(dlg, "coded-check")) << "a 0/1 dummy is no encoding";
    gtk_widget_destroy(dlg);
  }));
}

// A display name with a double quote is refused and stops the steps after
// it; those before it stay applied. The second OK, with the name mended,
// applies the rest and repeats neither the rename nor the description.
TEST_F(VarinfoTest, QuoteInDisplayNameStopsLaterStepsAndNothingRepeats) {
  Boxes boxes;
  bool stayed = false;
  ASSERT_TRUE(run_dialog(id("w"), [&](GtkWidget *dlg) {
    type_into(dlg, "name-entry", "ww");
    type_into(dlg, "desc-entry", "weekly wages");
    type_into(dlg, "display-entry", "w \"real\"");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part(dlg, "discrete-check")), TRUE);
    ok(dlg);
    pump_until([&] { return !boxes.texts.empty(); }, 2000);
    stayed = gtk_widget_get_mapped(dlg) != FALSE;
    EXPECT_EQ(id("ww"), 3) << "the rename before the refusal is applied";
    EXPECT_FALSE(series_is_discrete(dataset, 3)) << "the steps after it are not";
    EXPECT_TRUE(sensitive(dlg, "apply")) << "what is left is still pending";
    type_into(dlg, "display-entry", "w (real)");
    ok(dlg);
  }));
  pump_events();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{
                             "The display name for a variable cannot contain double quotes"});
  EXPECT_EQ(attr_lines(), (std::vector<std::string>{
                              "rename 3 ww", "setinfo ww --description=\"weekly wages\"",
                              "setinfo ww --graph-name=\"w (real)\"", "setinfo ww --discrete"}));
  EXPECT_STREQ(series_get_display_name(dataset, 3), "w (real)");
  EXPECT_TRUE(series_is_discrete(dataset, 3));
}

// Apply starts greyed, wakes with a change, applies and greys again with the
// dialog left open; the next change wakes it again.
TEST_F(VarinfoTest, ApplyGreysItselfAndWakesOnTheNextChange) {
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    EXPECT_FALSE(sensitive(dlg, "apply"));
    type_into(dlg, "desc-entry", "first");
    EXPECT_TRUE(sensitive(dlg, "apply"));
    type_into(dlg, "desc-entry", "");
    EXPECT_FALSE(sensitive(dlg, "apply")) << "back to the series' own text";
    type_into(dlg, "desc-entry", "first");
    gtk_button_clicked(GTK_BUTTON(part(dlg, "apply")));
    EXPECT_FALSE(sensitive(dlg, "apply"));
    EXPECT_TRUE(gtk_widget_get_mapped(dlg));
    EXPECT_STREQ(series_get_label(dataset, 1), "first");
    type_into(dlg, "display-entry", "X");
    EXPECT_TRUE(sensitive(dlg, "apply"));
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-close")));
  }));
  pump_events();
  EXPECT_EQ(attr_lines(), std::vector<std::string>{"setinfo x --description=\"first\""})
      << "Close applies nothing";
  EXPECT_STREQ(series_get_display_name(dataset, 1), "");
}

// A compaction method chosen is logged and used when vemzocli compacts the
// replayed data: the year's sum of x, 1.5 + 2.25 + 3.125 + 4.0625.
TEST_F(VarinfoTest, CompactionMethodIsLoggedAndReplays) {
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    GtkWidget *combo = part(dlg, "compaction");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 0) << "not set";
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1); // sum of observations
    EXPECT_TRUE(sensitive(dlg, "apply"));
    ok(dlg);
  }));
  pump_events();
  EXPECT_EQ(series_get_compact_method(dataset, id("x")), COMPACT_SUM);
  EXPECT_EQ(attr_lines(), std::vector<std::string>{"setinfo x --compact=sum"});
  ProgramRun run;
  EXPECT_EQ(cli_numbers("dataset compact 1\nprintf \"V %.17g\\n\", x[1]\n", &run),
            std::vector<double>{10.9375})
      << run.out;
}

// OK with nothing changed logs nothing and leaves the data unmodified.
TEST_F(VarinfoTest, OkWithoutChangesChangesNothing) {
  data_status &= ~DATA_MODIFIED;
  ASSERT_TRUE(run_dialog(id("d"), [&](GtkWidget *dlg) { ok(dlg); }));
  pump_events();
  EXPECT_FALSE(data_status & DATA_MODIFIED);
  EXPECT_TRUE(attr_lines().empty()) << log_text();
}

// Up and down step through the main window's list, greyed at its ends, and
// the list's cursor goes along.
TEST_F(VarinfoTest, UpAndDownStepThroughTheList) {
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    struct Step {
      const char *button; // NULL: as opened
      const char *name;
      bool up, down;
    } steps[] = {{nullptr, "x", false, true}, {"down", "d", true, true}, {"down", "w", true, true},
                 {"down", "z", true, false},  {"up", "w", true, true},   {"up", "d", true, true},
                 {"up", "x", false, true}};
    for (const Step &s : steps) {
      if (s.button != nullptr) {
        gtk_button_clicked(GTK_BUTTON(part(dlg, s.button)));
        pump_events();
      }
      EXPECT_EQ(name_shown(dlg), s.name);
      EXPECT_EQ(sensitive(dlg, "up"), s.up) << s.name;
      EXPECT_EQ(sensitive(dlg, "down"), s.down) << s.name;
      EXPECT_EQ(mdata_active_var(), id(s.name)) << "the list's cursor follows";
    }
    // and the dialog follows a selection made in the main window
    GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(m, &it, nullptr, 3));
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
    gtk_tree_selection_unselect_all(sel);
    gtk_tree_selection_select_iter(sel, &it);
    pump_events();
    EXPECT_EQ(name_shown(dlg), "w");
    gtk_widget_destroy(dlg);
  }));
}

// Undated data offer no compaction method.
TEST_F(VarinfoTest, CrossSectionHasNoCompactionRow) {
  ASSERT_NO_FATAL_FAILURE(use_csv(csv_, "a,b\n1,2\n3,4\n"));
  ASSERT_TRUE(run_dialog(id("b"), [&](GtkWidget *dlg) {
    EXPECT_EQ(part(dlg, "compaction"), nullptr);
    EXPECT_EQ(dialog_labels(dlg).find("Compaction method"), std::string::npos);
    gtk_widget_destroy(dlg);
  }));
}

// A new ID is logged, so that a later rename by number replays on the same
// series: in vemzocli "zz" must hold z's values, not x's.
TEST_F(VarinfoTest, RenumberingIsLoggedAndLaterRenamesReplayOnTheRightSeries) {
  ASSERT_TRUE(run_dialog(id("z"), [&](GtkWidget *dlg) {
    GtkWidget *spin = part(dlg, "id-spin");
    ASSERT_TRUE(gtk_widget_get_visible(spin));
    double lo = 0, hi = 0;
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(spin), &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 4);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 1);
    gtk_button_clicked(GTK_BUTTON(part(dlg, "apply")));
    EXPECT_EQ(name_shown(dlg), "z") << "the dialog keeps the series";
    type_into(dlg, "name-entry", "zz");
    ok(dlg);
  }));
  pump_events();
  ASSERT_EQ(id("zz"), 1);
  EXPECT_EQ(values(1), Z);
  EXPECT_EQ(id("x"), 2);
  EXPECT_EQ(attr_lines(), (std::vector<std::string>{"dataset renumber z 1", "rename 1 zz"}));
  EXPECT_EQ(main_window_series(), (std::vector<std::string>{"const", "zz", "x", "d", "w"}));
  ProgramRun run;
  EXPECT_EQ(cli_numbers("loop t=1..4 --quiet\n  printf \"V %.17g\\n\", zz[t]\nendloop\n", &run), Z)
      << run.out;
}

// A series with a lag can be neither renamed nor renumbered; a generated
// series offers its formula, and an edited formula remakes the series and
// logs the assignment.
TEST_F(VarinfoTest, ParentsAreFixedAndFormulasRegenerate) {
  const int x = id("x");
  std::vector<double> lag(4, NAN);
  ASSERT_EQ(dataset_add_named_series(dataset, "x_1", lag.data()), 0);
  series_set_parent_id(dataset, id("x_1"), x);
  series_set_lag(dataset, id("x_1"), 1);
  std::vector<double> g(X);
  ASSERT_EQ(dataset_add_named_series(dataset, "g", g.data()), 0);
  series_set_flag(dataset, id("g"), SERIES_GENERATED);
  series_set_label(dataset, id("g"), "=x");
  populate_varlist();
  pump_events();

  ASSERT_TRUE(run_dialog(x, [&](GtkWidget *dlg) {
    EXPECT_FALSE(sensitive(dlg, "name-entry"));
    EXPECT_FALSE(gtk_widget_get_visible(part(dlg, "id-spin")));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(part(dlg, "id-label"))), "ID number: 1");
    EXPECT_FALSE(gtk_widget_get_visible(part(dlg, "formula-combo")));
    gtk_widget_destroy(dlg);
  }));
  ASSERT_TRUE(run_dialog(id("g"), [&](GtkWidget *dlg) {
    GtkWidget *combo = part(dlg, "formula-combo");
    ASSERT_TRUE(gtk_widget_get_visible(combo));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
    type_into(dlg, "desc-entry", "=x*3");
    ok(dlg);
  }));
  pump_events();
  std::vector<double> want;
  for (double v : X) {
    want.push_back(3 * v);
  }
  EXPECT_EQ(values(id("g")), want);
  EXPECT_EQ(attr_lines(), std::vector<std::string>{"g=x*3"});
}

// A long description is edited in a wrapping text view, without the formula
// choice, and stored as one line.
TEST_F(VarinfoTest, LongDescriptionsUseATextView) {
  const std::string long_text(200, 'a');
  series_set_label(dataset, id("x"), long_text.c_str());
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    GtkWidget *view = part(dlg, "desc-view");
    EXPECT_TRUE(gtk_widget_get_visible(view));
    EXPECT_FALSE(gtk_widget_get_visible(part(dlg, "desc-entry")));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), GTK_WRAP_WORD);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                             "two\n lines\tand  runs", -1);
    ok(dlg);
  }));
  pump_events();
  EXPECT_STREQ(series_get_label(dataset, id("x")), "two lines and runs");
  EXPECT_EQ(attr_lines(),
            std::vector<std::string>{"setinfo x --description=\"two lines and runs\""});
}

// A label one character longer than the entry takes is never cut: it gets the
// text view; a long display name is shown whole; OK without an edit leaves
// both whole and logs nothing.
TEST_F(VarinfoTest, LabelsJustOverTheEntrysLimitAreKeptWhole) {
  const std::string label = std::string(NEW_SERIES_DESC_MAX, 'b') + "c";
  series_set_label(dataset, id("w"), label.c_str());
  const std::string gname = std::string(NEW_SERIES_NAME_MAX, 'g') + " long";
  series_set_display_name(dataset, id("w"), gname.c_str());
  ASSERT_TRUE(run_dialog(id("w"), [&](GtkWidget *dlg) {
    EXPECT_TRUE(gtk_widget_get_visible(part(dlg, "desc-view")));
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(part(dlg, "display-entry"))), gname);
    EXPECT_FALSE(sensitive(dlg, "apply"));
    ok(dlg);
  }));
  pump_events();
  EXPECT_EQ(series_get_label(dataset, id("w")), label);
  EXPECT_EQ(series_get_display_name(dataset, id("w")), gname);
  EXPECT_TRUE(attr_lines().empty()) << log_text();
}

// The lock counts its holders: closing the dialog gives back its own hold
// only, so a spreadsheet's hold stays.
TEST_F(VarinfoTest, ClosingTheDialogKeepsAnotherHoldersLock) {
  set_dataset_locked(1); // a spreadsheet holds the dataset
  ASSERT_TRUE(run_dialog(id("x"), [&](GtkWidget *dlg) {
    EXPECT_TRUE(dataset_lock_held());
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-close")));
  }));
  pump_events();
  EXPECT_TRUE(dataset_lock_held()) << "the spreadsheet still holds it";
  Boxes boxes;
  EXPECT_EQ(dataset_locked(), 1);
  pump_until([&] { return !boxes.texts.empty(); }, 2000);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The dataset cannot be modified at present"});
  set_dataset_locked(0);
  EXPECT_FALSE(dataset_lock_held());
  set_dataset_locked(0); // a release too many is no hold taken away from later holders
  set_dataset_locked(1);
  EXPECT_TRUE(dataset_lock_held());
  set_dataset_locked(0);
  EXPECT_FALSE(dataset_lock_held());
}

// Refused (another blocking dialog open) or closed, the name dialog reports
// cancelled whatever the caller preset; OK reports 0 with the name typed.
TEST_F(VarinfoTest, NameDialogReportsCancelledWhenRefusedOrClosed) {
  for (Leave how : {Leave::Refused, Leave::Close, Leave::Ok}) {
    char vname[NEW_SERIES_NAME_MAX + 1] = "fitted";
    // a proposal longer than the typing limit comes back whole
    const std::string proposed = "fitted values " + std::string(NEW_SERIES_DESC_MAX, 'v');
    char *descrip = g_strdup(proposed.c_str());
    int cancel = 0; // a caller's careless preset
    bool timed_out = false;
    run_dialog_as(
        how,
        [&] {
          name_new_series_dialog(vname, &descrip, nullptr, &cancel);
          return 0;
        },
        [&](GtkWidget *dlg) {
          if (how == Leave::Ok) {
            gtk_entry_set_text(GTK_ENTRY(part(dlg, "name-entry")), "yhat");
          }
        },
        &timed_out);
    pump_events();
    EXPECT_FALSE(timed_out) << leave_name(how);
    EXPECT_EQ(cancel, how == Leave::Ok ? 0 : 1) << leave_name(how);
    if (how == Leave::Ok) {
      EXPECT_STREQ(vname, "yhat");
      EXPECT_EQ(descrip, proposed);
    }
    EXPECT_FALSE(dataset_lock_held()) << leave_name(how);
    g_free(descrip);
  }
}

} // namespace
