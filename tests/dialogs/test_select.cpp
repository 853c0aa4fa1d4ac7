// The selection and naming dialogs under Xvfb: a string from a list, a series
// from a list with its option controls, a named list, the name of a new
// object with its validation, and the confidence-level and iteration rows.
#include "dialogs/selectdlg.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/dialogs.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"

#include "vemzo/dataset.h"
#include "vemzo/uservar.h"

namespace {

std::vector<std::string> combo_texts(GtkWidget *combo) {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    gtk_tree_model_get(m, &it, 0, &s, -1);
    out.push_back(s != nullptr ? s : "");
    g_free(s);
  }
  return out;
}

GtkWidget *only_combo(GtkWidget *dlg) {
  auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
  EXPECT_EQ(combos.size(), 1u);
  return combos.empty() ? nullptr : combos[0];
}

GtkWidget *only_entry(GtkWidget *dlg) {
  auto entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
  EXPECT_EQ(entries.size(), 1u);
  return entries.empty() ? nullptr : entries[0];
}

// Series v0 (the constant) to v8 named by their numbers.
class SelectDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    saved_ = dataset;
    dset_ = create_new_dataset(9, 5, 0);
    ASSERT_NE(dset_, nullptr);
    const char *names[] = {"const", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
    for (int v = 1; v < 9; v++) {
      ASSERT_EQ(dataset_rename_series(dset_, v, names[v]), 0);
    }
    dataset = dset_;
  }
  void TearDown() override {
    while (GtkWidget *d = find_visible_dialog()) {
      gtk_widget_destroy(d);
    }
    pump_events();
    user_vars_clear();
    dataset = saved_;
    destroy_dataset(dset_);
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

// Each dialog over the four ways out; a dialog refused because another one
// blocks opens nothing and returns -1.
TEST_F(SelectDialogs, EachWayOutGivesTheResult) {
  GList *strings = nullptr;
  for (const char *s : {"alpha", "beta", "gamma"}) {
    strings = g_list_append(strings, const_cast<char *>(s));
  }
  const int series[] = {3, 5, 2, 7};
  const int list[] = {2, 1, 2};
  ASSERT_EQ(remember_list(list, "mylist", nullptr), 0);
  char listname[32] = "";
  char objname[32] = "";

  const DialogCase cases[] = {
      {"combo_selector_dialog", [&] { return combo_selector_dialog(strings, "Pick", 1, nullptr); },
       [](GtkWidget *dlg) { gtk_combo_box_set_active(GTK_COMBO_BOX(only_combo(dlg)), 2); }, 2,
       [](Leave) {}},
      {"select_var_from_list_with_opt",
       [&] { return select_var_from_list_with_opt(series, "Series:", nullptr, 0, nullptr); },
       nullptr, 7, [](Leave) {}},
      // the first name is written at once, before any choice
      {"select_list_dialog", [&] { return select_list_dialog(listname); }, nullptr, 0,
       [&](Leave how) { EXPECT_STREQ(listname, how == Leave::Refused ? "" : "mylist"); }},
      {"object_name_entry_dialog",
       [&] { return object_name_entry_dialog(objname, TYPE_MATRIX, nullptr, nullptr, nullptr); },
       [](GtkWidget *dlg) { gtk_entry_set_text(GTK_ENTRY(only_entry(dlg)), "M2"); }, 0,
       [&](Leave how) { EXPECT_STREQ(objname, how == Leave::Ok ? "M2" : "M1"); }},
  };
  check_each_way_out(cases, [&] {
    g_strlcpy(objname, "M1", sizeof objname);
    listname[0] = '\0';
  });
  g_list_free(strings);
}

// The series of a count-first list in list order, the last active; OK gives
// the active one's ID, also after a change.
TEST_F(SelectDialogs, SeriesFromAListByTheirIds) {
  const int list[] = {3, 5, 2, 7};
  struct {
    int pick; // -1: OK at once
    int want;
  } cases[] = {{-1, 7}, {0, 5}, {1, 2}};
  for (const auto &c : cases) {
    std::vector<std::string> shown;
    int active = -1;
    std::string title;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          title = gtk_window_get_title(GTK_WINDOW(dlg));
          GtkWidget *combo = only_combo(dlg);
          shown = combo_texts(combo);
          active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
          if (c.pick >= 0) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.pick);
          }
          leave_dialog(dlg, Leave::Ok);
        },
        &timed_out);
    int ret = select_var_from_list_with_opt(list, "Sort by:", nullptr, 0, nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(title, "vemzo: select variable");
    EXPECT_EQ(shown, (std::vector<std::string>{"s5", "s2", "s7"}));
    EXPECT_EQ(active, 2);
    EXPECT_EQ(ret, c.want);
  }
}

// The option controls set and clear their bits as they are toggled, whatever
// the dialog's end; the first radio sets nothing until clicked; a type with
// no control says so.
TEST_F(SelectDialogs, OptionControlsSetTheirBits) {
  const int list[] = {2, 1, 2};
  const OptionFlags bits[] = {1u << 14, 1u << 3};
  const char *labels[] = {"descending", "by name"};

  // one check box (type 2): ticked, unticked, ticked; then cancelled
  OptionFlags word = 0;
  std::vector<OptionFlags> seen;
  DialogOptions *check = dialog_opts_new(1, 2, &word, bits, labels);
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(button_label(checks[0]), "descending");
        EXPECT_FALSE(is_active(checks[0]));
        for (int i = 0; i < 3; i++) {
          gtk_button_clicked(GTK_BUTTON(checks[0]));
          seen.push_back(word);
        }
        leave_dialog(dlg, Leave::Cancel);
      },
      &timed_out);
  EXPECT_EQ(select_var_from_list_with_opt(list, "Sort", check, 0, nullptr), DIALOG_CANCELLED);
  EXPECT_EQ(seen, (std::vector<OptionFlags>{bits[0], 0, bits[0]}));
  EXPECT_EQ(word, bits[0]);
  dialog_opts_free(check);

  // radios (type 0): the first sets nothing at first
  word = 1u << 20; // a bit of another option stays
  OptionFlags at_start = 0;
  seen.clear();
  DialogOptions *radios = dialog_opts_new(2, 0, &word, bits, labels);
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto r = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
        ASSERT_EQ(r.size(), 2u);
        at_start = word;
        gtk_button_clicked(GTK_BUTTON(r[1]));
        seen.push_back(word);
        gtk_button_clicked(GTK_BUTTON(r[0]));
        seen.push_back(word);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(select_var_from_list_with_opt(list, "Sort", radios, 0, nullptr), 2);
  EXPECT_EQ(at_start, 1u << 20);
  EXPECT_EQ(seen, (std::vector<OptionFlags>{(1u << 20) | bits[1], (1u << 20) | bits[0]}));
  dialog_opts_free(radios);

  // another type: the message, and no control
  DialogOptions *other = dialog_opts_new(1, 1, &word, bits, labels);
  MessageCatcher boxes;
  size_t controls = 99;
  on_dialog_titled(
      "vemzo: select variable",
      [&](GtkWidget *dlg) {
        controls = widgets_of_type(dlg, GTK_TYPE_TOGGLE_BUTTON).size();
        leave_dialog(dlg, Leave::Cancel);
      },
      &timed_out);
  select_var_from_list_with_opt(list, "Sort", other, 0, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Sorry, this item not yet implemented!"});
  EXPECT_EQ(controls, 0u);
  dialog_opts_free(other);
}

// The named lists: the first name at once, the chosen one after a change;
// with none defined nothing opens and a warning says why.
TEST_F(SelectDialogs, NamedListChoice) {
  char name[32] = "";
  {
    MessageCatcher boxes;
    EXPECT_EQ(select_list_dialog(name), DIALOG_CANCELLED);
    pump_until([&] { return !boxes.texts.empty(); });
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"No named lists are defined"});
  }
  const int l1[] = {1, 1}, l2[] = {2, 2, 3};
  ASSERT_EQ(remember_list(l1, "xlist", nullptr), 0);
  ASSERT_EQ(remember_list(l2, "biglist", nullptr), 0);
  std::string first;
  std::vector<std::string> shown;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        first = name;
        GtkWidget *combo = only_combo(dlg);
        shown = combo_texts(combo);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(select_list_dialog(name), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(shown, (std::vector<std::string>{"biglist", "xlist"}));
  EXPECT_EQ(first, "biglist");
  EXPECT_STREQ(name, "xlist");
}

// The "show" box by type: none for strings and arrays, the scalars window for
// scalars, the icons window otherwise; it writes the caller's flag.
TEST_F(SelectDialogs, NameDialogShowBoxByType) {
  struct {
    int type;
    const char *label; // NULL: no box
  } cases[] = {{TYPE_STRING, nullptr},
               {TYPE_ARRAY, nullptr},
               {TYPE_SCALAR, "show scalars window"},
               {TYPE_MATRIX, "show icons window"},
               {TYPE_BUNDLE, "show icons window"}};
  for (const auto &c : cases) {
    char name[32] = "obj1";
    int show = 1;
    std::vector<std::string> boxes;
    std::string title, proposed;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          title = gtk_window_get_title(GTK_WINDOW(dlg));
          GtkWidget *entry = only_entry(dlg);
          proposed = gtk_entry_get_text(GTK_ENTRY(entry));
          EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), 31);
          for (GtkWidget *b : plain_checks_of(dlg)) {
            boxes.push_back(button_label(b));
            EXPECT_TRUE(is_active(b));
            gtk_button_clicked(GTK_BUTTON(b));
          }
          gtk_widget_activate(entry); // Enter is OK
        },
        &timed_out);
    int ret = object_name_entry_dialog(name, c.type, "Name the object", &show, nullptr);
    SCOPED_TRACE(c.type);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(title, "vemzo: name variable");
    EXPECT_EQ(proposed, "obj1");
    EXPECT_EQ(boxes,
              c.label != nullptr ? std::vector<std::string>{c.label} : std::vector<std::string>{});
    EXPECT_EQ(show, c.label != nullptr ? 0 : 1);
  }
}

// A refused name keeps the dialog and the proposal; a good one is taken.
TEST_F(SelectDialogs, NameDialogRefusesABadNameAndKeepsTheProposal) {
  struct {
    const char *typed;
    bool accepted;
  } cases[] = {{"2bad", false}, {"good_name", true}};
  for (const auto &c : cases) {
    char name[32] = "proposal";
    MessageCatcher boxes;
    bool stayed = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          gtk_entry_set_text(GTK_ENTRY(only_entry(dlg)), c.typed);
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
          if (!c.accepted) {
            stayed = gtk_widget_get_visible(dlg);
            leave_dialog(dlg, Leave::Cancel);
          }
        },
        &timed_out, nullptr, 8000);
    int ret = object_name_entry_dialog(name, TYPE_SCALAR, nullptr, nullptr, nullptr);
    SCOPED_TRACE(c.typed);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, c.accepted ? 0 : DIALOG_CANCELLED);
    EXPECT_STREQ(name, c.accepted ? c.typed : "proposal");
    EXPECT_EQ(stayed, !c.accepted);
    EXPECT_EQ(boxes.texts.size(), c.accepted ? 0u : 1u);
  }
}

// The name rules, each refusal with its explanation; existing objects of the
// same type may be replaced after the question, those of another type not.
TEST_F(SelectDialogs, NameValidation) {
  const std::string n31(31, 'a'), n32 = "b" + std::string(31, 'c');
  double x = 1;
  ASSERT_EQ(vemzo_scalar_add("sc", x), 0);
  struct {
    std::string name;
    int type;
    int answer; // to the overwrite question, -2 when none is expected
    int want;
    std::string msg; // the start of the error box's text, "" for none
  } cases[] = {
      {n31, 0, -2, 0, ""},
      {n32, 0, -2, 1, "Variable name b" + std::string(30, 'c') + "... is too long\n(the max is 31"},
      {"1abc", 0, -2, 1, "First char of name ('1') is bad"},
      {"ab-c", 0, -2, 1, "Name contains an illegal char (in place 3)"},
      {"caf\xc3\xa9", 0, -2, 1, "Name contains an illegal char (in place 4)"},
      {"s3", 0, -2, 0, ""},
      {"s3", TYPE_SERIES, ANSWER_YES, 0, ""},
      {"s3", TYPE_SERIES, ANSWER_NO, 1, ""},
      {"s3", TYPE_MATRIX, -2, 1, "The name 's3' is already taken by a series"},
      {"sc", TYPE_SCALAR, ANSWER_YES, 0, ""},
      {"sc", TYPE_SERIES, -2, 1, "The name 'sc' is already taken by a scalar"},
      {"fresh", TYPE_SERIES, -2, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + " as type " + std::to_string(c.type));
    std::string question;
    bool asked = false;
    if (c.answer != -2) {
      answer_next_question(c.answer == ANSWER_YES ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_NO,
                           &question, [&] { asked = true; });
    }
    MessageCatcher boxes;
    int ret = gui_validate_varname(c.name.c_str(), c.type, nullptr);
    pump_events();
    EXPECT_EQ(ret, c.want);
    EXPECT_EQ(asked, c.answer != -2);
    if (asked) {
      EXPECT_NE(question.find("OK to overwrite it?"), std::string::npos) << question;
    }
    if (c.msg.empty()) {
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0].substr(0, c.msg.size()), c.msg);
    }
  }
  // the strict form refuses the series' own type too; the easy one accepts it
  {
    MessageCatcher boxes;
    EXPECT_EQ(gui_validate_varname_strict("s3", TYPE_SERIES, nullptr), 1);
    EXPECT_EQ(gui_validate_varname_easy("s3", TYPE_SERIES), 0);
    pump_events();
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
}

// ---- rows added to another dialog ---------------------------------------------------

// The rows follow a single check box; the level and the bars are written at
// each change; a level the spin cannot show becomes the one it shows.
TEST_F(SelectDialogs, ConfidenceAndIterationRowsFollowTheCheckBox) {
  const char *labels[] = {"Bootstrap the interval"};
  struct {
    double level, shown;
  } levels[] = {{0.95, 0.95}, {0.5, 0.6}, {0.999, 0.99}};
  for (const auto &lv : levels) {
    int active[1] = {0};
    double level = lv.level;
    int bars = 1, iters = 1999;
    int ret = -1;
    GtkWidget *dlg = build_checks_dialog("vemzo: interval", nullptr, labels, 1, active, 0, 0, 0,
                                         nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &ret);
    ASSERT_NE(dlg, nullptr);
    dialog_add_confidence_selector(dlg, &level, &bars);
    dialog_add_iters_spin(dlg, &iters);
    EXPECT_DOUBLE_EQ(level, lv.shown);
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *d) {
          auto spins = widgets_of_type(d, GTK_TYPE_SPIN_BUTTON);
          auto radios = widgets_of_type(d, GTK_TYPE_RADIO_BUTTON);
          ASSERT_EQ(spins.size(), 2u);
          ASSERT_EQ(radios.size(), 2u);
          EXPECT_EQ(button_label(radios[0]), "shaded area");
          EXPECT_TRUE(is_active(radios[1])) << "error bars, as *bars says";
          double lo, hi, step, page;
          gtk_spin_button_get_range(GTK_SPIN_BUTTON(spins[1]), &lo, &hi);
          gtk_spin_button_get_increments(GTK_SPIN_BUTTON(spins[1]), &step, &page);
          EXPECT_EQ(lo, 499);
          EXPECT_EQ(hi, 999999);
          EXPECT_EQ(step, 500);
          EXPECT_EQ(gtk_spin_button_get_digits(GTK_SPIN_BUTTON(spins[0])), 2u);
          for (GtkWidget *w : {spins[0], spins[1], radios[0]}) {
            EXPECT_FALSE(gtk_widget_is_sensitive(w)) << "greyed while the box is off";
          }
          gtk_button_clicked(GTK_BUTTON(plain_checks_of(d)[0]));
          for (GtkWidget *w : {spins[0], spins[1], radios[0]}) {
            EXPECT_TRUE(gtk_widget_is_sensitive(w));
          }
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 0.9);
          gtk_spin_button_spin(GTK_SPIN_BUTTON(spins[1]), GTK_SPIN_STEP_FORWARD, 0);
          gtk_button_clicked(GTK_BUTTON(radios[0]));
          leave_dialog(d, Leave::Ok);
        },
        &timed_out);
    gtk_widget_show_all(dlg); // blocks
    SCOPED_TRACE(lv.level);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(active[0], 1);
    EXPECT_NEAR(level, 0.9, 1e-12);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(iters, 2499);
  }
}

} // namespace
