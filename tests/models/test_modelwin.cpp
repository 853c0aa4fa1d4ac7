// The model window under Xvfb: its menus by the type of model and the dataset, the re-check
// of the sample on a click into the menu bar (restoring a sub-sample, declining, a closed
// question, a resampled model, a failed restriction), the LaTeX menu, copying and saving the
// window's text through the format dialog, the plain-text equation against vemzocli, and a
// window built without its menu file.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/textout.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

// The tests name the series y, x1, x2, d, g and trend of this file, so these must stay in it. Its
// data must also read as a time series, since the menus and labels differ by that.
std::string ts_file() {
  return fixture_path("models/window/ts.csv");
}

// Undated data with the series y, x1, x2, d, yb, yo and ym. The equation test expects 80
// observations, so a change in the file's length shows up there.
std::string cs_file() {
  return fixture_path("models/window/cs.csv");
}

// Each test works through the global dataset pointer: SetUp remembers it, open_data points it at a
// dataset the fixture owns, and TearDown puts it back. A test calls open_data first, then
// estimate, because the command line is resolved against that global.
class ModelWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
    model_count_reset();
    // A program name that cannot be found makes the LaTeX menu grey whatever is installed on the
    // machine. The reset makes the next check look at the new name, so a test that changes latex
    // has to call it again before it opens a window.
    g_strlcpy(latex, "no-such-latex-program", sizeof latex);
    latex_check_reset();
  }
  // The order matters: the windows go first, while the data they were built on still exist, and
  // the global is put back before dset_ is freed, so it does not point at freed memory.
  void TearDown() override {
    close_windows_of_role(ROLE_MODEL);
    close_windows_of_role(ROLE_PRINT);
    end_gui_commands();
    dataset = saved_;
    destroy_dataset(dset_);
    latex_check_reset();
  }

  // A second call within one test replaces the first dataset. The fixture owns dset_ and the
  // global borrows it, so a test must not destroy dataset itself.
  void open_data(const std::string &path) {
    int err = 0;
    destroy_dataset(dset_);
    dset_ = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    dataset = dset_;
  }

  // Estimates line as the model dialog would and returns the new model window.
  ViewerWindow *estimate(const std::string &line) {
    lib_command_strcpy(line.c_str());
    // The first word picks the command: "ols y const x1" gives "ols". A line without a space gives
    // npos as the length, which takes the whole line.
    const std::string word = line.substr(0, line.find(' '));
    // Windows from earlier calls in the same test may still be open, so the check below is for one
    // more than before rather than for exactly one.
    size_t before = windows_with_role(ROLE_MODEL).size();
    {
      // an estimation error would show a box: note it rather than wait on it
      DialogAnswerer boxes(false, false);
      // Only the command's number is passed here; the rest of the line is what lib_command_strcpy
      // stored above, so the two calls belong together in this order.
      EXPECT_EQ(real_do_model(vemzo_command_number(word.c_str())), 0) << line;
      pump_events();
      // The message after an assertion is evaluated only when it fails, so texts[0] is read only
      // when there is a first text.
      EXPECT_TRUE(boxes.texts.empty()) << line << ": " << boxes.texts[0];
    }
    std::vector<ViewerWindow *> wins = windows_with_role(ROLE_MODEL);
    EXPECT_EQ(wins.size(), before + 1) << line;
    // The new window is found by the highest model id, as the order of the list is not relied on.
    // This needs later models to get higher ids. With no model window at all the result is null,
    // which callers can test for.
    ViewerWindow *newest = nullptr;
    for (ViewerWindow *v : wins) {
      if (newest == nullptr ||
          static_cast<Model *>(v->data)->id > static_cast<Model *>(newest->data)->id) {
        newest = v;
      }
    }
    return newest;
  }

  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

// Null stands for two cases, a window without a UI manager and a path that is not in its menus, so
// the helpers below work on both.
GtkAction *action_at(ViewerWindow *vwin, const std::string &path) {
  return vwin->ui != nullptr ? gtk_ui_manager_get_action(vwin->ui, path.c_str()) : nullptr;
}

bool has_item(ViewerWindow *vwin, const std::string &path) {
  return action_at(vwin, path) != nullptr;
}

// A missing item counts as insensitive here. A false result therefore does not show that the item
// exists; where that matters, has_item is checked as well. The flag read is the action's own, not
// that of its group.
bool item_sensitive(ViewerWindow *vwin, const std::string &path) {
  GtkAction *a = action_at(vwin, path);
  return a != nullptr && gtk_action_get_sensitive(a);
}

// An empty string covers both a missing action and an action without a label, so comparing with
// the wanted text fails plainly instead of reading a null pointer.
std::string item_label(ViewerWindow *vwin, const std::string &path) {
  GtkAction *a = action_at(vwin, path);
  const char *l = a != nullptr ? gtk_action_get_label(a) : nullptr;
  return l != nullptr ? l : "";
}

// A click into the menu bar away from its items, as the user's press reaches the bar.
void click_menu_bar(ViewerWindow *vwin) {
  // A fatal assertion in a helper returns from the helper alone; the calling test goes on and
  // fails at its own checks.
  ASSERT_NE(vwin->mbar, nullptr);
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  // The event owns a reference to its window and gdk_event_free drops it, so one must be taken
  // here. Without it the menu bar's window would lose a reference that belongs to GTK.
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(vwin->mbar)));
  ev->button.button = 1;
  // Far to the right of the last item, so that the press hits the bar and opens no menu.
  ev->button.x = 5000;
  ev->button.y = 1;
  gboolean ret = FALSE;
  // Emitting the signal runs the handlers directly, with no wait for the X server. The signal
  // returns a boolean, so it must be given a place for it, though the value is not used.
  g_signal_emit_by_name(vwin->mbar, "button-press-event", ev, &ret);
  gdk_event_free(ev);
  // The bar may take the press as the start of menu navigation; this ends that state, so it cannot
  // affect the next click or a dialog.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(vwin->mbar));
  pump_events();
}

// Looks in the current global dataset, so the number holds only for the data open at the time of
// the call.
int series(const char *name) {
  return series_index(dataset, name);
}

// ---- Menus by model type ------------------------------------------------------------

struct MenuCase {
  // Used twice: in the failure messages and, with its punctuation replaced, as the name of the
  // test.
  const char *what;
  // Chooses between the time-series file and the cross-section file.
  bool ts;
  const char *line;
  std::vector<const char *> present;   // paths that must exist and be sensitive
  std::vector<const char *> greyed;    // paths that must exist and be insensitive
  std::vector<const char *> absent;    // paths that must not exist
  std::vector<const char *> absent_xv; // series with no "_Against" item in either plot menu
};

// Joins the fixture with the table below, so each row runs as a test of its own, with fresh data
// and with the windows of the row before closed.
class ModelMenus : public ModelWindow, public ::testing::WithParamInterface<MenuCase> {};

std::string with_series(const std::string &path) {
  // "@name" in a path stands for the series number of name
  size_t at = path.find('@');
  // All that follows the '@' is taken as the name, so it must come last in the path. If x1 is
  // series 3, "/menubar/Graphs/ResidPlot/r:xvar @x1" becomes "/menubar/Graphs/ResidPlot/r:xvar 3".
  // The lookup needs the dataset to be open already.
  if (at == std::string::npos) {
    return path;
  }
  return path.substr(0, at) + std::to_string(series(path.c_str() + at + 1));
}

TEST_P(ModelMenus, ItemsAndTheirSensitivityFollowTheModel) {
  const MenuCase &c = GetParam();
  open_data(c.ts ? ts_file() : cs_file());
  std::string line = c.line;
  if (line.find(" time ") != std::string::npos) {
    // a series the user named "time" (the data file's reader keeps that word for itself)
    const int v = series("trend");
    // The number was looked up under the old name, which is gone after this line. The regressors
    // are then given to the command by number, with 0 in the place of const, so the line does not
    // depend on how the word "time" is read.
    g_strlcpy(dataset->series_names[v], "time", VNAMELEN);
    dataset_series_name_changed(dataset, v);
    line = "ols y 0 " + std::to_string(v) + " " + std::to_string(series("x1"));
  }
  ViewerWindow *vwin = estimate(line);
  ASSERT_NE(vwin, nullptr);
  ASSERT_NE(vwin->mbar, nullptr);
  // One check is enough here, because item_sensitive is false for a missing item too.
  for (const char *p : c.present) {
    EXPECT_TRUE(item_sensitive(vwin, with_series(p))) << c.what << ": " << p;
  }
  // Existence is checked on its own, or an item missing from the menu would pass as greyed.
  for (const char *p : c.greyed) {
    EXPECT_TRUE(has_item(vwin, with_series(p))) << c.what << ": " << p;
    EXPECT_FALSE(item_sensitive(vwin, with_series(p))) << c.what << ": " << p;
  }
  for (const char *p : c.absent) {
    EXPECT_FALSE(has_item(vwin, with_series(p))) << c.what << ": " << p;
  }
  // A series has an item in each of the two plot menus, with the prefix r: for residuals and f:
  // for fitted against actual, so both paths are tried.
  for (const char *name : c.absent_xv) {
    const std::string v = std::to_string(series(name));
    EXPECT_FALSE(has_item(vwin, "/menubar/Graphs/ResidPlot/r:xvar " + v)) << c.what << name;
    EXPECT_FALSE(has_item(vwin, "/menubar/Graphs/FittedActualPlot/f:xvar " + v)) << c.what << name;
  }
}

// The rows work in contrasts. With x1 alone the confidence ellipse is greyed, and with a constant
// added, which makes two coefficients, it can be used. The surface plot is present for x1 and x2
// but absent for a single regressor beside the constant. The LaTeX menu is greyed in the first row
// because SetUp names a program that does not exist.
const MenuCase menu_cases[] = {
    {"OLS on time series",
     true,
     "ols y const x1 x2",
     {"/menubar/Graphs/Correlogram",
      "/menubar/Graphs/Spectrum",
      "/menubar/Graphs/QQPlot",
      "/menubar/Graphs/ResidPlot/r:byobs",
      "/menubar/Graphs/ResidPlot/r:xvar @y",
      "/menubar/Graphs/ResidPlot/r:xvar @x1",
      "/menubar/Graphs/FittedActualPlot/f:xvar @x2",
      "/menubar/Graphs/FittedActualPlot/f:theil",
      "/menubar/Graphs/FittedActualPlot/splot",
      "/menubar/Save/bundle",
      "/menubar/Save/yhat",
      "/menubar/Save/uhat",
      "/menubar/Save/uhat2",
      "/menubar/Save/ess",
      "/menubar/Save/se",
      "/menubar/Save/rsq",
      "/menubar/Save/trsq",
      "/menubar/Save/lnL",
      "/menubar/Save/AIC",
      "/menubar/Save/HQC",
      "/menubar/Save/NewVar",
      "/menubar/Tests/Hsk/White",
      "/menubar/Tests/Hsk/WhiteSquares",
      "/menubar/Tests/Hsk/BreuschPagan",
      "/menubar/Tests/Hsk/Koenker",
      "/menubar/Tests/reset",
      "/menubar/Tests/modtest:a",
      "/menubar/Tests/modtest:h",
      "/menubar/Tests/dwpval",
      "/menubar/Tests/chow",
      "/menubar/Tests/cusum",
      "/menubar/Analysis/ANOVA",
      "/menubar/Analysis/Bootstrap",
      "/menubar/Analysis/ConfEllipse",
      "/menubar/Analysis/Forecasts",
      "/menubar/File/TextEqn"},
     {"/menubar/LaTeX", "/menubar/Tests/panspec", "/menubar/Tests/modtest:c",
      "/menubar/Tests/modtest:d"},
     {"/menubar/Graphs/ResidPlot/r:box", "/menubar/Graphs/ResidPlot/Separation", "/menubar/Save/h",
      "/menubar/Analysis/OddsRatios", "/menubar/Analysis/mnlprobs"},
     {"const"}},
    {"OLS on cross-section data",
     false,
     "ols y const x1 x2",
     {"/menubar/Graphs/ResidPlot/r:box", "/menubar/Graphs/ResidPlot/r:byobs",
      "/menubar/Graphs/QQPlot", "/menubar/Tests/Hsk/White"},
     {"/menubar/Tests/modtest:a", "/menubar/Tests/modtest:h"},
     {"/menubar/Graphs/Correlogram", "/menubar/Graphs/Spectrum"},
     {}},
    {"one regressor, no constant",
     false,
     "ols y x1",
     {"/menubar/Graphs/ResidPlot/r:xvar @x1"},
     {"/menubar/Analysis/ConfEllipse", "/menubar/Tests/Hsk/WhiteSquares"},
     {"/menubar/Graphs/FittedActualPlot/splot"},
     {}},
    {"constant and one regressor",
     false,
     "ols y const x1",
     {"/menubar/Analysis/ConfEllipse"},
     {"/menubar/Tests/Hsk/WhiteSquares"},
     {"/menubar/Graphs/FittedActualPlot/splot"},
     {}},
    {"a regressor named time",
     true,
     "ols y const time x1",
     {"/menubar/Graphs/ResidPlot/r:xvar @x1", "/menubar/Graphs/FittedActualPlot/f:xvar @x1"},
     {},
     {},
     {"time", "const"}},
    {"a dummy regressor",
     true,
     "ols y const x1 d",
     {"/menubar/Graphs/ResidPlot/Separation", "/menubar/Graphs/ResidPlot/Separation/none",
      "/menubar/Graphs/ResidPlot/Separation/dum @d"},
     {},
     {},
     {}},
    {"binary logit",
     false,
     "logit yb const x1 x2",
     {"/menubar/Analysis/OddsRatios", "/menubar/Save/ess", "/menubar/Analysis/Forecasts"},
     {},
     {"/menubar/Analysis/mnlprobs", "/menubar/Save/rsq", "/menubar/Save/trsq"},
     {}},
    {"ordered logit",
     false,
     "logit yo const x1 x2",
     {},
     {},
     {"/menubar/Analysis/mnlprobs", "/menubar/Analysis/OddsRatios"},
     {}},
    {"multinomial logit",
     false,
     "logit ym const x1 x2 --multinomial",
     {"/menubar/Analysis/mnlprobs"},
     {"/menubar/Analysis/Forecasts"},
     {"/menubar/Analysis/OddsRatios", "/menubar/Save/ess", "/menubar/Save/rsq"},
     {}},
    {"binary probit",
     false,
     "probit yb const x1 x2",
     {"/menubar/Save/lnL"},
     {},
     {"/menubar/Save/rsq", "/menubar/Analysis/OddsRatios"},
     {}},
    {"GARCH",
     true,
     "garch 1 1 ; g const x1",
     {"/menubar/Save/h"},
     {"/menubar/Tests/Hsk"},
     {"/menubar/Save/ess", "/menubar/Save/se", "/menubar/Save/rsq", "/menubar/Save/trsq"},
     {}},
};

// The test names are made from what, with each character that is not an ASCII letter or digit
// turned into an underscore, since gtest rejects spaces and punctuation. "one regressor, no
// constant" becomes "one_regressor__no_constant". Two rows whose texts differ only in punctuation
// would get the same name, which gtest also rejects.
INSTANTIATE_TEST_SUITE_P(ByType, ModelMenus, ::testing::ValuesIn(menu_cases),
                         [](const ::testing::TestParamInfo<MenuCase> &i) {
                           std::string n;
                           for (const char *s = i.param.what; *s != '\0'; s++) {
                             n += g_ascii_isalnum(*s) ? *s : '_';
                           }
                           return n;
                         });

TEST_F(ModelWindow, LabelsNameTheAxisByTheDataAndTheSeries) {
  open_data(ts_file());
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  // The underscore is GTK's mark for the mnemonic letter and is part of the label, so it is
  // compared as well.
  EXPECT_EQ(item_label(vwin, "/menubar/Graphs/ResidPlot/r:byobs"), "_Against time");
  // The label names the two regressors and leaves out the constant.
  EXPECT_EQ(item_label(vwin, "/menubar/Graphs/FittedActualPlot/splot"), "_Against x1 and x2");
  EXPECT_EQ(item_label(vwin, "/menubar/Graphs/ResidPlot/r:xvar " + std::to_string(series("y"))),
            "_Against y");
  open_data(cs_file());
  ViewerWindow *cs = estimate("ols y const x1");
  // Without a time axis the same path, r:byobs, carries another wording; the path stays fixed and
  // the label follows the data.
  EXPECT_EQ(item_label(cs, "/menubar/Graphs/ResidPlot/r:byobs"), "By _observation number");
}

TEST_F(ModelWindow, SeparationRadioSetsTheWindowsDummy) {
  open_data(ts_file());
  ViewerWindow *vwin = estimate("ols y const x1 d");
  const int d = series("d");
  GtkAction *a = action_at(vwin, "/menubar/Graphs/ResidPlot/Separation/dum " + std::to_string(d));
  ASSERT_NE(a, nullptr);
  // 0 stands for no separation. That leaves the number free, because series 0 is the constant and
  // cannot serve as a dummy to split the points by.
  EXPECT_EQ(vwin->active_var, 0);
  gtk_action_activate(a);
  EXPECT_EQ(vwin->active_var, d);
  // The radio item "none" leads back to 0, so choosing a dummy can be undone within the same
  // window.
  gtk_action_activate(action_at(vwin, "/menubar/Graphs/ResidPlot/Separation/none"));
  EXPECT_EQ(vwin->active_var, 0);
}

// ---- LaTeX ------------------------------------------------------------------------

TEST_F(ModelWindow, WithoutALatexProgramTheLatexMenuIsGreyedWithNoTex) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  EXPECT_EQ(latex_is_ok(), 0);
  EXPECT_FALSE(item_sensitive(vwin, "/menubar/LaTeX"));
  // The greyed menu still holds one entry that says why it is empty, and the items for viewing are
  // not built at all.
  EXPECT_TRUE(has_item(vwin, "/menubar/LaTeX/notex"));
  EXPECT_EQ(item_label(vwin, "/menubar/LaTeX/notex"), "No TeX");
  EXPECT_FALSE(has_item(vwin, "/menubar/LaTeX/TeXView/TabView"));
}

TEST_F(ModelWindow, WithALatexProgramTheFullMenuAndTheSharedEquationOption) {
  // any program found on PATH stands for the LaTeX program here
  g_strlcpy(latex, "true", sizeof latex);
  // SetUp has already reset the check for its own program name; the change of latex above needs
  // another reset, and it must come before estimate, which builds the menus.
  latex_check_reset();
  open_data(cs_file());
  ViewerWindow *a = estimate("ols y const x1");
  ViewerWindow *b = estimate("ols y const x2");
  EXPECT_NE(latex_is_ok(), 0);
  EXPECT_TRUE(item_sensitive(a, "/menubar/LaTeX"));
  EXPECT_TRUE(has_item(a, "/menubar/LaTeX/TeXView/EqnView"));
  EXPECT_TRUE(has_item(a, "/menubar/LaTeX/TabOpts"));
  EXPECT_FALSE(has_item(a, "/menubar/LaTeX/notex"));
  // The option is shared by the whole process and not reset by the fixture, so this check also
  // relies on other tests having left it at 0.
  EXPECT_EQ(get_tex_eqn_opt(), 0u);
  gtk_action_activate(action_at(a, "/menubar/LaTeX/EqnOpts/TeXtratios"));
  EXPECT_EQ(get_tex_eqn_opt(), vemzo_opt('T'));
  // a window opened afterwards shows the current choice
  ViewerWindow *c = estimate("ols y const d");
  GtkAction *tr = action_at(c, "/menubar/LaTeX/EqnOpts/TeXtratios");
  ASSERT_NE(tr, nullptr);
  // The new window must read the shared option when its menu is built, or its radio mark would
  // show standard errors while t-ratios are in force.
  EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(tr)));
  // Choosing standard errors in a different window clears the option for all of them, and it also
  // leaves the shared value at 0 for the tests that follow.
  gtk_action_activate(action_at(c, "/menubar/LaTeX/EqnOpts/TeXstderrs"));
  EXPECT_EQ(get_tex_eqn_opt(), 0u);
  EXPECT_TRUE(has_item(b, "/menubar/LaTeX/EqnOpts/TeXstderrs"));
}

// ---- The sample re-check ------------------------------------------------------------

// A sub-sample by mask over the full data: observations where d is 0.
void restrict_to_d0(Dataset *dset) {
  // The mask has one byte for each observation now in the sample, 1 to keep and 0 to drop. With d
  // = 0, 1, 0 it would be 1, 0, 1. It is sized from obs_count, so the full sample must be in force
  // when this is called.
  const int d = series_index(dset, "d");
  std::vector<char> mask(static_cast<size_t>(dset->obs_count));
  for (int t = 0; t < dset->obs_count; t++) {
    mask[static_cast<size_t>(t)] = dset->values[d][t] == 0 ? 1 : 0;
  }
  ASSERT_EQ(restrict_sample_from_mask(mask.data(), dset, vemzo_opt('P')), 0);
}

// The items that work with the model's series, observation by observation, and so are usable only
// while the dataset's sample agrees with the model's.
const char *const series_saves[] = {"/menubar/Analysis/Forecasts", "/menubar/Save/yhat",
                                    "/menubar/Save/uhat", "/menubar/Save/uhat2",
                                    "/menubar/Save/NewVar"};

TEST_F(ModelWindow, MaskSampleYesRestoresAndLogsNoGreysAndAsksOnce) {
  open_data(ts_file());
  restrict_to_d0(dataset);
  // Kept so that the restored sample can be compared by its size as well as by its kind.
  const int n_sub = dataset->obs_count;
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  const int id = static_cast<Model *>(vwin->data)->id;

  // the user goes back to the full data; the next click offers the model's sample
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  {
    // The block ends the answerer's life before the next one is made, so each counts just the
    // boxes of its own clicks.
    DialogAnswerer yes(true, true);
    click_menu_bar(vwin);
    ASSERT_EQ(yes.texts.size(), 1u);
  }
  EXPECT_TRUE(dataset_is_complex_subsampled(dataset));
  EXPECT_EQ(dataset->obs_count, n_sub);
  // Restoring the sample changes the state of the data, so the command log must say which model it
  // came from.
  EXPECT_NE(log_text().find("# restored sample from model " + std::to_string(id)),
            std::string::npos)
      << log_text();
  for (const char *p : series_saves) {
    EXPECT_TRUE(item_sensitive(vwin, p)) << p;
  }

  // declined: the series saves are greyed and the question is not asked again
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  const int n_full = dataset->obs_count;
  {
    DialogAnswerer no(false, false);
    click_menu_bar(vwin);
    EXPECT_EQ(no.texts.size(), 1u);
    // The second click runs the same re-check on the same mismatch; the count staying at 1 shows
    // that the window remembers the refusal.
    click_menu_bar(vwin);
    EXPECT_EQ(no.texts.size(), 1u);
  }
  EXPECT_EQ(dataset->obs_count, n_full);
  for (const char *p : series_saves) {
    EXPECT_FALSE(item_sensitive(vwin, p)) << p;
  }
  // once the samples agree again the items come back
  restrict_to_d0(dataset);
  // The menus are looked at after a click because the click is what runs the re-check. The earlier
  // refusal must not keep the items grey once the samples match.
  click_menu_bar(vwin);
  for (const char *p : series_saves) {
    EXPECT_TRUE(item_sensitive(vwin, p)) << p;
  }
}

TEST_F(ModelWindow, ClosingTheSampleQuestionLeavesTheDatasetAlone) {
  open_data(ts_file());
  restrict_to_d0(dataset);
  ViewerWindow *vwin = estimate("ols y const x1");
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  // A range that is neither the full data nor the model's sample makes any change to the user's
  // sample visible below.
  ASSERT_EQ(set_sample_range(dataset, 4, 30), 0);
  bool timed_out = false, seen = false;
  on_next_dialog(
      [&seen](GtkWidget *dlg) {
        seen = true;
        // Closing by the frame gives no yes or no, which is a different path through the dialog
        // from pressing a button.
        close_by_frame(dlg);
      },
      &timed_out);
  click_menu_bar(vwin);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(timed_out);
  // A closed question has the effect of a refusal: the range 4 to 30 stays, nothing is logged, and
  // the items that need the model's sample are greyed.
  EXPECT_FALSE(dataset_is_complex_subsampled(dataset));
  EXPECT_EQ(dataset->sample_first, 4);
  EXPECT_EQ(dataset->sample_last, 30);
  EXPECT_EQ(log_text().find("restored sample"), std::string::npos);
  EXPECT_FALSE(item_sensitive(vwin, "/menubar/Save/uhat"));
}

TEST_F(ModelWindow, ARestrictionThatFailsPutsTheUsersSampleBack) {
  open_data(ts_file());
  restrict_to_d0(dataset);
  ViewerWindow *vwin = estimate("ols y const x1");
  Model *pmod = static_cast<Model *>(vwin->data);
  // The mask exists because the model was estimated on a masked sub-sample. The test overwrites it
  // further down, so it stops here if there is none.
  ASSERT_NE(pmod->sample_mask, nullptr);
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  ASSERT_EQ(set_sample_range(dataset, 10, 40), 0);
  // a mask that keeps no observation cannot be applied
  memset(pmod->sample_mask, 0, static_cast<size_t>(pmod->sample_mask_len));
  // Says yes to the question and then closes the error box, which would otherwise wait for an
  // answer.
  DialogAnswerer yes(true, true);
  click_menu_bar(vwin);
  ASSERT_EQ(yes.texts.size(), 2u); // the question, then the error
  // Trying the model's mask can disturb the current sample, so a failure has to lead back to the
  // user's range of 10 to 40 and not to the full data.
  EXPECT_FALSE(dataset_is_complex_subsampled(dataset));
  EXPECT_EQ(dataset->sample_first, 10);
  EXPECT_EQ(dataset->sample_last, 40);
  EXPECT_FALSE(item_sensitive(vwin, "/menubar/Save/uhat"));
}

TEST_F(ModelWindow, APreviousMaskSubSampleIsPutBackWhenTheModelsMaskDoesNotFit) {
  open_data(ts_file());
  restrict_to_d0(dataset);
  ViewerWindow *vwin = estimate("ols y const x1");
  Model *pmod = static_cast<Model *>(vwin->data);
  // the user's own sub-sample: the first 20 observations
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  // Sized after the full sample is back, so that the mask covers the full data and not the smaller
  // sample the model was estimated on.
  std::vector<char> mine(static_cast<size_t>(dataset->obs_count), 0);
  for (int t = 0; t < 20; t++) {
    mine[static_cast<size_t>(t)] = 1;
  }
  ASSERT_EQ(restrict_sample_from_mask(mine.data(), dataset, vemzo_opt('P')), 0);
  // the model's mask no longer covers the data
  pmod->sample_mask_len -= 1;
  // With the length one short, the mask no longer matches the number of observations, though its
  // memory is untouched. This gives the "does not fit" error without an invalid pointer.
  DialogAnswerer yes(true, true);
  click_menu_bar(vwin);
  // The true length is put back before the first assertion that could leave the test, so the model
  // is whole again when its window closes.
  pmod->sample_mask_len += 1;
  ASSERT_EQ(yes.texts.size(), 2u);
  EXPECT_TRUE(dataset_is_complex_subsampled(dataset));
  // 20 is the number of ones in mine, so it shows that the user's own sub-sample came back. A mask
  // needs this check as well as the range case above, because it is kept in another way than a
  // plain first and last observation.
  EXPECT_EQ(dataset->obs_count, 20);
}

TEST_F(ModelWindow, AResampledModelInformsOnceAndGreysWhatNeedsItsSample) {
  open_data(ts_file());
  ASSERT_EQ(dataset_resample(dataset, 40, 7), 0);
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  EXPECT_TRUE(static_cast<Model *>(vwin->data)->resampled);
  // A resampled model carries no mask, so there is nothing its sample could be rebuilt from. That
  // is why the window gives a message here instead of asking a question.
  EXPECT_EQ(static_cast<Model *>(vwin->data)->sample_mask, nullptr);
  ASSERT_EQ(restore_full_sample(dataset, nullptr), 0);
  DialogAnswerer answer(true, true);
  click_menu_bar(vwin);
  click_menu_bar(vwin);
  // Two clicks, one message: the notice is not repeated while nothing has changed.
  ASSERT_EQ(answer.texts.size(), 1u);
  EXPECT_EQ(answer.texts[0], "The model sample differs from the dataset sample,\n"
                             "so some menu options will be disabled.");
  for (const char *p : series_saves) {
    EXPECT_FALSE(item_sensitive(vwin, p)) << p;
  }
  // More is greyed than after a refusal: whole menus and the tests that need the model's own
  // observations go too, since the sample cannot be brought back.
  for (const char *p : {"/menubar/Tests", "/menubar/Graphs", "/menubar/Analysis/DisplayAFR",
                        "/menubar/Analysis/Bootstrap"}) {
    EXPECT_FALSE(item_sensitive(vwin, p)) << p;
  }
  EXPECT_FALSE(dataset_is_resampled(dataset));
}

TEST_F(ModelWindow, WithoutDataTheMenusThatNeedThemAreGreyed) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  Dataset *d = dataset;
  // The global is null just for the click and is put back before any check, so nothing after it
  // runs without data. The local d keeps the pointer meanwhile.
  dataset = nullptr;
  click_menu_bar(vwin);
  dataset = d;
  for (const char *p : {"/menubar/Tests", "/menubar/Graphs", "/menubar/Analysis",
                        "/menubar/Edit/Copy", "/menubar/File/SaveAsIcon"}) {
    EXPECT_FALSE(item_sensitive(vwin, p)) << p;
  }
  // The window's text is already there, so saving it as a file needs no dataset.
  EXPECT_TRUE(item_sensitive(vwin, "/menubar/File/SaveAs"));
}

// ---- Copy, save, equation --------------------------------------------------------

// Answers the format dialog with the radio labelled format, then OK.
void choose_format(const std::string &format, std::vector<std::string> *offered, bool *seen) {
  // The handler runs later, when the dialog is up, so offered and seen must outlive it. The format
  // is captured by value for the same reason.
  on_next_dialog([format, offered, seen](GtkWidget *dlg) {
    *seen = true;
    std::vector<GtkWidget *> buttons;
    dialog_driver_detail::collect_buttons(dlg, &buttons);
    for (GtkWidget *b : buttons) {
      if (GTK_IS_RADIO_BUTTON(b)) {
        const char *l = gtk_button_get_label(GTK_BUTTON(b));
        // The labels are gathered in the order of the buttons, so a caller can check the whole
        // list of formats and not just the one it picks.
        offered->push_back(l != nullptr ? l : "");
        if (format == l) {
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
        }
      }
    }
    // The OK button is found by its stock id, which is its label in GTK 2 and 3. If no radio has
    // the wanted label, the dialog is accepted with the format it came up with, which the caller
    // sees in what it copied or in offered.
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

TEST_F(ModelWindow, CopyPutsTheTextWithDosLineEndsOnTheClipboard) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // A known text is put there first, so that a copy which does nothing cannot pass on what an
  // earlier test left behind.
  gtk_clipboard_set_text(cb, "before", -1);
  std::vector<std::string> offered;
  bool seen = false;
  choose_format("plain text", &offered, &seen);
  gtk_action_activate(action_at(vwin, "/menubar/Edit/Copy"));
  pump_events();
  ASSERT_TRUE(seen);
  // a model window offers its RTF, CSV and TeX besides its text
  EXPECT_EQ(offered,
            (std::vector<std::string>{"RTF (MS Word)", "Comma separated", "plain text", "LaTeX"}));
  // the raw bytes on offer (GTK's text reader would turn CR LF back into LF)
  GtkSelectionData *sd = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("UTF8_STRING", FALSE));
  ASSERT_NE(sd, nullptr);
  gint len = 0;
  const guchar *raw = gtk_selection_data_get_data_with_length(sd, &len);
  // The length is given because the selection's data are bytes with a count, and the string must
  // hold exactly those.
  const std::string got(reinterpret_cast<const char *>(raw), static_cast<size_t>(len));
  gtk_selection_data_free(sd);
  EXPECT_EQ(got, dosify_text(window_text(vwin), VEMZO_FORMAT_PLAIN));
  // The comparison above uses dosify_text itself, so on its own it would pass if no line end were
  // converted; this check makes sure that CR LF is really there.
  EXPECT_NE(got.find("\r\n"), std::string::npos);
}

// Answers the next dialog, a file chooser (*seen says whether it was one), with dir/name.
void choose_file_next(const std::string &dir, const std::string &name, bool *seen) {
  on_next_dialog([dir, name, seen](GtkWidget *fc) {
    *seen = GTK_IS_FILE_CHOOSER(fc);
    // For another kind of dialog nothing is answered and *seen stays false, which makes the
    // caller's check fail.
    if (!*seen) {
      return;
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(fc), dir.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(fc), name.c_str());
    const std::string want = dir + "/" + name;
    // GTK loads the folder in the background, and until then the chooser may report no name or
    // another path. Accepting too early could save elsewhere, so the handler waits until the
    // reported path is dir + "/" + name.
    pump_until([fc, want] {
      char *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fc));
      bool ok = f != nullptr && want == f;
      // gtk_file_chooser_get_filename returns a new string on each poll, which the caller must
      // free.
      g_free(f);
      return ok;
    });
    gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
  });
}

TEST_F(ModelWindow, SaveWritesTheTextToTheChosenFile) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  const std::string dir = make_test_dir("modelsave");
  std::vector<std::string> offered;
  bool seen = false, chooser_seen = false;
  // The handler for the file chooser is set up inside this one, before OK is clicked, because that
  // click leads straight to the second dialog and it must find its handler ready.
  on_next_dialog([&](GtkWidget *dlg) {
    seen = true;
    // the format is chosen, not left to what an earlier choice remembered (RTF at first)
    GtkWidget *plain = find_button(dlg, "plain text");
    // Inside the lambda a failed assertion returns from the lambda alone, so the flags checked
    // after the action tell how far the dialogs got.
    ASSERT_NE(plain, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(plain), TRUE);
    // after OK the file chooser comes up
    choose_file_next(dir, "model1.txt", &chooser_seen);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  gtk_action_activate(action_at(vwin, "/menubar/File/SaveAs"));
  pump_events();
  ASSERT_TRUE(seen);
  ASSERT_TRUE(chooser_seen);
  std::string saved;
  ASSERT_TRUE(read_text_file(dir + "/model1.txt", saved));
  EXPECT_EQ(saved, text_for_file(window_text(vwin), VEMZO_FORMAT_PLAIN));
  // On the clipboard the same text has CR LF, but a file gets plain line feeds, so the two paths
  // must use different conversions.
  EXPECT_EQ(saved.find('\r'), std::string::npos);
  EXPECT_NE(saved.find("Dependent variable: y"), std::string::npos) << saved;
}

// The coefficients and standard errors vemzocli estimates for line on file.
std::vector<double> cli_numbers(const std::string &file, const std::string &line, int k) {
  // One printf per coefficient prints the tag NUM, the estimate and its standard error; the index
  // is 1-based in the script. The result alternates, so for k = 3 it holds six values with the
  // estimates at 0, 2 and 4 and the standard errors at 1, 3 and 5. With %.17g a double comes back
  // unchanged, so no rounding is added before the caller's own formatting.
  std::string script = "open \"" + file + "\"\n" + line + " --quiet\n";
  for (int i = 1; i <= k; i++) {
    script += "printf \"NUM %.17g %.17g\\n\", $coeff[" + std::to_string(i) + "], $stderr[" +
              std::to_string(i) + "]\n";
  }
  ProgramRun run;
  std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, script, "NUM", &run);
  EXPECT_EQ(static_cast<int>(out.size()), 2 * k) << run.out << run.err;
  return out;
}

// Three significant digits, with the # flag keeping trailing zeros: 2 gives "2.00" and 0.5 gives
// "0.500". Without the flag these would be "2" and "0.5" and would not match the window's text.
std::string g3(double x) {
  char buf[64];
  g_snprintf(buf, sizeof buf, "%#.3g", x);
  return buf;
}

TEST_F(ModelWindow, TheEquationShowsWhatVemzocliEstimates) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  gtk_action_activate(action_at(vwin, "/menubar/File/TextEqn"));
  pump_events();
  std::vector<ViewerWindow *> eq = windows_with_role(ROLE_PRINT);
  ASSERT_EQ(eq.size(), 1u);
  // The equation window belongs to the model window it was opened from.
  EXPECT_EQ(eq[0]->parent, vwin);
  const std::string text = window_text(eq[0]);
  const std::vector<double> n = cli_numbers(cs_file(), "ols y const x1 x2", 3);
  ASSERT_EQ(n.size(), 6u);
  // The sign stands apart from the number, so each slope is printed by its absolute value after a
  // plus or a minus. Estimates of 1.5, -0.25 and 2 give "^y = 1.50 - 0.250*x1 + 2.00*x2". The even
  // places of n are the estimates.
  const std::string want_line = "^y = " + g3(n[0]) + " " + (n[2] < 0 ? "-" : "+") + " " +
                                g3(std::fabs(n[2])) + "*x1 " + (n[4] < 0 ? "-" : "+") + " " +
                                g3(std::fabs(n[4])) + "*x2";
  EXPECT_NE(text.find(want_line), std::string::npos) << text << "\nwant: " << want_line;
  for (int i = 0; i < 3; i++) {
    // The odd places of n are the standard errors: 1, 3 and 5 for i = 0, 1 and 2.
    EXPECT_NE(text.find("(" + g3(n[2 * i + 1]) + ")"), std::string::npos) << text;
  }
  EXPECT_NE(text.find("n = 80"), std::string::npos) << text;
  EXPECT_NE(text.find("(standard errors in parentheses)"), std::string::npos);
}

// The two halves of an r@{.}l pair of x with 6 significant digits, as the TeX table sets it.
std::string tex_pair6(double x) {
  char buf[64];
  g_snprintf(buf, sizeof buf, "%.6g", std::fabs(x));
  std::string s = buf;
  const size_t dot = s.find('.');
  // The column type prints the decimal point itself, so the point in the number becomes the cell
  // separator: -1.25 gives "$-$1&25". A whole number still needs both cells, so 3 gives "3&". The
  // minus is set in math mode so that it prints as a minus and not a hyphen.
  s = dot == std::string::npos ? s + "&" : s.substr(0, dot) + "&" + s.substr(dot + 1);
  return (x < 0 ? "$-$" : "") + s;
}

// The LaTeX menu: the table copied as TeX with the coefficients vemzocli estimates, the
// equation saved as a whole document, and the table viewed as a PDF made by pdflatex in the
// dot directory.
TEST_F(ModelWindow, LatexItemsCopySaveAndViewTheModelsTex) {
  // This test needs a real pdflatex and pdftotext on the PATH, unlike the menu test above, which
  // gets by with any program.
  g_strlcpy(latex, "pdflatex", sizeof latex);
  latex_check_reset();
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  ASSERT_TRUE(item_sensitive(vwin, "/menubar/LaTeX/TeXCopy/TabCopy"));
  const std::vector<double> n = cli_numbers(cs_file(), "ols y const x1", 2);
  ASSERT_EQ(n.size(), 4u);

  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, "before", -1);
  gtk_action_activate(action_at(vwin, "/menubar/LaTeX/TeXCopy/TabCopy"));
  pump_events();
  char *copied = gtk_clipboard_wait_for_text(cb);
  const std::string tex = copied != nullptr ? copied : "";
  g_free(copied);
  EXPECT_NE(tex.find("Dependent variable: y"), std::string::npos) << tex;
  // Each number fills two cells, so a row reads like "const & 1&25 & 0&5 & ": the name, then the
  // pair for the estimate, then the pair for the standard error. The closing separator keeps a
  // longer number with the same start from matching.
  EXPECT_NE(tex.find("const & " + tex_pair6(n[0]) + " & " + tex_pair6(n[1]) + " & "),
            std::string::npos)
      << tex;
  EXPECT_NE(tex.find("x1 & " + tex_pair6(n[2]) + " & " + tex_pair6(n[3]) + " & "),
            std::string::npos)
      << tex;

  const std::string dir = make_test_dir("modeltex");
  bool chooser_seen = false;
  // Saving from the LaTeX menu goes straight to the file chooser, without the format dialog, so
  // the chooser's handler is the first one needed.
  choose_file_next(dir, "eqn.tex", &chooser_seen);
  gtk_action_activate(action_at(vwin, "/menubar/LaTeX/TeXSave/EqnSave"));
  pump_events();
  ASSERT_TRUE(chooser_seen);
  std::string saved;
  ASSERT_TRUE(read_text_file(dir + "/eqn.tex", saved));
  // rfind with position 0 can match only at the start of the string, so this checks that the file
  // begins with the document class and can be compiled by itself.
  EXPECT_EQ(saved.rfind("\\documentclass", 0), 0u) << saved;
  EXPECT_NE(saved.find("\\widehat{\\mbox{y}} & = & \\mathop{" + g3(n[0])), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("\\end{document}"), std::string::npos) << saved;

  const std::string pdf = std::string(vemzo_dotdir()) + "window.pdf";
  // A PDF left from an earlier run would satisfy the check below, so it is removed first. The name
  // is joined to the folder without a slash, which relies on vemzo_dotdir ending in one.
  g_unlink(pdf.c_str());
  gtk_action_activate(action_at(vwin, "/menubar/LaTeX/TeXView/TabView"));
  pump_events();
  ASSERT_TRUE(g_file_test(pdf.c_str(), G_FILE_TEST_IS_REGULAR)) << pdf;
  // The "-" makes pdftotext write to standard output, which is caught in out.
  const char *argv[] = {"pdftotext", pdf.c_str(), "-", nullptr};
  char *out = nullptr;
  int status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, &out, nullptr, &status, nullptr));
  const std::string text = out != nullptr ? out : "";
  g_free(out);
  EXPECT_NE(text.find("Dependent variable: y"), std::string::npos) << text;
  char coef[64];
  // The absolute value is searched for, as the minus sign is typeset separately and may come out
  // of the PDF as another character.
  g_snprintf(coef, sizeof coef, "%.6g", std::fabs(n[2]));
  EXPECT_NE(text.find(coef), std::string::npos) << text;
}

TEST_F(ModelWindow, OutcomeProbabilitiesOfAMultinomialLogitAgreeWithR) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("logit ym const x1 x2 --multinomial");
  gtk_action_activate(action_at(vwin, "/menubar/Analysis/mnlprobs"));
  pump_events();
  std::vector<ViewerWindow *> wins = windows_with_role(ROLE_PRINT);
  ASSERT_EQ(wins.size(), 1u);
  const std::string text = window_text(wins[0]);
  EXPECT_NE(text.find("Estimated outcome probabilities for ym"), std::string::npos) << text;
  // the outcome values head the columns, base outcome first
  EXPECT_NE(text.find("        1        2        3"), std::string::npos) << text;
  // nnet's multinom on the same data (tests/fixtures/models/window/mnl_probs.R); the table
  // prints 4 decimals
  std::string ref;
  ASSERT_TRUE(read_text_file(fixture_path("models/window/mnl_probs.R.out"), ref));
  std::istringstream in(ref);
  int obs = 0, rows = 0;
  double p1 = 0, p2 = 0, p3 = 0;
  // The reference holds four numbers for each checked observation: its number and three
  // probabilities. Reading stops at the end of the file or at the first thing that is not a
  // number.
  while (in >> obs >> p1 >> p2 >> p3) {
    std::istringstream lines(text);
    std::string l;
    bool found = false;
    while (std::getline(lines, l)) {
      std::istringstream ls(l);
      int o = 0;
      double a = 0, b = 0, c = 0;
      // Lines of the window that do not begin with four numbers are passed over. The heading "1 2
      // 3" is one of these: it has three numbers, so reading the fourth fails and it is not taken
      // for observation 1.
      if ((ls >> o >> a >> b >> c) && o == obs) {
        found = true;
        // Rounding to 4 decimals can be off by 0.00005; the tolerance of 0.00006 leaves a little
        // more for the difference between the two optimizers.
        EXPECT_NEAR(a, p1, 6e-5) << l;
        EXPECT_NEAR(b, p2, 6e-5) << l;
        EXPECT_NEAR(c, p3, 6e-5) << l;
      }
    }
    EXPECT_TRUE(found) << obs << "\n" << text;
    rows++;
  }
  // An empty or shortened reference file would let the loop pass without comparing anything, so
  // the number of its rows is fixed.
  EXPECT_EQ(rows, 5);
}

TEST_F(ModelWindow, AnalysisItemsOpenTheirResultWindows) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  // An error box would otherwise hold the test up; it is answered and noted here, and the check at
  // the end requires that there was none.
  DialogAnswerer boxes(true, true);
  const struct {
    const char *path;
    int role;
  } cases[] = {{"/menubar/Analysis/ConfIntervals", ROLE_COEFF_INTERVALS},
               {"/menubar/Analysis/Covariance", ROLE_COVARIANCE}};
  for (const auto &c : cases) {
    gtk_action_activate(action_at(vwin, c.path));
    pump_events();
    EXPECT_EQ(windows_with_role(c.role).size(), 1u) << c.path;
    // The fixture closes only model and print windows, so windows of these roles must be closed
    // here.
    close_windows_of_role(c.role);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ModelWindow, TheEquationIsGreyedForAnEstimatorWithoutIt) {
  open_data(ts_file());
  ViewerWindow *vwin = estimate("garch 1 1 ; g const x1");
  // The estimator decides this and not the data: the first row of the menu table has the item
  // usable for OLS on the same file.
  EXPECT_FALSE(item_sensitive(vwin, "/menubar/File/TextEqn"));
}

TEST_F(ModelWindow, SaveAsIconKeepsTheModelInTheSessionAndGreysTheItem) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  void *pmod = vwin->data;
  gtk_action_activate(action_at(vwin, "/menubar/File/SaveAsIcon"));
  pump_events();
  GList *saved = session_model_list();
  // The list is searched by pointer, so the session must hold this very model and not a copy of
  // it.
  EXPECT_NE(g_list_find(saved, pmod), nullptr);
  // This frees the cells of the list and not the models in them.
  g_list_free(saved);
  EXPECT_FALSE(gtk_action_get_sensitive(action_at(vwin, "/menubar/File/SaveAsIcon")));
  // The session outlives the test's window, so the model is taken out again to leave nothing for
  // later tests.
  session_model_callback(pmod, SESSION_MODEL_DELETE);
}

TEST_F(ModelWindow, CloseDestroysTheWindowAndDropsItsReference) {
  open_data(cs_file());
  ViewerWindow *vwin = estimate("ols y const x1");
  Model *pmod = static_cast<Model *>(vwin->data);
  // The test's own reference keeps the model alive after the window has gone, so that its count
  // can still be read. The count is taken after this, so closing must lower it by exactly one.
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL);
  const int refs = pmod->refcount;
  gtk_action_activate(action_at(vwin, "/menubar/File/Close"));
  pump_events();
  EXPECT_TRUE(windows_with_role(ROLE_MODEL).empty());
  EXPECT_EQ(pmod->refcount, refs - 1);
  vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
}

TEST_F(ModelWindow, ScreenshotWithTheTestsMenuOpen) {
  open_data(ts_file());
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  gtk_window_move(GTK_WINDOW(vwin->window), 20, 20);
  pump_events();
  GtkWidget *tests = gtk_ui_manager_get_widget(vwin->ui, "/menubar/Tests");
  ASSERT_NE(tests, nullptr);
  // Selecting the item opens its submenu without moving the pointer.
  gtk_menu_shell_select_item(GTK_MENU_SHELL(vwin->mbar), tests);
  GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tests));
  // A menu is mapped some time after it is selected, and a picture taken earlier could lack it, so
  // the test waits, up to a limit.
  pump_until([sub] { return gtk_widget_get_mapped(sub); }, 2000);
  const std::string shot = take_screenshot("model_window_tests_menu");
  // Only the making of the picture is checked; its content is not compared with anything.
  EXPECT_FALSE(shot.empty());
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(vwin->mbar));
}

// ---- The menu file missing ---------------------------------------------------------

// Runs in a child process whose installation folder has no model-window menu file.
TEST(ModelWindowChild, WithoutItsMenuFileTheWindowShowsTheTextAlone) {
  // In an ordinary run the variable is unset and the test skips itself. Only the parent test below
  // sets it, when it starts this program again with a filter for this one test.
  if (g_getenv("VEMZO_MODELWIN_CHILD") == nullptr) {
    GTEST_SKIP() << "run by MissingMenuFile";
  }
  // There is no fixture here, so GTK, the command library and the data are set up by hand and
  // taken down at the end.
  ASSERT_TRUE(test_gtk_init());
  ASSERT_EQ(library_command_init(), 0);
  int err = 0;
  Dataset *d = csv_read_dataset(cs_file().c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr);
  dataset = d;
  DialogAnswerer boxes(true, true);
  lib_command_strcpy("ols y const x1");
  ASSERT_EQ(real_do_model(CMD_OLS), 0);
  pump_events();
  std::vector<ViewerWindow *> wins = windows_with_role(ROLE_MODEL);
  ASSERT_EQ(wins.size(), 1u);
  // Without the menu file the window has no menu bar, but it must still come up and show the
  // model's text.
  EXPECT_EQ(wins[0]->mbar, nullptr);
  EXPECT_NE(window_text(wins[0]).find("Dependent variable: y"), std::string::npos);
  for (const std::string &t : boxes.texts) {
    // The parent is another process and cannot see the texts of the boxes, so they go to standard
    // output with a mark it can search for.
    printf("BOX: %s\n", t.c_str());
  }
  gtk_widget_destroy(wins[0]->window);
  pump_events();
  // The window is gone by now and the global is cleared before the data are freed, the same order
  // as in the fixture's TearDown.
  dataset = nullptr;
  destroy_dataset(d);
  library_command_free();
}

TEST(ModelWindowMenuFile, MissingMenuFileGivesTheErrorBoxAndAWindowWithoutMenus) {
  const std::string share = make_test_dir("share");
  // The ui folder is made but left empty, so the folder is found and the menu file in it is what
  // is missing.
  ASSERT_EQ(g_mkdir_with_parents((share + "/ui").c_str(), 0755), 0);
  // On Linux this link names the running test program, which is started again as the child.
  char *self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  // The child inherits the environment, so both variables are set just for its run. They are unset
  // before the assertions on the result, which could leave the test early and pass the changed
  // folder on to later tests.
  g_setenv("VEMZO_SHAREDIR", share.c_str(), TRUE);
  g_setenv("VEMZO_MODELWIN_CHILD", "1", TRUE);
  ProgramRun run;
  const bool started = run_program(
      {self, "--gtest_filter=ModelWindowChild.WithoutItsMenuFileTheWindowShowsTheTextAlone"}, run);
  g_unsetenv("VEMZO_MODELWIN_CHILD");
  g_unsetenv("VEMZO_SHAREDIR");
  g_free(self);
  ASSERT_TRUE(started);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The exit status is 0 for a skipped test too, and gtest then reports 0 tests passed. Looking
  // for "1 test" shows that the child really ran its checks.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("BOX: building menus failed"), std::string::npos) << run.out;
}

// ---- Conversions and pages ----------------------------------------------------------

TEST(TextOut, DosLineEndsAndRtfWrapping) {
  const std::string head = "{\\rtf1\r\n{\\fonttbl{\\f0\\fnil\\fprq1\\fcharset1 Consolas{\\*\\falt "
                           "Courier New};}}\r\n\\f0\\fs18\r\n";
  // Pins the length of the header, so an accidental change to the literal above is noticed apart
  // from the cases that use it.
  EXPECT_EQ(head.size(), 87u);
  // In plain text a bare LF becomes CR LF, while an existing CR LF is not doubled and a lone CR is
  // left as it is. In RTF each LF becomes \par with CR LF, and the closing brace follows the last
  // text whether or not it ended in a newline.
  const struct {
    const char *in;
    int fmt;
    std::string want;
  } cases[] = {
      {"a\nb\n", VEMZO_FORMAT_PLAIN, "a\r\nb\r\n"},
      {"a\r\nb\rc", VEMZO_FORMAT_PLAIN, "a\r\nb\rc"},
      {"a\nb\n", VEMZO_FORMAT_RTF_TXT, head + "a\\par\r\nb\\par\r\n}\r\n"},
      {"a\nb", VEMZO_FORMAT_RTF_TXT, head + "a\\par\r\nb}\r\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dosify_text(c.in, c.fmt), c.want) << c.in;
  }
}

TEST(TextOut, FileTextHasUnixLineEndsAFinalNewlineAndABomForNonAscii) {
  // Both CR LF and a lone CR become LF, and the missing last newline is added. By the same rule an
  // empty text gives a file with one newline.
  EXPECT_EQ(text_for_file("a\r\nb\rc", VEMZO_FORMAT_PLAIN), "a\nb\nc\n");
  EXPECT_EQ(text_for_file("", VEMZO_FORMAT_PLAIN), "\n");
  // The expected text begins with the UTF-8 byte order mark. The literal is split after it because
  // c, a and f are hex digits and would otherwise be read as part of the \xBF escape.
  EXPECT_EQ(text_for_file("caf\xC3\xA9\n", VEMZO_FORMAT_PLAIN), "\xEF\xBB\xBF"
                                                                "caf\xC3\xA9\n");
  EXPECT_EQ(utf8_to_rtf_text("caf\xC3\xA9"), "caf\\u233?");
}

TEST(TextOut, PagesOf54Lines) {
  // Makes a text of n empty lines. 108 lines are exactly 2 × 54 and fill two pages, and one more
  // line needs a third, so the count rounds up without adding a blank page at a full one.
  auto lines = [](int n) { return std::string(static_cast<size_t>(n), '\n'); };
  EXPECT_EQ(print_page_count(lines(108)), 2);
  EXPECT_EQ(print_page_count(lines(109)), 3);
  // A text without any newline still takes up a page.
  EXPECT_EQ(print_page_count("one line"), 1);
}

} // namespace
