// The member menu of a bundle window under Xvfb: item labels, the flat and
// grouped layouts, and members saved as a series or as a matrix.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/base_utils.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/bundlemenu.h"
#include "windows/viewers.h"

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/command.h>
#include <vemzo/exec.h>
#include <vemzo/fnpkg.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

namespace {

// Values run 1, 2, 3 ... in storage order, which is column by column, so a 2 x 2 matrix has 2 at
// row 2, column 1. A one-column matrix holds its row number, counted from 1, in each row; the
// dated-matrix test relies on that. With r = 0 nothing is filled. The caller frees the result.
Matrix *matrix_of(int r, int c) {
  Matrix *m = vemzo_matrix_alloc(r, c);
  for (int i = 0; i < r * c; i++) {
    m->val[i] = i + 1;
  }
  return m;
}

// The local matrix is freed right after the call, so this depends on the bundle having stored a
// copy of its own.
void set_matrix(Bundle *b, const std::string &key, int r, int c) {
  Matrix *m = matrix_of(r, c);
  vemzo_bundle_set_matrix(b, key.c_str(), m);
  vemzo_matrix_free(m);
}

// What a test can compare of a menu without touching its widgets again. labels and submenu_sizes
// have one entry for each top-level item, but layered and first_in_submenu grow only when an item
// has a submenu, so indexes match across all four only if every item has one.
struct MenuShape {
  std::vector<std::string> labels;           // top-level item labels
  std::vector<int> submenu_sizes;            // items in each submenu, 0 for a plain item
  std::vector<bool> layered;                 // the submenus' "layered" mark
  std::vector<std::string> first_in_submenu; // the label of each submenu's first item
};

// Reads one level of submenus and no deeper. The child lists are allocated for the caller and
// freed here, while the widgets in them still belong to the menu.
MenuShape shape_of(GtkWidget *menu) {
  MenuShape s;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    GtkMenuItem *item = GTK_MENU_ITEM(l->data);
    const char *label = gtk_menu_item_get_label(item);
    s.labels.push_back(label != nullptr ? label : "");
    GtkWidget *sub = gtk_menu_item_get_submenu(item);
    if (sub != nullptr) {
      GList *sk = gtk_container_get_children(GTK_CONTAINER(sub));
      s.submenu_sizes.push_back(static_cast<int>(g_list_length(sk)));
      s.layered.push_back(g_object_get_data(G_OBJECT(sub), "layered") != nullptr);
      s.first_in_submenu.push_back(sk != nullptr ? gtk_menu_item_get_label(GTK_MENU_ITEM(sk->data))
                                                 : "");
      g_list_free(sk);
    } else {
      s.submenu_sizes.push_back(0);
    }
  }
  g_list_free(kids);
  return s;
}

class BundleMenus : public ViewerFixture {
protected:
  // The global dataset is swapped for a private one of 10 observations, and the old pointer is
  // kept for TearDown. Series 0 and 1 exist from the start, with x at 1 holding 0, 1, 4 ... 81, so
  // the first series a test adds gets number 2.
  void SetUp() override {
    ViewerFixture::SetUp();
    saved_ = dataset;
    d_ = create_new_dataset(2, 10, 0);
    ASSERT_NE(d_, nullptr);
    dataset_rename_series(d_, 1, "x");
    ASSERT_EQ(simple_set_obs(d_, 1, "2001", vemzo_opt('T')), 0);
    for (int t = 0; t < 10; t++) {
      d_->values[1][t] = t * t;
    }
    dataset = d_;
  }
  // The global pointer goes back to the saved dataset before d_ is destroyed, so it is not left
  // pointing at freed memory. Clearing the user variables drops the bundles, arrays and matrices
  // that tests create by name, which would otherwise reach the next test.
  void TearDown() override {
    ViewerFixture::TearDown();
    user_vars_clear();
    dataset = saved_;
    destroy_dataset(d_);
  }
  // A bundle window over b, which it takes over.
  ViewerWindow *open_bundle(Bundle *b) {
    PrintBuffer *prn = nullptr;
    EXPECT_EQ(bufopen(&prn), 0);
    pputs(prn, "bundle\n");
    ViewerWindow *vwin = view_buffer(prn, 60, 300, "vemzo: bundle", ROLE_BUNDLE, b);
    // Tests that destroy the window themselves must also take it out of this list.
    viewers.push_back(vwin);
    pump_events();
    return vwin;
  }
  Dataset *d_ = nullptr;
  Dataset *saved_ = nullptr;
};

TEST_F(BundleMenus, MemberLabels) {
  // S has to exist first, because the defbundle call below refers to it by name.
  ASSERT_EQ(generate("strings S = defarray(\"a\", \"b\")", dataset, TYPE_ANY, 0, nullptr), 0);
  ASSERT_EQ(generate("bundle b = defbundle(\"my_m\", {1,2,3;4,5,6}, \"s\", 2.5, \"str\", "
                     "\"txt\", \"arr\", S, \"sub\", defbundle(\"k\", 1), \"ser\", x)",
                     dataset, TYPE_ANY, 0, nullptr),
            0);
  Bundle *b = get_bundle_by_name("b");
  ASSERT_NE(b, nullptr);
  set_matrix(b, "empty", 0, 3);
  struct Case {
    const char *key;
    const char *top;     // at the top of the menu; NULL for no item
    const char *layered; // inside a type submenu
  } cases[] = {
      {"my_m", "my__m (matrix, 2 x 3)", "my__m (2 x 3)"},
      {"s", "s (scalar: 2.5)", "s (2.5)"},
      {"str", "str (string)", "str"},
      {"arr", "arr (array: strings, length 2)", "arr (array: strings, length 2)"},
      {"sub", "sub (bundle)", "sub"},
      {"ser", "ser (series)", "ser"},
      {"empty", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    for (int layered : {0, 1}) {
      char *label = bundle_member_label(b, c.key, layered);
      const char *want = layered ? c.layered : c.top;
      if (want == nullptr) {
        EXPECT_EQ(label, nullptr) << c.key;
      } else {
        EXPECT_STREQ(label, want) << c.key << " layered " << layered;
      }
      // g_free accepts NULL, so the case without a label needs no branch of its own.
      g_free(label);
    }
  }
}

// Grouping needs more than 12 members and more than one type among them. 6 + 6 = 12 stays flat, 13
// matrices stay flat as a single type, and 7 + 6 = 13 is grouped. In the last case 5 + 7 = 12
// items are shown, yet the empty matrix brings the members to 13 and the menu is grouped: it
// counts towards the limit without getting an item.
TEST_F(BundleMenus, FlatOrGroupedByCountAndTypes) {
  // a 0 x 3 matrix is a member but never an item
  struct Case {
    const char *what;
    int matrices;
    int scalars;
    bool empty;
    bool grouped;
  } cases[] = {
      {"12 of two types", 6, 6, false, false},
      {"13 matrices and an empty one", 13, 0, true, false},
      {"13 of two types", 7, 6, false, true},
      {"12 of two types and an empty matrix", 5, 7, true, true},
  };
  for (const Case &c : cases) {
    Bundle *b = vemzo_bundle_new();
    // Numbering from 10 gives every key two digits, so order by name and order of insertion agree
    // and m10 or s10 is first either way.
    for (int i = 0; i < c.matrices; i++) {
      set_matrix(b, "m" + std::to_string(10 + i), 2, 2);
    }
    for (int i = 0; i < c.scalars; i++) {
      vemzo_bundle_set_scalar(b, ("s" + std::to_string(10 + i)).c_str(), i);
    }
    if (c.empty) {
      set_matrix(b, "z_empty", 0, 3);
    }
    ViewerWindow *vwin = open_bundle(b);
    GtkWidget *menu = make_bundle_content_menu(vwin);
    ASSERT_NE(menu, nullptr) << c.what;
    MenuShape s = shape_of(menu);
    if (c.grouped) {
      // Scalars are expected ahead of matrices although the matrices were put in first: the order
      // follows the type, not the insertion.
      EXPECT_EQ(s.labels, (std::vector<std::string>{"scalars", "matrices"})) << c.what;
      EXPECT_EQ(s.submenu_sizes, (std::vector<int>{c.scalars, c.matrices})) << c.what;
      EXPECT_EQ(s.first_in_submenu, (std::vector<std::string>{"s10 (0)", "m10 (2 x 2)"}));
      EXPECT_EQ(s.layered, (std::vector<bool>{true, true}));
    } else {
      EXPECT_EQ(static_cast<int>(s.labels.size()), c.matrices + c.scalars) << c.what;
      for (int n : s.submenu_sizes) {
        EXPECT_EQ(n, 0) << c.what;
      }
      EXPECT_EQ(s.labels[0], c.scalars > 0 ? "s10 (scalar: 0)" : "m10 (matrix, 2 x 2)");
    }
    EXPECT_EQ(g_object_get_data(G_OBJECT(menu), "vwin"), vwin);
    gtk_widget_destroy(menu);
  }
}

// Activates the item of the member key in the window's content menu.
void activate_member(ViewerWindow *vwin, const std::string &key) {
  // An ASSERT here returns from this helper only, and the calling test goes on. If the member
  // leads to a naming dialog, name_in_next_dialog must have been called before this.
  GtkWidget *menu = make_bundle_content_menu(vwin);
  ASSERT_NE(menu, nullptr);
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  bool found = false;
  for (GList *l = kids; l != nullptr && !found; l = l->next) {
    // The item is matched by its action's name, which is the plain key, because the label has
    // doubled underscores and a description added. Only top-level items are searched, so a member
    // inside a type submenu would not be found.
    auto *action = static_cast<GtkAction *>(g_object_get_data(G_OBJECT(l->data), "action"));
    if (action != nullptr && key == gtk_action_get_name(action)) {
      found = true;
      gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
    }
  }
  g_list_free(kids);
  EXPECT_TRUE(found) << key;
  pump_events();
  gtk_widget_destroy(menu);
}

// Names the object in the next naming dialog and clicks OK.
void name_in_next_dialog(const std::string &name, std::string *prompt) {
  // The handler runs later, when the dialog opens. It holds its own copy of name but only the
  // pointer prompt, so the caller's string must still exist then. The text goes into the first
  // entry found in the dialog.
  on_next_dialog([=](GtkWidget *dlg) {
    *prompt = dialog_labels(dlg);
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_ENTRY(w)) {
        gtk_entry_set_text(GTK_ENTRY(w), name.c_str());
        break;
      }
    }
    GtkWidget *ok = find_button(dlg, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
  });
}

TEST_F(BundleMenus, SeriesOfTheDatasetLengthBecomesASeries) {
  ASSERT_EQ(generate("bundle b = defbundle(\"sq\", x + 1)", dataset, TYPE_ANY, 0, nullptr), 0);
  // The window takes over the bundle it is given, while b still belongs to the user variables, so
  // the window gets a copy.
  ViewerWindow *vwin = open_bundle(vemzo_bundle_copy(get_bundle_by_name("b")));
  activate_member(vwin, "sq");
  const int v = series_index(dataset, "sq");
  // Numbers 0 and 1 are taken by the fixture's dataset, so the new series is number 2 and the
  // count rises from 2 to 3.
  ASSERT_EQ(v, 2);
  ASSERT_EQ(dataset->series_count, 3);
  for (int t = 0; t < 10; t++) {
    EXPECT_EQ(dataset->values[v][t], t * t + 1) << t;
  }
}

TEST_F(BundleMenus, LongerSeriesAndMatricesBecomeMatrices) {
  // a series made on 12 observations, offered on a dataset of 10
  Dataset *big = create_new_dataset(2, 12, 0);
  dataset_rename_series(big, 1, "x");
  for (int t = 0; t < 12; t++) {
    big->values[1][t] = 2 * t;
  }
  ASSERT_EQ(
      generate("bundle b = defbundle(\"long\", x, \"M\", {1,2;3,4})", big, TYPE_ANY, 0, nullptr),
      0);
  // The bundle outlives the dataset it was made on; the checks below show that it still holds all
  // 12 values.
  destroy_dataset(big);
  int n = 0;
  ASSERT_NE(vemzo_bundle_get_series(get_bundle_by_name("b"), "long", &n), nullptr);
  ASSERT_EQ(n, 12);
  ASSERT_EQ(dataset->obs_count, 10);
  ViewerWindow *vwin = open_bundle(vemzo_bundle_copy(get_bundle_by_name("b")));
  std::string prompt;
  name_in_next_dialog("longm", &prompt);
  activate_member(vwin, "long");
  EXPECT_NE(prompt.find("long (series) from bundle\nName (max. 31 characters):"), std::string::npos)
      << prompt;
  EXPECT_EQ(series_index(dataset, "long"), dataset->series_count); // no such series
  const Matrix *m = get_matrix_by_name("longm");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows, 12);
  ASSERT_EQ(m->cols, 1);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(m->val[i], 2 * i);
  }
  name_in_next_dialog("M2", &prompt);
  activate_member(vwin, "M");
  const Matrix *m2 = get_matrix_by_name("M2");
  ASSERT_NE(m2, nullptr);
  ASSERT_EQ(m2->rows, 2);
  EXPECT_EQ(m2->val[1], 3); // column-major: (2,1)
  EXPECT_EQ(m2->val[2], 2);
}

TEST_F(BundleMenus, MatrixMadeFromASeriesGoesBackToItsObservations) {
  // {x} over observations 2002..2005 of the annual 2001..2010 dataset
  dataset->sample_first = 1;
  dataset->sample_last = 4;
  ASSERT_EQ(generate("bundle b = defbundle(\"xs\", {x})", dataset, TYPE_ANY, 0, nullptr), 0);
  dataset->sample_first = 0;
  dataset->sample_last = 9;
  ViewerWindow *vwin = open_bundle(vemzo_bundle_copy(get_bundle_by_name("b")));
  activate_member(vwin, "xs"); // no naming dialog: it becomes a series
  const int v = series_index(dataset, "xs");
  ASSERT_EQ(v, 2);
  for (int t = 0; t < 10; t++) {
    if (t >= 1 && t <= 4) {
      EXPECT_EQ(dataset->values[v][t], t * t) << t;
    } else {
      EXPECT_TRUE(std::isnan(dataset->values[v][t])) << t;
    }
  }
}

TEST_F(BundleMenus, DatedMatrixNotInsideTheDatasetIsOfferedAsAMatrix) {
  // In each case rows equals t2 - t1 + 1, so the length never decides the outcome. What counts is
  // that the matrix has one column and that t1 to t2 lies within observations 0 to 9.
  struct Case {
    int rows, cols, t1, t2;
    bool series;
  } cases[] = {
      {3, 1, 7, 9, true},    // ends on the last observation
      {3, 1, 8, 10, false},  // one past the end
      {2, 1, 12, 13, false}, // wholly after the end
      {3, 2, 0, 2, false},   // two columns
  };
  int k = 0;
  for (const Case &c : cases) {
    Bundle *b = vemzo_bundle_new();
    Matrix *m = matrix_of(c.rows, c.cols);
    ASSERT_EQ(vemzo_matrix_set_dates(m, c.t1, c.t2), 0);
    // Each case gets a fresh key, since a series made by an earlier case stays in the dataset and
    // would be found again under the same name.
    const std::string key = "m" + std::to_string(k++);
    vemzo_bundle_set_matrix(b, key.c_str(), m);
    vemzo_matrix_free(m);
    ViewerWindow *vwin = open_bundle(b);
    std::string prompt;
    // The dialog handler is set only where a dialog is expected; a member that becomes a series is
    // not asked for a name.
    if (!c.series) {
      name_in_next_dialog(key + "u", &prompt);
    }
    activate_member(vwin, key);
    const int v = series_index(dataset, key.c_str());
    // series_index gives the series count for an unknown name, so a smaller value means the series
    // exists.
    EXPECT_EQ(v < dataset->series_count, c.series) << key;
    if (c.series) {
      // The 3 x 1 matrix 1, 2, 3 lands on observations 7, 8, 9: the first holds 1, the last holds
      // the row count 3, and observation 6 just before is missing.
      EXPECT_EQ(dataset->values[v][c.t1], 1);
      EXPECT_EQ(dataset->values[v][c.t2], c.rows);
      EXPECT_TRUE(std::isnan(dataset->values[v][c.t1 - 1]));
    } else {
      EXPECT_NE(prompt.find(key + " (matrix) from bundle"), std::string::npos) << prompt;
      const Matrix *u = get_matrix_by_name((key + "u").c_str());
      ASSERT_NE(u, nullptr) << key;
      EXPECT_EQ(u->rows, c.rows);
      EXPECT_EQ(u->cols, c.cols);
    }
  }
}

TEST_F(BundleMenus, ArraysAndStringsBecomeUserVariablesOfTheirKind) {
  ASSERT_EQ(generate("strings S = defarray(\"a\", \"b\")", dataset, TYPE_ANY, 0, nullptr), 0);
  ASSERT_EQ(generate("bundle b = defbundle(\"arr\", S, \"txt\", \"hello\")", dataset, TYPE_ANY, 0,
                     nullptr),
            0);
  ViewerWindow *vwin = open_bundle(vemzo_bundle_copy(get_bundle_by_name("b")));
  std::string prompt;
  name_in_next_dialog("S2", &prompt);
  activate_member(vwin, "arr");
  VArray *a = get_array_by_name("S2");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(vemzo_array_n_elements(a), 2);
  EXPECT_STREQ(vemzo_array_get_string(a, 1), "b");
  name_in_next_dialog("t2", &prompt);
  activate_member(vwin, "txt");
  EXPECT_STREQ(get_string_by_name("t2"), "hello");
  // the copy is the variable's own: the window's bundle goes, the array stays
  vemzo_viewer_destroy(vwin);
  // The window was destroyed by hand, so its pointer must not stay in the fixture's list.
  viewers.clear();
  pump_events();
  EXPECT_STREQ(vemzo_array_get_string(get_array_by_name("S2"), 0), "a");
}

TEST_F(BundleMenus, BundleWindowToolbarCarriesTheMemberMenu) {
  Bundle *b = vemzo_bundle_new();
  set_matrix(b, "coef", 3, 1);
  vemzo_bundle_set_scalar(b, "n_obs", 50);
  vemzo_bundle_set_string(b, "method", "OLS");
  ViewerWindow *vwin = open_bundle(b);
  gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(vwin->text)), 420, 300);
  ASSERT_NE(vwin->mbar, nullptr);
  GtkWidget *popup = nullptr;
  std::vector<GtkWidget *> all;
  collect_widgets(vwin->mbar, &all);
  // The toolbar button is recognised by the menu attached to it as "popup-menu", not by its label
  // or position.
  for (GtkWidget *w : all) {
    if (g_object_get_data(G_OBJECT(w), "popup-menu") != nullptr) {
      popup = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(w), "popup-menu"));
    }
  }
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(
      shape_of(popup).labels,
      (std::vector<std::string>{"n__obs (scalar: 50)", "coef (matrix, 3 x 1)", "method (string)"}));
  // the menu as the user sees it under its toolbar button
  GtkWidget *button = nullptr;
  for (GtkWidget *w : all) {
    if (g_object_get_data(G_OBJECT(w), "popup-menu") == popup) {
      button = w;
    }
  }
  gtk_menu_popup_at_widget(GTK_MENU(popup), button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  // The menu is mapped only once events have been handled, so the screenshot has to wait for it.
  pump_until([&] { return gtk_widget_get_mapped(popup); }, 2000);
  pump_events();
  take_screenshot("bundle_member_menu");
  gtk_menu_popdown(GTK_MENU(popup));
}

// Runs script text as a script would run it; 0 or the error code.
int run_script(const std::string &text) {
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  // The state is given a pointer into this string, so the buffer must live until the state is
  // destroyed. The state also goes before the printer and the command record it was set up with.
  std::string line(VEMZO_MAXLINE, '\0');
  ExecState state{};
  vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), &cmd, nullptr, prn);
  const int err = execute_script_text(text.c_str(), "test.inp", &state, dataset);
  vemzo_exec_state_destroy(&state);
  vemzo_print_destroy(prn);
  vemzo_cmd_free(&cmd);
  return err;
}

// A package "bp" whose plot function draws one of three labelled plots, and
// whose check reads the flags from the bundle's member "flags".
class BundlePlots : public BundleMenus {
protected:
  // The base SetUp comes first because run_script works on the global dataset it installs. The
  // functions must be defined before the package is built, as the package lists them by name.
  void SetUp() override {
    BundleMenus::SetUp();
    libset_set_bool(LIBSET_ECHO_ON, 0);
    libset_set_bool(LIBSET_MESSAGES_ON, 0);
    ASSERT_EQ(run_script("function void bp_plot(bundle *b, int which[1:3:1] "
                         "{\"fit\", \"resid\", \"both\"})\n  print which\nend function\n"
                         "function matrix bp_check(bundle *b)\n  return b.flags\nend function\n"
                         "function bundle bp_make(void)\n  return _(a = 1)\nend function\n"),
              0);
    path_ = make_test_dir("bundleplots") + "/bp.vpk";
    char *pub[] = {const_cast<char *>("bp_make")};
    char *priv[] = {const_cast<char *>("bp_plot"), const_cast<char *>("bp_check")};
    int err = 0;
    FunctionPackage *pkg = function_package_new(path_.c_str(), pub, 1, priv, 2, &err);
    ASSERT_NE(pkg, nullptr) << err;
    // Names and values come in pairs ended by a null pointer: bp_plot becomes the plotting
    // function and bp_check the one that says which plots are possible.
    ASSERT_EQ(function_package_set_properties(pkg, "bundle-plot", "bp_plot", "plot-precheck",
                                              "bp_check", nullptr),
              0);
  }
  void TearDown() override {
    function_package_unload_full_by_filename(path_.c_str());
    vemzo_functions_cleanup();
    BundleMenus::TearDown();
  }
  // Builds a one-row matrix in which flag i belongs to plot option i + 1. The creator name ties
  // the bundle to package "bp"; without it no plot menu is made.
  ViewerWindow *bundle_with_flags(const std::vector<double> &flags) {
    Bundle *b = vemzo_bundle_new();
    Matrix *m = vemzo_matrix_alloc(1, static_cast<int>(flags.size()));
    for (size_t i = 0; i < flags.size(); i++) {
      m->val[i] = flags[i];
    }
    vemzo_bundle_set_matrix(b, "flags", m);
    vemzo_matrix_free(m);
    vemzo_bundle_set_creator(b, "bp");
    return open_bundle(b);
  }
  std::string path_;
};

TEST_F(BundlePlots, CheckGreysThePlotsItRulesOut) {
  // The flags 1, 0, 1 rule out only the second plot, so "resid" stays in the menu but is
  // insensitive, and the numbering of the others does not shift.
  ViewerWindow *vwin = bundle_with_flags({1, 0, 1});
  int noplot = 0;
  GtkWidget *menu = make_bundle_plot_menu(vwin, &noplot);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(noplot, 0);
  std::vector<std::string> labels, actions;
  std::vector<bool> sensitive;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    sensitive.push_back(gtk_widget_get_sensitive(GTK_WIDGET(l->data)));
    auto *a = static_cast<GtkAction *>(g_object_get_data(G_OBJECT(l->data), "action"));
    actions.push_back(a != nullptr ? gtk_action_get_name(a) : "");
  }
  g_list_free(kids);
  EXPECT_EQ(labels, (std::vector<std::string>{"fit", "resid", "both"}));
  EXPECT_EQ(sensitive, (std::vector<bool>{true, false, true}));
  // the option values start at the index parameter's minimum
  EXPECT_EQ(actions, (std::vector<std::string>{"bp_plot:1", "bp_plot:2", "bp_plot:3"}));
  gtk_widget_destroy(menu);
}

// A null menu alone does not tell why there is none; noplot does. It becomes 1 when the package's
// check rules out everything, by three zeros or by a single 0 standing for all three plots, and
// stays 0 when the bundle has no package. It is set to 0 before each call so that a change can be
// seen.
TEST_F(BundlePlots, NothingToDrawLeavesNoMenuAndSaysSo) {
  struct Case {
    std::vector<double> flags;
    int noplot;
  } cases[] = {{{0, 0, 0}, 1}, {{0}, 1}};
  for (const Case &c : cases) {
    ViewerWindow *vwin = bundle_with_flags(c.flags);
    int noplot = 0;
    EXPECT_EQ(make_bundle_plot_menu(vwin, &noplot), nullptr);
    EXPECT_EQ(noplot, c.noplot);
  }
  // a bundle of no package has no plot menu, and no flag
  Bundle *plain = vemzo_bundle_new();
  int noplot = 0;
  EXPECT_EQ(make_bundle_plot_menu(open_bundle(plain), &noplot), nullptr);
  EXPECT_EQ(noplot, 0);
}

} // namespace
