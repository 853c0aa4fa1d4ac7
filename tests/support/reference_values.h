// The reference values the R scripts beside the fixtures print, one line per
// tag: the tag, the words of a name if the value has one (a term such as
// "lag(n, 1)"), then the numbers (matrices by columns).
#pragma once

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using ReferenceValues = std::map<std::string, std::vector<double>>;

// The numbers of every line of the fixture files (paths below tests/fixtures)
// keyed by the tag, or by "tag name" where words stand before the first
// number. Words after the first number are passed over; a key that comes
// again adds its numbers to those it has. Numbers are read in the C format
// whatever the locale.
inline ReferenceValues read_reference_values(const std::vector<std::string> &files) {
  auto number = [](const std::string &w, double &x) {
    const char *end = w.data() + w.size();
    auto [p, ec] = std::from_chars(w.data(), end, x);
    return ec == std::errc() && p == end;
  };
  ReferenceValues m;
  for (const std::string &file : files) {
    std::ifstream in(fixture_path(file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string key, word;
      if (!(ls >> key))
        continue;
      double x;
      bool in_name = true;
      std::vector<double> values;
      while (ls >> word) {
        if (number(word, x)) {
          in_name = false;
          values.push_back(x);
        } else if (in_name) {
          key += " " + word;
        }
      }
      std::vector<double> &v = m[key];
      v.insert(v.end(), values.begin(), values.end());
    }
  }
  return m;
}
