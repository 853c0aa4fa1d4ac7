// Zip archives made in tests (workbooks, native binary data): each part a
// member name and its bytes. Tests that include this link libzip.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "tests/support/test_support.h"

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

// Replaces every occurrence of from by to (same length) in the file's bytes:
// how a test forges what libzip will not write (two members of one name).
inline bool patch_bytes(const std::string &path, const std::string &from, const std::string &to) {
  std::string s;
  if (from.size() != to.size() || !read_text_file(path, s))
    return false;
  size_t n = 0;
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
    n++;
  }
  return n > 0 && write_text_file(path, s);
}

inline void put_u32(std::string &s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; i++)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Sets the declared (inflated) size of every member to size, in the local
// headers and the central directory alike.
inline bool patch_declared_size(const std::string &path, uint32_t size) {
  std::string s;
  if (!read_text_file(path, s))
    return false;
  const std::string local("PK\3\4", 4), central("PK\1\2", 4);
  int n = 0;
  for (size_t p = s.find(local); p != std::string::npos; p = s.find(local, p + 4), n++)
    put_u32(s, p + 22, size);
  for (size_t p = s.find(central); p != std::string::npos; p = s.find(central, p + 4), n++)
    put_u32(s, p + 24, size);
  return n >= 2 && write_text_file(path, s);
}

// Marks member index of the archive at path as a Unix file of the given
// mode (S_IFLNK | 0777 makes it a symbolic link).
inline bool set_member_unix_mode(const std::string &path, zip_uint64_t index, unsigned mode) {
  int zerr = 0;
  zip_t *z = zip_open(path.c_str(), 0, &zerr);
  if (z == nullptr)
    return false;
  if (zip_file_set_external_attributes(z, index, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(mode) << 16) != 0) {
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0;
}
