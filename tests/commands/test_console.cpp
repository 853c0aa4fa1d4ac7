// The console under Xvfb, driven by key presses as a user types: commands run
// and their output shown, the series list and sample label following them,
// history browsing with its beeps, the protected prompt, one-line paste,
// continuation lines, an over-long command, completion on Tab, "quit" in the
// console's own window, and the console embedded in the main window.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/help.h>
#include <vemzo/hooks.h>
#include <vemzo/lang.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/console.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "tests/commands/test_console_windows.h"
#include "tests/support/window_lookup.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_keys.h"
#include "windows/helpsys.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

GtkWidget *cview() {
  ViewerWindow *c = console_viewer();
  return c != nullptr ? c->text : nullptr;
}

GtkTextBuffer *cbuffer() {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(cview()));
}

std::string console_text() {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(cbuffer(), &a, &b);
  char *s = gtk_text_buffer_get_text(cbuffer(), &a, &b, FALSE);
  std::string out = s;
  g_free(s);
  return out;
}

std::string last_line() {
  std::string t = console_text();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

int cursor_offset() {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(cbuffer(), &it, gtk_text_buffer_get_insert(cbuffer()));
  return gtk_text_iter_get_line_offset(&it);
}

gboolean key(guint keyval, guint state = 0) {
  gboolean h = send_key(cview(), keyval, state);
  pump_events();
  return h;
}

// Types text key by key, as the keyboard would.
void type(const std::string &text) {
  for (char c : text) {
    guint kv = gdk_unicode_to_keyval(static_cast<guchar>(c));
    send_key(cview(), kv, 0);
  }
  pump_events();
}

void enter(const std::string &line) {
  type(line);
  key(GDK_KEY_Return);
}

double scalar_value(const char *name) {
  return vemzo_scalar_get_value(name, nullptr);
}

// Runs body inside the console's own window: vemzo_console() runs a nested
// main loop until the console is closed, so the steps run from an idle
// callback inside that loop, and the console is closed after them when they
// left it open.
void in_console_window(const std::function<void()> &body) {
  struct Ctx {
    std::function<void()> body;
    bool ran = false;
  } ctx{body};
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto *c = static_cast<Ctx *>(p);
        if (console_viewer() == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        pump_until([] { return gtk_widget_get_mapped(cview()) != FALSE; });
        c->body();
        c->ran = true;
        if (console_viewer() != nullptr) {
          gtk_widget_destroy(vwin_toplevel(console_viewer()));
        }
        return G_SOURCE_REMOVE;
      },
      &ctx);
  vemzo_console();
  EXPECT_TRUE(ctx.ran);
  EXPECT_EQ(console_viewer(), nullptr);
}

class Console : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    console_completion = 0;
    script_auto_bracket = 0;
  }
  void TearDown() override {
    close_other_windows();
    free_command_stack();
  }
};

TEST_F(Console, RunsCommandsAndTheMainWindowFollowsTheData) {
  in_console_window([] {
    EXPECT_EQ(console_text(), "vemzo console: type 'help' for a list of commands\n? ");
    EXPECT_TRUE(console_is_busy()); // a console window of its own holds the program open

    enter("nulldata 12");
    enter("series x = 2 * index");
    EXPECT_TRUE(main_window_lists("x")) << console_text();
    EXPECT_TRUE(data_status & DATA_MODIFIED);

    enter("smpl 3 8");
    EXPECT_NE(main_window_sample_label().find("3 - 8"), std::string::npos)
        << main_window_sample_label();

    enter("scalar m = mean(x)");
    enter("print m");
    // 2 * (3 + ... + 8) / 6 over the restricted sample
    EXPECT_DOUBLE_EQ(scalar_value("m"), 11.0);
    EXPECT_NE(console_text().find("11"), std::string::npos);
    EXPECT_EQ(last_line(), "? ");

    // an error is output, and the console goes on
    enter("series y = nosuchseries + 1");
    EXPECT_NE(console_text().find("nosuchseries"), std::string::npos);
    EXPECT_EQ(last_line(), "? ");
    EXPECT_FALSE(main_window_lists("y"));

    std::string log = log_text();
    EXPECT_NE(log.find("series x = 2 * index"), std::string::npos) << log;
    EXPECT_NE(log.find("smpl 3 8"), std::string::npos) << log;
    take_screenshot("console_window");
  });
  EXPECT_FALSE(console_is_busy());
}

TEST_F(Console, HistoryBrowsingRestoresTheHalfTypedLineAndBeepsAtTheEnds) {
  in_console_window([] {
    int b0 = console_beeps();
    key(GDK_KEY_Up); // nothing typed yet
    EXPECT_EQ(console_beeps(), b0 + 1);
    EXPECT_EQ(last_line(), "? ");

    enter("scalar a = 1");
    enter("scalar b = 2");
    type("scal");
    int b1 = console_beeps();
    key(GDK_KEY_Up);
    EXPECT_EQ(last_line(), "? scalar b = 2");
    key(GDK_KEY_Up);
    EXPECT_EQ(last_line(), "? scalar a = 1");
    key(GDK_KEY_Up); // the oldest entry: a beep, the line stays
    EXPECT_EQ(last_line(), "? scalar a = 1");
    EXPECT_EQ(console_beeps(), b1 + 1);
    key(GDK_KEY_Down);
    EXPECT_EQ(last_line(), "? scalar b = 2");
    key(GDK_KEY_Down); // past the newest: the half-typed line, silently
    EXPECT_EQ(last_line(), "? scal");
    EXPECT_EQ(console_beeps(), b1 + 1);
    key(GDK_KEY_Down); // and again: a beep
    EXPECT_EQ(console_beeps(), b1 + 2);
    EXPECT_EQ(last_line(), "? scal");

    // an entry from the history runs again as typed
    key(GDK_KEY_Up);
    key(GDK_KEY_Return);
    EXPECT_DOUBLE_EQ(scalar_value("b"), 2.0);
  });
}

TEST_F(Console, ThePromptCannotBeEditedOrEntered) {
  in_console_window([] {
    type("abc");
    key(GDK_KEY_Home);
    EXPECT_EQ(cursor_offset(), 2);
    key(GDK_KEY_BackSpace); // at the prompt's end: nothing
    key(GDK_KEY_Left);
    EXPECT_EQ(cursor_offset(), 2);
    EXPECT_EQ(last_line(), "? abc");

    // Shift+Home selects the command only
    key(GDK_KEY_End);
    key(GDK_KEY_Home, GDK_SHIFT_MASK);
    GtkTextIter a, b;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(cbuffer(), &a, &b));
    EXPECT_EQ(gtk_text_iter_get_line_offset(&a), 2);
    EXPECT_EQ(gtk_text_iter_get_line_offset(&b), 5);

    // a selection reaching back over the prompt and the banner deletes only
    // what was typed
    gtk_text_buffer_get_bounds(cbuffer(), &a, &b);
    gtk_text_buffer_select_range(cbuffer(), &b, &a);
    key(GDK_KEY_Delete);
    EXPECT_EQ(last_line(), "? ");
    EXPECT_EQ(console_text().rfind("vemzo console:", 0), 0u);

    // a click on the prompt is swallowed, one on the command is not
    GdkRectangle r;
    GtkTextIter it;
    gtk_text_buffer_get_end_iter(cbuffer(), &it);
    gtk_text_iter_set_line_offset(&it, 0);
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(cview()), &it, &r);
    int wx = 0, wy = 0;
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(cview()), GTK_TEXT_WINDOW_TEXT, r.x + 1,
                                          r.y + r.height / 2, &wx, &wy);
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(
        g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(cview()), GTK_TEXT_WINDOW_TEXT)));
    ev->button.button = 1;
    ev->button.x = wx;
    ev->button.y = wy;
    GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    gboolean swallowed = FALSE;
    g_signal_emit_by_name(cview(), "button-press-event", ev, &swallowed);
    EXPECT_TRUE(swallowed);
    gdk_event_free(ev);
  });
}

TEST_F(Console, PasteInsertsOnlyTheFirstLine) {
  in_console_window([] {
    GtkClipboard *cb = gtk_widget_get_clipboard(cview(), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, "scalar p = 7\nscalar q = 8\r\nscalar r = 9", -1);
    g_signal_emit_by_name(cview(), "paste-clipboard");
    ASSERT_TRUE(pump_until([] { return last_line() != "? "; }));
    EXPECT_EQ(last_line(), "? scalar p = 7");
    key(GDK_KEY_Return);
    EXPECT_DOUBLE_EQ(scalar_value("p"), 7.0);
    EXPECT_TRUE(std::isnan(scalar_value("q")));
  });
}

TEST_F(Console, ContinuationLinesAreJoinedBeforeTheyRun) {
  in_console_window([] {
    enter("scalar c = 1 + \\");
    EXPECT_EQ(last_line(), "> ");
    enter("2");
    EXPECT_EQ(last_line(), "? ");
    EXPECT_DOUBLE_EQ(scalar_value("c"), 3.0);
    // the joined command is one history entry
    key(GDK_KEY_Up);
    EXPECT_EQ(last_line(), "? scalar c = 1 + 2");
    key(GDK_KEY_Down);

    // a loop is typed line by line under "> " and runs at its end
    enter("scalar k = 0");
    enter("loop 4");
    EXPECT_EQ(last_line(), "> ");
    enter("k += 2");
    enter("endloop");
    EXPECT_EQ(last_line(), "? ");
    EXPECT_DOUBLE_EQ(scalar_value("k"), 8.0);
  });
}

TEST_F(Console, AnOverLongCommandIsDroppedAndAFreshPromptShown) {
  in_console_window([] {
    // Two continued pieces that together pass the command-line limit.
    std::string piece = "scalar z = 1 " + std::string(70000, ' ') + "+ 1 \\";
    gtk_text_buffer_insert_at_cursor(cbuffer(), piece.c_str(), -1);
    key(GDK_KEY_Return);
    EXPECT_EQ(last_line(), "> ");
    gtk_text_buffer_insert_at_cursor(cbuffer(), piece.c_str(), -1);
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    key(GDK_KEY_Return);
    ASSERT_TRUE(pump_until([&box] { return box.seen; })) << "no error box";
    EXPECT_FALSE(timed_out);
    EXPECT_NE(box.text.find("Maximum length of command line"), std::string::npos) << box.text;
    EXPECT_EQ(last_line(), "? ");
    // nothing of the dropped command is left over for the next line
    enter("scalar w = 5");
    EXPECT_DOUBLE_EQ(scalar_value("w"), 5.0);
    EXPECT_TRUE(std::isnan(scalar_value("z")));
  });
}

TEST_F(Console, TabCompletesWhenTheSettingAsksForIt) {
  in_console_window([] {
    // off: Tab goes to the text like any key
    type("summ");
    key(GDK_KEY_Tab);
    EXPECT_EQ(last_line(), "? summ\t");
    key(GDK_KEY_BackSpace);

    console_completion = 2;
    key(GDK_KEY_Tab); // one word begins so: it is completed at once
    EXPECT_EQ(last_line(), "? summary");
    EXPECT_EQ(console_completion_list(), nullptr);

    // several candidates pop up a list; a choice completes the word
    enter(" ");
    type("corr");
    key(GDK_KEY_Tab);
    GtkWidget *menu = console_completion_list();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> words;
    GtkWidget *corrgm = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
      words.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
      if (words.back() == "corrgm") {
        corrgm = GTK_WIDGET(l->data);
      }
    }
    g_list_free(items);
    EXPECT_EQ(words.front(), "corr");
    ASSERT_NE(corrgm, nullptr);
    take_screenshot("console_completion");
    gtk_menu_item_activate(GTK_MENU_ITEM(corrgm));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    pump_events();
    EXPECT_EQ(last_line(), "? corrgm");
    EXPECT_EQ(console_completion_list(), nullptr);

    // one character, or a blank before the cursor: no completion
    key(GDK_KEY_Home);
    gtk_text_buffer_insert_at_cursor(cbuffer(), " ", -1);
    key(GDK_KEY_Home);
    int b = console_beeps();
    key(GDK_KEY_Tab);
    EXPECT_EQ(console_completion_list(), nullptr);
    EXPECT_EQ(console_beeps(), b);
  });
}

TEST_F(Console, RunPutsTheScriptsOutputIntoTheConsole) {
  std::string dir = make_test_dir("run");
  std::string path = dir + "/sums.inp";
  ASSERT_TRUE(write_text_file(path, "scalar rr = 40 + 2\nprint rr\n"));
  in_console_window([&path] {
    enter("run " + path);
    EXPECT_DOUBLE_EQ(scalar_value("rr"), 42.0);
    std::string t = console_text();
    EXPECT_NE(t.find("rr = 42"), std::string::npos) << t;
    EXPECT_EQ(last_line(), "? ");
    // the console goes on taking commands
    enter("scalar after = rr + 1");
    EXPECT_DOUBLE_EQ(scalar_value("after"), 43.0);
  });
}

TEST_F(Console, QuitClosesTheConsolesOwnWindow) {
  bool closed_by_quit = false;
  in_console_window([&closed_by_quit] {
    enter("quit");
    closed_by_quit = console_viewer() == nullptr;
  });
  EXPECT_TRUE(closed_by_quit);
  // the main window stays
  EXPECT_TRUE(gtk_widget_get_visible(mdata->window));
}

TEST_F(Console, ClosingIsRefusedWhileACommandRuns) {
  set_show_activity_func(gui_show_activity);
  in_console_window([] {
    struct Seen {
      bool asked = false;
      bool console_stayed = false;
      bool typed_ignored = false;
    } seen;
    enter("loop 2");
    enter("flush");
    type("endloop");
    // the close request and a key come in while the loop runs, at its flush
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto *s = static_cast<Seen *>(p);
          if (s->asked) {
            return G_SOURCE_REMOVE;
          }
          s->asked = true;
          gtk_window_close(GTK_WINDOW(vwin_toplevel(console_viewer())));
          send_key(cview(), GDK_KEY_Return);
          s->console_stayed = console_viewer() != nullptr;
          s->typed_ignored = last_line() == "> endloop";
          return G_SOURCE_REMOVE;
        },
        &seen);
    key(GDK_KEY_Return);
    EXPECT_TRUE(seen.asked);
    EXPECT_TRUE(seen.console_stayed);
    EXPECT_TRUE(seen.typed_ignored);
    EXPECT_EQ(last_line(), "? ");
    // idle again: closing works
    gtk_window_close(GTK_WINDOW(vwin_toplevel(console_viewer())));
    pump_events();
    EXPECT_EQ(console_viewer(), nullptr);
  });
  set_show_activity_func(nullptr);
}

class EmbeddedConsole : public ::testing::Test {
protected:
  void SetUp() override {
    swallow = 1;
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
  }
};

TEST_F(EmbeddedConsole, SitsBesideTheSeriesListAndQuitAsksFirst) {
  ViewerWindow *c = console_viewer();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(mdata->main_paned, nullptr);
  EXPECT_EQ(gtk_paned_get_child2(GTK_PANED(mdata->main_paned)), c->vbox);
  EXPECT_EQ(vwin_toplevel(c), mdata->window);
  EXPECT_FALSE(console_is_busy()); // embedded: the program may quit
  // the console has room beside the list
  ASSERT_TRUE(pump_until([c] { return gtk_widget_get_mapped(c->text) != FALSE; }));
  GtkAllocation list_box, console_box;
  gtk_widget_get_allocation(mdata->vbox, &list_box);
  gtk_widget_get_allocation(c->vbox, &console_box);
  EXPECT_GT(console_box.width, 200);
  EXPECT_GT(list_box.width, 200);
  EXPECT_EQ(console_text(), "? ");

  enter("nulldata 5");
  enter("series e = index^2");
  EXPECT_TRUE(main_window_lists("e"));

  // "quit" runs the exit check (which asks about the unsaved data), then
  // asks whether to quit; No to each keeps the program
  struct NoToAll {
    std::vector<std::string> texts;
    static gboolean tick(gpointer p) {
      auto *self = static_cast<NoToAll *>(p);
      GtkWidget *dlg = find_visible_dialog();
      if (dlg == nullptr || g_object_get_data(G_OBJECT(dlg), "answered") != nullptr) {
        return G_SOURCE_CONTINUE;
      }
      g_object_set_data(G_OBJECT(dlg), "answered", GINT_TO_POINTER(1));
      self->texts.push_back(dialog_labels(dlg));
      GtkWidget *no = nullptr;
      for (const char *label : {"gtk-no", "_No", "No"}) {
        if (no == nullptr) {
          no = find_button(dlg, label);
        }
      }
      if (no != nullptr) {
        gtk_button_clicked(GTK_BUTTON(no));
      } else if (!click_response(dlg, GTK_RESPONSE_NO)) {
        gtk_widget_destroy(dlg);
      }
      return G_SOURCE_CONTINUE;
    }
  } answers;
  guint src = g_timeout_add(20, NoToAll::tick, &answers);
  enter("quit");
  g_source_remove(src);
  std::string asked;
  for (const std::string &t : answers.texts) {
    asked += t;
  }
  EXPECT_NE(asked.find("Really quit vemzo?"), std::string::npos) << asked;
  EXPECT_EQ(console_viewer(), c);
  EXPECT_EQ(last_line(), "? ");
  pump_until([] { return find_visible_dialog() == nullptr; });
  g_usleep(200000);
  pump_events();
  take_screenshot("console_embedded");

  // opening it again focuses the one there is
  EXPECT_EQ(vemzo_console(), nullptr);
  EXPECT_TRUE(gtk_widget_has_focus(c->text));
}

// "help WORD" opens the word's topic in the help window (the help files of
// tests/fixtures/help); a word without a topic is left to the core's text.
TEST_F(Console, HelpOnAWordOpensItsTopic) {
  vemzo_set_helpdir(fixture_path("help").c_str());
  force_language(VEMZO_LANG_ENGLISH);
  helpfile_init();
  help_topics_trees_reset();
  in_console_window([] {
    enter("help adf");
    ViewerWindow *h = help_window_for_role(ROLE_CMD_HELP);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->active_var, 2);
    char *text = textview_get_text(h->text);
    EXPECT_NE(std::string(text).find("Augmented Dickey-Fuller test."), std::string::npos) << text;
    g_free(text);
    // a function word opens the function reference
    enter("help sqrt");
    ViewerWindow *f = help_window_for_role(ROLE_FUNC_HELP);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->active_var, 1);
    EXPECT_EQ(gui_console_help("nosuchword"), 1);

    // in help-query mode a click on a word of the console shows its topic
    vemzo_viewer_destroy(f);
    pump_events();
    type("mean");
    ViewerWindow *con = console_viewer();
    activate_script_help(nullptr, con);
    EXPECT_TRUE(con->flags & VWIN_FLAG_HELP_QUERY);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(cbuffer(), &end);
    gtk_text_iter_backward_chars(&end, 2);
    gtk_text_buffer_place_cursor(cbuffer(), &end);
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_RELEASE);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(cview())));
    ev->button.button = 1;
    gboolean handled = FALSE;
    g_signal_emit_by_name(cview(), "button-release-event", ev, &handled);
    gdk_event_free(ev);
    pump_events();
    EXPECT_FALSE(con->flags & VWIN_FLAG_HELP_QUERY);
    ViewerWindow *m = help_window_for_role(ROLE_FUNC_HELP);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->active_var, 4);
  });
  vemzo_set_helpdir(nullptr);
  force_language(0);
  helpfile_init();
  help_topics_trees_reset();
}

} // namespace
