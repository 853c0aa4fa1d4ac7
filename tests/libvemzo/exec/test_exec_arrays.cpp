// Typed array declarations in scripts (strings, matrices, bundles, lists):
// their values, appends with +=, and the element types they refuse.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <string>

namespace {

// One row of the declaration table: the script to run, then the element type and element count
// expected of the array it leaves behind. Each script must name its array S, because the loop
// looks up that name alone.
struct Decl {
  const char *script;
  int elem_type;
  int n;
};

} // namespace

TEST_F(ExecTest, EachDeclarationWordMakesAnArrayOfItsType) {
  // Most rows get the type from the declaring word, even with no elements to infer it from. The
  // last row uses the plain word array, so its matrix type has to come from the element {1}. The
  // lists row first builds a small dataset, since its list needs a series to refer to.
  const Decl cases[] = {
      {"strings S = defarray(\"a\", \"b\")", TYPE_STRING, 2},
      {"strings S", TYPE_STRING, 0},
      {"strings S = null", TYPE_STRING, 0},
      {"strings S = array(3)", TYPE_STRING, 3},
      {"matrices S", TYPE_MATRIX, 0},
      {"matrices S = defarray({1, 2}, I(3))", TYPE_MATRIX, 2},
      {"matrices S = array(2)", TYPE_MATRIX, 2},
      // an empty array takes the declared type
      {"matrices S = defarray()", TYPE_MATRIX, 0},
      {"bundles S = array(1)", TYPE_BUNDLE, 1},
      {"bundles S = defarray(_(a = 1))", TYPE_BUNDLE, 1},
      {"nulldata 5\nseries x = index\nlist X = x\nlists S = defarray(X, X)", TYPE_LIST, 2},
      {"lists S = array(2)", TYPE_LIST, 2},
      {"array S = defarray({1})", TYPE_MATRIX, 1},
  };
  for (const Decl &d : cases) {
    // The rows share one fixture, and declaring an existing array again keeps its value. Without
    // this, the second row would still find the two strings of the first and not the 0 elements it
    // expects.
    user_vars_clear();
    ASSERT_EQ(run(d.script), 0) << d.script << "\n" << out();
    VArray *a = get_array_by_name("S");
    ASSERT_NE(a, nullptr) << d.script;
    EXPECT_EQ(vemzo_array_get_type(a), d.elem_type) << d.script;
    EXPECT_EQ(vemzo_array_n_elements(a), d.n) << d.script;
  }
  // the elements of array(n) are empty values of the declared type
  user_vars_clear();
  ASSERT_EQ(run("strings S = array(2)\nmatrices M = array(2)\nlists L = array(1)\n"
                "scalar a = strlen(S[2])\nscalar b = rows(M[1])\nscalar c = nelem(L[1])"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 0);
  EXPECT_EQ(scalar("b"), 0);
  EXPECT_EQ(scalar("c"), 0);
}

TEST_F(ExecTest, ArraysGrowByAppendsAndIndexedAssignments) {
  // S grows from 1 to 2 by an append, to 3 by assigning one place past its end, and to 5 by
  // appending the two elements of T. The loop appends {1, 2}, {2, 4} and {3, 6}, so M[3][2] is 6.
  ASSERT_EQ(run("strings S = defarray(\"a\")\n"
                "S += \"b\"\n"
                "S[3] = \"c\"\n"
                "strings T = defarray(\"d\", \"e\")\n"
                "S += T\n"
                "strings S\n" // declared again: the value stays
                "scalar n = nelem(S)\n"
                "string last = S[nelem(S)]\n"
                "matrices M\n"
                "loop i = 1..3\n"
                "  M += {i, 2 * i}\n"
                "endloop\n"
                "scalar m = M[3][2]\n"
                "bundles B\n"
                "B += _(k = 7)\n"
                "scalar k = B[1].k\n"),
            0)
      << out();
  EXPECT_EQ(scalar("n"), 5);
  VArray *a = get_array_by_name("S");
  ASSERT_NE(a, nullptr);
  const char *want[] = {"a", "b", "c", "d", "e"};
  // Script indices start at 1 but this accessor counts from 0, so S[5] in the script is element 4
  // here.
  for (int i = 0; i < 5; i++)
    EXPECT_STREQ(vemzo_array_get_string(a, i), want[i]);
  EXPECT_STREQ(get_string_by_name("last"), "e");
  EXPECT_EQ(vemzo_array_n_elements(get_array_by_name("M")), 3);
  EXPECT_EQ(scalar("m"), 6);
  EXPECT_EQ(scalar("k"), 7);
  // T was copied into S: changing S leaves T as it was
  ASSERT_EQ(run("S[4] = \"x\""), 0);
  // S[4] came from the first element of T, so storage shared between the two arrays would show "x"
  // here.
  EXPECT_STREQ(vemzo_array_get_string(get_array_by_name("T"), 0), "d");
}

// Each refusal names the fault and leaves the array S = {"a"} as it was,
// and a refused new array is not made.
TEST_F(ExecTest, AWrongElementTypeIsRefusedAndChangesNothing) {
  // Each row holds a line to run against a fresh S, the error code it must return and a fragment
  // that its message must contain.
  const struct {
    const char *line;
    int err;
    const char *says;
  } cases[] = {
      {"S += {1}", E_TYPES, "cannot put a matrix into an array of string"},
      {"S[2] = 5", E_TYPES, "array of string"},
      {"S = defarray({1})", E_TYPES, "not of matrix"},
      {"S += defarray({1}, {2})", E_TYPES, "cannot append an array of matrix"},
      {"strings S = defarray({1})", E_TYPES, "not of matrix"},
      {"matrices S = defarray({1})", E_TYPES, "not of matrix"},
      {"S *= \"b\"", E_TYPES, "+= appends"},
      {"matrices T = defarray(\"a\")", E_TYPES, "cannot be a matrix array"},
      {"array T = array(2)", E_TYPES, "declared"},
      {"strings T = array(-1)", E_INVARG, "not a valid number"},
      {"strings T = array(\"x\")", E_TYPES, "must be a scalar"},
      {"bundles T = defarray(_(a = 1), \"b\")", E_TYPES, "differ in type"},
  };
  for (const auto &c : cases) {
    user_vars_clear();
    ASSERT_EQ(run("strings S = defarray(\"a\")"), 0);
    EXPECT_EQ(run(c.line), c.err) << c.line;
    // The fragment may be in the printed output or in the error text, so both are searched. The
    // buffer is reset at the start of each run and holds output of the refused line only.
    EXPECT_NE((out() + vemzo_errmsg_get()).find(c.says), std::string::npos)
        << c.line << ": " << out();
    VArray *a = get_array_by_name("S");
    ASSERT_NE(a, nullptr) << c.line;
    EXPECT_EQ(vemzo_array_get_type(a), TYPE_STRING) << c.line;
    // This one stops the test on failure, because the next check reads element 0.
    ASSERT_EQ(vemzo_array_n_elements(a), 1) << c.line;
    EXPECT_STREQ(vemzo_array_get_string(a, 0), "a") << c.line;
    EXPECT_EQ(get_array_by_name("T"), nullptr) << c.line;
  }
}

// The command log keeps the declaration's own word, so a replayed line
// declares the same type.
TEST(ArrayDeclarationLine, TheCanonicalLineKeepsTheTypedWord) {
  for (const char *w : {"strings", "matrices", "bundles", "lists"}) {
    CommandRecord cmd{};
    vemzo_cmd_init(&cmd);
    std::string line = std::string(w) + " A = array(2)";
    ASSERT_EQ(vemzo_parse_line(line.c_str(), &cmd, nullptr), 0) << w << vemzo_errmsg_get();
    // All four words parse to the same command code, so only the comparison of the text below can
    // tell whether the word was kept.
    EXPECT_EQ(cmd.ci, CMD_ARRAY) << w;
    char *canon = vemzo_command_canonical(&cmd);
    ASSERT_NE(canon, nullptr) << w;
    EXPECT_EQ(std::string(canon), line) << w;
    // The canonical line belongs to the caller and is released separately from the command record.
    g_free(canon);
    vemzo_cmd_free(&cmd);
  }
}
