// vemzocli scripts whose functions declare parameter metadata: bounds,
// defaults, steps, value labels, descriptions, bool and optional
// parameters, pointers and function flags; calls that break the bounds and
// signatures that contradict themselves fail with the reason.
#include <gtest/gtest.h>

#include "tests/cli/cli_helpers.h"

#include <string>

namespace {

// Runs small batch scripts that check how function parameter metadata is applied, reported and
// refused. Each row of the case table is appended to one shared set of function definitions,
// written to a script in the directory made for its tag, and run by its own vemzocli process, so
// no variable carries over between rows. A row passes when the exit status agrees with its ok
// field and its wanted texts occur in the output.
ProgramRun run_script(const std::string &tag, const std::string &body) {
  std::string dir = make_test_dir(tag);
  std::string path = dir + "/script.inp";
  EXPECT_TRUE(write_text_file(path, "set echo off\nset messages off\n" + body));
  return run_cli_bounded({"-b", path});
}

// The expected numbers follow from these definitions. An omitted k is 2, so scaled(5) is 10; an
// omitted s is 0.25 and a null W adds 0 rows, while share(1, {1;2}) is 1 + 2 = 3. Through its
// pointers, twice changes the caller's variables: two calls turn {1, 2} and 0 into {4, 8} and 2.
const char *const FUNCTIONS =
    "function scalar scaled(scalar x \"Value\", int k[1:3:2] {\"one\", \"two\", \"three\"} "
    "\"Multiplier\")\n"
    "  return x * k\n"
    "end function\n"
    "function scalar flag(bool b[1])\n"
    "  return b\n"
    "end function\n"
    "function scalar share(scalar s[0:1:0.25:0.05], matrix W[null]) [noprint]\n"
    "  return s + rows(W)\n"
    "end function\n"
    "function matrix made(scalar n) [must-assign]\n"
    "  return I(n)\n"
    "end function\n"
    "function void twice(matrix *M, scalar *n)\n"
    "  M = 2 * M\n"
    "  n = n + 1\n"
    "end function\n";

} // namespace

TEST(CliFnParams, MetadataInScripts) {
  const struct {
    const char *tag;
    const char *body;
    bool ok;
    // Unused slots must be null, since the loop below skips them.
    const char *want[3];
  } cases[] = {
      {"fnp_defaults",
       "printf \"%g %g %g\\n\", scaled(5), scaled(5, 3), scaled(5, 1)\n"
       "printf \"%g %g %g\\n\", flag(), flag(0), flag(7)\n"
       "printf \"%g %g\\n\", share(), share(1, {1;2})\n",
       true,
       {"10 15 5\n", "1 0 1\n", "0.25 3\n"}},
      {"fnp_pointer",
       "matrix A = {1, 2}\nscalar N = 0\ntwice(&A, &N)\ntwice(&A, &N)\n"
       "printf \"%g %g %g\\n\", A[1], A[2], N\n",
       true,
       {"4 8 2\n", nullptr, nullptr}},
      {"fnp_caught",
       "catch scalar r = scaled(5, 4)\nprintf \"error %d\\n\", $error > 0\n"
       "catch scalar r = share(-0.5)\nprintf \"error %d\\n\", $error > 0\n",
       true,
       {"error 1\nerror 1\n", nullptr, nullptr}},
      {"fnp_help",
       "help scaled\n",
       true,
       {"Function: scaled\n", "  x (scalar): Value\n",
        "  k (int, 1 to 3, default 2): Multiplier\n      1 = one\n"}},
      {"fnp_above",
       "scalar r = scaled(5, 4)\n",
       false,
       {"scaled: the argument k (4) is above its maximum 3", nullptr, nullptr}},
      {"fnp_whole",
       "scalar r = scaled(5, 1.5)\n",
       false,
       {"scaled: the argument k must be a whole number, got 1.5", nullptr, nullptr}},
      {"fnp_plainptr",
       "matrix A = {1}\nscalar N = 1\ntwice(A, &N)\n",
       false,
       {"twice: argument 1 (M) is a pointer: give it as &name", nullptr, nullptr}},
      {"fnp_assigned",
       "matrix E = made(2)\nprintf \"rows %g\\n\", rows(E)\n",
       true,
       {"rows 2\n", nullptr, nullptr}},
      {"fnp_unassigned",
       "made(2)\n",
       false,
       {"The result of made must be assigned", nullptr, nullptr}},
      {"fnp_badsig",
       "function scalar f(int n[5:1])\n  return n\nend function\n",
       false,
       {"the minimum of n (5) is above its maximum (1)", nullptr, nullptr}},
      {"fnp_badflag",
       "function scalar f(scalar x) [loud]\n  return x\nend function\n",
       false,
       {"unknown flag 'loud'", nullptr, nullptr}},
  };
  for (const auto &c : cases) {
    // Names the row in a failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.tag);
    ProgramRun run = run_script(c.tag, std::string(FUNCTIONS) + c.body);
    if (c.ok) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
    } else {
      EXPECT_NE(run.status, 0) << run.out << run.err;
    }
    for (const char *w : c.want) {
      if (!w)
        continue;
      // The two streams are joined, so a row need not know which one carries its message; each
      // text is looked up on its own, without regard to order.
      EXPECT_NE((run.out + run.err).find(w), std::string::npos) << w << "\n" << run.out << run.err;
    }
  }
}
