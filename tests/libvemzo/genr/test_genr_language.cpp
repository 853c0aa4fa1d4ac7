// Scalars, operators, strings, bundles, arrays, lists, compiled programs and
// the generator's errors.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <vemzo/distributions.h>
#include <vemzo/sample.h>

#include <random>

// The rows fix how operators group. "2 ^ 3 ^ 2" is 512 because powers group from the right, 2^9;
// from the left it would be 64. "1 - 2 - 3" is -4 because subtraction groups from the left, and
// "-2 ^ 2" is -4 because the power binds before the sign. In the rounding row round(2.5) has to
// give 3, so a half does not go to the even neighbour.
TEST_F(GenrTest, ScalarOperatorsAndPrecedence) {
  struct Case {
    const char *expr;
    double want;
  } cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"2 ^ 3 ^ 2", 512},
      {"-2 ^ 2", -4},
      {"2 ^ -1", 0.5},
      {"7 % 3", 1},
      {"10 / 4", 2.5},
      {"1 - 2 - 3", -4},
      {"3 > 2", 1},
      {"3 < 2", 0},
      {"2 >= 2", 1},
      {"2 <= 1", 0},
      {"2 == 2", 1},
      {"2 != 2", 0},
      {"2 <> 3", 1},
      {"1 && 0", 0},
      {"1 || 0", 1},
      {"!0", 1},
      {"!3", 0},
      {"1 < 2 && 2 < 3", 1},
      {"0 ? 10 : 20", 20},
      {"1 ? 10 : 0 ? 5 : 6", 10},
      {"0 ? 1 : 0 ? 5 : 6", 6},
      {"1.5e2 + .5", 150.5},
      {"abs(-3) + sqrt(16)", 7},
      {"exp(0) + ln(1) + log10(1000) + log2(8)", 7},
      {"floor(-1.5) + ceil(1.2) + round(2.5) + int(-2.7)", -2 + 2 + 3 - 2},
      {"sgn(-4) + sgn(0) + sgn(9)", 0},
      {"gammafun(5)", 24},
      {"lngamma(1)", 0},
      {"xmax(2, 5) - xmin(2, 5)", 3},
      {"pi", M_PI},
      {"atan(1) * 4", M_PI},
  };
  // The check is an EXPECT, so one wrong row does not hide the rows after it, and the formula
  // printed on failure tells which row it was. EXPECT_DOUBLE_EQ allows a difference of a few units
  // in the last place.
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(scalar(c.expr), c.want) << c.expr;
}

// The results are tested with isnan, since a NaN never compares equal, not even to itself.
TEST_F(GenrTest, MissingValuesAndDivisionByZeroGiveNA) {
  // Scalars and series: a result that is not finite is NA; NA propagates
  // through arithmetic and comparisons.
  for (const char *e : {"1 / 0", "-1 / 0", "0 / 0", "log(0)", "sqrt(-1)", "NA + 1", "NA * 0",
                        "NA > 1", "NA == NA", "NA && 1", "NA ? 1 : 2"})
    EXPECT_TRUE(std::isnan(scalar(e))) << e;
  // missing(NA) gives 1, ok(3) gives 1 and misszero(NA) gives 0, hence 2.
  EXPECT_DOUBLE_EQ(scalar("missing(NA) + ok(3) + misszero(NA)"), 2);
  // A logical operator that is decided by its left scalar does not read the right.
  EXPECT_DOUBLE_EQ(scalar("0 && nosuchname"), 0);
  // If the right side were evaluated, the unknown name would end the formula with an error instead
  // of the value 1.
  EXPECT_DOUBLE_EQ(scalar("1 || nosuchname"), 1);
}

// The value of s goes 2, 5, 20, 18, 6, 36 and then 37 after the increment, so each step depends on
// the one before it and the lines cannot be reordered.
TEST_F(GenrTest, ScalarAssignmentsAndCompoundOperators) {
  ASSERT_EQ(gen("scalar s = 2"), 0);
  // This reads the type left by the latest formula, so it has to come before the next gen call.
  EXPECT_EQ(genr_get_last_output_type(), TYPE_SCALAR);
  ASSERT_EQ(gen("s += 3"), 0);
  ASSERT_EQ(gen("s *= 4"), 0);
  ASSERT_EQ(gen("s -= 2"), 0);
  ASSERT_EQ(gen("s /= 3"), 0);
  ASSERT_EQ(gen("s ^= 2"), 0);
  EXPECT_DOUBLE_EQ(vemzo_scalar_get_value("s", nullptr), 36);
  ASSERT_EQ(gen("s++"), 0);
  EXPECT_DOUBLE_EQ(vemzo_scalar_get_value("s", nullptr), 37);
  ASSERT_EQ(gen("t = s / 37"), 0); // untyped new name takes the type of the value
  EXPECT_EQ(user_var_get_type_by_name("t"), TYPE_SCALAR);
  ASSERT_EQ(gen("scalar u"), 0); // a declaration makes an NA scalar
  EXPECT_TRUE(std::isnan(vemzo_scalar_get_value("u", nullptr)));
  // A plain assignment may create a name, but a compound one needs an old value to work on, so an
  // unknown target is an error.
  EXPECT_EQ(gen("nosuch += 1"), E_UNKVAR);
}

TEST_F(GenrTest, CompiledProgramRunsRepeatedly) {
  ASSERT_EQ(gen("scalar x = 0"), 0);
  int err = -1;
  // The error code starts at -1, so the check for 0 below also proves that compiling writes a
  // success code.
  GenrProgram *p = genr_compile("scalar x = x + 1", TYPE_ANY, &err);
  ASSERT_EQ(err, 0);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100000; i++)
    ASSERT_EQ(genr_exec(p, nullptr, nullptr), 0);
  // Each of the 100000 runs must see the x stored by the run before. Whole numbers of this size
  // are exact in a double, so no rounding error builds up in the sum.
  EXPECT_DOUBLE_EQ(vemzo_scalar_get_value("x", nullptr), 100000);
  genr_program_free(p);

  // A program compiled before its variable exists, and one that outlives
  // the variable it cached.
  GenrProgram *cond = genr_compile("k < 3", TYPE_ANY, &err);
  ASSERT_EQ(err, 0);
  // The operands of && run from left to right, so err is read only after the call has set it.
  // Compiling succeeded without k, which means that the name is looked up when the program runs.
  EXPECT_TRUE(std::isnan(genr_exec_scalar(cond, nullptr, &err)) && err == E_UNKVAR);
  ASSERT_EQ(gen("k = 1"), 0);
  EXPECT_EQ(genr_exec_scalar(cond, nullptr, &err), 1);
  ASSERT_EQ(user_var_delete_by_name("k", nullptr), 0);
  ASSERT_EQ(gen("k = 5"), 0);
  // The new k is 5, so the condition gives 0. Had the program kept using the deleted variable with
  // its value 1, the answer would still be 1.
  EXPECT_EQ(genr_exec_scalar(cond, nullptr, &err), 0);
  EXPECT_EQ(err, 0);
  genr_program_free(cond);
}

TEST_F(GenrTest, StringsAndStringFunctions) {
  ASSERT_EQ(gen("string s = \"hello\" ~ \" \" ~ \"world\""), 0);
  EXPECT_STREQ(get_string_by_name("s"), "hello world");
  EXPECT_EQ(scalar("strlen(s)"), 11);
  // The two accented letters take two bytes each and the t takes one, so a byte count would give
  // 5.
  EXPECT_EQ(scalar("strlen(\"\xc3\xa9t\xc3\xa9\")"), 3); // UTF-8 characters, not bytes
  int err = 0;
  // Evaluates a string formula and hands back a copy, freeing the generated string itself. A null
  // result becomes an empty string, so the check on err is what separates an empty answer from a
  // failure.
  auto str = [&](const char *e) {
    char *s = generate_string(e, d, &err);
    EXPECT_EQ(err, 0) << e << ": " << vemzo_errmsg_get();
    std::string r = s ? s : "";
    g_free(s);
    return r;
  };
  // Positions count from 1 and both ends are included. An end past the last character is cut back,
  // so 7 to 100 gives the rest of the text, and an end before the start gives an empty string, not
  // an error.
  EXPECT_EQ(str("substr(s, 1, 5)"), "hello");
  EXPECT_EQ(str("substr(s, 7, 100)"), "world");
  EXPECT_EQ(str("substr(s, 5, 4)"), "");
  EXPECT_EQ(str("strstr(s, \"lo\")"), "lo world");
  EXPECT_EQ(str("strstr(s, \"xyz\")"), "");
  // With the separator given, the double blank yields the pieces "a", "", "b" and "c", so "b" is
  // the third. Without one, a run of blanks counts as a single break and "b" is the second.
  EXPECT_EQ(str("strsplit(\"a  b c\", \" \", 3)"), "b"); // explicit separator keeps empty pieces
  EXPECT_EQ(str("strsplit(\"a  b c\")[2]"), "b");
  // Blanks at either end make no pieces of their own, so only a, b and c are counted.
  EXPECT_EQ(scalar("nelem(strsplit(\"  a  b c \"))"), 3);
  // %d cuts 42.9 down to 42 and does not round it, the widths pad on the left or, with the minus
  // sign, on the right, and a missing value prints as NA.
  EXPECT_EQ(str("sprintf(\"%d|%5.2f|%-4s|%g|%%|%s\", 42.9, 3.14159, \"ab\", 0.5, NA)"),
            "42| 3.14|ab  |0.5|%|NA");
  EXPECT_EQ(str("sprintf(\"%.15g\", 0.1)"), "0.1");
  // The missing value is printed as text but keeps the field width: four blanks and two letters
  // make six.
  EXPECT_EQ(str("sprintf(\"%6d\", NA)"), "    NA");
  EXPECT_EQ(scalar("\"abc\" == \"abc\""), 1);
  EXPECT_EQ(scalar("\"abc\" != \"abd\""), 1);
  EXPECT_EQ(str("toupper(\"abc\")"), "ABC");
  // Misused formats fail with an error, never a crash.
  for (const char *e : {"sprintf(\"%d %d\", 1)", "sprintf(\"%d\", 1, 2)", "sprintf(\"%q\", 1)",
                        "sprintf(\"%s\", {1,2})", "sprintf(\"%n\", 1)"}) {
    // The bad formats have too few or too many arguments, an unknown conversion, a matrix where
    // text is wanted, and %n, which in C would write to memory. g_free accepts null, so the result
    // can be freed whether or not a string came back.
    char *s = generate_string(e, d, &err);
    EXPECT_NE(err, 0) << e;
    g_free(s);
  }
}

TEST_F(GenrTest, BundlesAndArrays) {
  ASSERT_EQ(gen("bundle b = defbundle(\"a\", 1, \"s\", \"txt\", \"m\", {1,2;3,4})"), 0);
  EXPECT_EQ(genr_get_last_output_type(), TYPE_BUNDLE);
  // Both ways of reaching a member are used: b.a is 1 and row 2, column 1 of m is 3.
  EXPECT_EQ(scalar("b.a + b[\"m\"][2,1]"), 4);
  ASSERT_EQ(gen("b.z = 7"), 0);
  ASSERT_EQ(gen("b[\"a\"] = 10"), 0);
  EXPECT_EQ(scalar("b.a + b.z"), 17);
  // The answer is the type code of the member, not just 1, and 0 stands for a key that is absent.
  EXPECT_EQ(scalar("inbundle(b, \"s\")"), TYPE_STRING);
  EXPECT_EQ(scalar("inbundle(b, \"m\")"), TYPE_MATRIX);
  EXPECT_EQ(scalar("inbundle(b, \"nope\")"), 0);
  // The keys are now a, s, m and z. Only the first and the last are compared below, and these are
  // the same in order of creation and in alphabetical order.
  ASSERT_EQ(gen("strings k = keys(b)"), 0);
  VArray *k = get_array_by_name("k");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(vemzo_array_n_elements(k), 4);
  EXPECT_STREQ(vemzo_array_get_string(k, 0), "a");
  EXPECT_STREQ(vemzo_array_get_string(k, 3), "z");
  // A copy is independent of its source.
  ASSERT_EQ(gen("bundle c = b"), 0);
  ASSERT_EQ(gen("c.a = 99"), 0);
  EXPECT_EQ(scalar("b.a"), 10);
  EXPECT_EQ(vemzo_bundle_get_scalar(get_bundle_by_name("c"), "a", nullptr), 99);
  EXPECT_EQ(gen("scalar q = b.nope"), E_NOTFOUND);
  // Arrays: append and replace elements, type checks.
  ASSERT_EQ(gen("strings S = defarray(\"x\", \"y\")"), 0);
  // The array has two elements, so index 3 is one past its end and appends. Index 9 further down
  // would leave a gap and is refused with E_RANGE.
  ASSERT_EQ(gen("S[3] = \"z\""), 0);
  ASSERT_EQ(gen("S[1] = \"w\""), 0);
  // The C function counts elements from 0, while the script counts from 1, so element 0 here is
  // S[1].
  EXPECT_STREQ(vemzo_array_get_string(get_array_by_name("S"), 0), "w");
  EXPECT_EQ(scalar("nelem(S)"), 3);
  EXPECT_EQ(gen("S[2] = 5"), E_TYPES);
  EXPECT_EQ(gen("S[9] = \"far\""), E_RANGE);
  EXPECT_EQ(gen("matrices M = defarray(\"a\")"), E_TYPES);
}

// The loop over accessors has to run before a provider is installed, because it is the absence of
// one that yields E_NOMODEL.
TEST_F(GenrTest, ModelAccessorsWithoutAndWithAProvider) {
  for (const char *a : {"$ess", "$rsq", "$coeff", "$uhat", "$model"}) {
    int err = 0;
    generate_scalar(a, d, &err);
    EXPECT_EQ(err, E_NOMODEL) << a;
    EXPECT_NE(std::string(vemzo_errmsg_get()).find("no model"), std::string::npos);
  }
  // The name alone decides this: $uhat counts as a model accessor even though there is no model
  // yet.
  EXPECT_TRUE(genr_is_model_accessor("$uhat"));
  EXPECT_FALSE(genr_is_model_accessor("$nobs"));
  // The provider reports through its return value, 0 or an error code, and on success sets the
  // type together with the matching field of out. It captures nothing, so it can be passed as a
  // plain function pointer.
  auto provider = [](void *, const char *name, const Dataset *, GenrAccessorValue *out) -> int {
    if (std::string(name) == "$ess") {
      out->type = TYPE_SCALAR;
      out->x = 12.5;
      return 0;
    }
    if (std::string(name) == "$coeff") {
      out->type = TYPE_MATRIX;
      // The provider keeps no pointer to this matrix; it leaves the function only through out.
      out->m = vemzo_matrix_alloc(2, 1);
      out->m->val[0] = 1.5;
      out->m->val[1] = -2;
      return 0;
    }
    return E_BADSTAT;
  };
  genr_set_model_accessor(provider, nullptr);
  EXPECT_DOUBLE_EQ(scalar("$ess * 2"), 25);
  // Script indices start at 1, so the second coefficient is val[1], which the provider set to -2.
  EXPECT_DOUBLE_EQ(scalar("$coeff[2]"), -2);
  int err = 0;
  generate_scalar("$lnl", d, &err);
  // The provider's own error code reaches the caller unchanged and is not turned into E_NOMODEL.
  EXPECT_EQ(err, E_BADSTAT);
}

// Each row gives a line, the code it must fail with and a piece of text the message must contain,
// mostly the offending name or type, so that a user can find the mistake.
TEST_F(GenrTest, ErrorsNameTheProblem) {
  struct Case {
    const char *line;
    int err;
    const char *in_message;
  } cases[] = {
      {"y = 1 +", E_PARSE, "ends too early"},
      {"y = 2 * )", E_PARSE, "')'"},
      {"y = 3 @ 4", E_PARSE, "'@'"},
      {"y = nosuch + 1", E_UNKVAR, "nosuch"},
      {"y = nofunc(2, 3)", E_UNKVAR, "nofunc"},
      {"y = \"a\" + 1", E_TYPES, "string"},
      {"string s = 3", E_TYPES, "scalar"},
      {"scalar s = {1, 2}", E_TYPES, "matrix"},
      {"y = sqrt(1, 2)", E_ARGS, "sqrt"},
      {"y = sqrt(\"a\")", E_TYPES, "sqrt"},
      {"matrix m = {1, 2} * {3, 4}", E_NONCONF, "conformable"},
      {"2x = 1", E_PARSE, "2x"},
      {"scalar pi = 3", E_BADNAME, "pi"},
      {"scalar h = 1,5", E_SYNTAX, "1,5"}, // a decimal comma: the GUI adds its hint for 18
  };
  for (const Case &c : cases) {
    // The message is read straight after the failing line, before another formula can replace it.
    EXPECT_EQ(gen(c.line), c.err) << c.line << ": " << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(c.in_message), std::string::npos)
        << c.line << ": " << vemzo_errmsg_get();
  }
  // A variable keeps its type.
  ASSERT_EQ(gen("scalar a = 1"), 0);
  // The type is held fixed both when the line names a new type and when the type would come from
  // the value.
  EXPECT_EQ(gen("matrix a = {1}"), E_TYPES);
  EXPECT_EQ(gen("a = \"text\""), E_TYPES);
}

// With eight observations "x[9]" is just past the end and "x[0]" just before the start. The huge
// sizes test limits that must be checked before memory is requested: zeros(1e10, 1e10) asks for
// 1e20 cells, more than a 64-bit integer can count, and 1e300 does not fit any integer type.
TEST_F(GenrTest, GarbageInputNeverCrashes) {
  make_quarterly(8);
  const char *garbage[] = {
      "",
      " ",
      "=",
      "==",
      "x =",
      "= 3",
      "((1)",
      "(1))",
      "{1,2",
      "{1,2;3",
      "{;}",
      "{,}",
      "\"abc",
      "x = 1 2 +",
      "$",
      "$ $",
      "@#",
      "1..2",
      "m[",
      "m[]",
      "x[",
      "x[1,",
      "a ? b",
      "a ? b :",
      "scalar",
      "series 3 = 1",
      "x = )(",
      "sqrt()",
      "sqrt(,)",
      "x = y = 3",
      "\xff\xfe\xfd",
      "1e",
      "x(-1",
      "x(",
      "[1]",
      "x += ",
      "b.",
      "..",
      ".*",
      "'",
      "x'''",
      "x[1][2][3]",
      "x[\"nolabel\"]",
      "x[0]",
      "x[9]",
      "x[1.5]",
      "x(1.5)",
      "x(-1e300)",
      "x[NA]",
      "I(-1)",
      "zeros(1e10, 1e10)",
      "mshape({}, 2, 2)",
      "seq(1, 1e12)",
      "lags(0, x)",
      "lags(1e9, x)",
      "substr(\"ab\", 0, 1)",
      "movavg(x, 0)",
      "bkfilt(x, 1, 0)",
      "randgen(\"q\", 1)",
      "pvalue(\"z\")",
      "x ~ x",
      "x | 1",
      "{x} \\ {1}",
      "string s = 1 ~ \"a\"",
      "list L = x nosuch",
      "b.c.d = 1",
      "const = 2",
      "x = {1,2,3}",
      "x[1] = {1,2}",
      "inv({1,2})",
      "cholesky({-1})",
      "I(3)^0.5",
      "{1,2}^2",
      "series",
      "matrix m = {1,2}; 3",
      "genr dummy:x",
      "1 ? 2",
      "x()",
      "sprintf()",
      "sprintf(\"%*d\", 1e9, 2)",
      "eigensym({})",
      "inv({})",
      "det({})",
      "{} \\ {}",
      "{} ^ 2",
      "I(2) ^ 1e300",
      "rank({NA})",
      "inv({1, NA; 0, 1})",
      "{1, 2} / {1, inf; 0, 1}",
      "list L9 = 1e300",
      "list L9 = -1",
      "-",
      "!",
      "+",
      "(",
      "}",
      "]",
      "?",
      ":",
      ",",
      ";",
  };
  // Surviving is not enough: each string must also be refused with an error. The error is cleared
  // after each one, so that no message carries over into the next round.
  for (const char *g : garbage) {
    int err = generate(g, d, TYPE_ANY, 0, nullptr);
    EXPECT_NE(err, 0) << "accepted: " << g;
    vemzo_error_clear();
  }
  // A step too small to move a large start still ends.
  EXPECT_EQ(generate("matrix sq = seq(1e300, 1e300 + 5)", d, TYPE_ANY, 0, nullptr), 0);
  // The dataset is intact afterwards.
  EXPECT_EQ(d->values[1][7], 8);
}

// All three lines print into one buffer, and the comparison at the end covers the whole text. The
// bare expression prints just its value, the assignment prints a line about the variable, and the
// one run with the Q option must add nothing.
TEST_F(GenrTest, PrintsAnExpressionAndTheVariablesItMakes) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_NE(prn, nullptr);
  ASSERT_EQ(generate("2 + 3", nullptr, TYPE_ANY, 0, prn), 0);
  ASSERT_EQ(generate("scalar s = 0.25", nullptr, TYPE_ANY, 0, prn), 0);
  ASSERT_EQ(generate("scalar q = 1", nullptr, TYPE_ANY, vemzo_opt('Q'), prn), 0);
  // The text is copied into a std::string here, before the buffer is destroyed.
  std::string text = vemzo_print_get_buffer(prn);
  EXPECT_EQ(text, "5\nGenerated scalar s = 0.25\n");
  vemzo_print_destroy(prn);
}

TEST_F(GenrTest, TypeWordsAndSpecialWords) {
  EXPECT_EQ(vemzo_get_gen_type("series"), TYPE_SERIES);
  EXPECT_EQ(vemzo_get_gen_type("scalar"), TYPE_SCALAR);
  EXPECT_EQ(vemzo_get_gen_type("matrix"), TYPE_MATRIX);
  EXPECT_EQ(vemzo_get_gen_type("string"), TYPE_STRING);
  EXPECT_EQ(vemzo_get_gen_type("list"), TYPE_LIST);
  EXPECT_EQ(vemzo_get_gen_type("bundle"), TYPE_BUNDLE);
  // The plural word gives the general array type and not the type of its elements. A word that is
  // no type, such as "ols", gives 0.
  EXPECT_EQ(vemzo_get_gen_type("strings"), TYPE_ARRAY);
  EXPECT_EQ(vemzo_get_gen_type("genr"), TYPE_ANY);
  EXPECT_EQ(vemzo_get_gen_type("ols"), 0);
  EXPECT_TRUE(genr_special_word("dummy"));
  EXPECT_TRUE(genr_special_word("time"));
  EXPECT_FALSE(genr_special_word("x"));
  // The type passed by the caller applies when the line has no type word.
  EXPECT_EQ(generate("v = 3", nullptr, TYPE_STRING, 0, nullptr), E_TYPES);
  // This also shows that the refused call above left no string v behind, since a variable keeps
  // its type and the scalar would then be rejected.
  EXPECT_EQ(generate("v = 3", nullptr, TYPE_SCALAR, 0, nullptr), 0);
  EXPECT_EQ(user_var_get_type_by_name("v"), TYPE_SCALAR);
}

// Draws depend on the state left by earlier draws, so after the seed is set again they must be
// made in the same order, first "u" and then "z". The results are compared exactly, without a
// tolerance.
TEST_F(GenrTest, SeededRandomDrawsRepeat) {
  vemzo_rand_set_seed(20261221);
  double a = scalar("randgen1(\"u\", 0, 1)");
  double b = scalar("randgen1(\"z\", 0, 1)");
  vemzo_rand_set_seed(20261221);
  EXPECT_EQ(scalar("randgen1(\"u\", 0, 1)"), a);
  EXPECT_EQ(scalar("randgen1(\"z\", 0, 1)"), b);
  EXPECT_GE(a, 0);
  EXPECT_LT(a, 1);
  int err = 0;
  Matrix *m = generate_matrix("muniform(3, 2)", nullptr, &err);
  // This has to stop the test on failure, because the lines below read through the matrix pointer.
  ASSERT_EQ(err, 0);
  EXPECT_EQ(m->rows, 3);
  EXPECT_EQ(m->cols, 2);
  vemzo_matrix_free(m);
}

TEST_F(GenrTest, DistributionFunctions) {
  // Reference values: the standard normal tail at 1.96 and its quantile,
  // chi-square(2) survival exp(-x/2), Student t symmetry.
  EXPECT_NEAR(scalar("pvalue(\"z\", 1.96)"), 0.0249978951482204, 1e-12);
  // critical takes the probability in the right tail and invcdf the one to the left, so 0.025 here
  // and 0.975 below lead to the same point.
  EXPECT_NEAR(scalar("critical(\"z\", 0.025)"), 1.959963984540054, 1e-9);
  EXPECT_NEAR(scalar("cdf(\"N\", 0)"), 0.5, 1e-15);
  EXPECT_NEAR(scalar("invcdf(\"n\", 0.975)"), 1.959963984540054, 1e-9);
  // The parameter comes before the point: 2 degrees of freedom and x = 3 give exp(-3/2), about
  // 0.223.
  EXPECT_NEAR(scalar("pvalue(\"X\", 2, 3)"), std::exp(-1.5), 1e-12);
  EXPECT_NEAR(scalar("cdf(\"t\", 10, 0)"), 0.5, 1e-14);
  EXPECT_NEAR(scalar("cdf(\"P\", 2, 0)"), std::exp(-2.0), 1e-12);
  int err = 0;
  generate_scalar("pvalue(\"t\", 1.5)", nullptr, &err); // the degrees of freedom are missing
  EXPECT_EQ(err, E_ARGS);
}

TEST_F(GenrTest, RandomTokenSoupNeverCrashes) {
  // Formulas glued from random pieces of the language (fixed seed): each one
  // either runs or fails with an error code and a message; none may crash,
  // and the dataset keeps its shape.
  make_quarterly(12);
  // These variables give the pieces A, s, b and .k something to refer to, so that some of the
  // formulas get past name lookup.
  ASSERT_EQ(gen("matrix A = {1, 2; 3, 4}"), 0);
  ASSERT_EQ(gen("string s = \"abc\""), 0);
  ASSERT_EQ(gen("bundle b = defbundle(\"k\", 1)"), 0);
  const char *pieces[] = {
      "x",       "A",       "s",         "b",         "L",        "q",
      "1",       "0",       "-1",        "2.5",       "NA",       "\"1990:2\"",
      "\"t\"",   "+",       "-",         "*",         "/",        "^",
      "%",       ".*",      "./",        "~",         "|",        "==",
      "<",       ">=",      "&&",        "||",        "!",        "?",
      ":",       ",",       ";",         "(",         ")",        "[",
      "]",       "{",       "}",         "'",         ".",        ".k",
      "=",       "+=",      "series ",   "scalar ",   "matrix ",  "list ",
      "mean(",   "diff(",   "hpfilt(",   "inv(",      "sprintf(", "substr(",
      "lags(",   "x(-1)",   "x[2]",      "A[1,]",     "$nobs",    "$uhat",
      "cum(",    "bkfilt(", "strsplit(", "defarray(", "mshape(",  "pvalue(\"z\",",
      "movavg(", "zeros(",  "keys(",     " ",         "$"};
  const int np = sizeof pieces / sizeof pieces[0];
  // The C++ standard fixes the output of mt19937 for a given seed, and the pieces are picked with
  // a plain remainder, so a formula that fails comes back on the next run.
  std::mt19937 rng(4242);
  int nseries = d->series_count, ran = 0;
  for (int i = 0; i < 3000; i++) {
    std::string f;
    // A formula has from 1 to 9 pieces.
    int len = 1 + (int)(rng() % 9);
    for (int k = 0; k < len; k++)
      f += pieces[rng() % np];
    int err = generate(f.c_str(), d, TYPE_ANY, 0, nullptr);
    if (err) {
      // An error code must lie strictly between 0 and E_MAX, so a stray negative or oversized
      // return value is caught as well.
      EXPECT_GT(err, 0) << f;
      EXPECT_LT(err, E_MAX) << f;
      EXPECT_STRNE(vemzo_errmsg_get(), "") << f;
    } else {
      ran++;
    }
    vemzo_error_clear();
    // A formula that works may add series, so the count may grow, but it must not fall below its
    // starting value. The number of observations may not change at all.
    ASSERT_GE(d->series_count, nseries);
    ASSERT_EQ(d->obs_count, 12);
  }
  // If every formula were rejected, the test would exercise nothing but the error paths.
  EXPECT_GT(ran, 0);
}

namespace {

// A random well-formed formula over a few variables of every type.
std::string random_expr(std::mt19937 &rng, int depth) {
  // The atoms mix all the variable types with edge cases such as NA, an empty matrix and single
  // elements, and nothing here matches types. The formulas are well formed only in their syntax,
  // and many of them should fail with a type error.
  static const char *atoms[] = {
      "x",   "A",  "v",          "s",  "b",         "L",     "S",   "k",    "1",    "0",     "-2",
      "2.5", "NA", "\"1990:2\"", "{}", "{1,2;3,4}", "$nobs", "b.m", "S[1]", "x[3]", "A[1,]", "obs"};
  static const char *ops[] = {"+",  "-", "*", "/",  "^", "%",  ".*", "./", ".^",
                              "\\", "~", "|", "==", "<", ">=", "&&", "||"};
  static const char *f1[] = {"abs",      "sqrt",     "log",    "diff",     "cum",    "mean",
                             "sd",       "max",      "inv",    "det",      "rank",   "diag",
                             "cholesky", "eigensym", "strlen", "strsplit", "keys",   "nelem",
                             "hpfilt",   "bkfilt",   "bwfilt", "sumc",     "dummify"};
  static const char *f2[] = {"movavg",  "polyfit", "fracdiff", "lags",     "zeros",     "I",
                             "seq",     "strstr",  "inbundle", "defarray", "defbundle", "sprintf",
                             "randgen", "pvalue",  "cdf",      "mshape"};
  // The array is taken by reference because std::size needs its real type; passed by value it
  // would decay to a pointer and lose its length.
  auto pick = [&](auto &arr) { return std::string(arr[rng() % std::size(arr)]); };
  // Below depth 3 only an atom can be chosen, which ends the recursion: the outermost call has
  // depth 0, so the deepest atom sits at depth 4. At the other levels each of the six forms is
  // equally likely, apart from a negligible bias of the remainder.
  switch (depth > 3 ? 0 : rng() % 6) {
  case 0:
    return pick(atoms);
  case 1:
    // No brackets are put round the operands, so the parser groups the joined text by its own
    // precedence rules, which need not follow the tree built here.
    return random_expr(rng, depth + 1) + " " + pick(ops) + " " + random_expr(rng, depth + 1);
  case 2:
    return pick(f1) + "(" + random_expr(rng, depth + 1) + ")";
  case 3:
    return pick(f2) + "(" + random_expr(rng, depth + 1) + ", " + random_expr(rng, depth + 1) + ")";
  case 4:
    return random_expr(rng, depth + 1) + " ? " + random_expr(rng, depth + 1) + " : " +
           random_expr(rng, depth + 1);
  default:
    return "-(" + random_expr(rng, depth + 1) + ")'";
  }
}

} // namespace

TEST_F(GenrTest, RandomWellFormedFormulasNeverCrash) {
  make_quarterly(12);
  // The missing value in the middle of y and the sample shorter than the 12 observations lead the
  // functions into their special cases.
  add_series("y", {1, 2, 3, NAN, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(set_sample_range(d, 1, 10), 0);
  const char *setup[] = {"matrix A = {1, 2; 3, 4}",
                         "matrix v = {1; 2; 3}",
                         "string s = \"abc\"",
                         "bundle b = defbundle(\"k\", 1, \"m\", {1, 2})",
                         "list L = x y",
                         "strings S = defarray(\"a\", \"b\")",
                         "scalar k = 2"};
  // Besides new variables, the targets include single elements, a bundle member and a compound
  // assignment. The empty string at the end leaves a bare expression.
  const char *targets[] = {
      "z = ",    "series z2 = ", "scalar q = ", "matrix M = ", "A[1,1] = ", "b.n = ",
      "S[2] = ", "x[2] = ",      "k += ",       "string t = ", ""};
  std::mt19937 rng(99);
  int ran = 0;
  for (int i = 0; i < 2000; i++) {
    // The formulas can overwrite A, b, S and k, so the variables are set again every 50 rounds,
    // the first time at i = 0, before any formula runs. Each setup line must still succeed after
    // all that went before.
    if (i % 50 == 0) {
      for (const char *line : setup) {
        ASSERT_EQ(gen(line), 0) << line << ": " << vemzo_errmsg_get();
      }
    }
    std::string f = targets[rng() % std::size(targets)] + random_expr(rng, 0);
    int err = gen(f);
    if (err) {
      EXPECT_STRNE(vemzo_errmsg_get(), "") << f;
    } else {
      ran++;
    }
    vemzo_error_clear();
    ASSERT_EQ(d->obs_count, 12);
    // Successful formulas keep adding series, so the dataset is cut back to 40. Dropping from the
    // end removes the newest ones and keeps x and y, which the formulas use.
    while (d->series_count > 40)
      dataset_drop_variable(d, d->series_count - 1);
  }
  // More than 100 of the 2000 formulas have to run, so that evaluation is tested and not just the
  // refusal of bad types.
  EXPECT_GT(ran, 100);
}

// null declares the empty value of a matrix, string, bundle or list; a
// scalar or series has none.
TEST_F(GenrTest, NullDeclaresAnEmptyValue) {
  make_quarterly(4);
  // M starts with two elements, so the next line has to empty an existing matrix and not merely
  // create a new one.
  ASSERT_EQ(gen("matrix M = {1, 2}"), 0);
  ASSERT_EQ(gen("matrix M = null"), 0) << vemzo_errmsg_get();
  ASSERT_NE(get_matrix_by_name("M"), nullptr);
  EXPECT_EQ(get_matrix_by_name("M")->rows * get_matrix_by_name("M")->cols, 0);
  ASSERT_EQ(gen("string s = null"), 0) << vemzo_errmsg_get();
  // EXPECT_STREQ tells a null pointer from an empty string, so s must exist and hold "".
  EXPECT_STREQ(get_string_by_name("s"), "");
  ASSERT_EQ(gen("bundle b = null"), 0) << vemzo_errmsg_get();
  ASSERT_NE(get_bundle_by_name("b"), nullptr);
  EXPECT_EQ(vemzo_bundle_n_keys(get_bundle_by_name("b")), 0);
  ASSERT_EQ(gen("list L = null"), 0) << vemzo_errmsg_get();
  // Element 0 of a list holds the number of its members, so 0 there means an empty list.
  EXPECT_EQ(get_list_by_name("L")[0], 0);
  EXPECT_EQ(gen("scalar k = null"), E_TYPES);
  EXPECT_EQ(gen("series z = null"), E_TYPES);
  // The refused declaration must not leave a half-made k behind; type 0 means that there is no
  // such variable.
  EXPECT_EQ(user_var_get_type_by_name("k"), 0);
}
