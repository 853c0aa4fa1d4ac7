// Fuzz target: the native readers (.vmd XML, plain or gzip, and .vmdb zip),
// which find the format from the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <string>

#include <glib.h>

#include "tests/fuzz/fuzz_util.h"
#include "vemzo/errors.h"
#include "vemzo/vmdfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = vfuzz::scratch_file("/tmp/vemzo-fuzz-native-XXXXXX");
  if (!vfuzz::write_input(path, data, size)) {
    return 0;
  }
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
