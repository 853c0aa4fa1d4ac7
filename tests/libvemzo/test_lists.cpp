// String arrays, count-first integer lists, plug-in lookup and the library's
// life cycle and modes.
#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/libvemzo.h>

// The containers here are plain C memory that the caller frees with the matching call. A string
// array keeps its count in a separate variable, so adding and deleting take the addresses of both;
// an integer list keeps its count in element 0 and its terms from element 1 on. The plug-in
// registry and the library's modes belong to the whole process, so their tests end by clearing
// them.
TEST(StringsArray, AddFindDeleteCompareAndFree) {
  char **S = nullptr;
  int n = 0;
  const char *words[] = {"alpha", "beta", "gamma", "beta"};
  for (const char *w : words) {
    ASSERT_EQ(strings_array_add(&S, &n, w), 0);
  }
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(S[2], "gamma");
  EXPECT_NE(S[0], words[0]); // a copy
  EXPECT_EQ(strings_array_position(S, n, "beta"), 1);
  EXPECT_EQ(strings_array_position(S, n, "delta"), -1);

  char **T = strings_array_new(4);
  for (int i = 0; i < 4; i++) {
    T[i] = g_strdup(words[i]);
  }
  EXPECT_EQ(strings_array_cmp(S, T, 4), 0);
  // The old string is freed first, or overwriting its slot would leak it.
  g_free(T[3]);
  T[3] = g_strdup("other");
  EXPECT_EQ(strings_array_cmp(S, T, 4), 1);
  strings_array_free(T, 4);

  // Index 1 is the first "beta". The later strings move down, leaving alpha, gamma, beta, so index
  // 3 is now one past the end.
  EXPECT_EQ(strings_array_delete(&S, &n, 1), 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(S[1], "gamma");
  EXPECT_STREQ(S[2], "beta");
  EXPECT_EQ(strings_array_delete(&S, &n, 3), E_INVARG);
  EXPECT_EQ(strings_array_delete(&S, &n, -1), E_INVARG);
  strings_array_free(S, n);

  // The length counts the closing NUL: 15 characters fill a slot of 16.
  char **B = strings_array_new_with_length(3, 16);
  ASSERT_NE(B, nullptr);
  EXPECT_STREQ(B[2], "");
  g_strlcpy(B[1], "fifteen chars..", 16);
  strings_array_free(B, 3);
  EXPECT_EQ(strings_array_new(0), nullptr);
}

TEST(IntList, CountFirstListsWithSeparator) {
  int *list = vemzo_list_new(2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 0);
  list[1] = 5;
  list[2] = 7;
  ASSERT_NE(vemzo_list_append_term(&list, VEMZO_LISTSEP), nullptr);
  ASSERT_NE(vemzo_list_append_term(&list, 9), nullptr);
  ASSERT_EQ(list[0], 4);
  // The separator counts as a term: the list is now {4, 5, 7, -100, 9}.
  EXPECT_EQ(list[3], -100);
  EXPECT_EQ(vemzo_list_separator_position(list), 3);
  EXPECT_EQ(in_vemzo_list(list, 9), 4);
  // Positions start at 1, so 0 can mean "not in the list".
  EXPECT_EQ(in_vemzo_list(list, 8), 0);

  int *copy = vemzo_list_copy(list);
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i <= list[0]; i++) {
    EXPECT_EQ(copy[i], list[i]);
  }
  // The copy becomes {3, 7, -100, 9} and its separator moves from 3 to 2. Position 0 is refused
  // below because it holds the count.
  EXPECT_EQ(vemzo_list_delete_at_pos(copy, 1), 0);
  EXPECT_EQ(copy[0], 3);
  EXPECT_EQ(copy[1], 7);
  EXPECT_EQ(vemzo_list_separator_position(copy), 2);
  EXPECT_EQ(vemzo_list_delete_at_pos(copy, 4), E_INVARG);
  EXPECT_EQ(vemzo_list_delete_at_pos(copy, 0), E_INVARG);
  vemzo_list_free(copy);
  vemzo_list_free(list);

  // Appending to a null list creates one.
  int *fresh = nullptr;
  ASSERT_NE(vemzo_list_append_term(&fresh, 3), nullptr);
  EXPECT_EQ(fresh[0], 1);
  EXPECT_EQ(fresh[1], 3);
  vemzo_list_free(fresh);
  EXPECT_EQ(vemzo_list_copy(nullptr), nullptr);
  EXPECT_EQ(in_vemzo_list(nullptr, 1), 0);
}

namespace {
int add_two(int x) {
  return x + 2;
}
// Same signature as add_two but another address, which makes registering it under the same name a
// conflict.
int add_three(int x) {
  return x + 3;
}
} // namespace

TEST(Plugins, RegisteredFunctionsAreFoundAndUnknownNamesReported) {
  ASSERT_EQ(vemzo_register_plugin_function("test_add_two", reinterpret_cast<void *>(&add_two)), 0);
  // Registering the same function again is harmless; another one is refused.
  EXPECT_EQ(vemzo_register_plugin_function("test_add_two", reinterpret_cast<void *>(&add_two)), 0);
  EXPECT_EQ(vemzo_register_plugin_function("test_add_two", reinterpret_cast<void *>(&add_three)),
            E_INVARG);
  EXPECT_EQ(vemzo_register_plugin_function("", reinterpret_cast<void *>(&add_two)), E_INVARG);
  EXPECT_EQ(vemzo_register_plugin_function("test_null", nullptr), E_INVARG);

  void *fn = get_plugin_function("test_add_two");
  ASSERT_NE(fn, nullptr);
  // The registry keeps an untyped pointer, so the caller must cast it back to the function's exact
  // type.
  auto f = reinterpret_cast<int (*)(int)>(fn);
  EXPECT_EQ(f(40), 42);

  vemzo_error_clear();
  EXPECT_EQ(get_plugin_function("xls_get_data_missing"), nullptr);
  EXPECT_STREQ(vemzo_errmsg_get(), "plugin function xls_get_data_missing not found");
  vemzo_plugins_clear();
  EXPECT_EQ(get_plugin_function("test_add_two"), nullptr);
}

TEST(LifeCycle, InitMakesTheDotDirAndModesAreKept) {
  ASSERT_EQ(libvemzo_init(), 0);
  EXPECT_EQ(libvemzo_init(), 0);
  EXPECT_TRUE(g_file_test(vemzo_dotdir(), G_FILE_TEST_IS_DIR));
  EXPECT_EQ(vemzo_in_gui_mode(), 0);
  vemzo_set_gui_mode(1);
  EXPECT_EQ(vemzo_in_gui_mode(), 1);
  vemzo_set_batch_mode(1);
  EXPECT_EQ(vemzo_in_batch_mode(), 1);
  // Changed so that the check after cleanup shows the settings returning to their defaults, not
  // only the modes.
  libset_set_int(LIBSET_BOOTREP, 99);
  libvemzo_cleanup();
  EXPECT_EQ(vemzo_in_gui_mode(), 0);
  EXPECT_EQ(vemzo_in_batch_mode(), 0);
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 1999);
  // The release name the build configured: a year and a letter ("2026a").
  EXPECT_TRUE(g_regex_match_simple("^[0-9]{4}[a-z]$", VEMZO_VERSION, G_REGEX_DEFAULT,
                                   G_REGEX_MATCH_DEFAULT))
      << VEMZO_VERSION;
}
