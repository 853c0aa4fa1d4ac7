// Foreign-language blocks run by the real R, Python 3 and Octave: the data
// they receive, the matrices they hand back (checked against what tolmo
// computes itself), their output, errors, missing programs, Stop, and the
// private temporary files they leave nowhere. Also mread/mwrite.
#include "exec_fixture.h"

#include "tests/support/test_support.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vemzo/corepaths.h>
#include <vemzo/foreign.h>
#include <vemzo/hooks.h>
#include <vemzo/matfile.h>
#include <vemzo/paths.h>

namespace {

// The run folders foreign blocks make in the dot directory.
std::vector<std::string> run_folders() {
  std::vector<std::string> out;
  GDir *d = g_dir_open(vemzo_dotdir(), 0, nullptr);
  if (d == nullptr) {
    return out;
  }
  const char *name;
  while ((name = g_dir_read_name(d)) != nullptr) {
    if (g_str_has_prefix(name, "foreign_")) {
      out.push_back(name);
    }
  }
  g_dir_close(d);
  return out;
}

// The permission bits of a file in the dot directory (-1 when missing).
int dot_file_mode(const char *name) {
  char *p = vemzo_make_dotpath(name);
  struct stat st;
  int mode = g_stat(p, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  g_free(p);
  return mode;
}

// A dataset of 12 observations whose regressors are not collinear.
const char *data_script = "nulldata 12\n"
                          "series x1 = index\n"
                          "series x2 = (index % 5) + 0.25 * index^2\n"
                          "series y = 1 + 0.5 * x1 - 2 * x2 + sin(index)\n";

class ForeignBlocks : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    g_mkdir_with_parents(vemzo_dotdir(), 0700);
    genr_set_model_accessor(model_genr_accessor, nullptr);
  }
  void TearDown() override {
    set_show_activity_func(nullptr);
    ExecTest::TearDown();
  }
};

// R and Python receive the dataset and hand back X'X and the OLS
// coefficients: both equal what tolmo computes (to 1e-10 relative).
TEST_F(ForeignBlocks, DataGoOutAndMatricesComeBackEqualToTolmos) {
  if (!have_program("Rscript") || !have_program("python3")) {
    GTEST_SKIP() << "R and Python 3 are needed";
  }
  std::string script =
      std::string(data_script) +
      "ols y const x1 x2 --quiet\n"
      "matrix b = $coeff\n"
      "matrix X = {const, x1, x2}\n"
      "matrix XTX = transp(X) * X\n"
      "foreign language=R --send-data\n"
      "  m <- lm(y ~ x1 + x2, data = vemzodata)\n"
      "  vemzo.export(coef(m), \"rb\")\n"
      "  X <- cbind(1, x1, x2)\n"
      "  vemzo.export(t(X) %*% X, \"rxtx.mat\")\n"
      "  cat(\"rows sent:\", nrow(vemzodata), \"\\n\")\n"
      "end foreign\n"
      "foreign language=Python --send-data\n"
      "cols = [[1.0] * len(vemzodata['x1']), vemzodata['x1'], vemzodata['x2']]\n"
      "xtx = [[sum(a * b for a, b in zip(ci, cj)) for cj in cols] for ci in cols]\n"
      "if len(vemzo_obs) == 12:\n"
      "    vemzo_export(xtx, 'pxtx')\n"
      "print('names', vemzo_varnames)\n"
      "end foreign\n"
      "matrix rb = mread(\"rb.mat\", 1)\n"
      "matrix rxtx = mread(\"rxtx.mat\", 1)\n"
      "matrix pxtx = mread(\"pxtx.mat\", 1)\n"
      "scalar db = max(abs(rb - b)) / max(abs(b))\n"
      "scalar dr = max(abs(rxtx - XTX)) / max(abs(XTX))\n"
      "scalar dp = max(abs(pxtx - XTX)) / max(abs(XTX))\n"
      "scalar rrows = rows(rb)\n";
  ASSERT_EQ(run(script), 0) << out();
  EXPECT_TRUE(has("rows sent: 12")) << out();
  EXPECT_TRUE(has("names ['index', 'x1', 'x2', 'y']")) << out();
  EXPECT_EQ(scalar("rrows"), 3);
  EXPECT_LT(scalar("db"), 1e-10);
  EXPECT_LT(scalar("dr"), 1e-12);
  EXPECT_LT(scalar("dp"), 1e-12);
  // matrices handed back are private files
  for (const char *f : {"rb.mat", "rxtx.mat", "pxtx.mat"}) {
    EXPECT_EQ(dot_file_mode(f), 0600) << f;
  }
  EXPECT_TRUE(run_folders().empty());
}

// Octave gets the data as a matrix with the series' names and hands back
// the column means, which equal tolmo's.
TEST_F(ForeignBlocks, OctaveBlock) {
  if (!have_program("octave")) {
    GTEST_SKIP() << "Octave is needed";
  }
  std::string script = std::string(data_script) +
                       "series x2[3] = NA\n"
                       "matrix X = {x1, x2, y}\n"
                       "list L = x1 x2 y\n"
                       "foreign language=Octave --send-data=L\n"
                       "  printf('%s ', vemzo_varnames{:}); printf('\\n');\n"
                       "  vemzo_export(vemzodata, 'odata');\n"
                       "  vemzo_export(mean(vemzodata(:, [1 3])), 'omeans');\n"
                       "end foreign\n"
                       "matrix od = mread(\"odata.mat\", 1)\n"
                       "matrix om = mread(\"omeans.mat\", 1)\n"
                       "scalar na_back = missing(od[3, 2])\n"
                       "scalar d1 = abs(om[1] - meanc(X[, 1]))\n"
                       "scalar d3 = abs(om[2] - meanc(X[, 3]))\n"
                       "scalar d_other = abs(od[5, 2] - X[5, 2])\n";
  ASSERT_EQ(run(script), 0) << out();
  EXPECT_TRUE(has("x1 x2 y")) << out();
  EXPECT_EQ(scalar("na_back"), 1);
  EXPECT_LT(scalar("d1"), 1e-12);
  EXPECT_LT(scalar("d3"), 1e-12);
  EXPECT_EQ(scalar("d_other"), 0);
  EXPECT_EQ(dot_file_mode("odata.mat"), 0600);
  EXPECT_FALSE(has("error")) << "Octave's own exit noise stays out: " << out();
  EXPECT_TRUE(run_folders().empty());
}

// Python's indentation survives; --send-data=L sends the list's series only;
// --quiet keeps a successful block's output back; a block in a loop runs
// each time round.
TEST_F(ForeignBlocks, IndentationListsQuietAndLoops) {
  if (!have_program("python3")) {
    GTEST_SKIP() << "Python 3 is needed";
  }
  std::string script = std::string(data_script) +
                       "list L = x2\n"
                       "foreign language=python --send-data=L\n"
                       "for name in vemzo_varnames:\n"
                       "    if name:\n"
                       "        print('sent', name, vemzodata[name][1])\n"
                       "end foreign\n"
                       "foreign language=Python --quiet\n"
                       "  print('hidden')\n"
                       "end foreign\n"
                       "loop i = 1..2\n"
                       "  foreign language=Python\n"
                       "    if True:  # kept\n"
                       "        print('round', $i)\n"
                       "  end foreign\n"
                       "endloop\n"
                       "function void f(void)\n"
                       "  foreign language=Python\n"
                       "    for k in range(2):\n"
                       "        print('in f', k)\n"
                       "  end foreign\n"
                       "end function\n"
                       "f()\n";
  ASSERT_EQ(run(script), 0) << out();
  EXPECT_TRUE(has("sent x2 3.0\n")) << out(); // (2 % 5) + 0.25 * 4
  EXPECT_FALSE(has("sent x1")) << out();
  EXPECT_FALSE(has("hidden")) << out();
  size_t n = 0;
  for (size_t p = out().find("round"); p != std::string::npos; p = out().find("round", p + 1)) {
    n++;
  }
  EXPECT_EQ(n, 2u) << out();
  EXPECT_TRUE(has("round 2\n")) << out();
  EXPECT_TRUE(has("in f 0\nin f 1\n")) << out();
}

// A block's lines are gathered, never run as tolmo commands (these would
// fail as such): the block runs, or fails, at its end line. Under catch the
// script goes on with $error set; without, it stops once; a console reports
// a refused start line and passes over the block.
TEST_F(ForeignBlocks, LinesAreGatheredAndTheBlockRunsAtItsEnd) {
  const char *old = g_getenv("PATH");
  std::string saved = old != nullptr ? old : "";
  g_setenv("PATH", "/nonexistent", TRUE); // no Julia: the block fails when it runs
  ASSERT_EQ(vemzo_set_program_path("julia", ""), 0);
  const char *block = "foreign language=Julia\n x = 1 ; y := 2\n end nls\nend foreign\n";
  EXPECT_EQ(run(std::string("scalar before = 1\ncatch ") + block + "scalar after = 2\n"), 0)
      << out();
  EXPECT_EQ(scalar("after"), 2);
  EXPECT_EQ(get_vemzo_errno(), E_NOPROG);
  EXPECT_EQ(run(std::string("scalar a = 1\n") + block + "scalar z = 1\n"), E_NOPROG);
  EXPECT_NE(out().find("Error on line 5"), std::string::npos) << out();
  EXPECT_TRUE(std::isnan(scalar("z")));
  ASSERT_EQ(run("scalar k = 3\n"), 0) << out(); // the next run is not swallowed
  // in a branch not taken the block neither runs nor swallows what follows
  ASSERT_EQ(run(std::string("if 0\n") + block + "endif\nscalar q = 5\n"), 0) << out();
  EXPECT_EQ(scalar("q"), 5);
  EXPECT_EQ(run("end foreign\n"), E_PARSE);
  EXPECT_TRUE(has("\"end foreign\" without \"foreign\"")) << out();
  g_setenv("PATH", saved.c_str(), TRUE);

  state.mode_flags = 0; // a console
  struct Step {
    const char *line;
    int err;
  } steps[] = {
      {"foreign language=Cobol", E_PARSE},
      {"x = 1 ; y := 2", 0},
      {"end foreign", 0},
      {"scalar w = 4", 0},
      {"end foreign", E_PARSE}, // no block is open any more
  };
  for (const Step &st : steps) {
    g_strlcpy(line.data(), st.line, line.size());
    int err = parse_command_line(&state, dset, nullptr);
    if (!err) {
      err = vemzo_cmd_exec(&state, dset);
    }
    EXPECT_EQ(err, st.err) << st.line;
    vemzo_error_clear();
  }
  EXPECT_EQ(scalar("w"), 4);
}

// The script and data files are private (folder 0700, files 0600) while the
// program runs and gone afterwards, after a failing run too; a non-zero
// exit is the block's error, with the program's output shown even under
// --quiet, and the script stops there.
TEST_F(ForeignBlocks, PrivateFilesGoneAndFailureIsAnError) {
  if (!have_program("python3")) {
    GTEST_SKIP() << "Python 3 is needed";
  }
  const char *probe = "import os, sys\n"
                      "d = os.path.dirname(os.path.abspath(__file__))\n"
                      "print('DIR', d, oct(os.stat(d).st_mode & 0o777))\n"
                      "for f in sorted(os.listdir(d)):\n"
                      "    print('FILE', f, oct(os.stat(os.path.join(d, f)).st_mode & 0o777))\n"
                      "sys.stdout.flush()\n";
  for (int fail : {0, 1}) {
    std::string script = std::string(data_script) + "foreign language=Python --send-data" +
                         (fail ? " --quiet" : "") + "\n" + probe +
                         (fail ? "raise SystemExit(3)\n" : "") + "end foreign\nscalar after = 1\n";
    user_vars_clear();
    int err = run(script);
    EXPECT_EQ(err, fail ? E_EXTERNAL : 0) << out();
    std::smatch m;
    std::string o = out();
    ASSERT_TRUE(std::regex_search(o, m, std::regex("DIR (\\S+) (0o\\d+)"))) << o;
    EXPECT_EQ(m[2], "0o700");
    EXPECT_FALSE(g_file_test(m[1].str().c_str(), G_FILE_TEST_EXISTS)) << m[1];
    int files = 0;
    const std::regex file_line("FILE (\\S+) (0o\\d+)");
    for (std::sregex_iterator it(o.begin(), o.end(), file_line), end; it != end; ++it) {
      EXPECT_EQ((*it)[2], "0o600") << (*it)[1];
      files++;
    }
    EXPECT_EQ(files, 2) << o; // the script and the data
    if (fail) {
      EXPECT_TRUE(has("Python reported an error (exit status 3)")) << o;
      EXPECT_TRUE(std::isnan(scalar("after")));
    } else {
      EXPECT_EQ(scalar("after"), 1);
    }
  }
  // R's failure the same way, under catch the script goes on with $error set
  if (have_program("Rscript")) {
    ASSERT_EQ(run("catch foreign language=R\n  stop(\"bad input\")\nend foreign\n"
                  "scalar e = $error\n"),
              0)
        << out();
    EXPECT_EQ(scalar("e"), E_EXTERNAL);
  }
  EXPECT_TRUE(run_folders().empty());
}

// Julia, Ox and Stata are not installed here (and PATH is cut down
// besides): the message names the program and the setting to fill in; a
// setting naming a program that is not there is named too. Nothing is
// written.
TEST_F(ForeignBlocks, MissingProgramNamesItsSetting) {
  struct Case {
    const char *lang, *key, *label, *program;
  };
  const Case cases[] = {
      {"Julia", "julia", "Path to Julia executable", "julia"},
      {"Ox", "ox", "Path to oxl executable", "oxl"},
      {"Stata", "stata", "Path to Stata executable", "stata"},
  };
  const char *old = g_getenv("PATH");
  std::string saved = old != nullptr ? old : "";
  g_setenv("PATH", "/nonexistent", TRUE);
  for (const Case &c : cases) {
    std::string block = std::string("foreign language=") + c.lang + "\n  x = 1\nend foreign\n";
    ASSERT_EQ(vemzo_set_program_path(c.key, ""), 0);
    EXPECT_EQ(run(block), E_NOPROG) << c.lang;
    EXPECT_TRUE(has(std::string(c.lang) + ": program missing: '" + c.program + "' is not on PATH"))
        << out();
    EXPECT_TRUE(has(std::string("\"") + c.label + "\" (" + c.key + ")")) << out();
    ASSERT_EQ(vemzo_set_program_path(c.key, "/nonexistent/bin/prog"), 0);
    EXPECT_EQ(run(block), E_NOPROG) << c.lang;
    EXPECT_TRUE(has("'/nonexistent/bin/prog'")) << out();
    EXPECT_TRUE(has(std::string("\"") + c.label + "\"")) << out();
    vemzo_set_program_path(c.key, "");
  }
  g_setenv("PATH", saved.c_str(), TRUE);
  EXPECT_TRUE(run_folders().empty());
}

// Dynare runs under Octave; without Dynare on Octave's path the block fails
// saying so, never as a success.
TEST_F(ForeignBlocks, DynareWithoutDynareFailsClearly) {
  if (!have_program("octave")) {
    GTEST_SKIP() << "Octave is needed";
  }
  EXPECT_EQ(run("foreign language=Dynare\n  var y;\n  varexo e;\n  model;\n  y = e;\n  end;\n"
                "end foreign\n"),
            E_EXTERNAL)
      << out();
  EXPECT_TRUE(has("Dynare was not found by Octave")) << out();
  EXPECT_TRUE(run_folders().empty());
}

// Start lines that cannot run are refused before anything runs, and a
// refused block does not swallow the lines of the next run.
TEST_F(ForeignBlocks, RefusedStartLines) {
  struct Case {
    const char *start;
    int err;
    const char *message;
  };
  const Case cases[] = {
      {"foreign", E_PARSE, "the language must be given"},
      {"foreign language=Cobol", E_PARSE, "unknown language 'Cobol'"},
      {"foreign language=Python --frame --send-data", E_BADOPT, "applies to R only"},
      {"foreign language=Dynare --send-data", E_NOTIMP, "not available yet"},
      {"foreign language=Python --send-data=nolist", E_UNKVAR, "no list of that name"},
  };
  ASSERT_EQ(run(data_script), 0) << out();
  for (const Case &c : cases) {
    std::string script = std::string(c.start) + "\n  print('x')\nend foreign\nscalar z = 1\n";
    EXPECT_EQ(run(script), c.err) << c.start << out();
    EXPECT_TRUE(has(c.message)) << c.start << out();
    EXPECT_TRUE(std::isnan(scalar("z"))) << c.start;
    ASSERT_EQ(run("scalar k = 3\n"), 0) << c.start << out();
  }
  // no data to send
  ExecTest::TearDown();
  ExecTest::SetUp();
  EXPECT_EQ(run("foreign language=R --send-data\n  print(1)\nend foreign\n"), E_NODATA);
  EXPECT_TRUE(has("There are no data to send to R")) << out();
  EXPECT_TRUE(run_folders().empty());
}

// The user's Stop ends a program that hangs, quiet or printing without end.
// The stop comes only once the program has written its process ID, so that a
// slow start on a loaded machine is not taken for the program never running.
int activity_calls = 0;
std::string stop_pidfile;
void stop_after_a_while(void) {
  if (g_file_test(stop_pidfile.c_str(), G_FILE_TEST_EXISTS) && ++activity_calls == 10) {
    set_vemzo_stop(1);
  }
}

TEST_F(ForeignBlocks, StopEndsAHangingProgram) {
  if (!have_program("python3")) {
    GTEST_SKIP() << "Python 3 is needed";
  }
  gchar *dir = g_dir_make_tmp("vzforeign-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string pidfile = std::string(dir) + "/pid";
  stop_pidfile = pidfile;
  const char *hangs[] = {
      "time.sleep(120)\n",
      "while True:\n    print('y' * 1000)\n",
  };
  for (const char *hang : hangs) {
    activity_calls = 0;
    set_show_activity_func(stop_after_a_while);
    std::string script = "foreign language=Python\n"
                         "import os, time\n"
                         "open('" +
                         pidfile + "', 'w').write(str(os.getpid()))\n" + hang +
                         "end foreign\n"
                         "scalar after = 1\n";
    user_vars_clear();
    gint64 t0 = g_get_monotonic_time();
    EXPECT_EQ(run(script), E_STOP) << hang << out();
    EXPECT_LT(g_get_monotonic_time() - t0, 60 * G_USEC_PER_SEC) << hang;
    EXPECT_TRUE(std::isnan(scalar("after"))) << hang;
    char *text = nullptr;
    ASSERT_TRUE(g_file_get_contents(pidfile.c_str(), &text, nullptr, nullptr)) << hang;
    pid_t pid = static_cast<pid_t>(atoi(text));
    g_free(text);
    EXPECT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the program still runs: " << hang;
    set_vemzo_stop(0);
    g_remove(pidfile.c_str());
  }
  g_rmdir(dir);
  g_free(dir);
  EXPECT_TRUE(run_folders().empty());
}

// mwrite/mread keep every digit and missing values, read files written by
// hand with any white space, and refuse files that are not matrices.
TEST_F(ForeignBlocks, MatrixFilesRoundTripAndBadFiles) {
  ASSERT_EQ(run("matrix A = {0.1, 1e-300; NA, -2/3}\n"
                "scalar w = mwrite(A, \"a.mat\", 1)\n"
                "matrix B = mread(\"a.mat\", 1)\n"
                "scalar same = B[1,1] == A[1,1] && B[1,2] == A[1,2] && B[2,2] == A[2,2]\n"
                "scalar nb = missing(B[2,1])\n"
                "scalar r = rows(B)\nscalar c = cols(B)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("w"), 0);
  EXPECT_EQ(scalar("same"), 1);
  EXPECT_EQ(scalar("nb"), 1);
  EXPECT_EQ(scalar("r"), 2);
  EXPECT_EQ(scalar("c"), 2);
  char *path = vemzo_matrix_file_path("a.mat", 1);
  struct stat st;
  ASSERT_EQ(g_stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "files in the dot directory are private";
  g_free(path);

  struct Bad {
    const char *text;
    const char *message;
  };
  const Bad bads[] = {
      {"2 2\n1 2\n3\n", "2 x 2 matrix announced, but 3 values found"},
      {"2 x\n1 2\n", "not a matrix file"},
      {"1 2\n1 two\n", "'two' (row 1) is not a number"},
      {"", "not a matrix file"},
  };
  for (const Bad &b : bads) {
    char *p = vemzo_matrix_file_path("bad.mat", 1);
    ASSERT_TRUE(g_file_set_contents(p, b.text, -1, nullptr));
    g_free(p);
    EXPECT_EQ(run("matrix M = mread(\"bad.mat\", 1)\n"), E_DATA) << b.text;
    EXPECT_TRUE(has(b.message)) << b.text << out();
  }
  int err = 0;
  char *p = vemzo_matrix_file_path("spaced.mat", 1);
  ASSERT_TRUE(g_file_set_contents(p, " 2  1\r\n  .5\r\n\t.NaN \n", -1, nullptr));
  Matrix *m = vemzo_matrix_read_file(p, &err);
  ASSERT_NE(m, nullptr) << vemzo_errmsg_get();
  EXPECT_EQ(m->val[0], 0.5);
  EXPECT_TRUE(std::isnan(m->val[1]));
  vemzo_matrix_free(m);
  g_free(p);
  EXPECT_EQ(run("matrix M = mread(\"nosuch.mat\", 1)\n"), E_FOPEN);
}

} // namespace
