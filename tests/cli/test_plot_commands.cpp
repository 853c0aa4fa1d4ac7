// vemzocli's plot commands: every kind written through gnuplot to each image
// type without a gnuplot error, and the data blocks of the command files
// holding the values plotted.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <sstream>

#include "tests/cli/cli_helpers.h"

namespace {

// y = x^2 - 3 over x = 1..12, quarterly from 1990:1; d marks even x.
const char *data_script = "nulldata 12\n"
                          "setobs 4 1990:1\n"
                          "series x = index\n"
                          "series y = x*x - 3\n"
                          "series d = (x % 2 == 0)\n";

struct Kind {
  const char *name;
  const char *command;
  // rows the data blocks must hold: words, "*" matching any word
  std::vector<std::vector<std::string>> rows;
};

std::string num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Builds the table that both rendering tests loop over; each call makes a fresh copy. A kind with
// empty rows only has to produce some data row.
std::vector<Kind> kinds() {
  std::vector<std::vector<std::string>> xy, ts, dummy, qq, tsp, xyz;
  for (int x = 1; x <= 12; x++) {
    double y = x * x - 3;
    xy.push_back({num(x), num(y)});
    xyz.push_back({num(x), num(y), x % 2 == 0 ? "1" : "0"});
    // Quarters become fractions of a year: x = 2 gives 1990.25 and x = 12 gives 1992.75. Dividing
    // by 4.0 rather than 4 keeps the fraction.
    ts.push_back({num(1990 + (x - 1) / 4.0), num(y)});
    // Where d is 0 (odd x) the y value must appear as the missing mark "?", not be left out.
    dummy.push_back({num(x), x % 2 == 0 ? num(y) : "?"});
    qq.push_back({"*", num(y)});
  }
  // quartiles by linear interpolation of the sorted values (y rises with x)
  std::vector<std::vector<std::string>> box = {{"1", "11.25", "-2", "141", "82.75"}, {"1", "39.5"}};
  // The box figures use the zero-based position p * 11 among the 12 sorted values. The lower
  // quartile is at 2.75, between 6 and 13: 6 + 0.75 * 7 = 11.25. The upper is at 8.25: 78 + 0.25 *
  // 19 = 82.75. The median is midway between 33 and 46, 39.5.
  return {
      {"xy", "gnuplot y x", xy},
      {"timeseries", "gnuplot y --time-series --with-lines", ts},
      {"impulses", "gnuplot y x --with-impulses", xy},
      {"steps", "gnuplot y x --with-steps", xy},
      {"fit", "gnuplot y x --fit=quadratic", xy},
      {"loess", "gnuplot y x --fit=loess", xy},
      {"dummy", "gnuplot y x d --dummy", dummy},
      {"splot", "gnuplot x y d --splot", xyz},
      {"boxplot", "boxplot y --notches", box},
      {"factorized", "boxplot y d --factorized", {}},
      {"scatters", "scatters y ; x d", xy},
      {"tsplots", "tsplots y x", ts},
      {"qqplot", "qqplot y", qq},
      {"freq", "freq y --normal", {}},
      {"heatmap", "corr y x d", {{"1", "*", "*"}}},
  };
}

std::vector<std::vector<std::string>> data_rows(const std::string &text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only a digit, minus sign or "?" in the first column marks a data row, so plot commands,
    // comments and indented lines are passed over.
    if (line.empty() || !(g_ascii_isdigit(line[0]) || line[0] == '-' || line[0] == '?'))
      continue;
    std::vector<std::string> w;
    // Drops a trailing comment; without a '#', find gives npos and the whole line is kept.
    std::istringstream ws(line.substr(0, line.find('#')));
    for (std::string s; ws >> s;)
      w.push_back(s);
    out.push_back(w);
  }
  return out;
}

// Matches on leading words only: a longer row still counts, so {"1", "39.5"} is found whatever
// follows the median.
bool has_row(const std::vector<std::vector<std::string>> &rows,
             const std::vector<std::string> &want) {
  for (const auto &r : rows) {
    if (r.size() < want.size())
      continue;
    bool ok = true;
    for (size_t i = 0; i < want.size() && ok; i++)
      ok = want[i] == "*" || r[i] == want[i];
    if (ok)
      return true;
  }
  return false;
}

// Puts the data script before the body so that x, y and d exist, and returns both output streams
// joined for the caller to search.
std::string run_script(const std::string &dir, const std::string &body) {
  std::string path = dir + "/plots.inp";
  EXPECT_TRUE(write_text_file(path, std::string(data_script) + body));
  ProgramRun run = run_cli_bounded({"-b", path}, "", 120);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return run.out + run.err;
}

TEST(PlotCommands, EveryKindRendersToEveryImageType) {
  std::string dir = make_test_dir("plotcmds");
  const struct {
    const char *ext;
    // The opening bytes that identify each format, so a file with the right extension but the
    // wrong content fails.
    std::string magic;
  } types[] = {{"png", "\x89PNG"}, {"pdf", "%PDF"}, {"svg", "<?xml"}, {"eps", "%!PS"}};
  // All 15 kinds times four types go into one script, hence a single program run for 60 plots.
  std::string body;
  for (const auto &t : types)
    for (const auto &k : kinds())
      body += std::string(k.command) + " --output=" + dir + "/" + k.name + "." + t.ext + "\n";
  std::string out = run_script(dir, body);
  EXPECT_EQ(out.find("gnuplot: "), std::string::npos) << out;
  for (const auto &t : types)
    for (const auto &k : kinds()) {
      std::string f = dir + "/" + k.name + "." + t.ext, bytes;
      SCOPED_TRACE(f);
      ASSERT_TRUE(read_text_file(f, bytes));
      EXPECT_EQ(bytes.substr(0, t.magic.size()), t.magic);
      EXPECT_NE(out.find("wrote " + f + "\n"), std::string::npos);
      // No ".part" file may remain beside a finished plot.
      EXPECT_FALSE(g_file_test((f + ".part").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST(PlotCommands, DataBlocksHoldThePlottedValues) {
  std::string dir = make_test_dir("plotdata");
  std::string body;
  for (const auto &k : kinds())
    body += std::string(k.command) + " --output=" + dir + "/" + k.name + ".gp\n";
  run_script(dir, body);
  for (const auto &k : kinds()) {
    SCOPED_TRACE(k.name);
    std::string text;
    ASSERT_TRUE(read_text_file(dir + "/" + k.name + ".gp", text));
    auto rows = data_rows(text);
    // For the kinds with empty rows this is the only check on their data.
    EXPECT_FALSE(rows.empty());
    for (const auto &want : k.rows) {
      std::string w;
      for (const auto &s : want)
        w += s + " ";
      EXPECT_TRUE(has_row(rows, want)) << "missing row: " << w;
    }
  }
}

// Without --output the plot becomes a gnuplot file in the working folder;
// errors name what is wrong.
TEST(PlotCommands, DefaultsAndErrors) {
  std::string dir = make_test_dir("plotdefault");
  // The same command twice must give two files, plot1.gp and plot2.gp, not overwrite the first.
  std::string out = run_script(dir, "set workdir " + dir + "\ngnuplot y x\ngnuplot y x\n");
  EXPECT_NE(out.find("wrote " + dir + "/plot1.gp"), std::string::npos) << out;
  EXPECT_NE(out.find("wrote " + dir + "/plot2.gp"), std::string::npos) << out;
  struct Bad {
    const char *command, *message;
  } bad[] = {
      {"gnuplot y x --output=a.xyz", "the file type is not known"},
      {"gnuplot y x --output=/no/such/folder/a.png", "the folder does not exist"},
      {"gnuplot y x --band=x", "give centre,width or centre,width,factor"},
      {"boxplot y --panel", "boxplot --panel: the data are not a panel"},
      {"gnuplot y x --fit=wiggly", "wiggly"},
      {"series z = x/7\nboxplot y z --factorized", "the second of which is discrete"},
      {"gnuplot y", "at least two series"},
  };
  // Each bad command gets its own run, so the exit status and message belong to it alone.
  for (const auto &b : bad) {
    SCOPED_TRACE(b.command);
    std::string path = dir + "/bad.inp";
    ASSERT_TRUE(write_text_file(path, std::string(data_script) + b.command + "\n"));
    ProgramRun run = run_cli_bounded({"-b", path}, "", 60);
    EXPECT_NE(run.status, 0);
    EXPECT_NE((run.out + run.err).find(b.message), std::string::npos) << run.out << run.err;
  }
}

} // namespace
