// Lists as text, named lists and user variables as records, as the programs'
// windows and dialogs call them.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <vemzo/strings.h>

namespace {

// Takes ownership of s: the text is copied out and the buffer freed with g_free, so a call can be
// compared inline without a leak. Null turns into "(null)", since building a std::string from a
// null pointer is undefined; a failed call then shows up as a plain mismatch.
std::string take(char *s) {
  std::string r = s ? s : "(null)";
  g_free(s);
  return r;
}

// list[0] holds the number of terms and the terms follow from list[1], so {3, 1, 2, 5} gives 1, 2,
// 5. Null and a list with no terms both come out empty; a test that must tell them apart has to
// check the pointer itself.
std::vector<int> terms(const int *list) {
  std::vector<int> r;
  if (list != nullptr)
    r.assign(list + 1, list + 1 + list[0]);
  return r;
}

// Deleter for ListPtr, so lists are released even when a failing ASSERT leaves the test body
// early.
struct ListFree {
  void operator()(int *l) const { vemzo_list_free(l); }
};
using ListPtr = std::unique_ptr<int, ListFree>;

} // namespace

TEST_F(GenrTest, ListsToTextAndBack) {
  make_quarterly(4);
  add_series("y", {1, 2, 3, 4});
  add_series("z", {4, 3, 2, 1});
  int err = -1;
  // Commas and spaces both separate names, and the semicolon becomes the VEMZO_LISTSEP term. The
  // numbers follow the order in which the series were made: const 0, x 1, y 2, z 3.
  ListPtr l(vemzo_list_from_varnames("y, x z ; const", d, &err));
  ASSERT_EQ(err, 0);
  EXPECT_EQ(terms(l.get()), (std::vector<int>{2, 1, 3, VEMZO_LISTSEP, 0}));
  // The plain form puts a space before the first name too; the compact form has none. Its third
  // argument picks the separator, 0 for spaces and 1 for commas.
  EXPECT_EQ(take(vemzo_list_to_string(l.get(), d, &err)), " y x z ; const");
  EXPECT_EQ(take(vemzo_list_to_compact_string(l.get(), d, 0, &err)), "y x z ; const");
  ListPtr plain(vemzo_consecutive_list_new(1, 3));
  EXPECT_EQ(take(vemzo_list_to_compact_string(plain.get(), d, 1, &err)), "x, y, z");
  ListPtr empty(vemzo_null_list());
  EXPECT_EQ(take(vemzo_list_to_string(empty.get(), d, &err)), "");
  EXPECT_EQ(err, 0);

  // A term that is no series, an unknown name.
  int bad[] = {2, 1, 9};
  // The count is 2 and the terms are 1 and 9, but the dataset ends at series 3. The whole call
  // fails instead of printing the part that is valid.
  EXPECT_EQ(vemzo_list_to_string(bad, d, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("series 9"), std::string::npos);
  EXPECT_EQ(vemzo_list_from_varnames("x nosuch", d, &err), nullptr);
  EXPECT_EQ(err, E_UNKVAR);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("nosuch"), std::string::npos);
}

TEST_F(GenrTest, IntegerAndLagListTexts) {
  struct Case {
    const char *text;
    int err;
    std::vector<int> want;
  } cases[] = {
      {"1 2 4", 0, {1, 2, 4}},       {"1,4", 0, {1, 4}},
      {" {1, 3 ,5} ", 0, {1, 3, 5}}, {"", 0, {}},
      {"-2 0 7", 0, {-2, 0, 7}},     {"1 ; 2", 0, {1, VEMZO_LISTSEP, 2}},
      {"1 x", E_PARSE, {}},          {"1.5", E_PARSE, {}},
      {"99999999999", E_PARSE, {}},  {"{1 2", E_UNBAL, {}},
      {"{1} 2", E_UNBAL, {}},
  };
  // Failing texts expect both an error code and no terms. Separators may be mixed, as in " {1, 3
  // ,5} ", but braces must enclose the whole text, so "{1} 2" is refused as unbalanced.
  for (const Case &c : cases) {
    int err = -1;
    ListPtr l(vemzo_list_from_string(c.text, &err));
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(terms(l.get()), c.want) << c.text;
    // terms() gives an empty vector for both "" and a failed parse, so this line tells them apart:
    // "" must return a real list with no terms, an error must return null.
    EXPECT_EQ(l == nullptr, c.err != 0) << c.text;
  }
  int err = -1;
  ListPtr lags(vemzo_list_from_string("1,2,4", &err));
  EXPECT_EQ(take(vemzo_list_to_lags_string(lags.get(), &err)), "{1 2 4}");
  // Two terms, lags 1 and 0. The zero lag is refused with E_INVARG, while a list without terms
  // gives E_DATA, so the two causes stay distinct.
  int zero[] = {2, 1, 0};
  EXPECT_EQ(vemzo_list_to_lags_string(zero, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
  ListPtr none(vemzo_null_list());
  EXPECT_EQ(vemzo_list_to_lags_string(none.get(), &err), nullptr);
  EXPECT_EQ(err, E_DATA);
}

TEST_F(GenrTest, RememberedListsWorkInFormulasAndPrivateOnesStayOutOfListings) {
  make_quarterly(4);
  add_series("y", {2, 4, 6, 8});
  ListPtr l(vemzo_consecutive_list_new(1, 2));
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(remember_list(l.get(), "L", prn), 0);
  // The same pointer is passed twice and still freed by ListPtr at the end, so the caller keeps
  // ownership of l. The second call finds L taken and replaces it, which changes the message but
  // not the count of lists.
  ASSERT_EQ(remember_list(l.get(), "L", prn), 0);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "Added list L\nReplaced list L\n");
  vemzo_print_destroy(prn);
  EXPECT_DOUBLE_EQ(scalar("nelem(L)"), 2);
  EXPECT_DOUBLE_EQ(scalar("L[2]"), 2); // the number of y
  EXPECT_EQ(n_user_lists(), 1);

  // Refused: a bad name, a name that holds a scalar.
  EXPECT_EQ(remember_list(l.get(), "2L", nullptr), E_BADNAME);
  ASSERT_EQ(gen("scalar k = 1"), 0);
  EXPECT_EQ(remember_list(l.get(), "k", nullptr), E_TYPES);
  EXPECT_DOUBLE_EQ(scalar("k"), 1);

  ASSERT_EQ(user_var_privatize_by_name("L"), 0);
  EXPECT_EQ(n_user_lists(), 0);
  int n = -1;
  g_strfreev(user_var_names_for_type(TYPE_LIST, &n));
  EXPECT_EQ(n, 0);
  EXPECT_DOUBLE_EQ(scalar("nelem(L)"), 2); // still there for the program's commands
  EXPECT_EQ(user_var_privatize_by_name("nosuch"), E_UNKVAR);
}

namespace {

// Kept at file level because record_event gets no context argument to reach a local vector. It
// outlives a test, so it has to be cleared before the callback is set.
std::vector<std::string> events;
// Logs an event as sign, name and type, such as "+B:bundle". For UV_DELETE the callback must
// remove the variable itself and return the outcome; the entry is written first, while the name
// still resolves.
int record_event(const char *name, int type, int event) {
  events.push_back(std::string(event == UV_ADDED ? "+" : "-") + name + ":" +
                   vemzo_type_get_name(type));
  return event == UV_DELETE ? user_var_delete(get_user_var_by_name(name)) : 0;
}
int scalar_edits = 0;
void count_scalar_edit(void) {
  scalar_edits++;
}

} // namespace

TEST_F(GenrTest, UserVariableRecordsAndCallbacks) {
  ASSERT_EQ(gen("matrix M = {1, 2; 3, 4}"), 0);
  ASSERT_EQ(gen("scalar b = 2"), 0);
  ASSERT_EQ(gen("scalar a = 1"), 0);
  UserVar *uv = get_user_var_by_name("M");
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(user_var_get_type(uv), TYPE_MATRIX);
  EXPECT_EQ(user_var_get_level(uv), 0);
  // This is the stored matrix, not a copy: the lookup by address below finds the same record. The
  // test must therefore not free it.
  Matrix *m = static_cast<Matrix *>(user_var_get_value(uv));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->rows, 2);
  EXPECT_EQ(get_user_var_by_data(m), uv);
  EXPECT_EQ(get_user_var_of_type_by_name("M", TYPE_SCALAR), nullptr);

  // A rename keeps the record; a taken or bad name is refused.
  ASSERT_EQ(user_var_set_name(uv, "M2"), 0);
  EXPECT_STREQ(user_var_get_name(uv), "M2");
  EXPECT_EQ(get_user_var_by_name("M2"), uv);
  EXPECT_EQ(get_user_var_by_name("M"), nullptr);
  EXPECT_EQ(user_var_set_name(uv, "a"), E_EXISTS);
  EXPECT_EQ(user_var_set_name(uv, "9z"), E_BADNAME);
  EXPECT_EQ(scalar("M2[2,1]"), 3);

  // The list comes back sorted by name: b was created before a, yet a is first.
  GList *scalars = user_var_list_for_type(TYPE_SCALAR);
  ASSERT_EQ(g_list_length(scalars), 2u);
  EXPECT_STREQ(user_var_get_name(static_cast<UserVar *>(scalars->data)), "a");
  EXPECT_DOUBLE_EQ(user_var_get_scalar_value(static_cast<UserVar *>(scalars->next->data)), 2);
  // Frees the list nodes but not the records they point to, which stay in the store; a is read
  // again below.
  g_list_free(scalars);

  double *x = g_new(double, 1);
  *x = 5;
  EXPECT_EQ(user_var_add("a", TYPE_SCALAR, x), E_EXISTS); // x is freed
  EXPECT_DOUBLE_EQ(scalar("a"), 1);

  events.clear();
  set_user_var_callback(record_event);
  set_scalar_edit_callback(count_scalar_edit);
  scalar_edits = 0;
  ASSERT_EQ(gen("bundle B"), 0) << vemzo_errmsg_get();
  ASSERT_EQ(gen("scalar a = 7"), 0);
  ASSERT_EQ(user_var_delete_by_name("B", nullptr), 0);
  ASSERT_EQ(user_var_delete_by_name("a", nullptr), 0);
  // the executor's temporaries come and go untold
  ASSERT_EQ(gen("bundle vzbtmp7 = _(k = 1)"), 0);
  ASSERT_EQ(user_var_delete_by_name("vzbtmp7", nullptr), 0);
  // Both callbacks are global, so they are removed before the checks to keep later tests from
  // calling into this one's counters. The scalar a shows up in scalar_edits and not in events.
  set_user_var_callback(nullptr);
  set_scalar_edit_callback(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"+B:bundle", "-B:bundle"}));
  EXPECT_EQ(scalar_edits, 2); // a changed, a deleted
  EXPECT_EQ(user_var_get_type_by_name("B"), 0);
}

TEST_F(GenrTest, BundleAndArrayMembersOfEachType) {
  Bundle *b = vemzo_bundle_new();
  int three[] = {3, 1, 2, 5};
  ASSERT_EQ(vemzo_bundle_set_int(b, "n", 7), 0);
  ASSERT_EQ(vemzo_bundle_set_scalar(b, "x", 2.5), 0);
  ASSERT_EQ(vemzo_bundle_set_list(b, "L", three), 0);
  Bundle *inner = vemzo_bundle_new();
  ASSERT_EQ(vemzo_bundle_set_string(inner, "s", "in"), 0);
  ASSERT_EQ(vemzo_bundle_set_bundle(b, "b", inner), 0);
  vemzo_bundle_destroy(inner); // b holds its own copy
  // A bundle cannot be made a member of itself.
  EXPECT_EQ(vemzo_bundle_set_bundle(b, "self", b), E_INVARG);

  int err = -1;
  EXPECT_EQ(vemzo_bundle_get_int(b, "n", &err), 7);
  EXPECT_EQ(err, 0);
  // A stored 2.5 is not truncated to an int. The result is 0 for a wrong type and for a missing
  // key alike, so callers have to look at err to know whether a 0 is real.
  EXPECT_EQ(vemzo_bundle_get_int(b, "x", &err), 0);
  EXPECT_EQ(err, E_TYPES);
  EXPECT_EQ(vemzo_bundle_get_int(b, "none", &err), 0);
  EXPECT_EQ(err, E_NOTFOUND);
  EXPECT_EQ(terms(vemzo_bundle_get_list(b, "L")), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(vemzo_bundle_get_list(b, "n"), nullptr);
  EXPECT_STREQ(vemzo_bundle_get_string(vemzo_bundle_get_bundle(b, "b"), "s"), "in");
  int n = 0;
  // Keys are sorted with capitals before lower case, so L, b, n, x, and a null pointer closes the
  // array at keys[4].
  char **keys = vemzo_bundle_get_keys(b, &n);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(keys[0], "L");
  EXPECT_STREQ(keys[1], "b");
  EXPECT_STREQ(keys[3], "x");
  EXPECT_EQ(keys[4], nullptr);
  g_strfreev(keys);
  // a copy is deep: the member bundle of the copy is its own
  Bundle *c = vemzo_bundle_copy(b);
  EXPECT_NE(vemzo_bundle_get_bundle(c, "b"), vemzo_bundle_get_bundle(b, "b"));
  vemzo_bundle_destroy(c);
  vemzo_bundle_destroy(b);

  ASSERT_EQ(gen("matrices A = defarray({1, 2}, {3})"), 0) << vemzo_errmsg_get();
  VArray *a = get_array_by_name("A");
  ASSERT_NE(a, nullptr);
  // Members are counted from 0 here, unlike in formulas: index 1 is {3} and index 2 is already
  // past the end. A bad index and a wrong member type both give null.
  EXPECT_EQ(vemzo_array_get_matrix(a, 1)->val[0], 3);
  EXPECT_EQ(vemzo_array_get_matrix(a, 2), nullptr);
  EXPECT_EQ(vemzo_array_get_bundle(a, 0), nullptr);
  EXPECT_EQ(vemzo_array_get_list(a, 0), nullptr);
}
