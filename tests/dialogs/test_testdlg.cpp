// The generic check, spin and radio dialogs and the bootstrap and BDS option
// dialogs, driven through their widgets under Xvfb.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "dialogs/dialogs.h"
#include "dialogs/testdlg.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/model.h"

namespace {

// gtk_button_clicked() runs the handlers before it returns, so a caller can check results on the
// next line. A missing button is a fatal failure, but ASSERT_NE returns from this helper alone and
// the caller carries on.
void click(GtkWidget *dlg, const char *stock) {
  GtkWidget *b = find_button(dlg, stock);
  ASSERT_NE(b, nullptr) << stock;
  gtk_button_clicked(GTK_BUTTON(b));
}

// Shared by the tests below. A test that stops early inside a dialog callback can leave its dialog
// on screen, so TearDown destroys a visible one and handles the pending events before the next
// test looks for a dialog.
class Dialogs : public ::testing::Test {
protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no widget code runs without a
  // working GTK. TearDown still runs.
  void SetUp() override { ASSERT_TRUE(test_gtk_init()); }
  void TearDown() override {
    GtkWidget *d = find_visible_dialog();
    if (d != nullptr) {
      gtk_widget_destroy(d);
    }
    pump_events();
  }
};

TEST_F(Dialogs, RadioDialogWithCheckReturnsChoiceAndBindsTheCheckLive) {
  // No radio is touched in the callback, so the 2 returned on OK is the choice the dialog opened
  // with, and the -1 on cancel comes from the button alone.
  const char *opts[] = {"one", "two", "three"};
  struct {
    bool ok;
    int want;
  } cases[] = {{true, 2}, {false, -1}};
  for (const auto &c : cases) {
    int check = 0;
    bool timed_out = false;
    // The callback has to be registered before the dialog function is called, because that call
    // blocks until the dialog closes. The callback runs meanwhile and works on this frame's
    // variables by reference. An ASSERT in it leaves the callback, not the test.
    on_next_dialog(
        [&](GtkWidget *dlg) {
          auto checks = plain_checks_of(dlg);
          ASSERT_EQ(checks.size(), 1u);
          EXPECT_EQ(button_label(checks[0]), "keep it");
          gtk_button_clicked(GTK_BUTTON(checks[0]));
          EXPECT_EQ(check, 1); // written at the toggle, before OK
          click(dlg, c.ok ? "gtk-ok" : "gtk-cancel");
        },
        &timed_out);
    int ret = radio_dialog_with_check("vemzo: pick", "Pick one", opts, 3, 2, 0, &check, "keep it",
                                      nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, c.want);
    EXPECT_EQ(check, 1) << "the toggle stays written after a cancel too";
  }
}

TEST_F(Dialogs, ChecksDialogGreysNegativeEntriesAndPutsRadiosFirst) {
  const char *labels[] = {"radio a", "radio b", "check a", "check b", "check c"};
  // One entry per check, not per label: active[0] belongs to "check a", which is labels[2] because
  // two radio labels come first.
  int active[] = {1, -1, 0};
  int radio = 1;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        // radios first (n_radios negative), the checks' labels after theirs
        std::vector<std::string> order;
        // GtkRadioButton derives from GtkCheckButton, so this type finds radios and checks
        // together and shows their relative order. plain_checks_of() below leaves the radios out.
        for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_CHECK_BUTTON)) {
          order.push_back(button_label(w));
        }
        EXPECT_EQ(order, (std::vector<std::string>{"radio a", "radio b", "check a", "check b",
                                                   "check c"}));
        auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
        ASSERT_EQ(radios.size(), 2u);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[1])));
        auto checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 3u);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(checks[0])));
        EXPECT_FALSE(gtk_widget_get_sensitive(checks[1]));
        // set_active() works on an insensitive widget too, so the box really toggles here. That
        // active[1] is still -1 afterwards shows that no handler writes to it.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[1]), TRUE);
        gtk_button_clicked(GTK_BUTTON(checks[2]));
        // Radio b was active (radio == 1), so choosing radio a must bring the bound variable to 0.
        gtk_button_clicked(GTK_BUTTON(radios[0]));
        click(dlg, "gtk-ok");
      },
      &timed_out);
  // The 3 counts the checks and the -2 stands for two radios placed before them, which together
  // account for the five labels.
  int ret = checks_dialog("vemzo: options", nullptr, labels, 3, active, 0, 0, -2, &radio, nullptr,
                          nullptr, 0, 0, 0, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(active[0], 1);
  EXPECT_EQ(active[1], -1) << "a greyed box is bound to nothing";
  EXPECT_EQ(active[2], 1);
  EXPECT_EQ(radio, 0);
}

// A linked group of checks must keep one on: OK with all of them off warns
// and keeps the dialog; ticking one lets OK through.
TEST_F(Dialogs, LinkedChecksNeedOneOn) {
  const char *labels[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6"};
  // c0 stays ticked throughout and OK still warns, so it lies outside the linked group. The boxes
  // cleared below, c1 to c4, match the 1 and 5 passed to checks_dialog, read as first index and
  // one past the last.
  int active[] = {1, 1, 1, 1, 1, 0, 0};
  std::string warning;
  bool stayed = false, timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 7u);
        for (int i = 1; i <= 4; i++) {
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[i]), FALSE);
        }
        SeenBox box;
        // Must be armed before the click, since the click does not return until the warning has
        // been answered.
        answer_next_box(box);
        click(dlg, "gtk-ok"); // the warning runs its own loop inside
        warning = box.text;
        stayed = gtk_widget_get_visible(dlg);
        // With c3 back on, the group has a member again. The final array is therefore c0 and c3 on
        // and the rest off.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[3]), TRUE);
        click(dlg, "gtk-ok");
      },
      &timed_out, nullptr, 8000);
  int ret = checks_dialog("vemzo: models", nullptr, labels, 7, active, 1, 5, 0, nullptr, nullptr,
                          nullptr, 0, 0, 0, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(warning, "No model is specified");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ((std::vector<int>(active, active + 7)), (std::vector<int>{1, 0, 0, 1, 0, 0, 0}));
}

// A spin changed and then cancelled: the value stays written, the result is -1.
TEST_F(Dialogs, SpinDialogCancelKeepsTheValue) {
  int k = 3;
  bool timed_out = false;
  double lo = 0, hi = 0, step = 0;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
        ASSERT_EQ(spins.size(), 1u);
        // The limits are read while the dialog is still open, because its widgets cannot be relied
        // on once spin_dialog() has returned. The variables start at 0, so a callback that never
        // ran would fail the checks on them.
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(spins[0]), &lo, &hi);
        gtk_spin_button_get_increments(GTK_SPIN_BUTTON(spins[0]), &step, nullptr);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 7);
        click(dlg, "gtk-cancel");
      },
      &timed_out);
  int ret = spin_dialog("vemzo: lags", nullptr, &k, "Lag order:", 1, 10, 0, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 10);
  EXPECT_EQ(step, 1);
}

// With another blocking dialog open, spin_dialog opens nothing and returns -1.
TEST_F(Dialogs, SpinDialogRefusedWhileAnotherIsOpen) {
  const char *labels[] = {"only"};
  int active[] = {0};
  // -2 is neither of the results expected from a dialog here, so finding -1 later proves that the
  // inner call ran and was refused.
  int inner = -2, k = 5;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        inner = spin_dialog("vemzo: second", nullptr, &k, "k:", 1, 9, 0, nullptr);
        // The outer dialog is itself visible, so it is passed as the one to ignore; a null result
        // means that no second dialog appeared.
        EXPECT_EQ(find_visible_dialog(dlg), nullptr);
        click(dlg, "gtk-cancel");
      },
      &timed_out);
  checks_only_dialog("vemzo: first", nullptr, labels, 1, active, 0, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(inner, -1);
  EXPECT_EQ(k, 5);
}

TEST_F(Dialogs, FrequencySpinStepsByTwo) {
  int bins = 5;
  GtkAdjustment *adj = nullptr;
  GtkWidget *row = option_spinbox(&bins, "bins:", 3, 21, CMD_FREQ, &adj);
  // The row is never packed into a container that would own it, so the test takes ownership of the
  // floating reference and releases it at the end.
  g_object_ref_sink(row);
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(gtk_adjustment_get_step_increment(adj), 2);
  auto *spin = GTK_SPIN_BUTTON(g_object_get_data(G_OBJECT(row), "spin-button"));
  ASSERT_NE(spin, nullptr);
  // With an increment of 0 the spin moves by its adjustment's own step: 5 + 2 = 7. Starting from
  // 3, steps of two keep the number of bins odd.
  gtk_spin_button_spin(spin, GTK_SPIN_STEP_FORWARD, 0);
  EXPECT_EQ(bins, 7);
  g_object_unref(row);
}

// ---- bootstrap ---------------------------------------------------------------

class BootstrapDialog : public Dialogs {
protected:
  void SetUp() override {
    Dialogs::SetUp();
    ASSERT_EQ(library_command_init(), 0);
    // Kept so that TearDown can put the earlier global dataset back before it destroys this one.
    saved_ = dataset;
    int err = 0;
    dset_ = csv_read_dataset(fixture_path("commands/diagnostics_ts.csv").c_str(), nullptr, 0,
                             nullptr, &err);
    ASSERT_NE(dset_, nullptr);
    dataset = dset_;
    model_count_reset();
    // The command line has to be in the library's buffer before real_do_model() is called to
    // estimate it.
    lib_command_strcpy("ols y 0 x1 x2");
    ASSERT_EQ(real_do_model(CMD_OLS), 0);
    pump_events();
    vwin_ = window_of_role(ROLE_MODEL);
    ASSERT_NE(vwin_, nullptr);
  }
  // The order matters: the dialog and the windows go first, while the dataset they were opened on
  // still exists, and the global pointer is moved back to the earlier dataset before this one is
  // destroyed.
  void TearDown() override {
    Dialogs::TearDown();
    close_all_windows();
    free_command_stack();
    session_init(); // the log was written: a new run's session again
    library_command_free();
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
  ViewerWindow *vwin_ = nullptr;
};

void set_reps(GtkWidget *dlg, const char *text) {
  for (GtkWidget *w : widgets_of_type(dlg, GTK_TYPE_COMBO_BOX)) {
    // The combo with an entry takes the replications; the coefficient combo has none and is left
    // alone.
    if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w))) {
      gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(w))), text);
    }
  }
}

// Typed replications: a whole number is taken; trailing letters and 0 are
// refused with "Invalid entry" and the dialog stays until cancelled.
TEST_F(BootstrapDialog, ReplicationsAreCheckedAtOk) {
  // reps starts at -5, so a refused row is recognised by that value being untouched. 99999999999
  // is all digits but exceeds the largest 32-bit int, 2147483647, so it has to be refused as well.
  struct {
    const char *typed;
    int ret;
    int reps;
  } cases[] = {{"2500", 0, 2500},
               {"25x", -1, -5},
               {"12abc", -1, -5},
               {"0", -1, -5},
               {"99999999999", -1, -5}};
  for (const auto &c : cases) {
    int k = -1, reps = -5;
    OptionFlags opt = 0;
    std::string warned;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: bootstrap analysis");
          set_reps(dlg, c.typed);
          if (c.ret == 0) {
            click(dlg, "gtk-ok");
            return;
          }
          // the warning runs its own loop inside the click
          SeenBox box;
          answer_next_box(box);
          click(dlg, "gtk-ok");
          warned = box.text;
          EXPECT_TRUE(gtk_widget_get_visible(dlg));
          click(dlg, "gtk-cancel");
        },
        &timed_out, nullptr, 8000);
    int ret = bootstrap_dialog(vwin_, &k, &reps, &opt);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, c.ret) << c.typed;
    EXPECT_EQ(reps, c.reps) << c.typed;
    EXPECT_EQ(warned, c.ret != 0 ? "Invalid entry" : "") << c.typed;
    // the slope, not the intercept, is proposed
    EXPECT_EQ(k, 1);
  }
}

// The radios set their option letters and clear the others of their group;
// the restriction form has no coefficient, interval or graph rows.
TEST_F(BootstrapDialog, RadiosSetTheirLetters) {
  int k = -1, reps = 0;
  // Starts with two stray letters to show that they are cleared as the dialog opens. The radios
  // active at the start contribute no letter, so the callback finds 0.
  OptionFlags opt = vemzo_opt('X') | vemzo_opt('T');
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        std::vector<std::string> labels;
        auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
        for (GtkWidget *r : radios) {
          labels.push_back(button_label(r));
        }
        // Fatal because the clicks below pick radios by position: 2 is the P-value and 5 the wild
        // bootstrap. They belong to different groups, so both letters, P and W, end up set.
        ASSERT_EQ(labels, (std::vector<std::string>{"Confidence interval",
                                                    "Studentized confidence interval", "P-value",
                                                    "Resample residuals", "Resample data \"pairs\"",
                                                    "Wild bootstrap", "Simulate normal errors"}));
        EXPECT_EQ(opt, 0u) << "the dialog starts from its active radios";
        EXPECT_FALSE(take_screenshot("bootstrap_dialog").empty());
        gtk_button_clicked(GTK_BUTTON(radios[2]));
        gtk_button_clicked(GTK_BUTTON(radios[5]));
        auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
        for (GtkWidget *c : combos) {
          if (!gtk_combo_box_get_has_entry(GTK_COMBO_BOX(c))) {
            // Entry 2 is the third coefficient, x2, hence k == 2 after OK.
            gtk_combo_box_set_active(GTK_COMBO_BOX(c), 2);
          }
        }
        click(dlg, "gtk-ok");
      },
      &timed_out);
  ASSERT_EQ(bootstrap_dialog(vwin_, &k, &reps, &opt), 0);
  EXPECT_EQ(opt, vemzo_opt('P') | vemzo_opt('W'));
  EXPECT_EQ(k, 2);
  // Nothing was typed and reps went in as 0, so 1000 is the dialog's own proposal.
  EXPECT_EQ(reps, 1000);

  opt = 0;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        EXPECT_EQ(widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON).size(), 4u);
        EXPECT_EQ(plain_checks_of(dlg).size(), 1u) << "only the save box";
        click(dlg, "gtk-ok");
      },
      &timed_out);
  // A null coefficient pointer selects the restriction form. Of the seven radios above, the three
  // for the interval or p-value go and the four resampling methods remain.
  EXPECT_EQ(bootstrap_dialog(vwin_, nullptr, &reps, &opt), 0);
  EXPECT_FALSE(timed_out);
}

// ---- BDS -----------------------------------------------------------------------

// Bootstrap p-values are proposed below 600 observations.
TEST_F(Dialogs, BdsProposesTheBootstrapBelow600Observations) {
  Dataset *saved = dataset;
  // The two sizes sit on either side of the limit: 599 must propose the bootstrap and 600 must
  // not. boot starts false, so a missing or renamed radio makes the 599 case fail.
  for (int n : {599, 600}) {
    Dataset *d = create_new_dataset(2, n, 0);
    dataset = d;
    bool boot = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          for (GtkWidget *r : widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)) {
            if (button_label(r) == "Bootstrap p-values") {
              boot = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r));
            }
          }
          click(dlg, "gtk-cancel");
        },
        &timed_out);
    bdstest_dialog(1, nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(boot, n < 600) << n;
    // The global pointer is restored before d is destroyed, so it never refers to freed data.
    dataset = saved;
    destroy_dataset(d);
  }
}

// The series x of a logistic map (nonlinear, so the test has something to
// find), written as a CSV file in dir; returns its path.
std::string write_logistic_csv(const std::string &dir, int n) {
  std::string text = "x\n";
  double x = 0.3;
  for (int t = 0; t < n; t++) {
    // The update comes before the write, so the starting 0.3 is not in the file: the first value
    // is 3.7 * 0.3 * 0.7 = 0.777, the second about 0.641. The map peaks at 3.7 / 4 = 0.925, so the
    // values stay between 0 and 1.
    x = 3.7 * x * (1 - x);
    char buf[40];
    // Writes a decimal point whatever the locale, where printf could write a comma and break the
    // CSV. Seventeen significant digits read back as the same double.
    g_ascii_formatd(buf, sizeof buf, "%.17g", x);
    text += std::string(buf) + "\n";
  }
  std::string path = dir + "/logistic.csv";
  return write_text_file(path, text) ? path : "";
}

// OK runs the test, shows it in the "bds" window and records the command;
// the statistics are those vemzocli prints for the recorded command, with
// the bootstrap p-values too when both start from the same seed.
TEST_F(Dialogs, BdsRunsRecordsAndAgreesWithTheCommandLine) {
  // With 200 observations the dialog proposes the bootstrap, so only the asymptotic row has to
  // click a radio. The 5 is set in the first spin button; 0.7 is what the dialog offers unchanged.
  struct {
    bool asymptotic;
    const char *line;
  } cases[] = {{true, "bds 5 x --corr1=0.7 --boot=0"}, {false, "bds 5 x --corr1=0.7 --boot=1"}};
  ASSERT_EQ(library_command_init(), 0);
  Dataset *saved = dataset;
  const std::string dir = make_test_dir("bds");
  const std::string csv = write_logistic_csv(dir, 200);
  ASSERT_FALSE(csv.empty());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    free_command_stack();
    int err = 0;
    Dataset *d = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr);
    dataset = d;
    // Set again on each pass, since the pass before may have advanced the generator. The script
    // sets the same seed just before its command, so both sides draw the same numbers.
    vemzo_rand_set_seed(31415);
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
          ASSERT_EQ(spins.size(), 3u);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 5);
          EXPECT_TRUE(gtk_widget_get_sensitive(spins[1]));
          EXPECT_FALSE(gtk_widget_get_sensitive(spins[2]));
          for (GtkWidget *r : widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)) {
            if (c.asymptotic && button_label(r) == "Asymptotic p-values") {
              gtk_button_clicked(GTK_BUTTON(r));
            }
          }
          click(dlg, "gtk-ok");
        },
        &timed_out);
    bdstest_dialog(series_index(d, "x"), nullptr);
    EXPECT_FALSE(timed_out);
    pump_events();

    std::string text = log_text();
    // The newline in the search makes the option the end of the logged line, so a command with
    // further options after it would not match.
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("# series residual"), std::string::npos);

    std::string shown;
    if (ViewerWindow *vw = window_titled("bds"); vw != nullptr) {
      EXPECT_EQ(vw->role, ROLE_PRINT);
      // The text is copied out before the window is destroyed. If no window was found, shown stays
      // empty and the check below fails.
      shown = window_text(vw);
      gtk_widget_destroy(vw->window);
    }
    // Restored before the fatal checks that follow, so leaving the test there does not leave the
    // global pointer on this pass's dataset.
    dataset = saved;
    destroy_dataset(d);
    ASSERT_FALSE(shown.empty());

    ProgramRun run;
    ASSERT_TRUE(write_text_file(dir + "/bds.inp",
                                "open \"" + csv + "\"\nset seed 31415\n" + c.line + "\n"));
    ASSERT_TRUE(run_program({VEMZO_CLI_PROGRAM, "-b", dir + "/bds.inp"}, run));
    // the table the command prints is the window's text
    std::string want = shown.substr(0, shown.find_last_not_of("\n") + 1);
    // A substring search, because the program's output also holds what its other commands print.
    // The window text loses its trailing newlines first, so that a difference in closing blank
    // lines does not count.
    EXPECT_NE(run.out.find(want), std::string::npos) << "window:\n"
                                                     << shown << "\ncli:\n"
                                                     << run.out;
  }
  // This test uses the plain Dialogs fixture, whose TearDown handles dialogs alone, so it undoes
  // its own command library and log.
  free_command_stack();
  session_init();
  library_command_free();
}

} // namespace
