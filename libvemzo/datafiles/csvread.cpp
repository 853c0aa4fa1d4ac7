// Reading delimited text (CSV, tab, semicolon or blank separated) into a dataset:
// a hand-written record scanner over big blocks of the file, numbers by from_chars.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <zlib.h>

#include "libvemzo/datafiles/import_common.h"
#include "libvemzo/datafiles/plain_decimal.h"
#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/csvfile.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

// ---- The missing-value text for reading -----------------------------------

namespace {

std::mutex g_na_mutex;
std::string g_na_read;

} // namespace

void set_csv_na_read_string(const char *s) {
  std::lock_guard<std::mutex> lock(g_na_mutex);
  g_na_read = (s != nullptr) ? s : "";
}

const char *get_csv_na_read_string(void) {
  std::lock_guard<std::mutex> lock(g_na_mutex);
  return g_na_read.c_str();
}

void csv_read_settings_default(CsvReadSettings *s) {
  s->delimiter = 0;
  s->decimal_comma = 0;
  s->header = 0;
  s->first_col_data = 0;
  const char *na = get_csv_na_read_string();
  s->na_string = (na != nullptr && *na != '\0') ? na : nullptr;
}

namespace {

// ---- Input sources -------------------------------------------------------

struct Source {
  virtual ~Source() = default;
  // Reads up to n bytes; 0 at the end, -1 on error.
  virtual long read(char *dst, size_t n) = 0;
  // Total size when known (plain files), else -1.
  virtual long long size_hint() const { return -1; }
};

struct FdSource : Source {
  int fd = -1;
  long long total = -1;
  ~FdSource() override {
    if (fd >= 0) {
      close(fd);
    }
  }
  long read(char *dst, size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd, dst, n);
      if (r < 0 && errno == EINTR) {
        continue;
      }
      return static_cast<long>(r);
    }
  }
  long long size_hint() const override { return total; }
};

struct GzSource : Source {
  gzFile gz = nullptr;
  ~GzSource() override {
    if (gz != nullptr) {
      gzclose(gz);
    }
  }
  long read(char *dst, size_t n) override {
    if (n > (1u << 30)) {
      n = 1u << 30;
    }
    int r = gzread(gz, dst, static_cast<unsigned>(n));
    return r;
  }
};

struct MemSource : Source {
  const char *p;
  size_t left;
  size_t total;
  MemSource(const char *b, size_t n) : p(b), left(n), total(n) {}
  long read(char *dst, size_t n) override {
    size_t k = std::min(n, left);
    if (k > 0) {
      memcpy(dst, p, k);
    }
    p += k;
    left -= k;
    return static_cast<long>(k);
  }
  long long size_hint() const override { return static_cast<long long>(total); }
};

// Opens a file for reading, through zlib when it starts with the gzip magic.
std::unique_ptr<Source> open_source(const char *fname, int *err) {
  int fd = open(fname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    vemzo_errmsg_sprintf("Couldn't open %s: %s", fname, g_strerror(errno));
    *err = E_FOPEN;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    vemzo_errmsg_sprintf("Couldn't open %s: it is a folder", fname);
    *err = E_FOPEN;
    return nullptr;
  }
  unsigned char magic[2] = {0, 0};
  ssize_t got = pread(fd, magic, 2, 0);
  if (got == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    auto gs = std::make_unique<GzSource>();
    gs->gz = gzdopen(fd, "rb");
    if (gs->gz == nullptr) {
      close(fd);
      vemzo_errmsg_sprintf("Couldn't open %s", fname);
      *err = E_FOPEN;
      return nullptr;
    }
    gzbuffer(gs->gz, 1 << 18);
    return gs;
  }
  auto fs = std::make_unique<FdSource>();
  fs->fd = fd;
  fs->total = (fstat(fd, &st) == 0) ? static_cast<long long>(st.st_size) : -1;
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fs;
}

// ---- The scanner -----------------------------------------------------------

struct Field {
  const char *p;
  uint32_t len;
  bool quoted;
  bool escaped; // holds a doubled quote
};

enum ScanResult { SCAN_RECORD, SCAN_BLANK, SCAN_MORE, SCAN_UNCLOSED, SCAN_BADQUOTE, SCAN_TOOWIDE };

struct Scanner {
  char delim = ',';
  bool blanks = false; // the delimiter is a run of blanks

  // Scans one record from p (not past e). On SCAN_RECORD/SCAN_BLANK *next
  // is the start of the following record and *lines the line ends passed.
  ScanResult scan(const char *p, const char *e, bool eof, std::vector<Field> &fields,
                  const char **next, int *lines) const {
    fields.clear();
    int nl = 0;
    const char *q = p;
    if (blanks) {
      while (q < e && (*q == ' ' || *q == '\t')) {
        q++;
      }
    }
    for (;;) {
      Field f{q, 0, false, false};
      if (q < e && *q == '"') {
        const char *s = q + 1;
        const char *r = s;
        for (;;) {
          const char *hit = static_cast<const char *>(memchr(r, '"', e - r));
          if (hit == nullptr) {
            if (!eof) {
              return SCAN_MORE;
            }
            return SCAN_UNCLOSED;
          }
          if (hit + 1 < e && hit[1] == '"') {
            f.escaped = true;
            r = hit + 2;
            continue;
          }
          if (hit + 1 == e && !eof) {
            return SCAN_MORE;
          }
          for (const char *c = s; c < hit; c++) {
            nl += (*c == '\n');
          }
          f.p = s;
          f.len = static_cast<uint32_t>(hit - s);
          f.quoted = true;
          q = hit + 1;
          break;
        }
        // Blanks may follow the closing quote; other text may not.
        while (!blanks && q < e && (*q == ' ' || (*q == '\t' && delim != '\t'))) {
          q++;
        }
        if (q < e && *q != delim && *q != '\n' && *q != '\r' &&
            !(blanks && (*q == ' ' || *q == '\t'))) {
          *lines = nl;
          return SCAN_BADQUOTE;
        }
      } else {
        const char *s = q;
        if (blanks) {
          while (q < e) {
            char c = *q;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
              break;
            }
            q++;
          }
        } else {
          const char d = delim;
          while (q < e) {
            char c = *q;
            if (c == d || c == '\n' || c == '\r') {
              break;
            }
            q++;
          }
        }
        f.p = s;
        f.len = static_cast<uint32_t>(q - s);
      }
      if (fields.size() >= MAX_IMPORT_COLUMNS) {
        // Refused before the fields of a huge line take their memory.
        *lines = nl;
        return SCAN_TOOWIDE;
      }
      fields.push_back(f);
      if (q == e) {
        if (!eof) {
          return SCAN_MORE;
        }
        break;
      }
      char c = *q;
      if (blanks && (c == ' ' || c == '\t')) {
        while (q < e && (*q == ' ' || *q == '\t')) {
          q++;
        }
        if (q == e) {
          if (!eof) {
            return SCAN_MORE;
          }
          break;
        }
        if (*q == '\n' || *q == '\r') {
          c = *q;
        } else {
          continue;
        }
      } else if (c == delim) {
        q++;
        continue;
      }
      if (c == '\r') {
        q++;
        if (q == e && !eof) {
          return SCAN_MORE;
        }
        if (q < e && *q == '\n') {
          q++;
        }
        nl++;
        break;
      }
      if (c == '\n') {
        q++;
        nl++;
        break;
      }
    }
    *next = q;
    *lines = nl;
    if (fields.size() == 1 && fields[0].len == 0 && !fields[0].quoted) {
      return SCAN_BLANK;
    }
    return SCAN_RECORD;
  }
};

// The text of a field, with doubled quotes made single.
std::string_view field_text(const Field &f, std::string &tmp) {
  if (!f.escaped) {
    return std::string_view(f.p, f.len);
  }
  tmp.clear();
  for (uint32_t i = 0; i < f.len; i++) {
    tmp.push_back(f.p[i]);
    if (f.p[i] == '"' && i + 1 < f.len && f.p[i + 1] == '"') {
      i++;
    }
  }
  return tmp;
}

// ---- Delimiter detection ------------------------------------------------------

// Counts fields per line for a candidate delimiter over the sample lines.
bool consistent_fields(const std::vector<std::string_view> &lines, char d, int *nf) {
  int want = -1;
  for (std::string_view ln : lines) {
    int count = 1;
    bool inq = false;
    if (d == ' ') {
      count = 0;
      bool infield = false;
      for (char c : ln) {
        if (c == '"') {
          inq = !inq;
        }
        bool blank = !inq && (c == ' ' || c == '\t');
        if (!blank && !infield) {
          count++;
        }
        infield = !blank;
      }
    } else {
      for (char c : ln) {
        if (c == '"') {
          inq = !inq;
        } else if (c == d && !inq) {
          count++;
        }
      }
    }
    if (want < 0) {
      want = count;
    } else if (count != want) {
      return false;
    }
  }
  *nf = want;
  return want > 1;
}

// The delimiter judged by the first 40 lines from p (fewer when e comes
// first); *whole says whether those were all 40.
char detect_delimiter(const char *p, const char *e, bool *whole) {
  std::vector<std::string_view> lines;
  const char *q = p;
  bool inq = false;
  const char *ls = q;
  // Lines of the sample, keeping quoted line ends inside their line.
  while (q < e && lines.size() < 40) {
    char c = *q;
    if (c == '"') {
      inq = !inq;
    } else if (!inq && (c == '\n' || c == '\r')) {
      std::string_view ln(ls, q - ls);
      bool blank = true;
      for (char x : ln) {
        blank = blank && (x == ' ' || x == '\t');
      }
      if (!blank) {
        lines.push_back(ln);
      }
      if (c == '\r' && q + 1 < e && q[1] == '\n') {
        q++;
      }
      ls = q + 1;
    }
    q++;
  }
  *whole = lines.size() == 40;
  if (lines.size() < 40 && ls < e && !inq) {
    lines.emplace_back(ls, e - ls);
  }
  if (lines.empty()) {
    return ',';
  }
  int nf = 0;
  for (char d : {'\t', ';', ','}) {
    if (consistent_fields(lines, d, &nf)) {
      return d;
    }
  }
  if (consistent_fields(lines, ' ', &nf)) {
    return ' ';
  }
  // A header may lack the row names' heading: judge by the lines after it.
  if (lines.size() > 1) {
    std::vector<std::string_view> body(lines.begin() + 1, lines.end());
    for (char d : {'\t', ';', ',', ' '}) {
      if (consistent_fields(body, d, &nf)) {
        return d;
      }
    }
  }
  // Nothing consistent: the candidate with most fields on the first line
  // (the row count check then names the bad line).
  char best = ',';
  int bestn = 1;
  for (char d : {'\t', ';', ','}) {
    std::vector<std::string_view> one{lines[0]};
    consistent_fields(one, d, &nf);
    if (nf > bestn) {
      best = d;
      bestn = nf;
    }
  }
  if (bestn == 1) {
    std::vector<std::string_view> one{lines[0]};
    consistent_fields(one, ' ', &nf);
    if (nf > 1) {
      best = ' ';
    }
  }
  return best;
}

const char *delim_name(char d) {
  switch (d) {
  case '\t':
    return "tab";
  case ';':
    return "semicolon";
  case ' ':
    return "blank";
  default:
    return "comma";
  }
}

// ---- The reader ------------------------------------------------------------------

enum ColType : uint8_t { COL_UNDECIDED, COL_NUMERIC, COL_STRING };

// The line reader of the threads reads its numbers through vectors where
// the processor has SSSE3 (it is compiled for it apart from the rest and
// called only then; without it the threads read every line the general
// way), through machine words elsewhere.
#ifdef VEMZO_PLAIN_DECIMAL_SSSE3
#define QUICK_LINE_TARGET [[gnu::target("ssse3")]]
#define QUICK_LINE_WINDOW plain_decimal_window_ssse3
bool quick_line_usable() {
  return plain_decimal_ssse3_usable();
}
#else
#define QUICK_LINE_TARGET
#define QUICK_LINE_WINDOW plain_decimal_window
bool quick_line_usable() {
  return true;
}
#endif

struct BlockPlan;

// The first read of a large file (see CsvReader::run), and the size from
// which a file's rest may go to the threads.
constexpr size_t FIRST_READ = 256u << 10;
constexpr long long PARALLEL_MIN = 8ll << 20;

class CsvReader {
public:
  CsvReader(std::unique_ptr<Source> src, std::string name, const CsvReadSettings &s,
            OptionFlags opt, PrintBuffer *prn)
      : src_(std::move(src)), name_(std::move(name)), settings_(s), opt_(opt), prn_(prn) {
    if (s.na_string != nullptr) {
      na_user_ = s.na_string;
    }
    first_col_data_ = s.first_col_data != 0 || (opt & vemzo_opt('A'));
  }

  Dataset *run(int *err);

  // For probe_csv: stop after the header and the first data row.
  bool probe_only = false;
  bool found_header = false;

  ImportTable table;

private:
  int fill();
  int fail(int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
  int check_start();
  int handle_header(const std::vector<Field> &f);
  int setup_columns(const std::vector<Field> &f);
  int handle_row(const std::vector<Field> &f);
  int grow_rows();
  bool parallel_rest(int fd, long long start, long long size);
  bool parse_block(const BlockPlan &bp, size_t i, size_t base, size_t count, std::vector<char> &b,
                   size_t ready, TextColumn *labels, bool *used_comma, std::string &tmp) const;
  size_t rows_room(long long rest, size_t *expected) const;
  void prefault_columns(size_t rows, unsigned nthreads);
  bool size_columns(size_t total, size_t huge = SIZE_MAX);
  enum { LINE_BAD = -2, LINE_MORE = -1, LINE_BLANK = 0, LINE_RECORD = 1 };
  int fast_line(const char *q, const char *end, bool at_eof, size_t row, TextColumn *labels,
                bool *comma, std::string &tmp, const char **next) const;
  QUICK_LINE_TARGET bool quick_line(const char *q, size_t row, const char **next) const;
  std::string_view valid_text(std::string_view s);

  std::unique_ptr<Source> src_;
  std::string name_;
  CsvReadSettings settings_;
  OptionFlags opt_;
  PrintBuffer *prn_;
  std::string na_user_;
  bool first_col_data_ = false;

  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  long long consumed_ = 0;
  long long buf_offset_ = 0; // file offset of buf_[0]
  bool tried_parallel_ = false;
  unsigned threads_used_ = 0;
  vemzo::DatasetPtr prepared_; // the constant, made while the threads parse
  size_t full_size_ = 0;       // the buffer's size after the first, shorter read

  Scanner sc_;
  bool dec_comma_ = false;
  bool used_comma_ = false;
  bool trailing_delim_ = false;
  bool recoded_ = false;
  int line_ = 1;     // line number of the record being handled
  size_t ncols_ = 0; // fields per row
  bool have_header_ = false;
  bool columns_ready_ = false;
  bool label_col_ = false;
  std::vector<ColType> types_;
  size_t cap_ = 0;
  std::string tmp_, tmp2_;
};

int CsvReader::fail(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *msg = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  vemzo_errmsg_set(msg);
  g_free(msg);
  return code;
}

// Moves what is left to the front and reads more; grows the buffer when a
// single record fills it. After the short first read it only reads on to
// the buffer's full size, so that the buffer then holds what one full first
// read would have.
int CsvReader::fill() {
  if (buf_.size() < full_size_) {
    buf_.resize(full_size_);
  } else {
    if (pos_ > 0) {
      memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      buf_offset_ += static_cast<long long>(pos_);
      pos_ = 0;
    }
    if (end_ == buf_.size()) {
      buf_.resize(buf_.size() * 2);
    }
  }
  while (end_ < buf_.size()) {
    long r = src_->read(buf_.data() + end_, buf_.size() - end_);
    if (r < 0) {
      return fail(E_FOPEN, "%s: read error", name_.c_str());
    }
    if (r == 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(r);
  }
  return 0;
}

std::string_view CsvReader::valid_text(std::string_view s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    return s;
  }
  gsize outlen = 0;
  char *u = g_convert(s.data(), static_cast<gssize>(s.size()), "UTF-8", "WINDOWS-1252", nullptr,
                      &outlen, nullptr);
  if (u == nullptr) {
    u = g_convert(s.data(), static_cast<gssize>(s.size()), "UTF-8", "ISO-8859-1", nullptr, &outlen,
                  nullptr);
  }
  if (u == nullptr) {
    tmp2_.assign(s);
    for (char &c : tmp2_) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        c = '?';
      }
    }
    return tmp2_;
  }
  tmp2_.assign(u, outlen);
  g_free(u);
  recoded_ = true;
  return tmp2_;
}

// Byte-order marks, binary content, the empty file.
int CsvReader::check_start() {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(buf_.data());
  size_t n = end_;
  if (n >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff))) {
    return fail(E_ENCODING, "%s: the file is UTF-16 text; save it as UTF-8 and try again",
                name_.c_str());
  }
  if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf) {
    pos_ = 3;
  }
  size_t look = std::min<size_t>(n, 65536);
  if (memchr(buf_.data() + pos_, '\0', look > pos_ ? look - pos_ : 0) != nullptr) {
    return fail(E_DATA, "%s: the file holds binary data, not delimited text", name_.c_str());
  }
  // Skip blank lines and '#' comment lines before the first record.
  for (;;) {
    size_t p = pos_;
    while (p < end_ && (buf_[p] == ' ' || buf_[p] == '\t')) {
      p++;
    }
    if (p < end_ && (buf_[p] == '\n' || buf_[p] == '\r' || buf_[p] == '#')) {
      const char *nl = static_cast<const char *>(memchr(buf_.data() + p, '\n', end_ - p));
      const char *cr = static_cast<const char *>(memchr(buf_.data() + p, '\r', end_ - p));
      const char *stop = nl;
      if (cr != nullptr && (stop == nullptr || cr < stop)) {
        stop = cr;
      }
      if (stop == nullptr) {
        if (!eof_) {
          int e = fill();
          if (e) {
            return e;
          }
          continue;
        }
        pos_ = end_;
        break;
      }
      size_t np = static_cast<size_t>(stop - buf_.data()) + 1;
      if (*stop == '\r' && np < end_ && buf_[np] == '\n') {
        np++;
      }
      pos_ = np;
      line_++;
      continue;
    }
    break;
  }
  if (pos_ >= end_ && eof_) {
    return fail(E_DATA, "%s: the file is empty", name_.c_str());
  }
  return 0;
}

int CsvReader::grow_rows() {
  // The first rows of a wide file must not cost more than the text read:
  // the first block of every column together holds at most 4 MB.
  const size_t ncols = std::max<size_t>(1, table.cols.size());
  size_t first = std::clamp<size_t>((4u << 20) / sizeof(double) / ncols, 1, 1024);
  size_t want = cap_ < first ? first : cap_ + std::max<size_t>(1, cap_ / 2);
  long long total = src_->size_hint();
  if (total > 0 && table.nrows > 0 && consumed_ > 0) {
    // Rows of the whole file judged from the bytes per row so far.
    double per = static_cast<double>(consumed_) / static_cast<double>(table.nrows);
    size_t est = static_cast<size_t>(static_cast<double>(total) / per * 1.02) + 1;
    if (est > want && est > cap_) {
      want = est;
    }
  }
  for (size_t j = 0; j < table.cols.size(); j++) {
    if (types_[j] == COL_STRING) {
      continue;
    }
    ImportColumn &c = table.cols[j];
    double *x = static_cast<double *>(g_try_realloc(c.values, want * sizeof(double)));
    if (x == nullptr) {
      return fail(E_ALLOC, "%s: out of memory after %zu rows", name_.c_str(), table.nrows);
    }
    c.values = x;
  }
  cap_ = want;
  return 0;
}

bool is_text_name(std::string_view s, bool dec_comma) {
  if (s.empty()) {
    return false;
  }
  double x;
  return !parse_import_number(s.data(), s.size(), dec_comma, &x, nullptr);
}

int CsvReader::handle_header(const std::vector<Field> &f) {
  bool header;
  if (settings_.header > 0) {
    header = true;
  } else if (settings_.header < 0) {
    header = false;
  } else {
    bool any_text = false, numeric_after_first = false;
    for (size_t j = 0; j < f.size(); j++) {
      std::string_view s = field_text(f[j], tmp_);
      if (is_text_name(s, dec_comma_)) {
        any_text = true;
      } else if (j > 0 && !s.empty()) {
        double x;
        if (parse_import_number(s.data(), s.size(), dec_comma_, &x, nullptr)) {
          numeric_after_first = true;
        }
      }
    }
    header = any_text && !numeric_after_first;
  }
  have_header_ = header;
  found_header = header;
  if (!header) {
    return 0;
  }
  ncols_ = f.size();
  if (ncols_ > 1 && f.back().len == 0 && !f.back().quoted) {
    trailing_delim_ = true;
    ncols_--;
  }
  std::vector<std::string> names;
  for (size_t j = 0; j < ncols_; j++) {
    names.emplace_back(valid_text(field_text(f[j], tmp_)));
  }
  label_col_ = !first_col_data_ && ncols_ > 1 && obs_like_heading(names[0]);
  size_t first = 0;
  if (label_col_) {
    table.has_labels = true;
    table.label_heading = names[0];
    first = 1;
  }
  for (size_t j = first; j < ncols_; j++) {
    ImportColumn c;
    c.name = names[j];
    table.cols.push_back(std::move(c));
  }
  types_.assign(table.cols.size(), COL_UNDECIDED);
  columns_ready_ = true;
  return 0;
}

// Without a header the first data row fixes the column count and whether
// the first column holds labels.
int CsvReader::setup_columns(const std::vector<Field> &f) {
  ncols_ = f.size();
  if (ncols_ > 1 && !first_col_data_) {
    std::string_view s = field_text(f[0], tmp_);
    label_col_ = is_text_name(s, dec_comma_) && !is_import_na(s, na_user_);
  }
  size_t first = 0;
  if (label_col_) {
    table.has_labels = true;
    first = 1;
  }
  for (size_t j = first; j < ncols_; j++) {
    table.cols.emplace_back();
  }
  types_.assign(table.cols.size(), COL_UNDECIDED);
  columns_ready_ = true;
  return 0;
}

int CsvReader::handle_row(const std::vector<Field> &f) {
  size_t nf = f.size();
  if (table.nrows == 0 && have_header_ && nf == ncols_ + 1 && !trailing_delim_ &&
      !(f.back().len == 0 && !f.back().quoted)) {
    // R's write.table layout: the header has no heading for the row names.
    if (!label_col_ && !first_col_data_) {
      label_col_ = true;
      table.has_labels = true;
      table.label_heading.clear();
    } else {
      ImportColumn c;
      if (label_col_) {
        // The old label column was data after all.
        c.name = table.label_heading;
        table.label_heading.clear();
      }
      table.cols.insert(table.cols.begin(), std::move(c));
      types_.insert(types_.begin(), COL_UNDECIDED);
    }
    ncols_++;
  }
  if (nf != ncols_) {
    bool trailing = nf == ncols_ + 1 && f.back().len == 0 && !f.back().quoted;
    if (!trailing) {
      return fail(E_DATA, "%s, line %d: expected %zu fields, found %zu", name_.c_str(), line_,
                  ncols_, nf);
    }
  }
  if (table.nrows == cap_) {
    int e = grow_rows();
    if (e) {
      return e;
    }
  }
  size_t row = table.nrows;
  size_t j0 = 0;
  if (label_col_) {
    std::string_view s = field_text(f[0], tmp_);
    if (!f[0].quoted) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
      }
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
      }
    }
    table.labels.push(valid_text(s));
    j0 = 1;
  }
  const size_t nc = table.cols.size();
  for (size_t k = 0; k < nc; k++) {
    const Field &fd = f[k + j0];
    ImportColumn &c = table.cols[k];
    ColType t = types_[k];
    if (t == COL_NUMERIC) {
      double x;
      if (!na_user_.empty() && fd.len == na_user_.size() &&
          memcmp(fd.p, na_user_.data(), fd.len) == 0) {
        c.values[row] = NAN;
        continue;
      }
      if (parse_import_number(fd.p, fd.len, dec_comma_, &x, &used_comma_)) {
        c.values[row] = x;
        continue;
      }
      std::string_view s = field_text(fd, tmp_);
      if (is_import_na(s, na_user_)) {
        c.values[row] = NAN;
        continue;
      }
      std::string shown(valid_text(s.substr(0, vemzo_utf8_cut_length(s.data(), s.size(), 40))));
      std::string col = c.name.empty() ? std::to_string(k + j0 + 1) : c.name;
      return fail(E_DATA, "%s, line %d, column %zu (%s): \"%s\" is not a number", name_.c_str(),
                  line_, k + j0 + 1, col.c_str(), shown.c_str());
    }
    std::string_view s = field_text(fd, tmp_);
    if (t == COL_STRING) {
      if (is_import_na(s, na_user_)) {
        c.texts.push(std::string_view());
      } else {
        c.texts.push(valid_text(s));
      }
      continue;
    }
    // Undecided: the first non-missing entry settles the column's kind.
    if (is_import_na(s, na_user_)) {
      c.values[row] = NAN;
      continue;
    }
    double x;
    if (parse_import_number(s.data(), s.size(), dec_comma_, &x, &used_comma_)) {
      types_[k] = COL_NUMERIC;
      c.values[row] = x;
      continue;
    }
    types_[k] = COL_STRING;
    c.is_string = true;
    c.texts.push_missing(row);
    c.texts.push(valid_text(s));
  }
  table.nrows++;
  return 0;
}

// The blocks of the rest of the file the parallel pass splits: block i is
// bytes [block_start(i), block_end(i)) of a file of size bytes.
struct BlockPlan {
  static constexpr long long BLOCK = 256ll << 10;
  static constexpr size_t EXTRA = 4096; // read past a block for the line running on
  int fd = -1;
  long long start = 0, size = 0;
  size_t nblocks = 0;
  long long block_start(size_t i) const { return start + static_cast<long long>(i) * BLOCK; }
  long long block_end(size_t i) const { return std::min(size, block_start(i + 1)); }
};

// Reads up to n bytes at off into b; the count. Zeros follow what was read
// in b, so that a number at the end may be read through a window.
size_t read_at(int fd, std::vector<char> &b, long long off, size_t n) {
  b.resize(n + PLAIN_DECIMAL_WINDOW + 8);
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, b.data() + got, n - got, off + static_cast<long long>(got));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      break;
    }
    got += static_cast<size_t>(r);
  }
  memset(b.data() + got, 0, b.size() - got);
  return got;
}

// Block i read into b (*read the bytes read, from the byte before it) and
// the records that start in it (blank lines aside) counted into *count.
// False, so the pass gives up, on a quote, a lone CR, a short read or a line
// start it cannot classify.
bool count_block(const BlockPlan &bp, size_t i, bool blanks, std::vector<char> &b, size_t *count,
                 size_t *read) {
  const long long size = bp.size;
  long long a = bp.block_start(i), e = bp.block_end(i);
  long long from = (i == 0) ? a : a - 1; // the byte before: a line end or not
  size_t want = static_cast<size_t>(e - from) + BlockPlan::EXTRA;
  size_t got = read_at(bp.fd, b, from, static_cast<size_t>(std::min<long long>(size - from, want)));
  *read = got;
  size_t lim = static_cast<size_t>(e - from); // bytes of the block proper (+1 before)
  if (got < lim) {
    return false;
  }
  const char *p = b.data();
  if (memchr(p + (i == 0 ? 0 : 1), '"', lim - (i == 0 ? 0 : 1)) != nullptr) {
    return false;
  }
  for (const char *c = p;
       (c = static_cast<const char *>(memchr(c, '\r', lim - (c - p)))) != nullptr; c++) {
    if (static_cast<size_t>(c - p) + 1 >= got || c[1] != '\n') {
      return false;
    }
  }
  auto blank_at = [&](size_t k) -> int { // 1 blank, 0 not, -1 cannot tell
    size_t q = k;
    if (blanks) {
      while (q < got && (p[q] == ' ' || p[q] == '\t')) {
        q++;
      }
    }
    if (q >= got) {
      return (from + static_cast<long long>(q) >= size) ? 1 : -1;
    }
    if (p[q] == '\n') {
      return 1;
    }
    if (p[q] == '\r') {
      return (q + 1 < got) ? (p[q + 1] == '\n') : -1;
    }
    return 0;
  };
  size_t n = 0;
  auto add_start = [&](size_t k) -> bool {
    int bl = blank_at(k);
    if (bl < 0) {
      return false;
    }
    n += (bl == 0);
    return true;
  };
  if (i == 0 && !add_start(0)) {
    return false;
  }
  const size_t scan_end = lim; // a line end at the last byte starts the next block
  const char *c = p;
  while ((c = static_cast<const char *>(memchr(c, '\n', scan_end - (c - p)))) != nullptr) {
    size_t k = static_cast<size_t>(c - p) + 1;
    long long fo = from + static_cast<long long>(k);
    if (fo >= e || fo >= size) {
      break;
    }
    if (!add_start(k)) {
      return false;
    }
    c++;
    if (static_cast<size_t>(c - p) >= scan_end) {
      break;
    }
  }
  *count = n;
  return true;
}

// Runs work on up to n threads and waits for them. Nothing may escape a
// thread: a failure there (memory, a thread that cannot start) sets abort,
// and the sequential reader takes over.
template <class F> void run_pool(unsigned n, F &work, std::atomic<bool> &abort) {
  auto safe = [&]() {
    try {
      work();
    } catch (...) {
      abort = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 0; t < n; t++) {
      pool.emplace_back(safe);
    }
  } catch (...) {
    abort = true;
  }
  for (auto &t : pool) {
    t.join();
  }
}

// Block i's count records parsed into rows base.., its labels (when the
// first column holds them) into labels. ready, unless SIZE_MAX, is the
// bytes count_block read into b, which are used first. Reads further past
// the block's end while a line runs on. False on any fault.
bool CsvReader::parse_block(const BlockPlan &bp, size_t i, size_t base, size_t count,
                            std::vector<char> &b, size_t ready, TextColumn *labels,
                            bool *used_comma, std::string &tmp) const {
  const long long size = bp.size;
  long long a = bp.block_start(i), e = bp.block_end(i);
  long long from = (i == 0) ? a : a - 1;
  size_t extra = BlockPlan::EXTRA;
  const bool quick = labels == nullptr && !sc_.blanks && na_user_.empty() && quick_line_usable();
  for (;;) {
    size_t want = static_cast<size_t>(
        std::min<long long>(size - from, e - from + static_cast<long long>(extra)));
    size_t got = ready != SIZE_MAX ? ready : read_at(bp.fd, b, from, want);
    ready = SIZE_MAX;
    bool at_eof = from + static_cast<long long>(got) >= size;
    const char *p = b.data();
    const char *end = p + got;
    const char *q = p;
    if (i > 0) {
      const char *nl = static_cast<const char *>(memchr(p, '\n', got));
      if (nl == nullptr || from + (nl + 1 - p) >= e) {
        q = end; // no record starts in this block
      } else {
        q = nl + 1;
      }
    }
    size_t k = 0;
    bool more = false;
    if (labels != nullptr) {
      labels->clear();
    }
    while (q < end && from + (q - p) < e) {
      const char *nx = nullptr;
      if (quick && k < count && quick_line(q, base + k, &nx)) {
        k++;
        q = nx;
        continue;
      }
      int r =
          fast_line(q, end, at_eof, k < count ? base + k : SIZE_MAX, labels, used_comma, tmp, &nx);
      if (r == LINE_MORE) {
        more = true;
        break;
      }
      if (r == LINE_BAD) {
        return false;
      }
      k += (r == LINE_RECORD);
      q = nx;
    }
    if (more && !at_eof) {
      extra *= 4;
      continue;
    }
    return !more && k == count;
  }
}

// Gives every column exactly total rows, the first huge ones (all when
// SIZE_MAX) in huge pages; the sequential reader can still use them. False
// when out of memory.
bool CsvReader::size_columns(size_t total, size_t huge) {
  for (size_t j = 0; j < table.cols.size(); j++) {
    double *x = static_cast<double *>(
        g_try_realloc(table.cols[j].values, std::max<size_t>(total, 1) * sizeof(double)));
    if (x == nullptr) {
      return false;
    }
    table.cols[j].values = x;
    advise_huge_pages(x, std::min(total, huge) * sizeof(double));
  }
  cap_ = std::max<size_t>(total, 1);
  return true;
}

// Rows the columns are given before the threads parse the rest of the file
// (rest bytes): as many as the unread lines of the first read promise
// (*expected), and an eighth more, but never more than the rest can hold.
size_t CsvReader::rows_room(long long rest, size_t *expected) const {
  const char *p = buf_.data() + pos_;
  const size_t n = end_ - pos_;
  size_t lines = 0;
  for (const char *c = p; (c = static_cast<const char *>(memchr(c, '\n', n - (c - p)))) != nullptr;
       c++) {
    lines++;
  }
  const double per = static_cast<double>(n) / static_cast<double>(std::max<size_t>(lines, 1));
  const double est = static_cast<double>(rest) / std::max(per, 1.0);
  const double most = static_cast<double>(rest) / static_cast<double>(std::max<size_t>(ncols_, 1));
  *expected = table.nrows + static_cast<size_t>(std::min(est, most + 1));
  return table.nrows + static_cast<size_t>(std::min(est * 1.125 + 1024, most + 1));
}

// Has the whole huge pages of the columns' first rows mapped, each by one of
// the threads, before the threads write the rows. Threads writing into one
// fresh huge page at the same moment each have the kernel clear a 2 MB page
// of their own, all but one of them then thrown away: that cost more than
// the parsing. The values already there are kept.
void CsvReader::prefault_columns(size_t rows, unsigned nthreads) {
  constexpr uintptr_t huge = 2u << 20;
  std::vector<char *> pages;
  for (const ImportColumn &c : table.cols) {
    const auto x = reinterpret_cast<uintptr_t>(c.values);
    const uintptr_t a = (x + huge - 1) & ~(huge - 1);
    const uintptr_t b = (x + std::min(rows, cap_) * sizeof(double)) & ~(huge - 1);
    for (uintptr_t q = a; q < b; q += huge) {
      pages.push_back(reinterpret_cast<char *>(q));
    }
  }
  if (pages.empty()) {
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false}; // nothing here can fail; run_pool asks for it
  auto toucher = [&]() {
    for (size_t i; (i = next.fetch_add(1)) < pages.size();) {
      // A write that leaves the byte as it is.
      __atomic_fetch_or(pages[i], static_cast<char>(0), __ATOMIC_RELAXED);
    }
  };
  run_pool(std::min<unsigned>(nthreads, static_cast<unsigned>(pages.size())), toucher, failed);
}

// The rest of a large plain file, parsed by several threads. Each thread
// takes the next block, reads it and counts its records (giving up on quotes
// or lone CRs), then parses the block it took before into its rows of the
// final columns, as soon as every block before that one is counted, and
// keeps the block just counted for its next turn. A block whose rows would
// pass the room the columns were given, or whose earlier blocks are slow to
// be counted (a thread that lost its processor), is read again and parsed
// once all are counted. Any surprise (a ragged row, a text in a numeric
// column, a count that does not match) makes it give up, and the sequential
// reader goes on from where it stopped and reports the fault with its line
// number.
bool CsvReader::parallel_rest(int fd, long long start, long long size) {
  BlockPlan bp;
  bp.fd = fd;
  bp.start = start;
  bp.size = size;
  long long rest = size - start;
  unsigned hw = std::thread::hardware_concurrency();
  unsigned nthreads = std::min(16u, hw == 0 ? 1u : hw);
  if (rest < PARALLEL_MIN || nthreads < 2) {
    return false;
  }
  for (size_t j = 0; j < types_.size(); j++) {
    if (types_[j] == COL_STRING) {
      return false;
    }
  }
  size_t expected = 0;
  const size_t room = rows_room(rest, &expected);
  // Huge pages only where they are mapped beforehand: past there the threads
  // would race for them (see prefault_columns).
  if (room > static_cast<size_t>(INT_MAX - 1) || !size_columns(room, expected)) {
    return false;
  }
  prefault_columns(expected, nthreads);
  const size_t nblocks = static_cast<size_t>((rest + BlockPlan::BLOCK - 1) / BlockPlan::BLOCK);
  bp.nblocks = nblocks;
  std::vector<size_t> counts(nblocks, 0), base(nblocks, 0);
  std::vector<char> counted(nblocks, 0), later(nblocks, 0);
  std::vector<TextColumn> labels(label_col_ ? nblocks : 0);
  std::atomic<bool> abort{false}, comma{false};
  std::atomic<size_t> next{0};
  const bool blanks = sc_.blanks;
  // The blocks counted so far from the first on, and the rows before the next.
  std::mutex m;
  std::condition_variable cv;
  size_t known = 0, rows = table.nrows;

  auto give_up = [&]() {
    {
      std::lock_guard<std::mutex> lk(m);
      abort = true;
    }
    cv.notify_all();
  };
  // Counts block i into b and adds it to the blocks known.
  auto count_one = [&](size_t i, std::vector<char> &b, size_t *got) {
    if (!count_block(bp, i, blanks, b, &counts[i], got)) {
      return false;
    }
    bool all = false;
    size_t total = 0;
    {
      std::lock_guard<std::mutex> lk(m);
      counted[i] = 1;
      while (known < nblocks && counted[known]) {
        base[known] = rows;
        rows += counts[known];
        known++;
      }
      all = known == nblocks;
      total = rows;
    }
    cv.notify_all();
    if (all && total <= static_cast<size_t>(INT_MAX - 1)) {
      // The last count fixes the rows: the dataset's constant meanwhile.
      prepared_.reset(create_new_dataset(1, static_cast<int>(total), 0));
    }
    return true;
  };
  // Parses block h (got bytes of it in b) once the blocks before it are counted.
  auto parse_held = [&](size_t h, std::vector<char> &b, size_t got, std::string &tmp,
                        bool *used_comma) {
    {
      std::unique_lock<std::mutex> lk(m);
      if (!cv.wait_for(lk, std::chrono::milliseconds(2),
                       [&] { return known > h || abort.load(); })) {
        later[h] = 1;
        return true;
      }
    }
    if (abort.load()) {
      return true;
    }
    if (base[h] + counts[h] > room) {
      later[h] = 1;
      return true;
    }
    return parse_block(bp, h, base[h], counts[h], b, got, label_col_ ? &labels[h] : nullptr,
                       used_comma, tmp);
  };
  auto worker = [&]() {
    std::vector<char> cur, held;
    size_t cur_got = 0, held_got = 0, held_i = SIZE_MAX;
    std::string tmp;
    bool used_comma = false;
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= nblocks || abort.load()) {
        break;
      }
      if (!count_one(i, cur, &cur_got) ||
          (held_i != SIZE_MAX && !parse_held(held_i, held, held_got, tmp, &used_comma))) {
        give_up();
        return;
      }
      std::swap(cur, held);
      held_i = i;
      held_got = cur_got;
    }
    if (held_i != SIZE_MAX && !abort.load() &&
        !parse_held(held_i, held, held_got, tmp, &used_comma)) {
      give_up();
      return;
    }
    if (used_comma) {
      comma = true;
    }
  };
  run_pool(nthreads, worker, abort);
  if (abort || known != nblocks) {
    return false;
  }
  const size_t total = rows;
  if (total > static_cast<size_t>(INT_MAX - 1) || !size_columns(total)) {
    return false;
  }
  // The blocks left for later, now that the columns have their rows.
  std::vector<size_t> left;
  for (size_t i = 0; i < nblocks; i++) {
    if (later[i]) {
      left.push_back(i);
    }
  }
  if (!left.empty()) {
    next = 0;
    auto late_worker = [&]() {
      std::vector<char> b;
      std::string tmp;
      bool used_comma = false;
      for (;;) {
        size_t t = next.fetch_add(1);
        if (t >= left.size() || abort.load()) {
          break;
        }
        const size_t i = left[t];
        if (!parse_block(bp, i, base[i], counts[i], b, SIZE_MAX, label_col_ ? &labels[i] : nullptr,
                         &used_comma, tmp)) {
          abort = true;
          return;
        }
      }
      if (used_comma) {
        comma = true;
      }
    };
    run_pool(std::min<unsigned>(nthreads, static_cast<unsigned>(left.size())), late_worker, abort);
    if (abort) {
      return false;
    }
  }
  for (auto &lc : labels) {
    for (size_t r = 0; r < lc.size(); r++) {
      table.labels.push(lc.at(r));
    }
    lc.clear();
  }
  table.nrows = total;
  used_comma_ = used_comma_ || comma.load();
  threads_used_ = nthreads;
  return true;
}

// One line of the parallel pass (no quotes can occur there): numbers and
// missing codes only, written to row (SIZE_MAX: no row may be written, so a
// record is a fault). Returns LINE_RECORD, LINE_BLANK, LINE_MORE (the line
// runs past end) or LINE_BAD; *next is the start of the next line.
int CsvReader::fast_line(const char *q, const char *end, bool at_eof, size_t row,
                         TextColumn *labels, bool *comma, std::string &tmp,
                         const char **next) const {
  const char *nl = static_cast<const char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
  const char *le;
  if (nl != nullptr) {
    le = nl;
    *next = nl + 1;
  } else if (at_eof) {
    le = end;
    *next = end;
  } else {
    return LINE_MORE;
  }
  if (le > q && le[-1] == '\r') {
    le--;
  }
  const bool blanks = sc_.blanks;
  const char d = sc_.delim;
  const char *c = q;
  if (blanks) {
    while (c < le && (*c == ' ' || *c == '\t')) {
      c++;
    }
  }
  if (c == le) {
    return LINE_BLANK;
  }
  if (row == SIZE_MAX) {
    return LINE_BAD;
  }
  const size_t j0 = labels != nullptr ? 1 : 0;
  size_t j = 0;
  for (;;) {
    const char *fs = c;
    if (!blanks && j >= j0 && j < ncols_) {
      // Most fields are plain decimals read in one go; the rest are
      // scanned to their end and read as the line-by-line reader does.
      double x;
      const char *stop = plain_decimal_prefix(c, le, end, &x);
      if (stop != nullptr && (stop == le || *stop == d)) {
        size_t len = static_cast<size_t>(stop - fs);
        if (!na_user_.empty() && len == na_user_.size() && memcmp(fs, na_user_.data(), len) == 0) {
          x = NAN;
        }
        table.cols[j - j0].values[row] = x;
        j++;
        if (stop == le) {
          break;
        }
        c = stop + 1;
        continue;
      }
    }
    if (blanks) {
      while (c < le && *c != ' ' && *c != '\t') {
        c++;
      }
    } else {
      while (c < le && *c != d) {
        c++;
      }
    }
    size_t len = static_cast<size_t>(c - fs);
    if (j >= ncols_) {
      // Only an empty field after a trailing delimiter may follow.
      if (j == ncols_ && len == 0 && c == le) {
        break;
      }
      return LINE_BAD;
    }
    if (j < j0) {
      std::string_view s(fs, len);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
      }
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
      }
      if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
        return LINE_BAD;
      }
      labels->push(s);
    } else {
      double x;
      if (!na_user_.empty() && len == na_user_.size() && memcmp(fs, na_user_.data(), len) == 0) {
        x = NAN;
      } else if (!parse_import_number(fs, len, dec_comma_, &x, comma)) {
        tmp.assign(fs, len);
        if (!is_import_na(tmp, na_user_)) {
          return LINE_BAD;
        }
        x = NAN;
      }
      table.cols[j - j0].values[row] = x;
    }
    j++;
    if (c == le) {
      break;
    }
    c++; // past the delimiter
    if (blanks) {
      while (c < le && (*c == ' ' || *c == '\t')) {
        c++;
      }
      if (c == le) {
        break;
      }
    }
  }
  return j == ncols_ ? LINE_RECORD : LINE_BAD;
}

// The common line of the parallel pass, ncols_ plain decimals between the
// delimiters and a line end: read into row and true, *next the start of the
// next line. False for any other line (a trailing delimiter, missing values,
// another number form), which fast_line then reads; nothing it wrote counts.
// The text at q ends in the zeros read_at puts after it.
QUICK_LINE_TARGET bool CsvReader::quick_line(const char *q, size_t row, const char **next) const {
  const char d = sc_.delim;
  const size_t n = ncols_;
  for (size_t j = 0;; j++) {
    double x;
    const char *stop = QUICK_LINE_WINDOW(q, &x);
    if (stop == nullptr) {
      return false;
    }
    table.cols[j].values[row] = x;
    const char c = *stop;
    if (j + 1 < n) {
      if (c != d) {
        return false;
      }
      q = stop + 1;
      continue;
    }
    if (c == '\n') {
      *next = stop + 1;
      return true;
    }
    if (c == '\r' && stop[1] == '\n') {
      *next = stop + 2;
      return true;
    }
    return false;
  }
}

Dataset *CsvReader::run(int *err) {
  table.source = name_;
  // One big block for large files; small ones need no more than their size.
  // A file large enough for the threads starts with a shorter read: the
  // header, the first rows and the lines the delimiter is judged by usually
  // fit in it, and the threads may take the rest.
  long long hint = src_->size_hint();
  size_t bufsize = 4u << 20;
  if (hint >= 0 && hint + 1 < static_cast<long long>(bufsize)) {
    bufsize = std::max<size_t>(static_cast<size_t>(hint) + 1, 4096);
  }
  buf_.resize(hint >= PARALLEL_MIN ? FIRST_READ : bufsize);
  full_size_ = buf_.size();
  *err = fill();
  full_size_ = bufsize;
  if (*err == 0) {
    *err = check_start();
  }
  if (*err) {
    return nullptr;
  }
  char d = settings_.delimiter;
  if (d == 0) {
    bool whole = false; // the sample of lines was complete
    d = detect_delimiter(buf_.data() + pos_, buf_.data() + end_, &whole);
    if (!whole && !eof_ && buf_.size() < full_size_) {
      // Judged on the lines a full first read holds, as it always is.
      *err = fill();
      if (*err) {
        return nullptr;
      }
      d = detect_delimiter(buf_.data() + pos_, buf_.data() + end_, &whole);
    }
  }
  sc_.delim = (d == ' ') ? ' ' : d;
  sc_.blanks = (d == ' ');
  dec_comma_ = (settings_.decimal_comma >= 0) && d != ',';
  pprintf(prn_, "Reading %s\n  delimiter: %s\n", name_.c_str(), delim_name(d));

  std::vector<Field> fields;
  bool first_record = true;
  for (;;) {
    const char *p = buf_.data() + pos_;
    const char *e = buf_.data() + end_;
    const char *next = nullptr;
    int lines = 0;
    ScanResult r = (p < e || eof_) ? sc_.scan(p, e, eof_, fields, &next, &lines) : SCAN_MORE;
    if (r == SCAN_MORE) {
      if (eof_) {
        break;
      }
      *err = fill();
      if (*err) {
        return nullptr;
      }
      if (pos_ == end_ && eof_) {
        break;
      }
      continue;
    }
    if (r == SCAN_UNCLOSED) {
      *err = fail(E_DATA, "%s, line %d: a quoted field is not closed", name_.c_str(), line_);
      return nullptr;
    }
    if (r == SCAN_TOOWIDE) {
      *err = fail(E_DATA, "%s, line %d: more than %zu columns", name_.c_str(), line_,
                  MAX_IMPORT_COLUMNS);
      return nullptr;
    }
    if (r == SCAN_BADQUOTE) {
      *err =
          fail(E_DATA, "%s, line %d: text follows a closing quote", name_.c_str(), line_ + lines);
      return nullptr;
    }
    consumed_ += next - p;
    pos_ = static_cast<size_t>(next - buf_.data());
    if (r == SCAN_RECORD) {
      if (first_record) {
        first_record = false;
        *err = handle_header(fields);
        if (*err) {
          return nullptr;
        }
        if (have_header_) {
          line_ += lines;
          if (probe_only) {
            return nullptr;
          }
          continue;
        }
      }
      if (!columns_ready_) {
        setup_columns(fields);
      }
      if (probe_only) {
        return nullptr;
      }
      *err = handle_row(fields);
      if (*err) {
        return nullptr;
      }
    }
    line_ += lines;
    if (pos_ >= end_ && eof_) {
      break;
    }
    // Once the first data row has fixed the columns, the rest of a large
    // plain file may go to the threads.
    if (!tried_parallel_ && columns_ready_ && table.nrows > 0 && !probe_only) {
      tried_parallel_ = true;
      auto *fs = dynamic_cast<FdSource *>(src_.get());
      long long off = buf_offset_ + static_cast<long long>(pos_);
      if (fs != nullptr && fs->total > 0 && parallel_rest(fs->fd, off, fs->total)) {
        break;
      }
    }
  }
  if (table.nrows == 0) {
    if (have_header_) {
      *err = fail(E_DATA, "%s: the file holds only a header line and no data", name_.c_str());
    } else {
      *err = fail(E_DATA, "%s: the file is empty", name_.c_str());
    }
    return nullptr;
  }
  // Columns that never held a value are numeric (all missing).
  for (size_t j = 0; j < table.cols.size(); j++) {
    if (types_[j] == COL_STRING) {
      g_free(table.cols[j].values);
      table.cols[j].values = nullptr;
    }
  }
  if (used_comma_) {
    pputs(prn_, "  decimal mark: comma\n");
  }
  if (recoded_) {
    pputs(prn_, "  text that was not UTF-8 was read as Windows-1252\n");
  }
  pprintf(prn_, "  %zu columns, %zu rows%s\n", ncols_, table.nrows,
          have_header_ ? " after the header line" : " (no header line)");
  if (threads_used_ > 1) {
    pprintf(prn_, "  parsed by %u threads\n", threads_used_);
  }
  int lerr = 0;
  if (int k = logical_columns_to_numbers(table, &lerr); k > 0) {
    pprintf(prn_, "  %d column%s of TRUE and FALSE read as 1 and 0\n", k, k > 1 ? "s" : "");
  } else if (lerr) {
    vemzo_errmsg_sprintf("%s: out of memory", name_.c_str());
    *err = lerr;
    return nullptr;
  }
  return import_table_to_dataset(table, label_col_ ? 0 : vemzo_opt('A'), prn_, err,
                                 prepared_.release());
}

Dataset *read_from_source(std::unique_ptr<Source> src, const char *name,
                          const CsvReadSettings *settings, OptionFlags opt, PrintBuffer *prn,
                          int *err) {
  CsvReadSettings s;
  if (settings != nullptr) {
    s = *settings;
  } else {
    csv_read_settings_default(&s);
  }
  if (s.delimiter != 0 && s.delimiter != ',' && s.delimiter != '\t' && s.delimiter != ';' &&
      s.delimiter != ' ') {
    vemzo_errmsg_sprintf("Invalid delimiter for delimited text: '%c'", s.delimiter);
    *err = E_INVARG;
    return nullptr;
  }
  return run_reader<Dataset *>(name, err, [&]() {
    CsvReader rd(std::move(src), import_display_name(name), s, opt, prn);
    return rd.run(err);
  });
}

} // namespace

Dataset *csv_read_dataset(const char *fname, const CsvReadSettings *settings, OptionFlags opt,
                          PrintBuffer *prn, int *err) {
  int dummy = 0;
  if (err == nullptr) {
    err = &dummy;
  }
  *err = 0;
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    *err = E_FOPEN;
    return nullptr;
  }
  auto src = open_source(fname, err);
  if (!src) {
    return nullptr;
  }
  return read_from_source(std::move(src), fname, settings, opt, prn, err);
}

Dataset *csv_read_buffer(const char *buf, size_t len, const char *name,
                         const CsvReadSettings *settings, OptionFlags opt, PrintBuffer *prn,
                         int *err) {
  int dummy = 0;
  if (err == nullptr) {
    err = &dummy;
  }
  *err = 0;
  auto src = std::make_unique<MemSource>(buf != nullptr ? buf : "", buf != nullptr ? len : 0);
  return read_from_source(std::move(src), name != nullptr ? name : "data", settings, opt, prn, err);
}

int import_csv_with_settings(const char *fname, const CsvReadSettings *settings, Dataset *dset,
                             OptionFlags opt, PrintBuffer *prn) {
  int err = 0;
  Dataset *nd = csv_read_dataset(fname, settings, opt, prn, &err);
  if (nd == nullptr) {
    return err != 0 ? err : E_DATA;
  }
  return merge_imported_dataset(dset, nd, opt, prn);
}

int import_csv(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return import_csv_with_settings(fname, nullptr, dset, opt, prn);
}

static int real_peek_at_csv(const char *fname, int n, PrintBuffer *prn) {
  int err = 0;
  auto src = open_source(fname, &err);
  if (!src) {
    return err;
  }
  std::string text;
  std::vector<char> chunk(65536);
  int lines = 0;
  for (;;) {
    long r = src->read(chunk.data(), chunk.size());
    if (r <= 0) {
      break;
    }
    for (long i = 0; i < r && lines < n; i++) {
      char c = chunk[i];
      if (c == '\r') {
        continue;
      }
      text.push_back(c);
      if (c == '\n') {
        lines++;
      }
    }
    if (lines >= n || text.size() > (1u << 20)) {
      break;
    }
  }
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xef &&
      static_cast<unsigned char>(text[1]) == 0xbb && static_cast<unsigned char>(text[2]) == 0xbf) {
    text.erase(0, 3);
  }
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    char *u = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252",
                        nullptr, nullptr, nullptr);
    if (u != nullptr) {
      text = u;
      g_free(u);
    }
  }
  if (!text.empty() && text.back() != '\n') {
    text.push_back('\n');
  }
  pputs(prn, text.c_str());
  return 0;
}

static int real_probe_csv(const char *fname, char ***names, int *count, OptionFlags *opt) {
  *names = nullptr;
  *count = 0;
  int err = 0;
  auto src = open_source(fname, &err);
  if (!src) {
    return err;
  }
  CsvReadSettings s;
  csv_read_settings_default(&s);
  CsvReader rd(std::move(src), import_display_name(fname), s, 0, nullptr);
  rd.probe_only = true;
  rd.run(&err);
  if (err) {
    return err;
  }
  UsedNames used;
  char **S = nullptr;
  int n = 0;
  for (size_t j = 0; j < rd.table.cols.size(); j++) {
    std::string nm = make_series_name(rd.table.cols[j].name, static_cast<int>(j + 1), used);
    if (strings_array_add(&S, &n, nm.c_str()) != 0) {
      strings_array_free(S, n);
      return E_ALLOC;
    }
  }
  if (n == 0) {
    vemzo_errmsg_sprintf("%s: no data columns were found", import_display_name(fname).c_str());
    return E_DATA;
  }
  if (!rd.found_header && opt != nullptr) {
    *opt |= vemzo_opt('H');
  }
  *names = S;
  *count = n;
  return 0;
}

int peek_at_csv(const char *fname, int n, PrintBuffer *prn) {
  int err = 0;
  int r = run_reader<int>(fname, &err, [&]() { return real_peek_at_csv(fname, n, prn); });
  if (r == E_ALLOC) {
    note_out_of_memory(fname);
  }
  return err != 0 ? err : r;
}

int probe_csv(const char *fname, char ***names, int *count, OptionFlags *opt) {
  int err = 0;
  int r = run_reader<int>(fname, &err, [&]() { return real_probe_csv(fname, names, count, opt); });
  if (r == E_ALLOC) {
    note_out_of_memory(fname);
  }
  return err != 0 ? err : r;
}
