// The TeX and RTF tables of the fitted-values and forecast windows and the plain-text table of
// a nonparametric fit, checked as exact text on small records whose statistics were worked
// out by hand (residuals at, above and below 2.5 standard errors, missing values, an empty
// range, the precision of the columns).
#include "models/fittables.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/modeltests.h"
#include "vemzo/print.h"

namespace {

// Owns one print buffer for the length of a scope, so a test can print into it through prn and
// then compare the whole result. The format is set in the constructor because it has to be in
// force before anything is printed.
struct Printed {
  PrintBuffer *prn;
  explicit Printed(int format) : prn(vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr)) {
    vemzo_print_set_format(prn, format);
  }
  ~Printed() { vemzo_print_destroy(prn); }
  // A null buffer is turned into an empty string, since building a std::string from a null pointer
  // is undefined; a test can then compare with "" whether the buffer is null or just empty.
  std::string text() const {
    const char *s = vemzo_print_get_buffer(prn);
    return s != nullptr ? s : "";
  }
};

class FitTables : public ::testing::Test {
protected:
  void SetUp() override {
    // Five quarterly observations from 2000:1 end at 2001:1, which is why the tables cross a year
    // boundary. Series 1 and 2 get the names used in the headings.
    dset_ = create_new_dataset(3, 5, 0);
    ASSERT_NE(dset_, nullptr);
    // The underscore is deliberate: TeX output must escape it as y\_1, while RTF prints it
    // unchanged.
    dataset_rename_series(dset_, 1, "y_1");
    dataset_rename_series(dset_, 2, "x");
    ASSERT_EQ(simple_set_obs(dset_, 4, "2000:1", vemzo_opt('T')), 0);
    digits_ = get_vemzo_digits();
  }
  void TearDown() override {
    // The digits setting outlives a test, and the RTF tests change it to 4. Without this restore
    // their value would carry over into whichever test runs next.
    set_vemzo_digits(digits_);
    destroy_dataset(dset_);
  }

  // Residuals -0.5, 2.5 (exactly 2.5 sigma), 3 (beyond), then a missing actual and a missing
  // fitted value.
  FitResid fit_record() const {
    FitResid fr;
    // Both vectors are indexed by observation, and the residual is actual minus fitted: 1 - 1.5 =
    // -0.5, 2 + 0.5 = 2.5, 3 - 0 = 3. All of these are exact in binary, so the comparison at the
    // 2.5 limit is not blurred by rounding.
    fr.actual = {1, 2, 3, NAN, 5};
    fr.fitted = {1.5, -0.5, 0, 1, NAN};
    // With sigma at 1 each residual is also its own number of standard errors.
    fr.sigma = 1.0;
    fr.precision = 2;
    fr.t1 = 0;
    // The range includes t2, so 0 to 4 covers all five observations.
    fr.t2 = 4;
    snprintf(fr.depvar, sizeof fr.depvar, "y_1");
    return fr;
  }

  Dataset *dset_ = nullptr;
  // The initial value is what TearDown restores if SetUp stops at a failed assertion before the
  // real setting is read.
  int digits_ = 6;
};

// ME, MSE, RMSE, MAE, MPE, MAPE, U2, UM, UR, UD of actual {1, 2, 3} against {1.5, -0.5, 0}.
const char *const kFitStatsT = "Forecast evaluation statistics (T = 3)\\\\[1ex]\n\n"
                               "\\begin{tabular}{ll}\n"
                               "Mean Error & 1.6667 \\\\\n"
                               "Mean Squared Error & 5.1667 \\\\\n"
                               "Root Mean Squared Error & 2.273 \\\\\n"
                               "Mean Absolute Error & 2 \\\\\n"
                               "Mean Percentage Error & 58.333 \\\\\n"
                               "Mean Absolute Percentage Error & 91.667 \\\\\n"
                               "Theil's $U_2$ & 2.6077 \\\\\n"
                               "Bias proportion, $U^M$ & 0.53763 \\\\\n"
                               "Regression proportion, $U^R$ & 0.40033 \\\\\n"
                               "Disturbance proportion, $U^D$ & 0.062035 \\\\\n"
                               "\\end{tabular}\n";

TEST_F(FitTables, TexFitTableStarsOnlyResidualsBeyondTwoAndAHalfSigma) {
  FitResid fr = fit_record();
  Printed p(VEMZO_FORMAT_TEX);
  special_print_fit_resid(&fr, dset_, p.prn);
  // Only the residual of 3 gets a star; 2.5 is at the limit and not beyond it. A row stops at its
  // first missing value: 2000:4 shows just the date although its fitted value is 1, and 2001:1
  // stops after the actual value. The statistics use the three complete observations, hence T = 3.
  const std::string want = std::string("\\begin{raggedright}\n"
                                       "Model estimation range: 2000:1--2001:1 \\\\ \n"
                                       "Standard error of residuals = 1\n"
                                       "\\end{raggedright}\n"
                                       "\n\\begin{center}\n\\begin{longtable}{rrrrl}\n & \n"
                                       " \\multicolumn{1}{c}{y\\_1} & \n"
                                       "  \\multicolumn{1}{c}{fitted} & \n"
                                       "   \\multicolumn{1}{c}{residual}\\\\\n"
                                       "2000:1 & 1.00 & 1.50 & $-$0.50 &  \\\\\n"
                                       "2000:2 & 2.00 & $-$0.50 & 2.50 &  \\\\\n"
                                       "2000:3 & 3.00 & 0.00 & 3.00 &  * \\\\\n"
                                       "2000:4 &  \\\\\n"
                                       "2001:1 & 5.00 &  \\\\\n"
                                       "\\end{longtable}\n\n"
                                       "\\textit{Note}: * denotes a residual in excess of 2.5 "
                                       "standard errors\n\n") +
                           kFitStatsT + "\\end{center}\n\n";
  EXPECT_EQ(p.text(), want);
}

TEST_F(FitTables, RtfFitTableAndItsEmptyRange) {
  FitResid fr = fit_record();
  // The RTF numbers follow this setting and not the record's precision of 2: four significant
  // digits give 1.000 for 1 and -0.5000 for -0.5.
  set_vemzo_digits(4);
  {
    Printed p(VEMZO_FORMAT_RTF);
    special_print_fit_resid(&fr, dset_, p.prn);
    // The cellx numbers are the right edges of five cells: the date, three equal columns 1600 wide
    // and a narrow one for the star.
    const std::string head = "{\\rtf1\\par\n\\qc Model estimation range: 2000:1 - 2001:1\\par\n"
                             "\\qc Standard error of residuals = 1\\par\n\\par\n"
                             "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2400"
                             "\\cellx4000\\cellx5600\\cellx6100\n\\intbl "
                             " \\qc \\cell \\qc y_1\\cell \\qc fitted\\cell \\qc residual\\cell "
                             "\\ql \\cell \\intbl \\row\n";
    // Unlike the TeX rows, a row with missing values is filled up with empty cells, so that each
    // row has the five cells its header declares.
    const std::string rows =
        "\\intbl \\ql 2000:1\\cell\\qc 1.000\\cell\\qc 1.500\\cell\\qc -0.5000\\cell"
        "\\ql \\cell \\intbl \\row\n"
        "\\intbl \\ql 2000:2\\cell\\qc 2.000\\cell\\qc -0.5000\\cell\\qc 2.500\\cell"
        "\\ql \\cell \\intbl \\row\n"
        "\\intbl \\ql 2000:3\\cell\\qc 3.000\\cell\\qc 0.000\\cell\\qc 3.000\\cell"
        "\\ql *\\cell \\intbl \\row\n"
        "\\intbl \\ql 2000:4\\cell\\qc \\cell \\qc \\cell \\qc \\cell \\ql \\cell \\intbl \\row\n"
        "\\intbl \\ql 2001:1\\cell\\qc 5.000\\cell\\qc \\cell \\qc \\cell \\ql \\cell \\intbl "
        "\\row\n";
    EXPECT_EQ(p.text(), head + rows +
                            "}\n\\par\n\\qc Note: * denotes a residual in excess of 2.5 standard "
                            "errors \\par\n}\n");
  }
  // No observation in the range: the table closes at once, with no note.
  fr.t1 = 3;
  // With t2 below t1 the inclusive range holds nothing. The vectors keep their values, so the
  // shorter output comes from the range alone.
  fr.t2 = 2;
  Printed rtf(VEMZO_FORMAT_RTF);
  special_print_fit_resid(&fr, dset_, rtf.prn);
  const std::string r = rtf.text();
  const std::string tail = "\\intbl \\row\n}\n}\n";
  // The sizes are unsigned: were the text shorter than the tail, the subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(r.size(), tail.size());
  EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
  EXPECT_EQ(r.find("Note"), std::string::npos);
  Printed tex(VEMZO_FORMAT_TEX);
  special_print_fit_resid(&fr, dset_, tex.prn);
  // In the full table the note and the statistics stand between these two closing commands; here
  // they must be adjacent.
  EXPECT_NE(tex.text().find("\\end{longtable}\n\n\\end{center}\n\n"), std::string::npos)
      << tex.text();
  EXPECT_EQ(tex.text().find("Forecast evaluation"), std::string::npos);
}

TEST_F(FitTables, OtherFormatsGetNothing) {
  FitResid fr = fit_record();
  for (int format : {VEMZO_FORMAT_PLAIN, VEMZO_FORMAT_CSV}) {
    Printed p(format);
    special_print_fit_resid(&fr, dset_, p.prn);
    special_print_forecast(&fr, dset_, p.prn);
    EXPECT_EQ(p.text(), "") << format;
  }
}

// A forecast of 10 with standard error 0.5 and 10 degrees of freedom: t(10, 0.025) = 2.228139,
// so the 95 per cent interval is 8.885930 to 11.114070.
TEST_F(FitTables, TexForecastColumnsFollowThePrecision) {
  // The ampersand inside a number stands where the decimal point would be, because each number is
  // split over two table columns. The limits are 10 -/+ 2.228139 * 0.5, shown as 8.89 and 11.11
  // with two decimals. The standard error has three decimals at precision 2 but five at precision
  // 5.
  struct Case {
    int precision;
    const char *row;
  } cases[] = {
      {2, "2000:1 & 10&50 & 10&00 & 0&500 & 8&89 & 11&11 \\\\\n"},
      {5, "2000:1 & 10&50000 & 10&00000 & 0&50000 & 8&88593 & 11&11407 \\\\\n"},
  };
  for (const Case &c : cases) {
    FitResid fr;
    fr.actual = {10.5, NAN, NAN, NAN, NAN};
    fr.fitted = {10, NAN, NAN, NAN, NAN};
    fr.std_errors = {0.5, NAN, NAN, NAN, NAN};
    // An alpha of 0.05 leaves 0.025 in each tail, which gives both the 0.025 in the t expression
    // and the 95 in the headings.
    fr.alpha = 0.05;
    fr.df = 10;
    fr.precision = c.precision;
    fr.t1 = fr.t2 = 0;
    snprintf(fr.depvar, sizeof fr.depvar, "y_1");
    Printed p(VEMZO_FORMAT_TEX);
    special_print_forecast(&fr, dset_, p.prn);
    const std::string s = p.text();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix; any other text gives npos.
    EXPECT_EQ(s.rfind("\\begin{center}\nFor 95\\% confidence intervals, $t(10, 0.025) = 2.228$\n\n"
                      "\\end{center}\n%% The table below needs the \"longtable\" package\n\n",
                      0),
              0u)
        << s;
    // Headings span two columns for each split number, and the interval spans four for its two
    // limits.
    EXPECT_NE(s.find("Obs & \\multicolumn{2}{c}{y\\_1}  & \\multicolumn{2}{c}{prediction}\n"
                     "  & \\multicolumn{2}{c}{std. error}\n"
                     "   & \\multicolumn{4}{c}{95\\% interval} \\\\[1ex]\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find(c.row), std::string::npos) << s;
    // the forecast table names Theil's U1 whatever the data
    EXPECT_NE(s.find("Theil's $U_1$ & "), std::string::npos) << s;
  }
}

TEST_F(FitTables, RtfForecastWithAndWithoutStandardErrors) {
  set_vemzo_digits(4);
  FitResid fr;
  fr.actual = {10.5, 11, NAN, NAN, NAN};
  fr.fitted = {10, 10.25, NAN, NAN, NAN};
  // The second observation has a forecast but no standard error: its cell reads "undefined" and
  // its interval cell stays empty, yet the row is kept. Alpha is not set here, so the 95% in the
  // expected text rests on the default of FitResid.
  fr.std_errors = {0.5, NAN, NAN, NAN, NAN};
  fr.df = 10;
  fr.t1 = 0;
  fr.t2 = 1;
  snprintf(fr.depvar, sizeof fr.depvar, "y_1");
  Printed p(VEMZO_FORMAT_RTF);
  special_print_forecast(&fr, dset_, p.prn);
  EXPECT_EQ(p.text(),
            "{\\rtf1\\par\n\\qc For 95% confidence intervals, t(10, 0.025) = 2.228\\par\n\\par\n"
            "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2200\\cellx3600"
            "\\cellx5000\\cellx7800\n\\intbl "
            " \\qc Obs\\cell \\qc y_1\\cell \\qc prediction\\cell \\qc std. error\\cell "
            "\\qc 95% interval\\cell \\intbl \\row\n"
            "\\intbl \\ql 2000:1\\cell\\qc 10.50\\cell\\qc 10.00\\cell\\qc 0.5000\\cell"
            "\\qc (8.886, 11.11)\\cell \\intbl \\row\n"
            "\\intbl \\ql 2000:2\\cell\\qc 11.00\\cell\\qc 10.25\\cell\\qc undefined\\cell"
            "\\qc \\cell \\intbl \\row\n"
            "}}\n");
  // An empty vector means no standard errors at all, which differs from a missing entry: the
  // confidence line and the last two columns disappear, and the cell edges end at 3600.
  fr.std_errors.clear();
  Printed q(VEMZO_FORMAT_RTF);
  special_print_forecast(&fr, dset_, q.prn);
  EXPECT_EQ(q.text(), "{\\rtf1\\par\n\n"
                      "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx800\\cellx2200"
                      "\\cellx3600\n\\intbl "
                      " \\qc Obs\\cell \\qc y_1\\cell \\qc prediction\\cell \\intbl \\row\n"
                      "\\intbl \\ql 2000:1\\cell\\qc 10.50\\cell\\qc 10.00\\cell \\intbl \\row\n"
                      "\\intbl \\ql 2000:2\\cell\\qc 11.00\\cell\\qc 10.25\\cell \\intbl \\row\n"
                      "}}\n");
}

// The fitted values of a nonparametric fit are values of y: they take y's decimals, not x's.
TEST_F(FitTables, NonparametricTablePrintsFittedValuesWithThePrecisionOfY) {
  // The values at both ends are missing in y and in the fit but present in x, so the printed range
  // shrinks to 2000:2 - 2000:4. The gap in x at 2000:3 lies inside that range and prints as NA
  // without losing the row.
  const double y[] = {NAN, 1.5, 2.5, 3.5, NAN};
  const double x[] = {0.125, 0.25, NAN, 0.375, 0.5};
  // One decimal is enough for y, while x needs three (0.125, 0.375). The fit therefore shows
  // 1.23456 as 1.2; with the decimals of x it would be 1.235.
  const double fit[] = {NAN, 1.23456, 2.34567, 3.45678, NAN};
  for (int t = 0; t < 5; t++) {
    dset_->values[1][t] = y[t];
    dset_->values[2][t] = x[t];
  }
  Printed p(VEMZO_FORMAT_PLAIN);
  // The series numbers go in the order y, x, which also sets the order of the columns; fit is a
  // plain array indexed by observation like the series.
  EXPECT_EQ(text_print_x_y_fitted(1, 2, fit, dset_, p.prn), 0);
  EXPECT_EQ(p.text(), "Model estimation range: 2000:2 - 2000:4\n\n"
                      "                y_1            x       fitted\n\n"
                      "2000:2          1.5        0.250          1.2\n"
                      "2000:3          2.5           NA          2.3\n"
                      "2000:4          3.5        0.375          3.5\n"
                      "\n");
}

} // namespace
