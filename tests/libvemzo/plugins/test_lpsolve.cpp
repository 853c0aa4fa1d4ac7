// The lpsolve plug-in reached from tolmo's lpsolve(): a program with a known
// optimum, programs without one, bad bundles, and an independent check by
// the lp_solve command-line program.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <vemzo/plugins.h>

#include "libvemzo/plugins/lpsolve/vemzo_lpsolve.h"
#include "tests/support/test_support.h"

namespace {

class LpsolveTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(vemzo_lpsolve_register(), 0);
  }
};

// max 3x + 2y subject to
//   c1: x + y <= 4,  c2: x + 3y <= 9,  c3: 2x + y <= 7,  x, y >= 0.
// The feasible region's corners: (0,0), (3.5,0) [c3 and y=0], (3,1) [c1 and
// c3], (1.5,2.5) [c1 and c2], (0,3) [c2 and x=0], where 3x + 2y is 0, 10.5,
// 11, 9.5 and 6. The optimum is x = 3, y = 1 with objective 11 (the
// objective's gradient (3,2) = 1*(1,1) + 1*(2,1), non-negative multiples of
// the two binding constraints' normals, so no other corner does better).
// Constraint values there: c1 = 4, c2 = 3 + 3 = 6, c3 = 6 + 1 = 7.
const char *const known_lp = "max: 3x + 2y; c1: x + y <= 4; c2: x + 3y <= 9; c3: 2x + y <= 7;";

TEST_F(LpsolveTest, KnownOptimumThroughTolmo) {
  // the solution is printed where the script's messages go
  libset_set_bool(LIBSET_MESSAGES_ON, 1);
  std::string script = std::string("bundle b = defbundle(\"lp_buffer\", \"") + known_lp +
                       "\", \"verbose\", 1, \"model_name\", \"small\")\n"
                       "bundle r = lpsolve(b)\n"
                       "scalar obj = r.objective\n"
                       "matrix v = r.variables\n"
                       "matrix c = r.constraints\n"
                       "scalar vx = v[1]\nscalar vy = v[2]\n"
                       "scalar c1 = c[1]\nscalar c2 = c[2]\nscalar c3 = c[3]\n"
                       "scalar nv = rows(v)\nscalar nc = rows(c)\n";
  ASSERT_EQ(run(script), 0) << out();
  const double tol = 1e-9;
  EXPECT_NEAR(scalar("obj"), 11.0, tol);
  EXPECT_NEAR(scalar("vx"), 3.0, tol);
  EXPECT_NEAR(scalar("vy"), 1.0, tol);
  EXPECT_NEAR(scalar("c1"), 4.0, tol);
  EXPECT_NEAR(scalar("c2"), 6.0, tol);
  EXPECT_NEAR(scalar("c3"), 7.0, tol);
  EXPECT_EQ(scalar("nv"), 2);
  EXPECT_EQ(scalar("nc"), 3);

  // The rows carry the names of the variables and constraints.
  Bundle *r = get_bundle_by_name("r");
  ASSERT_NE(r, nullptr);
  const Matrix *v = vemzo_bundle_get_matrix(r, "variables");
  const Matrix *c = vemzo_bundle_get_matrix(r, "constraints");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(vemzo_matrix_get_rowname(v, 0), "x");
  EXPECT_STREQ(vemzo_matrix_get_rowname(v, 1), "y");
  EXPECT_STREQ(vemzo_matrix_get_rowname(c, 2), "c3");
  EXPECT_STREQ(vemzo_bundle_get_string(r, "model_name"), "small");

  // verbose prints the solution.
  EXPECT_TRUE(has("Value of objective function: 11")) << out();
  EXPECT_TRUE(has("Actual values of the constraints:")) << out();
}

// An integer program: max x + y with 2x + 2y <= 7 has the continuous optimum
// 3.5; with x and y integer the best is 3 (x + y <= 3.5 and integral). The
// "int" section starts a line of its own, as the LP format has it.
TEST_F(LpsolveTest, IntegerDeclarationsAreHonoured) {
  std::string path = make_test_dir("lpint") + "/int.lp";
  ASSERT_TRUE(write_text_file(path, "max: x + y;\nc1: 2x + 2y <= 7;\nint x, y;\n"));
  ASSERT_EQ(run("bundle r = lpsolve(defbundle(\"lp_filename\", \"" + path +
                "\"))\nscalar obj = r.objective\n"
                "matrix v = r.variables\nscalar fx = abs(v[1] - round(v[1]))\n"
                "scalar fy = abs(v[2] - round(v[2]))\n"),
            0)
      << out();
  EXPECT_NEAR(scalar("obj"), 3.0, 1e-9);
  EXPECT_NEAR(scalar("fx"), 0.0, 1e-9);
  EXPECT_NEAR(scalar("fy"), 0.0, 1e-9);
}

TEST_F(LpsolveTest, ProgramsWithoutSolutionAndBadBundlesAreErrors) {
  struct Case {
    const char *bundle_args;
    int code;
    const char *message;
  };
  const Case cases[] = {
      {"\"lp_buffer\", \"max: x; c1: x + y <= 2; c2: x + y >= 5;\"", E_DATA, "infeasible"},
      {"\"lp_buffer\", \"max: x + y; c1: x - y <= 1;\"", E_DATA, "unbounded"},
      {"\"lp_buffer\", \"max: 3x +; c1: x <=\"", E_PARSE, "not valid LP format"},
      {"\"lp_buffer\", \"max: x; c1: x <= 1;\", \"lp_filename\", \"a.lp\"", E_ARGS,
       "either as \"lp_buffer\" or as \"lp_filename\""},
      {"\"verbose\", 1", E_ARGS, "either as \"lp_buffer\""},
      {"\"lp_buffer\", \"max: x; c1: x <= 1;\", \"minimise\", 1", E_BADOPT,
       "unknown key \"minimise\""},
      {"\"lp_buffer\", 3", E_TYPES, "must be a string"},
      {"\"lp_filename\", \"/nonexistent/p.lp\"", E_FOPEN, "couldn't read /nonexistent/p.lp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bundle_args);
    int err =
        run(std::string("bundle b = defbundle(") + c.bundle_args + ")\nbundle r = lpsolve(b)\n");
    EXPECT_EQ(err, c.code) << out();
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
    EXPECT_EQ(get_bundle_by_name("r"), nullptr);
  }
  EXPECT_NE(run("scalar s = 1\nbundle r = lpsolve(s)\n"), 0);
  EXPECT_TRUE(has("lpsolve: a bundle is needed")) << out();
}

TEST_F(LpsolveTest, ReadsAProgramFromAFile) {
  char *dir = g_dir_make_tmp("lpfile-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  char *path = g_build_filename(dir, "known.lp", nullptr);
  ASSERT_TRUE(g_file_set_contents(path, known_lp, -1, nullptr));
  ASSERT_EQ(run(std::string("bundle r = lpsolve(defbundle(\"lp_filename\", \"") + path +
                "\"))\nscalar obj = r.objective\n"),
            0)
      << out();
  EXPECT_NEAR(scalar("obj"), 11.0, 1e-9);
  g_remove(path);
  g_rmdir(dir);
  g_free(path);
  g_free(dir);
}

// A program without an obvious answer, solved here and by the lp_solve
// command-line program (an independent run of the solver on the same text).
TEST_F(LpsolveTest, AgreesWithTheCommandLineSolver) {
  char *cli = g_find_program_in_path("lp_solve");
  if (cli == nullptr) {
    GTEST_SKIP() << "the lp_solve program (Debian lp-solve) is not installed";
  }
  const char *lp = "/* diet */ min: 0.6a + 0.35b + 0.5c;\n"
                   "protein: 12a + 4b + 8c >= 60;\n"
                   "energy: 300a + 500b + 400c >= 2500;\n"
                   "fat: 6a + 10b + 3c <= 40;\n"
                   "limit: a + b + c <= 9;\n";
  char *dir = g_dir_make_tmp("lpcli-XXXXXX", nullptr);
  char *path = g_build_filename(dir, "diet.lp", nullptr);
  ASSERT_TRUE(g_file_set_contents(path, lp, -1, nullptr));
  char *argv[] = {cli, const_cast<char *>("-S3"), path, nullptr};
  char *cli_out = nullptr;
  int status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                           &cli_out, nullptr, &status, nullptr));
  std::string text = cli_out;
  size_t at = text.find("Value of objective function:");
  ASSERT_NE(at, std::string::npos) << text;
  double expected =
      g_ascii_strtod(text.c_str() + at + strlen("Value of objective function:"), nullptr);

  ASSERT_EQ(run(std::string("bundle r = lpsolve(defbundle(\"lp_filename\", \"") + path +
                "\"))\nscalar obj = r.objective\n"),
            0)
      << out();
  EXPECT_NEAR(scalar("obj"), expected, 1e-6 * std::fabs(expected));
  g_remove(path);
  g_rmdir(dir);
  g_free(path);
  g_free(dir);
  g_free(cli_out);
  g_free(cli);
}

// A program that did not register the plug-in says so instead of failing
// somewhere inside.
TEST_F(ExecTest, LpsolveWithoutThePluginIsNamed) {
  vemzo_plugins_clear();
  EXPECT_EQ(run("bundle r = lpsolve(defbundle(\"lp_buffer\", \"max: x; c1: x <= 1;\"))\n"),
            E_NOTIMP);
  EXPECT_TRUE(has("lpsolve: the lpsolve plug-in is not available in this program")) << out();
}

} // namespace
