// A text made of one unit many times over, for the inputs that reach the
// readers' limits (shared by the tests and the fuzz seeds, header-only so the
// fuzz build needs nothing else from tests/support).
#pragma once

#include <cstddef>
#include <string>

inline std::string repeated(const std::string &unit, size_t k) {
  std::string s;
  s.reserve(unit.size() * k);
  for (size_t i = 0; i < k; i++) {
    s += unit;
  }
  return s;
}
