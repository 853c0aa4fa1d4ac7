// Library settings: typed get and set by key, refusals, names, and the
// settings script written and read back whatever the user's locale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include <locale.h>

#include <vemzo/libvemzo.h>

#include "tests/support/test_support.h"

// Settings sit in one store shared by all threads, read and written by numeric key through a
// getter and a setter for each type. Setters return an error code; getters have only their value
// to return and report trouble through the library's error message. Tests that change a setting
// restore the defaults before and after, since a leftover value would reach the next test. A
// settings script and the program-state stack are two further ways to save values and bring them
// back.
TEST(Libset, EachTypeIsReadAndSetByItsKey) {
  libset_restore_defaults();
  EXPECT_EQ(libset_key_type(64), LIBSET_TYPE_BOOL);
  EXPECT_EQ(libset_key_type(32813), LIBSET_TYPE_INT);
  EXPECT_EQ(libset_key_type(32798), LIBSET_TYPE_DOUBLE);
  EXPECT_EQ(libset_key_type(12345), 0);

  EXPECT_EQ(libset_get_bool(LIBSET_FORCE_HC), 0);
  ASSERT_EQ(libset_set_bool(64, 1), 0);
  EXPECT_EQ(libset_get_bool(64), 1);

  EXPECT_EQ(libset_get_int(LIBSET_PLOT_COLLECTION), 0);
  ASSERT_EQ(libset_set_int(32813, 2), 0);
  EXPECT_EQ(libset_get_int(32813), 2);
  // Set by number and read by constant, so a renumbered LIBSET_BOOTREP fails here.
  ASSERT_EQ(libset_set_int(32791, 499), 0);
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 499);

  ASSERT_EQ(libset_set_double(32802, 2.5), 0);
  EXPECT_DOUBLE_EQ(libset_get_double(LIBSET_NADARWAT_TRIM), 2.5);
  ASSERT_EQ(libset_set_double(32798, 1e-9), 0);
  EXPECT_DOUBLE_EQ(libset_get_double(32798), 1e-9);

  libset_restore_defaults();
  EXPECT_EQ(libset_get_int(32813), 0);
  EXPECT_EQ(libset_get_bool(64), 0);
}

TEST(Libset, UnknownKeysWrongTypesAndBadValuesAreRefused) {
  libset_restore_defaults();
  // The setters run while this table is built; the loop only compares the stored codes. An unknown
  // key, a setter of the wrong type and a value out of range have separate codes: 32813 takes 2
  // but refuses 3.
  struct Case {
    int err;
    int got;
  } cases[] = {
      {E_UNKVAR, libset_set_int(12345, 1)},       {E_UNKVAR, libset_set_bool(3, 1)},
      {E_TYPES, libset_set_int(64, 1)},           {E_TYPES, libset_set_double(32813, 1.0)},
      {E_TYPES, libset_set_bool(32802, 1)},       {E_INVARG, libset_set_int(32813, 3)},
      {E_INVARG, libset_set_int(32778, -1)},      {E_INVARG, libset_set_int(32791, 0)},
      {E_INVARG, libset_set_double(32798, -1.0)}, {E_INVARG, libset_set_double(32802, NAN)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got, c.err);
  }
  // A refused call leaves the old value in place.
  EXPECT_EQ(libset_get_int(32813), 0);
  EXPECT_EQ(libset_get_int(32778), 1);

  vemzo_error_clear();
  EXPECT_EQ(libset_get_int(64), 0);
  EXPECT_STRNE(vemzo_errmsg_get(), "");
  vemzo_error_clear();
  EXPECT_TRUE(std::isnan(libset_get_double(99999)));
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("99999"), std::string::npos);
  vemzo_error_clear();
}

// Lookup ignores case, so BFGS_TOLER finds 32798. An unknown name gives -1, an unknown key a null
// name.
TEST(Libset, NamesMapToKeys) {
  EXPECT_EQ(libset_key_by_name("plot_collection"), 32813);
  EXPECT_EQ(libset_key_by_name("BFGS_TOLER"), 32798);
  EXPECT_EQ(libset_key_by_name("no_such_setting"), -1);
  EXPECT_EQ(libset_key_by_name(nullptr), -1);
  EXPECT_STREQ(libset_key_name(32791), "bootrep");
  EXPECT_EQ(libset_key_name(1234), nullptr);
}

TEST(Libset, ScriptRoundTripsInACommaDecimalLocale) {
  locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(de, static_cast<locale_t>(0)) << "the locale de_DE.UTF-8 is not installed";
  // Only the calling thread changes locale; from here its printf would write 0.1 as 0,1.
  uselocale(de);

  libset_restore_defaults();
  ASSERT_EQ(libset_set_double(LIBSET_BFGS_TOLER, 1.5e-9), 0);
  ASSERT_EQ(libset_set_double(LIBSET_NADARWAT_TRIM, 0.1), 0);
  ASSERT_EQ(libset_set_int(LIBSET_BOOTREP, 777), 0);
  ASSERT_EQ(libset_set_bool(LIBSET_USE_LBFGS, 1), 0);
  std::string path = make_test_dir("libset") + "/settings.inp";
  ASSERT_EQ(libset_write_script(path.c_str()), 0);

  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_NE(text.find("set bfgs_toler 1.5e-09\n"), std::string::npos) << text;
  EXPECT_NE(text.find("set nadarwat_trim 0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("set lbfgs on\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(','), std::string::npos) << text;

  // With the defaults back, the values checked next can only come from the script.
  libset_restore_defaults();
  ASSERT_EQ(libset_read_script(path.c_str()), 0);
  EXPECT_EQ(libset_get_double(LIBSET_BFGS_TOLER), 1.5e-9); // exactly the value written
  EXPECT_EQ(libset_get_double(LIBSET_NADARWAT_TRIM), 0.1);
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 777);
  EXPECT_EQ(libset_get_bool(LIBSET_USE_LBFGS), 1);

  // The thread has to leave the locale before it is freed.
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(de);
  libset_restore_defaults();
}

TEST(Libset, ScriptReadingSkipsUnknownNamesAndStopsAtBadLines) {
  libset_restore_defaults();
  std::string dir = make_test_dir("libsetbad");
  // An unknown name only raises a warning and reading goes on, so bootrep on the following line
  // still becomes 250.
  std::string ok = dir + "/newer.inp";
  ASSERT_TRUE(write_text_file(ok, "# from a newer version\n\nset future_thing 3\n"
                                  "set   bootrep\t250\n"));
  vemzo_warning_clear();
  EXPECT_EQ(libset_read_script(ok.c_str()), 0);
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 250);
  EXPECT_NE(std::string(vemzo_warnmsg_get()).find("future_thing"), std::string::npos);
  vemzo_warning_clear();

  // A line that cannot be parsed gives E_PARSE, a decimal comma included; a readable line with a
  // value out of range gives E_INVARG, as the setter does.
  struct Case {
    const char *text;
    int err;
  } cases[] = {
      {"set bootrep many\n", E_PARSE},
      {"set bfgs_toler 1,5e-9\n", E_PARSE},
      {"bootrep 5\n", E_PARSE},
      {"set lbfgs maybe\n", E_PARSE},
      {"set plot_collection 9\n", E_INVARG},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/bad.inp";
    ASSERT_TRUE(write_text_file(path, c.text));
    EXPECT_EQ(libset_read_script(path.c_str()), c.err) << c.text;
  }
  EXPECT_EQ(libset_read_script((dir + "/none.inp").c_str()), E_FOPEN);
  libset_restore_defaults();
}

TEST(Libset, ThreadsSetAndReadWithoutTearing) {
  libset_restore_defaults();
  auto writer = [](int key, int base) {
    for (int i = 0; i < 20000; i++) {
      libset_set_int(key, base + i % 7);
    }
  };
  std::thread a(writer, LIBSET_BOOTREP, 100);
  std::thread b(writer, LIBSET_BHHH_MAXITER, 200);
  int odd = 0;
  for (int i = 0; i < 20000; i++) {
    int v = libset_get_int(LIBSET_BOOTREP);
    // 1999 is the default, seen before the first write; written values run from 100 to 106.
    if (!(v == 1999 || (v >= 100 && v < 107))) {
      odd++;
    }
  }
  a.join();
  b.join();
  EXPECT_EQ(odd, 0);
  // The writer's last i is 19999, which is 7 * 2857, so the value left is 100.
  EXPECT_EQ(libset_get_int(LIBSET_BOOTREP), 100 + 19999 % 7);
  libset_restore_defaults();
}

// Each push saves a copy on a stack: the first holds bfgs_maxiter 40, the second 900 with lbfgs
// on. The first pop therefore undoes only the tolerance, the second brings back 40 and lbfgs off,
// and the third finds no copy, returns E_DATA and changes nothing.
TEST(Libset, ProgramStatePushedAndPoppedRestoresEverySetting) {
  libset_restore_defaults();
  ASSERT_EQ(libset_set_int(LIBSET_BFGS_MAXITER, 40), 0);
  ASSERT_EQ(push_program_state(), 0);
  ASSERT_EQ(libset_set_bool(LIBSET_USE_LBFGS, 1), 0);
  ASSERT_EQ(libset_set_int(LIBSET_BFGS_MAXITER, 900), 0);
  ASSERT_EQ(push_program_state(), 0); // nested
  ASSERT_EQ(libset_set_double(LIBSET_BFGS_TOLER, 1e-3), 0);

  EXPECT_EQ(pop_program_state(), 0);
  EXPECT_EQ(libset_get_int(LIBSET_BFGS_MAXITER), 900) << "inner pop restores the inner copy";
  EXPECT_EQ(libset_get_bool(LIBSET_USE_LBFGS), 1);
  EXPECT_NE(libset_get_double(LIBSET_BFGS_TOLER), 1e-3);

  EXPECT_EQ(pop_program_state(), 0);
  EXPECT_EQ(libset_get_int(LIBSET_BFGS_MAXITER), 40);
  EXPECT_EQ(libset_get_bool(LIBSET_USE_LBFGS), 0);

  EXPECT_EQ(pop_program_state(), E_DATA) << "nothing left to restore";
  EXPECT_EQ(libset_get_int(LIBSET_BFGS_MAXITER), 40);
  libset_restore_defaults();
}
