// The native XML data file ".vmd": writer (plain or gzip), streaming reader
// with bounded allocation, and the entry points for both native formats.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zlib.h>

#include "libvemzo/datafiles/import_common.h"
#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/vmdfile.h"
#include "libvemzo/dataset/vmd_internal.h"

namespace {

// The in-memory form of a missing value: format_double writes a NaN as NA, and parse_double_token
// turns NA back into this.
constexpr double NADBL = std::numeric_limits<double>::quiet_NaN();
// Bytes gathered before a sink hands them to write_bytes. A single long string can push the buffer
// past this, since put appends first and compares afterwards.
constexpr size_t SINK_CHUNK = 1 << 20;
// Values reserved (over all columns) before the data show how many there
// are, when the file size cannot bound them (compressed input).
constexpr size_t RESERVE_CAP = 1 << 20;
// Longest stretch between two '<' that the streaming reader is given.
constexpr uint64_t STREAM_STRETCH_MAX = 16u << 10;

// Codes without a case of their own are written as cross-section. The words must stay in step with
// the table in structure_from_word, or a written file would not read back with the same structure.
const char *structure_word(int s) {
  switch (s) {
  case DS_TIME_SERIES:
    return "time-series";
  case DS_STACKED_TIME_SERIES:
    return "stacked-time-series";
  case DS_STACKED_CROSS_SECTION:
    return "stacked-cross-section";
  case DS_SPECIAL_TIME_SERIES:
    return "special-time-series";
  default:
    return "cross-section";
  }
}

// The position in the table is the code returned, so each word must sit at the index equal to its
// DS_ constant. Slots 4 and 5 have no word and are skipped; an unknown word gives -1, which
// parse_root turns into an error.
int structure_from_word(const char *w) {
  static const char *words[] = {"cross-section",         "time-series", "stacked-time-series",
                                "stacked-cross-section", nullptr,       nullptr,
                                "special-time-series"};
  for (int i = 0; i < 7; i++) {
    if (words[i] != nullptr && strcmp(words[i], w) == 0) {
      return i;
    }
  }
  return -1;
}

// Writer's half of the pair with compact_from_word: both tables need the same order, as the index
// is the stored method. Codes outside 0 to 6 give an empty word.
const char *compact_word(int m) {
  static const char *words[] = {"", "sum", "average", "first", "last", "weekday", "spread"};
  return (m >= 0 && m <= 6) ? words[m] : "";
}

// Starts at 1, so the empty word never matches and comes back as -1. parse_variable therefore
// calls this only when the attribute has text.
int compact_from_word(const char *w) {
  static const char *words[] = {"", "sum", "average", "first", "last", "weekday", "spread"};
  for (int i = 1; i <= 6; i++) {
    if (strcmp(words[i], w) == 0) {
      return i;
    }
  }
  return -1;
}

struct FlagWord {
  int bit;
  const char *word;
};
// Used in both directions: vmd_write_xml turns bits into words and parse_variable turns words into
// bits. A bit without a row here is left out of the file, and a word without a row makes the read
// fail, so a new flag that is to be saved needs a row.
const FlagWord flag_words[] = {{SERIES_DISCRETE, "discrete"},
                               {SERIES_HIDDEN, "hidden"},
                               {SERIES_GENERATED, "generated"},
                               {SERIES_MIDAS_ANCHOR, "midas-anchor"},
                               {SERIES_CODED, "coded"}};

// Text that XML 1.0 can carry: valid UTF-8 without control characters
// other than tab, line feed and carriage return.
std::string xml_safe(const char *s) {
  // A null pointer is treated as empty text. Invalid UTF-8 is repaired first and control bytes are
  // dropped afterwards, so "a", byte 1, "b" comes out as "ab". The multi-byte characters pass the
  // filter untouched because their bytes are all 0x80 or above.
  std::string in = s != nullptr ? s : "";
  if (!g_utf8_validate(in.data(), static_cast<gssize>(in.size()), nullptr)) {
    char *fixed = g_utf8_make_valid(in.data(), static_cast<gssize>(in.size()));
    in = fixed;
    g_free(fixed);
  }
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Escapes depend on the place. In an attribute a raw tab or line feed would be normalised to a
// space by an XML parser, so both become character references there; in element text they can
// stand as they are. A raw carriage return would be read back as a line feed in either place, so
// it is always a reference.
void put_escaped(VmdSink &sink, const char *s, bool attr) {
  std::string t = xml_safe(s);
  for (char c : t) {
    switch (c) {
    case '&':
      sink.put("&amp;", 5);
      break;
    case '<':
      sink.put("&lt;", 4);
      break;
    case '>':
      sink.put("&gt;", 4);
      break;
    case '"':
      if (attr) {
        sink.put("&quot;", 6);
      } else {
        sink.putc(c);
      }
      break;
    case '\n':
      if (attr) {
        sink.put("&#10;", 5);
      } else {
        sink.putc(c);
      }
      break;
    case '\t':
      if (attr) {
        sink.put("&#9;", 4);
      } else {
        sink.putc(c);
      }
      break;
    case '\r':
      sink.put("&#13;", 5);
      break;
    default:
      sink.putc(c);
    }
  }
}

void put_attr(VmdSink &sink, const char *name, const char *value) {
  sink.putc(' ');
  sink.put(name);
  sink.put("=\"", 2);
  put_escaped(sink, value, true);
  sink.putc('"');
}

void put_attr_int(VmdSink &sink, const char *name, long long v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", v);
  put_attr(sink, name, buf);
}

// "%.17g" of x: the shortest-free form that reads back to the same bits.
size_t format_double(char *buf, size_t size, double x) {
  if (std::isnan(x)) {
    memcpy(buf, "NA", 2);
    return 2;
  }
  auto r = std::to_chars(buf, buf + size, x, std::chars_format::general, 17);
  return static_cast<size_t>(r.ptr - buf);
}

void put_attr_double(VmdSink &sink, const char *name, double x) {
  char buf[64];
  // One byte is held back for the NUL that format_double does not write and put_attr needs.
  size_t k = format_double(buf, sizeof buf - 1, x);
  buf[k] = '\0';
  put_attr(sink, name, buf);
}

// Sinks.
class FileSink : public VmdSink {
public:
  explicit FileSink(FILE *fp) : fp_(fp) {}

protected:
  bool write_bytes(const char *s, size_t len) override { return fwrite(s, 1, len, fp_) == len; }

private:
  FILE *fp_;
};

class GzSink : public VmdSink {
public:
  explicit GzSink(gzFile gz) : gz_(gz) {}

protected:
  // gzwrite takes an unsigned length and returns an int, so long buffers go out in pieces of at
  // most 1 << 30 bytes, which fit both types. A short count from any piece fails the whole call.
  bool write_bytes(const char *s, size_t len) override {
    while (len > 0) {
      unsigned k = static_cast<unsigned>(std::min<size_t>(len, 1u << 30));
      if (gzwrite(gz_, s, k) != static_cast<int>(k)) {
        return false;
      }
      s += k;
      len -= k;
    }
    return true;
  }

private:
  gzFile gz_;
};

class PrnSink : public VmdSink {
public:
  explicit PrnSink(PrintBuffer *prn) : prn_(prn) {}

protected:
  // pputs takes a NUL-terminated string while the sink passes a pointer and a length, hence the
  // copy.
  bool write_bytes(const char *s, size_t len) override {
    std::string chunk(s, len);
    return pputs(prn_, chunk.c_str()) >= 0;
  }

private:
  PrintBuffer *prn_;
};

} // namespace

// ---- sink ------------------------------------------------------------------

void VmdSink::flush_buffer() {
  // The first failure sticks: later chunks are thrown away instead of written, so the writer can
  // go on calling put without checks and the caller tests the result once, through finish. The
  // buffer is cleared in both cases, which keeps memory bounded after an error.
  if (!failed_ && !buf_.empty()) {
    // Cleared so that a leftover errno from an earlier call is not taken for the reason of this
    // failure. If write_bytes fails without setting it, EIO stands in, so sys_errno_ is nonzero
    // after a failed write.
    errno = 0;
    if (!write_bytes(buf_.data(), buf_.size())) {
      failed_ = true;
      sys_errno_ = errno != 0 ? errno : EIO;
    }
  }
  buf_.clear();
}

void VmdSink::put(const char *s, size_t len) {
  buf_.append(s, len);
  if (buf_.size() >= SINK_CHUNK) {
    flush_buffer();
  }
}

void VmdSink::put(const char *s) {
  put(s, strlen(s));
}

void VmdSink::putc(char c) {
  buf_.push_back(c);
  if (buf_.size() >= SINK_CHUNK) {
    // Appends nothing; the call is there for the size test in put, which flushes the full buffer.
    put("", 0);
  }
}

// Must follow the last put, because text short of a full chunk is still in the buffer until then.
// It is also where write errors come to light, as vmd_write_xml does not report them.
bool VmdSink::finish() {
  flush_buffer();
  return !failed_;
}

// ---- writer ----------------------------------------------------------------

int vmd_series_list(const int *list, const Dataset *dset, std::vector<int> &out) {
  // A null list means each series from 1 up, leaving out series 0. Otherwise list[0] holds the
  // number of entries that follow. Zeros are skipped and a repeated number keeps only its first
  // place, so {4, 3, 0, 3, 1} gives 3, 1. On an out-of-range number out may be partly filled and
  // should not be used.
  out.clear();
  if (list == nullptr) {
    for (int v = 1; v < dset->series_count; v++) {
      out.push_back(v);
    }
    return 0;
  }
  for (int i = 1; i <= list[0]; i++) {
    int v = list[i];
    if (v == 0) {
      continue;
    }
    if (v < 0 || v >= dset->series_count) {
      vemzo_errmsg_sprintf("Series number %d is out of range", v);
      return E_DATA;
    }
    if (std::find(out.begin(), out.end(), v) == out.end()) {
      out.push_back(v);
    }
  }
  return 0;
}

int vmd_write_xml(VmdSink &sink, const int *list, const Dataset *dset, bool with_obs,
                  const char *format) {
  // Returns nonzero only for missing data or a bad list, both found before any output. Failed
  // writes are remembered in the sink, so a return of 0 does not mean that the bytes arrived: the
  // caller still has to call finish.
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_set("There are no data to write");
    return E_NODATA;
  }
  std::vector<int> vars;
  int err = vmd_series_list(list, dset, vars);
  if (err) {
    return err;
  }
  // The sample is clipped to the rows that exist. With 100 observations and a sample of 20 to 150,
  // rows 20 to 99 are written and n is 80. If nothing is left, as with a sample starting at 120,
  // the whole range is written instead.
  int t1 = std::max(0, dset->sample_first);
  int t2 = std::min(dset->obs_count - 1, dset->sample_last);
  if (t2 < t1) {
    t1 = 0;
    t2 = dset->obs_count - 1;
  }
  int n = t2 - t1 + 1;
  RangeHeader rh = header_for_range(dset, t1, t2);
  // Labels are written when the dataset has its own markers or when header_for_range asks for them
  // for this range. In the second case marker_kind may be MARKERS_NONE, so mkind falls back to
  // MARKERS_PRESENT; the header and the labels attribute then agree, as parse_observations demands
  // when markers are declared.
  bool markers =
      (dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE) || rh.label_markers;
  int mkind = MARKERS_NONE;
  if (markers) {
    mkind =
        dset->marker_kind == MARKERS_NONE ? static_cast<int>(MARKERS_PRESENT) : dset->marker_kind;
  }

  // Pushed after the early returns, so each push meets the pop at the end. A return added in
  // between would have to pop first.
  vemzo_push_c_numeric_locale();
  sink.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemzo-data");
  put_attr(sink, "version", "1");
  put_attr(sink, "format", format);
  put_attr_int(sink, "n", n);
  put_attr_int(sink, "series", static_cast<long long>(vars.size()));
  put_attr_int(sink, "frequency", rh.frequency);
  put_attr(sink, "structure", structure_word(rh.structure));
  put_attr(sink, "start", rh.start_label);
  // Written for the file's sake only: parse_root does not read this attribute, and
  // vmd_build_dataset works the end label out again.
  char endlab[OBSLEN];
  get_obs_string(endlab, t2, dset);
  put_attr(sink, "end", endlab);
  put_attr(sink, "markers",
           mkind == MARKERS_DAILY_DATES ? "daily-dates" : (mkind ? "present" : "none"));
  if (dset->panel_time_frequency > 0) {
    put_attr_int(sink, "panel-time-frequency", dset->panel_time_frequency);
    put_attr_double(sink, "panel-time-start", dset->panel_time_start);
  }
  if (dset->panel_groups_name != nullptr) {
    put_attr(sink, "panel-groups", dset->panel_groups_name);
  }
  if (dset->map_file != nullptr) {
    put_attr(sink, "map-file", dset->map_file);
  }
  sink.put(">\n");
  if (dset->description != nullptr) {
    sink.put("<description>");
    put_escaped(sink, dset->description, false);
    sink.put("</description>\n");
  }
  sink.put("<variables");
  put_attr_int(sink, "count", static_cast<long long>(vars.size()));
  sink.put(">\n");
  for (int v : vars) {
    const SeriesInfo &info = dset->series_info[v];
    sink.put("<variable");
    put_attr(sink, "name", dset->series_names[v]);
    if (info.label != nullptr && *info.label) {
      put_attr(sink, "label", info.label);
    }
    if (info.display_name != nullptr && *info.display_name) {
      put_attr(sink, "display-name", info.display_name);
    }
    // The parent is stored by name, not by number, because numbers shift when only some series are
    // written. The parent itself may be absent from the chosen list; vmd_build_dataset then drops
    // the link. The range test keeps a stale number from indexing past the names.
    if (info.parent_id > 0 && info.parent_id < dset->series_count) {
      put_attr(sink, "parent", dset->series_names[info.parent_id]);
    }
    if (info.lag != 0) {
      put_attr_int(sink, "lag", info.lag);
    }
    if (info.transform != 0) {
      put_attr_int(sink, "transform", info.transform);
    }
    // Words are joined with single spaces. If none of the set bits has a row in flag_words the
    // attribute is written empty, which parse_variable treats like an absent one.
    if (info.flags != 0) {
      std::string words;
      for (const auto &fw : flag_words) {
        if (info.flags & fw.bit) {
          words += words.empty() ? "" : " ";
          words += fw.word;
        }
      }
      put_attr(sink, "flags", words.c_str());
    }
    if (info.compact_method > 0 && info.compact_method <= 6) {
      put_attr(sink, "compact-method", compact_word(info.compact_method));
    }
    if (info.orig_pd != 0) {
      put_attr_int(sink, "orig-pd", info.orig_pd);
    }
    if (info.midas_period != 0) {
      put_attr_int(sink, "midas-period", info.midas_period);
    }
    if (info.midas_freq != 0) {
      put_attr_int(sink, "midas-freq", info.midas_freq);
    }
    // The <strings> element is written even for an empty table, since its presence is what makes
    // the reader treat the series as string-valued. The order of the entries is kept.
    if (info.string_table != nullptr) {
      sink.put(">\n<strings");
      put_attr_int(sink, "count", static_cast<long long>(info.string_table->strs.size()));
      sink.put(">");
      for (const auto &s : info.string_table->strs) {
        sink.put("<s>");
        put_escaped(sink, s.c_str(), false);
        sink.put("</s>");
      }
      sink.put("</strings>\n</variable>\n");
    } else {
      sink.put("/>\n");
    }
  }
  sink.put("</variables>\n");
  // Without observations the document ends after the variables, leaving a header on its own.
  if (with_obs) {
    sink.put("<observations");
    put_attr_int(sink, "count", n);
    put_attr(sink, "labels", markers ? "true" : "false");
    sink.put(">\n");
    char num[64];
    char lab[OBSLEN];
    for (int t = t1; t <= t2; t++) {
      sink.put("<obs");
      if (markers) {
        put_attr(sink, "label", get_obs_string(lab, t, dset));
      }
      sink.putc('>');
      bool first = true;
      // Values follow the order of the <variable> elements, and the reader matches them by
      // position alone. For two series holding 1.5 and a missing value the row is "1.5 NA".
      for (int v : vars) {
        if (!first) {
          sink.putc(' ');
        }
        first = false;
        size_t k = format_double(num, sizeof num, dset->values[v][t]);
        sink.put(num, k);
      }
      sink.put("</obs>\n");
    }
    sink.put("</observations>\n");
  }
  sink.put("</vemzo-data>\n");
  vemzo_pop_c_numeric_locale();
  return 0;
}

// Data and list are checked before a file is opened, then the document goes through a gzip or
// plain sink into an atomic file. That file is committed only when the document, the sink and, for
// gzip, the closing of the stream have all succeeded; otherwise it is aborted.
int vemzo_write_vmd(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
                    int level) {
  if (fname == nullptr || *fname == '\0') {
    return E_FOPEN;
  }
  std::vector<int> vars;
  if (!dataset_has_data(dset)) {
    vemzo_errmsg_set("There are no data to write");
    return E_NODATA;
  }
  // Called for its error alone, so that a bad series number is refused before the output is
  // opened. vmd_write_xml builds the list again for itself.
  int err = vmd_series_list(list, dset, vars);
  if (err) {
    return err;
  }
  AtomicFile *af = vemzo_atomic_file_open(fname, &err);
  if (af == nullptr) {
    return err ? err : E_FOPEN;
  }
  FILE *fp = vemzo_atomic_file_stream(af);
  bool ok = true;
  int sys_errno = 0; // why the writing failed, for the message
  if (opt & vemzo_opt('Z')) {
    // The level becomes one digit of the gzopen mode, "wb6" for 6, so it has to be kept within 0
    // to 9.
    level = std::clamp(level, 0, 9);
    char mode[8];
    g_snprintf(mode, sizeof mode, "wb%d", level);
    // gzclose closes the descriptor it was given, while fp and its descriptor still belong to af,
    // so zlib works on a duplicate. The flush comes first because zlib writes straight to the
    // descriptor, past the stdio buffer.
    fflush(fp);
    int fd = dup(fileno(fp));
    gzFile gz = fd >= 0 ? gzdopen(fd, mode) : nullptr;
    if (gz == nullptr) {
      sys_errno = errno != 0 ? errno : ENOMEM;
      // When gzdopen fails it has not taken over the descriptor, so the duplicate is closed here.
      if (fd >= 0) {
        close(fd);
      }
      ok = false;
    } else {
      GzSink sink(gz);
      err = vmd_write_xml(sink, list, dset, true, "vmd");
      // finish has to run before gzclose: it passes the last partial chunk to the gzip stream,
      // which could not take it once closed.
      ok = !err && sink.finish();
      sys_errno = sink.sys_errno();
      // gzclose writes the remaining compressed data and the trailer, so it can fail after each
      // earlier write succeeded, for instance on a full disk. Its errno is used only if nothing
      // failed before, so that the first cause is the one reported.
      errno = 0;
      if (gzclose(gz) != Z_OK) {
        if (ok) {
          sys_errno = errno != 0 ? errno : EIO;
        }
        ok = false;
      }
    }
  } else {
    FileSink sink(fp);
    err = vmd_write_xml(sink, list, dset, true, "vmd");
    ok = !err && sink.finish();
    sys_errno = sink.sys_errno();
  }
  if (!ok) {
    vemzo_atomic_file_abort(af);
    // An error from vmd_write_xml keeps its own code and message; only a failed write gets the
    // file message and E_FOPEN.
    if (!err) {
      set_file_error(fname, "the file could not be written: %s",
                     g_strerror(sys_errno != 0 ? sys_errno : EIO));
      err = E_FOPEN;
    }
    return err;
  }
  return vemzo_atomic_file_commit(af);
}

// Same document as vemzo_write_vmd, but straight into the print buffer: on an error, text already
// flushed stays there.
int vemzo_write_vmd_to_prn(PrintBuffer *prn, const int *list, const Dataset *dset) {
  if (prn == nullptr) {
    return E_DATA;
  }
  PrnSink sink(prn);
  int err = vmd_write_xml(sink, list, dset, true, "vmd");
  if (!err && !sink.finish()) {
    err = E_FOPEN;
  }
  return err;
}

int vemzo_write_native(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
                       int level) {
  // The suffix of the name decides the format when writing, whereas real_read_native looks at the
  // content. A null name goes on to vemzo_write_vmd, which answers E_FOPEN.
  if (fname != nullptr && has_suffix(fname, ".vmdb")) {
    return vemzo_write_vmdb(fname, list, dset, opt, level);
  }
  return vemzo_write_vmd(fname, list, dset, opt, level);
}

// ---- reader ------------------------------------------------------------------

XmlGuardLimits vmd_xml_limits() {
  // Limits for XmlGuard. What vmd_write_xml produces has at most 13 attributes on an element (the
  // root) and nests five deep, down to <s>, so both caps leave room. vmd_read_content adds
  // max_total for gzip input.
  XmlGuardLimits lim;
  lim.max_tag = 1u << 20;
  lim.max_attrs = 64;
  lim.max_depth = 16;
  lim.max_text = 64u << 20;
  return lim;
}

// Frees the columns that are still here. vmd_build_dataset sets x to null for each column it hands
// to a dataset, so those are not freed twice.
VmdContent::~VmdContent() {
  for (auto &c : cols) {
    series_values_free(c.x);
  }
}

// Only ever grows. If memory runs out g_try_realloc leaves the old block alone, so x, n and cap
// stay valid and the destructor can still free it.
bool VmdColumn::reserve(size_t k) {
  if (k <= cap) {
    return true;
  }
  auto *p = static_cast<double *>(g_try_realloc(x, sizeof(double) * k));
  if (p == nullptr) {
    return false;
  }
  x = p;
  cap = k;
  return true;
}

// Grows by doubling from at least 1024 slots (0, 1024, 2048 and so on), so the cost of copying
// stays small per value. False means out of memory, and the value was not stored.
bool VmdColumn::push(double v) {
  if (n == cap && !reserve(cap < 1024 ? 1024 : cap * 2)) {
    return false;
  }
  x[n++] = v;
  return true;
}

void vmd_error(const VmdContent &c, int line, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *msg = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  if (line > 0) {
    vemzo_errmsg_sprintf("%s: line %d: %s", c.fname.c_str(), line, msg);
  } else {
    vemzo_errmsg_sprintf("%s: %s", c.fname.c_str(), msg);
  }
  g_free(msg);
}

namespace {

// What the parser callback and the element walk share. first_error and error_line keep the first
// parser error, and root_closed tells a document that ended from one that was cut.
struct ParseState {
  bool tree = false; // walking a parsed document rather than streaming
  std::string first_error;
  int error_line = 0;
  bool root_closed = false;
};

void reader_error(void *arg, const char *msg, xmlParserSeverities severity,
                  xmlTextReaderLocatorPtr loc) {
  auto *ps = static_cast<ParseState *>(arg);
  // Only the first error is kept, since later ones are often just its consequences; warnings are
  // ignored. Trailing newlines and spaces go because the text is placed inside a longer message.
  if (ps->first_error.empty() &&
      (severity == XML_PARSER_SEVERITY_ERROR || severity == XML_PARSER_SEVERITY_VALIDITY_ERROR)) {
    ps->first_error = msg != nullptr ? msg : "XML error";
    while (!ps->first_error.empty() &&
           (ps->first_error.back() == '\n' || ps->first_error.back() == ' ')) {
      ps->first_error.pop_back();
    }
    ps->error_line = loc != nullptr ? xmlTextReaderLocatorLineNumber(loc) : 0;
  }
}

// Returns a copy and frees libxml2's string. A missing attribute and an empty one both come back
// as empty text; pass present where the difference matters.
std::string get_attr(xmlTextReaderPtr r, const char *name, bool *present = nullptr) {
  xmlChar *v = xmlTextReaderGetAttribute(r, BAD_CAST name);
  if (present != nullptr) {
    *present = v != nullptr;
  }
  std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
  xmlFree(v);
  return s;
}

// The whole text must be a number: "12x", " 12" and "+12" are refused, and so is a value too large
// for long long. *out may have been changed even when the result is false, as with "12x".
bool parse_ll(const std::string &s, long long *out) {
  if (s.empty()) {
    return false;
  }
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// An absent attribute returns false and leaves *bad alone; a malformed or out-of-range one also
// sets *bad. *out changes only on success. Callers can thus run several optional attributes
// through one flag and test it once at the end.
bool parse_int_attr(xmlTextReaderPtr r, const char *name, int lo, int hi, int *out, bool *bad) {
  bool present = false;
  std::string s = get_attr(r, name, &present);
  if (!present) {
    return false;
  }
  long long v = 0;
  if (!parse_ll(s, &v) || v < lo || v > hi) {
    *bad = true;
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool parse_double_token(const char *s, size_t len, double *out) {
  if (len == 2 && s[0] == 'N' && s[1] == 'A') {
    *out = NADBL;
    return true;
  }
  // from_chars ignores the locale, and the token has to be used up completely, so "1,5" is refused
  // instead of being read as 1.
  auto r = std::from_chars(s, s + len, *out);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports underflow for the tiniest subnormals; strtod in
    // the C numeric locale gives the correctly rounded value then.
    std::string tmp(s, len);
    char *end = nullptr;
    *out = g_ascii_strtod(tmp.c_str(), &end);
    return end == tmp.c_str() + tmp.size();
  }
  return r.ec == std::errc() && r.ptr == s + len;
}

std::string read_text(xmlTextReaderPtr r, const ParseState &ps) {
  // A reader walking a tree gives no string for an element: take the
  // node's content.
  xmlNodePtr node = ps.tree ? xmlTextReaderCurrentNode(r) : nullptr;
  xmlChar *v = node != nullptr ? xmlNodeGetContent(node) : xmlTextReaderReadString(r);
  std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
  xmlFree(v);
  return s;
}

} // namespace

namespace {

// The root element <vemzo-data> and its attributes: counts, frequency,
// structure, start, markers and panel time.
int parse_root(xmlTextReaderPtr r, VmdContent &c, const char *name, int line) {
  // parse_body sends the first element of the document here, whatever its name. The counts read
  // here are what the later elements are checked against.
  bool bad = false;
  if (strcmp(name, "vemzo-data") != 0) {
    vmd_error(c, line, "not a vemzo data file (root element <%s>)", name);
    return E_DATA;
  }
  c.root_seen = true;
  c.format = get_attr(r, "format");
  long long v = 0;
  // The upper bound lets vmd_build_dataset cast the count to int and leaves room for sums such as
  // t + 1.
  if (!parse_ll(get_attr(r, "n"), &v) || v < 1 || v > std::numeric_limits<int>::max() / 2) {
    vmd_error(c, line, "the observation count (attribute n) is missing or invalid");
    return E_DATA;
  }
  c.nobs = v;
  if (!parse_ll(get_attr(r, "series"), &v) || v < 0 || v > (1 << 24)) {
    vmd_error(c, line, "the series count (attribute series) is missing or invalid");
    return E_DATA;
  }
  c.nvars = v;
  // The frequency is required, so an absent attribute (false) and an invalid one (bad) both fail
  // here, unlike the optional panel attributes below.
  if (!parse_int_attr(r, "frequency", 1, 100000, &c.frequency, &bad) || bad) {
    vmd_error(c, line, "the frequency is missing or invalid");
    return E_DATA;
  }
  c.structure = structure_from_word(get_attr(r, "structure").c_str());
  if (c.structure < 0) {
    vmd_error(c, line, "unknown structure '%s'", get_attr(r, "structure").c_str());
    return E_DATA;
  }
  c.start_label = get_attr(r, "start");
  // OBSLEN counts the terminating NUL, so a label of that length or more would be cut when copied
  // into the dataset; it is refused instead.
  if (c.start_label.empty() || c.start_label.size() >= static_cast<size_t>(OBSLEN)) {
    vmd_error(c, line, "the first observation (attribute start) is missing or invalid");
    return E_DATA;
  }
  std::string mk = get_attr(r, "markers");
  if (mk.empty() || mk == "none") {
    c.marker_kind = MARKERS_NONE;
  } else if (mk == "present") {
    c.marker_kind = MARKERS_PRESENT;
  } else if (mk == "daily-dates") {
    c.marker_kind = MARKERS_DAILY_DATES;
  } else {
    vmd_error(c, line, "unknown markers kind '%s'", mk.c_str());
    return E_DATA;
  }
  // The result is ignored because the attribute is optional; an invalid value shows up in bad,
  // which is tested after the start value has been read too.
  parse_int_attr(r, "panel-time-frequency", 0, 100000, &c.panel_time_frequency, &bad);
  bool present = false;
  std::string pts = get_attr(r, "panel-time-start", &present);
  if (present && !parse_double_token(pts.data(), pts.size(), &c.panel_time_start)) {
    bad = true;
  }
  if (bad) {
    vmd_error(c, line, "invalid panel time attributes");
    return E_DATA;
  }
  c.panel_groups = get_attr(r, "panel-groups");
  c.map_file = get_attr(r, "map-file");
  return 0;
}

// A <variable> and its attributes; cur_var is the new one while its
// element stays open.
int parse_variable(xmlTextReaderPtr r, VmdContent &c, int line, bool empty, VmdVar *&cur_var) {
  bool bad = false;
  // Checked before anything is stored, so the list cannot grow past the declared count. Too few
  // variables are found later, in parse_observations or vmd_build_dataset.
  if (static_cast<long long>(c.vars.size()) >= c.nvars) {
    vmd_error(c, line, "more variables than the %lld declared", c.nvars);
    return E_DATA;
  }
  VmdVar var;
  var.name = get_attr(r, "name");
  if (!vemzo_is_valid_series_name(var.name.c_str())) {
    vmd_error(c, line, "invalid series name '%s'", var.name.c_str());
    return E_DATA;
  }
  // Names must be unique, since parents are looked up by name. insert reports a repeat through its
  // second member, so one call both tests and records.
  if (!c.var_names.insert(var.name).second) {
    vmd_error(c, line, "series %s appears twice", var.name.c_str());
    return E_DATA;
  }
  var.label = get_attr(r, "label");
  var.display_name = get_attr(r, "display-name");
  var.parent = get_attr(r, "parent");
  parse_int_attr(r, "lag", -100000, 100000, &var.lag, &bad);
  parse_int_attr(r, "transform", 0, 100000, &var.transform, &bad);
  parse_int_attr(r, "orig-pd", 0, 100000, &var.orig_pd, &bad);
  parse_int_attr(r, "midas-period", 0, 100000, &var.midas_period, &bad);
  parse_int_attr(r, "midas-freq", 0, 100000, &var.midas_freq, &bad);
  if (bad) {
    vmd_error(c, line, "series %s: invalid attribute value", var.name.c_str());
    return E_DATA;
  }
  std::string cm = get_attr(r, "compact-method");
  if (!cm.empty()) {
    var.compact_method = compact_from_word(cm.c_str());
    if (var.compact_method < 0) {
      vmd_error(c, line, "series %s: unknown compaction method '%s'", var.name.c_str(), cm.c_str());
      return E_DATA;
    }
  }
  std::string fl = get_attr(r, "flags");
  if (!fl.empty()) {
    gchar **words = g_strsplit(fl.c_str(), " ", -1);
    for (gchar **w = words; *w != nullptr; w++) {
      // Doubled, leading or trailing spaces produce empty pieces, which are passed over. An
      // unknown word is an error, so no flag is lost silently, and the split list is freed before
      // that return as well.
      if (**w == '\0') {
        continue;
      }
      bool known = false;
      for (const auto &fw : flag_words) {
        if (strcmp(*w, fw.word) == 0) {
          var.flags |= fw.bit;
          known = true;
        }
      }
      if (!known) {
        vmd_error(c, line, "series %s: unknown flag '%s'", var.name.c_str(), *w);
        g_strfreev(words);
        return E_DATA;
      }
    }
    g_strfreev(words);
  }
  c.vars.push_back(var);
  // The pointer goes into c.vars and would dangle after the next push_back, but that happens only
  // for the next <variable>, which replaces it here. An element written as <variable/> has no end
  // event to clear the pointer, so it is set to null at once.
  cur_var = empty ? nullptr : &c.vars.back();
  return 0;
}

// The <strings> table of a string-valued series.
int parse_strings(xmlTextReaderPtr r, VmdContent &c, int line, VmdVar *cur_var) {
  if (cur_var == nullptr) {
    vmd_error(c, line, "<strings> outside a <variable>");
    return E_DATA;
  }
  long long v = 0;
  // The limit keeps the cast to int exact. No memory is reserved from the count: it is only
  // compared with the strings that really arrive.
  if (!parse_ll(get_attr(r, "count"), &v) || v < 0 || v > (1LL << 30)) {
    vmd_error(c, line, "series %s: invalid string count", cur_var->name.c_str());
    return E_DATA;
  }
  cur_var->string_valued = true;
  cur_var->declared_strings = static_cast<int>(v);
  return 0;
}

// One <s> of a string table.
int parse_string_value(xmlTextReaderPtr r, VmdContent &c, const ParseState &ps, int line,
                       bool empty, VmdVar *cur_var) {
  if (cur_var == nullptr || !cur_var->string_valued) {
    vmd_error(c, line, "<s> outside <strings>");
    return E_DATA;
  }
  // An excess string is refused here; a shortage can only be seen once the document has been read,
  // so vmd_build_dataset tests for that.
  if (static_cast<int>(cur_var->strings.size()) >= cur_var->declared_strings) {
    vmd_error(c, line, "series %s: more strings than the %d declared", cur_var->name.c_str(),
              cur_var->declared_strings);
    return E_DATA;
  }
  // An empty <s/> still adds an entry. Skipping it would shift each later string to another
  // position in the table.
  cur_var->strings.push_back(empty ? std::string() : read_text(r, ps));
  return 0;
}

// <observations>: the counts checked and the columns reserved; *stop is set
// when only the header is wanted.
int parse_observations(xmlTextReaderPtr r, VmdContent &c, VmdParseMode mode, int line, bool *stop) {
  // The VMDB header mode allows no rows in the XML, and the header-only mode ends here without
  // error. That stop matters for an empty <variables/>, which has no end tag for parse_body to
  // stop at.
  if (mode == VMD_PARSE_VMDB_HEADER) {
    vmd_error(c, line, "unexpected <observations> in a binary file's header");
    return E_DATA;
  }
  if (mode == VMD_PARSE_HEADER_ONLY) {
    *stop = true;
    return 0;
  }
  long long v = 0;
  if (!parse_ll(get_attr(r, "count"), &v) || v != c.nobs) {
    vmd_error(c, line, "the observations count does not match n = %lld", c.nobs);
    return E_DATA;
  }
  // The columns are created from c.vars just below, so the list of variables has to be complete at
  // this point.
  if (static_cast<long long>(c.vars.size()) != c.nvars) {
    vmd_error(c, line, "found %d variables, %lld declared", static_cast<int>(c.vars.size()),
              c.nvars);
    return E_DATA;
  }
  c.obs_labels = get_attr(r, "labels") == "true";
  if (c.marker_kind != MARKERS_NONE && !c.obs_labels) {
    vmd_error(c, line, "markers are declared but the observations carry no labels");
    return E_DATA;
  }
  c.obs_seen = true;
  c.cols.resize(c.vars.size());
  // reserve_rows bounds all the cells; each column gets its share.
  size_t share = c.reserve_rows / std::max<size_t>(1, c.vars.size()) + 1;
  size_t want = std::min<size_t>(static_cast<size_t>(c.nobs), share);
  for (auto &col : c.cols) {
    if (!col.reserve(std::max<size_t>(want, 1))) {
      return E_ALLOC;
    }
  }
  return 0;
}

// One <obs>: its label and a value for every series.
int parse_obs(xmlTextReaderPtr r, VmdContent &c, const ParseState &ps, int line, bool empty) {
  // Appends one value to each column. rows goes up only after the whole row has been accepted, so
  // while reading goes on the columns all hold rows values. After an error they may differ in
  // length, and the content must not be built into a dataset.
  if (!c.obs_seen) {
    vmd_error(c, line, "<obs> outside <observations>");
    return E_DATA;
  }
  if (c.rows >= c.nobs) {
    vmd_error(c, line, "more observations than the %lld declared", c.nobs);
    return E_DATA;
  }
  if (c.obs_labels) {
    bool present = false;
    std::string lab = get_attr(r, "label", &present);
    if (!present) {
      vmd_error(c, line, "observation %lld has no label", c.rows + 1);
      return E_DATA;
    }
    c.markers.push_back(lab);
  }
  // An empty <obs/> counts as a row without values, which passes only if the file has no series.
  std::string text = empty ? std::string() : read_text(r, ps);
  const char *p = text.c_str();
  size_t k = 0;
  // Splits the text at runs of blanks without copying: p marks the start of a token and q the byte
  // after it. " 1.5  NA" gives "1.5" for column 0 and "NA" for column 1.
  while (true) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
      p++;
    }
    if (*p == '\0') {
      break;
    }
    const char *q = p;
    while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') {
      q++;
    }
    if (k >= c.vars.size()) {
      vmd_error(c, line, "observation %lld has more than %d values", c.rows + 1,
                static_cast<int>(c.vars.size()));
      return E_DATA;
    }
    double x = 0;
    if (!parse_double_token(p, static_cast<size_t>(q - p), &x)) {
      // The token is not NUL-terminated at q, so its length goes into the format, limited to 40
      // bytes to keep the message readable.
      vmd_error(c, line, "observation %lld, series %s: bad number '%.*s'", c.rows + 1,
                c.vars[k].name.c_str(), static_cast<int>(std::min<ptrdiff_t>(q - p, 40)), p);
      return E_DATA;
    }
    if (!c.cols[k].push(x)) {
      return E_ALLOC;
    }
    k++;
    p = q;
  }
  // A short row is refused as well; otherwise later values of the missing series would move up one
  // observation.
  if (k != c.vars.size()) {
    vmd_error(c, line, "observation %lld has %d values, %d expected", c.rows + 1,
              static_cast<int>(k), static_cast<int>(c.vars.size()));
    return E_DATA;
  }
  c.rows++;
  return 0;
}

// Walks the document, element by element, into c; 0 or an error code with
// the message set.
int parse_body(xmlTextReaderPtr r, VmdContent &c, VmdParseMode mode, ParseState &ps) {
  // Each start element is dispatched by its local name, not by its depth; the handlers judge the
  // context from cur_var and the flags in c. Elements with other names are passed over without
  // error.
  int ret = 0;
  VmdVar *cur_var = nullptr;
  // 1 means a node was read, 0 the end of the document and -1 an error, which is sorted out after
  // the loop.
  while ((ret = xmlTextReaderRead(r)) == 1) {
    int type = xmlTextReaderNodeType(r);
    xmlNodePtr node = xmlTextReaderCurrentNode(r);
    // The line kept in the node is preferred, because the parser may have read ahead of it. Its
    // own position serves when the node has none.
    int line = node != nullptr ? static_cast<int>(xmlGetLineNo(node)) : -1;
    if (line <= 0) {
      line = xmlTextReaderGetParserLineNumber(r);
    }
    if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
      vmd_error(c, 0, "document type declarations are not allowed");
      return E_DATA;
    }
    if (type == XML_READER_TYPE_END_ELEMENT) {
      const char *name = reinterpret_cast<const char *>(xmlTextReaderConstLocalName(r));
      if (name != nullptr && strcmp(name, "variable") == 0) {
        cur_var = nullptr;
      }
      if (name != nullptr && strcmp(name, "vemzo-data") == 0) {
        ps.root_closed = true;
      }
      // Names and attributes are complete here, so a header read ends without touching the rows.
      // The writer puts <description> before <variables>, so that has been read by now too.
      if (name != nullptr && strcmp(name, "variables") == 0 && mode == VMD_PARSE_HEADER_ONLY) {
        return 0;
      }
      continue;
    }
    if (type != XML_READER_TYPE_ELEMENT) {
      continue;
    }
    const char *name = reinterpret_cast<const char *>(xmlTextReaderConstLocalName(r));
    if (name == nullptr) {
      continue;
    }
    bool empty = xmlTextReaderIsEmptyElement(r) == 1;
    int err = 0;
    bool stop = false;
    // Until the root has been accepted each element goes to parse_root, which refuses any other
    // name; the handlers below can therefore rely on nvars and nobs being set.
    if (!c.root_seen) {
      err = parse_root(r, c, name, line);
    } else if (strcmp(name, "description") == 0) {
      c.description = read_text(r, ps);
      c.has_description = true;
    } else if (strcmp(name, "variables") == 0) {
      long long v = 0;
      if (!parse_ll(get_attr(r, "count"), &v) || v != c.nvars) {
        vmd_error(c, line, "the variables count does not match the series count %lld", c.nvars);
        return E_DATA;
      }
      c.declared_var_count = v;
    } else if (strcmp(name, "variable") == 0) {
      err = parse_variable(r, c, line, empty, cur_var);
    } else if (strcmp(name, "strings") == 0) {
      err = parse_strings(r, c, line, cur_var);
    } else if (strcmp(name, "s") == 0) {
      err = parse_string_value(r, c, ps, line, empty, cur_var);
    } else if (strcmp(name, "observations") == 0) {
      err = parse_observations(r, c, mode, line, &stop);
    } else if (strcmp(name, "obs") == 0) {
      err = parse_obs(r, c, ps, line, empty);
    }
    if (err || stop) {
      return err;
    }
  }
  if (ret < 0 || !ps.first_error.empty()) {
    // A parser error with the root still open points to a file that ends too early, which gets a
    // message of its own; an error before the root or after its end is reported as plain malformed
    // XML.
    if (c.root_seen && !ps.root_closed) {
      vmd_error(c, ps.error_line, "malformed XML: the document is cut short (%s)",
                ps.first_error.empty() ? "no end" : ps.first_error.c_str());
    } else {
      vmd_error(c, ps.error_line, "malformed XML: %s",
                ps.first_error.empty() ? "unreadable document" : ps.first_error.c_str());
    }
    return E_DATA;
  }
  if (!c.root_seen) {
    vmd_error(c, 0, "the file is empty or not XML");
    return E_DATA;
  }
  return 0;
}

} // namespace

// Takes over doc and frees it on each path, while ctxt stays with the caller. A document that is
// not well formed is refused before its elements are looked at, with the parser's last error as
// the message.
int vmd_parse_tree(xmlParserCtxtPtr ctxt, xmlDocPtr doc, VmdContent &c, VmdParseMode mode) {
  if (doc == nullptr || !ctxt->wellFormed) {
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    std::string msg = e != nullptr && e->message != nullptr ? e->message : "unreadable document";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) {
      msg.pop_back();
    }
    // Elements still open when the input ran out: the file was cut.
    bool cut = ctxt->nameNr > 0 && e != nullptr &&
               (e->code == XML_ERR_TAG_NOT_FINISHED || e->code == XML_ERR_LTSLASH_REQUIRED ||
                e->code == XML_ERR_GT_REQUIRED || e->code == XML_ERR_DOCUMENT_END ||
                (ctxt->input != nullptr && ctxt->input->cur >= ctxt->input->end));
    if (doc != nullptr) {
      xmlFreeDoc(doc);
    }
    int line = e != nullptr ? e->line : 0;
    if (e != nullptr && e->code == XML_ERR_TAG_NOT_FINISHED && e->int1 > 0) {
      line = e->int1; // where the unfinished element starts
    }
    vmd_error(c, line, "malformed XML: %s%s", cut ? "the document is cut short: " : "",
              msg.c_str());
    return E_DATA;
  }
  xmlTextReaderPtr r = xmlReaderWalker(doc);
  if (r == nullptr) {
    xmlFreeDoc(doc);
    vmd_error(c, 0, "out of memory");
    return E_ALLOC;
  }
  int err = 0;
  try {
    // The tree is well formed: no parser errors can come while walking it.
    ParseState ps;
    ps.tree = true;
    err = parse_body(r, c, mode, ps);
  } catch (...) {
    // The parsing code uses strings and vectors that can throw when memory runs out. The libxml2
    // objects have no destructors, so they are freed by hand before the exception goes on. The
    // reader goes before the tree it walks, and freeing it does not free that tree.
    xmlFreeTextReader(r);
    xmlFreeDoc(doc);
    throw;
  }
  xmlFreeTextReader(r);
  xmlFreeDoc(doc);
  return err;
}

int vmd_parse(xmlTextReaderPtr r, VmdContent &c, VmdParseMode mode) {
  ParseState ps;
  // The handler keeps a pointer to ps, which lives only as long as this call, so r must not be
  // read any further after the return.
  xmlTextReaderSetErrorHandler(r, reader_error, &ps);
  int err = parse_body(r, c, mode, ps);
  if (err == E_DATA && ps.first_error.empty()) {
    // A file cut short inside an element looks like bad content first; read
    // a little further so that the real cause is reported.
    long start = xmlTextReaderByteConsumed(r);
    // The nodes are thrown away; only an error reported through reader_error is of interest. The
    // look-ahead ends at the first such error, at the end of the input, or after about 1 MiB.
    while (xmlTextReaderRead(r) == 1 && ps.first_error.empty() &&
           xmlTextReaderByteConsumed(r) - start < (1L << 20)) {
    }
  }
  // A parser error replaces whatever message parse_body set, since faulty XML explains odd content
  // better than the content check does.
  if (err == E_DATA && !ps.first_error.empty()) {
    vmd_error(c, ps.error_line, "malformed XML: %s%s",
              c.root_seen && !ps.root_closed ? "the document is cut short: " : "",
              ps.first_error.c_str());
  }
  return err;
}

Dataset *vmd_build_dataset(VmdContent &c, int *err, Dataset *prepared) {
  // Takes ownership of prepared at once, so it is freed on each failure and the caller must not
  // use it afterwards. The error code starts as E_DATA, so returns that only set a message need
  // not set it. The columns move out of c as well, so c can be built only once.
  vemzo::DatasetPtr made(prepared);
  *err = E_DATA;
  int n = static_cast<int>(c.nobs);
  if (static_cast<long long>(c.vars.size()) != c.nvars) {
    vmd_error(c, 0, "found %d variables, %lld declared", static_cast<int>(c.vars.size()), c.nvars);
    return nullptr;
  }
  if (c.format != "vmdb") {
    if (!c.obs_seen) {
      vmd_error(c, 0, "the file has no observations (<observations> missing)");
      return nullptr;
    }
    if (c.rows != c.nobs) {
      vmd_error(c, 0, "found %lld observations, %lld declared", c.rows, c.nobs);
      return nullptr;
    }
  }
  for (const auto &var : c.vars) {
    if (var.string_valued && static_cast<int>(var.strings.size()) != var.declared_strings) {
      vmd_error(c, 0, "series %s: found %d strings, %d declared", var.name.c_str(),
                static_cast<int>(var.strings.size()), var.declared_strings);
      return nullptr;
    }
  }
  // A prepared dataset is used only if it has the file's number of rows and nothing beyond series
  // 0; otherwise a new one is created.
  if (made != nullptr && (made->obs_count != n || made->series_count != 1)) {
    made.reset();
  }
  vemzo::DatasetPtr d(made != nullptr ? made.release() : create_new_dataset(1, n, 0));
  if (d == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  int e = 0;
  for (size_t i = 0; i < c.vars.size() && !e; i++) {
    double *x = c.cols[i].x;
    // Doubling can leave spare room: a column grown to 2048 slots for 1500 rows is cut to 1500
    // before it is handed over.
    if (c.cols[i].cap > static_cast<size_t>(n)) {
      x = static_cast<double *>(g_realloc(x, sizeof(double) * n));
    }
    // Cleared before the block is passed on, so that the destructor of c does not free memory that
    // now belongs elsewhere.
    c.cols[i].x = nullptr;
    e = dataset_add_allocated_series(d.get(), x);
    if (!e) {
      // Series 0 is there from the start, so variable i of the file becomes series i + 1
      // throughout this function.
      copy_cut(d->series_names[i + 1], c.vars[i].name.c_str(), VNAMELEN);
      dataset_series_name_changed(d.get(), static_cast<int>(i) + 1);
    }
  }
  if (e) {
    *err = e;
    return nullptr;
  }
  for (size_t i = 0; i < c.vars.size(); i++) {
    const VmdVar &var = c.vars[i];
    int v = static_cast<int>(i) + 1;
    SeriesInfo &info = d->series_info[v];
    series_set_label(d.get(), v, var.label.c_str());
    series_set_display_name(d.get(), v, var.display_name.c_str());
    info.lag = var.lag;
    info.transform = var.transform;
    info.flags = var.flags;
    info.compact_method = var.compact_method;
    info.orig_pd = var.orig_pd;
    info.midas_period = var.midas_period;
    info.midas_freq = var.midas_freq;
    if (var.string_valued) {
      std::vector<const char *> strs;
      for (const auto &s : var.strings) {
        strs.push_back(s.c_str());
      }
      // The old message is cleared so that what is fetched below comes from this call; it is then
      // set again with the file name in front.
      vemzo_error_clear();
      e = series_set_string_table(d.get(), v, strs.data(), static_cast<int>(strs.size()));
      if (e) {
        std::string why = vemzo_errmsg_get();
        vmd_error(c, 0, "%s", why.c_str());
        return nullptr;
      }
    }
  }
  // A separate pass, because a child may stand before its parent in the file. If the parent was
  // not saved with it, the link becomes 0 and the lag is cleared too, as a lag means nothing
  // without the series it refers to.
  for (size_t i = 0; i < c.vars.size(); i++) {
    if (!c.vars[i].parent.empty()) {
      int p = current_series_index(d.get(), c.vars[i].parent.c_str());
      d->series_info[i + 1].parent_id = p > 0 ? p : 0;
      if (p <= 0) {
        d->series_info[i + 1].lag = 0;
      }
    }
  }
  // Calendar.
  OptionFlags so = 0;
  // The structure reaches simple_set_obs as an option letter; plain time series take the default.
  switch (c.structure) {
  case DS_CROSS_SECTION:
    so = vemzo_opt('X');
    break;
  case DS_STACKED_TIME_SERIES:
    so = vemzo_opt('S');
    break;
  case DS_STACKED_CROSS_SECTION:
    so = vemzo_opt('C');
    break;
  case DS_SPECIAL_TIME_SERIES:
    so = vemzo_opt('N');
    break;
  default:
    so = vemzo_opt('T');
  }
  vemzo_error_clear();
  e = simple_set_obs(d.get(), c.frequency, c.start_label.c_str(), so);
  if (e) {
    std::string why = vemzo_errmsg_get();
    vmd_error(c, 0, "invalid calendar (frequency %d, start '%s'): %s", c.frequency,
              c.start_label.c_str(), why.c_str());
    return nullptr;
  }
  if (c.structure == DS_CROSS_SECTION) {
    // Puts the file's own label in place, whatever simple_set_obs made of it.
    copy_cut(d->start_label, c.start_label.c_str(), OBSLEN);
  }
  if (c.marker_kind != MARKERS_NONE) {
    if (static_cast<int>(c.markers.size()) != n) {
      vmd_error(c, 0, "found %d observation labels, %d expected",
                static_cast<int>(c.markers.size()), n);
      return nullptr;
    }
    if (dataset_allocate_obs_markers(d.get()) != 0) {
      *err = E_ALLOC;
      return nullptr;
    }
    for (int t = 0; t < n; t++) {
      copy_cut(d->obs_markers[t], c.markers[t].c_str(), OBSLEN);
      // A result of 0 from epoch_day_from_string counts as not a date. The test uses the stored
      // copy, so it judges the label as the dataset will hold it.
      if (c.marker_kind == MARKERS_DAILY_DATES && epoch_day_from_string(d->obs_markers[t]) == 0) {
        vmd_error(c, 0, "observation %d: '%s' is not a date", t + 1, d->obs_markers[t]);
        return nullptr;
      }
    }
    // Set only after each label has been copied and, for daily dates, checked.
    d->marker_kind = static_cast<char>(c.marker_kind);
  }
  if (c.has_description) {
    dataset_set_description(d.get(), c.description.c_str());
  }
  if (!c.map_file.empty()) {
    dataset_set_mapfile(d.get(), c.map_file.c_str());
  }
  if (!c.panel_groups.empty()) {
    set_panel_groups_name(d.get(), c.panel_groups.c_str());
  }
  d->panel_time_frequency = c.panel_time_frequency;
  d->panel_time_start = c.panel_time_start;
  d->sample_first = 0;
  d->sample_last = n - 1;
  dataset_update_end_label(d.get());
  *err = 0;
  return d.release();
}

namespace {

// Links the read callback with vmd_read_content. The parser sees only -1 when reading fails, so
// the real reason is kept here and looked up after the parse.
struct GzInput {
  gzFile gz = nullptr;
  bool truncated = false;
  XmlGuard guard;
};

int gz_read_cb(void *ctx, char *buf, int len) {
  auto *in = static_cast<GzInput *>(ctx);
  int k = gzread(in->gz, buf, static_cast<unsigned>(len));
  if (k < 0) {
    in->truncated = true;
    return -1;
  }
  // Each block goes through the guard before the parser receives it, so refused data never reach
  // libxml2.
  if (k > 0 && !in->guard.feed(buf, static_cast<size_t>(k))) {
    return -1;
  }
  // Zero bytes can mean a proper end or a gzip stream that stops too early; gzerror tells the two
  // apart.
  if (k == 0) {
    int errnum = Z_OK;
    gzerror(in->gz, &errnum);
    if (errnum != Z_OK && errnum != Z_STREAM_END) {
      in->truncated = true;
      return -1;
    }
  }
  return k;
}

int gz_close_cb(void *) {
  // Does nothing because vmd_read_content closes the gzFile itself; closing it here too would
  // close it twice.
  return 0;
}

bool file_starts_with(const char *fname, const char *magic, size_t len) {
  FILE *fp = vemzo_fopen(fname, "rb");
  if (fp == nullptr) {
    return false;
  }
  // len may be at most 8, the size of this buffer; the callers pass 2 and 4. A file that cannot be
  // opened or is shorter than len counts as not matching.
  char buf[8] = {0};
  size_t k = fread(buf, 1, len, fp);
  fclose(fp);
  return k == len && memcmp(buf, magic, len) == 0;
}

// Reads a ".vmd" file (plain or gzip) into c.
int vmd_read_content(const char *fname, VmdContent &c, VmdParseMode mode) {
  c.fname = fname;
  GStatBuf sb;
  if (g_stat(fname, &sb) != 0) {
    set_file_error(fname, "couldn't open the file: %s", g_strerror(errno));
    return E_FOPEN;
  }
  if (sb.st_size == 0) {
    set_file_error(fname, "the file is empty");
    return E_DATA;
  }
  // gzopen reads plain files as they are, so both kinds share the code below. The test is needed
  // for the limits: a compressed file's size says little about how much data it holds.
  bool gz = file_starts_with(fname, "\x1f\x8b", 2);
  GzInput in;
  in.gz = gzopen(fname, "rb");
  if (in.gz == nullptr) {
    set_file_error(fname, "couldn't open the file");
    return E_FOPEN;
  }
  gzbuffer(in.gz, 1 << 17);
  XmlGuardLimits lim = vmd_xml_limits();
  if (gz) {
    lim.max_total = VMD_MAX_INFLATED;
  }
  in.guard = XmlGuard(lim);
  // A plain file bounds the values (each takes at least two bytes);
  // compressed input starts small and grows with the data.
  c.reserve_rows = gz ? RESERVE_CAP : static_cast<size_t>(sb.st_size / 2 + 1);
  int err = 0;
  bool stream = mode == VMD_PARSE_HEADER_ONLY; // stops after the variables
  if (!stream) {
    // A first pass checks the whole document against the caps (refusing a
    // hostile file before libxml2 sees it) and measures its longest stretch
    // between two '<': the streaming reader, light on memory, rescans such a
    // stretch once per 512-byte chunk, so files with long ones (very wide
    // rows) are parsed whole instead.
    XmlGuard pass(lim);
    std::vector<char> chunk(1 << 17);
    int k = 0;
    // Also ends on a read error, which is not reported at this point: the second read meets it
    // again in gz_read_cb, where it is recorded.
    while ((k = gzread(in.gz, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0 &&
           pass.feed(chunk.data(), static_cast<size_t>(k))) {
    }
    if (pass.failed()) {
      gzclose(in.gz);
      vmd_error(c, 0, "refused: %s", pass.why().c_str());
      return E_DATA;
    }
    stream = pass.longest_stretch() <= STREAM_STRETCH_MAX;
    // Without this the parser would start at the end of the data and find nothing.
    gzrewind(in.gz);
  }
  if (stream) {
    xmlTextReaderPtr r = xmlReaderForIO(gz_read_cb, gz_close_cb, &in, nullptr, "UTF-8",
                                        XML_PARSE_NONET | XML_PARSE_HUGE);
    if (r == nullptr) {
      gzclose(in.gz);
      return E_ALLOC;
    }
    err = vmd_parse(r, c, mode);
    xmlFreeTextReader(r);
  } else {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
      gzclose(in.gz);
      return E_ALLOC;
    }
    xmlDocPtr doc =
        xmlCtxtReadIO(ctxt, gz_read_cb, gz_close_cb, &in, nullptr, "UTF-8", VMD_XML_OPTIONS);
    try {
      // doc belongs to vmd_parse_tree from here on, even if it is null or the call throws; only
      // ctxt and the gzFile are left to free.
      err = vmd_parse_tree(ctxt, doc, c, mode);
    } catch (...) {
      xmlFreeParserCtxt(ctxt);
      gzclose(in.gz);
      throw;
    }
    xmlFreeParserCtxt(ctxt);
  }
  gzclose(in.gz);
  // The guard is asked first, since stopping the input also makes the parser complain and that
  // message would hide the cause. Damaged compressed data turn a successful parse into an error,
  // and are added to the message of a failed one.
  if (in.guard.failed()) {
    vmd_error(c, 0, "refused: %s", in.guard.why().c_str());
    err = E_DATA;
  } else if (!err && in.truncated) {
    vmd_error(c, 0, "the compressed data are cut short or corrupt");
    err = E_DATA;
  } else if (err && in.truncated) {
    std::string why = vemzo_errmsg_get();
    vemzo_errmsg_sprintf("%s (the compressed data are cut short or corrupt)", why.c_str());
  }
  return err;
}

} // namespace

int vemzo_file_is_vmdb(const char *fname) {
  // These four bytes open a ZIP archive. A missing file also gives 0, so callers test for
  // existence separately.
  return file_starts_with(fname, "PK\x03\x04", 4) ? 1 : 0;
}

int vemzo_file_is_vmd(const char *fname) {
  gzFile gz = gzopen(fname, "rb");
  if (gz == nullptr) {
    return 0;
  }
  char buf[512];
  // Looks at no more than the first 511 bytes, after unpacking if the file is gzipped. The root
  // tag has to begin and be named within them; a long comment before it would make the answer 0.
  int k = gzread(gz, buf, sizeof buf - 1);
  gzclose(gz);
  if (k <= 0) {
    return 0;
  }
  buf[k] = '\0';
  return strstr(buf, "<vemzo-data") != nullptr ? 1 : 0;
}

namespace {

// The C numeric locale for as long as it lives, however the scope is left.
struct CNumericLocale {
  CNumericLocale() { vemzo_push_c_numeric_locale(); }
  ~CNumericLocale() { vemzo_pop_c_numeric_locale(); }
  CNumericLocale(const CNumericLocale &) = delete;
  CNumericLocale &operator=(const CNumericLocale &) = delete;
};

Dataset *real_read_native(const char *fname, PrintBuffer *prn, int *err) {
  if (!vemzo_file_exists(fname)) {
    set_file_error(fname, "couldn't open the file: no such file");
    *err = E_FOPEN;
    return nullptr;
  }
  // The content decides the format, so a file with the wrong suffix is still read properly.
  if (vemzo_file_is_vmdb(fname)) {
    return vmdb_read(fname, VMD_PARSE_FULL, err, nullptr);
  }
  VmdContent c;
  Dataset *d = nullptr;
  {
    // The locale lasts only for this block and is restored before the summary is printed. The
    // destructor does it even if reading or building throws.
    CNumericLocale cloc;
    *err = vmd_read_content(fname, c, VMD_PARSE_FULL);
    if (!*err) {
      d = vmd_build_dataset(c, err);
    }
  }
  if (d != nullptr && prn != nullptr) {
    pprintf(prn, "Read %d series and %d observations from %s\n", d->series_count - 1, d->obs_count,
            fname);
  }
  return d;
}

} // namespace

Dataset *vemzo_read_native(const char *fname, OptionFlags /*opt*/, PrintBuffer *prn, int *err) {
  int e = 0;
  if (err == nullptr) {
    // From here on err is never null, so the code below can store through it freely.
    err = &e;
  }
  *err = 0;
  if (fname == nullptr) {
    *err = E_FOPEN;
    return nullptr;
  }
  vemzo_error_clear();
  return run_reader<Dataset *>(fname, err, [&]() { return real_read_native(fname, prn, err); });
}

int vemzo_read_vmd(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (dset == nullptr) {
    return E_DATA;
  }
  int err = 0;
  vemzo::DatasetPtr d(vemzo_read_native(fname, opt, prn, &err));
  // d owns the dataset that was read, so it is released at the end on either route: its content
  // goes to dset if that has no data yet, and is appended otherwise.
  if (d == nullptr) {
    return err ? err : E_DATA;
  }
  if (!dataset_has_data(dset)) {
    dataset_take_over(dset, d.get());
  } else {
    err = dataset_append(dset, d.get(), opt, prn);
  }
  return err;
}

namespace {

int real_read_varnames(const char *fname, char ***names, int *count) {
  int err = 0;
  VmdContent c;
  if (vemzo_file_is_vmdb(fname)) {
    // Only c is wanted. The dataset pointer that comes back is destroyed at once, and the names
    // are taken from c as for a plain file.
    Dataset *d = vmdb_read(fname, VMD_PARSE_HEADER_ONLY, &err, &c);
    destroy_dataset(d);
  } else {
    if (!vemzo_file_exists(fname)) {
      set_file_error(fname, "couldn't open the file: no such file");
      return E_FOPEN;
    }
    err = vmd_read_content(fname, c, VMD_PARSE_HEADER_ONLY);
  }
  if (err) {
    return err;
  }
  *names = g_new0(char *, c.vars.size() + 1);
  // The array was allocated zeroed with one slot more than there are names, so it ends in a null
  // pointer that count does not include. Array and strings pass to the caller.
  for (size_t i = 0; i < c.vars.size(); i++) {
    (*names)[i] = g_strdup(c.vars[i].name.c_str());
  }
  *count = static_cast<int>(c.vars.size());
  return 0;
}

} // namespace

int vemzo_read_vmd_varnames(const char *fname, char ***names, int *count) {
  *names = nullptr;
  *count = 0;
  int err = 0;
  int r = run_reader<int>(fname, &err, [&]() { return real_read_varnames(fname, names, count); });
  if (r == E_ALLOC) {
    note_out_of_memory(fname);
  }
  // An error can arrive through err or as the result of the reader; either one must reach the
  // caller, and err goes first.
  return err != 0 ? err : r;
}

namespace {

char *real_get_description(const char *fname, int *err) {
  VmdContent c;
  if (vemzo_file_is_vmdb(fname)) {
    Dataset *d = vmdb_read(fname, VMD_PARSE_HEADER_ONLY, err, &c);
    destroy_dataset(d);
  } else {
    if (!vemzo_file_exists(fname)) {
      set_file_error(fname, "couldn't open the file: no such file");
      *err = E_FOPEN;
      return nullptr;
    }
    *err = vmd_read_content(fname, c, VMD_PARSE_HEADER_ONLY);
  }
  // A null result with *err at 0 means that the file has no description. An empty <description>
  // gives an empty string instead, and any string returned is the caller's to free with g_free.
  if (*err || !c.has_description) {
    return nullptr;
  }
  return g_strdup(c.description.c_str());
}

} // namespace

char *vemzo_get_vmd_description(const char *fname, int *err) {
  int e = 0;
  if (err == nullptr) {
    err = &e;
  }
  *err = 0;
  return run_reader<char *>(fname, err, [&]() { return real_get_description(fname, err); });
}
