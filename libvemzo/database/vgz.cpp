// The container a downloaded native database arrives in: a gzip stream of
// a 100-byte information block (the byte counts of the index, the binary and
// an optional codebook, one per line) followed by those files in order.
// The parts are unpacked beside the container; nothing is put in place
// until every part has been read whole, so a damaged container leaves the
// database that was there before.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

constexpr size_t INFO_SIZE = 100;
constexpr size_t CHUNK = 8192;
// No database the server offers comes near this; a larger count is a
// damaged or hostile container, refused before anything is inflated.
constexpr unsigned long long PART_MAX = 1ULL << 31;

std::string with_extension(const std::string &path, const char *ext) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? path.substr(0, dot)
                         : path;
  return base + "." + ext;
}

// Reads one unsigned decimal count at *p (leading blanks allowed); false
// when there is none or it is out of range.
bool read_count(const char *&p, unsigned long long *n) {
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  if (*p < '0' || *p > '9') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  unsigned long long v = strtoull(p, &end, 10);
  if (errno != 0 || v > PART_MAX) {
    return false;
  }
  *n = v;
  p = end;
  return true;
}

int damaged(const char *path, const char *why) {
  vemzo_errmsg_sprintf("Error unzipping compressed data: %s: %s", path, why);
  return 1;
}

struct Part {
  std::string path;
  unsigned long long count = 0;
  AtomicFile *af = nullptr;
  const char *what = "";
};

} // namespace

int vgz_extract(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("vgz_extract: no container given");
    return E_FOPEN;
  }
  gzFile gz = gzopen(path, "rb");
  if (gz == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", path);
    return E_FOPEN;
  }
  char info[INFO_SIZE + 1] = {0};
  int got = gzread(gz, info, INFO_SIZE);
  if (got < 0) {
    gzclose(gz);
    return damaged(path, "the information block cannot be read");
  }
  info[got] = '\0';

  Part parts[3];
  parts[0].what = "index";
  parts[1].what = "data";
  parts[2].what = "codebook";
  const char *p = info;
  bool ok = read_count(p, &parts[0].count);
  const char *nl = ok ? strchr(p, '\n') : nullptr;
  if (nl != nullptr) {
    p = nl + 1;
    ok = read_count(p, &parts[1].count);
  } else {
    ok = false;
  }
  if (!ok) {
    gzclose(gz);
    return damaged(path, "the information block lacks the byte counts of the index and data");
  }
  const char *rest = strchr(p, '\n');
  if (rest != nullptr) {
    rest++;
    const char *q = rest;
    unsigned long long cb = 0;
    if (read_count(q, &cb)) {
      parts[2].count = cb;
    }
  }
  bool pdf = rest != nullptr && strstr(rest, ".pdf") != nullptr;
  parts[0].path = with_extension(path, "idx");
  parts[1].path = with_extension(path, "bin");
  parts[2].path = with_extension(path, pdf ? "pdf" : "cb");

  int err = 0;
  for (Part &part : parts) {
    if (part.count == 0 && &part == &parts[2]) {
      continue; // no codebook
    }
    part.af = vemzo_atomic_file_open(part.path.c_str(), &err);
    if (part.af == nullptr) {
      break;
    }
  }
  std::vector<char> buf(CHUNK);
  for (Part &part : parts) {
    if (err != 0 || part.af == nullptr) {
      continue;
    }
    FILE *fp = vemzo_atomic_file_stream(part.af);
    unsigned long long left = part.count;
    while (left > 0) {
      unsigned want = static_cast<unsigned>(left < CHUNK ? left : CHUNK);
      int n = gzread(gz, buf.data(), want);
      if (n <= 0) {
        err = damaged(path, (std::string("the ") + part.what + " ends early").c_str());
        break;
      }
      if (fwrite(buf.data(), 1, static_cast<size_t>(n), fp) != static_cast<size_t>(n)) {
        vemzo_errmsg_sprintf("Couldn't write %s", part.path.c_str());
        err = E_FOPEN;
        break;
      }
      left -= static_cast<unsigned long long>(n);
    }
  }
  gzclose(gz);
  // the binary before the index, so an index never points past its binary
  for (int i : {2, 1, 0}) {
    Part &part = parts[i];
    if (part.af == nullptr) {
      continue;
    }
    if (err == 0) {
      err = vemzo_atomic_file_commit(part.af);
    } else {
      vemzo_atomic_file_abort(part.af);
    }
    part.af = nullptr;
  }
  return err;
}
