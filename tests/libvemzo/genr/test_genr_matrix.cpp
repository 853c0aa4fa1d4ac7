// Matrix formulas: literals, operators, indexing, element assignment and the
// matrix functions, against values worked out by hand.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <Eigen/Dense>

namespace {

// The matrix a formula makes, as an Eigen matrix (empty on error).
Eigen::MatrixXd mat(const char *expr, int *err_out = nullptr) {
  int err = 0;
  Matrix *m = generate_matrix(expr, nullptr, &err);
  if (err_out)
    *err_out = err;
  if (m == nullptr)
    return Eigen::MatrixXd();
  // Eigen stores MatrixXd by columns by default, the same layout as val, so the map needs no
  // reordering. Assigning it to r copies the numbers, which has to happen before m is freed.
  Eigen::MatrixXd r = Eigen::Map<Eigen::MatrixXd>(m->val, m->rows, m->cols);
  vemzo_matrix_free(m);
  return r;
}

// Builds a matrix from values written row by row, as they read in a formula: M(2, 2, {1, 2, 3, 4})
// has 1, 2 in its first row. The iterator is not checked against the end, so rowwise must hold at
// least r * c values.
Eigen::MatrixXd M(int r, int c, std::initializer_list<double> rowwise) {
  Eigen::MatrixXd m(r, c);
  auto it = rowwise.begin();
  for (int i = 0; i < r; i++)
    for (int j = 0; j < c; j++)
      m(i, j) = *it++;
  return m;
}

} // namespace

TEST_F(GenrTest, MatrixLiteralsAndOperators) {
  ASSERT_EQ(gen("matrix A = {1, 2; 3, 4}"), 0);
  EXPECT_EQ(genr_get_last_output_type(), TYPE_MATRIX);
  Matrix *A = get_matrix_by_name("A");
  ASSERT_NE(A, nullptr);
  ASSERT_EQ(A->rows, 2);
  EXPECT_EQ(A->val[1], 3); // column-major
  // A stays unchanged through the table, so the cases do not depend on their order. The left
  // division can be checked by hand: with b = (-4, 4.5), 1 * -4 + 2 * 4.5 = 5 and 3 * -4 + 4 * 4.5
  // = 6.
  struct Case {
    const char *expr;
    Eigen::MatrixXd want;
  } cases[] = {
      {"A + 1", M(2, 2, {2, 3, 4, 5})},
      {"A - A'", M(2, 2, {0, -1, 1, 0})},
      {"A * A", M(2, 2, {7, 10, 15, 22})},
      {"A .* A", M(2, 2, {1, 4, 9, 16})},
      {"A ./ A", M(2, 2, {1, 1, 1, 1})},
      {"A .^ 2", M(2, 2, {1, 4, 9, 16})},
      {"A ^ 2", M(2, 2, {7, 10, 15, 22})},
      {"A ^ 0", M(2, 2, {1, 0, 0, 1})},
      {"A ~ {5; 6}", M(2, 3, {1, 2, 5, 3, 4, 6})},
      {"A | {5, 6}", M(3, 2, {1, 2, 3, 4, 5, 6})},
      {"1 ~ 2 ~ 3", M(1, 3, {1, 2, 3})},
      {"2 * A - A / 2", M(2, 2, {1.5, 3, 4.5, 6})},
      {"-A", M(2, 2, {-1, -2, -3, -4})},
      {"A > 2", M(2, 2, {0, 0, 1, 1})},
      {"{A, A}", M(2, 4, {1, 2, 1, 2, 3, 4, 3, 4})},
      {"{A; 9, 9}", M(3, 2, {1, 2, 3, 4, 9, 9})},
      {"A \\ {5; 6}", M(2, 1, {-4, 4.5})}, // solves A b = (5, 6)'
      {"{5, 6} / A", M(1, 2, {-1, 2})},    // b A = (5, 6)
      {"A ^ -1", M(2, 2, {-2, 1, 1.5, -0.5})},
      {"transp({1, 2, 3})", M(3, 1, {1, 2, 3})},
      {"{}  ~ A", M(2, 2, {1, 2, 3, 4})},
  };
  for (const Case &c : cases) {
    int err = 0;
    Eigen::MatrixXd got = mat(c.expr, &err);
    ASSERT_EQ(err, 0) << c.expr << ": " << vemzo_errmsg_get();
    // The sizes are asserted before isApprox, which needs matrices of equal shape; a wrong shape
    // then ends the test with a clear message.
    ASSERT_EQ(got.rows(), c.want.rows()) << c.expr;
    ASSERT_EQ(got.cols(), c.want.cols()) << c.expr;
    EXPECT_TRUE(got.isApprox(c.want, 1e-12)) << c.expr << "\n" << got;
  }
  // Matrices keep IEEE values; division by zero gives inf, not an error.
  EXPECT_TRUE(std::isinf(mat("{1, 2} / 0")(0, 1)));
  int err = 0;
  // mat writes err on each call, so it needs no reset between cases. Here the inner sizes clash, 2
  // columns against 1 row; in the literal below, the rows have 2 and 1 entries.
  mat("A * {1, 2, 3}", &err);
  EXPECT_EQ(err, E_NONCONF);
  mat("A + {1, 2, 3}", &err);
  EXPECT_EQ(err, E_NONCONF);
  mat("{1, 2; 3}", &err);
  EXPECT_EQ(err, E_NONCONF);
  mat("{1, 2} ^ 2", &err);
  EXPECT_EQ(err, E_NOTSQUARE);
  // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse.
  mat("{1, 2; 2, 4} ^ -1", &err);
  EXPECT_EQ(err, E_SINGULAR);
}

TEST_F(GenrTest, MatrixFunctionsAgainstHandValues) {
  ASSERT_EQ(gen("matrix S = {4, 2; 2, 3}"), 0);
  EXPECT_DOUBLE_EQ(scalar("det(S)"), 8);
  // The matrix is lower triangular, so the determinant is the product of the diagonal, 2 * 3 * 5 =
  // 30.
  EXPECT_DOUBLE_EQ(scalar("det({2, 0, 0; 0, 3, 0; 1, 1, 5})"), 30);
  EXPECT_TRUE(mat("inv(S)").isApprox(M(2, 2, {3.0 / 8, -2.0 / 8, -2.0 / 8, 4.0 / 8}), 1e-14));
  // Cholesky of S: l11 = 2, l21 = 1, l22 = sqrt(2).
  EXPECT_TRUE(mat("cholesky(S)").isApprox(M(2, 2, {2, 0, 1, std::sqrt(2.0)}), 1e-14));
  // Eigenvalues of S, ascending: (7 -+ sqrt(17)) / 2.
  EXPECT_TRUE(
      mat("eigensym(S)")
          .isApprox(M(2, 1, {(7 - std::sqrt(17.0)) / 2, (7 + std::sqrt(17.0)) / 2}), 1e-12));
  EXPECT_EQ(scalar("rank({1, 2; 2, 4})"), 1);
  EXPECT_EQ(scalar("rank(I(3))"), 3);
  // Both sizes go into one number: 3 rows and 2 columns give 32, while swapped sizes would give
  // 23.
  EXPECT_EQ(scalar("rows(zeros(3, 2)) * 10 + cols(ones(3, 2))"), 32);
  EXPECT_EQ(scalar("sum(ones(3, 2))"), 6);
  EXPECT_TRUE(mat("I(2)").isApprox(M(2, 2, {1, 0, 0, 1})));
  // Values are read and filled by columns, so the columns are (1, 2), (3, 4), (5, 6). In the next
  // case the source runs out after 2 values and starts again, giving the columns (1, 2) and (1,
  // 2).
  EXPECT_TRUE(mat("mshape({1, 2, 3, 4, 5, 6}, 2, 3)").isApprox(M(2, 3, {1, 3, 5, 2, 4, 6})));
  EXPECT_TRUE(mat("mshape({1, 2}, 2, 2)").isApprox(M(2, 2, {1, 1, 2, 2}))); // repeated
  EXPECT_TRUE(mat("diag({1, 2; 3, 4})").isApprox(M(2, 1, {1, 4})));
  EXPECT_DOUBLE_EQ(scalar("tr(S)"), 7);
  EXPECT_TRUE(mat("sumc({1, 2; 3, 4})").isApprox(M(1, 2, {4, 6})));
  EXPECT_TRUE(mat("seq(1, 4)").isApprox(M(1, 4, {1, 2, 3, 4})));
  EXPECT_TRUE(mat("sqrt({4, 9})").isApprox(M(1, 2, {2, 3})));
  EXPECT_DOUBLE_EQ(scalar("mean({1, 2; 3, 6})"), 3);
  int err = 0;
  mat("inv({1, 2; 2, 4})", &err);
  EXPECT_EQ(err, E_SINGULAR);
  // Symmetric but not positive definite: after the first pivot of 1, the second is 1 - 2 * 2 = -3,
  // which has no real square root.
  mat("cholesky({1, 2; 2, 1})", &err);
  EXPECT_EQ(err, E_NOTPD);
  mat("inv({1, 2})", &err);
  EXPECT_EQ(err, E_NOTSQUARE);
  // The input is not symmetric, and eigensym refuses it instead of using one triangle.
  mat("eigensym({1, 2; 0, 1})", &err);
  EXPECT_EQ(err, E_INVARG);
}

TEST_F(GenrTest, MatrixIndexingAndElementAssignment) {
  ASSERT_EQ(gen("matrix A = {1, 2, 3; 4, 5, 6}"), 0);
  EXPECT_EQ(scalar("A[2, 3]"), 6);
  EXPECT_EQ(scalar("A[4]"), 5); // column-major position
  EXPECT_TRUE(mat("A[2, ]").isApprox(M(1, 3, {4, 5, 6})));
  EXPECT_TRUE(mat("A[, 2:3]").isApprox(M(2, 2, {2, 3, 5, 6})));
  // An index vector picks columns in the order given, so the result is 3, 1 and not 1, 3.
  EXPECT_TRUE(mat("A[1, {3, 1}]").isApprox(M(1, 2, {3, 1})));
  int err = 0;
  generate_scalar("A[3, 1]", nullptr, &err);
  EXPECT_EQ(err, E_RANGE);
  // B goes from {1, 2, 3; 4, 5, 6} to 100 in the corner, then 7, 8, 9 in row 2, then zeros in
  // column 3. The last step overwrites the 9 just written, and shows a scalar filling a whole
  // column.
  ASSERT_EQ(gen("matrix B = A"), 0);
  ASSERT_EQ(gen("B[1, 1] = 100"), 0);
  ASSERT_EQ(gen("B[2, ] = {7, 8, 9}"), 0);
  ASSERT_EQ(gen("B[, 3] = 0"), 0);
  EXPECT_TRUE(mat("B").isApprox(M(2, 3, {100, 2, 0, 7, 8, 0})));
  EXPECT_EQ(scalar("A[1, 1]"), 1); // the copy did not change the original
  // Two values do not fit a row of three. B keeps its 3 columns, so the append below brings it to
  // 4.
  EXPECT_EQ(gen("B[1, ] = {1, 2}"), E_NONCONF);
  ASSERT_EQ(gen("B ~= {1; 2}"), 0);
  EXPECT_EQ(get_matrix_by_name("B")->cols, 4);
  ASSERT_EQ(gen("matrix e"), 0); // declared: empty
  EXPECT_EQ(get_matrix_by_name("e")->rows, 0);
  ASSERT_EQ(gen("matrix one = 5"), 0); // a scalar becomes 1 x 1
  EXPECT_EQ(get_matrix_by_name("one")->val[0], 5);
  EXPECT_EQ(scalar("one * 2"), 10);
}

TEST_F(GenrTest, UserVariableStore) {
  EXPECT_EQ(vemzo_scalar_add("n1", 3), 0);
  EXPECT_EQ(vemzo_scalar_add("n1", 4), E_EXISTS);
  EXPECT_EQ(vemzo_scalar_add("1bad", 4), E_BADNAME);
  EXPECT_EQ(vemzo_scalar_set_value("n1", 5), 0);
  EXPECT_EQ(scalar("n1"), 5);
  Matrix *m = vemzo_matrix_alloc(1, 2);
  m->val[1] = 9;
  // The store takes over m, so the test does not free it; the string and the bundle below are
  // handed over in the same way. Formulas count from 1, so mm[2] reads val[1].
  EXPECT_EQ(user_var_add_or_replace("mm", TYPE_MATRIX, m), 0);
  EXPECT_EQ(scalar("mm[2]"), 9);
  EXPECT_EQ(user_var_add_or_replace("ss", TYPE_STRING, g_strdup("abc")), 0);
  EXPECT_EQ(scalar("strlen(ss)"), 3);
  EXPECT_EQ(user_var_add_or_replace("bad name", TYPE_STRING, g_strdup("x")), E_BADNAME);
  // Refused additions leave nothing behind: n1 is the one scalar despite two failed adds, and ss
  // is the one string although "bad name" was tried.
  EXPECT_EQ(n_user_scalars(), 1);
  EXPECT_EQ(n_user_matrices(), 1);
  int n = 0;
  char **names = user_var_names_for_type(TYPE_STRING, &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(names[0], "ss");
  g_strfreev(names);
  EXPECT_EQ(user_var_delete_by_name("mm", nullptr), 0);
  // The second delete finds no such name, which shows that the first one removed the record; a
  // formula using mm then fails with the same code.
  EXPECT_EQ(user_var_delete_by_name("mm", nullptr), E_UNKVAR);
  int err = 0;
  generate_scalar("mm[1]", nullptr, &err);
  EXPECT_EQ(err, E_UNKVAR);
  Bundle *b = vemzo_bundle_new();
  EXPECT_EQ(vemzo_bundle_set_scalar(b, "k", 2.5), 0);
  EXPECT_EQ(vemzo_bundle_set_string(b, "s", "v"), 0);
  EXPECT_EQ(user_var_add_or_replace("bb", TYPE_BUNDLE, b), 0);
  EXPECT_EQ(scalar("bb.k * 2"), 5);
  // nelem counts the members of a bundle, here k and s.
  EXPECT_EQ(scalar("nelem(bb)"), 2);
}
