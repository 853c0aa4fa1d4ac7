// User functions through the C interface: the parameter metadata that a
// signature declares, calls with good and bad arguments, every result type,
// pointer arguments, private functions of a package, and the one-definition
// entry that packages load their functions through.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Packages are opaque to the function table: distinct addresses serve as
// two packages here.
char pkg_a_tag, pkg_b_tag;
// These pointers serve only as keys. Each one points at a single char, so they may be handed to
// calls that compare or store the owner, but not to any that read a package's fields.
FunctionPackage *const PKG_A = reinterpret_cast<FunctionPackage *>(&pkg_a_tag);
FunctionPackage *const PKG_B = reinterpret_cast<FunctionPackage *>(&pkg_b_tag);

// A null message becomes an empty string, because building a std::string from a null pointer is
// undefined. A missing message then shows up as a failed find() and not as a crash.
std::string errmsg() {
  const char *m = vemzo_errmsg_get();
  return m ? m : "";
}

class FnCallTest : public ExecTest {
protected:
  // The full-data switch and the last error are set through calls that take no context, so they
  // would carry over into the next test. They are reset here even when an ASSERT has left the test
  // body early.
  void TearDown() override {
    allow_full_data_access(0);
    vemzo_error_clear();
    ExecTest::TearDown();
  }
  // Defines one function from its text and returns the table's pointer to it. A failure is
  // recorded with EXPECT, which does not stop the test, so a caller that goes on to use the result
  // needs its own ASSERT_NE against null.
  UserFunction *define(const std::string &text, FunctionPackage *owner = nullptr,
                       bool priv = false) {
    UserFunction *fn = nullptr;
    int err = flow_define_function(text.c_str(), owner, priv, &fn);
    EXPECT_EQ(err, 0) << errmsg() << "\n" << text;
    return fn;
  }
};

// Equality that also holds for two NaNs. The expected tables use NaN for "no value given", and a
// plain == would report every such field as different.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

TEST_F(FnCallTest, SignatureMetadataIsRead) {
  // The bracket fields are read as min:max:default:step. A field may be left empty, as in
  // x[0::0.5], which has a minimum and a default but no maximum. A single number in the brackets,
  // as in b[1], is the default alone.
  UserFunction *fn =
      define("function scalar f(int n[1:10:5] \"Lag order\", scalar x[0::0.5],\\\n"
             "    bool b[1], scalar s[0:1:0.5:0.1], int k[1:3:2] {\"low\", \"mid\", \"high\"},\n"
             "    matrix *M[null], const bundle opts, list L[null], int j[$xlist],\n"
             "    int pick[$mylist], series y \"Dependent, in logs\", strings S[null],\n"
             "    scalar plain = 2 + 1) [noprint, menu-only, must-assign]\n"
             "  return n\n"
             "end function\n");
  ASSERT_NE(fn, nullptr);
  // One row holds what the accessors should return for one parameter. NaN means that no number was
  // declared, and a null descrip means that no description was.
  struct Want {
    const char *name;
    int type;
    double min, max, deflt, step;
    int has_default, optional, automatic, xlist, mylist;
    const char *descrip;
  };
  const double N = NAN;
  // Three kinds of default need telling apart. [null] sets optional but not has_default. $xlist
  // and $mylist set has_default, optional and automatic, with no number to go with them. "plain =
  // 2 + 1" has a default, yet its numeric value reads as NaN, since it is an expression and not a
  // bracketed constant.
  const Want want[] = {
      {"n", TYPE_INT, 1, 10, 5, N, 1, 0, 0, 0, 0, "Lag order"},
      {"x", TYPE_SCALAR, 0, N, 0.5, N, 1, 0, 0, 0, 0, nullptr},
      {"b", TYPE_BOOL, N, N, 1, N, 1, 0, 0, 0, 0, nullptr},
      {"s", TYPE_SCALAR, 0, 1, 0.5, 0.1, 1, 0, 0, 0, 0, nullptr},
      {"k", TYPE_INT, 1, 3, 2, N, 1, 0, 0, 0, 0, nullptr},
      {"M", TYPE_MATRIX_REF, N, N, N, N, 0, 1, 0, 0, 0, nullptr},
      {"opts", TYPE_BUNDLE, N, N, N, N, 0, 0, 0, 0, 0, nullptr},
      {"L", TYPE_LIST, N, N, N, N, 0, 1, 0, 0, 0, nullptr},
      {"j", TYPE_INT, N, N, N, N, 1, 1, 1, 1, 0, nullptr},
      {"pick", TYPE_INT, N, N, N, N, 1, 1, 1, 0, 1, nullptr},
      {"y", TYPE_SERIES, N, N, N, N, 0, 0, 0, 0, 0, "Dependent, in logs"},
      {"S", TYPE_STRINGS, N, N, N, N, 0, 1, 0, 0, 0, nullptr},
      {"plain", TYPE_SCALAR, N, N, N, N, 1, 0, 0, 0, 0, nullptr},
  };
  // This has to be fatal: the loop below indexes want by the function's own parameter count, so a
  // surplus parameter would read past the end of the table.
  ASSERT_EQ(fn_n_params(fn), (int)(sizeof want / sizeof want[0]));
  for (int i = 0; i < fn_n_params(fn); i++) {
    const Want &w = want[i];
    // Names the parameter in any failure below, which would otherwise show only values that look
    // alike from row to row.
    SCOPED_TRACE(w.name);
    EXPECT_STREQ(fn_param_name(fn, i), w.name);
    EXPECT_EQ(fn_param_type(fn, i), w.type);
    EXPECT_TRUE(same(fn_param_minval(fn, i), w.min)) << fn_param_minval(fn, i);
    EXPECT_TRUE(same(fn_param_maxval(fn, i), w.max)) << fn_param_maxval(fn, i);
    EXPECT_TRUE(same(fn_param_default(fn, i), w.deflt)) << fn_param_default(fn, i);
    EXPECT_TRUE(same(fn_param_step(fn, i), w.step)) << fn_param_step(fn, i);
    EXPECT_EQ(fn_param_has_default(fn, i), w.has_default);
    EXPECT_EQ(fn_param_optional(fn, i), w.optional);
    EXPECT_EQ(fn_param_automatic(fn, i), w.automatic);
    EXPECT_EQ(fn_param_uses_xlist(fn, i), w.xlist);
    EXPECT_EQ(fn_param_uses_mylist(fn, i), w.mylist);
    if (w.descrip)
      EXPECT_STREQ(fn_param_descrip(fn, i), w.descrip);
    else
      EXPECT_EQ(fn_param_descrip(fn, i), nullptr);
  }
  // Index 6 is opts, the one parameter declared const; n at index 0 stands for the others.
  EXPECT_EQ(fn_param_const(fn, 6), 1);
  EXPECT_EQ(fn_param_const(fn, 0), 0);
  int nl = 0;
  // Index 4 is k, whose three labels match the three whole numbers from 1 to 3.
  const char **labels = fn_param_value_labels(fn, 4, &nl);
  // Fatal, because labels[2] is read below.
  ASSERT_EQ(nl, 3);
  EXPECT_STREQ(labels[0], "low");
  EXPECT_STREQ(labels[2], "high");
  // nl still holds 3 from the call before, so the check after this one shows that the count is
  // reset to 0 when a parameter has no labels.
  EXPECT_EQ(fn_param_value_labels(fn, 0, &nl), nullptr);
  EXPECT_EQ(nl, 0);
  EXPECT_EQ(user_func_get_return_type(fn), TYPE_SCALAR);
  EXPECT_EQ(user_func_is_noprint(fn), 1);
  EXPECT_EQ(user_func_is_menu_only(fn), 1);
  EXPECT_EQ(user_func_must_assign(fn), 1);
  // out-of-range indices give the "nothing" answers, not a crash
  EXPECT_EQ(fn_param_name(fn, 99), nullptr);
  // Text accessors answer null for a bad index and numeric ones answer NaN, the same value as for
  // a bound that was not declared.
  EXPECT_TRUE(std::isnan(fn_param_minval(fn, -1)));
}

// The first table varies only the parameter list. The second holds cases that need their own flags
// or body. In both, the error text is matched as a substring, so its wording may grow around the
// quoted part.
TEST_F(FnCallTest, BadSignaturesAreRefusedWithTheReason) {
  const struct {
    const char *params;
    const char *msg;
  } cases[] = {
      {"int n[10:1]", "minimum of n (10) is above its maximum (1)"},
      {"int n[1:10:11]", "default of n (11) is outside its bounds"},
      {"scalar x[0:1] = 5", "default of x (5) is outside its bounds"},
      {"int n[1.5:3]", "must be a whole number"},
      {"bool b[2]", "must be 0 or 1"},
      {"bool b[0:1]", "too many fields"},
      {"scalar x[0:1:0.5:0]", "step of x must be above 0"},
      {"scalar x[a:1]", "minimum of x is not a number ('a')"},
      {"int k[1:2] {\"a\", \"b\", \"c\"}", "k has 3 value labels"},
      {"scalar k[1:2] {\"a\", \"b\"}", "value labels are for int parameters only"},
      {"int k[1:2] {a, b}", "must be quoted texts"},
      {"matrix M[1:2]", "only [null] may follow the matrix parameter M"},
      {"string *s", "a string parameter cannot be a pointer"},
      {"matrix *M = I(2)", "pointer parameter M may only default to null"},
      {"complex z", "unknown parameter type 'complex'"},
      {"scalar x \"open", "cannot read the description of x"},
      {"scalar x, scalar x", "parameter 'x' given twice"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    // The row is set into a function that is otherwise valid, so a refusal can come only from the
    // parameter list.
    std::string text =
        std::string("function scalar f(") + c.params + ")\n  return 1\nend function\n";
    UserFunction *fn = nullptr;
    EXPECT_NE(flow_define_function(text.c_str(), nullptr, 0, &fn), 0);
    // A refused definition must leave the caller's pointer null as well as return an error.
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(errmsg().find(c.msg), std::string::npos) << errmsg();
    // Nothing half-built may stay in the table. A leftover f would also be found by the rows that
    // follow, since they all use that name.
    EXPECT_EQ(get_user_function_by_name("f"), nullptr);
    // Without this, a row that failed without setting a message could pass on the text left by the
    // row before.
    vemzo_error_clear();
  }
  // The const rows show that assignments are checked when the body is parsed: the function is
  // refused without ever being called. Element assignment, an operator such as += and setting a
  // bundle member all count as assignment.
  const struct {
    const char *text;
    const char *msg;
  } whole[] = {
      {"function void f(scalar x) [must-assign]\nend function\n", "must-assign needs a function"},
      {"function scalar f(scalar x) [fast]\n return x\nend function\n", "unknown flag 'fast'"},
      {"function scalar f(const matrix M)\n  M[1] = 2\n  return 1\nend function\n",
       "const parameter M cannot be assigned to"},
      {"function scalar f(const matrix M)\n  M += 1\n  return 1\nend function\n",
       "const parameter M cannot be assigned to"},
      {"function scalar f(const bundle b)\n  b.k = 1\n  return 1\nend function\n",
       "const parameter b cannot be assigned to"},
  };
  for (const auto &c : whole) {
    SCOPED_TRACE(c.text);
    // No result pointer is passed here; the error code and the message are all that is checked.
    EXPECT_NE(flow_define_function(c.text, nullptr, 0, nullptr), 0);
    EXPECT_NE(errmsg().find(c.msg), std::string::npos) << errmsg();
    vemzo_error_clear();
  }
  // reading a const parameter, or comparing it, is fine
  define("function scalar g(const matrix M)\n  scalar t = M[1] == 2\n  return t\nend function\n");
}

TEST_F(FnCallTest, OneDefinitionOnlyAndNothingRuns) {
  // Each text breaks the rule of exactly one complete definition in its own way: none at all,
  // something after it, a second one, no end, one nested in another, or nothing in the text.
  const struct {
    const char *text;
    const char *msg;
  } bad[] = {
      {"scalar x = 1\n", "Expected a function definition"},
      {"function scalar f()\n return 1\nend function\nscalar side = 1\n", "Only one function"},
      {"function scalar f()\n return 1\nend function\nfunction scalar g()\n return 2\n"
       "end function\n",
       "Only one function"},
      {"function scalar f()\n return 1\n", "\"end function\" is missing"},
      {"function scalar f()\n function scalar g()\n end function\nend function\n",
       "cannot be defined inside a function"},
      {"", "the text is empty"},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(flow_define_function(c.text, nullptr, 0, nullptr), 0);
    EXPECT_NE(errmsg().find(c.msg), std::string::npos) << errmsg();
    // This matters most for the rows where f is complete and the trouble comes after it. The whole
    // text is refused, so even the good definition must not be registered.
    EXPECT_EQ(get_user_function_by_name("f"), nullptr);
    vemzo_error_clear();
  }
  // The statement that followed the definition in the second row would have created this variable,
  // had it been run.
  EXPECT_EQ(user_var_get_type_by_name("side"), 0);
  // comments around the definition are fine; the body is only parsed
  UserFunction *fn = define("# a leading comment\n/* and a\nblock one */\n"
                            "function void touch()\n  scalar touched = 1\nend function\n"
                            "# trailing\n");
  ASSERT_NE(fn, nullptr);
  // The body assigns touched, so a variable of that name would mean that the definition had
  // executed it.
  EXPECT_EQ(user_var_get_type_by_name("touched"), 0);
  EXPECT_EQ(get_user_function_by_name("touch"), fn);
}

TEST_F(FnCallTest, ArgumentsCheckedAgainstTheSignature) {
  // The weights keep the three arguments apart in one number. The defaults 5, 0.5 and 0 give 500 +
  // 5 + 0 = 505, while 2, 3 and 1 give 200 + 30 + 1 = 231.
  UserFunction *fn = define("function scalar f(int n[1:10:5], scalar x[0::0.5], bool b[0])\n"
                            "  return 100 * n + 10 * x + b\n"
                            "end function\n");
  // Neither parameter has a default, so leaving one out must fail, unlike with f above.
  UserFunction *need = define("function scalar g(scalar a, string s)\n  return a\nend function\n");
  ASSERT_NE(fn, nullptr);
  ASSERT_NE(need, nullptr);
  // Holds one argument with room for each kind of value. The type decides which of x, k and s is
  // read when it is pushed.
  struct Arg {
    int type;
    double x;
    int k;
    const char *s;
  };
  auto I = [](int type, int k) { return Arg{type, 0, k, nullptr}; };
  auto X = [](double x) { return Arg{TYPE_SCALAR, x, 0, nullptr}; };
  auto T = [](const char *s) { return Arg{TYPE_STRING, 0, 0, s}; };
  // An explicit null in an argument's place, which keeps the later arguments in their right
  // positions.
  const Arg NUL{TYPE_NONE, 0, 0, nullptr};
  // When err is 0 the result is compared and msg stays null; otherwise msg is searched for and
  // result is ignored. In the bool row 5 is turned into 1, giving 500 + 5 + 1 = 506.
  const struct {
    const char *what;
    UserFunction *fn;
    std::vector<Arg> args;
    int err;
    double result;
    const char *msg;
  } cases[] = {
      {"defaults used", fn, {}, 0, 505, nullptr},
      {"null takes the default", fn, {NUL}, 0, 505, nullptr},
      {"all given", fn, {I(TYPE_INT, 2), X(3), I(TYPE_BOOL, 1)}, 0, 231, nullptr},
      {"a scalar where an int is wanted", fn, {X(7)}, 0, 705, nullptr},
      {"bool made 0 or 1", fn, {NUL, NUL, X(5)}, 0, 506, nullptr},
      {"at the bounds", fn, {I(TYPE_INT, 10), X(0)}, 0, 1000, nullptr},
      {"below min",
       fn,
       {I(TYPE_INT, 0)},
       E_INVARG,
       0,
       "f: the argument n (0) is below its minimum 1"},
      {"above max",
       fn,
       {I(TYPE_INT, 11)},
       E_INVARG,
       0,
       "f: the argument n (11) is above its maximum 10"},
      {"below an open-ended min",
       fn,
       {NUL, X(-0.25)},
       E_INVARG,
       0,
       "the argument x (-0.25) is below its minimum 0"},
      {"not whole", fn, {X(2.5)}, E_INVARG, 0, "the argument n must be a whole number, got 2.5"},
      {"wrong type",
       fn,
       {T("five")},
       E_TYPES,
       0,
       "the argument n should be of type int, not string"},
      {"missing without default", need, {X(1)}, E_ARGS, 0, "g: argument 2 (s) is missing"},
      {"string given", need, {X(4), T("x")}, 0, 4, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FnCall *call = fncall_new(c.fn, 0);
    ASSERT_NE(call, nullptr);
    std::vector<Arg> args = c.args; // the pushes take pointers into these
    for (Arg &a : args) {
      // The push takes an untyped pointer, so it must fit the type code: a double for a scalar,
      // the characters themselves for a string, and an int for int and bool.
      void *v = a.type == TYPE_SCALAR   ? (void *)&a.x
                : a.type == TYPE_STRING ? (void *)a.s
                : a.type == TYPE_NONE   ? nullptr
                                        : (void *)&a.k;
      // Even the bad arguments are accepted at this point. Bounds, whole numbers and types are
      // checked when the function is executed.
      ASSERT_EQ(push_anon_function_arg(call, a.type, v), 0) << errmsg();
    }
    // Starts as NaN, which equals nothing, so a call that succeeds without writing its result
    // still fails the comparison.
    double r = NAN;
    int err = vemzo_function_exec(call, TYPE_SCALAR, dset, &r, prn);
    EXPECT_EQ(err, c.err) << errmsg();
    if (c.err == 0)
      EXPECT_EQ(r, c.result);
    else
      EXPECT_NE(errmsg().find(c.msg), std::string::npos) << errmsg();
    fncall_destroy(call);
    vemzo_error_clear();
  }
  // unknown call flags are refused rather than ignored
  EXPECT_EQ(fncall_new(need, 4), nullptr);
  EXPECT_NE(errmsg().find("flags 4 are not known"), std::string::npos) << errmsg();
  // one argument too many is refused when pushed
  FnCall *call = fncall_new(need, 0);
  double one = 1;
  // The list is made of pairs of type and value and ends with -1. Leaving out the end mark would
  // make the call read arguments that were not passed.
  EXPECT_EQ(push_function_args(call, TYPE_SCALAR, &one, TYPE_STRING, "a", -1), 0);
  // Both of g's parameters are taken by now, so this third value has nowhere to go. Unlike a bad
  // value, it is refused at the push and not at execution.
  EXPECT_EQ(push_anon_function_arg(call, TYPE_SCALAR, &one), E_ARGS);
  EXPECT_NE(errmsg().find("too many arguments"), std::string::npos) << errmsg();
  fncall_destroy(call);
}

TEST_F(FnCallTest, EachResultType) {
  // Gives x the values 1 to 4 and puts it in a list, for the series and list calls further down.
  ASSERT_EQ(run("nulldata 4\nseries x = index\nlist XL = x\n"), 0) << out();
  define("function scalar fs(scalar a)\n  return a / 4\nend function\n");
  define("function series fy(series y)\n  return y^2\nend function\n");
  define("function matrix fm(matrix m)\n  return m'\nend function\n");
  define("function string ft(string s)\n  return s ~ \"!\"\nend function\n");
  define("function list fl(list L)\n  return L\nend function\n");
  define("function bundle fb(scalar v)\n  bundle b = defbundle(\"v\", v, \"s\", \"t\")\n"
         "  return b\nend function\n");
  define("function strings fa(string s)\n  strings S = defarray(s, \"b\")\n  return S\n"
         "end function\n");
  define("function void fv(scalar v)\n  printf \"v=%g\\n\", v\nend function\n");
  // Looks up one of the functions defined above and starts a call with no flags. The caller must
  // destroy the result.
  auto call_of = [](const char *name) { return fncall_new(get_user_function_by_name(name), 0); };
  double a = 3, r = 0;
  FnCall *c = call_of("fs");
  push_anon_function_arg(c, TYPE_SCALAR, &a);
  // The last pointers follow the type asked for: a scalar is written into a double, while the
  // other types with a value set a pointer to a new object.
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  // 3 / 4 is exact in binary, so plain equality is enough.
  EXPECT_EQ(r, 0.75);
  fncall_destroy(c);

  // a series by number; the result is a new array of the dataset's length
  int xv = current_series_index(dset, "x");
  double *sq = nullptr;
  c = call_of("fy");
  // With TYPE_USERIES the value is a pointer to the series' number in the dataset and not to its
  // data.
  push_anon_function_arg(c, TYPE_USERIES, &xv);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SERIES, dset, &sq, prn), 0) << errmsg();
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(std::vector<double>(sq, sq + 4), (std::vector<double>{1, 4, 9, 16}));
  // The result belongs to the caller. Each type below has its own release call, and destroying the
  // FnCall does not stand in for it.
  g_free(sq);
  fncall_destroy(c);

  // A 2 by 1 column, so that the transpose returned by fm has a different shape, 1 by 2, and
  // cannot be mistaken for the argument handed back.
  Matrix *m = vemzo_matrix_alloc(2, 1);
  m->val[0] = 1;
  m->val[1] = 2;
  Matrix *mt = nullptr;
  c = call_of("fm");
  push_anon_function_arg(c, TYPE_MATRIX, m);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_MATRIX, dset, &mt, prn), 0) << errmsg();
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->rows, 1);
  EXPECT_EQ(mt->cols, 2);
  EXPECT_EQ(mt->val[1], 2);
  vemzo_matrix_free(mt);
  // The argument is still the caller's after the call and is freed apart from the result.
  vemzo_matrix_free(m);
  fncall_destroy(c);

  char *s = nullptr;
  c = call_of("ft");
  // The cast only drops const to fit the untyped parameter; ft builds a new string and leaves this
  // one as it is.
  push_anon_function_arg(c, TYPE_STRING, (void *)"hi");
  ASSERT_EQ(vemzo_function_exec(c, TYPE_STRING, dset, &s, prn), 0) << errmsg();
  EXPECT_STREQ(s, "hi!");
  g_free(s);
  fncall_destroy(c);

  int *l = nullptr;
  c = call_of("fl");
  push_function_arg(c, "XL", nullptr, TYPE_LIST, nullptr); // read from the named list
  ASSERT_EQ(vemzo_function_exec(c, TYPE_LIST, dset, &l, prn), 0) << errmsg();
  ASSERT_NE(l, nullptr);
  // A list is an int array with its length in element 0, so the first series number is in element
  // 1.
  EXPECT_EQ(l[0], 1);
  EXPECT_EQ(l[1], xv);
  g_free(l);
  fncall_destroy(c);

  Bundle *b = nullptr;
  c = call_of("fb");
  push_anon_function_arg(c, TYPE_SCALAR, &a);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_BUNDLE, dset, &b, prn), 0) << errmsg();
  ASSERT_NE(b, nullptr);
  // The value 3 went in as the argument v and comes back as a member, which shows that the bundle
  // was filled inside the function and outlived it.
  EXPECT_EQ(vemzo_bundle_get_scalar(b, "v", nullptr), 3);
  EXPECT_STREQ(vemzo_bundle_get_string(b, "s"), "t");
  vemzo_bundle_destroy(b);
  fncall_destroy(c);

  VArray *arr = nullptr;
  c = call_of("fa");
  push_anon_function_arg(c, TYPE_STRING, (void *)"a");
  ASSERT_EQ(vemzo_function_exec(c, TYPE_STRINGS, dset, &arr, prn), 0) << errmsg();
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(vemzo_array_n_elements(arr), 2);
  EXPECT_STREQ(vemzo_array_get_string(arr, 0), "a");
  vemzo_array_destroy(arr);
  fncall_destroy(c);

  // a void function prints into the given buffer; asking it for a value fails
  c = call_of("fv");
  push_anon_function_arg(c, TYPE_SCALAR, &a);
  // For a void function the type is TYPE_NONE and there is no place for a result, hence the null.
  ASSERT_EQ(vemzo_function_exec(c, TYPE_NONE, dset, nullptr, prn), 0) << errmsg();
  EXPECT_EQ(out(), "v=3\n");
  // The same call object, with its argument still in place, is executed again; only the type asked
  // for has changed.
  EXPECT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), E_TYPES);
  EXPECT_NE(errmsg().find("fv returns nothing, not scalar"), std::string::npos) << errmsg();
  fncall_destroy(c);
  // a scalar function asked for a matrix is refused too
  c = call_of("fs");
  push_anon_function_arg(c, TYPE_SCALAR, &a);
  EXPECT_EQ(vemzo_function_exec(c, TYPE_MATRIX, dset, &mt, prn), E_TYPES);
  fncall_destroy(c);
}

// The checks run in order on shared values: the script part defines bump, the C part reuses it,
// and the second C call starts from what the first one left behind.
TEST_F(FnCallTest, PointerArgumentsChangeTheCallersObject) {
  // from a script: &name, and the function's changes come back
  ASSERT_EQ(run("function void bump(matrix *M, scalar *k, bundle *b, scalar by[1])\n"
                "  M = M + by\n  k = k * 2\n  b.seen = 1\n"
                "end function\n"
                "matrix A = {1, 2}\nscalar K = 5\nbundle B = defbundle(\"x\", 1)\n"
                "bump(&A, &K, &B, 10)\n"
                "scalar a2 = A[2]\nscalar bseen = B.seen\n"),
            0)
      << out();
  // 2 + 10 for the second element of A. K below is 5 * 2.
  EXPECT_EQ(scalar("a2"), 12);
  EXPECT_EQ(scalar("K"), 10);
  EXPECT_EQ(scalar("bseen"), 1);
  // a pointer parameter given a plain value is refused with the way to write it
  EXPECT_NE(run("bump(A, &K, &B)\n"), 0);
  EXPECT_TRUE(has("is a pointer: give it as &name")) << out();
  vemzo_error_clear();
  // from C: the caller's own bundle and scalar are written in place
  UserFunction *fn = get_user_function_by_name("bump");
  Matrix *m = vemzo_matrix_alloc(1, 1);
  double k = 1.5;
  Bundle *b = vemzo_bundle_new();
  FnCall *c = fncall_new(fn, 0);
  // Only three of the four arguments are pushed, so by takes its default of 1.
  ASSERT_EQ(push_function_args(c, TYPE_MATRIX_REF, m, TYPE_SCALAR_REF, &k, TYPE_BUNDLE_REF, b, -1),
            0);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_NONE, dset, nullptr, prn), 0) << errmsg();
  EXPECT_EQ(m->val[0], 1); // 0 + the default step of 1
  // 1.5 * 2, written into the local variable itself.
  EXPECT_EQ(k, 3);
  EXPECT_EQ(vemzo_bundle_get_scalar(b, "seen", nullptr), 1);
  fncall_destroy(c);
  // plain objects given for pointer parameters are written back just as well
  c = fncall_new(fn, 0);
  // The types are now the plain ones, not the _REF ones. The objects carry on from the first call:
  // the matrix goes from 1 to 2 and k from 3 to 6.
  ASSERT_EQ(push_function_args(c, TYPE_MATRIX, m, TYPE_SCALAR, &k, TYPE_BUNDLE, b, -1), 0);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_NONE, dset, nullptr, prn), 0) << errmsg();
  EXPECT_EQ(m->val[0], 2);
  EXPECT_EQ(k, 6);
  fncall_destroy(c);
  // Both calls have been destroyed by now and the objects are still alive: passing them did not
  // hand them over.
  vemzo_matrix_free(m);
  vemzo_bundle_destroy(b);
  // an optional argument left out is an empty value of its type
  define("function scalar size(matrix M[null], string s[null], list L[null])\n"
         "  return rows(M) + strlen(s) + nelem(L)\nend function\n");
  // The empty values count as 0 rows, 0 characters and 0 elements, so the first call gives 0. The
  // second skips M with null and adds only the 2 characters of "ab".
  ASSERT_EQ(run("scalar z0 = size()\nscalar z1 = size(null, \"ab\")\n"), 0) << out();
  EXPECT_EQ(scalar("z0"), 0);
  EXPECT_EQ(scalar("z1"), 2);
  // an automatic argument left to the function (the dialogs write "null")
  // arrives as a missing value
  define("function scalar pos(int k[$xlist])\n  return missing(k)\nend function\n");
  ASSERT_EQ(run("scalar auto1 = pos(null)\nscalar auto2 = pos(3)\n"), 0) << out();
  EXPECT_EQ(scalar("auto1"), 1);
  EXPECT_EQ(scalar("auto2"), 0);
  // an array through a pointer
  ASSERT_EQ(run("function void addone(strings *S)\n  S = defarray(S[1], \"z\")\n"
                "end function\nstrings SS = defarray(\"a\")\naddone(&SS)\n"
                "scalar nss = nelem(SS)\n"),
            0)
      << out();
  // The function replaced the whole array, with its old first element and "z", and did not just
  // change an element. The caller's SS must therefore take on the new length.
  EXPECT_EQ(scalar("nss"), 2);
}

TEST_F(FnCallTest, PrivateFunctionsOnlyFromTheirPackage) {
  // package a: a public function over a private helper; package b: its own
  // private helper of the same name, named for a role of the package
  define("function scalar helper(scalar x)\n  return x + 1\nend function\n");
  // The two helpers give different answers, x + 1 and -x, so the result of api shows which of them
  // it called.
  define("function scalar api(scalar x)\n  return helper(x) * 2\nend function\n");
  std::string dir = make_test_dir("fncall_private");
  // The package call takes its names as char pointers that are not const, so they need writable
  // arrays and not string literals.
  char api_name[] = "api", helper_name[] = "helper";
  char *pub[] = {api_name}, *priv[] = {helper_name};
  int err = 0;
  // Building the package takes api and helper out of the free functions. That must come before the
  // next helper is defined, or the new text would meet a free function of the same name.
  FunctionPackage *pa = function_package_new((dir + "/pa.vpk").c_str(), pub, 1, priv, 1, &err);
  ASSERT_NE(pa, nullptr) << errmsg();
  define("function scalar helper(scalar x[1])\n  return -x\nend function\n");
  define("function scalar bapi()\n  return helper()\nend function\n");
  char bapi_name[] = "bapi";
  char *bpub[] = {bapi_name};
  // The same priv array is used again: the name now picks out the new helper, as the first one
  // already belongs to pa.
  FunctionPackage *pb = function_package_new((dir + "/pb.vpk").c_str(), bpub, 1, priv, 1, &err);
  ASSERT_NE(pb, nullptr) << errmsg();
  // Gives helper a named role in pb. This is what allows the direct call to it further down, while
  // the helper of pa, which has no role, is refused.
  ASSERT_EQ(function_package_set_properties(pb, "gui-precheck", "helper", nullptr), 0) << errmsg();
  UserFunction *helper = get_function_from_package("helper", pa);
  UserFunction *pubfn = get_function_from_package("api", pa);
  UserFunction *other = get_function_from_package("helper", pb);
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(pubfn, nullptr);
  ASSERT_NE(other, nullptr);
  // One name and two packages must lead to two separate functions.
  EXPECT_NE(helper, other);
  EXPECT_EQ(vemzo_function_get_package(helper), pa);
  EXPECT_EQ(vemzo_function_is_private(helper), 1);
  EXPECT_EQ(vemzo_function_is_private(pubfn), 0);
  EXPECT_EQ(get_function_from_package("api", pb), nullptr);
  // from outside: not reachable by name, refused when called
  EXPECT_EQ(get_user_function_by_name("helper"), nullptr);
  EXPECT_EQ(get_user_function_by_name("api"), pubfn);
  // From a script the private name is treated as unknown, though the message still explains why.
  EXPECT_EQ(run("scalar h = helper(1)\n"), E_UNKVAR);
  EXPECT_TRUE(has("helper is private to its package")) << out();
  vemzo_error_clear();
  double x = 1, r = 0;
  FnCall *c = fncall_new(helper, 0);
  push_anon_function_arg(c, TYPE_SCALAR, &x);
  // Holding a pointer to the function is not enough: the check is made on execution, and the C
  // caller gets E_DATA where the script got E_UNKVAR.
  EXPECT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), E_DATA);
  EXPECT_NE(errmsg().find("private to its package"), std::string::npos) << errmsg();
  fncall_destroy(c);
  // from inside the package: allowed, and its own helper is the one used
  ASSERT_EQ(run("scalar viaapi = api(1)\n"), 0) << out();
  // (1 + 1) * 2 = 4 through pa's own helper. The helper of pb would have given -1 * 2 = -2.
  EXPECT_EQ(scalar("viaapi"), 4);
  c = fncall_new(pubfn, 0);
  push_anon_function_arg(c, TYPE_SCALAR, &x);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  EXPECT_EQ(r, 4);
  fncall_destroy(c);
  // the program may call a private function the package names for a role
  c = fncall_new(other, 0);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  // No argument was pushed, so x takes its default of 1 and the result is -1.
  EXPECT_EQ(r, -1);
  fncall_destroy(c);
  // the table lists all four, the private ones included
  EXPECT_EQ(n_user_functions(), 4);
  EXPECT_EQ(n_free_functions(), 0);
  int seen_private = 0;
  for (int i = 0; i < n_user_functions(); i++) {
    UserFunction *f = get_user_function_by_index(i);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(user_function_name_by_index(i), user_function_get_name(f));
    seen_private += vemzo_function_is_private(f);
  }
  EXPECT_EQ(seen_private, 2);
  // Indices run from 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(get_user_function_by_index(4), nullptr);
  // The name alone would be ambiguous with two helpers in the table, so the package is part of the
  // lookup.
  EXPECT_EQ(get_user_function_by_index(user_function_index_by_name("helper", pb)), other);
  // removing a package's functions leaves the other package's alone
  flow_delete_package_functions(pa);
  EXPECT_EQ(get_user_function_by_name("api"), nullptr);
  EXPECT_EQ(get_function_from_package("helper", pb), other);
  // bapi and its helper are left.
  EXPECT_EQ(n_user_functions(), 2);
  // Drops the packages made here, so that they do not reach the tests that follow.
  function_packages_clear();
}

TEST_F(FnCallTest, FunctionsMoveBetweenPackagesAndFreedom) {
  UserFunction *f = define("function scalar f(scalar x)\n  return x\nend function\n");
  EXPECT_EQ(n_free_functions(), 1);
  // The last argument makes the function private to its new owner.
  ASSERT_EQ(user_function_set_package(f, PKG_A, 1), 0);
  EXPECT_EQ(get_user_function_by_name("f"), nullptr); // private now
  EXPECT_EQ(get_function_from_package("f", PKG_A), f);
  EXPECT_EQ(n_free_functions(), 0);
  // a package holds one function of a name
  UserFunction *g = define("function scalar f(scalar x)\n  return 2 * x\nend function\n");
  // The refused move leaves g free, which is what sets up the clash in the next step.
  EXPECT_EQ(user_function_set_package(g, PKG_A, 0), E_EXISTS);
  // released, f takes its name back from the free one
  ASSERT_EQ(user_function_set_package(f, nullptr, 0), 0);
  EXPECT_EQ(get_user_function_by_name("f"), f);
  // a function defined while a package is current joins it, replacing its
  // namesake but keeping what the package said of it
  ASSERT_EQ(user_function_set_package(f, PKG_B, 1), 0);
  user_function_set_help(f, "Doubles nothing.");
  // From here on, definitions run from a script go to PKG_B. The setting is global, so it has to
  // be set back to null as soon as the script has run.
  set_current_function_package(PKG_B);
  EXPECT_EQ(get_current_function_package(), PKG_B);
  ASSERT_EQ(run("function scalar f(scalar x)\n  return 3 * x\nend function\n"), 0) << out();
  set_current_function_package(nullptr);
  // Looked up afresh, since the old pointer f refers to the definition that was just replaced. The
  // private mark and the help text are expected on the new one.
  UserFunction *f2 = get_function_from_package("f", PKG_B);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(vemzo_function_is_private(f2), 1);
  EXPECT_STREQ(user_function_get_help(f2), "Doubles nothing.");
  // The remaining f belongs to PKG_B, so by its plain name there is nothing to delete.
  EXPECT_EQ(user_function_delete("f"), E_UNKVAR); // only a free function may be deleted so
}

TEST_F(FnCallTest, PrintedCodeDefinesTheSameFunction) {
  // The body is written without any indentation on purpose: the spaces expected below can then
  // come only from the printing code.
  UserFunction *fn = define("function scalar clip(scalar x[0:1:0.5:0.1] \"Share\",\n"
                            "    int k[1:2:1] {\"lower\", \"upper\"}) [noprint]\n"
                            "if x > 0.5\nloop i = 1..k\nx = x - 0.1\nendloop\n"
                            "else\nx = x + 0\nendif\nreturn x\nend function\n");
  ASSERT_NE(fn, nullptr);
  PrintBuffer *code = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  // Given 2, the code comes out with two spaces for each level: the if at two, the loop at four
  // and the loop's body at six.
  vemzo_function_print_code(fn, 2, code);
  // Copied into a std::string before the buffer is destroyed, because the text belongs to the
  // buffer.
  std::string text = vemzo_print_get_buffer(code);
  vemzo_print_destroy(code);
  EXPECT_NE(text.find("\n  if x > 0.5\n    loop i = 1..k\n      x = x - 0.1\n    endloop\n"
                      "  else\n"),
            std::string::npos)
      << text;
  // The original is removed first, so that what is checked next can come only from the printed
  // text. fn must not be used after this.
  user_function_delete("clip");
  UserFunction *again = define(text);
  ASSERT_NE(again, nullptr);
  // An exact comparison: the step must be printed so that it reads back as the same number.
  EXPECT_EQ(fn_param_step(again, 0), 0.1);
  EXPECT_STREQ(fn_param_descrip(again, 0), "Share");
  int n = 0;
  EXPECT_STREQ(fn_param_value_labels(again, 1, &n)[1], "upper");
  EXPECT_EQ(user_func_is_noprint(again), 1);
  double x = 0.9, r = 0;
  FnCall *c = fncall_new(again, 0);
  push_anon_function_arg(c, TYPE_SCALAR, &x);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  // 0.9 is above 0.5 and k defaults to 1, so the loop runs once and takes off 0.1. A tolerance is
  // needed because neither number is exact in binary.
  EXPECT_NEAR(r, 0.8, 1e-12);
  fncall_destroy(c);
  // the help names each parameter with its bounds, default and labels
  PrintBuffer *h = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  user_function_set_help(again, "Pulls a share down.");
  ASSERT_EQ(user_function_help("clip", 0, h), 0);
  std::string help = vemzo_print_get_buffer(h);
  vemzo_print_destroy(h);
  for (const char *want : {"Function: clip\n", "  x (scalar, 0 to 1, default 0.5): Share\n",
                           "  k (int, 1 to 2, default 1)\n", "      2 = upper\n",
                           "Return value: scalar\n", "\nPulls a share down.\n"})
    EXPECT_NE(help.find(want), std::string::npos) << want << "\n" << help;
  // The name is refused before any printing, so the null buffer does no harm.
  EXPECT_EQ(user_function_help("nosuch", 0, nullptr), E_UNKVAR);
}

// Help options: M asks for text a mark-up viewer shows (plain text is),
// G the package's dialog help in place of the function's own; others are
// refused rather than ignored.
TEST_F(FnCallTest, HelpOptionsGiveTheDialogHelpOrAreRefused) {
  UserFunction *fn = define("function scalar twice(scalar x)\n  return 2 * x\nend function\n");
  ASSERT_NE(fn, nullptr);
  user_function_set_help(fn, "Doubles x.");
  // Uses a new buffer for each request, so the texts can be compared whole, and copies the text
  // out before the buffer goes.
  auto help = [](int opt, int *err) {
    PrintBuffer *h = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    *err = user_function_help("twice", opt, h);
    std::string t = vemzo_print_get_buffer(h);
    vemzo_print_destroy(h);
    return t;
  };
  int err = 0;
  // Serves as the reference text for the two option checks that follow, while the function is
  // still free.
  std::string plain = help(0, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(help(vemzo_opt('M'), &err), plain);
  EXPECT_EQ(help(vemzo_opt('G'), &err), plain) << "a free function has no dialog help";
  // Only the error code matters here, so the returned text is dropped.
  help(vemzo_opt('X'), &err);
  EXPECT_EQ(err, E_BADOPT);

  std::string dir = make_test_dir("fncall_help");
  char name[] = "twice";
  char *pub[] = {name};
  FunctionPackage *pkg = function_package_new((dir + "/tw.vpk").c_str(), pub, 1, nullptr, 0, &err);
  ASSERT_NE(pkg, nullptr) << errmsg();
  // The dialog help is a property of the package, while "Doubles x." stays with the function. The
  // checks below depend on the two being kept apart.
  ASSERT_EQ(function_package_set_properties(pkg, "gui-help", "Fill in x and press OK.", nullptr), 0)
      << errmsg();
  // Options are bits and may be joined: M does not get in the way of G.
  std::string gui = help(vemzo_opt('M') | vemzo_opt('G'), &err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(gui.find("\nFill in x and press OK.\n"), std::string::npos) << gui;
  EXPECT_EQ(gui.find("Doubles x."), std::string::npos) << gui;
  // Without G the function's own help is still given, so the dialog help takes its place only on
  // request.
  EXPECT_NE(help(0, &err).find("Doubles x."), std::string::npos);
}

TEST_F(FnCallTest, FullDataAccessWidensTheSampleForTheCall) {
  // x runs from 1 to 10, but the sample leaves only observations 3 to 5 in use.
  ASSERT_EQ(run("nulldata 10\nseries x = index\nsmpl 3 5\n"), 0) << out();
  UserFunction *fn = define("function scalar tot(series y)\n  return sum(y)\nend function\n");
  int xv = current_series_index(dset, "x");
  double r = 0;
  FnCall *c = fncall_new(fn, 0);
  push_anon_function_arg(c, TYPE_USERIES, &xv);
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  EXPECT_EQ(r, 3 + 4 + 5);
  allow_full_data_access(1);
  // The same call is executed again with only the switch changed, so the difference in the sum can
  // come only from the wider sample: 1 + 2 + ... + 10 = 55.
  ASSERT_EQ(vemzo_function_exec(c, TYPE_SCALAR, dset, &r, prn), 0) << errmsg();
  EXPECT_EQ(r, 55);
  // Switched off before the sample is checked, and again in TearDown in case an ASSERT above ends
  // the test early.
  allow_full_data_access(0);
  fncall_destroy(c);
  // the caller's sample is back
  EXPECT_EQ(dset->sample_first, 2);
  EXPECT_EQ(dset->sample_last, 4);
}

// Needs no dataset or function table, so it does without the fixture.
TEST(FnTypes, NamesAndCompatibility) {
  // 0 means that the words name no parameter type, which includes a pointer to a string. The space
  // before the star is optional.
  const struct {
    const char *word;
    int type;
  } words[] = {{"scalar", TYPE_SCALAR},      {"series", TYPE_SERIES}, {"matrix *", TYPE_MATRIX_REF},
               {"bundle*", TYPE_BUNDLE_REF}, {"int", TYPE_INT},       {"strings", TYPE_STRINGS},
               {"list", TYPE_LIST},          {"string *", 0},         {"complex", 0}};
  for (const auto &w : words)
    EXPECT_EQ(vemzo_type_from_string(w.word), w.type) << w.word;
  // every parameter type's printed name reads back as that type
  const int all_types[] = {TYPE_BOOL,         TYPE_INT,         TYPE_OBS,        TYPE_LIST,
                           TYPE_SCALAR,       TYPE_STRING,      TYPE_SERIES,     TYPE_MATRIX,
                           TYPE_BUNDLE,       TYPE_ARRAY,       TYPE_SCALAR_REF, TYPE_SERIES_REF,
                           TYPE_MATRIX_REF,   TYPE_BUNDLE_REF,  TYPE_STRINGS,    TYPE_MATRICES,
                           TYPE_BUNDLES,      TYPE_LISTS,       TYPE_ARRAYS,     TYPE_STRINGS_REF,
                           TYPE_MATRICES_REF, TYPE_BUNDLES_REF, TYPE_LISTS_REF,  TYPE_ARRAYS_REF};
  // Guards the two directions against drifting apart: a type whose printed name the parser does
  // not know would make printed function code unreadable.
  for (int t : all_types)
    EXPECT_EQ(vemzo_type_from_string(vemzo_type_get_name(t)), t) << vemzo_type_get_name(t);
  // The first type is the one wanted and the second the one given; 0 means that they fit. A plain
  // matrix fits a matrix pointer, which the calls from C with plain objects rely on.
  EXPECT_EQ(vemzo_type_mismatch(TYPE_SCALAR, TYPE_INT), 0);
  EXPECT_EQ(vemzo_type_mismatch(TYPE_SERIES, TYPE_USERIES), 0);
  EXPECT_EQ(vemzo_type_mismatch(TYPE_LIST, TYPE_USERIES), 0);
  EXPECT_EQ(vemzo_type_mismatch(TYPE_MATRIX_REF, TYPE_MATRIX), 0);
  EXPECT_EQ(vemzo_type_mismatch(TYPE_STRINGS, TYPE_ARRAY), 0);
  EXPECT_NE(vemzo_type_mismatch(TYPE_SCALAR, TYPE_STRING), 0);
  EXPECT_NE(vemzo_type_mismatch(TYPE_MATRIX, TYPE_SERIES), 0);
  // A general array fits a parameter of type strings, but an array known to hold matrices does
  // not.
  EXPECT_NE(vemzo_type_mismatch(TYPE_STRINGS, TYPE_MATRICES), 0);
}
