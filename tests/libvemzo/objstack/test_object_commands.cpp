// "name <- command", modeltab and graphpg through the executor: what is kept
// under a name and what is refused, the model table's checks, its layout
// against R's numbers (tests/fixtures/objstack/small.R and small.out), and
// the hand-over to a program that keeps its own table.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/var.h>

#include <string>
#include <vector>

namespace {

// tests/fixtures/objstack/small.csv as a script builds it.
const char *const small_data =
    "nulldata 10\n"
    "series x = index\n"
    "matrix Y = {3.1, 4.9, 4.2, 7.8, 9.3, 8.1, 12.2, 12.8, 14.1, 16.5}'\n"
    "matrix Z = {0.5, 1.7, 0.2, 2.9, 1.1, 0.4, 3.3, 1.9, 0.8, 2.6}'\n"
    "series y = Y\n"
    "series z = Z\n";

// Base for the tests that run script lines through the executor. The stack of names, the last
// model and the model table outlive a single run, so each test starts by building its own data and
// TearDown clears what it left behind.
class ObjectCommands : public ExecTest {
protected:
  void TearDown() override {
    libvemzo_session_cleanup(1);
    set_last_model(nullptr);
    // One test turns these two switches on. Resetting them here rather than at that test's end
    // also covers an ASSERT that leaves it early, after which later tests would otherwise not
    // reach the core's own table.
    vemzo_program_takes_command(CMD_MODELTAB, 0);
    vemzo_program_takes_command(CMD_GRAPHPG, 0);
    ExecTest::TearDown();
  }
  // Prints the model table to memory in the given format. The text is copied into the string
  // before the printer is destroyed, and a null buffer becomes an empty string. A printing error
  // is reported with EXPECT, since ASSERT can't be used in a function that returns a value.
  std::string table_text(int format) {
    PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    vemzo_print_set_format(p, format);
    EXPECT_EQ(vemzo_modeltab_print(dset, p), 0) << vemzo_errmsg_get();
    std::string t = vemzo_print_get_buffer(p) ? vemzo_print_get_buffer(p) : "";
    vemzo_print_destroy(p);
    return t;
  }
  // Builds a model with just a command and a list, enough for the checks made on adding but
  // without estimates to print. Element 0 of the list is the count of terms that follow, so {2, y,
  // 0} is the dependent variable y and series 0. The model starts without a reference; whoever
  // keeps it must take one.
  Model *hand_model(int command, int depvar) {
    Model *m = vemzo_model_new();
    m->command = command;
    m->var_list = g_new0(int, 3);
    m->var_list[0] = 2;
    m->var_list[1] = depvar;
    m->var_list[2] = 0;
    return m;
  }
};

// Zero means that the callback has not run since the last reset, so tests set it back before each
// line they check.
int handed_over_ci = 0;
// Notes which command reached the program. Returning 0 makes the handed-over line count as a
// success for run().
int record_handover(ExecState *s, void *, int) {
  handed_over_ci = s->cmd->ci;
  return 0;
}

} // namespace

TEST_F(ObjectCommands, NamesKeepWhatCommandsMake) {
  // The order of lines matters: omit works on the model estimated just before it, so m3 is m2
  // without z.
  ASSERT_EQ(run(std::string(small_data) + "m1 <- ols y const x --quiet\n"
                                          "v <- var 1 y x --quiet\n"
                                          "m2 <- ols y const x z --quiet\n"
                                          "m3 <- omit z --quiet\n"
                                          "t1 <- summary x --simple\n"),
            0)
      << out();
  Model *m1 = get_model_by_name("m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_STREQ(m1->name, "m1");
  // Coefficient 0 is the constant and 1 the slope on x. With x = 1..10 and the mean of y 9.3, the
  // slope is (631.5 - 55 * 9.3) / 82.5 = 120 / 82.5 = 1.4545...
  EXPECT_NEAR(m1->coeffs[1], 1.454545454545, 1e-10); // R: 1.454545
  ASSERT_NE(get_VAR_by_name("v"), nullptr);
  Model *m3 = get_model_by_name("m3");
  ASSERT_NE(m3, nullptr) << "the model omit makes takes the name";
  // m2 has const, x and z; dropping z leaves two coefficients.
  EXPECT_EQ(m3->n_coeffs, 2);
  EXPECT_NE(m3->id, m1->id);
  int type = 0;
  auto *t1 = static_cast<SavedText *>(vemzo_get_object_and_type("t1", &type));
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(type, VEMZO_OBJ_TEXT);
  // 5.5 is the mean of x, which runs from 1 to 10.
  EXPECT_NE(std::string(t1->text).find("5.5"), std::string::npos) << t1->text;
  EXPECT_TRUE(has("t1 saved\n")) << out();

  // a name given to a command that fails stays free, and an old object
  // under the name stays as it was
  EXPECT_NE(run("m4 <- ols y const nosuch\n"), 0);
  EXPECT_EQ(vemzo_get_object_and_type("m4", nullptr), nullptr);
  EXPECT_NE(run("m1 <- ols y const nosuch\n"), 0);
  // Comparing pointers shows that the very same object is still there, not a new one with equal
  // numbers.
  EXPECT_EQ(get_model_by_name("m1"), m1);

  // the model of an nls block gets the name of its first line
  ASSERT_EQ(run("scalar b0 = 1\nscalar b1 = 1\n"
                "mn <- nls y = b0 + b1 * x\nparams b0 b1\nend nls --quiet\n"),
            0)
      << out();
  Model *mn = get_model_by_name("mn");
  ASSERT_NE(mn, nullptr);
  // This is the same least squares problem as m1, but nls gets there by iteration, hence the
  // looser tolerance.
  EXPECT_NEAR(mn->coeffs[1], 1.454545454545, 1e-6);
}

// What name.show prints: each kind as its command printed it; a system only
// on the data it was estimated on.
TEST_F(ObjectCommands, ShowingStackedObjects) {
  ASSERT_EQ(run(std::string(small_data) + "m1 <- ols y const x --quiet\n"
                                          "S <- system method=ols\n"
                                          "  equation y const x\n"
                                          "  equation z const x\n"
                                          "end system\n"),
            0)
      << out();
  struct Case {
    const char *name;
    int err;
    const char *want;
  } cases[] = {
      {"m1", 0, ": OLS, using observations 1-10"},
      {"S", 0, "Equation system, S"},
      {"nosuch", E_NOTFOUND, nullptr},
  };
  // The buffer is emptied before each case so that the search sees that object's output alone.
  for (const Case &c : cases) {
    vemzo_print_reset_buffer(prn);
    EXPECT_EQ(vemzo_stack_print_object(c.name, dset, prn), c.err) << c.name;
    if (c.want != nullptr) {
      EXPECT_TRUE(has(c.want)) << c.name << "\n" << out();
    }
  }
  // This reads the message left by the last case, so "nosuch" has to stay at the end of the table.
  EXPECT_STREQ(vemzo_errmsg_get(), "nosuch: no such object");
  // the system's equations on other data: refused, not printed wrong
  ASSERT_EQ(run("smpl 1 8\n"), 0);
  vemzo_print_reset_buffer(prn);
  // S was estimated on observations 1 to 10 and the sample is now 1 to 8, so the mismatch has to
  // be found before any of the text is printed.
  EXPECT_EQ(vemzo_stack_print_object("S", dset, prn), E_DATA);
  EXPECT_FALSE(has("Equation system")) << out();
}

TEST_F(ObjectCommands, NamesOnCommandsThatMakeNothingAreRefused) {
  ASSERT_EQ(run(small_data), 0) << out();
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"k <- smpl 1 5\n", E_PARSE, "k <- smpl: this command makes nothing that can be kept"},
      {"g <- gnuplot y x\n", E_NOTIMP, "g <- gnuplot: a plot is kept under a name only"},
      {"ols y const x --quiet\nt <- omit x --test-only\n", E_DATA,
       "t <- omit: the command made no model to keep under the name"},
      {"ols y const x --quiet\nr <- restrict\nb[2] = 0\nend restrict\n", E_PARSE,
       "r <- restrict: this command makes nothing that can be kept under a name"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), c.err) << c.line << out();
    EXPECT_TRUE(has(c.msg)) << c.line << out();
  }
  // The ols lines in the cases carry no name, so even those that succeed put nothing on the stack.
  // Kind 0 counts objects of every kind.
  EXPECT_EQ(vemzo_stack_n_objects(0), 0);
  // Observations are counted from 0: the full sample ends at 9, whereas "smpl 1 5" would have
  // moved the end to 4.
  EXPECT_EQ(dset->sample_last, dset->obs_count - 1) << "the refused smpl did not run";
}

// Follows the table's count through the whole test: one model from the script, two after the WLS
// case, twelve when full, eleven after a removal and none after "modeltab free".
TEST_F(ObjectCommands, ModelTableChecks) {
  ASSERT_EQ(run(std::string(small_data) + "ols y const x --quiet\nmodeltab add\n"), 0) << out();
  EXPECT_TRUE(has("Model added to table\n"));
  Model *first = vemzo_modeltab_get_model(0);
  ASSERT_NE(first, nullptr);
  // Element 1 of a model's list is its dependent variable, so y + 1 below stands for a different
  // one.
  const int y = first->var_list[1];
  struct Case {
    Model *m;
    const char *msg; // NULL: added
  } cases[] = {
      {hand_model(CMD_GARCH, y), "Sorry, this model can't be put in the model table"},
      {hand_model(CMD_OLS, y + 1),
       "Can't add model to table -- this model has a different dependent variable"},
      {first, "Model is already included in the table"},
      {hand_model(CMD_WLS, y), nullptr},
  };
  for (const Case &c : cases) {
    // The test holds a reference of its own across the call. Letting it go afterwards frees a
    // refused hand-made model, while the added one lives on through the table's reference.
    vemzo_object_ref(c.m, VEMZO_OBJ_MODEL);
    int err = vemzo_modeltab_add(c.m, nullptr);
    EXPECT_EQ(err, c.msg ? E_DATA : 0);
    if (c.msg) {
      EXPECT_STREQ(vemzo_errmsg_get(), c.msg);
    }
    vemzo_object_unref(c.m, VEMZO_OBJ_MODEL);
  }
  // a copy with the number of a model in the table is a duplicate too
  Model *copy = vemzo_model_copy(first);
  // The copy is another object at another address, so comparing pointers would not catch it. It is
  // refused and nobody else holds it, so the test frees it directly.
  EXPECT_EQ(vemzo_modeltab_add(copy, nullptr), E_DATA);
  vemzo_model_free(copy);
  EXPECT_EQ(vemzo_modeltab_n_models(), 2);
  // Ten more models bring the table from 2 to 12, its limit; the thirteenth is refused below. The
  // test takes no reference here, which leaves these models to the table.
  for (int i = 2; i < 12; i++) {
    Model *m = hand_model(CMD_OLS, y);
    ASSERT_EQ(vemzo_modeltab_add(m, nullptr), 0) << i;
  }
  Model *extra = hand_model(CMD_OLS, y);
  vemzo_object_ref(extra, VEMZO_OBJ_MODEL);
  EXPECT_EQ(vemzo_modeltab_add(extra, nullptr), E_DATA);
  EXPECT_STREQ(vemzo_errmsg_get(), "Model table is full");
  vemzo_object_unref(extra, VEMZO_OBJ_MODEL);
  // removing moves the later ones up
  Model *second = vemzo_modeltab_get_model(1);
  vemzo_modeltab_remove(first);
  EXPECT_EQ(vemzo_modeltab_get_model(0), second);
  EXPECT_EQ(vemzo_modeltab_n_models(), 11);
  ASSERT_EQ(run("modeltab free\n"), 0);
  EXPECT_TRUE(has("Model table cleared\n"));
  EXPECT_EQ(vemzo_modeltab_n_models(), 0);
}

// The table holds its own reference: a model freed by name stays in it.
TEST_F(ObjectCommands, TableOutlivesTheName) {
  ASSERT_EQ(run(std::string(small_data) + "m1 <- ols y const x --quiet\nmodeltab add\n"), 0)
      << out();
  Model *m1 = get_model_by_name("m1");
  ASSERT_EQ(vemzo_stack_free_by_name("m1"), 0);
  // The last-model slot is another holder of m1. It has to be emptied before the count is checked,
  // so that the one reference left is the table's.
  set_last_model(nullptr);
  ASSERT_EQ(vemzo_modeltab_get_model(0), m1);
  EXPECT_EQ(m1->refcount, 1);
  EXPECT_NE(table_text(VEMZO_FORMAT_PLAIN).find("1.455***"), std::string::npos);
}

// Two OLS models of y: the numbers R gives rounded to four figures, each
// under its model's column head with three places for the stars after it.
TEST_F(ObjectCommands, PlainTableLayout) {
  ASSERT_EQ(run(std::string(small_data) + "ols y const x --quiet\nmodeltab add\n"
                                          "ols y const x z --quiet\nmodeltab add\n"),
            0)
      << out();
  const std::string t = table_text(VEMZO_FORMAT_PLAIN);
  // Figures keep four significant digits, trailing zeros included (-9.560). Stars follow from
  // estimate over standard error: z has 0.6825 / 0.2412 = 2.83 with 7 degrees of freedom, past the
  // 5 percent bound of 2.36 but short of the 1 percent bound of 3.50, so two stars. The constant
  // of model 1 has 1.300 / 0.7039 = 1.85 with 8, just under the 10 percent bound of 1.86, so none.
  // Model 1 has no z, and its cells in that row stay blank.
  const std::string expected = "OLS estimates\n"
                               "Dependent variable: y\n"
                               "\n"
                               "                 (1)          (2)     \n"
                               "\n"
                               "const            1.300       0.7403   \n"
                               "               (0.7039)     (0.5507)\n"
                               "\n"
                               "x                1.455***     1.365***\n"
                               "               (0.1134)    (0.08864)\n"
                               "\n"
                               "z                            0.6825** \n"
                               "                            (0.2412)\n"
                               "\n"
                               "        n           10           10\n"
                               " Adj. R^2       0.9478       0.9722\n"
                               "      lnL       -13.37       -9.560\n"
                               "\n"
                               "Standard errors in parentheses\n"
                               "*   significant at the 10 percent level\n"
                               "**  significant at the 5 percent level\n"
                               "*** significant at the 1 percent level\n";
  EXPECT_EQ(t, expected);
}

// Models of different estimators: no common heading, a row naming each.
TEST_F(ObjectCommands, DifferentEstimatorsAreNamedUnderTheirHeads) {
  ASSERT_EQ(run(std::string(small_data) + "ols y const x --quiet\nmodeltab add\n"
                                          "lad y const x --quiet\nmodeltab add\n"),
            0)
      << out();
  const std::string t = table_text(VEMZO_FORMAT_PLAIN);
  EXPECT_EQ(t.find("estimates"), std::string::npos) << t;
  EXPECT_NE(t.find("\n                 (1)          (2)     \n"
                   "                 OLS          LAD     \n\n"),
            std::string::npos)
      << t;
  // In TeX the [6pt] gap comes after the last heading row, so here it follows the estimator names
  // instead of the model numbers.
  const std::string tex = table_text(VEMZO_FORMAT_TEX);
  EXPECT_NE(tex.find(" & (1)  & (2) \\\\ \n & OLS  & LAD \\\\  [6pt] \n"), std::string::npos)
      << tex;
}

TEST_F(ObjectCommands, TexAndRtfTables) {
  ASSERT_EQ(run(std::string(small_data) + "ols y const x --quiet\nmodeltab add\n"), 0) << out();
  const std::string tex = table_text(VEMZO_FORMAT_TEX);
  // The three thin spaces before 1.455 balance the three stars after it, which keeps the number
  // centred. This table with one model shows the plain R-squared, 0.9536; the two-model table
  // above shows the adjusted one, 1 - (1 - 0.9536) * 9 / 8 = 0.9478 for the same regression.
  for (const char *want :
       {"\\begin{longtable}{lc}\n", " & (1) \\\\  [6pt] \n", "const & 1.300 \\\\\n",
        "x & $\\,\\,\\,$1.455$^{***}$ \\\\\n", "& \\subsize{(0.1134)} \\\\ [4pt] \n",
        "$n$ & 10 \\\\\n", "$R^2$ & 0.9536 \\\\\n", "$\\ell$ & $-$13.37 \\\\\n"}) {
    EXPECT_NE(tex.find(want), std::string::npos) << want << "\n" << tex;
  }
  // The output is a fragment to be placed in a document, without a preamble of its own.
  EXPECT_EQ(tex.find("\\documentclass"), std::string::npos);
  const std::string rtf = table_text(VEMZO_FORMAT_RTF);
  // rfind with position 0 can match at the very start only, so this checks that the text begins
  // with the RTF header.
  EXPECT_EQ(rtf.rfind("{\\rtf1\n", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("\\trowd \\trqc \\trgaph30\\trleft-30\\trrh362\\cellx1000\\cellx2400\n"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\intbl \\qc x\\cell \\qc 1.455***\\cell "), std::string::npos) << rtf;
}

TEST_F(ObjectCommands, GraphPageLines) {
  // The cases tell apart lines that are wrong in themselves from sound ones that no program has
  // taken over. Scales 4 and 0 are refused as values, while 0.35 passes that check and fails only
  // because the command is not available here.
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"graphpg\n", E_SYNTAX, "graphpg: give add, show, free, fontscale or --output=FILE"},
      {"graphpg bogus\n", E_SYNTAX, "graphpg: unknown word 'bogus'"},
      {"graphpg fontscale\n", E_SYNTAX, "fontscale: parameter is missing"},
      {"graphpg fontscale 4\n", E_DATA, "'4': invalid fontscale"},
      {"graphpg fontscale 0\n", E_DATA, "'0': invalid fontscale"},
      {"graphpg add --output=page.pdf\n", E_SYNTAX, "graphpg add: --output goes with no other"},
      {"graphpg fontscale 0.35\n", E_NOTIMP, "graphpg: command not available"},
      {"graphpg add --quiet\n", E_BADOPT, "graphpg --quiet: this option is not available yet"},
      {"graphpg --output=page.pdf\n", E_NOTIMP, "graphpg: command not available"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << out();
  }
}

// A program that keeps its own table and page gets the checked lines through
// its callback; the core's table is left alone.
TEST_F(ObjectCommands, ProgramsThatKeepTheirOwnTable) {
  vemzo_program_takes_command(CMD_MODELTAB, 1);
  vemzo_program_takes_command(CMD_GRAPHPG, 1);
  vemzo_exec_state_set_callback(&state, record_handover, vemzo_opt('G'));
  ASSERT_EQ(run(std::string(small_data) + "ols y const x --quiet\n"), 0) << out();
  handed_over_ci = 0;
  ASSERT_EQ(run("modeltab add\n"), 0);
  EXPECT_EQ(handed_over_ci, CMD_MODELTAB);
  // The line succeeded and the callback saw it, yet the core's table is still empty: the model
  // went to one place, not both.
  EXPECT_EQ(vemzo_modeltab_n_models(), 0);
  handed_over_ci = 0;
  ASSERT_EQ(run("graphpg fontscale 2\n"), 0);
  EXPECT_EQ(handed_over_ci, CMD_GRAPHPG);
  handed_over_ci = 0;
  EXPECT_EQ(run("graphpg fontscale 9\n"), E_DATA) << "checked before the hand-over";
  EXPECT_EQ(handed_over_ci, 0);
  // The TearDown above resets the two command switches but not the callback, so it is taken off
  // here.
  vemzo_exec_state_set_callback(&state, nullptr, 0);
}

TEST_F(ObjectCommands, ModelTableLineErrors) {
  // The script makes data but estimates nothing, so "modeltab add" finds no model, and the table
  // stays empty through all the cases.
  ASSERT_EQ(run(small_data), 0);
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"modeltab add\n", E_UNSPEC, "No model is available"},
      {"modeltab show\n", E_DATA, "The model table is empty"},
      {"modeltab --output=t.txt\n", E_DATA, "The model table is empty"},
      {"modeltab bogus\n", E_SYNTAX, "modeltab: unknown word 'bogus' (add, show or free)"},
      {"modeltab show --output=t.txt\n", E_BADCOMBO, "modeltab show: --output goes with no"},
      {"modeltab show --complete\n", E_BADCOMBO, "modeltab --complete: goes with"},
      {"modeltab --options=defaults\n", E_NOTIMP, "modeltab --options: the table's format"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.line), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << out();
  }
  EXPECT_EQ(run("modeltab free\n"), 0) << "an empty table is freed quietly";
  EXPECT_FALSE(has("cleared"));
}
