// Small native databases written byte by byte for the database window tests: an index
// (".idx") of two lines per series and a binary (".bin") of 4-byte little-endian floats in
// index order, so a test knows every offset and value without the program's own writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct FixtureSeries {
  std::string name;
  std::string descrip;
  std::string info; // "Q 1990:1 - 1999:4 n = 40"
  std::vector<float> values;
};

// Writes dir/name.idx (with the description line when descrip is not empty) and
// dir/name.bin; the database's path without extension.
inline std::string write_native_db(const std::string &dir, const std::string &name,
                                   const std::string &descrip,
                                   const std::vector<FixtureSeries> &series) {
  std::string idx = descrip.empty() ? "" : "# " + descrip + "\n";
  std::string bin;
  for (const FixtureSeries &s : series) {
    idx += s.name + "  " + s.descrip + "\n" + s.info + "\n";
    for (float x : s.values) {
      uint32_t u = 0;
      std::memcpy(&u, &x, 4);
      for (int k = 0; k < 4; k++) {
        bin.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
      }
    }
  }
  std::string base = dir + "/" + name;
  write_text_file(base + ".idx", idx);
  write_text_file(base + ".bin", bin);
  return base;
}

// n values a + b * t, t = 0 .. n-1.
inline std::vector<float> linear(int n, float a, float b) {
  std::vector<float> v;
  for (int t = 0; t < n; t++) {
    v.push_back(a + b * static_cast<float>(t));
  }
  return v;
}
