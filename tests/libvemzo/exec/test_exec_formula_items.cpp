// Formula-language items scripts use: panel functions, the bundle literal,
// observation accessors and labels, and saved models by name or number.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>
#include <cstring>

#include <vemzo/genr.h>
#include <vemzo/model.h>

namespace {

// Three units of four periods; unit 2 misses its second period.
const char *const panel_setup = "nulldata 12\n"
                                "setobs 4 1:1 --stacked-time-series\n"
                                "matrix m = {1, 2, 3, 4, 2, 0, 6, 10, 5, 5, 5, 5}'\n"
                                "series x = m\n"
                                "x[6] = NA\n";

// Compares a column with hand-worked values, where a NaN in want stands for a missing observation.
// A size mismatch ends this helper before the loop can read past got, but the calling test goes
// on. Positions in messages count from 1, as script observations do.
void expect_values(const std::vector<double> &got, const std::vector<double> &want,
                   const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    // A missing value needs its own test: EXPECT_NEAR fails whenever either side is NaN, even when
    // both are.
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i + 1;
    else
      EXPECT_NEAR(got[i], want[i], 1e-12) << what << " at " << i + 1;
  }
}

// A script that must fail: its error code and a part of the message.
struct Refusal {
  // A script that starts with "nulldata" builds its own data and runs without the setup text.
  std::string script;
  int err;
  // Matched as a substring of the output, so a message that ends in a varying number can be given
  // by its fixed beginning.
  const char *msg;
};

class FormulaItems : public ExecTest {
protected:
  // Runs each refused script after setup on a fresh dataset.
  void expect_refusals(const std::vector<Refusal> &cases, const std::string &setup = "") {
    // The checks in this loop are EXPECTs, so one wrong case does not hide the ones after it. The
    // script is part of each failure message, since the cases share these lines.
    for (const Refusal &c : cases) {
      // A new dataset for each case keeps series and edits of the previous one, such as a value
      // set to NA, from deciding the next result. This also discards whatever data the calling
      // test had loaded.
      destroy_dataset(dset);
      dset = datainfo_new();
      // rfind with position 0 can match at the very start only, so this is a prefix test. The
      // non-panel case of pmean relies on it: with the panel setup in front, its data would not be
      // its own.
      std::string text = c.script.rfind("nulldata", 0) == 0 ? c.script : setup + c.script;
      EXPECT_EQ(run(text), c.err) << c.script;
      EXPECT_TRUE(has(c.msg)) << c.script << ": " << out();
    }
  }
};

// Expected column for a per-unit result. The data are stacked time series, so a unit's four
// periods lie next to each other and its value fills four rows in a row.
std::vector<double> by_unit(double a, double b, double c) {
  return {a, a, a, a, b, b, b, b, c, c, c, c};
}
// Expected column for a per-period result: the four period values repeat once for each of the
// three units.
std::vector<double> by_period(double a, double b, double c, double d) {
  return {a, b, c, d, a, b, c, d, a, b, c, d};
}

} // namespace

TEST_F(FormulaItems, PanelFunctionsByUnitAndByPeriod) {
  // Worked by hand: unit means 10/4, 18/3, 20/4; the sd of 2, 6, 10 is 4;
  // period 2 has two values (2 and 5).
  ASSERT_EQ(run(std::string(panel_setup) +
                "series a = pmean(x)\nseries b = psd(x)\nseries c = pmin(x)\n"
                "series d = pmax(x)\nseries e = pnobs(x)\nseries f = psum(x)\n"
                "series g = pxmean(x)\nseries h = pxsum(x)\nseries k = pxnobs(x)\n"
                "matrix s = pshrink(x)\nseries w = pexpand({7, 8, 9})\n"),
            0)
      << vemzo_errmsg_get();
  expect_values(col("a"), by_unit(2.5, 6, 5), "pmean");
  // The divisor is the number of values less one: unit 1 has squared deviations 2.25 + 0.25 + 0.25
  // + 2.25 = 5 over 3, unit 2 has 32 over 2, whose root is 4. The constant unit 3 gives 0, not a
  // missing value.
  expect_values(col("b"), by_unit(std::sqrt(5.0 / 3.0), 4, 0), "psd");
  expect_values(col("c"), by_unit(1, 2, 5), "pmin");
  expect_values(col("d"), by_unit(4, 10, 5), "pmax");
  expect_values(col("e"), by_unit(4, 3, 4), "pnobs");
  expect_values(col("f"), by_unit(10, 18, 20), "psum");
  // Means across units use the values present: 8/3 in period 1, but 7/2 in period 2, where unit 2
  // is missing.
  expect_values(col("g"), by_period(8.0 / 3, 3.5, 14.0 / 3, 19.0 / 3), "pxmean");
  expect_values(col("h"), by_period(8, 7, 14, 19), "pxsum");
  expect_values(col("k"), by_period(3, 2, 3, 3), "pxnobs");
  expect_values(col("w"), by_unit(7, 8, 9), "pexpand");
  // pshrink goes the other way from pexpand: one row per unit instead of a full column. Here the
  // rows equal each unit's first value.
  Matrix *s = get_matrix_by_name("s");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->rows, 3);
  EXPECT_EQ(std::vector<double>(s->val, s->val + 3), (std::vector<double>{1, 2, 5}));
}

// With units 2 and 3 in the sample, rows of unit 1 come out missing, pshrink gives two rows, and
// pexpand takes a vector of two values instead of three.
TEST_F(FormulaItems, PanelFunctionsFollowTheSampleOfUnits) {
  ASSERT_EQ(run(std::string(panel_setup) + "smpl 2 3 --unit\nseries a = pmean(x)\n"
                                           "series g = pxsum(x)\nmatrix s = pshrink(x)\n"
                                           "series w = pexpand({8, 9})\nsmpl --full\n"),
            0)
      << out();
  double na = NAN;
  expect_values(col("a"), {na, na, na, na, 6, 6, 6, 6, 5, 5, 5, 5}, "pmean");
  // Unit 1 must not enter the sums: period 1 gives 2 + 5 = 7 rather than 8. Period 2 gives 5, as
  // unit 2 is missing there.
  expect_values(col("g"), {na, na, na, na, 7, 5, 11, 15, 7, 5, 11, 15}, "pxsum");
  expect_values(col("w"), {na, na, na, na, 8, 8, 8, 8, 9, 9, 9, 9}, "pexpand");
  ASSERT_NE(get_matrix_by_name("s"), nullptr);
  EXPECT_EQ(get_matrix_by_name("s")->rows, 2);
}

TEST_F(FormulaItems, PanelFunctionErrorsNameTheFunction) {
  // The first case carries its own undated data so that it is no panel; the others run on the
  // three-unit panel, which is why pexpand asks for 3 values.
  expect_refusals({{"nulldata 5\nseries y = normal()\nseries a = pmean(y)\n", E_PDWRONG,
                    "pmean: the dataset is not a panel"},
                   {"series a = pexpand({1, 2})\n", E_NONCONF, "pexpand: a vector of 3 values"},
                   {"scalar q = 1\nseries a = pxmean(q)\n", E_TYPES, "pxmean: a series is needed"},
                   {"series a = psd(x, 2)\n", E_ARGS, "psd"}},
                  panel_setup);
}

TEST_F(FormulaItems, ObservationPartsLabelsAndComparisons) {
  ASSERT_EQ(run("nulldata 8\nsetobs 4 1995:1 --time-series\nseries a = $obsmajor\n"
                "series b = $obsminor\nseries x = index\nscalar s = x[1996:2]\n"
                "x[1995:3] = 100\nseries d = obs >= \"1996:1\"\nseries e = \"1995:2\" == obs\n"),
            0)
      << out();
  EXPECT_EQ(col("a"), (std::vector<double>{1995, 1995, 1995, 1995, 1996, 1996, 1996, 1996}));
  EXPECT_EQ(col("b"), (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4}));
  // 1996:2 is the sixth quarter counted from 1995:1, and index holds the observation number. The
  // label inside the brackets is read as a date, not as a row number.
  EXPECT_EQ(scalar("s"), 6);
  // 1995:3 is the third observation, at offset 2 in the column.
  EXPECT_EQ(col("x")[2], 100);
  EXPECT_EQ(col("d"), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  // The label stands on the left of the comparison here and on the right in the one before, so
  // both orders are covered.
  EXPECT_EQ(col("e"), (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0}));

  // Dated daily data: year, month and day; annual data: obsnum of a number.
  ASSERT_EQ(run("nulldata 3\nsetobs 7 2020-01-30\nseries y = $obsmajor\nseries m = $obsminor\n"
                "series dd = $obsmicro\n"),
            0)
      << out();
  EXPECT_EQ(col("y"), (std::vector<double>{2020, 2020, 2020}));
  EXPECT_EQ(col("m"), (std::vector<double>{1, 1, 2}));
  // The three days run from 30 January over the month's end, so the day falls back to 1 in the
  // same row where the month becomes 2.
  EXPECT_EQ(col("dd"), (std::vector<double>{30, 31, 1}));
  ASSERT_EQ(run("nulldata 5\nsetobs 1 1990 --time-series\nscalar k = obsnum(1992)\n"
                "scalar j = obsnum(\"1994\")\n"),
            0)
      << out();
  // A plain number is looked up as a year label: with data from 1990, 1992 is observation 3. The
  // quoted 1994 below goes through the same lookup and gives 5.
  EXPECT_EQ(scalar("k"), 3);
  EXPECT_EQ(scalar("j"), 5);

  // The data cover 1990 to 1994, so 2001 and 1989:1 match no observation, and annual data have no
  // day part for $obsmicro.
  expect_refusals({{"scalar q = obsnum(2001)\n", E_DATA, "'2001' is not an observation"},
                   {"series w = $obsmicro\n", E_PDWRONG, "$obsmicro: the data are not dated daily"},
                   {"scalar q = index[1989:1]\n", E_DATA, "'1989:1' is not an observation"},
                   {"series w = obs == \"zz\"\n", E_DATA, "'zz' is not an observation"}},
                  "nulldata 5\nsetobs 1 1990 --time-series\n");
}

TEST_F(FormulaItems, BundleLiteral) {
  // A bare name in the literal, here k, becomes a key of that name holding the variable's value,
  // so b.k is 4. The empty literal is valid and gives a bundle without members.
  ASSERT_EQ(run("scalar k = 4\nbundle b = _(a = 1, s = \"text\", m = {1, 2; 3, 4}, k)\n"
                "scalar n = nelem(b)\nscalar x = b.a + b.k + b.m[2, 1]\nstring t = b.s\n"
                "bundle e = _()\nscalar ne = nelem(e)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("n"), 4);
  // b.a is 1, b.k is 4 and b.m[2, 1] is 3, the second row's first entry.
  EXPECT_EQ(scalar("x"), 1 + 4 + 3);
  EXPECT_STREQ(get_string_by_name("t"), "text");
  EXPECT_EQ(scalar("ne"), 0);
  // A repeated key is refused rather than letting the later value win.
  EXPECT_EQ(run("bundle c = _(a = 1, a = 2)\n"), E_PARSE);
  EXPECT_TRUE(has("the key 'a' is given twice")) << out();
  EXPECT_EQ(run("bundle c = _(1 = 2)\n"), E_PARSE);
  EXPECT_TRUE(has("a key name is needed")) << out();
  // A bare name must belong to an existing variable, so this fails as an unknown variable and not
  // as a syntax error.
  EXPECT_EQ(run("bundle c = _(nosuch)\n"), E_UNKVAR);
}

TEST_F(FormulaItems, SavedModelsByNameAndTheCurrentModel) {
  genr_set_model_accessor(model_genr_accessor, nullptr); // as the library's start-up does
  // The term x % 2 keeps y off an exact line, and the second regression swaps the variables, so
  // the two slopes differ. Coefficient 2 is the slope, after the constant. Reading m1.$coeff[2]
  // once the second model exists shows that the name picks the model, not the order of estimation.
  ASSERT_EQ(run("nulldata 10\nseries x = index\nseries y = 2 * x + x % 2\n"
                "m1 <- ols y const x --quiet\nscalar b0 = $coeff[2]\n"
                "ols x const y --quiet\nscalar b1 = m1.$coeff[2]\nscalar last = $coeff[2]\n"),
            0)
      << out();
  EXPECT_DOUBLE_EQ(scalar("b1"), scalar("b0"));
  EXPECT_NE(scalar("last"), scalar("b0"));
  Model *m1 = get_model_by_name("m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(get_model_by_ID(m1->id), m1);
  EXPECT_NE(get_genr_model_ID(), m1->id); // the last model is the second
  // Makes m1 the model that a bare $coeff refers to, until unset_genr_model hands that role back
  // to the last estimated one. The two generate_scalar calls below run the same formula on either
  // side of that switch.
  ASSERT_EQ(set_genr_model(m1, 1), 0);
  EXPECT_EQ(get_genr_model_ID(), m1->id);
  int err = -1;
  EXPECT_DOUBLE_EQ(generate_scalar("$coeff[2]", dset, &err), scalar("b0"));
  unset_genr_model();
  EXPECT_DOUBLE_EQ(generate_scalar("$coeff[2]", dset, &err), scalar("last"));
  EXPECT_EQ(set_genr_model(m1, 3), E_NOTIMP);

  // These cases do not go through expect_refusals, because it would replace the dataset the saved
  // models were estimated on.
  for (const Refusal &c : std::vector<Refusal>{
           {"scalar q = nosuch.$coeff[1]\n", E_UNKVAR, "'nosuch' is no saved model"},
           {"scalar q = m1.$nobs\n", E_TYPES, "$nobs is no model accessor"},
           {"series q = $ahat\n", E_BADSTAT, "$ahat: not available for model "}}) {
    EXPECT_EQ(run(c.script), c.err) << c.script; // on the data of the models
    EXPECT_TRUE(has(c.msg)) << c.script << ": " << out();
  }
  // clear drops the saved models
  ASSERT_EQ(run("clear\n"), 0) << out();
  EXPECT_EQ(get_model_by_name("m1"), nullptr);
}

// tdisagg against tests/fixtures/genr/tdisagg_reference.R (base R matrices):
// eight annual sums over a quarterly indicator of 34 quarters.
TEST_F(FormulaItems, TemporalDisaggregationMethods) {
  // The indicator has 34 rows while eight years of four quarters need 32, so the last two rows ask
  // for extrapolation. The Denton cases cut it to 32 rows.
  const std::string setup = "matrix t = seq(1, 34)'\n"
                            "matrix x = 100 + 2 * t + 5 * sin(t / 2) + t % 3\n"
                            "matrix Y = {420, 455, 470, 510, 540, 560, 600, 650}'\n";
  // r and rows run in parallel: r[i] is the expected result at the 1-based row rows[i], so both
  // must have the same length.
  struct Case {
    const char *call;
    std::vector<double> r; // rows 1, 2, 3, 4 and the last ones
    std::vector<int> rows;
  } cases[] = {
      {"tdisagg(Y, x, 4, _(rho = 0.5))",
       {100.2945200994, 104.5920137364, 105.6907169139, 109.4227492503, 163.2587692763,
        159.8666515888, 160.9115838476},
       {1, 2, 3, 4, 32, 33, 34}},
      {"tdisagg(Y, x, 4)",
       {100.5138035939, 105.3833190001, 110.2090688387, 103.8938085674, 163.2794074905,
        156.2392965131, 161.5394686002},
       {1, 2, 3, 4, 32, 33, 34}},
      {"tdisagg(Y, x, 4, _(method = \"fernandez\"))",
       {100.0479731886, 104.3289301219, 106.0101493029, 109.6129473866, 164.5751486700,
        162.9255488629, 164.2891351806},
       {1, 2, 3, 4, 32, 33, 34}},
      {"tdisagg(Y, x, 4, _(method = \"litterman\", rho = 0.3))",
       {99.9989897554, 104.2726538188, 106.0512832224, 109.6770732035, 164.8483331213,
        163.5156386834, 164.9149000941},
       {1, 2, 3, 4, 32, 33, 34}},
      {"tdisagg(Y, x[1:32], 4, _(method = \"denton-afd\"))",
       {99.2081872622, 104.4801461971, 106.1837296139, 110.1279369267, 163.3202091817,
        164.4600589208},
       {1, 2, 3, 4, 31, 32}},
      {"tdisagg(Y, x[1:32], 4, _(method = \"denton-pfd\"))",
       {99.4470565154, 104.4386227055, 106.1109250072, 110.0033957719, 163.3798511985,
        164.5603771640},
       {1, 2, 3, 4, 31, 32}},
  };
  for (const Case &c : cases) {
    // mshape fills by column, so each of the eight columns holds one year's four quarters; their
    // sums, turned into a column, less Y must be zero. The extrapolated rows 33 and 34 belong to
    // no year in Y and are left out.
    ASSERT_EQ(
        run(setup + "matrix r = " + c.call + "\nmatrix chk = sumc(mshape(r[1:32], 4, 8))' - Y\n"),
        0)
        << c.call << ": " << out();
    Matrix *r = get_matrix_by_name("r");
    ASSERT_NE(r, nullptr);
    for (size_t i = 0; i < c.rows.size(); i++)
      EXPECT_NEAR(r->val[c.rows[i] - 1], c.r[i], 1e-6) << c.call << " row " << c.rows[i];
    // the quarters add up to the years exactly
    Matrix *chk = get_matrix_by_name("chk");
    for (int i = 0; i < 8; i++)
      EXPECT_NEAR(chk->val[i], 0, 1e-8) << c.call;
  }

  // Each case breaks one rule: a single period per year, 20 indicator rows where 32 are needed, an
  // unknown method or option, rho on the boundary, and Denton with two rows too many.
  expect_refusals(
      {{"matrix r = tdisagg(Y, x, 1)\n", E_INVARG, "tdisagg: s must be a whole number"},
       {"matrix r = tdisagg(Y, x[1:20], 4)\n", E_NONCONF, "fewer than s * rows(Y) = 32"},
       {"matrix r = tdisagg(Y, x, 4, _(method = \"spline\"))\n", E_INVARG,
        "unknown method 'spline'"},
       {"matrix r = tdisagg(Y, x, 4, _(rho = 1))\n", E_INVARG, "rho must lie strictly between"},
       {"matrix r = tdisagg(Y, x, 4, _(speed = 1))\n", E_INVARG, "unknown option 'speed'"},
       {"matrix r = tdisagg(Y, x, 4, _(method = \"denton-afd\"))\n", E_NONCONF,
        "Denton does not extrapolate"}},
      setup);
}

// The same reference data as a series: the eight annual sums repeated over
// their quarters in a quarterly dataset that starts a quarter before them, so
// that the function reads Y from the first whole year; the result is a
// series of R's values from 1990:1 on, missing before, and the indicator's
// two quarters beyond Y's last year are extrapolated (Denton stops at Y's
// end).
TEST_F(FormulaItems, TemporalDisaggregationOfASeries) {
  // Observation 1 is 1989:4, so t is 0 there and 1 at 1990:1. The loop writes Y[1] to observations
  // 2 to 5, Y[2] to 6 to 9, and so on up to 33; the last two stay missing. The 7 in xs and the 999
  // in ys belong to the incomplete first year and would spoil the reference values if they were
  // used.
  const std::string setup = "nulldata 35\nsetobs 4 1989:4\n"
                            "series t = time - 1\n"
                            "series xs = t > 0 ? 100 + 2 * t + 5 * sin(t / 2) + t % 3 : 7\n"
                            "matrix Y = {420, 455, 470, 510, 540, 560, 600, 650}'\n"
                            "series ys = NA\nys[1] = 999\n"
                            "loop i=1..32 --quiet\n  ys[i+1] = Y[ceil(i/4)]\nendloop\n";
  // As in the matrix test, with last added to mark where the result must end: 34 with
  // extrapolation, 32 for Denton.
  struct Case {
    const char *call;
    std::vector<double> r; // at the quarters (1-based from 1990:1) below
    std::vector<int> rows;
    int last; // the last quarter with a value
  } cases[] = {
      {"tdisagg(ys, xs, 4, _(rho = 0.5))",
       {100.2945200994, 104.5920137364, 105.6907169139, 109.4227492503, 163.2587692763,
        159.8666515888, 160.9115838476},
       {1, 2, 3, 4, 32, 33, 34},
       34},
      {"tdisagg(ys, xs, 4, _(method = \"denton-afd\", aggtype = \"sum\"))",
       {99.2081872622, 104.4801461971, 106.1837296139, 110.1279369267, 163.3202091817,
        164.4600589208},
       {1, 2, 3, 4, 31, 32},
       32},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(setup + "series r = " + c.call + "\n"), 0) << c.call << ": " << out();
    std::vector<double> r = col("r");
    ASSERT_EQ(r.size(), 35u);
    EXPECT_TRUE(std::isnan(r[0])) << c.call << ": 1989:4 lies before Y's first year";
    // No 1 is subtracted here: r[0] is 1989:4, so quarter 1 of the reference, 1990:1, already sits
    // at offset 1.
    for (size_t i = 0; i < c.rows.size(); i++)
      EXPECT_NEAR(r[c.rows[i]], c.r[i], 1e-6) << c.call << " quarter " << c.rows[i];
    EXPECT_TRUE(std::isfinite(r[c.last])) << c.call;
    // With last = 34 the result reaches the end of the 35 observations and there is nothing after
    // it to look at; with last = 32 offset 33 must be missing.
    if (c.last + 1 < 35) {
      EXPECT_TRUE(std::isnan(r[c.last + 1])) << c.call;
    }
  }

  // verbose prints the estimates, the indicator under its name, to the
  // generator's output
  ASSERT_EQ(run(setup), 0) << out();
  int err = 0;
  // The formula is generated directly rather than through a script, so that the report lands in a
  // buffer of its own and can be searched apart from other output.
  PrintBuffer *report = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(generate("series r = tdisagg(ys, xs, 4, _(method = \"fernandez\", verbose = 2))", dset,
                     TYPE_ANY, 0, report),
            0)
      << vemzo_errmsg_get();
  // The text is copied before the printer, and its buffer with it, is destroyed.
  std::string text = vemzo_print_get_buffer(report);
  vemzo_print_destroy(report);
  for (const char *want : {"Temporal disaggregation (Fernandez)",
                           "8 low-frequency values, 4 periods each", "const ", "xs "})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  EXPECT_EQ(text.find("rho"), std::string::npos) << "Fernandez has no rho";

  // Observation 6 is 1991:1, the first quarter of the second year, so setting it to NA leaves that
  // year without its value. Observation 7 is the quarter after it, where a 1 disagrees with the
  // 455 the rest of the year holds. With Y given as a series, the matrix Y is refused as the
  // indicator.
  expect_refusals(
      {{"ys[6] = NA\nseries r = tdisagg(ys, null, 4)\n", E_MISSDATA,
        "Y has a missing value at 1991:1"},
       {"ys[7] = 1\nseries r = tdisagg(ys, null, 4)\n", E_DATA,
        "Y changes within a period of 4 observations at 1991:2"},
       {"xs[20] = NA\nseries r = tdisagg(ys, xs, 4)\n", E_MISSDATA, "X has a missing value"},
       {"series r = tdisagg(ys, Y, 4)\n", E_TYPES, "X must be a series or null"},
       {"series r = tdisagg(ys, null, 4, _(plot = 2))\n", E_INVARG, "plot must be 0 or 1"},
       {"series r = tdisagg(ys, null, 4, _(aggtype = \"mean\"))\n", E_INVARG,
        "unknown aggregation 'mean'"}},
      setup);
}
