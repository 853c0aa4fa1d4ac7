// Scripts of vemzocli that keep models under names (name <- ols ...), show
// and free them, and put them side by side in the model table. The numbers
// are R's (tests/fixtures/objstack/small.R and small.out).
#include <gtest/gtest.h>

#include "tests/cli/cli_helpers.h"

#include <string>

namespace {

std::string fixture_csv() {
  return std::string(VEMZO_TEST_FIXTURES) + "/objstack/small.csv";
}

ProgramRun run_script(const std::string &tag, const std::string &body) {
  std::string dir = make_test_dir(tag);
  std::string path = dir + "/script.inp";
  EXPECT_TRUE(write_text_file(path, "set echo off\nset messages off\nopen \"" + fixture_csv() +
                                        "\" --quiet\n" + body));
  return run_cli_bounded({"-b", path});
}

// The output of a script that must run to its end.
std::string output_of(const std::string &tag, const std::string &body) {
  ProgramRun run = run_script(tag, body);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return run.out;
}

} // namespace

TEST(CliObjects, NamedModelsShownFreedAndTabulated) {
  const std::string o = output_of("objects", "m1 <- ols y const x --quiet\n"
                                             "m1.show\n"
                                             "modeltab add\n"
                                             "m2 <- ols y const x z --quiet\n"
                                             "modeltab add\n"
                                             "m1.free\n"
                                             "m1.show\n"
                                             "modeltab show\n"
                                             "modeltab free\n"
                                             "nulldata 3\n"
                                             "m2.show\n");
  // m1.show prints the model as estimation would have (it ran --quiet)
  EXPECT_NE(o.find("Model 1: OLS, using observations 1-10"), std::string::npos) << o;
  EXPECT_NE(o.find("1.45455"), std::string::npos) << "slope of y on x (R: 1.454545)\n" << o;
  EXPECT_EQ(count_of(o, "Model added to table\n"), 2) << o;
  EXPECT_NE(o.find("Freed m1\n"), std::string::npos) << o;
  EXPECT_NE(o.find("m1: no such object\n"), std::string::npos) << o;
  // the table still holds the freed model: both columns are there
  const size_t tab = o.find("OLS estimates\nDependent variable: y\n");
  ASSERT_NE(tab, std::string::npos) << o;
  const std::string t = o.substr(tab);
  for (const char *want :
       {"(1)", "(2)", "1.300", "(0.7039)", // m1 const (p 0.102: no star)
        "1.455***", "(0.1134)",            // m1 x
        "0.7403", "(0.5507)", "1.365***", "(0.08864)", "0.6825**", "(0.2412)", "0.9478",
        "0.9722",           // m2 z (p 0.025), adjusted R2
        "-13.37", "-9.560", // log-likelihoods
        "Standard errors in parentheses\n", "*** significant at the 1 percent level\n"}) {
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
  }
  EXPECT_EQ(t.find("1.300*"), std::string::npos) << "the constant of m1 has p = 0.102\n" << t;
  EXPECT_NE(o.find("Model table cleared\n"), std::string::npos) << o;
  // new data: the models of the old ones are gone
  EXPECT_NE(o.find("m2: no such object\n"), std::string::npos) << o;
}

// What a script cannot do with names stops it with a message that says why.
TEST(CliObjects, RefusedObjectLines) {
  struct Case {
    const char *line;
    const char *message;
  } cases[] = {
      {"nosuch.free\n", "nosuch: no such object"},
      {"m <- ols y const x --quiet\nm.free\nm.free\n", "m: no such object"},
      {"m <- ols y const x --quiet\nm.frobnicate\n", "command 'frobnicate' not recognized"},
      {"modeltab add\n", "No model is available"},
      {"modeltab show\n", "The model table is empty"},
      {"modeltab bogus\n", "modeltab: unknown word 'bogus'"},
      {"ols y const x --quiet\nmodeltab add\nmodeltab add\n",
       "Model is already included in the table"},
      {"ols y const x --quiet\nmodeltab add\nols x const z --quiet\nmodeltab add\n",
       "this model has a different dependent variable"},
      {"graphpg add\n", "graphpg: command not available"},
      {"g <- gnuplot y x\n", "a plot is kept under a name only in a session of the GUI"},
      {"k <- smpl 1 5\n", "k <- smpl: this command makes nothing that can be kept"},
  };
  for (const Case &c : cases) {
    ProgramRun run = run_script("refused", std::string(c.line) + "print \"not reached\"\n");
    EXPECT_EQ(run.status, 1) << c.line << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.line << run.out;
    EXPECT_EQ(run.out.find("not reached"), std::string::npos) << c.line << run.out;
  }
}

// A name given to a command that fails stays free; a text command's output
// is kept under the name and shown again.
TEST(CliObjects, FailedCommandsKeepNothingAndTextsAreKept) {
  const std::string o = output_of("texts", "catch m <- ols y const nosuch\n"
                                           "m.show\n"
                                           "s <- summary x --simple\n"
                                           "s <- summary x --simple\n"
                                           "print \"--\"\n"
                                           "s.show\n");
  EXPECT_NE(o.find("m: no such object\n"), std::string::npos) << o;
  EXPECT_NE(o.find("s saved\n"), std::string::npos) << o;
  EXPECT_NE(o.find("s replaced\n"), std::string::npos) << o;
  // x is 1..10: mean 5.5; the text shown again after the marker
  const size_t mark = o.find("--\n");
  ASSERT_NE(mark, std::string::npos) << o;
  EXPECT_NE(o.find("5.5", mark), std::string::npos) << o;
}

// The table written to files: TeX as a complete document with --complete,
// RTF by the file's suffix.
TEST(CliObjects, ModelTableToFiles) {
  std::string dir = make_test_dir("tabfiles");
  ProgramRun run = run_script("tabout", "ols y const x --quiet\nmodeltab add\n"
                                        "modeltab --output=\"" +
                                            dir + "/t.tex\" --complete\n" + "modeltab --output=\"" +
                                            dir + "/t.rtf\"\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("wrote " + dir + "/t.tex\n"), std::string::npos) << run.out;
  std::string tex, rtf;
  ASSERT_TRUE(read_text_file(dir + "/t.tex", tex));
  EXPECT_EQ(tex.rfind("\\documentclass", 0), 0u) << tex;
  EXPECT_NE(tex.find("\\begin{longtable}{lc}"), std::string::npos) << tex;
  EXPECT_NE(tex.find("$\\ell$ & $-$13.37 "), std::string::npos) << tex;
  EXPECT_NE(tex.find("\\end{document}\n"), std::string::npos) << tex;
  ASSERT_TRUE(read_text_file(dir + "/t.rtf", rtf));
  EXPECT_EQ(rtf.rfind("{\\rtf1\n", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("\\qc 1.455***\\cell "), std::string::npos) << rtf;
  run = run_script("tabcomplete", "ols y const x --quiet\nmodeltab add\nmodeltab --output=\"" +
                                      dir + "/t.txt\" --complete\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("a complete document is written only to a .tex file"), std::string::npos)
      << run.out;
}
