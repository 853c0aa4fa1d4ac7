// Fuzz target: the xlsx and ods readers on arbitrary zip archives; the first
// byte picks the format and the sheet, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_util.h"
#include "vemzo/datafiles.h"
#include "vemzo/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  static const std::string path = vfuzz::scratch_file("/tmp/vemzo-fuzz-sheet-XXXXXX");
  if (!vfuzz::write_input(path, data + 1, size - 1)) {
    return 0;
  }
  int ftype = (data[0] & 1) ? VEMZO_FILE_ODS : VEMZO_FILE_XLSX;
  int info[] = {3, 1 + ((data[0] >> 1) & 1), (data[0] >> 2) & 1, (data[0] >> 3) & 1};
  Dataset *d = datainfo_new();
  import_spreadsheet(path.c_str(), ftype, info, nullptr, nullptr, d, 0, nullptr);
  destroy_dataset(d);
  vemzo_error_clear();
  return 0;
}
