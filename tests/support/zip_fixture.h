// Zip archives made in tests (workbooks, native binary data): each part a
// member name and its bytes. Tests that include this link libzip.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <zip.h>

// Writes the archive at path, members in the order given. False when any
// step fails (nothing usable is left at path then).
inline bool make_zip(const std::string &path,
                     const std::vector<std::pair<std::string, std::string>> &parts) {
  int zerr = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (z == nullptr) {
    return false;
  }
  for (const auto &p : parts) {
    zip_source_t *src = zip_source_buffer(z, p.second.data(), p.second.size(), 0);
    if (src == nullptr || zip_file_add(z, p.first.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}
