// The custom number formats of TeX coefficient tables, kept for the session.
#include "vemzo/texformat.h"

#include <string>

#include "vemzo/errors.h"

namespace {

constexpr int N_TEX_COLS = 4;

struct TexFormats {
  bool custom = false;
  std::string col[N_TEX_COLS];
};

TexFormats tex_formats;

// One field: empty, or "%." then a count of 0 to 15 then 'f' or 'g'.
bool valid_field(const std::string &f) {
  if (f.empty()) {
    return true;
  }
  if (f.size() < 4 || f.compare(0, 2, "%.") != 0) {
    return false;
  }
  char kind = f.back();
  if (kind != 'f' && kind != 'g') {
    return false;
  }
  // Drops the leading "%." and the final kind, three characters in all: "%.4g" leaves "4".
  std::string digits = f.substr(2, f.size() - 3);
  if (digits.empty() || digits.size() > 2) {
    return false;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  // At most two decimal digits get here, so stoi cannot throw; 15 passes and 16 does not.
  return std::stoi(digits) <= 15;
}

} // namespace

// Builds the formats in a local copy and assigns it only after the checks, so a refused string
// leaves the current formats in force. A null s restores the defaults.
int set_tex_param_format(const char *s) {
  if (s == nullptr) {
    tex_formats = TexFormats{};
    return 0;
  }
  TexFormats next;
  std::string text = s;
  size_t start = 0;
  for (int i = 0; i < N_TEX_COLS; i++) {
    size_t bar = text.find('|', start);
    bool last = i == N_TEX_COLS - 1;
    // A bar must follow each of the first three fields and none the fourth: three fields fail at i
    // = 2, five at i = 3.
    if (last != (bar == std::string::npos)) {
      vemzo_errmsg_sprintf("TeX table format '%s': there must be four fields separated by '|'", s);
      return E_INVARG;
    }
    next.col[i] = text.substr(start, last ? std::string::npos : bar - start);
    if (!valid_field(next.col[i])) {
      vemzo_errmsg_sprintf("TeX table format '%s': invalid field '%s'", s, next.col[i].c_str());
      return E_INVARG;
    }
    start = bar + 1;
  }
  if (next.col[TEX_COL_COEFF].empty()) {
    vemzo_errmsg_sprintf("TeX table format '%s': the coefficient needs a format", s);
    return E_INVARG;
  }
  next.custom = true;
  tex_formats = next;
  return 0;
}

// The pointer leads into the session's state, so a later set_tex_param_format call can invalidate
// it. A column out of range gives an empty string.
const char *tex_column_format(int col) {
  if (col < 0 || col >= N_TEX_COLS) {
    return "";
  }
  return tex_formats.col[col].c_str();
}

int tex_using_custom_tabular(void) {
  return tex_formats.custom ? 1 : 0;
}
