// Seasonal adjustment through X-13ARIMA: the .spc and data files written
// for a series, the program named by the "x12a" setting (a stand-in script
// here: X-13ARIMA-SEATS is not packaged), its output and saved tables read
// back, the missing-program message, and refusals.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include <vemzo/corepaths.h>
#include <vemzo/seasonal.h>

namespace {

// Follows a series from the dataset out to the seasonal-adjustment program and back. Tests of
// tx_write_files read the written .spc and .dat text, while tests of tx_run_series and
// exec_tx_script point the "x12a" setting at shell scripts that the fixture writes into a
// temporary folder. The series comes from make_data, and work() turns a bare file name into its
// path in the folder given by tx_work_dir(). That folder and the program setting outlive a single
// test, so TearDown has to reset the setting and empty the folder before the next one starts.
std::string slurp(const std::string &path) {
  char *text = nullptr;
  // A file that is missing or cannot be read gives the same "" as an empty one, so a caller that
  // needs to tell them apart must check separately. In the tests an absent file then shows up as a
  // failed text comparison.
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) {
    return "";
  }
  std::string s = text;
  g_free(text);
  return s;
}

bool exists(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// A stand-in for x13as: run as "x13as NAME" in the folder of NAME.spc, it
// checks that NAME.spc names NAME.dat, writes an output file of more than
// 1024 bytes holding the .spc file, a warning in NAME.err, and saves the tables
// d11 (the data halved) and d12 (doubled) with X-13's heading lines and
// dates made of the year times 100 plus the period.
const char *const fake_x13 = R"(#!/bin/sh
set -e
name="$1"
grep -q "file = \"$name.dat\"" "$name.spc" || { echo "no data file in spec" >&2; exit 3; }
{ echo "FAKE X-13 OUTPUT for $name"; cat "$name.spc"; i=0; while [ $i -lt 40 ]; do
  echo "padding line $i of the stand-in program's output file"; i=$((i+1)); done; } > "$name.out"
printf 'line 1\nline 2\nline 3\nline 4\n WARNING: the series is short\n' > "$name.err"
for t in d11 d12; do
  printf 'date\t%s.%s\n------\t-----\n' "$name" "$t" > "$name.$t"
done
awk '{ printf "%04d%02d\t%+.15E\n", $1, $2, $3 / 2 }' "$name.dat" >> "$name.d11"
awk '{ printf "%04d%02d\t%+.15E\n", $1, $2, $3 * 2 }' "$name.dat" >> "$name.d12"
)";

// A stand-in that reports an error as X-13 does, in its error file.
const char *const failing_x13 = R"(#!/bin/sh
printf 'h1\nh2\nh3\nh4\n ERROR: the model could not be estimated\n' > "$1.err"
exit 1
)";

// Owns two kinds of files: the scripts in tmp, which are recorded in made, and whatever the
// library leaves in its work folder. TearDown deletes both, so a test may stop at any assertion
// without cleaning up itself.
class SeasonalTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    // GLib replaces the XXXXXX to get a folder name not yet in use and returns an allocated path,
    // which TearDown frees.
    tmp = g_dir_make_tmp("x13test-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
  }
  void TearDown() override {
    // Reset before the scripts are deleted, so that no later test inherits a path into a folder
    // that is gone.
    vemzo_set_program_path("x12a", "");
    for (const std::string &f : made) {
      g_remove(f.c_str());
    }
    // g_rmdir removes a folder only when it is empty, so a file put in tmp without being added to
    // made would leave the folder behind.
    g_rmdir(tmp);
    g_free(tmp);
    // Tests in one process share the dot directory: leave the work folder empty.
    char *dir = tx_work_dir();
    if (GDir *d = g_dir_open(dir, 0, nullptr)) {
      // The name returned belongs to the GDir and must not be freed; the path built from it is a
      // separate allocation.
      while (const char *f = g_dir_read_name(d)) {
        char *p = g_build_filename(dir, f, nullptr);
        g_remove(p);
        g_free(p);
      }
      g_dir_close(d);
    }
    g_free(dir);
    ExecTest::TearDown();
  }
  // A dataset of pd-periodic data from start with n observations and the
  // series y = 100 + t + 10 * (t mod pd) (positive, seasonal).
  int make_data(int n, int pd, const char *start) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(run("nulldata " + std::to_string(n) + "\nsetobs " + std::to_string(pd) + " " + start +
                  " --time-series\n"),
              0)
        << out();
    std::vector<double> y(n);
    for (int t = 0; t < n; t++) {
      // For monthly data t = 13 gives 100 + 13 + 10 * 1 + 0.125 = 123.125. The eighth is exact in
      // binary, so the values written have a fractional part but no rounding of their own.
      y[t] = 100 + t + 10 * (t % pd) + 0.125;
    }
    EXPECT_EQ(dataset_add_named_series(dset, "y", y.data()), 0);
    // Relies on the new series being appended last; the tests use the same fact when they expect
    // series_count to be v + 1 if a run added nothing.
    return dset->series_count - 1;
  }
  std::string program(const char *name, const char *text) {
    std::string path = std::string(tmp) + "/" + name;
    EXPECT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
    // The file is created without execute permission, and the library has to be able to start it
    // as a program.
    g_chmod(path.c_str(), 0700);
    made.push_back(path);
    return path;
  }
  std::string work(const char *file) {
    char *dir = tx_work_dir();
    std::string s = std::string(dir) + "/" + file;
    g_free(dir);
    return s;
  }

  char *tmp = nullptr;
  std::vector<std::string> made;
};

TEST_F(SeasonalTest, SpecAndDataFilesReadBack) {
  int v = make_data(48, 12, "2000:01");
  dset->sample_first = 12; // the files cover the sample only: 2001:01 to 2003:12
  char *dir = tx_work_dir();
  ASSERT_NE(dir, nullptr);
  TxRequest req;
  req.save_sa = true;
  req.save_trend = true;
  req.save_irreg = false;
  req.trading_days = true;
  req.log_transform = 1;
  ASSERT_EQ(tx_write_files(dir, dset, v, req), 0) << vemzo_errmsg_get();

  std::string spec = slurp(work("y.spc"));
  // The pieces are searched for one by one, so their order in the .spc file is not tested. The
  // save list is d11 and d12 without d13, because save_irreg is off.
  for (const char *piece :
       {"series{\n", "title = \"y\"\n", "file = \"y.dat\"\n", "format = \"datevalue\"\n",
        "period = 12\n", "transform{\n  function = log\n}\n",
        "regression{\n  variables = (td)\n}\n", "outlier{ }\n", "automdl{ }\n",
        "x11{\n  save = (d11 d12)\n}\n"}) {
    EXPECT_NE(spec.find(piece), std::string::npos) << piece << " in\n" << spec;
  }

  // datevalue: year, period and value per line, in the sample's order
  std::string data = slurp(work("y.dat"));
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(data.back(), '\n');
  // Without dropping the final newline, g_strsplit would return an empty 37th string after the 48
  // - 12 = 36 data lines.
  data.pop_back();
  gchar **lines = g_strsplit(data.c_str(), "\n", -1);
  ASSERT_EQ(g_strv_length(lines), 36u);
  for (int i = 0; i < 36; i++) {
    int year = 0;
    int period = 0;
    char value[64];
    // The value is read as text, at most 63 characters plus the terminator, and converted by
    // g_ascii_strtod, so a decimal comma in the locale cannot change the result.
    ASSERT_EQ(sscanf(lines[i], "%d %d %63s", &year, &period, value), 3) << lines[i];
    int t = 12 + i;
    EXPECT_EQ(year, 2000 + t / 12);
    EXPECT_EQ(period, t % 12 + 1);
    EXPECT_DOUBLE_EQ(g_ascii_strtod(value, nullptr), dset->values[v][t]);
  }
  g_strfreev(lines);

  struct stat st;
  for (const char *f : {"y.spc", "y.dat"}) {
    ASSERT_EQ(g_stat(work(f).c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permissions: the files are for their owner
    // alone, and the folder likewise with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  ASSERT_EQ(g_stat(dir, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  g_free(dir);
}

TEST_F(SeasonalTest, QuarterlyDefaultsAndRefusals) {
  int v = make_data(16, 4, "1990:1");
  char *dir = tx_work_dir();
  TxRequest req;
  req.save_sa = false;
  ASSERT_EQ(tx_write_files(dir, dset, v, req), 0) << vemzo_errmsg_get();
  std::string spec = slurp(work("y.spc"));
  EXPECT_NE(spec.find("period = 4\n"), std::string::npos) << spec;
  EXPECT_NE(spec.find("function = auto\n"), std::string::npos) << spec;
  EXPECT_EQ(spec.find("regression"), std::string::npos) << spec;
  EXPECT_NE(spec.find("x11{ }\n"), std::string::npos) << spec;
  EXPECT_EQ(slurp(work("y.dat")).substr(0, 7), "1990 1 ");

  // a missing value inside the sample
  dset->values[v][5] = NAN;
  // Observation 5 of quarterly data from 1990:1 falls in 1990 + 5 / 4 = 1991, period 5 % 4 + 1 =
  // 2, hence the 1991:2 expected in the message.
  EXPECT_EQ(tx_write_files(dir, dset, v, req), E_MISSDATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("missing value at 1991:2"), std::string::npos)
      << vemzo_errmsg_get();
  g_free(dir);
}

TEST_F(SeasonalTest, DataTheProgramCannotTakeAreRefused) {
  struct Case {
    int n;
    int pd;
    const char *start;
    int code;
  };
  // Annual data are refused for their periodicity; 20 monthly observations have an accepted
  // periodicity but cover less than two years.
  const Case cases[] = {{20, 1, "1990", E_PDWRONG}, {20, 12, "2000:01", E_TOOFEW}};
  char *dir = tx_work_dir();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    int v = make_data(c.n, c.pd, c.start);
    EXPECT_EQ(tx_write_files(dir, dset, v, TxRequest{}), c.code);
    EXPECT_FALSE(exists(work("y.dat")));
  }
  EXPECT_EQ(tx_write_files(dir, dset, 0, TxRequest{}), E_INVARG) << "the constant is no series";
  g_free(dir);
}

TEST_F(SeasonalTest, MissingProgramNamesTheSetting) {
  int v = make_data(48, 12, "2000:01");
  TxRequest req;
  char fname[512];
  for (const char *setting : {"", "/no/such/place/x13as", "no-such-x13-program"}) {
    SCOPED_TRACE(setting);
    ASSERT_EQ(vemzo_set_program_path("x12a", setting), 0);
    // Starts at 1 so that the check for 0 below proves the call clears the flag even when no
    // program can be run.
    int warned = 1;
    EXPECT_EQ(tx_run_series(fname, v, dset, req, &warned), E_NOPROG);
    std::string msg = vemzo_errmsg_get();
    EXPECT_NE(msg.find("X-13ARIMA-SEATS was not found"), std::string::npos) << msg;
    EXPECT_NE(msg.find("\"Path to x12arima (or x13)\", setting x12a"), std::string::npos) << msg;
    EXPECT_NE(msg.find(setting), std::string::npos) << msg;
    EXPECT_EQ(warned, 0);
    EXPECT_STREQ(fname, "");
  }
  EXPECT_EQ(dset->series_count, v + 1); // nothing was added
  EXPECT_FALSE(exists(work("y.dat"))) << "the data file is removed after a failed run";
}

TEST_F(SeasonalTest, StandInProgramRunsAndItsTablesComeBack) {
  int v = make_data(48, 12, "2000:01");
  ASSERT_EQ(vemzo_set_program_path("x12a", program("x13as", fake_x13).c_str()), 0);
  // Observations 0 to 5 are outside the sample, so the script sees 42 data lines and the tables
  // must be put back at an offset of 6.
  dset->sample_first = 6;
  TxRequest req;
  req.save_sa = true;
  req.save_trend = true;
  char fname[512];
  int warned = 0;
  ASSERT_EQ(tx_run_series(fname, v, dset, req, &warned), 0) << vemzo_errmsg_get();
  EXPECT_EQ(std::string(fname), work("y.out"));
  std::string output = slurp(fname);
  EXPECT_EQ(output.rfind("FAKE X-13 OUTPUT for y\n", 0), 0u) << output.substr(0, 80);
  EXPECT_GT(output.size(), 1024u);
  // The script exits successfully but leaves a WARNING line in y.err: that sets the flag without
  // turning the run into an error.
  EXPECT_EQ(warned, 1);

  int sa = series_index(dset, "y_d11");
  int tc = series_index(dset, "y_d12");
  // series_index returns series_count for a name it does not find, so "less than" means the series
  // exists.
  ASSERT_LT(sa, dset->series_count);
  ASSERT_LT(tc, dset->series_count);
  EXPECT_EQ(series_index(dset, "y_d13"), dset->series_count) << "the irregular was not asked for";
  for (int t = 0; t < 48; t++) {
    double y = dset->values[v][t];
    if (t < 6) {
      EXPECT_TRUE(std::isnan(dset->values[sa][t])) << t;
    } else {
      // At t = 6, y is 100 + 6 + 60 + 0.125 = 166.125, so y_d11 holds 83.0625 and y_d12 holds
      // 332.25. The tables pass through decimal text with 16 significant digits, hence a relative
      // tolerance instead of equality.
      EXPECT_NEAR(dset->values[sa][t], y / 2, 1e-12 * y) << t;
      EXPECT_NEAR(dset->values[tc][t], y * 2, 1e-12 * y) << t;
    }
  }
  for (const char *f : {"y.dat", "y.spc", "y.d11", "y.d12"}) {
    EXPECT_FALSE(exists(work(f))) << f << " is removed after the run";
  }

  // A second run replaces the saved series rather than adding more.
  int count = dset->series_count;
  ASSERT_EQ(tx_run_series(fname, v, dset, req, &warned), 0) << vemzo_errmsg_get();
  EXPECT_EQ(dset->series_count, count);
}

TEST_F(SeasonalTest, ProgramErrorsNameTheErrorFile) {
  int v = make_data(48, 12, "2000:01");
  ASSERT_EQ(vemzo_set_program_path("x12a", program("x13as", failing_x13).c_str()), 0);
  TxRequest req;
  char fname[512];
  int warned = 0;
  EXPECT_EQ(tx_run_series(fname, v, dset, req, &warned), E_EXTERNAL);
  // On failure fname leads to the error file in place of the output, so that file has to survive
  // the clean-up for the caller to show it.
  EXPECT_EQ(std::string(fname), work("y.err"));
  EXPECT_NE(slurp(fname).find("ERROR: the model could not be estimated"), std::string::npos);
  EXPECT_EQ(dset->series_count, v + 1);
}

TEST_F(SeasonalTest, EditedSpecRunsThroughExecTxScript) {
  int v = make_data(48, 12, "2000:01");
  ASSERT_EQ(vemzo_set_program_path("x12a", program("x13as", fake_x13).c_str()), 0);
  TxRequest req;
  // Stops after writing the files: fname then names the .spc file, and y.dat is kept, unlike after
  // a full run, because the script started by exec_tx_script below reads it.
  req.spec_only = true;
  char fname[512];
  ASSERT_EQ(tx_run_series(fname, v, dset, req, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_EQ(std::string(fname), work("y.spc"));
  EXPECT_TRUE(exists(work("y.dat"))) << "the data of the .spc file stay for the edited run";
  EXPECT_EQ(dset->series_count, v + 1) << "nothing ran";

  char out_name[512];
  ASSERT_EQ(exec_tx_script(out_name, fname), 0) << vemzo_errmsg_get();
  EXPECT_EQ(std::string(out_name), work("y.out"));
  EXPECT_NE(slurp(out_name).find("FAKE X-13 OUTPUT for y"), std::string::npos);
  EXPECT_EQ(exec_tx_script(out_name, "/tmp/not-a-spec.txt"), E_INVARG);
}

TEST_F(SeasonalTest, TramoIsNotAvailableYet) {
  int v = make_data(48, 12, "2000:01");
  TxRequest req;
  req.tramo = 1;
  char fname[512];
  // No program is set up here, yet the result is E_NOTIMP and not E_NOPROG, so the refusal does
  // not depend on finding one.
  EXPECT_EQ(tx_run_series(fname, v, dset, req, nullptr), E_NOTIMP);
  EXPECT_STREQ(vemzo_errmsg_get(), "TRAMO/SEATS runs are not available yet");
}

} // namespace
