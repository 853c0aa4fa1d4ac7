// The command log's lines as the window tests compare them: a line the log
// wrapped (ending in " \", the rest indented) joined again.
#pragma once

#include <string>
#include <vector>

#include "tests/support/window_lookup.h"

// The logged lines that start with prefix ("" for all), in order.
inline std::vector<std::string> logged_lines(const std::string &prefix = "") {
  std::vector<std::string> out;
  std::string log = log_text(), line;
  for (size_t p = 0; p < log.size();) {
    size_t e = log.find('\n', p);
    std::string piece = log.substr(p, e == std::string::npos ? std::string::npos : e - p);
    p = e == std::string::npos ? log.size() : e + 1;
    if (!line.empty()) {
      piece.erase(0, piece.find_first_not_of(' ')); // the continuation's indent
    }
    if (piece.size() >= 2 && piece.compare(piece.size() - 2, 2, " \\") == 0) {
      line += piece.substr(0, piece.size() - 1);
      continue;
    }
    line += piece;
    if (line.rfind(prefix, 0) == 0 && !line.empty()) {
      out.push_back(line);
    }
    line.clear();
  }
  return out;
}
