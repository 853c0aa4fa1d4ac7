// The native binary data file ".vmdb": a zip archive holding an XML header
// and one little-endian column of doubles per series, read without parsing
// any number text.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/vmdfile.h"
#include "libvemzo/dataset/series_store.h"
#include "libvemzo/dataset/vmd_internal.h"
#include "libvemzo/stats/row_blocks.h"

namespace {

constexpr const char *HEADER_ENTRY = "header.xml";
constexpr const char *MARKERS_ENTRY = "markers.bin";
// Largest header we read; a header holds names, labels and string tables.
constexpr zip_uint64_t HEADER_MAX = 256ULL << 20;
// Deflate cannot shrink data by more than about 1032:1.
constexpr zip_uint64_t DEFLATE_RATIO = 1100;
constexpr zip_uint64_t READ_CHUNK = 1 << 23;

class StringSink : public VmdSink {
public:
  std::string out;

protected:
  bool write_bytes(const char *s, size_t len) override {
    out.append(s, len);
    return true;
  }
};

std::string column_entry(int i) {
  return "series/" + std::to_string(i) + ".bin";
}

void byteswap_doubles(double *x, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint64_t u = 0;
    memcpy(&u, &x[i], 8);
    u = __builtin_bswap64(u);
    memcpy(&x[i], &u, 8);
  }
}

const char *zip_error_text(int code) {
  static thread_local char buf[256];
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  g_strlcpy(buf, zip_error_strerror(&ze), sizeof buf);
  zip_error_fini(&ze);
  return buf;
}

// Stored columns begin at a multiple of this in the files written here, so
// that a reader may map them as arrays of doubles.
constexpr uint64_t COLUMN_ALIGN = 64;
// The extra field that pads a local header to that alignment (the id zip
// aligners use): the alignment as two bytes, then zeros.
constexpr zip_uint16_t ALIGN_FIELD_ID = 0xd935;
constexpr uint64_t ALIGN_FIELD_MIN = 6;

// Where libzip puts stored entries, which it writes in the order added: a
// local header of 30 bytes, the name, the extra fields (a zip64 one of 20
// bytes for an entry of 4 GiB or more), the bytes.
struct StoredLayout {
  uint64_t at = 0; // where the next local header goes

  // The padding that makes the next entry's bytes begin aligned.
  uint64_t pad_for(const std::string &name, uint64_t len) const {
    uint64_t start = at + 30 + name.size() + (len >= 0xffffffffULL ? 20 : 0) + ALIGN_FIELD_MIN;
    return ALIGN_FIELD_MIN + (COLUMN_ALIGN - start % COLUMN_ALIGN) % COLUMN_ALIGN;
  }
  void add(const std::string &name, uint64_t len, uint64_t pad) {
    at += 30 + name.size() + (len >= 0xffffffffULL ? 20 : 0) + pad + len;
  }
};

// Adds a buffer (which must outlive zip_close) as an entry; pad, when not
// 0, is the length of an alignment field for its local header.
bool add_entry(zip_t *za, const std::string &name, const void *data, size_t len, int level,
               uint64_t pad = 0) {
  zip_source_t *src = zip_source_buffer(za, data, len, 0);
  if (src == nullptr) {
    return false;
  }
  zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return false;
  }
  if (pad >= ALIGN_FIELD_MIN) {
    std::vector<zip_uint8_t> field(static_cast<size_t>(pad - 4), 0);
    field[0] = static_cast<zip_uint8_t>(COLUMN_ALIGN & 0xff);
    field[1] = static_cast<zip_uint8_t>(COLUMN_ALIGN >> 8);
    if (zip_file_extra_field_set(za, static_cast<zip_uint64_t>(idx), ALIGN_FIELD_ID,
                                 ZIP_EXTRA_FIELD_NEW, field.data(),
                                 static_cast<zip_uint16_t>(field.size()), ZIP_FL_LOCAL) != 0) {
      return false;
    }
  }
  zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  return zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), method,
                                  static_cast<zip_uint32_t>(level == 0 ? 0 : level)) == 0;
}

// Reads an entry whose size has been checked, in chunks: room(got, want)
// gives the place for the next want bytes (growing the destination with
// what actually arrives, so that a size that lies costs no memory) or NULL
// when memory ran out; seen(p, k) may refuse what was read. Makes sure the
// entry holds exactly size bytes; libzip checks its CRC at the end.
template <class Room, class Seen>
int read_entry_chunks(zip_t *za, zip_uint64_t idx, zip_uint64_t size, const char *fname,
                      const char *what, Room room, Seen seen) {
  zip_file_t *zf = zip_fopen_index(za, idx, 0);
  if (zf == nullptr) {
    set_file_error(fname, "%s: %s", what, zip_strerror(za));
    return E_DATA;
  }
  zip_uint64_t got = 0;
  while (got < size) {
    zip_uint64_t want = std::min<zip_uint64_t>(size - got, READ_CHUNK);
    char *dst = room(got, want);
    if (dst == nullptr) {
      zip_fclose(zf);
      set_file_error(fname, "%s: out of memory after %llu bytes", what,
                     static_cast<unsigned long long>(got));
      return E_ALLOC;
    }
    zip_int64_t k = zip_fread(zf, dst, want);
    if (k < 0) {
      set_file_error(fname, "%s: %s", what, zip_file_strerror(zf));
      zip_fclose(zf);
      return E_DATA;
    }
    if (k == 0) {
      break;
    }
    if (!seen(dst, static_cast<size_t>(k))) {
      zip_fclose(zf);
      return E_DATA;
    }
    got += static_cast<zip_uint64_t>(k);
  }
  char extra = 0;
  zip_int64_t more = got == size ? zip_fread(zf, &extra, 1) : 0;
  if (more < 0) {
    set_file_error(fname, "%s: %s", what, zip_file_strerror(zf));
    zip_fclose(zf);
    return E_DATA;
  }
  zip_fclose(zf);
  if (got != size || more > 0) {
    set_file_error(fname, "%s: the entry holds %s%llu bytes, %llu expected", what,
                   more > 0 ? "more than " : "", static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(size));
    return E_DATA;
  }
  return 0;
}

// An entry into buf, which grows as the bytes arrive.
template <class Seen>
int read_entry(zip_t *za, zip_uint64_t idx, zip_uint64_t size, std::vector<char> &buf,
               const char *fname, const char *what, Seen seen) {
  buf.clear();
  auto room = [&](zip_uint64_t got, zip_uint64_t want) -> char * {
    try {
      if (buf.capacity() < got + want) {
        buf.reserve(static_cast<size_t>(
            std::min<zip_uint64_t>(size, std::max<zip_uint64_t>(got + want, got * 2))));
      }
      buf.resize(static_cast<size_t>(got + want));
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    return buf.data() + got;
  };
  auto seen_and_trim = [&](const char *p, size_t k) {
    buf.resize(static_cast<size_t>(p - buf.data()) + k);
    return seen(p, k);
  };
  return read_entry_chunks(za, idx, size, fname, what, room, seen_and_trim);
}

// The column of a series, grown with the bytes that arrive.
int read_column(zip_t *za, zip_uint64_t idx, zip_uint64_t size, VmdColumn &col, const char *fname,
                const char *what) {
  auto room = [&](zip_uint64_t got, zip_uint64_t want) -> char * {
    size_t need = static_cast<size_t>((got + want + sizeof(double) - 1) / sizeof(double));
    size_t all = static_cast<size_t>(size / sizeof(double));
    if (need > col.cap && !col.reserve(std::min(all, std::max(need, col.cap * 2)))) {
      return nullptr;
    }
    return reinterpret_cast<char *>(col.x) + got;
  };
  auto seen = [](const char *, size_t) { return true; };
  return read_entry_chunks(za, idx, size, fname, what, room, seen);
}

// Finds an entry and checks its size against what the header says and what
// its compressed size can hold.
int locate_entry(zip_t *za, const char *name, zip_uint64_t expected, bool check_expected,
                 zip_uint64_t max, zip_uint64_t *idx, zip_uint64_t *size, const char *fname) {
  zip_int64_t i = zip_name_locate(za, name, 0);
  if (i < 0) {
    set_file_error(fname, "the entry %s is missing", name);
    return E_DATA;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
    set_file_error(fname, "%s: cannot read the entry's size", name);
    return E_DATA;
  }
  if (check_expected && st.size != expected) {
    set_file_error(fname, "%s holds %llu bytes, %llu expected", name,
                   static_cast<unsigned long long>(st.size),
                   static_cast<unsigned long long>(expected));
    return E_DATA;
  }
  if (st.size > max) {
    set_file_error(fname, "%s is too large (%llu bytes)", name,
                   static_cast<unsigned long long>(st.size));
    return E_DATA;
  }
  bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  zip_uint64_t limit = stored ? st.comp_size : st.comp_size * DEFLATE_RATIO + 1024;
  if (st.size > limit) {
    set_file_error(fname, "%s: its size (%llu bytes) cannot come from %llu compressed bytes", name,
                   static_cast<unsigned long long>(st.size),
                   static_cast<unsigned long long>(st.comp_size));
    return E_DATA;
  }
  *idx = static_cast<zip_uint64_t>(i);
  *size = st.size;
  return 0;
}

// The labels of markers.bin: n texts, each ended by a NUL byte, or (files
// of earlier versions) n slots of OLD_MARKER_SLOT bytes padded with NULs.
constexpr size_t OLD_MARKER_SLOT = 16;

int split_markers(const std::vector<char> &buf, zip_uint64_t n, std::vector<std::string> &out,
                  const char *fname) {
  auto bad = [&](zip_uint64_t t) {
    set_file_error(fname, "%s: marker %llu is not valid text", MARKERS_ENTRY,
                   static_cast<unsigned long long>(t + 1));
    out.clear();
    return E_DATA;
  };
  size_t nul_count = static_cast<size_t>(std::count(buf.begin(), buf.end(), '\0'));
  bool old_slots = nul_count != n && buf.size() == n * OLD_MARKER_SLOT;
  size_t pos = 0;
  for (zip_uint64_t t = 0; t < n; t++) {
    size_t room = old_slots ? OLD_MARKER_SLOT : buf.size() - pos;
    if (pos >= buf.size()) {
      set_file_error(fname, "%s: %llu markers, %llu expected", MARKERS_ENTRY,
                     static_cast<unsigned long long>(t), static_cast<unsigned long long>(n));
      out.clear();
      return E_DATA;
    }
    const char *m = buf.data() + pos;
    size_t len = strnlen(m, room);
    if (len == room || len >= static_cast<size_t>(OBSLEN) ||
        !g_utf8_validate(m, static_cast<gssize>(len), nullptr)) {
      return bad(t);
    }
    out.emplace_back(m, len);
    pos += old_slots ? OLD_MARKER_SLOT : len + 1;
  }
  if (pos != buf.size()) {
    set_file_error(fname, "%s: more than the %llu markers expected", MARKERS_ENTRY,
                   static_cast<unsigned long long>(n));
    out.clear();
    return E_DATA;
  }
  return 0;
}

// ---- Stored columns read straight from the file ----------------------------------
// A stored column's bytes lie as they are in the file: several threads copy
// them into the series with pread and check their CRC piece by piece (the
// pieces' CRCs combined in order), much faster than libzip's one stream.
// Anything unexpected (a layout this code does not know, a short read, a
// CRC that does not match) sends the column through libzip instead, so the
// errors a damaged file gives stay libzip's own.

uint16_t le16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const unsigned char *p) {
  return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// Reads exactly n bytes at off; false on an error or a short read.
bool pread_all(int fd, void *dst, size_t n, uint64_t off) {
  char *p = static_cast<char *>(dst);
  while (n > 0) {
    ssize_t r = pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return true;
}

// The archive's entries and the offsets of their local headers, from its
// central directory. Empty when the layout is not the plain one (a single
// disk, the directory where the end record says).
class StoredEntries {
public:
  explicit StoredEntries(const char *fname) {
    fd_ = open(fname, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<uint64_t>(st.st_size);
      read_directory();
    }
  }
  ~StoredEntries() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  StoredEntries(const StoredEntries &) = delete;
  StoredEntries &operator=(const StoredEntries &) = delete;

  int fd() const { return fd_; }

  // Where the bytes of the stored entry name begin, checked against its
  // local header and the file's size; false when it cannot be read directly.
  bool data_offset(const std::string &name, const zip_stat_t &st, uint64_t *off) const {
    auto it = local_.find(name);
    if (it == local_.end() || !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD) ||
        st.comp_method != ZIP_CM_STORE || st.comp_size != st.size ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)) {
      return false;
    }
    unsigned char h[30];
    uint64_t lh = it->second;
    if (lh > size_ || size_ - lh < sizeof h || !pread_all(fd_, h, sizeof h, lh) ||
        le32(h) != 0x04034b50 || (le16(h + 6) & 1) != 0 || le16(h + 8) != 0 ||
        le16(h + 26) != name.size()) {
      return false;
    }
    std::string stored(name.size(), '\0');
    if (!pread_all(fd_, stored.data(), stored.size(), lh + sizeof h) || stored != name) {
      return false;
    }
    uint64_t start = lh + sizeof h + le16(h + 26) + le16(h + 28);
    if (start > size_ || size_ - start < st.size) {
      return false;
    }
    *off = start;
    return true;
  }

private:
  void read_directory() {
    // The end record: 22 bytes and a comment of up to 65535.
    const uint64_t tail_len = std::min<uint64_t>(size_, 22 + 65535 + 20);
    std::vector<unsigned char> tail(tail_len);
    if (tail_len < 22 || !pread_all(fd_, tail.data(), tail_len, size_ - tail_len)) {
      return;
    }
    size_t e = tail_len - 22 + 1;
    bool found = false;
    while (e-- > 0) {
      if (le32(&tail[e]) == 0x06054b50 && e + 22 + le16(&tail[e + 20]) == tail_len) {
        found = true;
        break;
      }
    }
    if (!found || le16(&tail[e + 4]) != 0 || le16(&tail[e + 6]) != 0) {
      return;
    }
    uint64_t entries = le16(&tail[e + 10]);
    uint64_t cd_size = le32(&tail[e + 12]);
    uint64_t cd_off = le32(&tail[e + 16]);
    if (entries == 0xffff || cd_size == 0xffffffff || cd_off == 0xffffffff) {
      // zip64: the locator just before the end record points at the real one.
      unsigned char z[56];
      if (e < 20 || le32(&tail[e - 20]) != 0x07064b50) {
        return;
      }
      uint64_t z_off = le64(&tail[e - 20 + 8]);
      if (z_off > size_ || size_ - z_off < sizeof z || !pread_all(fd_, z, sizeof z, z_off) ||
          le32(z) != 0x06064b50) {
        return;
      }
      entries = le64(z + 32);
      cd_size = le64(z + 40);
      cd_off = le64(z + 48);
    }
    // libzip read this directory already; a huge one is not worth a second pass.
    if (cd_off > size_ || size_ - cd_off < cd_size || cd_size > (64u << 20)) {
      return;
    }
    std::vector<unsigned char> cd(static_cast<size_t>(cd_size));
    if (!pread_all(fd_, cd.data(), cd.size(), cd_off)) {
      return;
    }
    size_t p = 0;
    for (uint64_t i = 0; i < entries; i++) {
      if (cd.size() - p < 46 || le32(&cd[p]) != 0x02014b50) {
        local_.clear();
        return;
      }
      size_t nlen = le16(&cd[p + 28]), xlen = le16(&cd[p + 30]), clen = le16(&cd[p + 32]);
      if (cd.size() - p - 46 < nlen + xlen + clen) {
        local_.clear();
        return;
      }
      uint64_t usize = le32(&cd[p + 24]), csize = le32(&cd[p + 20]);
      uint64_t lh = le32(&cd[p + 42]);
      if (lh == 0xffffffff) {
        // The zip64 extra field holds, in order, the sizes that did not fit
        // and then the offset.
        const unsigned char *x = &cd[p + 46 + nlen];
        bool got = false;
        for (size_t k = 0; k + 4 <= xlen && !got;) {
          size_t id = le16(x + k), len = le16(x + k + 2);
          if (k + 4 + len > xlen) {
            break;
          }
          if (id == 0x0001) {
            size_t at = (usize == 0xffffffff ? 8 : 0) + (csize == 0xffffffff ? 8 : 0);
            if (at + 8 <= len) {
              lh = le64(x + k + 4 + at);
              got = true;
            }
          }
          k += 4 + len;
        }
        if (!got) {
          p += 46 + nlen + xlen + clen;
          continue;
        }
      }
      local_.emplace(std::string(reinterpret_cast<const char *>(&cd[p + 46]), nlen), lh);
      p += 46 + nlen + xlen + clen;
    }
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  std::unordered_map<std::string, uint64_t> local_;
};

// A column to check: its bytes where they are mapped (src), or else its
// destination to copy them into; where its bytes begin and its CRC.
struct StoredColumn {
  const unsigned char *src = nullptr;
  char *dst = nullptr;
  uint64_t off = 0;
  uint64_t size = 0;
  uLong crc = 0;
  bool ok = true;
};

// Copies every column's bytes (unless mapped) and checks them; a column
// whose bytes could not all be read, or whose CRC differs, comes back with
// ok false. One of the threads also runs alongside() (which must not throw)
// meanwhile.
template <class Alongside>
void read_stored_columns(int fd, std::vector<StoredColumn> &cols, Alongside alongside) {
  constexpr uint64_t PIECE = 1u << 20;
  struct Piece {
    size_t col;
    uint64_t at;
    size_t len;
    uLong crc;
    bool ok;
  };
  std::vector<Piece> pieces;
  uint64_t total = 0;
  // Mapped pieces end where a page table does (every 2 MB of addresses), so
  // that two threads' page faults do not wait on one page table's lock.
  constexpr uintptr_t TABLE_SPAN = 2u << 20;
  for (size_t i = 0; i < cols.size(); i++) {
    for (uint64_t at = 0, len = 0; at < cols[i].size; at += len) {
      len = std::min(PIECE, cols[i].size - at);
      if (cols[i].src != nullptr) {
        auto a = reinterpret_cast<uintptr_t>(cols[i].src + at);
        len = std::min<uint64_t>(cols[i].size - at, TABLE_SPAN - a % TABLE_SPAN);
      }
      pieces.push_back({i, at, static_cast<size_t>(len), 0, true});
    }
    total += cols[i].size;
  }
  // Small files are done before threads would have started.
  unsigned threads = total < (8u << 20) ? 1u : row_threads();
  for_row_blocks(static_cast<int>(pieces.size()) + 1, threads, [&](int b) {
    if (b == 0) {
      alongside();
      return;
    }
    Piece &pc = pieces[static_cast<size_t>(b - 1)];
    const StoredColumn &col = cols[pc.col];
    if (col.src != nullptr) {
      pc.crc = libdeflate_crc32(0, col.src + pc.at, pc.len);
      return;
    }
    // In short stretches, so that the CRC reads what was just copied from
    // the cache.
    constexpr size_t STRETCH = 128u << 10;
    uLong crc = 0;
    for (size_t at = 0; at < pc.len && pc.ok; at += STRETCH) {
      size_t k = std::min(STRETCH, pc.len - at);
      char *dst = col.dst + pc.at + at;
      pc.ok = pread_all(fd, dst, k, col.off + pc.at + at);
      crc = libdeflate_crc32(static_cast<uint32_t>(crc), dst, k);
    }
    pc.crc = crc;
  });
  std::vector<uLong> crc(cols.size(), 0);
  std::vector<bool> started(cols.size(), false);
  for (const Piece &pc : pieces) {
    StoredColumn &c = cols[pc.col];
    c.ok = c.ok && pc.ok;
    crc[pc.col] =
        started[pc.col] ? crc32_combine(crc[pc.col], pc.crc, static_cast<z_off_t>(pc.len)) : pc.crc;
    started[pc.col] = true;
  }
  for (size_t i = 0; i < cols.size(); i++) {
    cols[i].ok = cols[i].ok && crc[i] == cols[i].crc;
  }
}

// Columns smaller than this together are copied: mapping them saves nothing.
constexpr uint64_t MAP_MIN_BYTES = 1u << 16;

// The mapping of the file's stored columns, when every column can be read
// directly, begins at an offset a double may sit at (files written since
// the writer aligns them) and the values need no byte swapping; else NULL.
std::unique_ptr<MappedSeriesFile> map_columns(int fd, const std::vector<uint64_t> &offs,
                                              const std::vector<zip_stat_t> &stats,
                                              const std::vector<bool> &readable) {
  if constexpr (std::endian::native != std::endian::little) {
    return nullptr;
  }
  uint64_t lo = UINT64_MAX, hi = 0, total = 0;
  for (size_t i = 0; i < offs.size(); i++) {
    if (!readable[i] || offs[i] % alignof(double) != 0) {
      return nullptr;
    }
    lo = std::min(lo, offs[i]);
    hi = std::max(hi, offs[i] + stats[i].size);
    total += stats[i].size;
  }
  if (fd < 0 || total < MAP_MIN_BYTES) {
    return nullptr;
  }
  auto map = std::make_unique<MappedSeriesFile>(fd, lo, hi - lo);
  return map->ok() ? std::move(map) : nullptr;
}

// The data a header declares must fit in this computer's memory before any
// of it is read.
int check_declared_size(zip_uint64_t n, size_t nvars, bool markers, const char *fname) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  unsigned long long mem = pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) *
                                                       static_cast<unsigned long long>(page)
                                                 : 0;
  // Overflow-safe: n <= INT_MAX / 2 and nvars <= 2^24.
  unsigned long long bytes = n * sizeof(double) * nvars + (markers ? n * OBSLEN : 0);
  if (mem > 0 && bytes > mem) {
    const double gib = 1024.0 * 1024.0 * 1024.0;
    set_file_error(fname,
                   "the header declares %.1f GiB of data, more than this computer's memory "
                   "(%.1f GiB)",
                   static_cast<double>(bytes) / gib, static_cast<double>(mem) / gib);
    return E_ALLOC;
  }
  return 0;
}

} // namespace

int vemzo_write_vmdb(const char *fname, const int *list, const Dataset *dset, OptionFlags /*opt*/,
                     int level) {
  if (fname == nullptr || *fname == '\0') {
    return E_FOPEN;
  }
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_set("There are no data to write");
    return E_NODATA;
  }
  level = std::clamp(level, 0, 9);
  std::vector<int> vars;
  int err = vmd_series_list(list, dset, vars);
  if (err) {
    return err;
  }
  StringSink hdr;
  err = vmd_write_xml(hdr, list, dset, false, "vmdb");
  if (err) {
    return err;
  }
  hdr.finish();
  int t1 = std::max(0, dset->sample_first);
  int t2 = std::min(dset->obs_count - 1, dset->sample_last);
  if (t2 < t1) {
    t1 = 0;
    t2 = dset->obs_count - 1;
  }
  size_t n = static_cast<size_t>(t2 - t1 + 1);

  // libzip writes the archive to a temporary file beside fname and renames
  // it over fname at zip_close, so a failure leaves an old file whole. It
  // would rename over a device, a FIFO or a read-only file alike: refuse
  // those first, as the other writers do.
  err = vemzo_check_write_target(fname);
  if (err) {
    return err;
  }
  // As the other writers, replace what a symbolic link points to.
  std::string target = fname;
  char *real = g_file_test(fname, G_FILE_TEST_IS_SYMLINK) ? realpath(fname, nullptr) : nullptr;
  if (real != nullptr) {
    target = real;
    free(real);
  }
  fname = target.c_str();
  bool is_new = !vemzo_file_exists(fname);
  int zerr = 0;
  zip_t *za = zip_open(fname, ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (za == nullptr) {
    set_file_error(fname, "couldn't write the file: %s", zip_error_text(zerr));
    return E_FOPEN;
  }
  bool ok = add_entry(za, HEADER_ENTRY, hdr.out.data(), hdr.out.size(), level);
  // Only a stored header has a size known before zip_close.
  StoredLayout layout;
  layout.add(HEADER_ENTRY, hdr.out.size(), 0);
  std::vector<std::vector<double>> swapped;
  for (size_t i = 0; ok && i < vars.size(); i++) {
    const double *x = dset->values[vars[i]] + t1;
    if constexpr (std::endian::native != std::endian::little) {
      swapped.emplace_back(x, x + n);
      byteswap_doubles(swapped.back().data(), n);
      x = swapped.back().data();
    }
    std::string name = column_entry(static_cast<int>(i) + 1);
    uint64_t pad = level == 0 ? layout.pad_for(name, n * sizeof(double)) : 0;
    layout.add(name, n * sizeof(double), pad);
    ok = add_entry(za, name, x, n * sizeof(double), level, pad);
  }
  std::vector<char> markers;
  bool with_markers = (dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE) ||
                      header_for_range(dset, t1, t2).label_markers;
  if (ok && with_markers) {
    // Each label whole, ended by a NUL byte.
    char lab[OBSLEN];
    for (size_t t = 0; t < n; t++) {
      get_obs_string(lab, t1 + static_cast<int>(t), dset);
      markers.insert(markers.end(), lab, lab + strlen(lab) + 1);
    }
    ok = add_entry(za, MARKERS_ENTRY, markers.data(), markers.size(), level);
  }
  if (!ok) {
    set_file_error(fname, "couldn't write the file: %s", zip_strerror(za));
    zip_discard(za);
    return E_FOPEN;
  }
  if (zip_close(za) != 0) {
    set_file_error(fname, "couldn't write the file: %s", zip_strerror(za));
    zip_discard(za);
    return E_FOPEN;
  }
  if (is_new) {
    // libzip makes the file 0666 less the umask: a data file is 0644 at most.
    mode_t mask = umask(0);
    umask(mask);
    (void)chmod(fname, 0644 & ~mask);
  }
  return 0;
}

Dataset *vmdb_read(const char *fname, VmdParseMode mode, int *err, VmdContent *header_out) {
  VmdContent local;
  VmdContent &c = header_out != nullptr ? *header_out : local;
  c.fname = fname;
  int zerr = 0;
  zip_t *za = zip_open(fname, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (za == nullptr) {
    set_file_error(fname, "not a valid vmdb file (%s)", zip_error_text(zerr));
    *err = zerr == ZIP_ER_OPEN || zerr == ZIP_ER_NOENT || zerr == ZIP_ER_READ ? E_FOPEN : E_DATA;
    return nullptr;
  }
  struct ZipDiscard {
    void operator()(zip_t *z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, ZipDiscard> zg(za); // also when memory runs out midway
  zip_uint64_t idx = 0, size = 0;
  std::vector<char> buf;
  *err = locate_entry(za, HEADER_ENTRY, 0, false, HEADER_MAX, &idx, &size, fname);
  if (!*err) {
    XmlGuard guard(vmd_xml_limits());
    *err = read_entry(za, idx, size, buf, fname, HEADER_ENTRY, [&](const char *p, size_t k) {
      if (!guard.feed(p, k)) {
        set_file_error(fname, "%s: refused: %s", HEADER_ENTRY, guard.why().c_str());
        return false;
      }
      return true;
    });
  }
  if (!*err) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
      set_file_error(fname, "out of memory for the header");
      *err = E_ALLOC;
    } else {
      std::string label = std::string(fname) + " (" + HEADER_ENTRY + ")";
      c.fname = label;
      struct ParseGuard {
        xmlParserCtxtPtr ctxt;
        explicit ParseGuard(xmlParserCtxtPtr p) : ctxt(p) { vemzo_push_c_numeric_locale(); }
        ~ParseGuard() {
          vemzo_pop_c_numeric_locale();
          xmlFreeParserCtxt(ctxt);
        }
      } pg(ctxt);
      xmlDocPtr doc = xmlCtxtReadMemory(ctxt, buf.data(), static_cast<int>(buf.size()), nullptr,
                                        "UTF-8", VMD_XML_OPTIONS);
      *err = vmd_parse_tree(ctxt, doc, c, VMD_PARSE_VMDB_HEADER);
      c.fname = fname;
      if (!*err && c.format != "vmdb") {
        set_file_error(fname, "the header does not describe a vmdb file");
        *err = E_DATA;
      }
      if (!*err && static_cast<long long>(c.vars.size()) != c.nvars) {
        set_file_error(fname, "the header lists %d series, %lld declared",
                       static_cast<int>(c.vars.size()), c.nvars);
        *err = E_DATA;
      }
    }
  }
  if (*err || mode == VMD_PARSE_HEADER_ONLY) {
    zg.reset();
    return nullptr;
  }
  const zip_uint64_t n = static_cast<zip_uint64_t>(c.nobs);
  *err = check_declared_size(n, c.vars.size(), c.marker_kind != MARKERS_NONE, fname);
  if (*err) {
    zg.reset();
    return nullptr;
  }
  c.cols.resize(c.vars.size());
  // Every column's entry found and checked first; the stored ones whose bytes
  // can be read directly are copied together, the others go through libzip.
  // An entry that is missing or of the wrong size is reported after the
  // columns before it were read, as a column-by-column read would.
  std::vector<zip_uint64_t> index(c.vars.size());
  size_t located = 0;
  for (; located < c.vars.size(); located++) {
    std::string name = column_entry(static_cast<int>(located) + 1);
    *err = locate_entry(za, name.c_str(), n * sizeof(double), true, n * sizeof(double),
                        &index[located], &size, fname);
    if (*err) {
      break;
    }
  }
  std::string locate_msg = *err ? vemzo_errmsg_get() : "";
  int locate_err = *err;
  *err = 0;
  vemzo::DatasetPtr prepared;
  std::vector<StoredColumn> direct;
  std::vector<size_t> direct_of(located, SIZE_MAX);
  if (!locate_err) {
    StoredEntries entries(fname);
    std::vector<uint64_t> offs(located, 0);
    std::vector<zip_stat_t> stats(located);
    std::vector<bool> readable(located, false);
    for (size_t i = 0; i < located; i++) {
      zip_stat_init(&stats[i]);
      readable[i] = entries.fd() >= 0 && zip_stat_index(za, index[i], 0, &stats[i]) == 0 &&
                    entries.data_offset(column_entry(static_cast<int>(i) + 1), stats[i], &offs[i]);
    }
    std::unique_ptr<MappedSeriesFile> map = map_columns(entries.fd(), offs, stats, readable);
    for (size_t i = 0; i < located && !*err; i++) {
      if (!readable[i]) {
        continue;
      }
      StoredColumn sc{nullptr, nullptr, offs[i], stats[i].size, stats[i].crc, true};
      if (map != nullptr) {
        sc.src = map->bytes_at(offs[i]);
      } else if (!c.cols[i].reserve(std::max<size_t>(1, static_cast<size_t>(n)))) {
        set_file_error(fname, "%s: out of memory", column_entry(static_cast<int>(i) + 1).c_str());
        *err = E_ALLOC;
        break;
      } else {
        advise_huge_pages(c.cols[i].x, static_cast<size_t>(stats[i].size));
        sc.dst = reinterpret_cast<char *>(c.cols[i].x);
      }
      direct_of[i] = direct.size();
      direct.push_back(sc);
    }
    if (!*err && !direct.empty()) {
      // The dataset's own constant (a column as long) is made meanwhile.
      read_stored_columns(entries.fd(), direct,
                          [&] { prepared.reset(create_new_dataset(1, static_cast<int>(n), 0)); });
    }
    if (map != nullptr) {
      // Checked columns become series in the mapped pages; a damaged one is
      // read through libzip below, into memory of its own.
      for (size_t i = 0; i < located; i++) {
        if (direct_of[i] != SIZE_MAX && direct[direct_of[i]].ok) {
          c.cols[i].x = map->series_at(offs[i]);
          c.cols[i].cap = static_cast<size_t>(n);
        }
      }
      map->commit();
    }
  }
  for (size_t i = 0; i < located && !*err; i++) {
    VmdColumn &col = c.cols[i];
    if (direct_of[i] == SIZE_MAX || !direct[direct_of[i]].ok) {
      std::string name = column_entry(static_cast<int>(i) + 1);
      *err = read_column(za, index[i], n * sizeof(double), col, fname, name.c_str());
      if (*err) {
        break;
      }
    }
    col.n = static_cast<size_t>(n);
    if constexpr (std::endian::native != std::endian::little) {
      byteswap_doubles(col.x, col.n);
    }
  }
  if (!*err && locate_err) {
    vemzo_errmsg_set(locate_msg.c_str());
    *err = locate_err;
  }
  if (!*err && c.marker_kind != MARKERS_NONE) {
    *err = locate_entry(za, MARKERS_ENTRY, 0, false, n * OBSLEN, &idx, &size, fname);
    if (!*err) {
      *err = read_entry(za, idx, size, buf, fname, MARKERS_ENTRY,
                        [](const char *, size_t) { return true; });
    }
    if (!*err) {
      *err = split_markers(buf, n, c.markers, fname);
    }
  }
  zg.reset();
  if (*err) {
    return nullptr;
  }
  return vmd_build_dataset(c, err, prepared.release());
}
