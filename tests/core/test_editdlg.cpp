// The edit dialog under Xvfb, layout by layout: the note, switches, combos and
// buttons of each block dialog, the defaults a revised model brings, the
// restriction dialog by the kind of window it tests, the system estimator's
// switches, a refused blocking request, and series clicked in the main window
// going into the dialog that waits for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "commands/library.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/system.h"
#include "windows/viewers.h"

namespace {

// Flattens the dialog's widget tree. The finders below search this list, so "first" in them means
// first in the order of collect_widgets. The pointers are borrowed and hold only while the dialog
// lives.
std::vector<GtkWidget *> widgets_of(EditDialog *ed) {
  std::vector<GtkWidget *> all;
  collect_widgets(ed->dialog, &all);
  return all;
}

// The texts of the dialog's labels that are not inside buttons.
std::vector<std::string> label_texts(EditDialog *ed) {
  std::vector<std::string> out;
  for (GtkWidget *w : widgets_of(ed)) {
    // A button's caption is itself a GtkLabel; without the ancestor tests captions would mix with
    // the notes, and the tests that read the first or second label could get the wrong one.
    if (GTK_IS_LABEL(w) && gtk_widget_get_ancestor(w, GTK_TYPE_BUTTON) == nullptr &&
        gtk_widget_get_ancestor(w, GTK_TYPE_COMBO_BOX) == nullptr) {
      out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    }
  }
  return out;
}

// Needs the exact label and gives nullptr if none matches.
GtkWidget *check_labelled(EditDialog *ed, const std::string &label) {
  for (GtkWidget *w : widgets_of(ed)) {
    if (GTK_IS_CHECK_BUTTON(w) && label == gtk_button_get_label(GTK_BUTTON(w))) {
      return w;
    }
  }
  return nullptr;
}

// Keeps the order of the walk, so comparing with an expected list checks the order of the switches
// too.
std::vector<std::string> check_labels(EditDialog *ed) {
  std::vector<std::string> out;
  for (GtkWidget *w : widgets_of(ed)) {
    if (GTK_IS_CHECK_BUTTON(w)) {
      out.emplace_back(gtk_button_get_label(GTK_BUTTON(w)));
    }
  }
  return out;
}

GtkWidget *the_combo(EditDialog *ed) {
  for (GtkWidget *w : widgets_of(ed)) {
    if (GTK_IS_COMBO_BOX(w)) {
      return w;
    }
  }
  return nullptr;
}

std::vector<std::string> combo_entries(GtkWidget *combo) {
  std::vector<std::string> out;
  // Layouts without a combo pass null from the_combo and get an empty list, which equals an empty
  // set of expected choices.
  if (combo == nullptr) {
    return out;
  }
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    // For a string column this hands out a copy, which is why it is freed after use.
    gtk_tree_model_get(m, &it, 0, &s, -1);
    out.emplace_back(s != nullptr ? s : "");
    g_free(s);
  }
  return out;
}

std::string combo_active(GtkWidget *combo) {
  std::vector<std::string> all = combo_entries(combo);
  int i = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  // The active index is -1 when nothing is chosen, which gives an empty string.
  return i >= 0 && i < static_cast<int>(all.size()) ? all[i] : "";
}

GtkWidget *button_labelled(EditDialog *ed, const std::string &label) {
  for (GtkWidget *w : widgets_of(ed)) {
    // Check buttons are toggle buttons and are left out here, as they have their own finder. The
    // label is tested first because a button may have none, and a std::string must not be compared
    // with a null pointer.
    if (GTK_IS_BUTTON(w) && !GTK_IS_TOGGLE_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
        label == gtk_button_get_label(GTK_BUTTON(w))) {
      return w;
    }
  }
  return nullptr;
}

GtkWidget *iteration_button(EditDialog *ed) {
  for (GtkWidget *w : widgets_of(ed)) {
    // Found by its tooltip, not its label. g_strcmp0 accepts null, which widgets without a tooltip
    // return.
    if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_widget_get_tooltip_text(w), "Iteration controls") == 0) {
      return w;
    }
  }
  return nullptr;
}

// The help code the Help button asks for, 0 without a Help button.
int help_code_of(EditDialog *ed) {
  GtkWidget *help = button_labelled(ed, "gtk-help");
  if (help == nullptr) {
    return 0;
  }
  // The code can't be read back from the button, but it is the data pointer of the context_help
  // handler, so each candidate is tried until one matches. -1 means there is a Help button without
  // a code from 1 to 399.
  for (int code = 1; code < 400; code++) {
    // Only function and data are compared; the signal, detail and closure arguments are ignored
    // because the mask leaves out their bits.
    if (g_signal_handler_find(
            help, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0, 0,
            nullptr, reinterpret_cast<gpointer>(context_help), GINT_TO_POINTER(code)) != 0) {
      return code;
    }
  }
  return -1;
}

// Serves as the OK callback. It owns the text it gets and frees it, then closes the dialog; on
// null it does neither.
void keep_block(GtkWidget *, EditDialog *ed) {
  char *s = edit_dialog_special_get_text(ed);
  if (s != nullptr) {
    g_free(s);
    edit_dialog_close(ed);
  }
}

// Each test starts with the main window up, a fresh dataset listed in it and no remembered block.
// Tests may leave a dialog open, since TearDown closes it.
class EditDlg : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    // Four series of 12 observations. Series 0 is left as created, and the loop names 1 to 3, so
    // y, x1 and x2 have IDs 1, 2 and 3.
    Dataset *nd = create_new_dataset(4, 12, 0);
    ASSERT_NE(nd, nullptr);
    const char *names[] = {"y", "x1", "x2"};
    for (int v = 1; v <= 3; v++) {
      ASSERT_EQ(dataset_rename_series(nd, v, names[v - 1]), 0);
      for (int t = 0; t < 12; t++) {
        // Gives each series its own slope: at t = 3, y is 4, x1 is 7 and x2 is 10.
        nd->values[v][t] = t * v + 1.0;
      }
    }
    // The global dataset takes on the new content before nd is destroyed, and the list is filled
    // only afterwards so that it shows the new series. The click tests depend on those rows.
    dataset_take_over(dataset, nd);
    destroy_dataset(nd);
    populate_varlist();
    pump_events();
    // A block remembered from an earlier test would otherwise prefill the next dialog and bring up
    // its Clear button.
    forget();
  }
  void TearDown() override {
    // Dialogs go before the models, since an open one may have been given a model as its data.
    close_edit_dialogs();
    dataset->structure = DS_CROSS_SECTION;
    for (Model *m : models_) {
      vemzo_model_free(m);
    }
  }
  // An empty OK forgets the remembered block.
  static void forget() {
    edit_dialog(CMD_NLS, "nls", "", "", keep_block, nullptr, EDIT_HOOK_TEXT, nullptr);
    EditDialog *ed = open_record();
    // Empties the view whatever it was prefilled with, so that OK is pressed on an empty text.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)), "", -1);
    gtk_button_clicked(GTK_BUTTON(button_labelled(ed, "gtk-ok")));
    pump_events();
  }
  Model *model_with(int command, OptionFlags opt) {
    Model *m = vemzo_model_new();
    m->command = command;
    m->options = opt;
    // The fixture owns the model from here and frees it in TearDown, so tests must not free it.
    models_.push_back(m);
    return m;
  }
  std::vector<Model *> models_;
};

// Opens each layout without a model or system, so what is checked are the defaults. The whole
// note, the switch list and the choices are compared, order included.
TEST_F(EditDlg, EachBlockLayoutHasItsNoteSwitchesAndChoices) {
  const std::string help_line = "(Please refer to Help for guidance)";
  const std::string menu_line = "right-click for some shortcuts";
  struct Case {
    const char *what;
    int code;
    int structure;
    std::string note;
    std::vector<std::string> switches;
    std::vector<std::string> choices;
    bool iteration_controls;
    bool clear; // a template or remembered text offers Clear
    int help;
  };
  // MLE comes twice because its choices depend on the data: only the time-series structure adds
  // "Robust (HAC)". GMM and the system expect Clear although SetUp has emptied the remembered
  // block.
  const Case cases[] = {
      {"NLS",
       CMD_NLS,
       DS_CROSS_SECTION,
       "NLS: Specify function\n" + help_line + "\n" + menu_line,
       {"Show details of iterations", "Robust standard errors"},
       {},
       false,
       false,
       CMD_NLS},
      {"MLE, cross-section",
       CMD_MLE,
       DS_CROSS_SECTION,
       "MLE: Specify function\n" + help_line + "\n" + menu_line,
       {"Show details of iterations"},
       {"Outer product of gradient", "Hessian", "Robust (QML)"},
       true,
       false,
       CMD_MLE},
      {"MLE, time series",
       CMD_MLE,
       DS_TIME_SERIES,
       "MLE: Specify function\n" + help_line + "\n" + menu_line,
       {"Show details of iterations"},
       {"Outer product of gradient", "Hessian", "Robust (QML)", "Robust (HAC)"},
       true,
       false,
       CMD_MLE},
      {"GMM",
       CMD_GMM,
       DS_CROSS_SECTION,
       "GMM: Specify function\n" + help_line,
       {"Show details of iterations"},
       {"One-step estimation", "Two-step estimation", "Iterated estimation"},
       true,
       true,
       CMD_GMM},
      {"system",
       CMD_SYSTEM,
       DS_CROSS_SECTION,
       "Specify equations\n" + help_line + "\n" + menu_line,
       {"Iterated estimation", "Show details of iterations"},
       {"Seemingly Unrelated Regressions (sur)", "Three-Stage Least Squares (3sls)",
        "Full Information Maximum Likelihood (fiml)",
        "Limited Information Maximum Likelihood (liml)", "Ordinary Least Squares (ols)",
        "Two-Stage Least Squares (tsls)"},
       false,
       true,
       CMD_SYSTEM},
      {"restrictions with no window",
       CMD_RESTRICT,
       DS_CROSS_SECTION,
       "Specify restrictions\n" + help_line,
       {},
       {},
       false,
       false,
       CMD_RESTRICT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Must be set before the dialog opens, as the expected choices depend on it.
    dataset->structure = c.structure;
    // Only the first line of the note is passed in, for example "NLS: Specify function"; the
    // dialog itself has to add the help and menu lines that follow.
    std::string prompt = c.note.substr(0, c.note.find('\n'));
    edit_dialog(c.code, c.what, prompt.c_str(), "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
    EditDialog *ed = open_record();
    ASSERT_NE(ed, nullptr);
    pump_events();
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(ed->dialog))),
              std::string("vemzo: ") + c.what);
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(ed->edit));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(ed->edit)), GTK_WRAP_WORD);
    EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(ed->dialog)));
    std::vector<std::string> labels = label_texts(ed);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), c.note);
    EXPECT_EQ(check_labels(ed), c.switches);
    if (c.code == CMD_SYSTEM) {
      // The combo's caption comes right after the note, so it is the second label outside buttons.
      EXPECT_EQ(labels[1], "Estimator");
    }
    EXPECT_EQ(combo_entries(the_combo(ed)), c.choices);
    // Without a model the first entry is the one chosen.
    if (!c.choices.empty()) {
      EXPECT_EQ(combo_active(the_combo(ed)), c.choices.front());
    }
    EXPECT_EQ(iteration_button(ed) != nullptr, c.iteration_controls);
    EXPECT_EQ(button_labelled(ed, "_Clear") != nullptr, c.clear);
    EXPECT_NE(button_labelled(ed, "gtk-ok"), nullptr);
    EXPECT_NE(button_labelled(ed, "gtk-cancel"), nullptr);
    EXPECT_EQ(help_code_of(ed), c.help);
    if (c.code == CMD_MLE && c.structure == DS_TIME_SERIES) {
      take_screenshot("edit-dialog-mle");
    }
    // Each case closes its dialog before the next opens, so that open_record finds the right one.
    gtk_widget_destroy(ed->dialog);
    pump_events();
  }
}

// A model passed as data must set the widgets and the option word from its own options, in place
// of the defaults.
TEST_F(EditDlg, RevisedModelBringsItsChoices) {
  struct Case {
    const char *what;
    int code;
    OptionFlags model_opt;
    std::string choice;  // the combo's entry shown first, "" for none
    const char *robust;  // NLS: whether "Robust standard errors" starts on
    OptionFlags opt_has; // bits ed->opt carries from the start
  };
  // 0x800 has no entry in the combo: alone it leaves the first choice showing, and with 0x100 the
  // choice follows 0x100. In both cases the bit must still reach the dialog's options, as 0x800
  // and 0x900.
  const Case cases[] = {
      {"MLE with Hessian", CMD_MLE, 0x80, "Hessian", nullptr, 0x80},
      {"MLE with QML", CMD_MLE, 0x20000, "Robust (QML)", nullptr, 0x20000},
      {"MLE by L-BFGS-B", CMD_MLE, 0x800, "Outer product of gradient", nullptr, 0x800},
      {"GMM two-step", CMD_GMM, 0x80000, "Two-step estimation", nullptr, 0x80000},
      {"GMM iterated", CMD_GMM, 0x100 | 0x800, "Iterated estimation", nullptr, 0x100 | 0x800},
      {"NLS robust", CMD_NLS, 0x20000, "", "on", 0x20000},
      {"NLS plain", CMD_NLS, 0, "", "off", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Model *m = model_with(c.code, c.model_opt);
    edit_dialog(c.code, "revise", "Revise:", "y = b0 + b1*x1", nullptr, m, EDIT_HOOK_TEXT, nullptr);
    EditDialog *ed = open_record();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(text_of(ed), "y = b0 + b1*x1") << "the default text is the model's block";
    if (!c.choice.empty()) {
      EXPECT_EQ(combo_active(the_combo(ed)), c.choice);
    }
    // Null skips the check, for layouts without this switch.
    if (c.robust != nullptr) {
      GtkWidget *b = check_labelled(ed, "Robust standard errors");
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) != FALSE,
                strcmp(c.robust, "on") == 0);
    }
    // Tests only the listed bits, so the dialog may carry others. For 0 this holds by itself, and
    // the plain NLS case rests on the switch being off.
    EXPECT_EQ(edit_dialog_get_opt(ed) & c.opt_has, c.opt_has);
    gtk_widget_destroy(ed->dialog);
    pump_events();
  }
}

TEST_F(EditDlg, IterationControlsSetTheOptimizerAndItsLimits) {
  // These settings belong to the library, not to the dialog, so they are saved here and put back
  // at the end for later tests.
  const int saved_maxit = libset_get_int(LIBSET_BFGS_MAXITER);
  const double saved_tol = libset_get_double(LIBSET_BFGS_TOLER);
  const int saved_use = libset_get_bool(LIBSET_USE_LBFGS);
  libset_set_bool(LIBSET_USE_LBFGS, 0);
  edit_dialog(CMD_MLE, "mle", "MLE:", "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  GtkWidget *iters = iteration_button(ed);
  ASSERT_NE(iters, nullptr);

  struct Case {
    bool lbfgs;
    int maxit;
  };
  // Both cases use the same edit dialog, so the second must clear the 0x800 bit that the first one
  // set, and lower the limit from 700 to 300.
  const Case cases[] = {{true, 700}, {false, 300}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lbfgs ? "L-BFGS-B" : "BFGS");
    bool timed_out = false;
    // Registered before the click that opens the controls. The callback fills in the dialog and
    // presses OK, which is what carries the values to the library and to the edit dialog's
    // options.
    on_next_dialog(
        [&c](GtkWidget *dlg) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: iteration controls");
          std::vector<GtkWidget *> all;
          collect_widgets(dlg, &all);
          // The iteration limit is the first spin button in the walk. Without this flag the loop
          // would write the same number into the later ones too.
          bool spun = false;
          for (GtkWidget *w : all) {
            if (GTK_IS_CHECK_BUTTON(w) &&
                g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Use L-BFGS-B, memory size:") == 0) {
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.lbfgs);
            } else if (GTK_IS_SPIN_BUTTON(w) && !spun) {
              gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), c.maxit); // the iteration limit
              spun = true;
            }
          }
          EXPECT_TRUE(spun);
          GtkWidget *ok = find_button(dlg, "gtk-ok");
          // A failed ASSERT leaves only this lambda, not the test, so OK is not pressed.
          ASSERT_NE(ok, nullptr);
          gtk_button_clicked(GTK_BUTTON(ok));
        },
        &timed_out, ed->dialog);
    gtk_button_clicked(GTK_BUTTON(iters));
    pump_events();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(libset_get_int(LIBSET_BFGS_MAXITER), c.maxit);
    EXPECT_EQ((edit_dialog_get_opt(ed) & 0x800u) != 0, c.lbfgs);
  }
  gtk_widget_destroy(ed->dialog);
  pump_events();
  // The loop checks with EXPECT, so a wrong value in a case does not keep these lines from
  // running.
  libset_set_int(LIBSET_BFGS_MAXITER, saved_maxit);
  libset_set_double(LIBSET_BFGS_TOLER, saved_tol);
  libset_set_bool(LIBSET_USE_LBFGS, saved_use);
}

TEST_F(EditDlg, RestrictionsOfferWhatTheWindowKindAllows) {
  struct Case {
    const char *what;
    int role;
    int command; // the window's model, 0 for none
    std::vector<std::string> switches;
    int help;
  };
  // The first two cases share a role and differ in the model's command, so the bootstrap switch
  // depends on the model and not just on the window. The VAR window gets the general restriction
  // help.
  const Case cases[] = {
      {"OLS model window", ROLE_MODEL, CMD_OLS, {"Use bootstrap"}, 238},
      {"NLS model window", ROLE_MODEL, CMD_NLS, {}, 238},
      {"system window", ROLE_SYSTEM, 0, {}, 239},
      {"VECM window", ROLE_VECM, 0, {"Show full restricted estimates"}, 240},
      {"VAR window", ROLE_VAR, 0, {}, CMD_RESTRICT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed except for role and data, the two things that vary here. It lives on the stack, so
    // the dialog given its address is destroyed before the pass ends.
    ViewerWindow vwin{};
    vwin.role = c.role;
    vwin.data = c.command != 0 ? model_with(c.command, 0) : nullptr;
    // the default text is not used for restrictions: a remembered one would be
    edit_dialog(CMD_RESTRICT, "linear restrictions", "Restrictions:", "b[1] = 0", nullptr, &vwin,
                EDIT_HOOK_NONE, nullptr);
    EditDialog *ed = open_record();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(text_of(ed), "");
    EXPECT_EQ(check_labels(ed), c.switches);
    EXPECT_EQ(help_code_of(ed), c.help);
    if (!c.switches.empty()) {
      GtkWidget *b = check_labelled(ed, c.switches.front());
      EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
      // Compares the whole word: the switch starts off, and turning it on adds its own bit and
      // nothing else.
      EXPECT_EQ(edit_dialog_get_opt(ed), c.role == ROLE_VECM ? 0x20u : 0x2u);
    }
    gtk_widget_destroy(ed->dialog);
    pump_events();
  }
}

// Selects estimators one after another in a single dialog and checks that the switches, their
// sensitivity and the option word stay in step.
TEST_F(EditDlg, SystemEstimatorKeepsTheSwitchesAndTheOptionsAlike) {
  edit_dialog(CMD_SYSTEM, "system", "Specify equations", "", nullptr, nullptr, EDIT_HOOK_TEXT,
              nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  GtkWidget *combo = the_combo(ed);
  GtkWidget *iterate = check_labelled(ed, "Iterated estimation");
  GtkWidget *verbose = check_labelled(ed, "Show details of iterations");
  ASSERT_TRUE(combo && iterate && verbose);
  EXPECT_FALSE(gtk_widget_get_sensitive(verbose)) << "details only while iterating";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(iterate), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(verbose), TRUE);
  // The first estimator is number 0 and adds no bits, so the word holds just the two switches:
  // 0x280000.
  EXPECT_EQ(edit_dialog_get_opt(ed), 0x80000u | 0x200000u);

  struct Step {
    int method;
    bool iterate_on, iterate_sensitive, verbose_on, verbose_sensitive;
    OptionFlags opt;
  };
  // Each step starts from the state the previous one left. 3SLS gives 0x280001 with both switches
  // kept; LIML turns them off, leaving 3. Going back to method 0 makes iterating available again
  // but does not turn it on, so the details switch stays insensitive and the word is 0.
  const Step steps[] = {
      // 3SLS leaves the switches as they are: the options say what they show
      {1, true, true, true, true, 1u | 0x80000u | 0x200000u},
      // FIML iterates by its nature, the switch already on stays on
      {2, true, false, true, true, 2u | 0x80000u | 0x200000u},
      // LIML neither iterates nor shows details
      {3, false, false, false, false, 3u},
      {5, false, false, false, false, 5u},
      {0, false, true, false, false, 0u},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.method);
    // Emits "changed" before returning, so the checks can follow without pumping events.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), s.method);
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(iterate)) != FALSE, s.iterate_on);
    EXPECT_EQ(gtk_widget_get_sensitive(iterate) != FALSE, s.iterate_sensitive);
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(verbose)) != FALSE, s.verbose_on);
    EXPECT_EQ(gtk_widget_get_sensitive(verbose) != FALSE, s.verbose_sensitive);
    EXPECT_EQ(edit_dialog_get_opt(ed), s.opt);
  }
}

TEST_F(EditDlg, RevisingASystemShowsTheNoteItsTextAndItsMethod) {
  int err = 0;
  // Made with LIML so that the combo and the options have something other than the default to
  // show: position 3, and 3 in the option word.
  EquationSystem *sys = equation_system_start("method=liml", "sys1", 0, &err);
  ASSERT_NE(sys, nullptr);
  const char *spec = "system\nequation y 0 x1\nend system\n";
  edit_dialog(CMD_SYSTEM, "system", "Revise the system", spec, nullptr, sys, EDIT_HOOK_TEXT,
              nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(label_texts(ed).front(), "Revise the system\n(Please refer to Help for guidance)\n"
                                     "right-click for some shortcuts");
  // The block passed in must appear unchanged, line breaks included.
  EXPECT_EQ(text_of(ed), spec);
  EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(ed->edit)));
  EXPECT_EQ(combo_active(the_combo(ed)), "Limited Information Maximum Likelihood (liml)");
  EXPECT_EQ(edit_dialog_get_opt(ed), 3u);
  EXPECT_NE(button_labelled(ed, "_Clear"), nullptr);
  gtk_widget_destroy(ed->dialog);
  pump_events();
  // The test owns the system and frees it only after the dialog that was given it is gone.
  vemzo_system_free(sys);
}

TEST_F(EditDlg, RefusedBlockingRequestReportsCancelled) {
  // An ordinary dialog, left open so that the blocking request below meets it.
  edit_dialog(CMD_NLS, "nls", "NLS:", "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
  GtkWidget *first = open_edit_dialog;
  ASSERT_NE(first, nullptr);
  // Starting at 0 means the 1 expected below has to be written by the refused call itself.
  int cancel = 0; // as a caller's flag may read from an earlier dialog
  blocking_edit_dialog(CMD_GENR, "name", "Enter a name", "x", nullptr, nullptr, EDIT_HOOK_NONE,
                       nullptr, &cancel);
  EXPECT_EQ(cancel, 1) << "a dialog that never opened did not go through";
  // The refusal must leave the dialog already open as it was.
  EXPECT_EQ(open_edit_dialog, first);
  gtk_widget_destroy(first);
  pump_events();

  // a blocking name dialog closed by the window's close button
  cancel = 0;
  // Set up first, because the blocking call returns only after something closes its dialog.
  // Closing by the frame must count as cancelling.
  on_next_dialog([](GtkWidget *dlg) { close_by_frame(dlg); });
  blocking_edit_dialog(0, "vemzo: name list", "Enter name for list of series", "", nullptr, nullptr,
                       EDIT_HOOK_NONE, nullptr, &cancel);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(open_edit_dialog, nullptr);
}

// Adds mouse clicks to the fixture by building GDK events and handing them straight to the list
// widget, so no real pointer has to move.
class EditDlgFeeding : public EditDlg {
protected:
  // A button-1 event of the type on the series list's row n, as the list gets it.
  static void row_event(int n, GdkEventType type) {
    GtkTreeView *view = GTK_TREE_VIEW(mdata->listbox);
    GtkTreePath *path = gtk_tree_path_new_from_indices(n, -1);
    GdkRectangle rect;
    // The rectangle is in bin window coordinates, which is why the event names that window. Its
    // centre is used: x = 20 and width = 100 would give 70.
    gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, 1), &rect);
    gtk_tree_path_free(path);
    GdkEvent *ev = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without it the view's window would lose a reference at each click.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = rect.x + rect.width / 2.0;
    ev->button.y = rect.y + rect.height / 2.0;
    ev->button.button = 1;
    // gdk_event_new leaves the device unset, while GTK's handling of button events asks for it.
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(
                                 gtk_widget_get_display(mdata->listbox))));
    gtk_widget_event(mdata->listbox, ev);
    gdk_event_free(ev);
  }
  // A click (press and release) on row n.
  static void click_row(int n) {
    pump_events(); // rows are measured lazily
    row_event(n, GDK_BUTTON_PRESS);
    row_event(n, GDK_BUTTON_RELEASE);
    pump_events();
  }
};

// The hook decides what a click adds. IDs are separated by a space, so "" becomes "2" and then "2
// 3"; names are joined as they are, so "z = " becomes "z = x1" and then "z = x1x2".
TEST_F(EditDlgFeeding, SeriesClickedInTheMainWindowGoIntoTheWaitingDialog) {
  struct Case {
    const char *what;
    int code;
    int hook;
    const char *start;
    std::string want; // after clicking x1 (ID 2), then x2 (ID 3)
  };
  const Case cases[] = {
      {"IDs into an entry", CMD_GENR, EDIT_HOOK_ID, "", "2 3"},
      {"names into an entry", CMD_GENR, EDIT_HOOK_NAME, "z = ", "z = x1x2"},
      {"names into a text, at its cursor", CMD_NLS, EDIT_HOOK_TEXT, "", "x1x2"},
      {"no hook: nothing", CMD_GENR, EDIT_HOOK_NONE, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    edit_dialog(c.code, c.what, "Prompt", nullptr, nullptr, nullptr, c.hook, nullptr);
    EditDialog *ed = open_record();
    ASSERT_NE(ed, nullptr);
    // Only entries get a starting text this way; the NLS text view is expected to open empty, as
    // SetUp has cleared the remembered block.
    if (GTK_IS_ENTRY(ed->edit)) {
      gtk_entry_set_text(GTK_ENTRY(ed->edit), c.start);
    }
    click_row(2);
    click_row(3);
    EXPECT_EQ(text_of(ed), c.want);
    gtk_widget_destroy(ed->dialog);
    pump_events();
    // Destroying the dialog must clear all three targets, or the next click in the list would
    // write into a widget that is gone.
    EXPECT_EQ(get_active_edit_id(), nullptr);
    EXPECT_EQ(get_active_edit_name(), nullptr);
    EXPECT_EQ(get_active_edit_text(), nullptr);
  }
  // with the dialog gone a click is only a click
  click_row(2);
  // The click now has its ordinary effect and selects the series with ID 2.
  EXPECT_EQ(mdata->active_var, 2);
}

} // namespace
