// The command-line buffer (lines that do not fit are refused, never cut),
// quoting of user text into command lines, and canonical recording.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>

#include "tests/core/dialog_driver.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "tests/commands/series_fixture.h"
#include "tests/support/test_support.h"

namespace {

class CommandBuffer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
  }
  void TearDown() override {
    free_command_stack();
    library_command_free();
  }
};

// Runs body, which must raise exactly one message box; returns what it showed.
template <typename F> SeenBox expect_box(F body) {
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  body();
  pump_until([&] { return seen.seen || timed_out; }, 3000);
  return seen;
}

TEST_F(CommandBuffer, LineThatFillsTheBufferExactlyIsKeptWhole) {
  std::string body(VEMZO_MAXLINE - 1 - 8, 'x'); // with "print " and the quotes: 131071
  int n = lib_command_sprintf("print \"%s\"", body.c_str());
  EXPECT_EQ(n, VEMZO_MAXLINE - 1);
  EXPECT_EQ(strlen(get_lib_cmdline()), static_cast<size_t>(VEMZO_MAXLINE - 1));
  EXPECT_FALSE(lib_command_overflowed());
  EXPECT_EQ(lib_command_strcat(""), 0);
  EXPECT_EQ(strlen(get_lib_cmdline()), static_cast<size_t>(VEMZO_MAXLINE - 1));
}

TEST_F(CommandBuffer, LineOneByteTooLongIsRefusedNotCut) {
  ASSERT_TRUE(test_gtk_init());
  std::string body(VEMZO_MAXLINE - 6, 'x'); // "print " + body is 131072 characters
  int n = 0;
  SeenBox box = expect_box([&] { n = lib_command_sprintf("print %s", body.c_str()); });
  EXPECT_EQ(n, VEMZO_MAXLINE);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
  EXPECT_NE(box.text.find("Maximum length of command line (131072 bytes) exceeded"),
            std::string::npos)
      << box.text;

  EXPECT_STREQ(get_lib_cmdline(), "");
  EXPECT_TRUE(lib_command_overflowed());
  EXPECT_EQ(parse_lib_command(), E_TOOLONG);
  EXPECT_EQ(record_command_verbatim(), E_TOOLONG);
  real_record_lib_command(0);
  EXPECT_STREQ(command_log_filename(), "") << "a refused line opened the log";
}

// A store of many series whose list does not fit: the store is refused as a
// whole, and nothing appended afterwards brings a shortened line back.
TEST_F(CommandBuffer, StoreWithListTooLongForTheBufferIsRefused) {
  ASSERT_TRUE(test_gtk_init());
  ASSERT_EQ(lib_command_strcpy("store \"all.csv\""), 0);
  std::string names;
  for (int i = 0; names.size() < static_cast<size_t>(VEMZO_MAXLINE); i++) {
    names += " series_with_a_long_name_" + std::to_string(i);
  }
  int err = 0;
  SeenBox box = expect_box([&] { err = lib_command_strcat(names.c_str()); });
  EXPECT_EQ(err, E_TOOLONG);
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(lib_command_strcat(" --csv"), E_TOOLONG);
  EXPECT_STREQ(get_lib_cmdline(), "");
  EXPECT_EQ(parse_lib_command(), E_TOOLONG);

  // A new line starts afresh.
  SeriesFixture series;
  ASSERT_EQ(lib_command_strcpy("store \"some.csv\" x y"), 0);
  EXPECT_FALSE(lib_command_overflowed());
  EXPECT_EQ(lib_command_strcat(" --csv"), 0);
  EXPECT_EQ(parse_lib_command(), 0);
  EXPECT_EQ(get_lib_cmd()->command, CMD_STORE);
  EXPECT_STREQ(get_lib_cmd()->param, "some.csv");
}

TEST_F(CommandBuffer, StrcpyOfTextTooLongIsRefused) {
  ASSERT_TRUE(test_gtk_init());
  std::string text(VEMZO_MAXLINE, 'y');
  int err = 0;
  SeenBox box = expect_box([&] { err = lib_command_strcpy(text.c_str()); });
  EXPECT_EQ(err, E_TOOLONG);
  EXPECT_TRUE(box.seen);
  EXPECT_STREQ(get_lib_cmdline(), "");
}

// Hostile names put into command lines come back from the core's parser as
// they were, also after the canonical writer has rewritten the line.
struct HostileName {
  const char *label;
  const char *text;
};

void PrintTo(const HostileName &h, std::ostream *os) {
  *os << h.label;
}

const HostileName kHostile[] = {
    {"plain", "data.csv"},
    {"blanks", "my   data  file.csv"},
    {"double quotes", "the \"best\" data.csv"},
    {"lone quote", "\""},
    {"backslashes", "C:\\data\\new\\"},
    {"backslash before quote", "a\\\"b"},
    {"option inside", "x.csv --quiet --sheet=2"},
    {"leading option", " --csv"},
    {"semicolons", "a;b; ols y 0 x"},
    {"hash", "notes # not a comment.csv"},
    {"block comment", "/* not */ a comment"},
    {"capture arrow", "m <- ols"},
    {"brackets", "{a} (b) [c]"},
    {"utf-8", "Ünïcödé データ €.csv"},
};

class QuotedName : public ::testing::TestWithParam<HostileName> {};

TEST_P(QuotedName, RoundTripsThroughTheParserAndTheCanonicalLine) {
  const HostileName &h = GetParam();
  SeriesFixture series;
  std::string q;
  ASSERT_TRUE(quote_command_text(h.text, &q));

  CommandRecord cmd;
  ASSERT_EQ(vemzo_cmd_init(&cmd), 0);
  std::string line = "open " + q + " --quiet";
  ASSERT_EQ(parse_gui_command(line.c_str(), &cmd, nullptr), 0) << line << vemzo_errmsg_get();
  EXPECT_EQ(cmd.command, CMD_OPEN);
  EXPECT_STREQ(cmd.param, h.text);
  EXPECT_EQ(cmd.opt, vemzo_opt('Q')) << "the name added options";
  EXPECT_EQ(cmd.param2 == nullptr || *cmd.param2 == '\0', true) << cmd.param2;

  char *canon = vemzo_command_canonical(&cmd);
  ASSERT_NE(canon, nullptr);
  CommandRecord again;
  ASSERT_EQ(vemzo_cmd_init(&again), 0);
  ASSERT_EQ(parse_gui_command(canon, &again, nullptr), 0) << canon;
  EXPECT_STREQ(again.param, h.text) << canon;
  g_free(canon);

  // The same text as the value of an option.
  std::string sline = "setinfo x --description=" + q;
  ASSERT_EQ(parse_gui_command(sline.c_str(), &again, series.dset), 0) << sline;
  ASSERT_EQ(vemzo_cmd_n_optvals(&again), 1);
  OptionFlags flag = 0;
  EXPECT_STREQ(vemzo_cmd_optval(&again, 0, &flag), h.text);
  EXPECT_EQ(flag, vemzo_opt('D'));

  vemzo_cmd_free(&again);
  vemzo_cmd_free(&cmd);
}

INSTANTIATE_TEST_SUITE_P(Hostile, QuotedName, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileName> &info) {
                           std::string s = info.param.label;
                           for (char &c : s) {
                             if (!g_ascii_isalnum(c)) {
                               c = '_';
                             }
                           }
                           return s;
                         });

// A line break would end the command early when the line is read back, so
// text holding one (or another control character) is refused with a message.
TEST(QuoteCommandText, RefusesTextThatCannotStayOnOneLine) {
  const char *refused[] = {"two\nlines.csv", "cr\rhere", "tab\there", "bell\a",
                           "\xff\xfe bad utf-8"};
  for (const char *t : refused) {
    std::string q = "stale";
    vemzo_error_clear();
    EXPECT_FALSE(quote_command_text(t, &q)) << t;
    EXPECT_TRUE(q.empty());
    EXPECT_TRUE(vemzo_errmsg_is_set()) << t;
    EXPECT_EQ(quoted_command_text(t), nullptr);
  }
  char *ok = quoted_command_text("a\"b");
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(ok, "\"a\\\"b\"");
  g_free(ok);
}

TEST(IsFullGenrCommand, FirstWordDecides) {
  struct {
    const char *text;
    bool full;
  } cases[] = {
      {"genr x = 1", true},      {"series x = 1", true}, {"scalar s = 2", true},
      {"matrix m = I(2)", true}, {"x = 1", false},       {"genrx = 1", false},
      {"ols y 0 x", false},      {"genr", false},        {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_full_genr_command(c.text), c.full) << c.text;
  }
  EXPECT_FALSE(is_full_genr_command(nullptr));
}

// Canonical recording: the core's canonical line, under the model's header
// when a model number is given.
TEST_F(CommandBuffer, CanonicalRecordingWithAndWithoutModelNumber) {
  SeriesFixture series;
  dataset_add_named_series(series.dset, "x1", nullptr);
  dataset_add_named_series(series.dset, "x2", nullptr);
  ASSERT_EQ(lib_command_strcpy("ols   y 0   x1 x2   --robust"), 0);
  ASSERT_EQ(parse_lib_command(), 0) << vemzo_errmsg_get();
  real_record_lib_command(0);
  lib_command_sprintf("store %s x1 --csv", "\"out put.csv\"");
  ASSERT_EQ(parse_lib_command(), 0) << vemzo_errmsg_get();
  real_record_lib_command(3);
  real_record_lib_command(3);

  int err = 0;
  char *text = get_logfile_content(&err);
  ASSERT_NE(text, nullptr) << err;
  std::string s = text;
  g_free(text);
  size_t body = s.find("ols ");
  ASSERT_NE(body, std::string::npos) << s;
  EXPECT_EQ(s.substr(body), "ols y 0 x1 x2 --robust\n"
                            "# model 3\n"
                            "store \"out put.csv\" x1 --csv\n"
                            "store \"out put.csv\" x1 --csv\n");
}

} // namespace

namespace {

// A canonical line laid out over several log lines joins back, as a script
// reader joins it, to a line that parses to the same command; a value ending
// in a backslash does not make the layout lose track of the quotes.
TEST(CanonicalLayout, PiecesJoinBackToTheSameCommand) {
  SeriesFixture series;
  const char *lines[] = {
      "setinfo x --description=\"ends in a backslash\\\\\" --graph-name=\"b   c   d   e   f   g   "
      "h   i   j   k   l   m   n\"",
      "store \"C:\\\\data\\\\\" x y w --csv --decimal-comma --omit-obs --no-header --overwrite "
      "--quiet",
  };
  for (const char *line : lines) {
    CommandRecord cmd, again;
    ASSERT_EQ(vemzo_cmd_init(&cmd), 0);
    ASSERT_EQ(vemzo_cmd_init(&again), 0);
    ASSERT_EQ(parse_gui_command(line, &cmd, series.dset), 0) << line << vemzo_errmsg_get();
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    ASSERT_EQ(vemzo_record_command(&cmd, line, prn), 0);
    std::string laid = vemzo_print_get_buffer(prn);
    vemzo_print_destroy(prn);
    ASSERT_NE(laid.find(" \\\n"), std::string::npos) << laid;

    std::string joined;
    char **pieces = g_strsplit(laid.c_str(), "\n", -1);
    for (char **p = pieces; *p != nullptr; p++) {
      top_n_tail(*p, VEMZO_MAXLINE, nullptr);
      if (**p != '\0') {
        joined += *p;
      }
    }
    g_strfreev(pieces);
    std::vector<char> buf(joined.begin(), joined.end());
    buf.push_back('\0');
    compress_spaces(buf.data());
    ASSERT_EQ(parse_gui_command(buf.data(), &again, series.dset), 0) << buf.data();
    EXPECT_TRUE(vemzo_cmd_equal(&cmd, &again)) << laid << "\njoined: " << buf.data();
    vemzo_cmd_free(&again);
    vemzo_cmd_free(&cmd);
  }
}

TEST(CompressSpaces, LeavesQuotedTextAlone) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"ols   y  0\tx", "ols y 0 x"},
      {"string a = \"x\\\\\"   ~   \"b   c\"", "string a = \"x\\\\\" ~ \"b   c\""},
      {"print \"say \\\"a   b\\\"\"   x", "print \"say \\\"a   b\\\"\" x"},
  };
  for (const auto &c : cases) {
    std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
    compress_spaces(buf.data());
    EXPECT_STREQ(buf.data(), c.out) << c.in;
  }
}

} // namespace
