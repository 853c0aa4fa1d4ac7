// Plain decimals of a delimited file ("-12.345", up to 16 digits) read whole
// through a window of a few machine words or vectors, without a branch per
// digit or per byte.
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

// d, negated when neg, without a branch (the signs of a column's numbers
// follow no pattern a processor could predict).
[[gnu::always_inline]] inline double with_sign(double d, bool neg) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(d) | (static_cast<uint64_t>(neg) << 63));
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
// the general way (always, on a big-endian machine). The
// PLAIN_DECIMAL_WINDOW bytes from p must be readable.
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
  if constexpr (std::endian::native != std::endian::little) {
    return nullptr; // the words below are read little-endian
  }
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
  *x = with_sign(d, neg);
  return end;
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Processors with SSSE3 may use plain_decimal_window_ssse3 (ask
// plain_decimal_ssse3_usable first; the caller must be compiled for SSSE3).
#define VEMZO_PLAIN_DECIMAL_SSSE3 1

inline bool plain_decimal_ssse3_usable() {
  static const bool ok = __builtin_cpu_supports("ssse3");
  return ok;
}

// plain_decimal_window for the same texts with the same results, with
// 16-byte vectors: the bytes classified 32 at a time, the digits gathered
// across the point into one vector by a shuffle, and made a number by
// multiply-adds.
[[gnu::always_inline, gnu::target("ssse3")]] inline const char *
plain_decimal_window_ssse3(const char *p, double *x) {
  using plain_decimal_detail::with_sign;
  static constexpr double p10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool neg = *p == '-';
  const char *s = p + neg;
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i d0 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), zero_char);
  const __m128i d1 =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), zero_char);
  const __m128i nine = _mm_set1_epi8(9);
  // A digit's value is at most 9 as an unsigned byte.
  const auto digit_bits = [&](__m128i d) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
  };
  const uint32_t other = ~(digit_bits(d0) | (digit_bits(d1) << 16)); // bytes not digits
  if (other == 0) {
    return nullptr;
  }
  const int a = std::countr_zero(other); // digits before the point
  if (a > 15) {
    return nullptr;
  }
  int nd = a, b = a; // digits, and where the number ends
  const bool point = s[a] == '.';
  if (point) {
    const uint32_t after = other & ~((2u << a) - 1);
    if (after == 0) {
      return nullptr;
    }
    b = std::countr_zero(after);
    nd = b - 1;
    if (b - a - 1 > 15 || nd > 16) {
      return nullptr;
    }
  }
  if (nd == 0) {
    return nullptr;
  }
  // Digit t of the number (0 the first) goes to byte t + 16 - nd, leading
  // bytes zero; its byte in the text is t, or t + 1 past the point, and only
  // the last digit can lie in the second vector.
  const __m128i t =
      _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                   _mm_set1_epi8(static_cast<char>(nd - 16)));
  const __m128i past =
      point ? _mm_cmpgt_epi8(t, _mm_set1_epi8(static_cast<char>(a - 1))) : _mm_setzero_si128();
  const __m128i c = _mm_sub_epi8(t, past);
  const __m128i from0 = _mm_or_si128(c, _mm_cmpgt_epi8(c, _mm_set1_epi8(15)));
  const __m128i from1 = _mm_sub_epi8(c, _mm_set1_epi8(16));
  const __m128i digits = _mm_or_si128(_mm_shuffle_epi8(d0, from0), _mm_shuffle_epi8(d1, from1));
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010a));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i packed = _mm_packs_epi32(quads, quads);
  const __m128i eights = _mm_madd_epi16(packed, _mm_set1_epi32(0x00012710));
  const uint64_t m =
      static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(eights))) * 100000000ull +
      static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  if (m > (1ull << 53)) {
    return nullptr;
  }
  const double d = static_cast<double>(m) / p10[point ? b - a - 1 : 0];
  *x = with_sign(d, neg);
  return s + b;
}
#endif
