// The operations the matrix windows call: structure, fills, the in-place
// transforms (values worked by hand), scaling, replacing a user matrix, and
// matrices made from series.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <vemzo/distributions.h>
#include <vemzo/matrix.h>
#include <vemzo/strings.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

using MatPtr = std::unique_ptr<Matrix, void (*)(Matrix *)>;

// A rows x cols matrix from values given row by row (zeros without values).
MatPtr mat(int rows, int cols, std::initializer_list<double> rowwise) {
  // The deleter travels with the pointer, so a matrix is released even when a failed ASSERT leaves
  // the test early.
  MatPtr m(vemzo_matrix_alloc(rows, cols), vemzo_matrix_free);
  auto it = rowwise.begin();
  // The size test keeps an empty list from being dereferenced. A list that isn't empty must hold
  // rows * cols values, because the iterator is not checked against the end. Storage is by column:
  // in a 2 x 3 matrix from 1..6, the 4 (row 1, column 0) goes to val[1] and the 2 (row 0, column
  // 1) to val[2].
  for (int i = 0; rowwise.size() > 0 && i < rows; i++)
    for (int j = 0; j < cols; j++)
      m->val[j * rows + i] = *it++;
  return m;
}

// m equals the values given row by row, within tol.
::testing::AssertionResult equals(const Matrix *m, int rows, int cols,
                                  std::initializer_list<double> rowwise, double tol = 1e-14) {
  // The dimensions come first because the loop below takes rows * cols entries from both the
  // matrix and the list.
  if (m->rows != rows || m->cols != cols)
    return ::testing::AssertionFailure() << "dimensions " << m->rows << " x " << m->cols;
  auto it = rowwise.begin();
  // The tolerance is absolute, not scaled by the expected value. The first entry outside it ends
  // the comparison and is reported with its position counted from 0.
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++, it++)
      if (std::fabs(m->val[j * rows + i] - *it) > tol)
        return ::testing::AssertionFailure()
               << "(" << i << "," << j << ") is " << m->val[j * rows + i] << ", not " << *it;
  return ::testing::AssertionSuccess();
}

// The words are duplicated so that the array owns heap strings. Callers hand the result to a
// matrix as its names and do not free it themselves.
char **names_of(std::initializer_list<const char *> words) {
  char **S = strings_array_new((int)words.size());
  int i = 0;
  for (const char *w : words)
    S[i++] = g_strdup(w);
  return S;
}

TEST(MatrixOps, StructureAndZero) {
  struct Case {
    MatPtr m;
    // The narrowest class is expected where several fit: the zero matrix counts as diagonal
    // although it is also symmetric and triangular, and the identity is told apart from other
    // diagonal matrices.
    int structure;
  } cases[] = {
      {mat(2, 3, {1, 2, 3, 4, 5, 6}), MAT_NOT_SQUARE},
      {mat(2, 2, {1, 2, 3, 4}), MAT_SQUARE},
      {mat(2, 2, {1, 0, 3, 4}), MAT_LOWER_TRIANGULAR},
      {mat(2, 2, {1, 2, 0, 4}), MAT_UPPER_TRIANGULAR},
      {mat(2, 2, {2, 1, 1, 3}), MAT_SYMMETRIC},
      {mat(2, 2, {2, 0, 0, 3}), MAT_DIAGONAL},
      {mat(2, 2, {0, 0, 0, 0}), MAT_DIAGONAL},
      {mat(2, 2, {1, 0, 0, 1}), MAT_IDENTITY},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vemzo_matrix_get_structure(c.m.get()), c.structure) << c.structure;
  // Entries 6 and 7 are the zero matrix and the identity, picked by position, so a case inserted
  // ahead of them shifts these indexes.
  EXPECT_TRUE(vemzo_is_zero_matrix(cases[6].m.get()));
  EXPECT_FALSE(vemzo_is_zero_matrix(cases[7].m.get()));
}

TEST(MatrixOps, FillsAndScaling) {
  MatPtr m = mat(3, 3, {5, 5, 5, 5, 5, 5, 5, 5, 5});
  // The 2 x 2 identity is written with its top left corner at row 1, column 1. Its zeros overwrite
  // the fives as well; row 0 and column 0 stay.
  ASSERT_EQ(vemzo_matrix_inscribe_I(m.get(), 1, 1, 2), 0);
  EXPECT_TRUE(equals(m.get(), 3, 3, {5, 5, 5, 5, 1, 0, 5, 0, 1}));
  // Two rows starting at row 2 would need a row 3, and the last row is 2.
  EXPECT_EQ(vemzo_matrix_inscribe_I(m.get(), 2, 0, 2), E_NONCONF);
  EXPECT_TRUE(equals(m.get(), 3, 3, {5, 5, 5, 5, 1, 0, 5, 0, 1})) << "unchanged";
  vemzo_matrix_multiply_by_scalar(m.get(), 2);
  vemzo_matrix_divide_by_scalar(m.get(), 4);
  // The two scalings combine to a factor of 2 / 4: 5 becomes 2.5 and 1 becomes 0.5.
  EXPECT_TRUE(equals(m.get(), 3, 3, {2.5, 2.5, 2.5, 2.5, 0.5, 0, 2.5, 0, 0.5}));

  MatPtr u = mat(50, 4, {});
  vemzo_rand_set_seed(7);
  ASSERT_EQ(vemzo_matrix_random_fill(u.get(), D_UNIFORM), 0);
  for (int i = 0; i < 200; i++)
    ASSERT_TRUE(u->val[i] >= 0 && u->val[i] < 1) << u->val[i];
  MatPtr again = mat(50, 4, {});
  // Seeding again with the same number restarts the generator, so the second fill must match the
  // first bit for bit, which memcmp checks without a tolerance.
  vemzo_rand_set_seed(7);
  ASSERT_EQ(vemzo_matrix_random_fill(again.get(), D_UNIFORM), 0);
  EXPECT_EQ(std::memcmp(u->val, again->val, 200 * sizeof(double)), 0) << "the seed repeats";
  ASSERT_EQ(vemzo_matrix_random_fill(u.get(), D_NORMAL), 0);
  bool negative = false;
  // One value below zero is enough to rule out uniform draws on [0, 1). That 200 standard normal
  // draws contain none has probability 2^-200.
  for (int i = 0; i < 200; i++)
    negative = negative || u->val[i] < 0;
  EXPECT_TRUE(negative) << "normal draws, not uniform ones";
  EXPECT_EQ(vemzo_matrix_random_fill(u.get(), D_CHISQ), E_INVARG);
}

TEST(MatrixOps, InPlaceTransforms) {
  // X'X of {1, 2; 3, 4; 5, 6}; the column names name both sides
  MatPtr x = mat(3, 2, {1, 2, 3, 4, 5, 6});
  vemzo_matrix_set_colnames(x.get(), names_of({"a", "b"}));
  vemzo_matrix_set_rownames(x.get(), names_of({"r1", "r2", "r3"}));
  ASSERT_EQ(matrix_XTX_in_place(x.get()), 0);
  // By columns: 1 + 9 + 25 = 35, 2 + 12 + 30 = 44 and 4 + 16 + 36 = 56.
  EXPECT_TRUE(equals(x.get(), 2, 2, {35, 44, 44, 56}));
  // The three old row names cannot describe a 2 x 2 product, so its rows take the column names
  // too.
  EXPECT_STREQ(vemzo_matrix_get_rowname(x.get(), 1), "b");
  EXPECT_STREQ(vemzo_matrix_get_colname(x.get(), 0), "a");

  MatPtr t = mat(2, 3, {1, 2, 3, 4, 5, 6});
  vemzo_matrix_set_colnames(t.get(), names_of({"a", "b", "c"}));
  ASSERT_EQ(matrix_transpose_in_place(t.get()), 0);
  EXPECT_TRUE(equals(t.get(), 3, 2, {1, 4, 2, 5, 3, 6}));
  EXPECT_STREQ(vemzo_matrix_get_rowname(t.get(), 2), "c");
  // The matrix had no row names, so after the swap there is nothing to name the columns.
  EXPECT_EQ(vemzo_matrix_get_colnames(t.get()), nullptr);

  // {4, 2; 2, 3} = LL' with L = {2, 0; 1, sqrt(2)}
  MatPtr c = mat(2, 2, {4, 2, 2, 3});
  ASSERT_EQ(matrix_cholesky_in_place(c.get()), 0);
  // The entry above the diagonal must be cleared to 0, not left at the 2 of the input.
  EXPECT_TRUE(equals(c.get(), 2, 2, {2, 0, 1, std::sqrt(2.0)}, 1e-15));

  // {4, 7; 2, 6} has determinant 10 and inverse {0.6, -0.7; -0.2, 0.4}
  MatPtr v = mat(2, 2, {4, 7, 2, 6});
  ASSERT_EQ(matrix_invert_in_place(v.get()), 0);
  EXPECT_TRUE(equals(v.get(), 2, 2, {0.6, -0.7, -0.2, 0.4}, 1e-15));

  // failures leave the matrix as it was
  struct Bad {
    MatPtr m;
    // {1, 2; 2, 4} is singular since 1 * 4 - 2 * 2 = 0. {1, 2; 2, 1} is symmetric with determinant
    // -3, hence not positive definite, while {1, 2; 3, 4} is not symmetric and gets a different
    // code.
    int (*op)(Matrix *);
    int err;
  } bad[] = {
      {mat(2, 2, {1, 2, 2, 4}), matrix_invert_in_place, E_SINGULAR},
      {mat(2, 3, {1, 2, 3, 4, 5, 6}), matrix_invert_in_place, E_NOTSQUARE},
      {mat(2, 2, {1, NAN, 0, 1}), matrix_invert_in_place, E_MISSDATA},
      {mat(2, 2, {1, 2, 2, 1}), matrix_cholesky_in_place, E_NOTPD},
      {mat(2, 2, {1, 2, 3, 4}), matrix_cholesky_in_place, E_NONCONF},
      {mat(2, 2, {1, NAN, 0, 1}), matrix_XTX_in_place, E_MISSDATA},
  };
  for (Bad &b : bad) {
    // The operation works in place, so the copy has to be taken before it runs.
    MatPtr before(vemzo_matrix_copy(b.m.get()), vemzo_matrix_free);
    EXPECT_EQ(b.op(b.m.get()), b.err) << b.err;
    ASSERT_EQ(b.m->rows, before->rows);
    ASSERT_EQ(b.m->cols, before->cols);
    // NaN compares unequal to itself, so entries that are NaN on both sides need the separate
    // isnan test.
    for (int i = 0; i < b.m->rows * b.m->cols; i++)
      EXPECT_TRUE(b.m->val[i] == before->val[i] ||
                  (std::isnan(b.m->val[i]) && std::isnan(before->val[i])))
          << b.err;
  }
}

// The tests from here on need a dataset or user variables, which the plain tests above do without.
class MatrixStore : public GenrTest {};

TEST_F(MatrixStore, ReplaceAUserMatrix) {
  ASSERT_EQ(gen("matrix A = {1, 2}"), 0) << vemzo_errmsg_get();
  // release() gives up ownership, so the test keeps no pointer to the matrix, in the failing calls
  // below as well. The new matrix may differ in size: 1 x 2 becomes 1 x 1.
  ASSERT_EQ(user_matrix_replace_matrix_by_name("A", mat(1, 1, {9}).release()), 0);
  EXPECT_TRUE(equals(get_matrix_by_name("A"), 1, 1, {9}));
  EXPECT_EQ(scalar("A[1] + 1"), 10);
  ASSERT_EQ(gen("scalar s = 1"), 0);
  // A variable that exists but is a scalar is reported just like a missing name.
  EXPECT_EQ(user_matrix_replace_matrix_by_name("s", mat(1, 1, {9}).release()), E_UNKVAR);
  EXPECT_EQ(user_matrix_replace_matrix_by_name("nosuch", mat(1, 1, {9}).release()), E_UNKVAR);
  // The failed replacement must not have created the variable.
  EXPECT_EQ(user_var_get_type_by_name("nosuch"), 0);
}

TEST_F(MatrixStore, MatrixFromSeriesByMissingValuePolicy) {
  make_quarterly(5); // x = 1..5
  add_series("y", {10, NAN, 30, 40, 50});
  // The first element is the count, followed by the series numbers: two series, 1 (x) and 2 (y).
  int list[] = {2, 1, 2};
  struct Case {
    // y is missing at observation 1 only, so over 0..4 skipping leaves 4 rows and keeping leaves
    // 5. The error policy passes on 2..4, where nothing is missing. Observation 5 lies past the
    // end of five observations.
    int policy, t1, t2, err, rows;
  } cases[] = {
      {M_MISSING_SKIP, 0, 4, 0, 4},           {M_MISSING_OK, 0, 4, 0, 5},
      {M_MISSING_ERROR, 0, 4, E_MISSDATA, 0}, {M_MISSING_ERROR, 2, 4, 0, 3},
      {M_MISSING_SKIP, 3, 5, E_INVARG, 0},    {3, 0, 4, E_INVARG, 0},
  };
  for (const Case &c : cases) {
    // Starting from -1 shows that a successful call really writes 0.
    int err = -1;
    MatPtr m(vemzo_matrix_data_subset(list, d, c.t1, c.t2, c.policy, &err), vemzo_matrix_free);
    EXPECT_EQ(err, c.err) << c.policy << " " << c.t1;
    if (c.err) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, c.rows) << c.policy << " " << c.t1;
    EXPECT_STREQ(vemzo_matrix_get_colname(m.get(), 0), "x");
    EXPECT_STREQ(vemzo_matrix_get_colname(m.get(), 1), "y");
  }
  int err = -1;
  MatPtr m(vemzo_matrix_data_subset(list, d, 0, 4, M_MISSING_SKIP, &err), vemzo_matrix_free);
  // The whole observation goes, so x = 2 disappears together with the missing y.
  EXPECT_TRUE(equals(m.get(), 4, 2, {1, 10, 3, 30, 4, 40, 5, 50}));
  int bad_list[] = {1, 7};
  EXPECT_EQ(vemzo_matrix_data_subset(bad_list, d, 0, 4, M_MISSING_OK, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
}

// Matrices made from series over the sample carry the observations of their
// first and last rows; a copy keeps them and anything else drops them.
TEST_F(MatrixStore, MatrixFromSeriesIsDatedBySample) {
  make_quarterly(8); // x = 1..8
  add_series("y", {10, 20, 30, 40, 50, 60, 70, 80});
  // Observations count from 0, so the sample is the four observations 2..5.
  d->sample_first = 2;
  d->sample_last = 5;
  struct Case {
    const char *formula;
    int t1, t2; // -1: undated
  } cases[] = {
      {"matrix m = {x}", 2, 5},        {"matrix m = {x, y}", 2, 5},
      {"matrix m = x", 2, 5},          {"matrix m = {1, 2; 3, 4}", -1, -1},
      {"matrix m = {x; x}", -1, -1},   {"matrix m = {x} * 2", -1, -1},
      {"matrix m = {x}'", -1, -1},     {"matrix m = {x, ones(4, 1)}", -1, -1},
      {"matrix m = {x}[2:3]", -1, -1},
  };
  // All cases assign to the same m, so the undated ones that follow a dated one also show that old
  // dates do not linger.
  for (const Case &c : cases) {
    ASSERT_EQ(gen(c.formula), 0) << c.formula << ": " << vemzo_errmsg_get();
    const Matrix *m = get_matrix_by_name("m");
    ASSERT_NE(m, nullptr) << c.formula;
    EXPECT_EQ(vemzo_matrix_is_dated(m) != 0, c.t1 >= 0) << c.formula;
    EXPECT_EQ(vemzo_matrix_get_t1(m), c.t1) << c.formula;
    EXPECT_EQ(vemzo_matrix_get_t2(m), c.t2) << c.formula;
  }

  // The last case left m undated, so it is built again from series.
  ASSERT_EQ(gen("matrix m = {x, y}"), 0);
  MatPtr copy(vemzo_matrix_copy(get_matrix_by_name("m")), vemzo_matrix_free);
  EXPECT_EQ(vemzo_matrix_get_t1(copy.get()), 2);
  EXPECT_EQ(vemzo_matrix_get_t2(copy.get()), 5);
  ASSERT_EQ(gen("bundle b = null"), 0);
  ASSERT_EQ(gen("b.m = {y}"), 0);
  int err = 0;
  MatPtr member(generate_matrix("b.m", d, &err), vemzo_matrix_free);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(vemzo_matrix_get_t1(member.get()), 2); // kept through the bundle
  // The first row is observation 2, where y is 30.
  EXPECT_EQ(member->val[0], 30);
  // After transposing, the rows stand for series instead of observations, so the dates no longer
  // apply.
  ASSERT_EQ(matrix_transpose_in_place(copy.get()), 0);
  EXPECT_FALSE(vemzo_matrix_is_dated(copy.get()));

  MatPtr info(vemzo_matrix_copy(get_matrix_by_name("m")), vemzo_matrix_free);
  vemzo_matrix_destroy_info(info.get());
  EXPECT_FALSE(vemzo_matrix_is_dated(info.get()));
}

TEST_F(MatrixStore, MatrixDatesFromSubsetAndSetter) {
  make_quarterly(5);
  add_series("y", {10, NAN, 30, 40, 50});
  int list[] = {2, 1, 2};
  int err = -1;
  MatPtr whole(vemzo_matrix_data_subset(list, d, 1, 4, M_MISSING_OK, &err), vemzo_matrix_free);
  EXPECT_EQ(vemzo_matrix_get_t1(whole.get()), 1);
  EXPECT_EQ(vemzo_matrix_get_t2(whole.get()), 4);
  // a skipped observation in the middle: the rows are no longer a range
  MatPtr gap(vemzo_matrix_data_subset(list, d, 0, 4, M_MISSING_SKIP, &err), vemzo_matrix_free);
  EXPECT_FALSE(vemzo_matrix_is_dated(gap.get()));
  // skipped only at the start: still one row per observation of 2..4
  MatPtr tail(vemzo_matrix_data_subset(list, d, 1, 4, M_MISSING_SKIP, &err), vemzo_matrix_free);
  EXPECT_EQ(vemzo_matrix_get_t1(tail.get()), 2);
  EXPECT_EQ(vemzo_matrix_get_t2(tail.get()), 4);

  MatPtr m = mat(3, 1, {1, 2, 3});
  struct Case {
    // With 3 rows, t2 - t1 + 1 must be 3 and t1 must not be negative: -1..1 fails on the sign,
    // 2..3 has only two observations, 4..3 runs backwards, and 7..9 fits. The accepted pair comes
    // last because the check after the loop reads it back.
    int t1, t2, err;
  } cases[] = {{-1, 1, E_INVARG}, {2, 3, E_INVARG}, {4, 3, E_INVARG}, {7, 9, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(vemzo_matrix_set_dates(m.get(), c.t1, c.t2), c.err) << c.t1 << " " << c.t2;
  }
  EXPECT_EQ(vemzo_matrix_get_t1(m.get()), 7);
  EXPECT_EQ(vemzo_matrix_set_dates(nullptr, 0, 0), E_INVARG);
  EXPECT_FALSE(vemzo_matrix_is_dated(nullptr));
}

} // namespace
