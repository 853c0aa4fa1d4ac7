// Large delimited files, whose rows after the first go to several threads:
// every value must be what the C library's strtod gives for its text, and the
// whole dataset (names, labels, kinds, report, errors) what the line-by-line
// reader gives for the same text held in memory, which it always reads alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"
#include "vemzo/print.h"

namespace {

struct Read {
  vemzo::DatasetPtr d;
  int err = 0;
  std::string msg;
  std::string report;
  bool threaded = false; // the report says the threads parsed it
};

// Reads the text from a file (the threaded pass) or from memory (line by line).
Read read_csv(const std::string &text, const std::string &path, bool from_file) {
  Read r;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  vemzo_error_clear();
  if (from_file) {
    r.d.reset(csv_read_dataset(path.c_str(), nullptr, 0, prn, &r.err));
  } else {
    std::string name = path.substr(path.rfind('/') + 1);
    r.d.reset(csv_read_buffer(text.data(), text.size(), name.c_str(), nullptr, 0, prn, &r.err));
  }
  r.msg = vemzo_errmsg_get();
  r.report = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  r.threaded = r.report.find("  parsed by") != std::string::npos;
  // The report names the file and the threads; the rest must agree.
  for (const char *cut : {"  parsed by", "Reading "}) {
    size_t at = r.report.find(cut);
    if (at != std::string::npos) {
      r.report.erase(at, r.report.find('\n', at) + 1 - at);
    }
  }
  return r;
}

// Same doubles, bit for bit (a -0 is not a 0; every NaN the same missing value).
bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b);
  }
  return memcmp(&a, &b, sizeof a) == 0;
}

void expect_same_dataset(const Dataset *a, const Dataset *b) {
  ASSERT_EQ(a->obs_count, b->obs_count);
  ASSERT_EQ(a->series_count, b->series_count);
  EXPECT_EQ(series_names(a), series_names(b));
  EXPECT_EQ(a->frequency, b->frequency);
  EXPECT_STREQ(a->start_label, b->start_label);
  EXPECT_EQ(a->marker_kind, b->marker_kind);
  int diffs = 0;
  for (int v = 1; v < a->series_count; v++) {
    ASSERT_EQ(is_string_valued(a, v), is_string_valued(b, v)) << series_get_name(a, v);
    for (int t = 0; t < a->obs_count; t++) {
      bool same =
          is_string_valued(a, v)
              ? strcmp(series_get_string_for_obs(a, v, t) ? series_get_string_for_obs(a, v, t) : "",
                       series_get_string_for_obs(b, v, t) ? series_get_string_for_obs(b, v, t)
                                                          : "") == 0
              : same_bits(a->values[v][t], b->values[v][t]);
      diffs += !same;
    }
  }
  EXPECT_EQ(diffs, 0);
  for (int t = 0; t < a->obs_count; t += 997) {
    EXPECT_EQ(obs_label(a, t), obs_label(b, t));
  }
}

// Writes text to path and reads it both ways: the threaded read, once both
// reads are checked to succeed and agree (dataset and report) and its
// constant to be one throughout.
Read read_both_ways(const std::string &text, const std::string &path) {
  EXPECT_TRUE(write_text_file(path, text));
  Read file = read_csv(text, path, true), mem = read_csv(text, path, false);
  EXPECT_TRUE(file.d) << file.msg;
  EXPECT_TRUE(mem.d) << mem.msg;
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_TRUE(file.threaded);
  }
  if (file.d && mem.d) {
    expect_same_dataset(file.d.get(), mem.d.get());
    // The constant, made by a thread while the others parse.
    const Dataset *d = file.d.get();
    EXPECT_STREQ(series_get_name(d, 0), "const");
    EXPECT_EQ(std::count(d->values[0], d->values[0] + d->obs_count, 1.0), d->obs_count);
  }
  EXPECT_EQ(file.report, mem.report);
  return file;
}

// d holds rows x cols values, series j + 1 at row i bit for bit want(i, j).
template <class Want> void expect_cells(const Dataset *d, int rows, int cols, Want want) {
  ASSERT_EQ(d->obs_count, rows);
  ASSERT_EQ(d->series_count, cols + 1);
  int wrong = 0;
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      const double w = want(i, j), got = d->values[j + 1][i];
      if (!same_bits(got, w) && wrong++ < 5) {
        ADD_FAILURE() << "row " << i + 1 << ", column " << j + 1 << ": " << got << ", not " << w;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Numbers of every shape a user's file holds, each field's text kept so that
// the value read can be checked against strtod's.
std::string number_text(std::mt19937_64 &rng, int kind) {
  std::normal_distribution<double> nd(0.0, 1000.0);
  std::uniform_int_distribution<int> small(0, 9);
  char buf[64];
  switch (kind) {
  case 0: // shortest exact
    snprintf(buf, sizeof buf, "%.17g", nd(rng));
    break;
  case 1:
    snprintf(buf, sizeof buf, "%.2f", nd(rng));
    break;
  case 2:
    snprintf(buf, sizeof buf, "%.6e", nd(rng) * 1e-200);
    break;
  case 3:
    snprintf(buf, sizeof buf, "%lld", static_cast<long long>(nd(rng) * 1e12));
    break;
  default: {
    static const char *odd[] = {"-0",       "+1.5",
                                "4.9e-324", "2.2250738585072011e-308",
                                "1e400",    "-1e-400",
                                "007.25",   "9007199254740993",
                                "0.1e1",    "123456789012345678901234567890"};
    return odd[small(rng)];
  }
  }
  return buf;
}

struct Layout {
  const char *what;
  char delim;
  const char *eol;
  bool dec_comma;
  bool row_names; // R's write.table: row names without a heading
  bool missing;   // empty fields and NA codes here and there
};

// rows x 8 numeric columns; field_text[i * 8 + j] is row i, column j's text
// (without a decimal comma).
std::string make_text(const Layout &l, int rows, std::vector<std::string> &fields) {
  std::mt19937_64 rng(20261228);
  std::string text = l.row_names ? "" : "obs";
  for (int j = 0; j < 8; j++) {
    if (!text.empty() || j > 0) {
      text += l.delim;
    }
    text += "c" + std::to_string(j);
  }
  text += l.eol;
  fields.clear();
  for (int i = 0; i < rows; i++) {
    text += (l.row_names ? "r" : "") + std::to_string(i + 1);
    for (int j = 0; j < 8; j++) {
      std::string f = number_text(rng, (i + j) % 11 == 5 ? 4 : j % 4);
      if (l.missing && (i * 8 + j) % 613 == 1) {
        f = (i % 2) ? "" : "NA";
      }
      fields.push_back(f);
      if (l.dec_comma) {
        for (char &c : f) {
          c = c == '.' ? ',' : c;
        }
      }
      text += l.delim + f;
    }
    text += l.eol;
  }
  return text;
}

TEST(CsvReadBlocks, ValuesAreExactAndEqualTheLineByLineRead) {
  const Layout layouts[] = {
      {"comma, LF", ',', "\n", false, false, false},
      {"semicolon, CRLF, decimal comma, missing", ';', "\r\n", true, false, true},
      {"tab, row names without a heading", '\t', "\n", false, true, true},
  };
  const int rows = 80000; // about 12 MB: the threads take all but the first row
  std::string dir = make_test_dir("csvblocks");
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.what);
    std::vector<std::string> fields;
    std::string text = make_text(l, rows, fields);
    std::string path = dir + "/blocks.csv";
    ASSERT_TRUE(write_text_file(path, text));
    Read file = read_csv(text, path, true), mem = read_csv(text, path, false);
    ASSERT_TRUE(file.d) << file.msg;
    ASSERT_TRUE(mem.d) << mem.msg;
    expect_same_dataset(file.d.get(), mem.d.get());
    EXPECT_EQ(file.report, mem.report);
    EXPECT_FALSE(mem.threaded);
    if (std::thread::hardware_concurrency() > 1) {
      EXPECT_TRUE(file.threaded);
    }
    const Dataset *d = file.d.get();
    ASSERT_EQ(d->obs_count, rows);
    int wrong = 0;
    for (int j = 0; j < 8; j++) {
      int v = current_series_index(d, ("c" + std::to_string(j)).c_str());
      ASSERT_GT(v, 0);
      for (int i = 0; i < rows; i++) {
        const std::string &f = fields[static_cast<size_t>(i) * 8 + j];
        double want = (f.empty() || f == "NA") ? NAN : strtod(f.c_str(), nullptr);
        if (!same_bits(d->values[v][i], want)) {
          if (wrong++ < 5) {
            ADD_FAILURE() << "row " << i + 1 << ", c" << j << ": '" << f << "' read as "
                          << d->values[v][i];
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (l.row_names) {
      EXPECT_EQ(obs_label(d, 0), "r1");
      EXPECT_EQ(obs_label(d, rows - 1), "r" + std::to_string(rows));
    }
  }
}

// Numbers at the edges of what the threads read in one go (15 and 16
// digits, 2^53, a bare point on either side, an exponent), mixed within a
// line, in lines ending in a delimiter and in a last line without a line
// end: the values are strtod's and the dataset the line-by-line one.
TEST(CsvReadBlocks, NumbersAtTheEdgesOfTheFastPathReadExactly) {
  const char *edge[] = {"-54.1007031089066",
                        "123456789012345.6",
                        "900719925474099.2",
                        "900719925474099.3",
                        "0.000000000000001",
                        "0.0000000000000001",
                        "1234567890123456",
                        "12345678.12345678",
                        "5.",
                        ".5",
                        "-.5",
                        "-0",
                        "1e5",
                        "7",
                        "-123456789012345"};
  const size_t nedge = sizeof edge / sizeof edge[0];
  struct Shape {
    const char *what;
    char delim;
    const char *eol;
    bool trailing_delim; // every line ends in a delimiter
  };
  const Shape shapes[] = {{"comma, LF, a delimiter ending each line", ',', "\n", true},
                          {"semicolon, CRLF, no line end after the last", ';', "\r\n", false}};
  const int rows = 450000, cols = 5; // about 9 MB: enough blocks for the threads
  std::string dir = make_test_dir("csvedges");
  for (const Shape &sh : shapes) {
    SCOPED_TRACE(sh.what);
    std::string text = "a";
    for (int j = 1; j < cols; j++) {
      text += sh.delim + std::string(1, static_cast<char>('a' + j));
    }
    text += sh.eol;
    std::vector<std::string> fields;
    for (int i = 0; i < rows; i++) {
      for (int j = 0; j < cols; j++) {
        // Most lines are all edge cases; every seventh is one plain number
        // throughout, so that whole lines take the fast path.
        std::string f = i % 7 == 3 ? "-54.1007031089066" : edge[(i * 3 + j * 5) % nedge];
        fields.push_back(f);
        text += f;
        if (j + 1 < cols || sh.trailing_delim) {
          text += sh.delim;
        }
      }
      if (i + 1 < rows || sh.trailing_delim) {
        text += sh.eol;
      }
    }
    Read file = read_both_ways(text, dir + "/edges.csv");
    ASSERT_TRUE(file.d);
    const Dataset *d = file.d.get();
    expect_cells(d, rows, cols, [&](int i, int j) {
      return strtod(fields[static_cast<size_t>(i) * cols + j].c_str(), nullptr);
    });
  }
}

// The columns get room for the rows the first lines promise; a file whose
// lines turn much shorter further on holds many more, and those rows must be
// read all the same, and exactly.
TEST(CsvReadBlocks, MoreRowsThanTheFirstLinesPromiseAreAllRead) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> nd(0.0, 1e6);
  std::string text = "x,y\n";
  std::vector<double> xs, ys;
  char buf[96];
  for (int i = 0; i < 12000; i++) { // about 500 KB of long lines
    double x = nd(rng), y = nd(rng);
    snprintf(buf, sizeof buf, "%.17g,%.17g\n", x, y);
    text += buf;
    xs.push_back(strtod(buf, nullptr));
    ys.push_back(strtod(strchr(buf, ',') + 1, nullptr));
  }
  for (int i = 0; i < 1200000; i++) { // then about 10 MB of short ones
    snprintf(buf, sizeof buf, "%d,%d.5\n", i % 1000, i % 7);
    text += buf;
    xs.push_back(i % 1000);
    ys.push_back(i % 7 + 0.5);
  }
  std::string dir = make_test_dir("csvroom");
  Read file = read_both_ways(text, dir + "/room.csv");
  ASSERT_TRUE(file.d);
  const Dataset *d = file.d.get();
  ASSERT_EQ(d->obs_count, static_cast<int>(xs.size()));
  int wrong = 0;
  for (size_t t = 0; t < xs.size(); t++) {
    wrong += !same_bits(d->values[1][t], xs[t]) || !same_bits(d->values[2][t], ys[t]);
  }
  EXPECT_EQ(wrong, 0);
}

// A large file starts with a short read. When its first 40 lines do not fit
// in it, the delimiter must still be judged on whole lines: judged on the
// cut sample, these lines of decimal commas between semicolons, without a
// header, would be taken for comma-separated.
TEST(CsvReadBlocks, TheDelimiterOfALargeWideFileIsJudgedOnWholeLines) {
  const int rows = 900, cols = 2000; // lines of 10 KB: 40 of them pass the first read
  std::string text;
  text.reserve(static_cast<size_t>(rows) * cols * 5);
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      text += std::to_string((i * 7 + j) % 100) + ",5" + (j + 1 < cols ? ";" : "\n");
    }
  }
  ASSERT_GT(text.size(), 8u << 20);
  std::string dir = make_test_dir("csvwidedelim");
  std::string path = dir + "/wide.csv";
  ASSERT_TRUE(write_text_file(path, text));
  Read file = read_csv(text, path, true);
  ASSERT_TRUE(file.d) << file.msg;
  EXPECT_NE(file.report.find("delimiter: semicolon"), std::string::npos) << file.report;
  expect_cells(file.d.get(), rows, cols, [](int i, int j) { return (i * 7 + j) % 100 + 0.5; });
}

// The first data row settles little: a column missing there may turn out to
// hold text, or a bad entry may come anywhere later. The threaded pass must
// hand such files back so that the result or the error is the line-by-line one.
TEST(CsvReadBlocks, SurprisesAfterTheFirstRowGiveTheLineByLineResult) {
  const int rows = 700000; // 11 to 20 MB
  struct Case {
    const char *what;
    int at;        // the row changed
    const char *b; // its field b
    bool b_empty;  // b is empty in every other row
    bool ok;
  };
  const Case cases[] = {{"text in a column empty until then", rows - 10, "word", true, true},
                        {"text in a numeric column", rows / 2, "1.2.3", false, false},
                        {"a quoted number", 3, "\"4\"", false, true},
                        {"a field too many", rows - 1, "5,6", false, false}};
  std::string dir = make_test_dir("csvsurprise");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "a,b,c\n";
    text.reserve(static_cast<size_t>(rows) * 30);
    for (int i = 0; i < rows; i++) {
      std::string b = i == c.at ? c.b : (c.b_empty ? "" : std::to_string(i * 0.125));
      text += std::to_string(i) + "," + b + "," + std::to_string(-i) + "\n";
    }
    std::string path = dir + "/late.csv";
    ASSERT_TRUE(write_text_file(path, text));
    Read file = read_csv(text, path, true), mem = read_csv(text, path, false);
    EXPECT_EQ(static_cast<bool>(file.d), c.ok) << file.msg;
    EXPECT_EQ(file.err, mem.err);
    EXPECT_EQ(file.msg, mem.msg);
    if (c.ok) {
      ASSERT_TRUE(file.d && mem.d);
      expect_same_dataset(file.d.get(), mem.d.get());
    } else {
      EXPECT_NE(file.msg.find("line " + std::to_string(c.at + 2)), std::string::npos) << file.msg;
    }
  }
}

} // namespace
