// The fuzz targets' scratch file: the readers under test take a path, so
// each input is written to one file made once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace vfuzz {

// A new empty file from tmpl (a mkstemp template ending in XXXXXX).
inline std::string scratch_file(const char *tmpl) {
  std::string path = tmpl;
  int fd = mkstemp(path.data());
  if (fd >= 0) {
    close(fd);
  }
  return path;
}

// Writes size bytes of data over the file at path; false when it cannot be opened.
inline bool write_input(const std::string &path, const uint8_t *data, size_t size) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) {
    return false;
  }
  fwrite(data, 1, size, fp);
  fclose(fp);
  return true;
}

} // namespace vfuzz
