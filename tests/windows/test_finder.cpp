// Searching in viewers: the case rule, text and list searches, the raw
// help-text scan behind "all pages", finder entries and the footer bar, the
// shared find dialog and the find-and-replace dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <vemzo/help.h>
#include <vemzo/lang.h>

#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_fixture.h"
#include "tests/windows/viewer_keys.h"
#include "windows/finder.h"
#include "windows/helpsys.h"
#include "windows/textbuf.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

GtkTextBuffer *buf_of(ViewerWindow *v) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text));
}

std::string all_text(ViewerWindow *v) {
  GtkTextIter a;
  GtkTextIter b;
  gtk_text_buffer_get_bounds(buf_of(v), &a, &b);
  char *s = gtk_text_buffer_get_text(buf_of(v), &a, &b, TRUE);
  std::string r(s);
  g_free(s);
  return r;
}

// The selected text and the character offset where it starts (-1: none).
std::pair<std::string, int> selection(ViewerWindow *v) {
  GtkTextIter a;
  GtkTextIter b;
  if (!gtk_text_buffer_get_selection_bounds(buf_of(v), &a, &b)) {
    return {"", -1};
  }
  char *s = gtk_text_buffer_get_text(buf_of(v), &a, &b, TRUE);
  std::string r(s);
  g_free(s);
  return {r, gtk_text_iter_get_offset(&a)};
}

void set_cursor(ViewerWindow *v, int offset) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(buf_of(v), &it, offset);
  gtk_text_buffer_place_cursor(buf_of(v), &it);
}

void select_chars(ViewerWindow *v, int from, int to) {
  GtkTextIter a;
  GtkTextIter b;
  gtk_text_buffer_get_iter_at_offset(buf_of(v), &a, from);
  gtk_text_buffer_get_iter_at_offset(buf_of(v), &b, to);
  gtk_text_buffer_select_range(buf_of(v), &a, &b);
}

bool has_error_style(GtkWidget *w) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(w), "error");
}

// The first widget under w (w included) that satisfies pred.
GtkWidget *find_widget(GtkWidget *w, const std::function<bool(GtkWidget *)> &pred) {
  if (pred(w)) {
    return w;
  }
  if (!GTK_IS_CONTAINER(w)) {
    return nullptr;
  }
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget *found = nullptr;
  for (GList *l = kids; l != nullptr && found == nullptr; l = l->next) {
    found = find_widget(GTK_WIDGET(l->data), pred);
  }
  g_list_free(kids);
  return found;
}

GtkWidget *button_labelled(GtkWidget *w, const char *label) {
  return find_widget(w, [label](GtkWidget *c) {
    return GTK_IS_BUTTON(c) && gtk_button_get_label(GTK_BUTTON(c)) != nullptr &&
           std::string(gtk_button_get_label(GTK_BUTTON(c))) == label;
  });
}

GtkWidget *named(GtkWidget *w, const char *name) {
  return find_widget(w,
                     [name](GtkWidget *c) { return std::string(gtk_widget_get_name(c)) == name; });
}

GtkWidget *toggle_labelled(GtkWidget *w, const char *label) {
  return find_widget(w, [label](GtkWidget *c) {
    return GTK_IS_CHECK_BUTTON(c) && gtk_button_get_label(GTK_BUTTON(c)) != nullptr &&
           std::string(gtk_button_get_label(GTK_BUTTON(c))) == label;
  });
}

// Lets the windows draw before a screenshot is taken.
std::string shot(const std::string &name) {
  const gint64 until = g_get_monotonic_time() + 400000;
  while (g_get_monotonic_time() < until) {
    pump_events();
    g_usleep(20000);
  }
  return take_screenshot(name);
}

// The open toplevel with that title, or NULL.
GtkWidget *toplevel_titled(const char *title) {
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  return found;
}

int shown_toplevels_titled(const char *title) {
  GList *tops = gtk_window_list_toplevels();
  int n = 0;
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    n += t != nullptr && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data));
  }
  g_list_free(tops);
  return n;
}

class Finder : public ViewerFixture {
protected:
  void TearDown() override {
    if (find_dialog != nullptr) {
      gtk_widget_destroy(find_dialog);
    }
    ViewerFixture::TearDown();
  }
  // A shown viewer of the role with a read-only text (or an editable source
  // view, which keeps an undo history) holding text.
  ViewerWindow *text_viewer(const std::string &text, int role = ROLE_TEXT_VIEW, bool source = false,
                            unsigned flags = 0) {
    preset_viewer_flag(flags);
    ViewerWindow *v = vemzo_viewer_new(role, "vemzo: finder test", nullptr);
    viewers.push_back(v);
    if (source) {
      GtkSourceBuffer *sbuf = gtk_source_buffer_new(nullptr);
      v->text = gtk_source_view_new_with_buffer(sbuf);
      v->source_buffer = sbuf;
      g_object_unref(sbuf);
      gtk_source_buffer_begin_not_undoable_action(sbuf);
      gtk_text_buffer_set_text(GTK_TEXT_BUFFER(sbuf), text.c_str(), -1);
      gtk_source_buffer_end_not_undoable_action(sbuf);
    } else {
      create_text(v, 60, 200, 0, FALSE);
      gtk_text_buffer_set_text(buf_of(v), text.c_str(), -1);
    }
    text_table_setup(v->vbox, v->text);
    set_cursor(v, 0);
    gtk_window_set_default_size(GTK_WINDOW(v->window), 480, 260);
    gtk_widget_show_all(v->window);
    pump_until([&] { return gtk_widget_get_mapped(v->text); });
    return v;
  }
  // A toolbar row with a finder entry, as a toolbar gives it to the viewer.
  static void add_toolbar_finder(ViewerWindow *v) {
    v->mbar = vemzo_toolbar_new(nullptr);
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(hbox), v->mbar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(v->vbox), hbox, FALSE, FALSE, 0);
    vwin_add_finder(v);
    gtk_widget_show_all(hbox);
  }
  // A list viewer (not shown) of the role over rows of {id, name, label}.
  ViewerWindow *list_viewer(int role, const std::vector<std::vector<std::string>> &rows) {
    ViewerWindow *v = vwin_new(role, nullptr);
    lists.push_back(v);
    GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    for (const auto &r : rows) {
      GtkTreeIter it;
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, r[0].c_str(), 1, r[1].c_str(), 2, r[2].c_str(), -1);
    }
    v->listbox = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_ref_sink(v->listbox);
    g_object_unref(store);
    return v;
  }
  ~Finder() override {
    for (ViewerWindow *v : lists) {
      g_object_unref(v->listbox);
      v->listbox = nullptr;
      free_windata(nullptr, v);
    }
  }
  std::vector<ViewerWindow *> lists;
};

// ---- Case rule and text search ------------------------------------------------

TEST(FinderCaseRule, UpperCaseCharacterMakesTheSearchCaseSensitive) {
  struct Case {
    const char *needle;
    bool sensitive;
  } cases[] = {
      {"abc", false}, {"Abc", true},   {"abC", true},  {"a1_b", false},
      {"", false},    {"déjà", false}, {"Déjà", true}, {"ÉCU", true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(needle_is_case_sensitive(c.needle), c.sensitive) << c.needle;
  }
}

TEST_F(Finder, TextSearchFollowsTheCaseRuleAndFindsEveryKindOfMatch) {
  struct Case {
    const char *text;
    const char *needle;
    int at; // character offset of the match, -1 for none
  } cases[] = {
      {"x = ABC + 1\n", "abc", 4},              // lower case ignores case
      {"x = abc + 1\n", "Abc", -1},             // an upper-case letter makes it exact
      {"x = aBc + Abc\n", "Abc", 10},           // exact match further on
      {"line one\nend of text", "of text", 13}, // ends at the very end, no newline
      {"prix: 3€, café déjà vu", "déjà", 15},   // multi-byte characters before and in it
      {"αβγ ΑΒΓ", "ΑΒΓ", 4},
      {"two\nlines\n", "o\nli", 2}, // across a line end
  };
  for (const auto &c : cases) {
    ViewerWindow *v = text_viewer(c.text);
    const bool cs = needle_is_case_sensitive(c.needle);
    const int r = real_find_in_text(GTK_TEXT_VIEW(v->text), c.needle, cs, false);
    EXPECT_EQ(r, c.at >= 0 ? 1 : 0) << c.text << " / " << c.needle;
    if (c.at >= 0) {
      auto [sel, off] = selection(v);
      EXPECT_EQ(off, c.at) << c.needle;
      EXPECT_EQ(g_utf8_strlen(sel.c_str(), -1), g_utf8_strlen(c.needle, -1)) << c.needle;
      // the cursor is at the start of the match
      GtkTextIter ins;
      gtk_text_buffer_get_iter_at_mark(buf_of(v), &ins, gtk_text_buffer_get_insert(buf_of(v)));
      EXPECT_EQ(gtk_text_iter_get_offset(&ins), c.at);
    }
  }
}

TEST_F(Finder, RepeatedSearchMovesOnAndWrapsUnlessToldNot) {
  ViewerWindow *v = text_viewer("one two one\nthree one");
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(real_find_in_text(GTK_TEXT_VIEW(v->text), "one", false, false), 1);
    seen.push_back(selection(v).second);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 8, 18, 0}));
  // without wrapping the last match is the end
  set_cursor(v, 19);
  EXPECT_EQ(real_find_in_text(GTK_TEXT_VIEW(v->text), "one", false, true), 0);
}

// ---- List search ----------------------------------------------------------------

TEST_F(Finder, ListSearchStartsAfterTheCurrentRowAndWrapsPastTheConstant) {
  const std::vector<std::vector<std::string>> main_rows = {
      {"0", "const", "auto-generated constant"},
      {"1", "x1", "first"},
      {"2", "y", "second"},
      {"3", "x2", "third"},
      {"4", "z", "last"},
  };
  struct Case {
    int role;
    int current;
    const char *needle;
    int found_row; // -1: nothing found
  } cases[] = {
      // row 0 current: rows 1 to the end, row 0 never
      {ROLE_DATA_FILES, 0, "const", -1},
      {ROLE_DATA_FILES, 0, "x2", 3},
      // main window, first series current: rows 2 on, no wrap
      {ROLE_MAIN_WINDOW, 1, "x1", -1},
      {ROLE_MAIN_WINDOW, 1, "x", 3},
      // a later row current: wraps once to row 1, never to the constant
      {ROLE_MAIN_WINDOW, 3, "x1", 1},
      {ROLE_MAIN_WINDOW, 3, "const", -1},
      {ROLE_MAIN_WINDOW, 2, "y", 2}, // the current row only after the wrap
      // the last row current: from row 0
      {ROLE_MAIN_WINDOW, 4, "const", 0},
      {ROLE_DATA_FILES, 4, "gdp", -1},
      // the label column counts in the main window, ASCII case ignored
      {ROLE_MAIN_WINDOW, 0, "THIRD", -1},
      {ROLE_MAIN_WINDOW, 0, "third", 3},
      // other lists compare columns 1 and 0
      {ROLE_DATA_FILES, 0, "4", 4},
      {ROLE_DATA_FILES, 0, "last", -1},
  };
  for (const auto &c : cases) {
    ViewerWindow *v = list_viewer(c.role, main_rows);
    v->active_var = c.current;
    const int r = real_find_in_listbox(v, c.needle, needle_is_case_sensitive(c.needle), false);
    EXPECT_EQ(r, c.found_row >= 0 ? 1 : 0)
        << "role " << c.role << " current " << c.current << " needle " << c.needle;
    EXPECT_EQ(v->active_var, c.found_row >= 0 ? c.found_row : c.current) << c.needle;
  }
}

TEST_F(Finder, VariableNamesOnlyComparesTheNameColumn) {
  ViewerWindow *v = list_viewer(ROLE_MAIN_WINDOW, {{"0", "const", ""},
                                                   {"1", "income", "gdp per head"},
                                                   {"2", "gdp", "output"},
                                                   {"3", "GDPq", "quarterly"}});
  v->active_var = 0;
  EXPECT_EQ(real_find_in_listbox(v, "gdp", true, true), 1);
  EXPECT_EQ(v->active_var, 2); // not row 1, whose label holds it
  v->active_var = 0;
  EXPECT_EQ(real_find_in_listbox(v, "GDP", true, true), 1);
  EXPECT_EQ(v->active_var, 3);
}

TEST_F(Finder, ListsWithoutModelOrStringColumnsAreLeftAlone) {
  ViewerWindow *none = vwin_new(ROLE_DBN_PROVIDERS, nullptr);
  EXPECT_EQ(real_find_in_listbox(none, "x", false, false), 0);
  free_windata(nullptr, none);
  // a browser whose columns are not text does not crash the search
  ViewerWindow *v = vwin_new(ROLE_DBN_SERIES, nullptr);
  GtkListStore *store = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_DOUBLE);
  GtkTreeIter it;
  gtk_list_store_append(store, &it);
  gtk_list_store_set(store, &it, 0, 1, 1, 2.0, -1);
  v->listbox = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_ref_sink(v->listbox);
  g_object_unref(store);
  EXPECT_EQ(real_find_in_listbox(v, "1", false, false), 0);
  g_object_unref(v->listbox);
  v->listbox = nullptr;
  free_windata(nullptr, v);
}

TEST_F(Finder, DbnomicsBrowsersOfferTheirScopesAndSearchTheWindowOnTheFirst) {
  struct Case {
    int role;
    std::vector<std::string> scopes;
  } cases[] = {
      {ROLE_DBN_PROVIDERS, {"this window", "selected provider", "all DB.NOMICS"}},
      {ROLE_DBN_CATEGORIES, {"this window", "this provider"}},
      {ROLE_DBN_DATASETS, {"this window", "selected dataset"}},
      {ROLE_DBN_SERIES, {"this window", "this dataset"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.role);
    ViewerWindow *v = text_viewer("", c.role);
    GtkListStore *store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    GtkTreeIter it;
    for (const char *code : {"AMECO", "ECB", "IMF"}) {
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, code, 1, "provider", -1);
    }
    // a browser shows its list, not a text
    gtk_widget_destroy(gtk_widget_get_parent(v->text));
    v->text = nullptr;
    v->listbox = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_box_pack_start(GTK_BOX(v->vbox), v->listbox, TRUE, TRUE, 0);
    add_toolbar_finder(v);
    auto *combo = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(v->finder), "scope-combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(v->finder)), 28);
    GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    std::vector<std::string> labels;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
      char *t = nullptr;
      gtk_tree_model_get(m, &it, 0, &t, -1);
      labels.push_back(t);
      g_free(t);
    }
    EXPECT_EQ(labels, c.scopes);
    // "this window": the list is searched
    v->active_var = 0;
    gtk_entry_set_text(GTK_ENTRY(v->finder), "IMF");
    gtk_widget_activate(v->finder);
    EXPECT_EQ(v->active_var, 2);
    // another scope asks the DB.NOMICS service, which the program lacks yet
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
    Boxes boxes;
    v->active_var = 0;
    gtk_widget_activate(v->finder);
    pump_until([&] { return !boxes.texts.empty(); });
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Searching DB.NOMICS is not available yet");
    EXPECT_EQ(v->active_var, 0); // the window was not searched instead
  }
}

TEST_F(Finder, PackageIsFoundByItsNameInColumnZero) {
  ViewerWindow *v = list_viewer(
      ROLE_LOCAL_PACKAGES, {{"armax", "1.0", ""}, {"Gig", "2.1", ""}, {"gig_extra", "0.3", ""}});
  EXPECT_EQ(find_package_in_viewer(v, "gig"), 1);
  EXPECT_EQ(v->active_var, 2); // case-sensitive: not "Gig"
  EXPECT_EQ(find_package_in_viewer(v, "nothere"), 0);
}

// ---- Raw help text ("all pages") ----------------------------------------------

TEST(FinderHelpText, AllPagesScanSkipsTheCurrentTopicIsCaseSensitiveAndWraps) {
  const std::string text = "preamble foo\n"
                           "# alpha Estimation\nAlpha uses foo here.\n"
                           "# beta Tests\nBeta shows <@lit=\"Foo\"> only.\n"
                           "# gamma Tests\ngamma: foo\n";
  const long alpha = static_cast<long>(text.find("# alpha"));
  const long beta = static_cast<long>(text.find("# beta"));
  const long gamma = static_cast<long>(text.find("# gamma"));
  struct Case {
    long current;
    const char *needle;
    long topic;
  } cases[] = {
      {alpha, "foo", gamma},  // beta's "Foo" differs in case; alpha itself is skipped
      {gamma, "foo", 0},      // wraps to the top: the text before the first topic
      {beta, "Foo", -1},      // only in the current topic
      {gamma, "<@lit", beta}, // mark-up is searched as it stands
      {0, "Alpha", alpha},    // from the index page
      {0, "preamble", -1},
      {alpha, "gamma: foo\n", gamma}, // at the very end of the text
      {alpha, "here.\n# beta", -1},   // starts in the current topic
      {beta, "here.\n# beta", alpha}, // a match counts where it begins
  };
  for (const auto &c : cases) {
    EXPECT_EQ(help_text_find_topic(text.c_str(), c.current, c.needle), c.topic)
        << "from " << c.current << " needle " << c.needle;
  }
  // "##" lines and "#word" lines do not start topics for the scan
  const std::string odd =
      "intro\n# first Tests\nx\n## not a topic\nfoo\n#nospace foo\n# second Tests\nbar\n";
  const long first = static_cast<long>(odd.find("# first"));
  const long second = static_cast<long>(odd.find("# second"));
  EXPECT_EQ(help_text_find_topic(odd.c_str(), second, "foo"), first);
  EXPECT_EQ(help_text_find_topic(odd.c_str(), first, "foo"), -1);
}

// ---- Finder entries, the footer bar and the not-found notice ---------------------

TEST_F(Finder, NotFoundNoticeMarksTheEntryUntilTheNextEdit) {
  ViewerWindow *v = text_viewer("nothing to see\n", ROLE_SCRIPT_VIEW);
  add_toolbar_finder(v);
  ASSERT_NE(v->finder, nullptr);
  gtk_entry_set_text(GTK_ENTRY(v->finder), "absent");
  gtk_widget_activate(v->finder);
  pump_events();
  EXPECT_TRUE(has_error_style(v->finder));
  EXPECT_TRUE(gtk_widget_has_focus(v->finder));
  int s = 0;
  int e = 0;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(v->finder), &s, &e));
  EXPECT_EQ(e - s, 6);
  EXPECT_EQ(needle, "absent");
  gtk_entry_set_text(GTK_ENTRY(v->finder), "see");
  EXPECT_FALSE(has_error_style(v->finder));
  gtk_widget_activate(v->finder);
  EXPECT_EQ(selection(v).first, "see");
}

TEST_F(Finder, CtrlGInTheFinderSelectsTheNextMatchAndWraps) {
  ViewerWindow *v = text_viewer("abc x abc y ABC\n", ROLE_SCRIPT_VIEW);
  add_toolbar_finder(v);
  pump_until([&] { return gtk_widget_get_mapped(v->finder); });
  gtk_widget_grab_focus(v->finder);
  gtk_entry_set_text(GTK_ENTRY(v->finder), "abc");
  gtk_widget_activate(v->finder);
  std::vector<int> seen{selection(v).second};
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(send_key(v->finder, GDK_KEY_g, GDK_CONTROL_MASK));
    seen.push_back(selection(v).second);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 6, 12, 0}));
}

TEST_F(Finder, FooterBarOpensOnFindAndEscapeHidesItClearingTheErrorStyle) {
  ViewerWindow *v =
      text_viewer("series y = x + 1\n", ROLE_SCRIPT_EDITOR, true, VWIN_FLAG_FOOTER_FINDER);
  text_find(nullptr, v);
  ASSERT_NE(v->finder, nullptr);
  GtkWidget *bar = gtk_widget_get_parent(v->finder);
  ASSERT_TRUE(GTK_IS_BOX(bar));
  EXPECT_EQ(gtk_widget_get_parent(bar), v->vbox); // at the foot of the window
  EXPECT_EQ(find_dialog, nullptr);
  pump_until([&] { return gtk_widget_has_focus(v->finder); });
  EXPECT_TRUE(gtk_widget_has_focus(v->finder));
  gtk_entry_set_text(GTK_ENTRY(v->finder), "nowhere");
  gtk_widget_activate(v->finder);
  EXPECT_TRUE(has_error_style(v->finder));
  shot("finder_footer_not_found");
  EXPECT_TRUE(send_key(v->finder, GDK_KEY_Escape));
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  EXPECT_FALSE(has_error_style(v->finder));
  EXPECT_TRUE(gtk_widget_has_focus(v->text)); // back to the editor
  // a second Find shows the same bar again
  GtkWidget *entry = v->finder;
  text_find(nullptr, v);
  EXPECT_EQ(v->finder, entry);
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  gtk_entry_set_text(GTK_ENTRY(v->finder), "X"); // exact: the text has only "x"
  gtk_widget_activate(v->finder);
  EXPECT_TRUE(has_error_style(v->finder));
  gtk_entry_set_text(GTK_ENTRY(v->finder), "x");
  gtk_widget_activate(v->finder);
  EXPECT_EQ(selection(v), std::make_pair(std::string("x"), 11));
}

TEST_F(Finder, TypingInAReadOnlyViewerGoesToItsFinderOnlyWhileTheBarShows) {
  ViewerWindow *v = text_viewer("plain text\n", ROLE_TEXT_VIEW, false, VWIN_FLAG_FOOTER_FINDER);
  text_find(nullptr, v);
  ASSERT_NE(v->finder, nullptr);
  GdkEventKey key{};
  key.type = GDK_KEY_PRESS;
  key.keyval = GDK_KEY_a;
  gtk_widget_grab_focus(v->text);
  EXPECT_TRUE(catch_viewer_key(v->window, &key, v));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(v->finder)), "a");
  // hidden, the bar takes no keys
  gtk_widget_hide(gtk_widget_get_parent(v->finder));
  gtk_entry_set_text(GTK_ENTRY(v->finder), "");
  gtk_widget_grab_focus(v->text);
  EXPECT_FALSE(catch_viewer_key(v->window, &key, v));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(v->finder)), "");
}

// ---- The shared find dialog ----------------------------------------------------

TEST_F(Finder, FindDialogFollowsTheViewerItIsBoundToAndSearchesInItsManner) {
  ViewerWindow *text = text_viewer("alpha beta gamma\n");
  ViewerWindow *list =
      list_viewer(ROLE_MAIN_WINDOW, {{"0", "const", ""}, {"1", "alpha", ""}, {"2", "gamma", ""}});
  needle = "gamma";
  text_find(nullptr, text);
  ASSERT_NE(find_dialog, nullptr);
  GtkWidget *dlg = find_dialog;
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: find");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(find_entry)), "gamma");
  EXPECT_EQ(toggle_labelled(dlg, "Variable names only (case sensitive)"), nullptr);
  gtk_button_clicked(GTK_BUTTON(button_labelled(dlg, "gtk-find")));
  EXPECT_EQ(selection(text), std::make_pair(std::string("gamma"), 11));

  // bound to the list: the same dialog now searches rows
  list->active_var = 0;
  listbox_find(nullptr, list);
  EXPECT_EQ(find_dialog, dlg);
  EXPECT_EQ(g_object_get_data(G_OBJECT(dlg), "windat"), list);
  gtk_entry_set_text(GTK_ENTRY(find_entry), "alpha");
  gtk_widget_activate(find_entry);
  EXPECT_EQ(list->active_var, 1);
  // the text was not touched by the list search
  EXPECT_EQ(selection(text).second, 11);

  // back to the text: Ctrl+G in the entry runs the text search again
  text_find(nullptr, text);
  EXPECT_EQ(find_dialog, dlg);
  set_cursor(text, 0);
  EXPECT_TRUE(send_key(find_entry, GDK_KEY_G, GDK_CONTROL_MASK));
  EXPECT_EQ(selection(text), std::make_pair(std::string("alpha"), 0));
  text_find_again(nullptr, text);
  EXPECT_EQ(selection(text).second, 0); // the only "alpha": wrapped onto itself
  gtk_entry_set_text(GTK_ENTRY(find_entry), "delta");
  gtk_widget_activate(find_entry);
  EXPECT_TRUE(has_error_style(find_entry));

  // the dialog goes with the window it is bound to
  vemzo_viewer_destroy(text);
  viewers.clear();
  pump_events();
  EXPECT_EQ(find_dialog, nullptr);
}

TEST_F(Finder, MainWindowDialogOffersNamesOnly) {
  ViewerWindow *v = text_viewer("", ROLE_TEXT_VIEW);
  // a list viewer with a window, standing in for the main window's list
  v->role = ROLE_MAIN_WINDOW;
  GtkListStore *store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  const char *rows[][3] = {{"0", "const", ""}, {"1", "w", "GDP index"}, {"2", "GDP", ""}};
  for (auto &r : rows) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, r[0], 1, r[1], 2, r[2], -1);
  }
  v->listbox = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_box_pack_start(GTK_BOX(v->vbox), v->listbox, TRUE, TRUE, 0);
  gtk_widget_show_all(v->window);
  v->active_var = 0;
  listbox_find(nullptr, v);
  ASSERT_NE(find_dialog, nullptr);
  GtkWidget *check = toggle_labelled(find_dialog, "Variable names only (case sensitive)");
  ASSERT_NE(check, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  gtk_entry_set_text(GTK_ENTRY(find_entry), "GDP");
  gtk_widget_activate(find_entry);
  EXPECT_EQ(v->active_var, 2);
  gtk_widget_destroy(find_dialog);
  v->role = ROLE_TEXT_VIEW;
}

// ---- Help windows --------------------------------------------------------------

// The command reference of a small fixture help file: topics adf, ols, omit
// and summary.
class HelpFinder : public Finder {
protected:
  void SetUp() override {
    Finder::SetUp();
    vemzo_set_helpdir(fixture_path("finder_help").c_str());
    force_language(VEMZO_LANG_ENGLISH);
    helpfile_init();
    help_topics_trees_reset();
  }
  void TearDown() override {
    if (ViewerWindow *w = help_window_for_role(ROLE_CMD_HELP)) {
      vemzo_viewer_destroy(w);
    }
    pump_events();
    Finder::TearDown();
    vemzo_set_helpdir(nullptr);
    force_language(0);
    helpfile_init();
    help_topics_trees_reset();
  }
  static int topic_index(const char *name) { return help_attr_from_word(name, ROLE_CMD_HELP, 2); }
  ViewerWindow *help_at(const char *topic) {
    if (topic == nullptr) {
      real_do_help(0, 0, ROLE_CMD_HELP);
    } else {
      real_do_help(topic_index(topic), help_attr_from_word(topic, ROLE_CMD_HELP, 1), ROLE_CMD_HELP);
    }
    pump_events();
    ViewerWindow *w = help_window_for_role(ROLE_CMD_HELP);
    EXPECT_NE(w, nullptr);
    EXPECT_NE(w == nullptr ? nullptr : w->finder, nullptr);
    return w;
  }
  static void scope(ViewerWindow *w, int choice) {
    auto *combo = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(w->finder), "scope-combo"));
    ASSERT_NE(combo, nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), choice);
  }
  static void search(ViewerWindow *w, const char *what) {
    gtk_entry_set_text(GTK_ENTRY(w->finder), what);
    gtk_widget_activate(w->finder);
    pump_events();
  }
};

TEST_F(HelpFinder, AllPagesMovesToTheNextTopicWhoseRawTextHoldsTheWordAndWraps) {
  ViewerWindow *w = help_at(nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_GT(topic_index("adf"), 0);
  scope(w, 1);
  EXPECT_NE(g_object_get_data(G_OBJECT(w->finder), "search-all"), nullptr);
  search(w, "Cointegration");
  EXPECT_EQ(w->active_var, topic_index("adf"));
  EXPECT_EQ(selection(w).first, "Cointegration");
  EXPECT_FALSE(has_error_style(w->finder));
  shot("finder_help_all_pages");
  // summary holds only "cointegration": case counts, so nothing further
  search(w, "Cointegration");
  EXPECT_EQ(w->active_var, topic_index("adf"));
  EXPECT_TRUE(has_error_style(w->finder));
  // from the last topic the scan wraps to the first
  w = help_at("summary");
  scope(w, 1);
  search(w, "Augmented");
  EXPECT_EQ(w->active_var, topic_index("adf"));
  EXPECT_EQ(selection(w).first, "Augmented");
  // the raw text is scanned, mark-up and all: the topic opens although its
  // page does not show the quotes
  search(w, "=\"--wald\"");
  EXPECT_EQ(w->active_var, topic_index("omit"));
  EXPECT_TRUE(has_error_style(w->finder));
  // "this page" stays on the page
  scope(w, 0);
  search(w, "Augmented");
  EXPECT_EQ(w->active_var, topic_index("omit"));
  EXPECT_TRUE(has_error_style(w->finder));
}

TEST_F(HelpFinder, ACommandNameNotOnThePageOpensItsTopic) {
  ViewerWindow *w = help_at("adf");
  ASSERT_NE(w, nullptr);
  search(w, "unit"); // on the page: found there, no jump
  EXPECT_EQ(w->active_var, topic_index("adf"));
  EXPECT_EQ(selection(w).first, "unit");
  search(w, "summary");
  EXPECT_EQ(w->active_var, topic_index("summary"));
  EXPECT_FALSE(has_error_style(w->finder));
  // a word that is neither on the page nor a command
  search(w, "zzzz");
  EXPECT_EQ(w->active_var, topic_index("summary"));
  EXPECT_TRUE(has_error_style(w->finder));
}

TEST_F(HelpFinder, TabCompletesACommandOnlyOnTheIndexPage) {
  ViewerWindow *w = help_at(nullptr);
  ASSERT_NE(w, nullptr);
  gtk_widget_grab_focus(w->finder);
  gtk_entry_set_text(GTK_ENTRY(w->finder), "summ");
  EXPECT_TRUE(send_key(w->finder, GDK_KEY_Tab));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->finder)), "summary");
  // no completion: Tab is still taken and the text stays
  gtk_entry_set_text(GTK_ENTRY(w->finder), "qqq");
  EXPECT_TRUE(send_key(w->finder, GDK_KEY_Tab));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->finder)), "qqq");
  // on a topic page Tab is no completion
  w = help_at("ols");
  gtk_widget_grab_focus(w->finder);
  gtk_entry_set_text(GTK_ENTRY(w->finder), "summ");
  send_key(w->finder, GDK_KEY_Tab);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w->finder)), "summ");
}

// ---- Replace -------------------------------------------------------------------

class Replace : public Finder {
protected:
  // Opens the replace dialog on v and runs steps inside its loop; the dialog
  // is closed after them.
  void with_replace_dialog(ViewerWindow *v, const std::function<void(GtkWidget *)> &steps) {
    struct Ctx {
      const std::function<void(GtkWidget *)> *steps;
      bool ran;
    } ctx{&steps, false};
    g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
          auto *c = static_cast<Ctx *>(p);
          GtkWidget *dlg = toplevel_titled("vemzo: replace");
          if (dlg == nullptr) {
            return G_SOURCE_CONTINUE;
          }
          (*c->steps)(dlg);
          c->ran = true;
          gtk_widget_destroy(dlg);
          return G_SOURCE_REMOVE;
        },
        &ctx);
    text_replace(nullptr, v);
    EXPECT_TRUE(ctx.ran);
    EXPECT_EQ(gtk_text_buffer_get_mark(buf_of(v), "srmark"), nullptr);
  }
  static void fill(GtkWidget *dlg, const char *find, const char *with) {
    gtk_entry_set_text(GTK_ENTRY(named(dlg, "find-entry")), find);
    gtk_entry_set_text(GTK_ENTRY(named(dlg, "replace-entry")), with);
  }
  static void click(GtkWidget *dlg, const char *label) {
    GtkWidget *b = button_labelled(dlg, label);
    ASSERT_NE(b, nullptr) << label;
    gtk_button_clicked(GTK_BUTTON(b));
  }
  static void undo(ViewerWindow *v) { gtk_source_buffer_undo(GTK_SOURCE_BUFFER(buf_of(v))); }
};

TEST_F(Replace, ReplaceTakesOneMatchAtATimeAsOneUndoStep) {
  const std::string orig = "cat Cat cat\n";
  ViewerWindow *v = text_viewer(orig, ROLE_SCRIPT_EDITOR, true);
  std::vector<std::string> after;
  with_replace_dialog(v, [&](GtkWidget *dlg) {
    GtkWidget *replace = button_labelled(dlg, "_Replace");
    EXPECT_FALSE(gtk_widget_get_sensitive(replace)); // until a match is found
    EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(dlg, "Selection")));
    fill(dlg, "cat", "dog");
    click(dlg, "gtk-find");
    EXPECT_EQ(selection(v), std::make_pair(std::string("cat"), 0));
    EXPECT_TRUE(gtk_widget_get_sensitive(replace));
    click(dlg, "_Replace"); // replaces and finds the next exact "cat"
    after.push_back(all_text(v));
    EXPECT_EQ(selection(v), std::make_pair(std::string("cat"), 8));
    shot("finder_replace_dialog");
  });
  EXPECT_EQ(after, (std::vector<std::string>{"dog Cat cat\n"}));
  undo(v);
  EXPECT_EQ(all_text(v), orig); // one step takes the whole replacement back
}

TEST_F(Replace, TheDialogGoesWithItsText) {
  ViewerWindow *v = text_viewer("x = 1\n", ROLE_SCRIPT_EDITOR, true);
  g_timeout_add(
      50,
      +[](gpointer p) -> gboolean {
        if (toplevel_titled("vemzo: replace") == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        // the text goes as a closing tab takes it, its window staying
        auto *viewer = static_cast<ViewerWindow *>(p);
        gtk_widget_destroy(viewer->text);
        viewer->text = nullptr;
        return G_SOURCE_REMOVE;
      },
      v);
  text_replace(nullptr, v); // returns once the dialog has gone
  EXPECT_EQ(toplevel_titled("vemzo: replace"), nullptr);
}

TEST_F(Replace, MatchCaseOffReplacesAMatchThatDiffersInCase) {
  ViewerWindow *v = text_viewer("Cat sat\n", ROLE_SCRIPT_EDITOR, true);
  with_replace_dialog(v, [&](GtkWidget *dlg) {
    // asked again (Ctrl+H), the open dialog comes forward and no second one opens
    text_replace(nullptr, v);
    EXPECT_EQ(shown_toplevels_titled("vemzo: replace"), 1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "Match case")), FALSE);
    fill(dlg, "cat", "dog");
    click(dlg, "gtk-find");
    click(dlg, "_Replace");
  });
  EXPECT_EQ(all_text(v), "dog sat\n");
}

TEST_F(Replace, FindReachesAMatchRightAfterTheLastOneBothWays) {
  ViewerWindow *v = text_viewer("xxy", ROLE_SCRIPT_EDITOR, true);
  std::vector<int> fwd;
  std::vector<int> back;
  with_replace_dialog(v, [&](GtkWidget *dlg) {
    fill(dlg, "x", "");
    click(dlg, "gtk-find");
    fwd.push_back(selection(v).second);
    click(dlg, "gtk-find");
    fwd.push_back(selection(v).second);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "Backward search")), TRUE);
    click(dlg, "gtk-find");
    back.push_back(selection(v).second);
    click(dlg, "gtk-find");
    back.push_back(selection(v).second);
    click(dlg, "gtk-find"); // nothing before the first: no wrap
    EXPECT_TRUE(has_error_style(named(dlg, "find-entry")));
  });
  EXPECT_EQ(fwd, (std::vector<int>{0, 1}));
  EXPECT_EQ(back, (std::vector<int>{1, 0}));
}

TEST_F(Replace, ReplaceAllIsOneUndoStepAndAnEmptyReplacementDeletes) {
  struct Case {
    const char *text;
    const char *find;
    const char *with;
    bool match_case;
    const char *result;
  } cases[] = {
      {"x1 x2 x3", "x", "", true, "1 2 3"},
      {"aaaa", "aa", "b", true, "bb"},
      {"ab AB Ab", "ab", "ab-ab", false, "ab-ab ab-ab ab-ab"}, // the new text is not met again
      {"Nobs nobs", "nobs", "n", true, "Nobs n"},
  };
  for (const auto &c : cases) {
    ViewerWindow *v = text_viewer(c.text, ROLE_SCRIPT_EDITOR, true);
    set_cursor(v, 2);
    with_replace_dialog(v, [&](GtkWidget *dlg) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_labelled(dlg, "Match case")),
                                   c.match_case);
      fill(dlg, c.find, c.with);
      click(dlg, "Window");
    });
    EXPECT_EQ(all_text(v), c.result) << c.text;
    undo(v);
    EXPECT_EQ(all_text(v), c.text) << c.text;
  }
}

TEST_F(Replace, ReplaceAllInASelectionChangesNothingOutsideIt) {
  const std::string orig = "a a a\na a a\na a a\n";
  ViewerWindow *v = text_viewer(orig, ROLE_SCRIPT_EDITOR, true);
  select_chars(v, 6, 11); // the middle line
  with_replace_dialog(v, [&](GtkWidget *dlg) {
    EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(dlg, "Selection")));
    fill(dlg, "a", "long");
    click(dlg, "Selection");
  });
  EXPECT_EQ(all_text(v), "a a a\nlong long long\na a a\n");
  undo(v);
  EXPECT_EQ(all_text(v), orig);
  // an empty replacement inside the selection deletes only there
  select_chars(v, 6, 11);
  with_replace_dialog(v, [&](GtkWidget *dlg) {
    fill(dlg, "a ", "");
    click(dlg, "Selection");
  });
  EXPECT_EQ(all_text(v), "a a a\na\na a a\n");
}

} // namespace
