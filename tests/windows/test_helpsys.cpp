// The help system over small help files of its own (tests/fixtures/help, an
// English set and a Spanish translation): topic lines, topic trees, help by
// code and by word, and the help windows with their navigator.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/help.h>
#include <vemzo/lang.h>
#include <vemzo/paths.h>

#include "core/base_utils.h"
#include "core/dlgutils.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Passed to use_language to select the translated help; the test of help codes expects
// translated_cmdref to be 1 under it and 0 under English.
constexpr int SPANISH = 19;

// Gives the raw bytes of a fixture, so that topic positions taken from a tree can be checked as
// offsets into the same text.
std::string fixture_text(const std::string &name) {
  std::string text;
  read_text_file(fixture_path("help/" + name), text);
  return text;
}

// A topic row of a tree: its name, position and index; sections by title.
struct Topic {
  std::string name;
  int pos;
  // Its meaning depends on the help file: a command number in the command reference, a running
  // count from 1 in the function reference, and a command number, help code or -1 in the GUI help.
  int idx;
};
struct Section {
  std::string title;
  std::vector<Topic> topics;
};

// Copies the two-level store into plain vectors that the tests can compare with ==. Top-level rows
// become sections and their children topics, in store order. A null store gives an empty vector,
// which is why callers that index into the result need it to be filled.
std::vector<Section> tree_of(int role) {
  std::vector<Section> out;
  GtkTreeStore *store = get_help_topics_tree(role);
  if (store == nullptr) {
    return out;
  }
  GtkTreeModel *m = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    // GTK hands out a newly allocated copy of a string column, so it is freed here once the
    // Section has taken its own copy. The topic names below follow the same rule.
    gtk_tree_model_get(m, &it, 0, &s, -1);
    Section sec{s, {}};
    g_free(s);
    GtkTreeIter c;
    // For a row without children the first call returns FALSE and the loop body never runs, so
    // such a section, like the index row, keeps an empty topic list.
    for (gboolean more = gtk_tree_model_iter_children(m, &c, &it); more;
         more = gtk_tree_model_iter_next(m, &c)) {
      char *n = nullptr;
      int pos = 0, idx = 0;
      // Column 0 holds the name, 1 the position and 2 the index; the final -1 ends GTK's argument
      // list.
      gtk_tree_model_get(m, &c, 0, &n, 1, &pos, 2, &idx, -1);
      sec.topics.push_back({n, pos, idx});
      g_free(n);
    }
    out.push_back(sec);
  }
  return out;
}

// The index of each topic, by name.
std::map<std::string, int> indexes(const std::vector<Section> &t) {
  std::map<std::string, int> out;
  for (const Section &s : t) {
    for (const Topic &tp : s.topics) {
      // The map sorts by name and keeps the last index if a name occurs twice, so comparisons with
      // it say nothing about the order of topics in the tree.
      out[tp.name] = tp.idx;
    }
  }
  return out;
}

// Keeps order and duplicates, which the GUI help test needs: it expects two sections titled
// "Index".
std::vector<std::string> titles(const std::vector<Section> &t) {
  std::vector<std::string> out;
  for (const Section &s : t) {
    out.push_back(s.title);
  }
  return out;
}

std::string text_of(ViewerWindow *v) {
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text));
  GtkTextIter a, e;
  gtk_text_buffer_get_bounds(b, &a, &e);
  // FALSE leaves out text hidden by an invisible tag, so the tests match against what the window
  // presents. The returned string belongs to the caller.
  char *s = gtk_text_buffer_get_text(b, &a, &e, FALSE);
  std::string out = s;
  g_free(s);
  return out;
}

// The help files of the fixture folder, in English or in Spanish.
class HelpFiles : public ViewerFixture {
protected:
  // The base fixture is set up first; English is then the starting language of each test here, and
  // those that need the translation switch by themselves.
  void SetUp() override {
    ViewerFixture::SetUp();
    use_language(VEMZO_LANG_ENGLISH);
  }
  // Windows are closed and pending events run while the base fixture is still up. Afterwards the
  // help folder, the language and the cached trees go back to their defaults, since they are
  // global and would otherwise carry the fixture help into later tests.
  void TearDown() override {
    // The loop relies on the help roles being consecutive numbers from ROLE_CMD_HELP to
    // ROLE_FUNC_HELP_EN; a help role placed outside that range would keep its window open.
    for (int role = ROLE_CMD_HELP; role <= ROLE_FUNC_HELP_EN; role++) {
      if (ViewerWindow *w = help_window_for_role(role)) {
        vemzo_viewer_destroy(w);
      }
    }
    pump_events();
    ViewerFixture::TearDown();
    vemzo_set_helpdir(nullptr);
    force_language(0);
    helpfile_init();
    help_topics_trees_reset();
  }
  // Can be called repeatedly within a test. Open help windows go first, because they still show
  // the previous language. The folder and language are set before helpfile_init, and the trees are
  // dropped last so that the next lookup builds them from the files now chosen.
  void use_language(int lang) {
    for (int role = ROLE_CMD_HELP; role <= ROLE_FUNC_HELP_EN; role++) {
      if (ViewerWindow *w = help_window_for_role(role)) {
        vemzo_viewer_destroy(w);
      }
    }
    pump_events();
    vemzo_set_helpdir(fixture_path("help").c_str());
    force_language(lang);
    helpfile_init();
    help_topics_trees_reset();
  }
};

// ---- Reading the files ------------------------------------------------------

TEST_F(HelpFiles, OnlyRealTopicLinesBecomeTopics) {
  std::vector<Section> t = tree_of(ROLE_CMD_HELP);
  ASSERT_FALSE(t.empty());
  // Section order is part of the expectation, with the index row first and without topics of its
  // own.
  EXPECT_EQ(titles(t), (std::vector<std::string>{"Index", "Tests", "Estimation", "Graphs",
                                                 "Statistics", "Utilities"}));
  EXPECT_TRUE(t[0].topics.empty());
  std::vector<std::string> names;
  for (const Section &s : t) {
    for (const Topic &tp : s.topics) {
      names.push_back(tp.name);
    }
  }
  // kpss stands on the file's first byte, "## ols" has two hashes, lonely has
  // no section word: none of them is a topic
  EXPECT_EQ(names, (std::vector<std::string>{"adf", "ols", "boxplot", "summary", "help"}));

  // a position is the offset of the topic's hash; the index its command number
  const std::string text = fixture_text("cmdref.txt");
  for (const Section &s : t) {
    for (const Topic &tp : s.topics) {
      SCOPED_TRACE(tp.name);
      // The added 2 covers the hash and the space: for adf, five characters at the position must
      // read "# adf".
      EXPECT_EQ(text.compare(tp.pos, tp.name.size() + 2, "# " + tp.name), 0);
      // A topic's hash must follow a newline, so a real position is at least 1. That leaves 0 free
      // to mean "not found" in the lookups, and it is why a topic on the first byte does not
      // count.
      EXPECT_EQ(text[tp.pos - 1], '\n');
    }
  }
  EXPECT_EQ(t[1].topics[0].idx, 2);  // adf
  EXPECT_EQ(t[2].topics[0].idx, 93); // ols
  EXPECT_EQ(t[3].topics[0].idx, 13); // boxplot
}

TEST_F(HelpFiles, FunctionSectionsAreNamedAndTopicsCountedInFileOrder) {
  std::vector<Section> t = tree_of(ROLE_FUNC_HELP);
  EXPECT_EQ(titles(t), (std::vector<std::string>{"Index", "Mathematical", "Accessors",
                                                 "Statistical", "Probability", "??"}));
  // Counting runs across sections and starts at 1. "$nobs" and "nobs" are separate topics with
  // numbers of their own, so the dollar sign is part of the name.
  EXPECT_EQ(indexes(t), (std::map<std::string, int>{{"sqrt", 1},
                                                    {"$nobs", 2},
                                                    {"nobs", 3},
                                                    {"mean", 4},
                                                    {"normal_quantile", 5},
                                                    {"sumr", 6}}));
  EXPECT_EQ(function_help_index_from_word("mean", ROLE_FUNC_HELP), 4);
  // The word must match a whole topic name: "mea" is only the beginning of "mean" and gives 0, the
  // value for no topic.
  EXPECT_EQ(function_help_index_from_word("mea", ROLE_FUNC_HELP), 0);
}

TEST_F(HelpFiles, GuiTopicsCarryCommandNumbersHelpCodesOrNone) {
  std::vector<Section> t = tree_of(ROLE_GUI_HELP);
  // a section word "Index" gets a row of its own after the index row
  EXPECT_EQ(titles(t),
            (std::vector<std::string>{"Index", "graphs", "estimation", "misc", "tools", "Index"}));
  // Three kinds of index meet here. The table of help codes supplies numbers such as 166 for
  // "graphing"; "ols" is not in that table and takes its command number 93; "stray" is neither and
  // gets -1.
  EXPECT_EQ(indexes(t), (std::map<std::string, int>{{"graphing", 166},
                                                    {"boxplots", 13},
                                                    {"hccme", 232},
                                                    {"ols", 93},
                                                    {"stray", -1},
                                                    {"packages", 296},
                                                    {"mdhelp", 299}}));
}

// A failed read must not be remembered. The lookups first fail against an empty folder, then the
// file is written, and the last lookup has to succeed without another reset of the trees.
TEST_F(HelpFiles, UnreadableFileGivesNoTreeAndIsTriedAgain) {
  std::string dir = make_test_dir("helpfiles");
  vemzo_set_helpdir(dir.c_str());
  help_topics_trees_reset();
  {
    Boxes boxes; // the reader reports the missing file
    EXPECT_EQ(get_help_topics_tree(ROLE_CMD_HELP), nullptr);
    EXPECT_EQ(help_pos_from_index(2, ROLE_CMD_HELP), 0);
  }
  // A role that is not a help role has no tree, and asking for one is reported by null alone.
  EXPECT_EQ(get_help_topics_tree(ROLE_CONSOLE), nullptr);
  // The leading newline matters: it puts the hash at offset 1 instead of 0, so the line counts as
  // a topic and its position passes the check for more than 0.
  ASSERT_TRUE(write_text_file(dir + "/cmdref.txt", "\n# adf Tests\nADF\n"));
  EXPECT_GT(help_pos_from_index(2, ROLE_CMD_HELP), 0);
}

TEST_F(HelpFiles, QuotedTitleOfGuiTopicLines) {
  // The title runs from the first quote to the last one on the same line, so inner quotes stay in:
  // the second case gives x" and "y. Quotes after a newline are not considered. An empty title, a
  // single quote or none at all gives the text "Missing string".
  const std::pair<const char *, const char *> cases[] = {
      {"# hccme estimation \"Robust standard errors\"", "Robust standard errors"},
      {"# a b \"x\" and \"y\"", "x\" and \"y"},
      {"# a b \"\"", "Missing string"},
      {"# a b \"", "Missing string"},
      {"# a b", "Missing string"},
      {"# a b \"T\"\nnext \"line\"", "T"},
  };
  for (const auto &c : cases) {
    char *s = quoted_help_string(c.first);
    EXPECT_STREQ(s, c.second) << c.first;
    // The helper returns an allocated string in each case, the "Missing string" ones included, and
    // the caller frees it.
    g_free(s);
  }
}

// A lookup's result: nothing when want_role is 0, else the position and
// index of the topic named name in want_role.
void expect_lookup(int pos, int idx, int role, int want_role, const char *name) {
  if (want_role == 0) {
    EXPECT_EQ(pos, 0);
    return;
  }
  EXPECT_EQ(role, want_role);
  // The last argument of help_attr_from_word selects the attribute: 1 for the position, 2 for the
  // index. The expected values thus come from the fixture itself and need no offsets written into
  // the tests.
  EXPECT_EQ(pos, help_attr_from_word(name, want_role, 1));
  EXPECT_EQ(idx, help_attr_from_word(name, want_role, 2));
}

// ---- Help codes ---------------------------------------------------------------

TEST_F(HelpFiles, CodeTableRowsAndWords) {
  EXPECT_EQ(gui_help_items[0].code, 0);
  EXPECT_STREQ(gui_help_items[0].word, "nothing");
  int last = 1;
  // Looks one row ahead and stops before the row with a negative code, so last ends on the final
  // real row. With 76 there, row 0 is the placeholder, rows 1 to 76 are real and row 77 is the
  // terminator.
  while (gui_help_items[last + 1].code >= 0) {
    last++;
  }
  EXPECT_EQ(last, 76);
  EXPECT_EQ(gui_help_items[last + 1].code, -1);
  // Two words may share a code, as "vemzo_edit" and "script-editor" do. The placeholder word
  // "nothing" is in the table but still gives -1, and so does the command name "ols", because this
  // lookup covers the extra codes only.
  const std::pair<const char *, int> words[] = {
      {"graphing", 166},
      {"boxplots", 13},
      {"sampling", 153},
      {"missing", 150},
      {"kalman", 300},
      {"vemzo_edit", 293},
      {"script-editor", 293},
      {"nothing", -1},
      {"ols", -1},
      {"", -1},
  };
  for (const auto &w : words) {
    EXPECT_EQ(extra_command_number(w.first), w.second) << w.first;
  }
}

TEST_F(HelpFiles, CodesFindTheirTopicsAndEnglishFallbacks) {
  struct Case {
    int lang;
    int code;
    int role; // 0: no help
    const char *name;
  };
  // A GUI topic wins over a command topic of the same number: 93 leads to the GUI help although
  // the command reference has ols too. In Spanish, a topic absent from the translation is taken
  // from the English file, as with 232 and 132. Codes 171 and 172 lead to the same topic.
  const Case cases[] = {
      {VEMZO_LANG_ENGLISH, 172, ROLE_GUI_HELP, "boxplots"},
      {VEMZO_LANG_ENGLISH, 171, ROLE_GUI_HELP, "boxplots"},
      {VEMZO_LANG_ENGLISH, 167, ROLE_GUI_HELP, "graphing"},
      {VEMZO_LANG_ENGLISH, 232, ROLE_GUI_HELP, "hccme"},
      {VEMZO_LANG_ENGLISH, 93, ROLE_GUI_HELP, "ols"}, // a command with a GUI topic
      {VEMZO_LANG_ENGLISH, 2, ROLE_CMD_HELP, "adf"},  // a command without one
      {VEMZO_LANG_ENGLISH, 301, 0, nullptr},          // no row, although "stray" has -1
      {VEMZO_LANG_ENGLISH, 153, 0, nullptr},          // a row, but no topic
      {SPANISH, 172, ROLE_GUI_HELP, "boxplots"},
      {SPANISH, 232, ROLE_GUI_HELP_EN, "hccme"},
      {SPANISH, 93, ROLE_GUI_HELP_EN, "ols"},
      {SPANISH, 2, ROLE_CMD_HELP, "adf"},
      {SPANISH, 132, ROLE_CMD_HELP_EN, "summary"},
      {SPANISH, 301, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << c.lang << ", code " << c.code);
    use_language(c.lang);
    EXPECT_EQ(translated_cmdref, c.lang == SPANISH ? 1 : 0);
    int idx = 0, role = 0;
    int pos = gui_help_pos(c.code, &idx, &role);
    expect_lookup(pos, idx, role, c.role, c.name);
  }
}

// ---- Help on a word -----------------------------------------------------------

TEST_F(HelpFiles, WordsFindCommandThenFunctionTopics) {
  struct Case {
    int lang;
    const char *word;
    int start_role;
    int role; // where it is found; 0: not found
    const char *name;
  };
  // The search may go on from commands to functions but not back: "sqrt" is found from the command
  // role, while "adf" is not found from the function role. "normal_quantiles" still reaches
  // "normal_quantile", so a word slightly longer than the topic is accepted here, unlike in
  // function_help_index_from_word.
  const Case cases[] = {
      {VEMZO_LANG_ENGLISH, "adf", ROLE_CMD_HELP, ROLE_CMD_HELP, "adf"},
      {VEMZO_LANG_ENGLISH, "sqrt", ROLE_CMD_HELP, ROLE_FUNC_HELP, "sqrt"},
      {VEMZO_LANG_ENGLISH, "$nobs", ROLE_FUNC_HELP, ROLE_FUNC_HELP, "$nobs"},
      {VEMZO_LANG_ENGLISH, "normal_quantiles", ROLE_FUNC_HELP, ROLE_FUNC_HELP, "normal_quantile"},
      {VEMZO_LANG_ENGLISH, "adf", ROLE_FUNC_HELP, 0, nullptr}, // functions only
      {VEMZO_LANG_ENGLISH, "nosuch", ROLE_CMD_HELP, 0, nullptr},
      {SPANISH, "ols", ROLE_CMD_HELP, ROLE_CMD_HELP_EN, "ols"},
      {SPANISH, "adf", ROLE_CMD_HELP, ROLE_CMD_HELP, "adf"},
      {SPANISH, "mean", ROLE_CMD_HELP, ROLE_FUNC_HELP_EN, "mean"},
      {SPANISH, "sqrt", ROLE_FUNC_HELP, ROLE_FUNC_HELP, "sqrt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    use_language(c.lang);
    // The role goes in as the place to start and comes back as the place of the find. The index
    // starts at -7, which no topic has, so a lookup that leaves it unset cannot pass for a hit.
    int idx = -7, role = c.start_role;
    int pos = help_pos_from_string(c.word, &idx, &role);
    expect_lookup(pos, idx, role, c.role, c.name);
  }
}

// ---- Help windows ---------------------------------------------------------------

GtkTreeView *navigator(ViewerWindow *v) {
  return GTK_TREE_VIEW(g_object_get_data(G_OBJECT(v->text), "tview"));
}

std::string selected_row(ViewerWindow *v) {
  GtkTreeModel *m = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(navigator(v)), &m, &it)) {
    return "";
  }
  char *s = nullptr;
  gtk_tree_model_get(m, &it, 0, &s, -1);
  std::string out = s;
  g_free(s);
  return out;
}

// Selects the row at path in the window's navigator, as a click would.
void pick(ViewerWindow *v, const char *path) {
  GtkTreePath *p = gtk_tree_path_new_from_string(path);
  // A child row can take the cursor only once its parent is open. In a path such as "2:0" the
  // numbers count from 0: the first child of the third section.
  gtk_tree_view_expand_to_path(navigator(v), p);
  gtk_tree_view_set_cursor(navigator(v), p, nullptr, FALSE);
  gtk_tree_path_free(p);
  pump_events();
}

TEST_F(HelpFiles, EachRoleShowsItsIndexPageAndItsTopics) {
  use_language(SPANISH);
  struct Case {
    int role;
    const char *topic;
    const char *body;
  };
  const Case cases[] = {
      {ROLE_CMD_HELP, "adf", "Prueba de Dickey-Fuller aumentada."},
      {ROLE_GUI_HELP, "boxplots", "Cajas."},
      {ROLE_FUNC_HELP, "nobs", "Observaciones validas."},
      {ROLE_CMD_HELP_EN, "ols", "Ordinary least squares"},
      {ROLE_GUI_HELP_EN, "hccme", "HCCME choices."},
      {ROLE_FUNC_HELP_EN, "mean", "Arithmetic mean."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.topic);
    // Index 0 with position 0 asks for the index page, which opens the window with active_var at
    // 0.
    real_do_help(0, 0, c.role);
    pump_events();
    ViewerWindow *w = help_window_for_role(c.role);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, c.role);
    EXPECT_EQ(w->active_var, 0);
    bool gui = c.role == ROLE_GUI_HELP || c.role == ROLE_GUI_HELP_EN;
    EXPECT_EQ(navigator(w) == nullptr, gui);
    if (!gui) {
      EXPECT_EQ(selected_row(w), "Index");
    }
    int pos = help_attr_from_word(c.topic, c.role, 1);
    int idx = help_attr_from_word(c.topic, c.role, 2);
    // Must hold before the next call, since position 0 would bring up the index page again instead
    // of the topic.
    ASSERT_GT(pos, 0);
    real_do_help(idx, pos, c.role);
    pump_events();
    // the same window, now at the topic
    EXPECT_EQ(help_window_for_role(c.role), w);
    EXPECT_EQ(w->active_var, idx);
    EXPECT_NE(text_of(w).find(c.body), std::string::npos) << text_of(w);
    if (!gui) {
      EXPECT_EQ(selected_row(w), c.topic);
    }
  }
}

TEST_F(HelpFiles, NavigatorShowsPickedTopicsOnly) {
  command_help_callback(0, 0);
  pump_events();
  ViewerWindow *w = help_window_for_role(ROLE_CMD_HELP);
  ASSERT_NE(w, nullptr);
  pick(w, "2:0"); // Estimation > ols
  EXPECT_EQ(w->active_var, 93);
  EXPECT_NE(text_of(w).find("Ordinary least squares"), std::string::npos);
  // Kept to prove that picking a section row leaves the page as it was, not merely the topic
  // number.
  std::string shown = text_of(w);
  pick(w, "1"); // the Tests section row: nothing happens
  EXPECT_EQ(w->active_var, 93);
  EXPECT_EQ(text_of(w), shown);
  pick(w, "0"); // Index: the index page
  EXPECT_EQ(w->active_var, 0);
  EXPECT_EQ(text_of(w).find("Ordinary least squares"), std::string::npos);
  // a command code shows its topic and moves the navigator there
  command_help_callback(2, 0);
  pump_events();
  EXPECT_EQ(w->active_var, 2);
  EXPECT_EQ(selected_row(w), "adf");
  pump_until([] { return false; }, 300); // drawn before the picture is taken
  take_screenshot("help_command_reference");
  // closing empties the role's slot; the next request makes a new window
  vemzo_viewer_destroy(w);
  pump_events();
  EXPECT_EQ(help_window_for_role(ROLE_CMD_HELP), nullptr);
  // 4 is the place of "mean" in the function file, counted from 1, not a command number.
  function_help_callback(4, 0);
  pump_events();
  ViewerWindow *f = help_window_for_role(ROLE_FUNC_HELP);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(selected_row(f), "mean");
}

// Finds a tool button by its exact tooltip. Null covers a missing bar, a widget that is no toolbar
// and a tip that no item has, so a test can also check that a button is not offered.
GtkToolItem *tool_named(GtkWidget *bar, const char *tip) {
  if (bar == nullptr || !GTK_IS_TOOLBAR(bar)) {
    return nullptr;
  }
  int n = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
  for (int i = 0; i < n; i++) {
    GtkToolItem *it = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
    char *t = gtk_widget_get_tooltip_text(GTK_WIDGET(it));
    bool same = t != nullptr && std::string(t) == tip;
    // g_free accepts null, which an item without a tooltip gives.
    g_free(t);
    if (same) {
      return it;
    }
  }
  return nullptr;
}

TEST_F(HelpFiles, ShowEnglishHelpOpensTheSameTopicInEnglish) {
  // only over a translation is English help offered
  command_help_callback(2, 0);
  pump_events();
  ASSERT_NE(help_window_for_role(ROLE_CMD_HELP), nullptr);
  EXPECT_EQ(tool_named(help_window_for_role(ROLE_CMD_HELP)->mbar, "Show English help"), nullptr);

  use_language(SPANISH);
  struct Case {
    int role, en_role;
    const char *topic;
    const char *english;
  };
  const Case cases[] = {
      {ROLE_CMD_HELP, ROLE_CMD_HELP_EN, "boxplot", "Boxplots of series."},
      {ROLE_FUNC_HELP, ROLE_FUNC_HELP_EN, "nobs", "valid observations of a series"},
      {ROLE_GUI_HELP, ROLE_GUI_HELP_EN, "graphing", "Options of plots."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.topic);
    real_do_help(help_attr_from_word(c.topic, c.role, 2), help_attr_from_word(c.topic, c.role, 1),
                 c.role);
    pump_events();
    ViewerWindow *w = help_window_for_role(c.role);
    ASSERT_NE(w, nullptr);
    GtkToolItem *en = tool_named(w->mbar, "Show English help");
    ASSERT_NE(en, nullptr);
    // The tool item is only a container; the button that emits "clicked" is its child.
    g_signal_emit_by_name(gtk_bin_get_child(GTK_BIN(en)), "clicked");
    pump_events();
    ViewerWindow *e = help_window_for_role(c.en_role);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(text_of(e).find(c.english), std::string::npos) << text_of(e);
    // The index is looked up again in the English file, because function topics are numbered by
    // their place in each file and may differ between the two languages.
    EXPECT_EQ(e->active_var, help_attr_from_word(c.topic, c.en_role, 2));
  }
}

TEST_F(HelpFiles, HelpButtonsAndCodesWithoutTopics) {
  {
    Boxes boxes;
    show_gui_help(301);
    // The box is waited for through the event loop instead of being expected as soon as the call
    // returns.
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], "Sorry, no help is available");
    // Position -1 stands for a topic that is known but has no text, and gives a different message
    // from an unknown code.
    real_do_help(0, -1, ROLE_CMD_HELP);
    ASSERT_TRUE(pump_until([&] { return boxes.texts.size() == 2; }));
    EXPECT_EQ(boxes.texts[1], "Sorry, this item not yet implemented!");
  }
  EXPECT_EQ(help_window_for_role(ROLE_GUI_HELP), nullptr);
  EXPECT_EQ(help_window_for_role(ROLE_CMD_HELP), nullptr);

  // a dialog's Help button opens its topic
  GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  GtkWidget *help = context_help_button(box, 172);
  EXPECT_TRUE(gtk_button_box_get_child_secondary(GTK_BUTTON_BOX(box), help));
  gtk_button_clicked(GTK_BUTTON(help));
  pump_events();
  ViewerWindow *g = help_window_for_role(ROLE_GUI_HELP);
  ASSERT_NE(g, nullptr);
  // The window records the topic's index, not the code asked for: code 172 leads to "boxplots",
  // whose index is 13.
  EXPECT_EQ(g->active_var, 13);
  EXPECT_NE(text_of(g).find("Boxplot dialog."), std::string::npos);
  gtk_widget_destroy(box);

  // the menus' actions
  GtkAction *pkg = gtk_action_new("PkgHelp", "Package help", nullptr, nullptr);
  display_text_help(pkg);
  pump_events();
  EXPECT_EQ(g->active_var, 296);
  g_object_unref(pkg);
  display_text_help(nullptr);
  pump_events();
  ASSERT_NE(help_window_for_role(ROLE_CMD_HELP), nullptr);
  EXPECT_EQ(help_window_for_role(ROLE_CMD_HELP)->active_var, 0);
}

// ---- Help-query mode in a script editor -------------------------------------------

// A left click at the character offset of the view's text, pressed and
// released through GTK's own event path.
void click_at(GtkWidget *view, int offset) {
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(b, &it, offset);
  GdkRectangle r;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &it, &r);
  int x = 0, y = 0;
  // The character's rectangle is in buffer coordinates, while events carry coordinates of the text
  // window. Two pixels in from the left and half the height down put the click inside the
  // character instead of on its edge.
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, r.x + 2,
                                        r.y + r.height / 2, &x, &y);
  GdkWindow *win = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent *ev = gdk_event_new(type);
    // Freeing the event drops a reference to its window, so the event is given one of its own;
    // without it the view's window would lose a reference with each click.
    ev->button.window = GDK_WINDOW(g_object_ref(win));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = 1;
    // GTK reads the pointer device from button events, and an event built by hand has none until
    // it is set.
    gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    gtk_widget_event(view, ev);
    gdk_event_free(ev);
    pump_events();
  }
}

TEST_F(HelpFiles, ClickInHelpQueryModeShowsTheWordsTopic) {
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "y = $nobs + mean(x)\nadf 2 y\n", nullptr);
  ASSERT_NE(ed, nullptr);
  viewers.push_back(ed);
  // Character positions and the text window are usable for a click only after the view has been
  // mapped.
  pump_until([&] { return gtk_widget_get_mapped(ed->text) != FALSE; });
  struct Case {
    int offset;
    int role;
    const char *body;
  };
  // Offsets count from 0 over both lines: "$nobs" covers 4 to 8, "mean" 12 to 15, and "adf" begins
  // at 20 after the newline at 19. Each click falls inside its word, so the word must be found in
  // both directions from there.
  const Case cases[] = {
      {6, ROLE_FUNC_HELP, "Number of observations in the last model."}, // $nobs
      {14, ROLE_FUNC_HELP, "Arithmetic mean."},                         // mean(
      {21, ROLE_CMD_HELP, "Augmented Dickey-Fuller test."},             // adf
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    // a plain click shows nothing
    click_at(ed->text, c.offset);
    EXPECT_EQ(help_window_for_role(c.role), nullptr);
    GtkToolItem *query = tool_named(ed->mbar, "Help on command");
    ASSERT_NE(query, nullptr);
    g_signal_emit_by_name(gtk_bin_get_child(GTK_BIN(query)), "clicked");
    EXPECT_TRUE(ed->flags & VWIN_FLAG_HELP_QUERY);
    click_at(ed->text, c.offset);
    // The mode serves one click and then switches itself off, so the button has to be pressed
    // again for each case.
    EXPECT_FALSE(ed->flags & VWIN_FLAG_HELP_QUERY);
    ViewerWindow *h = help_window_for_role(c.role);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(text_of(h).find(c.body), std::string::npos) << text_of(h);
    // The first two cases share a role, so the window has to go before the next plain click can be
    // shown to open nothing.
    vemzo_viewer_destroy(h);
    pump_events();
  }
  // F1 asks at the keyboard's cursor; a word without a topic is said to be one
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), "nosuch\n", -1);
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), &start);
  gtk_text_buffer_place_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), &start);
  Boxes boxes;
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ed->text)));
  ev->key.keyval = GDK_KEY_F1;
  gdk_event_set_device(
      ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(ed->text, ev);
  gdk_event_free(ev);
  ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts[0], "Sorry, help not found");
  EXPECT_FALSE(ed->flags & VWIN_FLAG_HELP_QUERY);
  // Takes back the mark for unsaved changes, so that the editor does not end the test looking like
  // a script still to be saved.
  ed->flags &= ~VWIN_FLAG_CHANGED;
}

// ---- Every help code the program passes reaches a topic of the installed help ------

// Numbers of the named codes the sources use (enumerators "NAME = number").
std::map<std::string, int> named_codes(const std::string &root) {
  std::map<std::string, int> out;
  // Needs a name of at least two characters in capitals, digits or underscores and a plain decimal
  // number: "NAME = 12" matches, while a negative or hexadecimal value and an enumerator without a
  // number do not.
  const std::regex def(R"(\b([A-Z][A-Z0-9_]+)\s*=\s*([0-9]+)\b)");
  for (const char *h : {"commands/library.h", "libvemzo/include/vemzo/command.h",
                        "core/fileselect.h", "windows/viewers.h"}) {
    std::string text;
    if (!read_text_file(root + "/" + h, text)) {
      continue;
    }
    for (std::sregex_iterator m(text.begin(), text.end(), def), end; m != end; ++m) {
      // emplace keeps the first number found for a name, so the order of the headers decides if
      // two of them define it.
      out.emplace((*m)[1], std::stoi((*m)[2]));
    }
  }
  return out;
}

// The codes passed as literals or named constants to show_gui_help and
// context_help_button in the sources, with where they stand.
std::map<int, std::string> codes_in_sources(const std::string &root) {
  std::map<std::string, int> names = named_codes(root);
  std::map<int, std::string> out;
  // Captures one number or name that stands directly before the closing bracket:
  // "context_help_button(box, 172)" gives 172. The first argument may run over a line break but
  // may not contain commas or brackets, so a call nested there is passed over.
  const std::regex call(
      R"((?:show_gui_help\s*\(|context_help_button\s*\([^,()]+,)\s*([A-Za-z_0-9]+)\s*\))");
  for (const char *dir : {"core", "windows", "commands", "selector", "models", "plots", "data",
                          "dialogs", "packages", "editor"}) {
    GDir *d = g_dir_open((root + "/" + dir).c_str(), 0, nullptr);
    if (d == nullptr) {
      continue;
    }
    while (const char *n = g_dir_read_name(d)) {
      std::string name = n;
      // The length is tested first because size() - 4 would wrap around for a shorter name.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".cpp") != 0) {
        continue;
      }
      std::string text;
      read_text_file(root + "/" + dir + "/" + name, text);
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        std::string arg = (*m)[1];
        // Stays -1 for a name that is not a known constant, such as a variable or a parameter, and
        // those calls are left out since their code cannot be read from the text.
        int code = -1;
        if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
          code = std::stoi(arg);
        } else if (names.count(arg)) {
          code = names[arg];
        }
        if (code > 0) {
          // Only the first place found for a code is kept, which is enough to trace a failure.
          out.emplace(code, std::string(dir) + "/" + name + ": " + arg);
        }
      }
    }
    g_dir_close(d);
  }
  return out;
}

TEST_F(HelpFiles, EveryCodeTheProgramPassesHasAnInstalledTopic) {
  const std::string root = fixture_path("../..");
  // Undoes the fixture folder chosen in SetUp, so that the lookups below read the installed help;
  // TearDown resets the same state afterwards.
  vemzo_set_helpdir(nullptr);
  force_language(VEMZO_LANG_ENGLISH);
  helpfile_init();
  help_topics_trees_reset();
  std::string gui = std::string(vemzo_home()) + "help/guihelp.txt";
  if (!g_file_test(gui.c_str(), G_FILE_TEST_EXISTS)) {
    GTEST_SKIP() << "the installation has no GUI help yet";
  }
  std::map<int, std::string> codes = codes_in_sources(root);
  // the scan must see a known caller (the lag dialog's Help button)
  EXPECT_TRUE(codes.count(242)) << "no caller of code 242 found";
  for (const auto &[code, where] : codes) {
    int idx = 0, role = 0;
    EXPECT_GT(gui_help_pos(code, &idx, &role), 0) << "code " << code << " (" << where << ")";
  }
  // every word of the code table has its topic too
  for (int i = 1; gui_help_items[i].code >= 0; i++) {
    int idx = 0, role = 0;
    EXPECT_GT(gui_help_pos(gui_help_items[i].code, &idx, &role), 0) << gui_help_items[i].word;
  }
}

} // namespace
