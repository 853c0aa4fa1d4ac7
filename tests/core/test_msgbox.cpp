// Message boxes and question dialogs, answered through their own buttons
// while their modal loops run.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "core/dialogs.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/focus.h"

namespace {

// Each test queues an answer for the next dialog and then calls the function that opens it. That
// call blocks in a modal loop until the queued answer has pressed a button or closed the box, so
// the order cannot be turned round. What the handler saw on the way is left in a SeenBox or in
// local variables and is compared after the call returns. The pending error and warning messages
// of libvemzo are shared by the whole process and decide which text several boxes show, so the
// fixture clears them before each test.
class MsgBox : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    vemzo_error_clear();
    vemzo_warning_clear();
  }
};

std::string repeat(const std::string &unit, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += unit;
  }
  return s;
}

} // namespace

// The limit is 511 bytes with the dots included, so a cut text keeps at most 508 bytes plus 3. 511
// letters pass whole, while 512 become 508 and "...". With 3-byte characters 169 * 3 = 507 fit and
// a 170th would end at 510, past 508; one "a" in front makes the same 169 characters end at
// exactly 508.
TEST(MsgBoxText, LongTextsAreCutAtACharacterBoundaryWithEllipsis) {
  struct Case {
    std::string in;
    size_t expect_bytes; // of the text before "..."; 0: shown whole
  } cases[] = {
      {repeat("a", 600), 508},
      {repeat("a", 511), 0},
      {repeat("a", 512), 508},
      {repeat("\xc3\xa9", 300), 508},     // e-acute, 2 bytes: 254 whole characters
      {repeat("\xe2\x82\xac", 200), 507}, // euro sign, 3 bytes: 169 whole characters
      {"a" + repeat("\xe2\x82\xac", 200), 508},
  };
  for (const auto &c : cases) {
    char *out = msgbox_text(c.in.c_str());
    std::string s = out;
    g_free(out);
    EXPECT_TRUE(g_utf8_validate(s.c_str(), -1, nullptr)) << "cut inside a character";
    if (c.expect_bytes == 0) {
      EXPECT_EQ(s, c.in);
    } else {
      // This has to be fatal: substr() below throws when the text is shorter than the offset.
      ASSERT_EQ(s.size(), c.expect_bytes + 3);
      EXPECT_EQ(s.substr(c.expect_bytes), "...");
      EXPECT_EQ(s.substr(0, c.expect_bytes), c.in.substr(0, c.expect_bytes));
    }
  }
}

TEST(MsgBoxText, TextInTheLocaleEncodingIsShownAsUtf8) {
  // Latin-1 bytes are not UTF-8: the box shows valid text, never raw bytes.
  char *out = msgbox_text("caf\xe9");
  EXPECT_TRUE(g_utf8_validate(out, -1, nullptr));
  // Just the ASCII part is compared; what the box shows in place of the byte 0xe9 is left open.
  EXPECT_TRUE(g_str_has_prefix(out, "caf"));
  g_free(out);
}

TEST_F(MsgBox, ErrorWarningAndInfoBoxesShowKindTitleAndText) {
  struct Case {
    void (*show)(const char *);
    int type;
    const char *title;
  } cases[] = {{errbox, GTK_MESSAGE_ERROR, "vemzo: error"},
               {warnbox, GTK_MESSAGE_WARNING, "vemzo: warning"},
               {infobox, GTK_MESSAGE_INFO, "vemzo: information"}};
  for (const auto &c : cases) {
    SeenBox seen;
    bool timed_out = false;
    answer_next_box(seen, &timed_out);
    // The text holds a percent sign followed by a space and a letter, which would be garbled if
    // the plain boxes used their argument as a format.
    c.show("100% done");
    ASSERT_FALSE(timed_out);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.type, c.type);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.text, "100% done"); // '%' shown as it stands
  }
}

// Formatted boxes cut without adding dots: 300 euro signs are 900 bytes, 170 of them take 510, and
// a 171st would need 513.
TEST_F(MsgBox, FormattedBoxesHoldAtMost511BytesCutAtACharacter) {
  SeenBox seen;
  answer_next_box(seen);
  std::string euros = repeat("\xe2\x82\xac", 300);
  errbox_printf("%s", euros.c_str());
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.text.size(), 510u); // 170 characters of 3 bytes
  EXPECT_TRUE(g_utf8_validate(seen.text.c_str(), -1, nullptr));

  SeenBox seen2;
  answer_next_box(seen2);
  // A null format still opens a box, but with the fixed text "Error" and of the warning type,
  // although the call is an errbox one.
  errbox_printf(nullptr);
  ASSERT_TRUE(seen2.seen);
  EXPECT_EQ(seen2.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(seen2.text, "Error");

  SeenBox seen3;
  answer_next_box(seen3);
  infobox_printf("%d series, %s", 3, "ok");
  EXPECT_EQ(seen3.text, "3 series, ok");
}

// No answer is queued here, so a box opened by mistake would show up as a call that hangs in its
// modal loop or as a dialog still visible afterwards.
TEST_F(MsgBox, NullTextShowsNothing) {
  errbox(nullptr);
  msgbox(nullptr, GTK_MESSAGE_INFO, nullptr);
  pump_events();
  EXPECT_EQ(find_visible_dialog(), nullptr);
}

// E_STOP is the exception among the codes tried here: the box is a warning and the message is
// still pending after it, whereas E_FOPEN in the next test gives an error box and empties the
// message.
TEST_F(MsgBox, ErrmsgOfAStoppedRunIsAWarningAndKeepsTheMessage) {
  vemzo_errmsg_set("Run stopped at line 3");
  SeenBox seen;
  answer_next_box(seen);
  gui_errmsg(E_STOP);
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(seen.text, "Run stopped at line 3");
  EXPECT_STREQ(vemzo_errmsg_get(), "Run stopped at line 3");
}

TEST_F(MsgBox, ErrmsgShowsThePendingMessageAndClearsIt) {
  vemzo_errmsg_set("Couldn't read data.csv");
  SeenBox seen;
  answer_next_box(seen);
  gui_errmsg(E_FOPEN);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(seen.text, "Couldn't read data.csv");
  EXPECT_STREQ(vemzo_errmsg_get(), "");

  // A code without a message of its own: "Unspecified error".
  SeenBox seen2;
  answer_next_box(seen2);
  // The code lies beyond E_MAX and the call before has emptied the pending message, so neither
  // source has a text and the fallback is used.
  gui_errmsg(E_MAX + 7);
  EXPECT_EQ(seen2.text, "Unspecified error");
}

TEST_F(MsgBox, FileErrorBoxesPreferThePendingMessage) {
  SeenBox seen;
  answer_next_box(seen);
  // The two boxes with their own wording depend on no message being pending, which the fixture
  // provides; the third call repeats the second with a message set and shows that one instead.
  file_read_errbox("missing.vmd");
  EXPECT_EQ(seen.text, "Couldn't open missing.vmd");

  SeenBox seen2;
  answer_next_box(seen2);
  file_write_errbox("out.csv");
  EXPECT_EQ(seen2.text, "Couldn't write to out.csv");

  vemzo_errmsg_set("out.csv: permission denied");
  SeenBox seen3;
  answer_next_box(seen3);
  file_write_errbox("out.csv");
  EXPECT_EQ(seen3.text, "out.csv: permission denied");
}

// 700 bytes are well over the 511 at which msgbox_text() and the formatted boxes cut, so this text
// must reach the box by a way that does not shorten it.
TEST_F(MsgBox, PendingWarningIsShownUncut) {
  std::string w = repeat("w", 700);
  vemzo_warnmsg_set(w.c_str());
  SeenBox seen;
  answer_next_box(seen);
  maybe_warn();
  EXPECT_EQ(seen.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(seen.text, w);
}

TEST_F(MsgBox, BoxBeforeTheMainWindowAndWithoutFocusHasNoParent) {
  if (mdata != nullptr) {
    GTEST_SKIP() << "a main window exists in this process";
  }
  SeenBox seen;
  answer_next_box(seen);
  infobox("hello");
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.transient_for, nullptr);
}

TEST_F(MsgBox, QuestionsAnsweredYesNoCancelAndClosed) {
  struct Case {
    // cancel selects the function under test: nonzero calls yes_no_cancel_dialog(), zero calls
    // yes_no_dialog(). Closing the window counts as ANSWER_CANCEL for both, so callers of the
    // plain yes/no form must be ready for a third answer.
    const char *name;
    int cancel;
    std::function<void(GtkWidget *)> act;
    int expect;
  } cases[] = {
      {"yes", 0, [](GtkWidget *d) { click_response(d, GTK_RESPONSE_ACCEPT); }, ANSWER_YES},
      {"no", 0, [](GtkWidget *d) { click_response(d, GTK_RESPONSE_NO); }, ANSWER_NO},
      {"cancel", 1, [](GtkWidget *d) { click_response(d, GTK_RESPONSE_REJECT); }, ANSWER_CANCEL},
      {"yes with cancel", 1, [](GtkWidget *d) { click_response(d, GTK_RESPONSE_ACCEPT); },
       ANSWER_YES},
      {"closed, no cancel button", 0, close_by_frame, ANSWER_CANCEL},
      {"closed, with cancel button", 1, close_by_frame, ANSWER_CANCEL},
  };
  for (const auto &c : cases) {
    bool timed_out = false;
    std::string title;
    bool has_cancel = false;
    auto act = c.act;
    on_next_dialog(
        [&](GtkWidget *d) {
          title = gtk_window_get_title(GTK_WINDOW(d));
          // GTK returns null when no button carries the response, so the pointer turned into a
          // bool tells whether a Cancel button exists.
          has_cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_REJECT);
          act(d);
        },
        &timed_out);
    int ret = c.cancel ? yes_no_cancel_dialog(nullptr, "Save the data?", nullptr)
                       : yes_no_dialog(nullptr, "Save the data?", nullptr);
    ASSERT_FALSE(timed_out) << c.name;
    EXPECT_EQ(ret, c.expect) << c.name;
    EXPECT_EQ(title, "vemzo") << c.name;
    EXPECT_EQ(has_cancel, c.cancel != 0) << c.name;
  }
}

TEST_F(MsgBox, NoYesDialogAnswersNoOnEnter) {
  std::string title;
  on_next_dialog([&](GtkWidget *d) {
    title = gtk_window_get_title(GTK_WINDOW(d));
    // Activating the default widget is what Enter does in a dialog, so this shows that the default
    // button is No.
    gtk_window_activate_default(GTK_WINDOW(d));
  });
  EXPECT_EQ(no_yes_dialog("vemzo", "Start a new vemzo instance?"), ANSWER_NO);
  EXPECT_EQ(title, "vemzo");
}

TEST_F(MsgBox, NumbersTypedByTheUser) {
  // The -1 is a marker that no successful parse leaves behind. " NA" gives NaN and does not write
  // err, while "  2.25" writes 0, so a caller has to set err itself before the call.
  int err = -1;
  EXPECT_TRUE(std::isnan(gui_double_from_string(" NA", &err)));
  EXPECT_EQ(err, -1); // untouched for a missing value
  EXPECT_TRUE(std::isnan(gui_double_from_string(".", &err)));
  EXPECT_DOUBLE_EQ(gui_double_from_string("  2.25", &err), 2.25);
  EXPECT_EQ(err, 0);

  for (const char *bad : {"abc", "1.5x", ""}) {
    SeenBox seen;
    answer_next_box(seen);
    err = 0;
    EXPECT_EQ(gui_double_from_string(bad, &err), 0.0) << bad;
    EXPECT_NE(err, 0) << bad;
    EXPECT_TRUE(seen.seen) << bad;
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR) << bad;
  }
}

TEST_F(MsgBox, DecimalCommaAcceptedUnderACommaLocale) {
  const char *old = setlocale(LC_NUMERIC, nullptr);
  // Copied because the string setlocale() returns may be overwritten by the next call to it.
  std::string saved = old != nullptr ? old : "C";
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (tools/install-deps.sh generates it)";
  int err = -1;
  double x = gui_double_from_string("1,5", &err);
  // Restored before the checks, since the numeric locale belongs to the whole process.
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(x, 1.5);
}

TEST_F(MsgBox, BoxOpensOverTheWindowThatHasTheFocus) {
  GtkWidget *w = vemzo_gtk_window();
  gtk_window_set_title(GTK_WINDOW(w), "vemzo: focused");
  gtk_widget_show_all(w);
  gtk_window_present(GTK_WINDOW(w));
  // The window manager gives the focus some time after the window is presented, so events are
  // handled until it arrives.
  ASSERT_TRUE(pump_until([&] { return get_focus_window() == w; }))
      << "the window never received the focus";

  SeenBox seen;
  answer_next_box(seen);
  warnbox("over the focused window");
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.transient_for, w);

  gtk_widget_destroy(w);
  // The pointer is compared and not followed: the window is destroyed, and the focus lookup must
  // no longer hand it out.
  EXPECT_NE(get_focus_window(), w);
}
