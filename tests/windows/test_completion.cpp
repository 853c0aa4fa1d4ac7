// Completion in source views under Xvfb: the proposals GtkSourceView's popup
// shows for typed prefixes (snippets, command words, functions, series) in
// the order of the providers' priorities, in a script editor and in a view
// set up as the console's; accepting a snippet or a function; completion on
// Tab; the setting turned off and on again.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <vemzo/dataset.h>

#include "core/settings.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "windows/completions.h"
#include "windows/viewers.h"

namespace {

struct Shown {
  std::string label;
  std::string provider;
};

// The proposals of the completion popup now on screen, top to bottom, with
// the name of the provider of each; empty when no popup shows.
std::vector<Shown> shown_proposals() {
  std::vector<Shown> out;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(l->data)))
      continue;
    std::vector<GtkWidget *> all;
    collect_widgets(GTK_WIDGET(l->data), &all);
    for (GtkWidget *w : all) {
      if (!GTK_IS_TREE_VIEW(w))
        continue;
      GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(w));
      if (m == nullptr || std::string(G_OBJECT_TYPE_NAME(m)) != "GtkSourceCompletionModel")
        continue;
      GtkTreeIter it;
      for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
           ok = gtk_tree_model_iter_next(m, &it)) {
        Shown s;
        for (int c = 0; c < gtk_tree_model_get_n_columns(m); c++) {
          if (gtk_tree_model_get_column_type(m, c) != G_TYPE_OBJECT)
            continue;
          GObject *obj = nullptr;
          gtk_tree_model_get(m, &it, c, &obj, -1);
          if (obj != nullptr && GTK_SOURCE_IS_COMPLETION_PROPOSAL(obj)) {
            char *t = gtk_source_completion_proposal_get_label(GTK_SOURCE_COMPLETION_PROPOSAL(obj));
            s.label = t != nullptr ? t : "";
            g_free(t);
          } else if (obj != nullptr && GTK_SOURCE_IS_COMPLETION_PROVIDER(obj)) {
            char *t = gtk_source_completion_provider_get_name(GTK_SOURCE_COMPLETION_PROVIDER(obj));
            s.provider = t != nullptr ? t : "";
            g_free(t);
          }
          if (obj != nullptr)
            g_object_unref(obj);
        }
        if (!s.label.empty())
          out.push_back(s);
      }
    }
  }
  g_list_free(tops);
  return out;
}

// The provider names in the order their proposals show, each once.
std::vector<std::string> provider_order(const std::vector<Shown> &v) {
  std::vector<std::string> out;
  for (const Shown &s : v)
    if (out.empty() || out.back() != s.provider)
      out.push_back(s.provider);
  return out;
}

// Where the provider's first proposal shows (the list's size when it has none).
size_t rank(const std::vector<Shown> &v, const std::string &provider) {
  for (size_t i = 0; i < v.size(); i++)
    if (v[i].provider == provider)
      return i;
  return v.size();
}

// The provider names of order with those of `leave_out` taken away.
std::vector<std::string> without(std::vector<std::string> order,
                                 std::initializer_list<const char *> leave_out) {
  for (const char *name : leave_out)
    std::erase(order, std::string(name));
  return order;
}

// GtkSourceView's word providers read their texts some seconds after they
// are registered or changed; this waits longer than that.
void wait_for_word_scan() {
  pump_until([] { return false; }, 6500);
}

bool shows(const std::vector<Shown> &v, const std::string &label, const std::string &provider) {
  for (const Shown &s : v)
    if (s.label == label && s.provider == provider)
      return true;
  return false;
}

class Completion : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    saved_ = {tolmo_completion, console_completion, smarttab};
    tolmo_completion = 1;
    console_completion = 1;
    smarttab = 1;
    dir_ = make_test_dir("completion");
    // a dataset with series whose names meet the function names
    ASSERT_EQ(open_nulldata(dataset, 0, 5, 0, nullptr), 0);
    ASSERT_EQ(dataset_add_named_series(dataset, "sqx", nullptr), 0);
    ASSERT_EQ(dataset_add_named_series(dataset, "loans", nullptr), 0);
  }
  void TearDown() override {
    hide_popups();
    close_all_windows();
    for (GtkWidget *w : own_)
      gtk_widget_destroy(w);
    tolmo_completion = saved_[0];
    console_completion = saved_[1];
    smarttab = saved_[2];
    free_Z(dataset);
    clear_datainfo(dataset, 0);
    pump_events();
  }
  void hide_popups() {
    for (GtkWidget *v : views_)
      gtk_source_completion_hide(gtk_source_view_get_completion(GTK_SOURCE_VIEW(v)));
    pump_events();
  }

  ViewerWindow *editor(const std::string &text) {
    std::string path = dir_ + "/c.inp";
    EXPECT_TRUE(write_text_file(path, text));
    ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
    pump_events();
    if (ed != nullptr)
      views_.push_back(ed->text);
    return ed;
  }
  // A source view in a window of its own with completion set up for role.
  GtkWidget *plain_view(int role) {
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 400, 200);
    GtkWidget *view = gtk_source_view_new();
    gtk_container_add(GTK_CONTAINER(win), view);
    set_sv_completion(view, role);
    gtk_widget_show_all(win);
    own_.push_back(win);
    views_.push_back(view);
    pump_events();
    return view;
  }
  // Types text at the end of the view's buffer as keys, and waits for the
  // popup (or for it to stay away).
  std::vector<Shown> type(GtkWidget *view, const std::string &text, bool expect = true) {
    hide_popups();
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(b, &end);
    gtk_text_buffer_place_cursor(b, &end);
    gtk_widget_grab_focus(view);
    for (char c : text) {
      send_key(gtk_widget_get_toplevel(view), gdk_unicode_to_keyval(static_cast<guint32>(c)));
      pump_events();
    }
    if (expect)
      pump_until([] { return !shown_proposals().empty(); }, 3000);
    // providers that fill in later have their time too
    pump_until([] { return false; }, 400);
    return shown_proposals();
  }
  static std::string text_of(GtkWidget *view) {
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter a, z;
    gtk_text_buffer_get_bounds(b, &a, &z);
    char *s = gtk_text_buffer_get_text(b, &a, &z, TRUE);
    std::string out = s;
    g_free(s);
    return out;
  }
  static int cursor_offset(GtkWidget *view) {
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_insert(b));
    return gtk_text_iter_get_offset(&it);
  }

  std::vector<int> saved_;
  std::string dir_;
  std::vector<GtkWidget *> own_, views_;
};

TEST_F(Completion, EditorProposalsRankSnippetsCommandsFunctionsSeriesWords) {
  ViewerWindow *ed = editor("scalar lotsa = 1\n");
  ASSERT_NE(ed, nullptr);
  std::vector<Shown> lo = type(ed->text, "lo");
  ASSERT_FALSE(lo.empty()) << "no completion popup";
  pump_events();
  take_screenshot("completion_popup");
  EXPECT_TRUE(shows(lo, "loop..endloop", "snippets"));
  EXPECT_TRUE(shows(lo, "log", "functions"));
  EXPECT_TRUE(shows(lo, "loans", "series"));
  EXPECT_FALSE(shows(lo, "lotsa", "series")) << "a word of the text is no series";
  // (the word providers' proposals come once they have read their texts)
  EXPECT_EQ(without(provider_order(lo), {"commands", "words"}),
            (std::vector<std::string>{"snippets", "functions", "series"}));
  // the two word providers (GtkSourceView's own) rank between and below
  // ours: commands under the snippets, the text's words last
  for (auto [name, prio] : {std::pair<const char *, int>{"commands", 4}, {"words", 1}}) {
    GObject *wp = G_OBJECT(g_object_get_data(G_OBJECT(ed->text), name));
    ASSERT_NE(wp, nullptr) << name;
    ASSERT_TRUE(GTK_SOURCE_IS_COMPLETION_WORDS(wp)) << name;
    int p = 0;
    g_object_get(wp, "priority", &p, nullptr);
    EXPECT_EQ(p, prio) << name;
  }
  hide_popups();

  // accepting the snippet: the block, the cursor after "loop "
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  gtk_text_buffer_set_text(b, "", -1);
  std::vector<Shown> again = type(ed->text, "lo");
  ASSERT_FALSE(again.empty());
  ASSERT_EQ(again.front().label, "loop..endloop");
  send_key(gtk_widget_get_toplevel(ed->text), GDK_KEY_Return);
  pump_events();
  EXPECT_EQ(text_of(ed->text), "loop \n\t\nendloop\n");
  EXPECT_EQ(cursor_offset(ed->text), 5);
  gtk_text_buffer_set_modified(b, FALSE);
}

TEST_F(Completion, WordProvidersOfferCommandWordsAndTheScriptsOwnWords) {
  ViewerWindow *ed = editor("scalar olive = 2\n");
  ASSERT_NE(ed, nullptr);
  wait_for_word_scan();
  std::vector<Shown> ol = type(ed->text, "ol");
  pump_events();
  take_screenshot("completion_words");
  EXPECT_TRUE(shows(ol, "ols", "commands"));
  EXPECT_TRUE(shows(ol, "olive", "words"));
  EXPECT_FALSE(shows(ol, "ol", "words")) << "the word being typed is no proposal";
  // in the order of the priorities: commands (4) above the text's words (1)
  EXPECT_EQ(provider_order(ol), (std::vector<std::string>{"commands", "words"}));
  hide_popups();

  // a word typed into the script is offered once the text has been read again
  type(ed->text, "dies = 3 ", false);
  hide_popups();
  wait_for_word_scan();
  std::vector<Shown> old = type(ed->text, "old");
  EXPECT_TRUE(shows(old, "oldies", "words"));
  hide_popups();

  // the command words are there at once in an editor opened later
  GtkWidget *view = plain_view(ROLE_SCRIPT_EDITOR);
  std::vector<Shown> pr = type(view, "pro");
  EXPECT_TRUE(shows(pr, "probit", "commands"));
  EXPECT_LT(rank(pr, "commands"), rank(pr, "functions"));
  gtk_text_buffer_set_modified(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), FALSE);
}

TEST_F(Completion, AcceptingAFunctionPutsTheCursorBetweenItsBrackets) {
  ViewerWindow *ed = editor("");
  ASSERT_NE(ed, nullptr);
  std::vector<Shown> sq = type(ed->text, "series y = sqr");
  ASSERT_FALSE(sq.empty());
  EXPECT_EQ(sq.front().label, "sqrt");
  EXPECT_EQ(sq.front().provider, "functions");
  send_key(gtk_widget_get_toplevel(ed->text), GDK_KEY_Return);
  pump_events();
  EXPECT_EQ(text_of(ed->text), "series y = sqrt()");
  EXPECT_EQ(cursor_offset(ed->text), 16);
  gtk_text_buffer_set_modified(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), FALSE);
}

TEST_F(Completion, NothingFromTheOwnProvidersForShortWordsDigitsAndInsideAWord) {
  GtkWidget *view = plain_view(ROLE_SCRIPT_EDITOR);
  for (const char *typed : {"s", "2sq", "_sq"}) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", -1);
    std::vector<Shown> v = type(view, typed, false);
    for (const Shown &s : v)
      EXPECT_TRUE(s.provider == "words" || s.provider == "commands")
          << typed << ": " << s.label << " from " << s.provider;
    hide_popups();
  }
  // the cursor inside a word: its start is no word end
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(b, "sqxyz", -1);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(b, &it, 2);
  gtk_text_buffer_place_cursor(b, &it);
  call_user_completion(view);
  pump_until([] { return false; }, 400);
  for (const Shown &s : shown_proposals())
    EXPECT_NE(s.provider, "functions") << s.label;
}

TEST_F(Completion, TheConsoleRanksSeriesAboveFunctionsAndHasNoSnippets) {
  GtkWidget *view = plain_view(ROLE_CONSOLE);
  std::vector<Shown> sq = type(view, "sq");
  ASSERT_FALSE(sq.empty());
  EXPECT_TRUE(shows(sq, "sqx", "series"));
  EXPECT_TRUE(shows(sq, "sqrt", "functions"));
  EXPECT_LT(rank(sq, "series"), rank(sq, "functions"));
  hide_popups();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", -1);
  for (const Shown &s : type(view, "lo"))
    EXPECT_NE(s.provider, "snippets") << s.label;

  // in an editor functions rank above series, "const" among the series
  GtkWidget *ev = plain_view(ROLE_SCRIPT_EDITOR);
  std::vector<Shown> e = type(ev, "sq");
  EXPECT_LT(rank(e, "functions"), rank(e, "series"));
  hide_popups();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ev)), "", -1);
  EXPECT_TRUE(shows(type(ev, "co"), "const", "series"));
}

TEST_F(Completion, OnDemandOpensOnTabAndOffStopsEverything) {
  tolmo_completion = 2;
  ViewerWindow *ed = editor("");
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(type(ed->text, "sqr", false).empty()) << "on demand: nothing as you type";
  EXPECT_TRUE(send_key(gtk_widget_get_toplevel(ed->text), GDK_KEY_Tab));
  ASSERT_TRUE(pump_until([] { return !shown_proposals().empty(); }, 3000));
  EXPECT_TRUE(shows(shown_proposals(), "sqrt", "functions"));
  EXPECT_EQ(text_of(ed->text), "sqr") << "the Tab itself goes nowhere";
  hide_popups();

  // turned off: the providers stay and offer nothing
  GtkWidget *view = plain_view(ROLE_SCRIPT_EDITOR);
  tolmo_completion = 0;
  set_sv_completion(view, ROLE_SCRIPT_EDITOR);
  EXPECT_NE(g_object_get_data(G_OBJECT(view), "prov_info"), nullptr);
  EXPECT_TRUE(type(view, "lo", false).empty());
  call_user_completion(view);
  pump_until([] { return false; }, 300);
  EXPECT_TRUE(shown_proposals().empty());
  // and on again
  tolmo_completion = 1;
  set_sv_completion(view, ROLE_SCRIPT_EDITOR);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", -1);
  EXPECT_TRUE(shows(type(view, "lo"), "loop..endloop", "snippets"));
  gtk_text_buffer_set_modified(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), FALSE);
}

} // namespace
