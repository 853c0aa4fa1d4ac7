// Row and column names of matrices: set and read in scripts and through the
// object interface the windows call, kept through copies, slices,
// transposes, joins and bundles, and shown by print.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/strings.h>

#include <string>
#include <vector>

namespace {

class ExecMatrixNames : public ExecTest {
protected:
  // The names of matrix name ("" entries for empty names); {"-"} when it
  // has none.
  std::vector<std::string> names(const char *name, bool cols) {
    const Matrix *m = get_matrix_by_name(name);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr)
      return {};
    const char **S = cols ? vemzo_matrix_get_colnames(m) : vemzo_matrix_get_rownames(m);
    if (S == nullptr)
      return {"-"};
    return std::vector<std::string>(S, S + (cols ? m->cols : m->rows));
  }
  using Names = std::vector<std::string>;
};

TEST_F(ExecMatrixNames, NamesFollowTheRowsAndColumns) {
  ASSERT_EQ(run("matrix A = {1, 2, 3; 4, 5, 6}\n"
                "colnames(A, \"a b c\")\n"
                "rownames(A, defarray(\"r1\", \"r2\"))\n"),
            0)
      << out();
  struct Case {
    const char *line;
    Names rows, cols;
  } cases[] = {
      {"matrix B = A", {"r1", "r2"}, {"a", "b", "c"}},
      {"matrix B = A[2,]", {"r2"}, {"a", "b", "c"}},
      {"matrix B = A[,{3, 1}]", {"r1", "r2"}, {"c", "a"}},
      {"matrix B = A'", {"a", "b", "c"}, {"r1", "r2"}},
      {"matrix B = transp(A)", {"a", "b", "c"}, {"r1", "r2"}},
      // a column vector's elements keep their row names
      {"matrix v = A'\nmatrix B = v[,1]\nmatrix B = B[2:3]", {"b", "c"}, {"r1"}},
      // the unnamed side of a join gets empty names
      {"matrix B = A ~ {7; 8}", {"r1", "r2"}, {"a", "b", "c", ""}},
      {"matrix B = A | A", {"r1", "r2", "r1", "r2"}, {"a", "b", "c"}},
      {"matrix B = {0, 0, 0} | A", {"", "r1", "r2"}, {"a", "b", "c"}},
      {"bundle b = null\nb.m = A\nmatrix B = b.m", {"r1", "r2"}, {"a", "b", "c"}},
      {"Ms = defarray(A)\nmatrix B = Ms[1]", {"r1", "r2"}, {"a", "b", "c"}},
      // arithmetic makes a new, unnamed matrix
      {"matrix B = A * 2", {"-"}, {"-"}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_EQ(names("B", false), c.rows) << c.line;
    EXPECT_EQ(names("B", true), c.cols) << c.line;
  }
  // the source keeps its names whatever was done with its copies
  ASSERT_EQ(run("colnames(B, \"x y z\")\n"), 0) << out();
  EXPECT_EQ(names("A", true), (Names{"a", "b", "c"}));
  // the getters give arrays of strings; an empty string drops the names
  ASSERT_EQ(run("S = colnames(A)\nstring s = S[3]\nscalar n = nelem(rownames(A))\n"
                "colnames(A, \"\")\nscalar k = nelem(colnames(A))\n"),
            0)
      << out();
  EXPECT_STREQ(get_string_by_name("s"), "c");
  EXPECT_EQ(scalar("n"), 2);
  EXPECT_EQ(scalar("k"), 0);
  EXPECT_EQ(names("A", true), (Names{"-"}));
}

// print shows the column names above the columns (right-aligned like the
// numbers) and the row names before the rows.
TEST_F(ExecMatrixNames, PrintShowsTheNames) {
  ASSERT_EQ(run("matrix A = {1, 2; 3, 4}\ncolnames(A, \"price qty\")\n"
                "rownames(A, \"north south\")\nprint A\n"),
            0)
      << out();
  EXPECT_EQ(out(), "A (2 x 2)\n"
                   "             price          qty\n"
                   "north            1            2\n"
                   "south            3            4\n");
  ASSERT_EQ(run("matrix B = {1, 2}\ncolnames(B, \"u v\")\nprint B\n"), 0) << out();
  EXPECT_EQ(out(), "B (1 x 2)\n"
                   "            u            v\n"
                   "            1            2\n");
}

TEST_F(ExecMatrixNames, BadNamesAreRefusedAndChangeNothing) {
  ASSERT_EQ(run("matrix A = {1, 2, 3}\ncolnames(A, \"a b c\")\nscalar x = 1\n"), 0) << out();
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"colnames(A, \"a b\")", E_NONCONF, "colnames: 3 names are needed for the 3 columns of A"},
      {"rownames(A, \"a b\")", E_NONCONF, "rownames: 1 names are needed for the 1 rows of A"},
      {"colnames(x, \"a\")", E_TYPES, "the first argument must name a matrix variable"},
      {"colnames(A', \"a\")", E_TYPES, "the first argument must name a matrix variable"},
      {"colnames(A, 3)", E_TYPES, "the names must be a string or an array of strings"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line;
    EXPECT_TRUE(has(c.msg) || std::string(vemzo_errmsg_get()).find(c.msg) != std::string::npos)
        << c.line << ": " << out() << vemzo_errmsg_get();
    EXPECT_EQ(names("A", true), (Names{"a", "b", "c"})) << c.line;
  }
}

// The calls the matrix windows make: names attached and read, kept by
// copies, dropped with the matrix's information.
TEST(MatrixNamesInterface, SetGetCopyAndDrop) {
  Matrix *m = vemzo_matrix_alloc(2, 3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(vemzo_matrix_get_colnames(m), nullptr);
  char **S = strings_array_new_with_length(3, 13);
  g_strlcpy(S[0], "y", 13);
  g_strlcpy(S[1], "fitted", 13);
  g_strlcpy(S[2], "x", 13);
  ASSERT_EQ(vemzo_matrix_set_colnames(m, S), 0);
  EXPECT_STREQ(vemzo_matrix_get_colname(m, 1), "fitted");
  EXPECT_EQ(vemzo_matrix_get_colname(m, 3), nullptr);
  EXPECT_EQ(vemzo_matrix_get_rowname(m, 0), nullptr);
  Matrix *c = vemzo_matrix_copy(m);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(vemzo_matrix_get_colnames(c), vemzo_matrix_get_colnames(m)) << "a copy owns its names";
  EXPECT_STREQ(vemzo_matrix_get_colnames(c)[2], "x");
  // replacing the names frees the old ones (the sanitizer build checks)
  ASSERT_EQ(vemzo_matrix_set_colnames(m, strings_array_new_with_length(3, 4)), 0);
  EXPECT_STREQ(vemzo_matrix_get_colname(m, 0), "");
  vemzo_matrix_destroy_info(m);
  EXPECT_EQ(vemzo_matrix_get_colnames(m), nullptr);
  char **refused = strings_array_new_with_length(2, 4);
  EXPECT_EQ(vemzo_matrix_set_rownames(nullptr, refused), E_INVARG);
  strings_array_free(refused, 2); // still the caller's
  ASSERT_EQ(vemzo_matrix_set_rownames(c, nullptr), 0);
  vemzo_matrix_free(m);
  vemzo_matrix_free(c);
}

} // namespace
