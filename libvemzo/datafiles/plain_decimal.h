// Plain decimals of a delimited file ("-12.345", up to 16 digits) read whole
// from one 16-byte window, without a branch per digit or per byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes from a field's first byte that plain_decimal_window may load: a sign,
// 16 bytes up to the point and 16 after it. A buffer handed to it ends in at
// least this many bytes that are not digits (zeros will do) past its text.
constexpr size_t PLAIN_DECIMAL_WINDOW = 33;

namespace plain_decimal_detail {

// A non-zero bit in each byte of w that is not an ASCII digit, exact up to
// and including the first byte >= 0xfa (a carry out of such a byte may spoil
// the bytes after it; it is not a digit, so the number has ended there).
[[gnu::always_inline]] inline uint64_t not_digits(uint64_t w) {
  constexpr uint64_t hi = 0xf0f0f0f0f0f0f0f0ull, threes = 0x3030303030303030ull;
  return ((w & hi) ^ threes) | (((w + 0x0606060606060606ull) & hi) ^ threes);
}

// Eight digit values (0..9 each, the first digit in the lowest byte) as a number.
[[gnu::always_inline]] inline uint64_t eight_digits(uint64_t d) {
  d = (d * 2561) >> 8;
  d = ((d & 0x00ff00ff00ff00ffull) * 6553601) >> 16;
  d = ((d & 0x0000ffff0000ffffull) * 42949672960001ull) >> 32;
  return d & 0xffffffffull;
}

// The digits of the text at s, 0 to 16 of them (w0 and w1 its first 16
// bytes), as a number; *n their count, 16 or more when there are more.
[[gnu::always_inline]] inline uint64_t leading_digits(uint64_t w0, uint64_t w1, int *n) {
  static constexpr uint64_t p10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  constexpr uint64_t threes = 0x3030303030303030ull;
  // The first k digit values of w moved to its top, zeros below them: the
  // bytes past the digits, which may borrow, are shifted out (two shifts, as
  // one of 64 bits would be undefined).
  auto first = [](uint64_t w, int k) {
    const int sh = 32 - 4 * k;
    return eight_digits(((w - threes) << sh) << sh);
  };
  const uint64_t b0 = not_digits(w0);
  if (b0 != 0) {
    *n = std::countr_zero(b0) / 8;
    return first(w0, *n);
  }
  const uint64_t b1 = not_digits(w1);
  *n = 8 + (b1 != 0 ? std::countr_zero(b1) / 8 : 8);
  return *n < 16 ? eight_digits(w0 - threes) * p10[*n - 8] + first(w1, *n - 8) : 0;
}

[[gnu::always_inline]] inline uint64_t load8(const char *s) {
  uint64_t w;
  memcpy(&w, s, 8);
  return w;
}

} // namespace plain_decimal_detail

// The plain decimal at p (an optional '-', digits with at most one '.'
// among them, 1 to 16 digits, at most 15 on either side of the point, the
// digits as an integer at most 2^53): sets *x to the digits divided by the
// power of ten their fraction needs, which, both being exact doubles, is the
// correctly rounded value (what plain_decimal_prefix and from_chars give),
// and returns where the number ends (the first byte that is neither a digit
// nor its one point). NULL for any other text, which the caller then reads
// the general way. The PLAIN_DECIMAL_WINDOW bytes from p must be readable;
// little-endian machines only.
[[gnu::always_inline]] inline const char *plain_decimal_window(const char *p, double *x) {
  using namespace plain_decimal_detail;
  static constexpr double p10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  static constexpr uint64_t p10i[] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull};
  static_assert(std::endian::native == std::endian::little);
  const bool neg = *p == '-';
  const char *s = p + neg;
  int a = 0; // digits before the point
  const uint64_t whole = leading_digits(load8(s), load8(s + 8), &a);
  if (a > 15) {
    return nullptr;
  }
  double d;
  const char *end;
  if (s[a] != '.') {
    if (a == 0) {
      return nullptr;
    }
    d = static_cast<double>(whole); // below 10^15: exact
    end = s + a;
  } else {
    const char *f = s + a + 1;
    int nf = 0; // digits after it
    const uint64_t frac = leading_digits(load8(f), load8(f + 8), &nf);
    if (nf > 15 || a + nf == 0 || a + nf > 16) {
      return nullptr;
    }
    const uint64_t m = whole * p10i[nf] + frac;
    if (m > (1ull << 53)) {
      return nullptr;
    }
    d = static_cast<double>(m) / p10[nf];
    end = f + nf;
  }
  *x = neg ? -d : d;
  return end;
}
