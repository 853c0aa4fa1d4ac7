// The Mersenne Twister MT19937 (Matsumoto and Nishimura 1998, ACM TOMACS
// 8(1)) giving the same words as std::mt19937 seeded the same way, with its
// state twisted and tempered 624 words at a time in vector steps, so that a
// draw takes its word from a buffer (the random fills' inner loops).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

class Mt19937 {
public:
  using result_type = uint32_t;
  static constexpr int state_words = 624;

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffu; }

  Mt19937() { seed(5489u); }
  explicit Mt19937(uint32_t s) { seed(s); }
  template <class Sseq>
  requires(!std::is_integral_v<Sseq>) explicit Mt19937(Sseq &q) { seed(q); }

  // As std::mt19937::seed(value): the state from the standard recurrence.
  void seed(uint32_t s) {
    mt_[0] = s;
    for (int i = 1; i < state_words; i++)
      mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<uint32_t>(i);
    pos_ = state_words;
  }

  // As std::mt19937::seed(q): the state from q.generate, an all-zero state
  // (the top bit of the first word aside) replaced by the standard's word.
  template <class Sseq>
  requires(!std::is_integral_v<Sseq>) void seed(Sseq &q) {
    q.generate(mt_, mt_ + state_words);
    bool zero = (mt_[0] & upper) == 0;
    for (int i = 1; zero && i < state_words; i++)
      zero = mt_[i] == 0;
    if (zero)
      mt_[0] = upper;
    pos_ = state_words;
  }

  result_type operator()() {
    if (pos_ == state_words)
      refill();
    return out_[pos_++];
  }

  // Two words as one number, the first in the high half: (a() << 32) | a().
  uint64_t next64() {
    if (pos_ + 2 > state_words) {
      uint64_t hi = (*this)();
      return (hi << 32) | (*this)();
    }
    uint64_t w = (uint64_t)out_[pos_] << 32 | out_[pos_ + 1];
    pos_ += 2;
    return w;
  }

private:
  static constexpr uint32_t upper = 0x80000000u, lower = 0x7fffffffu, matrix_a = 0x9908b0dfu;
  static constexpr int shift = 397;

  typedef uint32_t v4 __attribute__((vector_size(16)));
  static v4 load(const uint32_t *p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(uint32_t *p, v4 v) { std::memcpy(p, &v, sizeof v); }

  // The twist of words i with their successors and the words shift on.
  template <typename T> static T twist(T cur, T next, T far) {
    T y = (cur & upper) | (next & lower);
    T odd = y & 1u;
    return far ^ (y >> 1) ^ ((T{} - odd) & matrix_a);
  }
  template <typename T> static T temper(T y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y ^ (y >> 18);
  }

  // The next 624 words: every word twisted in order (each reads words not
  // yet twisted after it and, past word 227, words twisted 227 before it,
  // so four at a time give the same words), then tempered into out_.
  void refill() {
    constexpr int split = state_words - shift; // 227
    int i = 0;
    for (; i + 4 <= split; i += 4)
      store(mt_ + i, twist(load(mt_ + i), load(mt_ + i + 1), load(mt_ + i + shift)));
    for (; i < split; i++)
      mt_[i] = twist(mt_[i], mt_[i + 1], mt_[i + shift]);
    static_assert((state_words - 1 - split) % 4 == 0, "words 227 to 622 go four at a time");
    for (; i < state_words - 1; i += 4)
      store(mt_ + i, twist(load(mt_ + i), load(mt_ + i + 1), load(mt_ + i - split)));
    mt_[state_words - 1] = twist(mt_[state_words - 1], mt_[0], mt_[shift - 1]);
    for (int k = 0; k < state_words; k += 4)
      store(out_ + k, temper(load(mt_ + k)));
    pos_ = 0;
  }

  uint32_t mt_[state_words];
  uint32_t out_[state_words];
  int pos_ = state_words;
};
