// The number window of the threaded CSV pass, in both its forms: which texts
// it takes, where it stops, and that every value it gives is the C library's
// strtod value for the same text, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libvemzo/datafiles/plain_decimal.h"

namespace {

using Window = const char *(*)(const char *, double *);

const char *scalar_window(const char *p, double *x) {
  return plain_decimal_window(p, x);
}

#ifdef VEMZO_PLAIN_DECIMAL_SSSE3
[[gnu::target("ssse3")]] const char *vector_window(const char *p, double *x) {
  return plain_decimal_window_ssse3(p, x);
}
#endif

// Both forms of the window, the vector one where the processor has it.
std::vector<std::pair<const char *, Window>> windows() {
  std::vector<std::pair<const char *, Window>> w{{"64-bit words", scalar_window}};
#ifdef VEMZO_PLAIN_DECIMAL_SSSE3
  if (plain_decimal_ssse3_usable()) {
    w.emplace_back("SSSE3 vectors", vector_window);
  }
#endif
  return w;
}

// Runs the window over text followed by zeros, as the reader's buffers are.
const char *window(Window w, const std::string &text, char *buf, size_t cap, double *x) {
  memset(buf, 0, cap);
  memcpy(buf, text.data(), text.size());
  return w(buf, x);
}

bool same_bits(double a, double b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// The plain decimals the window must take: '-'? digits ('.' digits)?, at
// least one digit, at most 15 before and 15 after the point and 16 in all,
// the digits as an integer at most 2^53. The length of that prefix of s, or
// -1.
int expected_length(const char *s) {
  int i = (*s == '-') ? 1 : 0;
  int whole = 0, frac = 0;
  unsigned long long m = 0;
  for (; s[i] >= '0' && s[i] <= '9'; i++, whole++) {
    m = whole < 18 ? m * 10 + static_cast<unsigned>(s[i] - '0') : m;
  }
  if (s[i] == '.') {
    for (i++; s[i] >= '0' && s[i] <= '9'; i++, frac++) {
      m = whole + frac < 18 ? m * 10 + static_cast<unsigned>(s[i] - '0') : m;
    }
  }
  bool ok =
      whole + frac >= 1 && whole <= 15 && frac <= 15 && whole + frac <= 16 && m <= (1ull << 53);
  return ok ? i : -1;
}

TEST(PlainDecimalWindow, TakesPlainDecimalsAndStopsWhereTheyEnd) {
  struct Case {
    const char *text;
    int stop; // where the number ends; -1: not taken
  };
  const Case cases[] = {
      {"0,", 1},
      {"-0\n", 2},
      {"5.,", 2},
      {".5,", 2},
      {"-.5\r\n", 3},
      {"-54.1007031089066,", 17},
      {"123.480329288175\n", 16},
      {"1.2.3", 3}, // the second point ends it
      {"1e5", 1},   // so does an exponent: the caller reads the field itself
      {"12\xfa"
       "3",
       2}, // bytes from 0xfa up end a number too
      {"1\xff"
       "34",
       1},
      {"123456789012345,", 15},    // 15 whole digits
      {"1234567890123456,", -1},   // 16 whole digits
      {"123456789012345.6,", 17},  // 16 digits about a point
      {"900719925474099.2,", 17},  // 2^53: still exact
      {"900719925474099.3,", -1},  // past 2^53
      {"0.000000000000001,", 17},  // 15 after the point
      {"0.0000000000000001,", -1}, // 16 after the point
      {"12345678.12345678,", 17},  // 16 digits, the point in the middle
      {"12345678.123456789,", -1}, // 17 digits
      {".", -1},
      {"-", -1},
      {"-.,", -1},
      {"--1", -1},
      {"+1", -1}, // a plus sign is the general reader's business
      {"", -1},
      {" 1", -1},
  };
  char buf[64];
  for (const auto &[form, w] : windows()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(form) + ": '" + c.text + "'");
      double x = NAN;
      const char *e = window(w, c.text, buf, sizeof buf, &x);
      const int want = c.stop < 0 ? -1 : expected_length(buf);
      EXPECT_EQ(c.stop, want) << "the table and the rule disagree";
      if (c.stop < 0) {
        EXPECT_EQ(e, nullptr);
        continue;
      }
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e - buf, c.stop);
      std::string number(buf, static_cast<size_t>(c.stop));
      EXPECT_TRUE(same_bits(x, strtod(number.c_str(), nullptr))) << x;
    }
  }
}

// Random texts of digits, points, signs, delimiters and high bytes: the
// window takes exactly the plain decimals of the rule above, and each value
// is strtod's.
TEST(PlainDecimalWindow, RandomTextsAgreeWithStrtod) {
  for (const auto &[form, w] : windows()) {
    SCOPED_TRACE(form);
    std::mt19937_64 rng(20261228);
    const char alphabet[] = "0123456789.-,\n\xfa\xff e";
    const size_t nalpha = sizeof alphabet - 1;
    int taken = 0, wrong = 0;
    char buf[64];
    for (int it = 0; it < 400000; it++) {
      std::string t;
      const int len = static_cast<int>(rng() % 26);
      const int mode =
          static_cast<int>(rng() % 3); // any bytes, digits and one point, mostly digits
      for (int i = 0; i < len; i++) {
        t += mode == 1 ? static_cast<char>('0' + rng() % 10)
                       : alphabet[rng() % (mode == 0 ? nalpha : 13)];
      }
      if (mode == 1 && len > 2) {
        t[rng() % static_cast<size_t>(len)] = '.';
      }
      if (!t.empty() && rng() % 2) {
        t[0] = '-';
      }
      double x = NAN;
      const char *e = window(w, t, buf, sizeof buf, &x);
      const int want = expected_length(buf);
      bool ok = want < 0 ? e == nullptr
                         : e != nullptr && e - buf == want &&
                               same_bits(x, strtod(std::string(buf, want).c_str(), nullptr));
      taken += want >= 0;
      if (!ok && wrong++ < 5) {
        ADD_FAILURE() << "'" << t << "': expected " << want << ", got "
                      << (e != nullptr ? e - buf : -1) << " and " << x;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(taken, 100000); // the rule was put to the test
  }
}

} // namespace
