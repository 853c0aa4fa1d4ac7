// Error codes and texts, pending error and warning messages per thread, and
// cutting long messages without splitting a UTF-8 character.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <glib.h>

#include <vemzo/libvemzo.h>

// Checks the numbers and default texts of the error codes, the life of a pending message, and the
// cutting of long ones. A message is set, formatted or appended to, stays pending on its thread,
// and goes away when it is printed or cleared; with none pending, the default text of the code
// takes its place. Since a message outlives the call that set it, tests that need an empty start
// clear it first. Warnings have their own setters, getter and printer.
TEST(Errors, CodesTheProgramsTestHaveTheirNumbersAndTexts) {
  vemzo_error_clear();
  struct Case {
    int code;
    int number;
    const char *word; // a word the default text must hold (any case)
  } cases[] = {
      {E_DATA, 2, "data"},
      {E_FOPEN, 11, "file"},
      {E_ALLOC, 12, "memory"},
      {E_PARSE, 15, "parse"},
      {E_SYNTAX, 18, "syntax"},
      {E_INVARG, 17, "argument"},
      {E_CANCEL, 33, "cancel"},
      {E_NOVALID, 34, "valid"},
      {E_NOPROG, 40, "program"},
      {E_TOOLONG, 41, "too long"},
      {E_NODATA, 42, "dataset"},
      {E_SINGULAR, 43, "singular"},
      {E_TOOFEW, 45, "observations"},
      {E_STOP, 49, "stopped"},
      {E_MISSDATA, 58, "missing"},
      {E_NOTIMP, 6, "not implemented"},
  };
  for (const Case &c : cases) {
    // The numbers are written out in the table so that renumbering the codes fails here.
    EXPECT_EQ(c.code, c.number);
    const char *text = vemzo_error_default_text(c.code);
    ASSERT_NE(text, nullptr) << c.number;
    // Only the text is lowered, so the words in the table must be in lower case themselves.
    char *lower = g_ascii_strdown(text, -1);
    EXPECT_NE(strstr(lower, c.word), nullptr) << c.number << ": " << text;
    g_free(lower);
  }
  for (int code = 1; code < E_MAX; code++) {
    const char *text = vemzo_error_default_text(code);
    ASSERT_NE(text, nullptr) << code;
    EXPECT_STRNE(text, "") << code;
  }
  // Valid codes run from 1 to E_MAX - 1; both ends outside that range give null.
  EXPECT_EQ(vemzo_error_default_text(0), nullptr);
  EXPECT_EQ(vemzo_error_default_text(E_MAX), nullptr);
  // Unlike the plain lookup, this one gives an empty string for an unknown code, so its result can
  // be printed without a null check.
  EXPECT_STREQ(errmsg_get_with_default(E_MAX + 10), "");
}

TEST(Errors, PendingMessageIsReadPrintedAndCleared) {
  vemzo_error_clear();
  EXPECT_STREQ(vemzo_errmsg_get(), "");
  EXPECT_STREQ(errmsg_get_with_default(E_FOPEN), vemzo_error_default_text(E_FOPEN));

  vemzo_errmsg_sprintf("Couldn't open %s (%d)", "data.csv", 3);
  EXPECT_STREQ(vemzo_errmsg_get(), "Couldn't open data.csv (3)");
  EXPECT_STREQ(errmsg_get_with_default(E_FOPEN), "Couldn't open data.csv (3)");
  // Appending puts the new text on a line of its own; the newline between the two is added by the
  // call.
  vemzo_errmsg_append("second line");
  EXPECT_STREQ(vemzo_errmsg_get(), "Couldn't open data.csv (3)\nsecond line");

  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  errmsg(E_FOPEN, prn);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "Couldn't open data.csv (3)\nsecond line\n");
  EXPECT_STREQ(vemzo_errmsg_get(), ""); // printing clears it
  // The message was used up by the first errmsg(), so this one falls back to the default text.
  // Code 0 then adds nothing to the buffer.
  errmsg(E_ALLOC, prn);
  errmsg(0, prn);
  EXPECT_EQ(std::string(vemzo_print_get_buffer(prn)),
            std::string("Couldn't open data.csv (3)\nsecond line\n") +
                vemzo_error_default_text(E_ALLOC) + "\n");
  vemzo_print_destroy(prn);

  vemzo_errmsg_set("set");
  vemzo_error_clear();
  EXPECT_EQ(vemzo_errmsg_is_set(), 0);
  EXPECT_STREQ(errmsg_get_with_default(E_CANCEL), vemzo_error_default_text(E_CANCEL));
}

TEST(Errors, WarningIsPrintedOnceWithItsLabel) {
  vemzo_warnmsg_sprintf("series has %d missing observations", 4);
  EXPECT_STREQ(vemzo_warnmsg_get(), "series has 4 missing observations");
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  warnmsg(prn);
  warnmsg(prn); // nothing pending any more
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "Warning: series has 4 missing observations\n");
  // The label is added at printing, and only where the text does not already start with it.
  vemzo_warnmsg_set("Warning: already labelled");
  warnmsg(prn);
  EXPECT_STREQ(vemzo_print_get_buffer(prn),
               "Warning: series has 4 missing observations\nWarning: already labelled\n");
  EXPECT_STREQ(vemzo_warnmsg_get(), "");
  vemzo_print_destroy(prn);
}

TEST(Errors, EachThreadHasItsOwnPendingMessage) {
  vemzo_errmsg_set("main thread");
  // Starts as "unset" so that the empty string expected below proves the worker really read its
  // own message.
  std::string seen_in_worker = "unset";
  std::thread worker([&] {
    seen_in_worker = vemzo_errmsg_get();
    vemzo_errmsg_set("worker");
    EXPECT_STREQ(vemzo_errmsg_get(), "worker");
  });
  // The join comes before seen_in_worker is read, so the two threads never use it at once.
  worker.join();
  EXPECT_EQ(seen_in_worker, "");
  EXPECT_STREQ(vemzo_errmsg_get(), "main thread");
  vemzo_error_clear();
}

TEST(Errors, LongMessagesAreCutAtACharacterBoundary) {
  // Characters of two, three and four bytes, so the limit falls inside one of
  // them whatever the mix; each text is far longer than the limit.
  const char *chars[] = {"\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "a\xe2\x82\xac"};
  for (const char *c : chars) {
    std::string text;
    while (text.size() < 3 * static_cast<size_t>(VEMZO_ERRMSG_MAX)) {
      text += c;
    }
    // Each leading x moves the characters on by one byte, so over the four shifts the limit meets
    // a four-byte character at each of its byte positions.
    for (int shift = 0; shift < 4; shift++) {
      std::string msg = std::string(shift, 'x') + text;
      vemzo_errmsg_set(msg.c_str());
      std::string got = vemzo_errmsg_get();
      EXPECT_LE(got.size(), static_cast<size_t>(VEMZO_ERRMSG_MAX));
      // At most three bytes may be lost, the part of a four-byte character that would still have
      // fitted. This rules out a cut that drops more than it needs to.
      EXPECT_GT(got.size(), static_cast<size_t>(VEMZO_ERRMSG_MAX) - 4);
      EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr)) << "shift " << shift;
      // The result has to be an exact beginning of the message: the end is dropped and nothing is
      // replaced or added.
      EXPECT_EQ(msg.compare(0, got.size(), got), 0);

      vemzo_warnmsg_sprintf("%s", msg.c_str());
      EXPECT_TRUE(g_utf8_validate(vemzo_warnmsg_get(), -1, nullptr));
      EXPECT_LE(strlen(vemzo_warnmsg_get()), static_cast<size_t>(VEMZO_ERRMSG_MAX));
    }
  }
  vemzo_error_clear();
  vemzo_warning_clear();

  // The limit counts bytes, not characters. Two euro signs take six bytes, so a limit of 5 keeps
  // one of them, three bytes long. A four-byte character under a limit of 3 leaves an empty
  // string.
  struct Case {
    const char *in;
    size_t max;
    const char *out;
  } cases[] = {
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa4", 2, "a"}, // would split ä
      {"a\xc3\xa4", 3, "a\xc3\xa4"},
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", 3, ""},
  };
  for (const Case &c : cases) {
    // The text is cut in place, so it needs a writable copy; string literals must not be changed.
    char *s = g_strdup(c.in);
    vemzo_utf8_truncate(s, c.max);
    EXPECT_STREQ(s, c.out) << c.in << " / " << c.max;
    g_free(s);
  }
}
