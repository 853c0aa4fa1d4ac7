// Fuzz target: the native readers (.vmd XML, plain or gzip, and .vmdb zip),
// which find the format from the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <glib.h>
#include <unistd.h>

#include "vemzo/errors.h"
#include "vemzo/vmdfile.h"

namespace {

std::string scratch_file() {
  char tmpl[] = "/tmp/vemzo-fuzz-native-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) {
    close(fd);
  }
  return tmpl;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = scratch_file();
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) {
    return 0;
  }
  fwrite(data, 1, size, fp);
  fclose(fp);
  int err = 0;
  Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
  destroy_dataset(d);
  char **names = nullptr;
  int count = 0;
  if (vemzo_read_vmd_varnames(path.c_str(), &names, &count) == 0) {
    g_strfreev(names);
  }
  vemzo_error_clear();
  return 0;
}
