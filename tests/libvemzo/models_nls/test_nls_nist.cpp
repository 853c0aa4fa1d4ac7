// Nonlinear least squares against the certified NIST StRD nonlinear sets
// (tests/fixtures/nist/nonlinear): every set from both of its starts, once
// with numerical derivatives and once with the analytic ones in deriv lines,
// through the script language's nls block. Accuracy is the log relative
// error (LRE) against the certified values: estimates and standard errors at
// least 6 (numerical) or 8 (analytic), the residual sum of squares at least
// 9 (Lanczos1's certified 1.4e-25 is below what double precision resolves;
// its standard errors scale with the square root of that RSS).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// One regression problem. The name also selects the data file that read_nist opens and the special
// cases for Nelson and Lanczos1, so it must match both exactly.
struct NistModel {
  const char *name;
  const char *function; // in the script language, of y (or ly), x (x1, x2) and b1..bk
  // One expression per parameter, in the order b1, b2 and so on: fit writes derivs[j] as the deriv
  // line of b(j+1). The count must equal the number of certified parameters, which the test
  // asserts before any fit.
  std::vector<const char *> derivs;
};

// The shared formulas are string literals in macros, not constants, so that the compiler can join
// them with neighbouring literals. The outer minus stands before a parenthesis, so the sign does
// not depend on how the script language ranks minus against the power.
#define GAUSS_F "b1*exp(-b2*x) + b3*exp(-((x-b4)^2/b5^2)) + b6*exp(-((x-b7)^2/b8^2))"
// The braces are part of the macro: it expands to a whole initializer list for derivs. The entries
// follow b1 to b8; those for b5 and b8 end in a cube because the width enters the exponent as
// 1/b^2.
#define GAUSS_D                                                                                    \
  {                                                                                                \
    "exp(-b2*x)", "-b1*x*exp(-b2*x)", "exp(-((x-b4)^2/b5^2))",                                     \
        "b3*exp(-((x-b4)^2/b5^2))*2*(x-b4)/b5^2", "b3*exp(-((x-b4)^2/b5^2))*2*(x-b4)^2/b5^3",      \
        "exp(-((x-b7)^2/b8^2))", "b6*exp(-((x-b7)^2/b8^2))*2*(x-b7)/b8^2",                         \
        "b6*exp(-((x-b7)^2/b8^2))*2*(x-b7)^2/b8^3"                                                 \
  }
#define LANCZOS_F "b1*exp(-b2*x) + b3*exp(-b4*x) + b5*exp(-b6*x)"
#define LANCZOS_D                                                                                  \
  {                                                                                                \
    "exp(-b2*x)", "-b1*x*exp(-b2*x)", "exp(-b4*x)", "-b3*x*exp(-b4*x)", "exp(-b6*x)",              \
        "-b5*x*exp(-b6*x)"                                                                         \
  }
#define EXPRISE_F "b1*(1-exp(-b2*x))"
#define EXPRISE_D                                                                                  \
  { "1-exp(-b2*x)", "b1*x*exp(-b2*x)" }
#define CHWIRUT_F "exp(-b1*x)/(b2+b3*x)"
// With f the function, the entries are -x*f for b1, then -f/(b2+b3*x) and the same times x for the
// two terms of the denominator.
#define CHWIRUT_D                                                                                  \
  { "-x*exp(-b1*x)/(b2+b3*x)", "-exp(-b1*x)/(b2+b3*x)^2", "-x*exp(-b1*x)/(b2+b3*x)^2" }
// The parentheses around both cubics are needed, since the pieces are pasted next to a minus, a
// slash and a power. "1/" CUBIC_D becomes 1/(1+b5*x+b6*x^2+b7*x^3).
#define CUBIC_N "(b1+b2*x+b3*x^2+b4*x^3)"
#define CUBIC_D "(1+b5*x+b6*x^2+b7*x^3)"
// The quotient rule for N/D: a numerator coefficient on x^p gives x^p/D, and a denominator
// coefficient on x^p gives -N*x^p/D^2. The first four entries are b1 to b4, the last three b5 to
// b7.
#define CUBIC_RATIO_D                                                                              \
  {                                                                                                \
    "1/" CUBIC_D, "x/" CUBIC_D, "x^2/" CUBIC_D, "x^3/" CUBIC_D, "-" CUBIC_N "*x/" CUBIC_D "^2",    \
        "-" CUBIC_N "*x^2/" CUBIC_D "^2", "-" CUBIC_N "*x^3/" CUBIC_D "^2"                         \
  }
// The argument must itself be a string literal, because it is joined to the text before it:
// ENSO_T("12") gives 2*$pi*x/12 and ENSO_T("b4") gives 2*$pi*x/b4.
#define ENSO_T(b) "2*$pi*x/" b

const std::vector<NistModel> nist_models = {
    {"Misra1a", EXPRISE_F, EXPRISE_D},
    {"Chwirut2", CHWIRUT_F, CHWIRUT_D},
    {"Chwirut1", CHWIRUT_F, CHWIRUT_D},
    {"Lanczos3", LANCZOS_F, LANCZOS_D},
    {"Gauss1", GAUSS_F, GAUSS_D},
    {"Gauss2", GAUSS_F, GAUSS_D},
    {"DanWood", "b1*x^b2", {"x^b2", "b1*x^b2*log(x)"}},
    {"Misra1b", "b1*(1-(1+b2*x/2)^(-2))", {"1-(1+b2*x/2)^(-2)", "b1*x*(1+b2*x/2)^(-3)"}},
    {"Kirby2",
     "(b1+b2*x+b3*x^2)/(1+b4*x+b5*x^2)",
     {"1/(1+b4*x+b5*x^2)", "x/(1+b4*x+b5*x^2)", "x^2/(1+b4*x+b5*x^2)",
      "-(b1+b2*x+b3*x^2)*x/(1+b4*x+b5*x^2)^2", "-(b1+b2*x+b3*x^2)*x^2/(1+b4*x+b5*x^2)^2"}},
    {"Hahn1", CUBIC_N "/" CUBIC_D, CUBIC_RATIO_D},
    {"Nelson", "b1 - b2*x1*exp(-b3*x2)", {"1", "-x1*exp(-b3*x2)", "b2*x1*x2*exp(-b3*x2)"}},
    {"MGH17",
     "b1 + b2*exp(-x*b4) + b3*exp(-x*b5)",
     {"1", "exp(-x*b4)", "exp(-x*b5)", "-b2*x*exp(-x*b4)", "-b3*x*exp(-x*b5)"}},
    {"Lanczos1", LANCZOS_F, LANCZOS_D},
    {"Lanczos2", LANCZOS_F, LANCZOS_D},
    {"Gauss3", GAUSS_F, GAUSS_D},
    {"Misra1c", "b1*(1-(1+2*b2*x)^(-0.5))", {"1-(1+2*b2*x)^(-0.5)", "b1*x*(1+2*b2*x)^(-1.5)"}},
    {"Misra1d", "b1*b2*x*((1+b2*x)^(-1))", {"b2*x/(1+b2*x)", "b1*x/(1+b2*x)^2"}},
    {"Roszman1",
     "b1 - b2*x - atan(b3/(x-b4))/$pi",
     {"1", "-x", "-(1/(x-b4))/(1+(b3/(x-b4))^2)/$pi", "-(b3/(x-b4)^2)/(1+(b3/(x-b4))^2)/$pi"}},
    {"ENSO",
     "b1 + b2*cos(" ENSO_T("12") ") + b3*sin(" ENSO_T("12") ") + b5*cos(" ENSO_T(
         "b4") ") + b6*sin(" ENSO_T("b4") ") + b8*cos(" ENSO_T("b7") ") + b9*sin(" ENSO_T("b7") ")",
     {"1", "cos(" ENSO_T("12") ")", "sin(" ENSO_T("12") ")",
      "(b5*sin(" ENSO_T("b4") ") - b6*cos(" ENSO_T("b4") "))*2*$pi*x/b4^2", "cos(" ENSO_T("b4") ")",
      "sin(" ENSO_T("b4") ")", "(b8*sin(" ENSO_T("b7") ") - b9*cos(" ENSO_T("b7") "))*2*$pi*x/b7^2",
      "cos(" ENSO_T("b7") ")", "sin(" ENSO_T("b7") ")"}},
    {"MGH09",
     "b1*(x^2+x*b2)/(x^2+x*b3+b4)",
     {"(x^2+x*b2)/(x^2+x*b3+b4)", "b1*x/(x^2+x*b3+b4)", "-b1*(x^2+x*b2)*x/(x^2+x*b3+b4)^2",
      "-b1*(x^2+x*b2)/(x^2+x*b3+b4)^2"}},
    {"Thurber", CUBIC_N "/" CUBIC_D, CUBIC_RATIO_D},
    {"BoxBOD", EXPRISE_F, EXPRISE_D},
    {"Rat42",
     "b1/(1+exp(b2-b3*x))",
     {"1/(1+exp(b2-b3*x))", "-b1*exp(b2-b3*x)/(1+exp(b2-b3*x))^2",
      "b1*x*exp(b2-b3*x)/(1+exp(b2-b3*x))^2"}},
    {"MGH10",
     "b1*exp(b2/(x+b3))",
     {"exp(b2/(x+b3))", "b1*exp(b2/(x+b3))/(x+b3)", "-b1*b2*exp(b2/(x+b3))/(x+b3)^2"}},
    {"Eckerle4",
     "(b1/b2)*exp(-0.5*((x-b3)/b2)^2)",
     {"exp(-0.5*((x-b3)/b2)^2)/b2",
      "-b1*exp(-0.5*((x-b3)/b2)^2)/b2^2 + (b1/b2)*exp(-0.5*((x-b3)/b2)^2)*(x-b3)^2/b2^3",
      "(b1/b2)*exp(-0.5*((x-b3)/b2)^2)*(x-b3)/b2^2"}},
    {"Rat43",
     "b1/((1+exp(b2-b3*x))^(1/b4))",
     {"(1+exp(b2-b3*x))^(-1/b4)", "-b1/b4*(1+exp(b2-b3*x))^(-1/b4-1)*exp(b2-b3*x)",
      "b1/b4*(1+exp(b2-b3*x))^(-1/b4-1)*exp(b2-b3*x)*x",
      "b1*(1+exp(b2-b3*x))^(-1/b4)*log(1+exp(b2-b3*x))/b4^2"}},
    {"Bennett5",
     "b1*(b2+x)^(-1/b3)",
     {"(b2+x)^(-1/b3)", "-b1/b3*(b2+x)^(-1/b3-1)", "b1*(b2+x)^(-1/b3)*log(b2+x)/b3^2"}},
};

// One certified file: starts, certified estimates and standard deviations,
// the certified residual sum of squares, and the data (response first).
struct NistFile {
  // The four vectors grow together, one entry per parameter line, so index j means b(j+1) in each
  // of them.
  std::vector<double> start1, start2, cert, cert_sd;
  // Zero means that no sum of squares was found; read_nist then reports failure.
  double rss = 0;
  std::vector<std::vector<double>> rows;
};

// Appends to f, so the caller must pass a fresh one. A file that cannot be opened yields no lines
// and ends in false.
bool read_nist(const std::string &name, NistFile &f) {
  std::ifstream in(fixture_path("nist/nonlinear/" + name + ".dat"));
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    std::istringstream ls(line);
    if (lineno >= 61) {
      std::vector<double> r;
      double v;
      while (ls >> v) {
        r.push_back(v);
      }
      // A blank line would otherwise become an empty row, and load would read past its end.
      if (!r.empty()) {
        f.rows.push_back(r);
      }
      continue;
    }
    std::string w, eq;
    ls >> w;
    // The cast is needed because isdigit is undefined for negative char values.
    if (w.size() >= 2 && w[0] == 'b' && std::isdigit(static_cast<unsigned char>(w[1]))) {
      double s1, s2, c, sd;
      // All five items must parse before anything is stored, which keeps the vectors equally long.
      // From "b1 = 500 250 2.4 0.1" come the starts 500 and 250, the estimate 2.4 and the standard
      // deviation 0.1.
      if (ls >> eq >> s1 >> s2 >> c >> sd) {
        f.start1.push_back(s1);
        f.start2.push_back(s2);
        f.cert.push_back(c);
        f.cert_sd.push_back(sd);
      }
    } else if (line.find("Residual Sum of Squares:") != std::string::npos) {
      f.rss = std::stod(line.substr(line.find(':') + 1));
    }
  }
  return !f.cert.empty() && !f.rows.empty() && f.rss > 0;
}

// log relative error, capped at 11 (the certified values carry 11 digits)
double lre(double got, double want) {
  // A NaN must become 0 here: std::min in fit would keep its first argument when compared with
  // NaN, and the bad value would vanish from the worst case.
  if (!std::isfinite(got)) {
    return 0;
  }
  // With a certified value of zero there is no relative error, so the absolute one is used.
  double e = want == 0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
  // An estimate of 1.000001 against 1 has e = 1e-6 and scores 6. Errors above 100 percent score 0,
  // not a negative number.
  return e == 0 ? 11.0 : std::clamp(-std::log10(e), 0.0, 11.0);
}

// load must run before fit, which finds the series in the current dataset by name. One load serves
// several fits, as fit changes only the parameter scalars and the last model.
class NistNls : public ExecTest {
protected:
  // Loads the data as series y, x (Nelson: ly = log(y), x1, x2).
  void load(const std::string &name, const NistFile &f) {
    const int n = static_cast<int>(f.rows.size());
    const bool nelson = name == "Nelson";
    ASSERT_EQ(0, run("nulldata " + std::to_string(n) + " --preserve"));
    std::vector<std::string> cols =
        nelson ? std::vector<std::string>{"y", "x1", "x2"} : std::vector<std::string>{"y", "x"};
    // The series are first created through the script, so that they exist in the dataset and their
    // storage can be filled directly below.
    for (const std::string &c : cols) {
      ASSERT_EQ(0, run("series " + c + " = 0"));
    }
    for (size_t j = 0; j < cols.size(); j++) {
      int v = series_index(dset, cols[j].c_str());
      for (int t = 0; t < n; t++) {
        // The dataset is indexed by series and then observation, the file rows the other way
        // round.
        dset->values[v][t] = f.rows[t][j];
      }
    }
    if (nelson) {
      // Must follow the copy above, or the log would be taken of the zeros.
      ASSERT_EQ(0, run("series ly = log(y)"));
    }
  }

  // Fits from start, with the deriv lines when analytic; the LREs of the
  // estimates, the standard errors and the RSS (worst of each).
  struct Fit {
    // The code returned by run, or -1 when the script succeeded but left no model of the expected
    // size.
    int err = 0;
    std::string msg;
    double lre_b = 0, lre_se = 0, lre_rss = 0;
  };
  std::string out_text() {
    std::string o = out();
    // Falls back on the library's error message when nothing was printed.
    return o.empty() ? std::string(vemzo_errmsg_get()) : o;
  }
  Fit fit(const NistModel &m, const NistFile &f, const std::vector<double> &start, bool analytic) {
    // This local hides the fixture's out(), which is why the printed text is fetched through
    // out_text().
    Fit out;
    const size_t k = f.cert.size();
    std::ostringstream script;
    // Seventeen significant digits carry a double through the script text unchanged.
    script.precision(17);
    for (size_t j = 0; j < k; j++) {
      // The scalars are set again for each fit because the previous one left its estimates in
      // them.
      script << "scalar b" << j + 1 << " = " << start[j] << "\n";
    }
    const char *dep = std::string(m.name) == "Nelson" ? "ly" : "y";
    script << "nls " << dep << " = " << m.function << "\n";
    if (analytic) {
      for (size_t j = 0; j < k; j++) {
        script << "  deriv b" << j + 1 << " = " << m.derivs[j] << "\n";
      }
    } else {
      // Names the parameters in the order b1 to bk, since coeffs[j] is compared with cert[j]
      // below.
      script << "  params";
      for (size_t j = 0; j < k; j++) {
        script << " b" << j + 1;
      }
      script << "\n";
    }
    script << "end nls --quiet\n";
    out.err = run(script.str());
    if (out.err) {
      out.msg = out_text();
      return out;
    }
    const Model *pmod = get_last_model();
    // Checked before the loop, which indexes the coefficients and standard errors up to k.
    if (pmod == nullptr || pmod->n_coeffs != static_cast<int>(k)) {
      out.err = -1;
      out.msg = "no model";
      return out;
    }
    // Starts at the cap so that the minimum over the parameters is the worst score; the default 0
    // would never rise.
    out.lre_b = out.lre_se = 11;
    for (size_t j = 0; j < k; j++) {
      out.lre_b = std::min(out.lre_b, lre(pmod->coeffs[j], f.cert[j]));
      out.lre_se = std::min(out.lre_se, lre(pmod->std_errors[j], f.cert_sd[j]));
      // the parameter scalars hold the estimates afterwards
      EXPECT_EQ(pmod->coeffs[j], scalar(("b" + std::to_string(j + 1)).c_str()));
    }
    out.lre_rss = lre(pmod->error_ss, f.rss);
    return out;
  }
};

TEST_F(NistNls, EverySetFromBothStartsWithNumericalAndAnalyticDerivatives) {
  std::printf("%-9s %-5s %-9s %7s %7s %7s\n", "dataset", "start", "derivs", "LRE b", "LRE se",
              "LRE rss");
  for (const NistModel &m : nist_models) {
    // Declared inside the loop because read_nist only appends.
    NistFile f;
    ASSERT_TRUE(read_nist(m.name, f)) << m.name;
    ASSERT_EQ(f.cert.size(), m.derivs.size()) << m.name;
    load(m.name, f);
    for (int s = 1; s <= 2; s++) {
      for (bool analytic : {false, true}) {
        Fit r = fit(m, f, s == 1 ? f.start1 : f.start2, analytic);
        const char *kind = analytic ? "analytic" : "numerical";
        if (r.err) {
          std::printf("%-9s %-5d %-9s  failed: %s\n", m.name, s, kind, r.msg.c_str());
          ADD_FAILURE() << m.name << " start " << s << " " << kind << ": " << r.msg;
          // A failed fit is recorded and the remaining starts, derivative kinds and sets still
          // run, so the printed table covers them too.
          continue;
        }
        std::printf("%-9s %-5d %-9s %7.1f %7.1f %7.1f\n", m.name, s, kind, r.lre_b, r.lre_se,
                    r.lre_rss);
        const double need = analytic ? 8 : 6;
        EXPECT_GE(r.lre_b, need) << m.name << " start " << s << " " << kind;
        // Lanczos1's standard errors are sqrt(RSS/(n-k)) times the same
        // factors: they carry its RSS error, halved in digits
        if (std::string(m.name) != "Lanczos1") {
          EXPECT_GE(r.lre_se, need) << m.name << " start " << s << " " << kind;
          EXPECT_GE(r.lre_rss, 9) << m.name << " start " << s << " " << kind;
        }
      }
    }
  }
}

} // namespace
