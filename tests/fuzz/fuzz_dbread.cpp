// Fuzz target: the database readers (native index and binary, RATS 4, PcGive index and
// binary) and the fetch of every series they list. The first byte picks the reader; for the
// two-file formats the next two bytes give the length of the index text, the rest is the binary.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_util.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

// Fetches every series of dw, each into a column as long as its count (which the reader
// has checked against the file), and frees dw.
void fetch_all(DbWrapper *dw, const std::string &base,
               int (*get)(const char *, DbSeriesInfo *, double **)) {
  if (dw == nullptr) {
    return;
  }
  for (int i = 0; i < dw->nv; i++) {
    DbSeriesInfo *s = &dw->sinfo[i];
    std::vector<double> col(s->nobs > 0 ? s->nobs : 1), unused(1);
    double *Z[2] = {unused.data(), col.data()};
    s->v = 1;
    s->t1 = 0;
    get(base.c_str(), s, Z);
  }
  dbwrapper_destroy(dw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string dir = [] {
    std::string d = "/tmp/vemzo-fuzz-db-XXXXXX";
    return mkdtemp(d.data()) != nullptr ? d : std::string();
  }();
  if (dir.empty() || size < 1) {
    return 0;
  }
  const int which = data[0] % 3;
  data++;
  size--;
  if (which == 0) {
    const std::string path = dir + "/f.rat";
    if (!vfuzz::write_input(path, data, size)) {
      return 0;
    }
    FILE *fp = fopen(path.c_str(), "rb");
    if (fp != nullptr) {
      DbWrapper *dw = read_rats_db(path.c_str(), fp);
      fclose(fp);
      fetch_all(dw, path, get_rats_db_data);
    }
    vemzo_error_clear();
    return 0;
  }
  size_t n = size >= 2 ? static_cast<size_t>(data[0] | data[1] << 8) : 0;
  data += size >= 2 ? 2 : size;
  size -= size >= 2 ? 2 : size;
  if (n > size) {
    n = size;
  }
  const std::string base = dir + "/f";
  const char *idx = which == 1 ? ".idx" : ".in7";
  const char *bin = which == 1 ? ".bin" : ".bn7";
  if (!vfuzz::write_input(base + idx, data, n) ||
      !vfuzz::write_input(base + bin, data + n, size - n)) {
    return 0;
  }
  if (which == 1) {
    int err = 0;
    fetch_all(read_native_db(base.c_str(), &err), base, get_native_db_data);
  } else {
    FILE *fp = fopen((base + idx).c_str(), "rb");
    if (fp != nullptr) {
      DbWrapper *dw = read_pcgive_db((base + idx).c_str(), fp);
      fclose(fp);
      fetch_all(dw, base, get_pcgive_db_data);
    }
  }
  vemzo_error_clear();
  return 0;
}
