// The reference values the R scripts beside the fixtures print: one line
// per tag, the tag and then its values (matrices by columns).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using ReferenceValues = std::map<std::string, std::vector<double>>;

// The tagged lines of the fixture files (paths below tests/fixtures).
inline ReferenceValues read_reference_values(const std::vector<std::string> &files) {
  ReferenceValues m;
  for (const std::string &file : files) {
    std::ifstream in(fixture_path(file));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string tag;
      ls >> tag;
      double x;
      while (ls >> x)
        m[tag].push_back(x);
    }
  }
  return m;
}
