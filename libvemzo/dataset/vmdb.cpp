// The native binary data file ".vmdb": a zip archive holding an XML header
// and one little-endian column of doubles per series, read without parsing
// any number text.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <sys/stat.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zip.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/vmdfile.h"
#include "libvemzo/dataset/vmd_internal.h"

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

// Adds a buffer (which must outlive zip_close) as an entry.
bool add_entry(zip_t *za, const std::string &name, const void *data, size_t len, int level) {
  zip_source_t *src = zip_source_buffer(za, data, len, 0);
  if (src == nullptr) {
    return false;
  }
  zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return false;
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
  std::vector<std::vector<double>> swapped;
  for (size_t i = 0; ok && i < vars.size(); i++) {
    const double *x = dset->values[vars[i]] + t1;
    if constexpr (std::endian::native != std::endian::little) {
      swapped.emplace_back(x, x + n);
      byteswap_doubles(swapped.back().data(), n);
      x = swapped.back().data();
    }
    ok = add_entry(za, column_entry(static_cast<int>(i) + 1), x, n * sizeof(double), level);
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
  for (size_t i = 0; i < c.vars.size() && !*err; i++) {
    std::string name = column_entry(static_cast<int>(i) + 1);
    *err = locate_entry(za, name.c_str(), n * sizeof(double), true, n * sizeof(double), &idx, &size,
                        fname);
    if (*err) {
      break;
    }
    VmdColumn &col = c.cols[i];
    *err = read_column(za, idx, size, col, fname, name.c_str());
    if (*err) {
      break;
    }
    col.n = static_cast<size_t>(n);
    if constexpr (std::endian::native != std::endian::little) {
      byteswap_doubles(col.x, col.n);
    }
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
  return vmd_build_dataset(c, err);
}
