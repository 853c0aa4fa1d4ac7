// The selector's lists in real windows: entries moved both ways by the buttons, arrow keys,
// double click and right-click, the dependent variable kept out of the regressors, the constant,
// the reorder and status menus, the 0/1 check, named lists, lists filled from the remembered
// specification, and which series the left list offers by command.
#include "tests/selector/varlists_fixture.h"

#include "commands/library.h"
#include "tests/core/dialog_driver.h"

#include "vemzo/uservar.h"

#include <ostream>

namespace {

using Names = std::vector<std::string>;

// const 0, y 1, x1 2, x2 3, x3 4, d 5 (a 0/1 series).
std::vector<SeriesSpec> basic_series() {
  return {{"y", {1, 3, 2, 5, 4, 6}},
          {"x1", {2, 1, 4, 3}},
          {"x2", {7, 5, 6}},
          {"x3", {1, 2}},
          {"d", {0, 1, 1, 0}}};
}

class Lists : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    forget_list(&xlist);
    forget_list(&instlist);
    forget_list(&veclist);
    forget_list(&vecxlist);
  }
  void TearDown() override {
    forget_list(&xlist);
    forget_list(&instlist);
    forget_list(&veclist);
    forget_list(&vecxlist);
  }
};

TEST_F(Lists, AddAndRemoveMoveEntriesBothWaysWithoutDuplicates) {
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const"}));

  select_by_name(w.sr->lvars, {"x1", "x3"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1", "x3"}));
  // Adding what is there already adds nothing; the rest of the selection still goes in.
  select_by_name(w.sr->lvars, {"x1", "x2"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1", "x3", "x2"}));
  EXPECT_EQ(view_rows(w.sr->rvars1)[3], (Row{3, 0, "x2"}));

  select_by_name(w.sr->rvars1, {"x1", "x2"});
  w.click("Remove");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x3"}));
  // Nothing selected: Remove does nothing.
  select_by_name(w.sr->rvars1, {});
  w.click("Remove");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x3"}));

  // A right-click on the left list adds its selection, as Add does.
  select_by_name(w.sr->lvars, {"x2"});
  press_on_row(w.sr->lvars, 0, 3);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x3", "x2"}));

  int entries = -1;
  EXPECT_EQ(varlist_row_count(w.sr, SR_RVARS1, &entries), 3);
  EXPECT_EQ(entries, 3);
  gtk_widget_set_sensitive(w.sr->rvars1, FALSE);
  entries = -1;
  EXPECT_EQ(varlist_row_count(w.sr, SR_RVARS1, &entries), 0);
  EXPECT_EQ(entries, -1);
  // No second list: no rows.
  EXPECT_EQ(varlist_row_count(w.sr, SR_RVARS2, nullptr), 0);
}

TEST_F(Lists, RemovingTheClickedRowTakesOnlyThatRow) {
  // A click puts the view's cursor on the row; when that row goes the view moves the cursor
  // to a neighbour and selects it, which must not make Remove take the neighbours too.
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  select_by_name(w.sr->lvars, {"x1", "x2", "x3"});
  w.click("Add");
  ASSERT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1", "x2", "x3"}));
  for (const auto &[row, left] : {std::pair<int, Names>{3, {"const", "x1", "x2"}},
                                  std::pair<int, Names>{1, {"const", "x2"}}}) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(w.sr->rvars1), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    w.click("Remove");
    EXPECT_EQ(view_names(w.sr->rvars1), left) << "row " << row;
  }
}

TEST_F(Lists, ArrowKeysMoveEntriesUnlessTypingInAnEntry) {
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  gtk_widget_grab_focus(w.sr->lvars);
  select_by_name(w.sr->lvars, {"x2"});
  press_key(w.win, GDK_KEY_Right);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x2"}));

  select_by_name(w.sr->rvars1, {"x2"});
  press_key(w.win, GDK_KEY_Left);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const"}));

  // In the dependent-variable entry the arrows move the cursor and never the lists.
  select_by_name(w.sr->lvars, {"x1"});
  gtk_widget_grab_focus(w.sr->depvar);
  press_key(w.win, GDK_KEY_Right);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const"}));
  select_by_name(w.sr->rvars1, {"const"});
  press_key(w.win, GDK_KEY_Left);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const"}));
}

TEST_F(Lists, TheDependentVariableIsNeverARegressor) {
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  select_by_name(w.sr->lvars, {"y", "x1"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "y", "x1"}));

  // Choosing y takes it out of the regressors.
  select_by_name(w.sr->lvars, {"y"});
  gtk_button_clicked(GTK_BUTTON(w.choose));
  pump_events();
  EXPECT_EQ(w.depvar_text(), "y");
  EXPECT_EQ(selector_get_depvar_number(w.sr), 1);
  EXPECT_EQ(selector_get_depvar_number(nullptr), 1); // the open selector
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1"}));

  // Adding it back is refused, silently; the other rows of the selection go in.
  select_by_name(w.sr->lvars, {"y", "x2"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1", "x2"}));

  // A double click makes a series the dependent variable: x1 leaves the regressors.
  select_by_name(w.sr->lvars, {});
  int x1_row = 2; // const, y, x1, ...
  press_on_row(w.sr->lvars, x1_row, 1, GDK_BUTTON_PRESS);
  press_on_row(w.sr->lvars, x1_row, 1, GDK_2BUTTON_PRESS);
  EXPECT_EQ(w.depvar_text(), "x1");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x2"}));

  // The constant is no dependent variable.
  select_by_name(w.sr->lvars, {"const"});
  gtk_button_clicked(GTK_BUTTON(w.choose));
  EXPECT_EQ(w.depvar_text(), "x1");

  // A name that is no series gives -1.
  gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "nosuch");
  EXPECT_EQ(selector_get_depvar_number(w.sr), -1);
  gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "");
  EXPECT_EQ(selector_get_depvar_number(w.sr), -1);
}

TEST_F(Lists, ProbitRefusesADependentVariableThatIsNotZeroOne) {
  for (int ci : {CMD_PROBIT, CMD_BIPROBIT}) {
    SelectorWindow w(ci, basic_series());
    w.build();
    gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "d");
    SeenBox seen;
    bool timed_out = false;
    answer_next_box(seen, &timed_out);
    select_by_name(w.sr->lvars, {"x1"});
    gtk_button_clicked(GTK_BUTTON(w.choose));
    pump_events();
    EXPECT_TRUE(seen.seen) << ci;
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(seen.text, "The variable 'x1' is not a 0/1 variable.");
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(w.depvar_text(), "d"); // the entry keeps its former text

    select_by_name(w.sr->lvars, {"d"});
    gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "");
    gtk_button_clicked(GTK_BUTTON(w.choose));
    EXPECT_EQ(w.depvar_text(), "d");
  }
  // Logit takes any series (the core checks its own).
  SelectorWindow w(CMD_LOGIT, basic_series());
  w.build();
  select_by_name(w.sr->lvars, {"x1"});
  gtk_button_clicked(GTK_BUTTON(w.choose));
  EXPECT_EQ(w.depvar_text(), "x1");
}

TEST_F(Lists, TheFirstListStartsFromTheRememberedRegressors) {
  struct Case {
    const char *what;
    int ci;
    bool remembered;
    std::vector<int> xl;
    Names expect;
  } cases[] = {
      {"nothing remembered", CMD_OLS, false, {}, {"const"}},
      {"remembered with the constant", CMD_OLS, true, {2, 0, 4}, {"const", "x1", "x3"}},
      {"remembered without it", CMD_OLS, true, {3, 2}, {"x2", "x1"}},
      {"remembered empty", CMD_OLS, true, {}, {}},
      {"stale members dropped", CMD_OLS, true, {0, 2, 6, 40}, {"const", "x1"}},
      {"ARIMA never has it", CMD_ARIMA, false, {}, {}},
      {"GARCH never has it", CMD_GARCH, true, {0, 3}, {"x2"}},
      {"regularized LS never has it", CMD_REGULARIZED_LS, false, {}, {}},
      {"TSLS", CMD_TSLS, true, {0, 3}, {"const", "x2"}},
  };
  for (const Case &c : cases) {
    if (c.remembered) {
      remember_list(&xlist, c.xl);
    } else {
      forget_list(&xlist);
    }
    SelectorWindow w(c.ci, basic_series());
    w.build();
    EXPECT_EQ(view_names(w.sr->rvars1), c.expect) << c.what;
  }
}

TEST_F(Lists, TheSecondListStartsFromTheRememberedInstruments) {
  SelectorWindow none(CMD_TSLS, basic_series());
  none.build(true);
  EXPECT_EQ(view_names(none.sr->rvars2), (Names{"const"}));

  remember_list(&instlist, {0, 3, 9});
  SelectorWindow w(CMD_TSLS, basic_series());
  w.build(true);
  EXPECT_EQ(view_names(w.sr->rvars2), (Names{"const", "x2"})); // 9 is no series any more

  remember_list(&instlist, {});
  SelectorWindow empty(CMD_TSLS, basic_series());
  empty.build(true);
  EXPECT_TRUE(view_names(empty.sr->rvars2).empty());

  // Instruments are added with the second list's own Add.
  select_by_name(empty.sr->lvars, {"x3", "d"});
  empty.click("Add to Instruments");
  EXPECT_EQ(view_names(empty.sr->rvars2), (Names{"x3", "d"}));
  EXPECT_EQ(view_names(empty.sr->rvars1), (Names{"const"}));
  select_by_name(empty.sr->rvars2, {"x3"});
  empty.click("Remove from Instruments");
  EXPECT_EQ(view_names(empty.sr->rvars2), (Names{"d"}));
}

TEST_F(Lists, SystemListsExcludeEachOtherAndKeepTheStatus) {
  remember_list(&veclist, {1, 2, 7});
  remember_list(&vecxlist, {3, VARLIST_SEPARATOR, 4, 8});
  SelectorWindow w(CMD_VECM, basic_series());
  w.build(true);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"y", "x1"}));
  EXPECT_EQ(view_names(w.sr->rvars2), (Names{"x2", "x3"}));
  EXPECT_EQ(view_flags(w.sr->rvars2), (Names{"U", "R"}));

  // Adding an exogenous variable asks its status; the answer goes with the row, and the series
  // leaves the endogenous list.
  on_next_dialog([](GtkWidget *dlg) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: add exogenous variable");
    GtkWidget *r = find_button(dlg, "Restricted");
    ASSERT_NE(r, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  select_by_name(w.sr->lvars, {"x1"});
  w.click("Add to Exogenous variables");
  EXPECT_EQ(view_names(w.sr->rvars2), (Names{"x2", "x3", "x1"}));
  EXPECT_EQ(view_flags(w.sr->rvars2), (Names{"U", "R", "R"}));
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"y"}));

  // Cancelling the question adds nothing.
  on_next_dialog(
      [](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel"))); });
  select_by_name(w.sr->lvars, {"d", "y"});
  w.click("Add to Exogenous variables");
  EXPECT_EQ(view_names(w.sr->rvars2), (Names{"x2", "x3", "x1"}));

  // Back to the endogenous list: it leaves the exogenous one.
  select_by_name(w.sr->lvars, {"x2"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"y", "x2"}));
  EXPECT_EQ(view_names(w.sr->rvars2), (Names{"x3", "x1"}));

  // The status menu: Unrestricted on the selected rows.
  select_by_name(w.sr->rvars2, {"x3", "x1"});
  press_on_row(w.sr->rvars2, 0, 3);
  GtkWidget *menu = nullptr;
  std::vector<GtkWidget *> items = popup_menu_items(&menu);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(menu_item_label(items[0]), "Unrestricted");
  EXPECT_EQ(menu_item_label(items[1]), "Restricted");
  choose_menu_item(menu, items[0]);
  EXPECT_EQ(view_flags(w.sr->rvars2), (Names{"U", "U"}));
  EXPECT_TRUE(popup_menu_items().empty());
  select_by_name(w.sr->rvars2, {"x1"});
  press_on_row(w.sr->rvars2, 1, 3);
  items = popup_menu_items(&menu);
  ASSERT_EQ(items.size(), 2u);
  choose_menu_item(menu, items[1]);
  EXPECT_EQ(view_flags(w.sr->rvars2), (Names{"U", "R"}));
}

TEST_F(Lists, TheReorderMenuMovesSelectedBlocksAndNeverTheConstant) {
  remember_list(&xlist, {0, 1, 2, 3, 4});
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  ASSERT_EQ(view_names(w.sr->rvars1), (Names{"const", "y", "x1", "x2", "x3"}));

  auto menu_labels = [&]() {
    Names labels;
    for (GtkWidget *item : popup_menu_items()) {
      labels.push_back(menu_item_label(item));
    }
    return labels;
  };
  auto choose = [&](const std::string &label) {
    GtkWidget *menu = nullptr;
    for (GtkWidget *item : popup_menu_items(&menu)) {
      if (menu_item_label(item) == label) {
        choose_menu_item(menu, item);
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << label;
  };
  auto dismiss = [&]() {
    GtkWidget *menu = nullptr;
    popup_menu_items(&menu);
    if (menu != nullptr) {
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
      pump_events();
    }
  };

  // The constant selected: no menu.
  select_by_name(w.sr->rvars1, {"const", "y"});
  press_on_row(w.sr->rvars1, 0, 3);
  EXPECT_TRUE(popup_menu_items().empty());

  // The row under the constant cannot go up.
  select_by_name(w.sr->rvars1, {"y"});
  press_on_row(w.sr->rvars1, 1, 3);
  EXPECT_EQ(menu_labels(), (Names{"gtk-go-down"}));
  dismiss();

  // The bottom row cannot go down.
  select_by_name(w.sr->rvars1, {"x3"});
  press_on_row(w.sr->rvars1, 4, 3);
  EXPECT_EQ(menu_labels(), (Names{"gtk-go-up"}));
  dismiss();

  // A block moves as a whole and stays selected.
  select_by_name(w.sr->rvars1, {"x1", "x2"});
  press_on_row(w.sr->rvars1, 2, 3);
  EXPECT_EQ(menu_labels(), (Names{"gtk-go-up", "gtk-go-down"}));
  choose("gtk-go-down");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "y", "x3", "x1", "x2"}));
  EXPECT_EQ(selected_names(w.sr->rvars1), (Names{"x1", "x2"}));
  EXPECT_EQ(view_rows(w.sr->rvars1)[2], (Row{4, 0, "x3"}));

  press_on_row(w.sr->rvars1, 3, 3);
  choose("gtk-go-up");
  press_on_row(w.sr->rvars1, 2, 3);
  choose("gtk-go-up");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x1", "x2", "y", "x3"}));
  EXPECT_EQ(selected_names(w.sr->rvars1), (Names{"x1", "x2"}));
  // Now right under the constant: no further up.
  press_on_row(w.sr->rvars1, 1, 3);
  EXPECT_EQ(menu_labels(), (Names{"gtk-go-down"}));
  dismiss();

  // Without a constant on top the block reaches the first row.
  remember_list(&xlist, {1, 2, 3});
  SelectorWindow w2(CMD_OLS, basic_series());
  w2.build();
  ASSERT_EQ(view_names(w2.sr->rvars1), (Names{"y", "x1", "x2"}));
  select_by_name(w2.sr->rvars1, {"x1", "x2"});
  press_on_row(w2.sr->rvars1, 1, 3);
  GtkWidget *menu = nullptr;
  std::vector<GtkWidget *> items = popup_menu_items(&menu);
  ASSERT_EQ(items.size(), 1u);
  choose_menu_item(menu, items[0]);
  EXPECT_EQ(view_names(w2.sr->rvars1), (Names{"x1", "x2", "y"}));
  EXPECT_EQ(selected_names(w2.sr->rvars1), (Names{"x1", "x2"}));
}

TEST_F(Lists, NamedListsAddOnlyTheirMissingMembers) {
  SelectorWindow w(CMD_OLS, basic_series());
  // mylist: x3, y, x1 (the dependent variable), a deleted series 30.
  int *l = static_cast<int *>(g_malloc(5 * sizeof(int)));
  l[0] = 4;
  l[1] = 4;
  l[2] = 1;
  l[3] = 2;
  l[4] = 30;
  ASSERT_EQ(user_var_add_or_replace("mylist", TYPE_LIST, l), 0);
  int *empty = static_cast<int *>(g_malloc(sizeof(int)));
  empty[0] = 0;
  ASSERT_EQ(user_var_add_or_replace("nolist", TYPE_LIST, empty), 0);
  w.build();
  // The list comes right after the constant, drawn bold; the empty one is not offered.
  std::vector<Row> left = view_rows(w.sr->lvars);
  ASSERT_GE(left.size(), 2u);
  EXPECT_EQ(left[1], (Row{-1, 0, "mylist"}));
  for (const Row &r : left) {
    EXPECT_NE(std::get<2>(r), "nolist");
  }

  gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "x1");
  select_by_name(w.sr->lvars, {"x3"});
  w.click("Add");
  select_by_name(w.sr->lvars, {"mylist"});
  w.click("Add");
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x3", "y"}));

  // A list deleted since the dialog opened: the core's message, nothing added.
  user_var_delete_by_name("mylist", nullptr);
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  select_by_name(w.sr->lvars, {"mylist"});
  w.click("Add");
  EXPECT_TRUE(seen.seen);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"const", "x3", "y"}));
  user_var_delete_by_name("nolist", nullptr);
}

TEST_F(Lists, ALimitedListTakesOnlyUpToItsMaximum) {
  std::vector<SeriesSpec> many;
  for (int i = 1; i <= 30; i++) {
    many.push_back({"s" + std::to_string(i), {double(i)}});
  }
  remember_list(&xlist, {});
  SelectorWindow w(CMD_OLS, many);
  w.build();
  g_object_set_data(G_OBJECT(w.sr->rvars1), "selmax", GINT_TO_POINTER(25));
  w.sr->add_button = w.button("Add");
  Names first20;
  for (int i = 1; i <= 20; i++) {
    first20.push_back("s" + std::to_string(i));
  }
  select_by_name(w.sr->lvars, first20);
  w.click("Add");
  ASSERT_EQ(view_names(w.sr->rvars1).size(), 20u);
  EXPECT_TRUE(gtk_widget_get_sensitive(w.sr->add_button));

  Names all;
  for (int i = 1; i <= 30; i++) {
    all.push_back("s" + std::to_string(i));
  }
  select_by_name(w.sr->lvars, all);
  w.click("Add");
  Names got = view_names(w.sr->rvars1);
  ASSERT_EQ(got.size(), 25u);
  EXPECT_EQ(got[20], "s21");
  EXPECT_EQ(got[24], "s25");
  EXPECT_FALSE(gtk_widget_get_sensitive(w.sr->add_button));

  select_by_name(w.sr->rvars1, {"s3"});
  w.click("Remove");
  EXPECT_TRUE(gtk_widget_get_sensitive(w.sr->add_button));

  // Two-variable commands take two.
  EXPECT_TRUE(selection_at_max(CMD_QQPLOT, nullptr, 2));
  EXPECT_FALSE(selection_at_max(CMD_QQPLOT, nullptr, 1));
  EXPECT_TRUE(selection_at_max(CMD_XCORRGM, nullptr, 2));
  EXPECT_TRUE(selection_at_max(CMD_CONF_ELLIPSE, nullptr, 2));
  EXPECT_FALSE(selection_at_max(CMD_OLS, nullptr, 2));
}

TEST_F(Lists, TheLeftListOffersSeriesByCommand) {
  // const 0, y 1, x1 2, ylag 3 (lag 1 of y), hid 4 (hidden), grp 5 (panel group names),
  // hf 6 (MIDAS high-frequency), k 7 (integer codes).
  SelectorWindow w(CMD_OLS, {{"y", {1, 2, 3}},
                             {"x1", {0.5, 1.5}},
                             {"ylag", {1, 2}},
                             {"hid", {1}},
                             {"grp", {1, 2}},
                             {"hf", {3, 4}},
                             {"k", {1, 2, 3}}});
  series_set_lag(w.dset, 3, 1);
  series_set_parent_id(w.dset, 3, 1);
  series_set_flag(w.dset, 4, SERIES_HIDDEN);
  set_panel_groups_name(w.dset, "grp");
  series_set_midas_period(w.dset, 6, 2);

  struct Case {
    int ci;
    int show_lags;
    std::vector<int> offered;
  } cases[] = {
      {CMD_OLS, 0, {0, 1, 2, 6, 7}},
      {CMD_OLS, 1, {0, 1, 2, 3, 6, 7}},
      {CMD_TSLS, 0, {0, 1, 2, 6, 7}},
      {CMD_ARIMA, 0, {1, 2, 6, 7}},
      {CMD_GARCH, 0, {1, 2, 6, 7}},
      {CMD_REGULARIZED_LS, 0, {1, 2, 6, 7}},
      {CMD_DEFINE_LIST, 0, {0, 1, 2, 6, 7}},
      {248, 0, {0, 1, 2, 6, 7}}, // matrix from series
      {CMD_SCATTERPLOT, 0, {1, 2, 6, 7}},
      {CMD_COINT2, 0, {1, 2, 6, 7}},
      {CMD_MIDASREG, 0, {0, 1, 2, 7}},
      // Only series the core accepts as discrete: y, hf and k are integer valued with few
      // values, x1 is not.
      {CMD_XTAB, 0, {1, 6, 7}},
      {CMD_LOESS, 0, {1, 2, 3, 6, 7}}, // lags always shown
  };
  for (const Case &c : cases) {
    Selector sr;
    sr.ci = c.ci;
    std::vector<int> got;
    for (int i = 0; i < w.dset->series_count; i++) {
      if (list_show_var(&sr, i, c.show_lags, nullptr)) {
        got.push_back(i);
      }
    }
    EXPECT_EQ(got, c.offered) << "code " << c.ci << " show_lags " << c.show_lags;
    EXPECT_EQ((sr.flags & SR_HIDE_LAGS) != 0, c.show_lags == 0 && c.ci != CMD_LOESS)
        << "code " << c.ci;
  }
  Selector sr;
  sr.ci = CMD_OLS;
  const char *exclude[] = {"x1", "k", nullptr};
  EXPECT_FALSE(list_show_var(&sr, 2, 0, exclude));
  EXPECT_FALSE(list_show_var(&sr, 7, 0, exclude));
  EXPECT_TRUE(list_show_var(&sr, 1, 0, exclude));
  EXPECT_FALSE(list_show_var(&sr, 8, 0, nullptr)); // no such series
}

TEST_F(Lists, EmptyingTheRegressorsOnTimeSeriesKeepsLagsOnlyWithADependentVariable) {
  SelectorWindow w(CMD_OLS, basic_series(), DS_TIME_SERIES);
  w.build();
  // The dialog's own "lags..." button (placed beside the lists on time series).
  w.sr->lags_button = gtk_button_new_with_label("lags...");
  g_object_ref_sink(w.sr->lags_button);
  select_by_name(w.sr->lvars, {"x1"});
  w.click("Add");
  EXPECT_TRUE(gtk_widget_get_sensitive(w.sr->lags_button));

  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.sr->rvars1)));
  w.click("Remove");
  EXPECT_FALSE(gtk_widget_get_sensitive(w.sr->lags_button));

  gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "y");
  select_by_name(w.sr->lvars, {"x1"});
  w.click("Add");
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.sr->rvars1)));
  w.click("Remove");
  EXPECT_TRUE(gtk_widget_get_sensitive(w.sr->lags_button));
  g_object_unref(w.sr->lags_button);
  w.sr->lags_button = nullptr;

  // Every series has one row at lag 0; the dependent variable's rows never count as entries.
  EXPECT_EQ(sr_get_lag_context(w.sr, SR_RVARS1), LAG_CTX_X);
  EXPECT_EQ(is_lag_dummy(1, 0, LAG_CTX_X), 1);
  EXPECT_EQ(is_lag_dummy(2, 0, LAG_CTX_X), 0);
}

// The terms of a MIDAS term list: first series (or -1), m, name, minimum and maximum lag,
// parameterization, parameters.
struct Term {
  int first, m;
  std::string name;
  int minlag, maxlag, ptype, nparm;
  bool operator==(const Term &o) const {
    return first == o.first && m == o.m && name == o.name && minlag == o.minlag &&
           maxlag == o.maxlag && ptype == o.ptype && nparm == o.nparm;
  }
};

std::ostream &operator<<(std::ostream &os, const Term &t) {
  return os << "{" << t.first << ", " << t.m << ", " << t.name << ", " << t.minlag << ", "
            << t.maxlag << ", " << t.ptype << ", " << t.nparm << "}";
}

std::vector<Term> term_rows(GtkWidget *view) {
  std::vector<Term> terms;
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
       ok = gtk_tree_model_iter_next(model, &it)) {
    Term t{};
    char *s = nullptr;
    gtk_tree_model_get(model, &it, MIDAS_COL_FIRST, &t.first, MIDAS_COL_M, &t.m, MIDAS_COL_NAME, &s,
                       MIDAS_COL_MINLAG, &t.minlag, MIDAS_COL_MAXLAG, &t.maxlag, MIDAS_COL_PTYPE,
                       &t.ptype, MIDAS_COL_NPARM, &t.nparm, -1);
    t.name = s != nullptr ? s : "";
    g_free(s);
    terms.push_back(t);
  }
  return terms;
}

// Answers the MIDAS term dialog: checks the values it offers, then sets the parameterization
// and the maximum lag (negative: left alone) and presses OK, or cancels.
struct TermAnswer {
  int minlag = 0, maxlag = 0, ptype = 0, nparm = 0, n_types = 0;
  bool seen = false;
};

void answer_term_dialog(TermAnswer &seen, int set_ptype, int set_maxlag, bool ok) {
  on_next_dialog([&seen, set_ptype, set_maxlag, ok](GtkWidget *dlg) {
    seen.seen = true;
    GtkWidget *lo = find_by_accessible_name(dlg, "Lags", GTK_TYPE_SPIN_BUTTON);
    GtkWidget *hi = find_by_accessible_name(dlg, "to", GTK_TYPE_SPIN_BUTTON);
    GtkWidget *np = find_by_accessible_name(dlg, "Number of parameters", GTK_TYPE_SPIN_BUTTON);
    GtkWidget *pt = find_by_accessible_name(dlg, "Parameterization", GTK_TYPE_COMBO_BOX);
    if (lo == nullptr || hi == nullptr || np == nullptr || pt == nullptr) {
      ADD_FAILURE() << "the MIDAS term dialog lacks a control";
      gtk_widget_destroy(dlg);
      return;
    }
    seen.minlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(lo));
    seen.maxlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(hi));
    seen.nparm = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(np));
    seen.ptype = gtk_combo_box_get_active(GTK_COMBO_BOX(pt));
    seen.n_types =
        gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(pt)), nullptr);
    if (set_ptype >= 0) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(pt), set_ptype);
    }
    if (set_maxlag >= 0) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(hi), set_maxlag);
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, ok ? "gtk-ok" : "gtk-cancel")));
  });
}

TEST_F(Lists, MidasTermsMoveBetweenTheSeriesAndTermListsThroughTheirDialog) {
  // y 1, x 2, a group hf_3 hf_2 hf_1 (3 to 5) and a group m_2 m_1 (6, 7) saved as list "ml".
  SelectorWindow w(CMD_MIDASREG, {{"y", {1, 2, 3}},
                                  {"x", {2, 1}},
                                  {"hf_3", {1}},
                                  {"hf_2", {2}},
                                  {"hf_1", {3}},
                                  {"m_2", {4}},
                                  {"m_1", {5}}});
  for (int v = 3, p = 3; v <= 5; v++, p--) {
    series_set_midas_period(w.dset, v, p);
  }
  series_set_midas_period(w.dset, 6, 2);
  series_set_midas_period(w.dset, 7, 1);
  int *ml = static_cast<int *>(g_malloc(3 * sizeof(int)));
  ml[0] = 2;
  ml[1] = 6;
  ml[2] = 7;
  ASSERT_EQ(user_var_add_or_replace("ml", TYPE_LIST, ml), 0);
  w.midas_groups = {{3, 3}, {6, 2}};
  w.build(true);
  // High-frequency series are offered only as groups, and a list of them is no named list
  // of the left list.
  EXPECT_EQ(view_names(w.sr->lvars), (Names{"const", "y", "x"}));
  EXPECT_EQ(view_rows(w.sr->lvars2), (std::vector<Row>{{3, 3, "hf"}, {-1, 2, "ml"}}));
  EXPECT_TRUE(term_rows(w.sr->rvars2).empty());

  TermAnswer seen;
  answer_term_dialog(seen, -1, 4, true);
  select_by_name(w.sr->lvars2, {"hf"});
  w.click("Add to High-frequency");
  ASSERT_TRUE(seen.seen);
  // Defaults: lags 1 to 2m, the remembered type and number of parameters; the one-parameter
  // beta is on offer to a first term.
  EXPECT_EQ(seen.minlag, 1);
  EXPECT_EQ(seen.maxlag, 6);
  EXPECT_EQ(seen.ptype, 1);
  EXPECT_EQ(seen.nparm, 2);
  EXPECT_EQ(seen.n_types, 6);
  EXPECT_EQ(term_rows(w.sr->rvars2), (std::vector<Term>{{3, 3, "hf", 1, 4, 1, 2}}));
  EXPECT_EQ(view_names(w.sr->lvars2), (Names{"ml"}));

  // Editing the term by a right-click on it.
  TermAnswer edit;
  answer_term_dialog(edit, 5, -1, true);
  select_by_name(w.sr->rvars2, {"hf"});
  press_on_row(w.sr->rvars2, 0, 3);
  ASSERT_TRUE(edit.seen);
  EXPECT_EQ(edit.maxlag, 4);
  // the one-parameter beta has one parameter, whatever the count was
  EXPECT_EQ(term_rows(w.sr->rvars2), (std::vector<Term>{{3, 3, "hf", 1, 4, 5, 1}}));

  // A one-parameter beta term takes no company.
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  select_by_name(w.sr->lvars2, {"ml"});
  w.click("Add to High-frequency");
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.text, "A one-parameter beta term cannot be combined with others");
  EXPECT_EQ(view_names(w.sr->lvars2), (Names{"ml"}));
  EXPECT_EQ(term_rows(w.sr->rvars2).size(), 1u);

  // Remove takes the term back to the series list.
  select_by_name(w.sr->rvars2, {"hf"});
  w.click("Remove from High-frequency");
  EXPECT_TRUE(term_rows(w.sr->rvars2).empty());
  EXPECT_EQ(view_rows(w.sr->lvars2), (std::vector<Row>{{-1, 2, "ml"}, {3, 3, "hf"}}));

  // A cancelled dialog moves nothing.
  TermAnswer cancelled;
  answer_term_dialog(cancelled, -1, -1, false);
  select_by_name(w.sr->lvars2, {"ml"});
  w.click("Add to High-frequency");
  EXPECT_TRUE(cancelled.seen);
  EXPECT_TRUE(term_rows(w.sr->rvars2).empty());
  EXPECT_EQ(view_names(w.sr->lvars2), (Names{"ml", "hf"}));
  user_var_delete_by_name("ml", nullptr);
}

// The lists inside the full model dialog, driven by its own widgets as a user does:
// Choose, the arrow keys, a double click, and the regressors the dialog's OK reads back.
TEST_F(Lists, InTheSpecificationDialogTheArrowsAndChooseFillTheLists) {
  clear_selector();
  SelectorWindow data(CMD_OLS, basic_series());
  static int calls = 0;
  calls = 0;
  Selector *sr = selection_dialog(CMD_OLS, "vemzo: specify model", nullptr, [](Selector *) {
    calls++;
    return 1;
  });
  ASSERT_NE(sr, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(sr->dlg) != FALSE; }));
  GtkWidget *lvars = find_by_accessible_name(sr->dlg, "Available series", GTK_TYPE_TREE_VIEW);
  GtkWidget *regs = find_by_accessible_name(sr->dlg, "Regressors", GTK_TYPE_TREE_VIEW);
  ASSERT_EQ(lvars, sr->lvars);
  ASSERT_EQ(regs, sr->rvars1);
  EXPECT_EQ(view_names(regs), (Names{"const"}));

  select_by_name(lvars, {"y"});
  GtkWidget *choose = find_by_accessible_name(sr->dlg, "Choose", GTK_TYPE_BUTTON);
  ASSERT_NE(choose, nullptr);
  gtk_button_clicked(GTK_BUTTON(choose));
  pump_events();
  EXPECT_EQ(selector_get_depvar_number(nullptr), 1);

  gtk_widget_grab_focus(lvars);
  select_by_name(lvars, {"y", "x1", "x3"});
  press_key(sr->dlg, GDK_KEY_Right);
  EXPECT_EQ(view_names(regs), (Names{"const", "x1", "x3"}));
  select_by_name(regs, {"x1"});
  press_key(sr->dlg, GDK_KEY_Left);
  EXPECT_EQ(view_names(regs), (Names{"const", "x3"}));

  // A double click on x3 makes it the dependent variable and takes it out of the regressors.
  press_on_row(lvars, 4, 1, GDK_BUTTON_PRESS);
  press_on_row(lvars, 4, 1, GDK_2BUTTON_PRESS);
  EXPECT_EQ(selector_get_depvar_number(nullptr), 4);
  EXPECT_EQ(view_names(regs), (Names{"const"}));
  int entries = 0;
  EXPECT_EQ(varlist_row_count(sr, SR_RVARS1, &entries), 1);
  EXPECT_EQ(entries, 1);

  for (int i = 0; i < 5; i++) {
    pump_events();
    g_usleep(20000);
  }
  EXPECT_FALSE(take_screenshot("varlists_in_dialog").empty());
  gtk_widget_destroy(sr->dlg);
  pump_events();
  EXPECT_EQ(open_selector, nullptr);
  EXPECT_EQ(calls, 0);
  clear_selector();
}

TEST_F(Lists, OneListSelectionsFillFromAListOrTheMainWindow) {
  SelectorWindow w(CMD_OLS, basic_series());
  w.build();
  // A saved list with a series deleted since: that member is left out.
  const int list[] = {4, 2, 99, 4, -1};
  add_to_rvars1_from_named_list(w.sr->rvars1, list, 1);
  EXPECT_EQ(view_rows(w.sr->rvars1), (std::vector<Row>{{2, 0, "x1"}, {4, 0, "x3"}}));
  add_to_rvars1_from_named_list(w.sr->rvars1, list, 0);
  EXPECT_EQ(view_names(w.sr->rvars1).size(), 4u);

  // The main window's list holds the series number as text in its first column.
  GtkListStore *main_store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  GtkTreeIter it;
  for (const char *id : {"3", "5", "77"}) {
    gtk_list_store_append(main_store, &it);
    gtk_list_store_set(main_store, &it, 0, id, 1, "name", -1);
  }
  add_to_rvars1_from_named_list(w.sr->rvars1, nullptr, 1);
  GtkTreeModel *m = GTK_TREE_MODEL(main_store);
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    set_right_var_from_main(m, nullptr, &it, w.sr);
  }
  EXPECT_EQ(view_names(w.sr->rvars1), (Names{"x2", "d"}));
  g_object_unref(main_store);
}

TEST_F(Lists, TheLagsButtonOpensTheLagsDialogForTheRegressors) {
  remember_list(&xlist, {2});
  SelectorWindow w(CMD_ARIMA, basic_series(), DS_TIME_SERIES);
  w.build();
  ASSERT_NE(w.sr->lags_button, nullptr);
  // A remembered regressor makes it sensitive at once.
  EXPECT_TRUE(gtk_widget_get_sensitive(w.sr->lags_button));
  std::string title;
  bool dependent_lags = false;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        title = gtk_window_get_title(GTK_WINDOW(dlg));
        std::vector<GtkWidget *> all;
        varlists_detail::collect(dlg, &all);
        for (GtkWidget *c : all) {
          const char *l = GTK_IS_CHECK_BUTTON(c) ? gtk_button_get_label(GTK_BUTTON(c)) : nullptr;
          dependent_lags = dependent_lags || g_strcmp0(l, "Lags of dependent variable") == 0;
        }
        gtk_widget_destroy(dlg); // closed without OK
      },
      &timed_out, w.win);
  gtk_button_clicked(GTK_BUTTON(w.sr->lags_button));
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(title, "lag order");
  EXPECT_FALSE(dependent_lags) << "ARIMA's own lags are its AR order, not these rows";
}

TEST_F(Lists, FilledDialogScreenshot) {
  remember_list(&xlist, {0, 2, 3});
  remember_list(&instlist, {0, 4, 5});
  SelectorWindow w(CMD_TSLS, basic_series());
  w.build(true);
  gtk_entry_set_text(GTK_ENTRY(w.sr->depvar), "y");
  select_by_name(w.sr->lvars, {"x3"});
  gtk_window_move(GTK_WINDOW(w.win), 20, 20);
  pump_events();
  g_usleep(300 * 1000);
  pump_events();
  std::string shot = take_screenshot("varlists_tsls");
  EXPECT_FALSE(shot.empty());
}

} // namespace
