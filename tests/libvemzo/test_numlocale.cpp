// The C numeric locale around number output: push and pop in a comma-decimal
// locale, nesting, and two threads switching at once.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include <langinfo.h>
#include <locale.h>

#include <vemzo/libvemzo.h>

namespace {

const char *const comma_locale = "de_DE.UTF-8";

// Puts the calling thread into the comma-decimal locale; the test fails with
// the locale's name when the system does not have it.
locale_t use_comma_locale() {
  locale_t de = newlocale(LC_ALL_MASK, comma_locale, static_cast<locale_t>(0));
  if (de == static_cast<locale_t>(0)) {
    ADD_FAILURE() << "the locale " << comma_locale
                  << " is not installed (enable it in /etc/locale.gen and run locale-gen)";
    return de;
  }
  uselocale(de);
  return de;
}

void end_comma_locale(locale_t de) {
  uselocale(LC_GLOBAL_LOCALE);
  if (de != static_cast<locale_t>(0)) {
    freelocale(de);
  }
}

std::string fmt(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

} // namespace

TEST(NumericLocale, PushGivesAPointNestingKeepsItAndTheLastPopRestoresTheComma) {
  locale_t de = use_comma_locale();
  ASSERT_NE(de, static_cast<locale_t>(0));
  ASSERT_EQ(fmt(1.5), "1,5");
  EXPECT_EQ(get_local_decpoint(), ',');

  vemzo_push_c_numeric_locale();
  EXPECT_EQ(fmt(1.5), "1.5");
  EXPECT_EQ(get_local_decpoint(), '.');
  vemzo_push_c_numeric_locale();
  EXPECT_EQ(vemzo_c_numeric_depth(), 2);
  EXPECT_EQ(fmt(-0.25), "-0.25");
  vemzo_pop_c_numeric_locale();
  EXPECT_EQ(fmt(2.75), "2.75"); // still inside the outer push
  vemzo_pop_c_numeric_locale();
  EXPECT_EQ(vemzo_c_numeric_depth(), 0);
  EXPECT_EQ(fmt(1.5), "1,5");
  EXPECT_EQ(get_local_decpoint(), ',');

  // Only the numeric category changes: the thread's other categories stay.
  vemzo_push_c_numeric_locale();
  EXPECT_STREQ(nl_langinfo(MON_1), "Januar");
  vemzo_pop_c_numeric_locale();

  // An extra pop changes nothing.
  vemzo_pop_c_numeric_locale();
  EXPECT_EQ(vemzo_c_numeric_depth(), 0);
  EXPECT_EQ(fmt(1.5), "1,5");
  end_comma_locale(de);
}

TEST(NumericLocale, TwoThreadsPushAndPopAtOnce) {
  // Each thread checks its own output while the other switches back and forth.
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  auto work = [&](double value, const char *with_point, const char *with_comma) {
    locale_t de = use_comma_locale();
    ready++;
    if (de == static_cast<locale_t>(0)) {
      failures++;
      return;
    }
    while (ready < 2) {
      std::this_thread::yield();
    }
    for (int i = 0; i < 5000; i++) {
      vemzo_push_c_numeric_locale();
      if (i % 3 == 0) {
        vemzo_push_c_numeric_locale();
      }
      if (fmt(value) != with_point) {
        failures++;
      }
      if (i % 3 == 0) {
        vemzo_pop_c_numeric_locale();
      }
      vemzo_pop_c_numeric_locale();
      if (fmt(value) != with_comma) {
        failures++;
      }
    }
    end_comma_locale(de);
  };
  std::thread a(work, 0.5, "0.5", "0,5");
  std::thread b(work, 3.25, "3.25", "3,25");
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  // The main thread was never switched.
  EXPECT_EQ(vemzo_c_numeric_depth(), 0);
}
