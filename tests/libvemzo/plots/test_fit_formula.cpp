// The fitted line of a model as a gnuplot formula: the forms that have one carry the model's
// coefficients, every other model has none, and the plot routine takes nothing but a formula.
#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/fitseries.h>
#include <vemzo/model.h>
#include <vemzo/plot.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/libvemzo/exec/exec_fixture.h"

namespace {

class FitFormula : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(run("nulldata 20\n"
                  "series x = index - 5.5\n"
                  "series x2 = x^2\n"
                  "series xr = 1/x\n"
                  "series w = cos(index)\n"
                  "series x2off = x2\n"
                  "x2off[7] = x2[7] + 0.001\n"
                  "series wt = 1 + index/10\n"
                  "series y = 1 + 2*x + 0.5*x^2 + sin(index)\n"),
              0)
        << out();
  }
  int v(const char *name) { return current_series_index(dset, name); }
  // The formula of the last model against x ("" for none).
  std::string formula_after(const std::string &line, const char *xname = "x") {
    EXPECT_EQ(run(line + " --quiet"), 0) << line << out();
    char *f = vemzo_model_get_fitted_formula(get_last_model(), v(xname), dset);
    std::string s = f != nullptr ? f : "";
    g_free(f);
    return s;
  }
};

// Read back with the layout the formula promises, the numbers are the model's coefficients
// (15 significant digits).
TEST_F(FitFormula, FormsWithAFormulaCarryTheCoefficients) {
  struct Case {
    const char *line;
    const char *layout;     // scanf form of the formula
    std::vector<int> order; // coefficient index of each number read
  } cases[] = {
      {"ols y 0 x", "%lf + %lf*x%n", {0, 1}},
      {"ols y 0 x x2", "%lf + %lf*x + %lf*x**2%n", {0, 1, 2}},
      {"ols y x2 x 0", "%lf + %lf*x + %lf*x**2%n", {2, 1, 0}},
      {"ols y x", "%lf*x%n", {0}},
      {"ols y 0 xr", "%lf + %lf/x%n", {0, 1}},
  };
  for (const Case &c : cases) {
    const std::string f = formula_after(c.line);
    ASSERT_FALSE(f.empty()) << c.line;
    const Model *pmod = get_last_model();
    ASSERT_EQ(pmod->n_coeffs, static_cast<int>(c.order.size())) << c.line;
    double num[3] = {0, 0, 0};
    int used = -1;
    int got = c.order.size() == 1   ? sscanf(f.c_str(), c.layout, &num[0], &used)
              : c.order.size() == 2 ? sscanf(f.c_str(), c.layout, &num[0], &num[1], &used)
                                    : sscanf(f.c_str(), c.layout, &num[0], &num[1], &num[2], &used);
    ASSERT_EQ(got, static_cast<int>(c.order.size())) << c.line << ": " << f;
    EXPECT_EQ(used, static_cast<int>(f.size())) << c.line << ": " << f;
    for (size_t i = 0; i < c.order.size(); i++) {
      const double b = pmod->coeffs[c.order[i]];
      EXPECT_NEAR(num[i], b, 1e-14 * (1 + std::fabs(b))) << c.line << ": " << f;
    }
  }
}

// No formula where the fitted values are not a function of x alone, or not of this form.
TEST_F(FitFormula, OtherModelsHaveNone) {
  struct Case {
    const char *line;
    const char *x;
    const char *why;
  } cases[] = {
      {"ols y 0 x w", "x", "another regressor"},
      {"ols y 0 x x2", "w", "x not in the model"},
      {"ols y 0 x x2off", "x", "a series that is not quite the square"},
      {"ols y 0 x2", "x", "the square alone"},
      {"ols y 0", "x", "the constant alone"},
      {"wls wt y 0 x", "x", "weights"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(formula_after(c.line, c.x), "") << c.why;
  }
  EXPECT_EQ(vemzo_model_get_fitted_formula(nullptr, v("x"), dset), nullptr);
  ASSERT_EQ(run("ols y 0 x --quiet"), 0);
  EXPECT_EQ(vemzo_model_get_fitted_formula(get_last_model(), 0, dset), nullptr);
  EXPECT_EQ(vemzo_model_get_fitted_formula(get_last_model(), dset->series_count, dset), nullptr);
}

// The formula goes into the plot file as it stands, so anything but arithmetic in x is refused
// before a file is written.
TEST_F(FitFormula, ThePlotTakesOnlyAFormula) {
  const int list[] = {3, 0, v("y"), v("x")};
  struct Case {
    const char *formula;
    OptionFlags opt;
    int err;
  } cases[] = {
      // without a formula the list is a script's, whose constant cannot be plotted
      {nullptr, 0, E_DATA},
      {"", 0, E_DATA},
      {"{ set title 'a' }", 0, E_DATA},
      {"1 + 2*x\nsystem('touch pwned')", 0, E_INVARG},
      {"1 + 2*x; set output '/tmp/x'", 0, E_INVARG},
      {"system(\"id\")", 0, E_INVARG},
      {"1 + 2*x", vemzo_opt('T'), E_BADCOMBO},
      {"1 + 2*x", vemzo_opt('Z'), E_BADCOMBO},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gnuplot(list, c.formula, dset, c.opt, ""), c.err)
        << (c.formula != nullptr ? c.formula : "(null)");
  }
}

} // namespace
