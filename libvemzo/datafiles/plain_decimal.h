// Plain decimals of a delimited file ("-12.345", up to 16 digits) read whole
// from one 16-byte window, without a branch per digit or per byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes from a field's first byte that plain_decimal_window may load: a sign
// and 24 bytes after it. A buffer handed to it ends in at least this many
// bytes that are not digits (zeros will do) past its text.
constexpr size_t PLAIN_DECIMAL_WINDOW = 25;

namespace plain_decimal_detail {

using u128 = unsigned __int128;

// The index of the lowest set bit of a non-zero x.
[[gnu::always_inline]] inline int lowest_bit(u128 x) {
  const auto lo = static_cast<uint64_t>(x);
  return lo != 0 ? std::countr_zero(lo) : 64 + std::countr_zero(static_cast<uint64_t>(x >> 64));
}

// A non-zero bit in each byte of w that is not an ASCII digit, exact up to
// and including the first byte >= 0xfa (a carry out of such a byte may spoil
// the bytes after it; it is not a digit, so the number has ended there).
[[gnu::always_inline]] inline uint64_t not_digits(uint64_t w) {
  constexpr uint64_t hi = 0xf0f0f0f0f0f0f0f0ull, threes = 0x3030303030303030ull;
  return ((w & hi) ^ threes) | (((w + 0x0606060606060606ull) & hi) ^ threes);
}

// Eight digit bytes (0..9 each, the first digit in the lowest byte) as a number.
[[gnu::always_inline]] inline uint64_t eight_digits(uint64_t d) {
  d = (d * 2561) >> 8;
  d = ((d & 0x00ff00ff00ff00ffull) * 6553601) >> 16;
  d = ((d & 0x0000ffff0000ffffull) * 42949672960001ull) >> 32;
  return d & 0xffffffffull;
}

} // namespace plain_decimal_detail

// The plain decimal at p (an optional '-', digits with at most one '.'
// among them, 1 to 16 digits, the digits as an integer at most 2^53): sets
// *x to the digits divided by the power of ten their fraction needs, which,
// both being exact doubles, is the correctly rounded value (what
// plain_decimal_prefix and from_chars give), and returns where the number
// ends (the first byte that is neither a digit nor its one point). NULL for
// any other text, which the caller then reads the general way. The
// PLAIN_DECIMAL_WINDOW bytes from p must be readable; little-endian only.
[[gnu::always_inline]] inline const char *plain_decimal_window(const char *p, double *x) {
  using namespace plain_decimal_detail;
  static constexpr double p10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  static_assert(std::endian::native == std::endian::little);
  const bool neg = *p == '-';
  const char *s = p + neg;
  uint64_t w0, w1, w2;
  memcpy(&w0, s, 8);
  memcpy(&w1, s + 8, 8);
  memcpy(&w2, s + 16, 8); // only its first two bytes may belong to the number
  const u128 bad = static_cast<u128>(not_digits(w0)) | (static_cast<u128>(not_digits(w1)) << 64);
  const uint64_t bad2 = not_digits(w2);
  // The first byte past 15 that is not a digit (24: none in the window).
  const int past15 = 16 + (bad2 != 0 ? std::countr_zero(bad2) / 8 : 8);
  const int a = bad != 0 ? lowest_bit(bad) / 8 : past15; // the first byte not a digit
  int b = a;                                             // where the number ends
  if (a > 16) {
    return nullptr; // more than 16 digits
  }
  const bool point = s[a] == '.';
  if (point && a == 16) {
    return nullptr;
  }
  u128 w = static_cast<u128>(w0) | (static_cast<u128>(w1) << 64);
  if (point) {
    const u128 after = a < 15 ? bad >> (8 * (a + 1)) : 0;
    b = after != 0 ? a + 1 + lowest_bit(after) / 8 : past15;
    if (b > 17) {
      return nullptr;
    }
    // The digits after the point move down over it, byte 16 into the top.
    const u128 below = (static_cast<u128>(1) << (8 * a)) - 1;
    w = (w & below) | ((w >> 8) & ~below) | (static_cast<u128>(static_cast<uint8_t>(s[16])) << 120);
  }
  const int nd = b - point;
  if (nd == 0) {
    return nullptr;
  }
  // Digit values in the top nd bytes, zeros (leading digits) below them;
  // the bytes past the digits, which may borrow, are shifted out.
  constexpr u128 threes = (static_cast<u128>(0x3030303030303030ull) << 64) | 0x3030303030303030ull;
  w = (w - threes) << (8 * (16 - nd));
  const uint64_t m = eight_digits(static_cast<uint64_t>(w)) * 100000000ull +
                     eight_digits(static_cast<uint64_t>(w >> 64));
  if (m > (1ull << 53)) {
    return nullptr;
  }
  const double d = static_cast<double>(m) / p10[point ? nd - a : 0];
  *x = neg ? -d : d;
  return s + b;
}
