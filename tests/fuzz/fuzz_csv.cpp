// Fuzz target: the delimited-text reader on arbitrary bytes, with the first
// byte choosing the settings, and the writer on whatever was read.
#include <cstddef>
#include <cstdint>

#include "vemzo/csvfile.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CsvReadSettings s;
  csv_read_settings_default(&s);
  OptionFlags opt = 0;
  if (size > 0) {
    uint8_t c = data[0];
    const char delims[] = {0, ',', ';', '\t', ' ', 0, 0, 0};
    s.delimiter = delims[c & 7];
    s.decimal_comma = ((c >> 3) & 1) ? 1 : 0;
    s.header = ((c >> 4) & 3) == 1 ? 1 : (((c >> 4) & 3) == 2 ? -1 : 0);
    s.na_string = (c & 0x40) ? "-999" : nullptr;
    opt = (c & 0x80) ? vemzo_opt('A') : 0;
    data++;
    size--;
  }
  int err = 0;
  Dataset *d = csv_read_buffer(reinterpret_cast<const char *>(data), size, "fuzz.csv", &s, opt,
                               nullptr, &err);
  if (d != nullptr) {
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    print_data_in_columns(nullptr, nullptr, d, 0, prn);
    vemzo_print_destroy(prn);
    destroy_dataset(d);
  }
  vemzo_error_clear();
  return 0;
}
