// The installation's own sample data, example scripts and sample database:
// the listed files exist and say what they hold, every example script runs
// in vemzocli, the seeded generators remake the same bytes, the database holds
// the values of the files it was taken from, and the data show the effects
// their descriptions promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "tests/cli/cli_helpers.h"
#include "vemzo/dataset.h"
#include "vemzo/handles.h"
#include "vemzo/paths.h"
#include "vemzo/vmdfile.h"

namespace {

const char *const PYTHON = "/usr/bin/python3";

// The build-tree installation folder (the source tree's share/), as the programs find it.
std::string share_dir() {
  std::string home = vemzo_home();
  return home.substr(0, home.size() - 1);
}
std::string data_dir() {
  return share_dir() + "/data/vemzo";
}
std::string scripts_dir() {
  return share_dir() + "/scripts/vemzo";
}
std::string db_dir() {
  return share_dir() + "/db";
}

struct DescRow {
  std::string name, summary, third;
};

struct DescFile {
  std::string first_line;
  std::vector<DescRow> rows;
  std::vector<std::string> bad_lines; // neither comment nor three quoted fields
};

// Reads a descriptions file: comment lines start with '#'; each other line
// holds three double-quoted fields separated by single commas.
DescFile read_descriptions(const std::string &path) {
  DescFile d;
  std::string text;
  EXPECT_TRUE(read_text_file(path, text)) << path;
  std::istringstream in(text);
  std::string line;
  const std::regex row("^ *\"([^\"]*)\",\"([^\"]*)\",\"([^\"]*)\"$");
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      d.first_line = line;
      first = false;
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      d.rows.push_back({m[1], m[2], m[3]});
    } else {
      d.bad_lines.push_back(line);
    }
  }
  return d;
}

// The browser's title rule for a first line: '#', blanks, then the text up
// to the first colon, at most 23 characters.
std::string title_of(const std::string &first_line) {
  if (first_line.empty() || first_line[0] != '#') {
    return "";
  }
  size_t p = first_line.find_first_not_of(" \t", 1);
  if (p == std::string::npos) {
    return "";
  }
  std::string t = first_line.substr(p, first_line.find(':', p) - p);
  return t.substr(0, 23);
}

vemzo::DatasetPtr read_vmd(const std::string &path) {
  int err = 0;
  vemzo::DatasetPtr d(vemzo_read_native(path.c_str(), 0, nullptr, &err));
  EXPECT_EQ(err, 0) << path;
  return d;
}

std::string file_or_empty(const std::string &path) {
  std::string s;
  return read_text_file(path, s) ? s : std::string();
}

} // namespace

// Both descriptions files give the title "Vemzo", keep to the field widths
// the browser shows, and list files that are there; every file of the
// folders is listed, so nothing is left out of the browser.
TEST(SampleData, DescriptionsFilesListWhatTheFoldersHold) {
  struct {
    std::string path, suffix;
  } lists[] = {{data_dir() + "/descriptions", ".vmd"},
               {scripts_dir() + "/vs_descriptions", ".inp"}};
  for (const auto &l : lists) {
    DescFile d = read_descriptions(l.path);
    EXPECT_EQ(title_of(d.first_line), "Vemzo") << l.path;
    EXPECT_TRUE(d.bad_lines.empty()) << l.path << ": " << d.bad_lines.front();
    ASSERT_GE(d.rows.size(), 8u) << l.path;
    std::string folder = l.path.substr(0, l.path.rfind('/'));
    std::vector<std::string> listed;
    for (const DescRow &r : d.rows) {
      EXPECT_LE(r.name.size(), 23u) << r.name;
      EXPECT_LE(r.summary.size(), 79u) << r.name;
      EXPECT_LE(r.third.size(), 63u) << r.name;
      EXPECT_TRUE(g_utf8_validate(r.summary.c_str(), -1, nullptr)) << r.name;
      std::string file = r.name + l.suffix;
      EXPECT_TRUE(g_file_test((folder + "/" + file).c_str(), G_FILE_TEST_IS_REGULAR)) << file;
      listed.push_back(file);
    }
    for (const std::string &entry : listing(folder)) {
      if (g_str_has_suffix(entry.c_str(), l.suffix.c_str())) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), entry), listed.end())
            << entry << " is not listed in " << l.path;
      }
    }
  }
}

// Each data file holds what its row and its own description say: the
// calendar (worked out here, not read from the file), series labels, and the
// source and licence.
TEST(SampleData, DataFilesHoldWhatTheirDescriptionsSay) {
  // 1500 weekdays from Monday 2012-01-02 are 300 whole weeks: the last is a Friday
  GDate *last = g_date_new_dmy(2, G_DATE_JANUARY, 2012);
  g_date_add_days(last, 300 * 7 - 3);
  char daily_end[16];
  g_date_strftime(daily_end, sizeof daily_end, "%Y-%m-%d", last);
  g_date_free(last);

  struct Expect {
    int n, pd, structure;
    std::string start, end;
  };
  const std::map<std::string, Expect> want = {
      {"macro_q", {160, 4, DS_TIME_SERIES, "1980:1", "2019:4"}},
      {"prices_m", {240, 12, DS_TIME_SERIES, "2000:01", "2019:12"}},
      {"growth_panel", {25 * 20, 20, DS_STACKED_TIME_SERIES, "1:01", "25:20"}},
      {"wages", {1000, 1, DS_CROSS_SECTION, "1", "1000"}},
      {"credit", {800, 1, DS_CROSS_SECTION, "1", "800"}},
      {"doctor", {1200, 1, DS_CROSS_SECTION, "1", "1200"}},
      {"stocks_d", {1500, 5, DS_TIME_SERIES, "2012-01-02", daily_end}},
      {"trends_a", {2019 - 1950 + 1, 1, DS_TIME_SERIES, "1950", "2019"}},
      {"houses", {250, 1, DS_CROSS_SECTION, "1", "250"}},
      {"visitors_m", {25 * 12, 12, DS_TIME_SERIES, "1995:01", "2019:12"}},
      {"market", {200, 1, DS_CROSS_SECTION, "1", "200"}},
  };
  DescFile d = read_descriptions(data_dir() + "/descriptions");
  ASSERT_EQ(d.rows.size(), want.size());
  for (const DescRow &r : d.rows) {
    auto it = want.find(r.name);
    ASSERT_NE(it, want.end()) << r.name;
    const Expect &e = it->second;
    vemzo::DatasetPtr ds = read_vmd(data_dir() + "/" + r.name + ".vmd");
    ASSERT_TRUE(ds) << r.name;
    EXPECT_EQ(ds->obs_count, e.n) << r.name;
    EXPECT_EQ(ds->frequency, e.pd) << r.name;
    EXPECT_EQ(ds->structure, e.structure) << r.name;
    EXPECT_EQ(std::string(ds->start_label), e.start) << r.name;
    EXPECT_EQ(std::string(ds->end_label), e.end) << r.name;
    // the browser's Type column tells the range or the size
    std::string told = e.structure == DS_CROSS_SECTION         ? std::to_string(e.n)
                       : e.structure == DS_STACKED_TIME_SERIES ? "25 x 20"
                                                               : e.start;
    EXPECT_NE(r.third.find(told), std::string::npos) << r.name << ": " << r.third;
    ASSERT_NE(ds->description, nullptr) << r.name;
    EXPECT_NE(std::string(ds->description).find("generated by make_vemzo.py; CC0"),
              std::string::npos)
        << r.name;
    for (int v = 1; v < ds->series_count; v++) {
      const char *label = series_get_label(ds.get(), v);
      EXPECT_TRUE(label != nullptr && *label != '\0') << r.name << " " << ds->series_names[v];
      for (int t = 0; t < ds->obs_count; t++) {
        ASSERT_TRUE(std::isfinite(ds->values[v][t])) << r.name << " " << ds->series_names[v];
      }
    }
  }
}

// Every listed example script runs to its end in vemzocli and opens the data
// its row names.
TEST(SampleData, ExampleScriptsRunWithoutError) {
  DescFile d = read_descriptions(scripts_dir() + "/vs_descriptions");
  ASSERT_FALSE(d.rows.empty());
  std::string work = make_test_dir("scripts");
  for (const DescRow &r : d.rows) {
    std::string script = scripts_dir() + "/" + r.name + ".inp";
    std::string text = file_or_empty(script);
    EXPECT_NE(text.find("\nopen " + r.third + "\n"), std::string::npos)
        << r.name << " does not open " << r.third;
    std::vector<std::string> argv{"timeout", "-s", "KILL", "120", cli_program(), "-b", script};
    ProgramRun run;
    ASSERT_TRUE(run_program(argv, run)) << r.name;
    EXPECT_EQ(run.status, 0) << r.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("Terminated on error"), std::string::npos) << r.name << "\n" << run.out;
    EXPECT_EQ(run.out.find("Warning"), std::string::npos) << r.name << "\n" << run.out;
    EXPECT_TRUE(g_str_has_suffix(run.out.c_str(), "Done\n")) << r.name << "\n" << run.out;
  }
}

// Running the generators again into an empty folder gives the same bytes as
// the files kept in the tree, and nothing more.
TEST(SampleData, GeneratorsRemakeTheSameFiles) {
  if (!g_file_test(PYTHON, G_FILE_TEST_IS_EXECUTABLE)) {
    GTEST_SKIP() << PYTHON << " is needed to run the generators";
  }
  struct {
    std::vector<std::string> argv;
    std::string folder;
    std::vector<std::string> made;
  } gens[] = {
      {{PYTHON, data_dir() + "/make_vemzo.py", "--out"}, data_dir(), {}},
      {{PYTHON, db_dir() + "/make_vemzodb.py", "--vemzocli", cli_program(), "--out"},
       db_dir(),
       {"vemzodb.bin", "vemzodb.cb", "vemzodb.idx"}},
  };
  for (auto &g : gens) {
    std::string out = make_test_dir("gen");
    g.argv.push_back(out);
    ProgramRun run;
    ASSERT_TRUE(run_program(g.argv, run));
    ASSERT_EQ(run.status, 0) << g.argv[1] << "\n" << run.out << run.err;
    std::vector<std::string> made = listing(out);
    if (!g.made.empty()) {
      EXPECT_EQ(made, g.made);
    } else {
      // the data folder: every .vmd and the descriptions file
      std::vector<std::string> kept;
      for (const std::string &e : listing(g.folder)) {
        if (g_str_has_suffix(e.c_str(), ".vmd") || e == "descriptions") {
          kept.push_back(e);
        }
      }
      EXPECT_EQ(made, kept);
    }
    for (const std::string &f : made) {
      std::string a = file_or_empty(out + "/" + f);
      std::string b = file_or_empty(g.folder + "/" + f);
      EXPECT_FALSE(a.empty()) << f;
      EXPECT_TRUE(a == b) << f << " differs from the file the generator makes";
    }
  }
}

// The sample database lists its description first (so the database list
// shows it), and each series holds, to single precision, the values of the
// sample-file series its codebook names.
TEST(SampleData, DatabaseHoldsTheSeriesItsCodebookNames) {
  std::string idx = file_or_empty(db_dir() + "/vemzodb.idx");
  ASSERT_EQ(idx.rfind("# ", 0), 0u) << "the index has no description line";
  std::string cb = file_or_empty(db_dir() + "/vemzodb.cb");
  // "NAME  description" lines are followed by the range and "from FILE.vmd, series S"
  const std::regex from("\n(\\w+) +[^\n]*\n +[^\n]*\n +from (\\w+)\\.vmd, series (\\w+)\n");
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> by_file;
  int entries = 0;
  for (auto it = std::sregex_iterator(cb.begin(), cb.end(), from); it != std::sregex_iterator();
       ++it) {
    by_file[(*it)[2]].push_back({(*it)[1], (*it)[3]});
    entries++;
  }
  // every series of the index is in the codebook
  EXPECT_EQ(entries, count_of(idx, " n = ")) << cb;
  ASSERT_GE(entries, 15);
  for (const auto &[file, pairs] : by_file) {
    // the file's own calendar: "data" brings each series in without conversion
    std::string script = "open " + file + " --quiet\n";
    for (const auto &[dbname, src] : pairs) {
      script += "rename " + src + " src_" + src + "\n";
    }
    script += "open vemzodb.bin\n";
    for (const auto &[dbname, src] : pairs) {
      script += "data " + dbname + " --quiet\n";
      script += "printf \"DIFF %.12g %d\\n\", max(abs(" + dbname + " - src_" + src +
                ") / (abs(src_" + src + ") + 1)), sum(missing(" + dbname + "))\n";
    }
    ProgramRun run;
    ASSERT_TRUE(run_cli_script(cli_program(), script, run));
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::vector<double>> diffs = tagged_rows(run.out, "DIFF");
    ASSERT_EQ(diffs.size(), pairs.size()) << run.out;
    for (size_t i = 0; i < pairs.size(); i++) {
      ASSERT_EQ(diffs[i].size(), 2u) << run.out;
      EXPECT_LT(diffs[i][0], 1e-6) << pairs[i].first;
      EXPECT_EQ(diffs[i][1], 0) << pairs[i].first;
    }
  }
}

// The effects the files were made to show come out of them: each slope is
// within four standard errors of the value the generator used (the
// descriptions and the scripts' comments state them).
TEST(SampleData, EstimatesAreNearTheSimulatedValues) {
  struct {
    const char *prelude, *model;
    int k; // coefficient position, from 1
    double truth;
  } cases[] = {
      {"open wages\nseries l = log(wage)\nseries x2 = exper^2\n",
       "ols l const educ exper x2 female union married south", 2, 0.08},
      {"open wages\nseries l = log(wage)\nseries x2 = exper^2\n",
       "ols l const educ exper x2 female union married south", 5, -0.15},
      {"open market\n", "tsls q const p income ; const income cost", 2, -1.2},
      {"open market\n", "tsls q const p cost ; const income cost", 2, 0.8},
      {"open stocks_d\n", "ols ret const mret", 2, 1.2},
      {"open houses\n", "ols price const sqft bedrooms baths age garage", 2, 0.11},
      {"open credit\n", "logit approve const income debtratio score age selfemp", 4, 0.022},
      {"open doctor\nseries li = log(income)\n",
       "negbin visits const age li chronic insured female", 4, 0.3},
      {"open trends_a\n", "ols lnc const lny", 2, 0.95},
      {"open growth_panel\nseries ly = log(gdppc)\n",
       "panel ly const invest school popgr --time-dummies", 2, 0.012},
      {"open growth_panel\nseries ly = log(gdppc)\n",
       "panel ly const invest school popgr --time-dummies", 3, 0.05},
  };
  for (const auto &c : cases) {
    std::string script = std::string(c.prelude) + c.model +
                         " --quiet\nprintf \"EST %.12g %.12g\\n\", $coeff[" + std::to_string(c.k) +
                         "], $stderr[" + std::to_string(c.k) + "]\n";
    ProgramRun run;
    std::vector<double> est = run_script_numbers(cli_program(), script, "EST", &run);
    ASSERT_EQ(est.size(), 2u) << c.model << "\n" << run.out;
    EXPECT_LT(std::fabs(est[0] - c.truth), 4 * est[1])
        << c.model << ": " << est[0] << " (" << est[1] << ") against " << c.truth;
  }
}

// A database named without its folder is found in the working folder, else
// in the installation's "db" folder; a name found nowhere is reported by that
// name.
TEST(SampleData, DatabasesAreFoundByName) {
  ProgramRun run;
  ASSERT_TRUE(run_cli_script(cli_program(),
                             "open vemzodb.bin\ndata rate\nprintf \"N %d\\n\", $nobs\n", run));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(db_dir() + "/vemzodb.bin"), std::string::npos) << run.out;
  EXPECT_EQ(tagged_rows(run.out, "N"), (std::vector<std::vector<double>>{{160}}));

  // a database of the same name in the working folder comes first
  std::string work = make_test_dir("dbwork");
  std::string script = "nulldata 3\nsetobs 1 2001 --time-series\nseries mine = index\n";
  script += "store " + work + "/vemzodb.bin mine --database\n";
  script += "set workdir " + work + "\n";
  script += "open vemzodb.bin\nnulldata 3\nsetobs 1 2001 --time-series\ndata mine\n"
            "printf \"SUM %g\\n\", sum(mine)\n";
  ProgramRun own;
  ASSERT_TRUE(run_cli_script(cli_program(), script, own));
  EXPECT_EQ(own.status, 0) << own.out;
  EXPECT_EQ(tagged_rows(own.out, "SUM"), (std::vector<std::vector<double>>{{6}})) << own.out;

  ProgramRun none;
  ASSERT_TRUE(run_cli_script(cli_program(), "open nosuchdb.bin\n", none));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("nosuchdb"), std::string::npos) << none.out;
}

// An installation made by the install rules (into a staging folder) serves
// the sample data, the scripts and the database by name, as the source tree
// does for a build run from its build folder.
TEST(SampleData, InstalledFilesServeTheProgram) {
  if (!have_program("cmake")) {
    GTEST_SKIP() << "cmake is needed to install";
  }
  std::string stage = make_test_dir("stage");
  ProgramRun inst;
  ASSERT_TRUE(run_program(
      {"env", "DESTDIR=" + stage, "cmake", "--install", VEMZO_TEST_BINDIR, "--component", "data"},
      inst));
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  std::string installed = stage + share_dir();
  for (const char *rel :
       {"/data/vemzo/descriptions", "/data/vemzo/wages.vmd", "/scripts/vemzo/vs_descriptions",
        "/scripts/vemzo/vs_wages.inp", "/db/vemzodb.idx", "/db/vemzodb.bin", "/db/vemzodb.cb"}) {
    EXPECT_TRUE(g_file_test((installed + rel).c_str(), G_FILE_TEST_IS_REGULAR)) << rel;
  }
  EXPECT_FALSE(g_file_test((installed + "/data/CMakeLists.txt").c_str(), G_FILE_TEST_EXISTS));

  ProgramRun run;
  std::string script = make_test_dir("inst") + "/run.inp";
  ASSERT_TRUE(write_text_file(script, "run vs_credit\nopen vemzodb.bin\nnulldata 40\n"
                                      "setobs 4 2010:1 --time-series\ndata gdp\n"
                                      "printf \"N %d\\n\", sum(ok(gdp))\n"));
  ASSERT_TRUE(
      run_program({"env", "VEMZO_SHAREDIR=" + installed, cli_program(), "-b", script}, run));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(installed + "/scripts/vemzo/vs_credit.inp"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(installed + "/data/vemzo/credit.vmd"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(installed + "/db/vemzodb.bin"), std::string::npos) << run.out;
  // 2010:1-2019:4 of a series that ends in 2019:4
  EXPECT_EQ(tagged_rows(run.out, "N"), (std::vector<std::vector<double>>{{40}}));
}
