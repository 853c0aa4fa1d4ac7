// Spreadsheet import: xlsx and ods (zip archives of XML, read with libzip and
// libxml2), Gnumeric (gzip XML) and Excel 97-2003 (FreeXL), all through one
// grid of cells that becomes an ImportTable.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <freexl.h>
#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <zip.h>
#include <zlib.h>

#include "libvemzo/datafiles/import_common.h"
#include "libvemzo/datafiles/xml_guard.h"
#include "vemzo/calendar.h"
#include "vemzo/datafiles.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

// Largest XML part we are willing to unpack (a guard against zip bombs); a
// part is parsed whole, which takes several times its size.
constexpr zip_uint64_t MAX_PART = 128ull << 20;
// Deflate cannot shrink data by more than about 1032:1.
constexpr zip_uint64_t DEFLATE_RATIO = 1100;

// What one element of a workbook part may hold; a document type declaration
// (and so any entity) is refused.
XmlGuardLimits sheet_xml_limits() {
  // read_member and read_gnumeric pass these limits to the guard that checks bytes as they are
  // unpacked, before libxml2 sees them. They matter because parse_xml and open_part_reader lift
  // the parser's own limits with XML_PARSE_HUGE.
  XmlGuardLimits lim;
  lim.max_tag = 1u << 20;
  lim.max_attrs = 256; // namespace declarations count
  lim.max_depth = 64;
  lim.max_text = 64u << 20;
  // A Gnumeric file has no stated unpacked size to test beforehand, so there this total is what
  // bounds the text.
  lim.max_total = MAX_PART;
  return lim;
}
// Most rows and columns a sheet may have.
constexpr size_t MAX_ROWS = 1u << 24;
// 16384 columns, so the last one is XFD.
constexpr size_t MAX_COLS = 1u << 14;

// kind says which fields count: NUM uses x, TEXT uses s, and DATE uses both, s as a label and x as
// the value in a numeric column.
struct Cell {
  enum Kind : uint8_t { EMPTY, NUM, TEXT, DATE } kind = EMPTY;
  double x = 0;
  std::string s; // text, or the ISO date of a DATE cell
};

// Most row and cell slots a sheet may take (a guard against workbooks whose
// repeat counts or cell addresses would fill the memory).
constexpr size_t MAX_SLOTS = 12u << 20;

// A sparse sheet as the readers fill it. Rows differ in length and grow on demand, and a cell that
// was not stored is EMPTY.
struct Grid {
  std::vector<std::vector<Cell>> rows;
  std::string sheet;
  int sheet_number = 1; // 1-based number of the sheet read
  // Counts row slots and cell slots together. It only grows, so after a refusal further growth is
  // refused too.
  size_t slots = 0;

  // The cell at (r, c), made when needed; NULL past the limits.
  Cell *at(size_t r, size_t c) {
    if (r >= MAX_ROWS || c >= MAX_COLS) {
      return nullptr;
    }
    // Slots are charged before the resize, so an address far down the sheet is refused without
    // first taking the memory. On an empty grid, at(9, 2) costs 10 row slots and 3 cell slots.
    if (rows.size() <= r) {
      slots += r + 1 - rows.size();
      if (slots > MAX_SLOTS) {
        return nullptr;
      }
      rows.resize(r + 1);
    }
    auto &row = rows[r];
    if (row.size() <= c) {
      slots += c + 1 - row.size();
      if (slots > MAX_SLOTS) {
        return nullptr;
      }
      row.resize(c + 1);
    }
    // Valid only until the next call that grows the grid, since a resize may move the cells.
    return &row[c];
  }
};

// Spreadsheet reference from 0-based indexes, for messages. Column letters have no zero digit,
// hence the n - 1 in each step. For c = 27, n is 28: 27 % 26 gives B, then n = 1 gives A, so row
// index 4 yields "AB5".
std::string cell_ref(size_t r, size_t c) {
  std::string col;
  size_t n = c + 1;
  while (n > 0) {
    col.insert(col.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return col + std::to_string(r + 1);
}

// Excel serial day (1900 system, with its fictitious 1900-02-29) to ISO text.
std::string serial_to_iso(double serial, bool date1904) {
  // The floor drops the time of day, which a serial holds as its fraction.
  long days = static_cast<long>(std::floor(serial));
  long base = date1904 ? epoch_day_from_ymd(1904, 1, 1) : epoch_day_from_ymd(1899, 12, 31);
  // Serial 60 is the day that did not exist, so counts from there on are one too high. Serial 61
  // becomes 60 days after 1899-12-31, which is 1900-03-01. Serials 59 and 60 both give 1900-02-28.
  // The 1904 system has no such gap.
  if (!date1904 && days >= 60) {
    days -= 1;
  }
  long ed = base + days;
  char buf[OBSLEN];
  epoch_day_to_string(buf, ed);
  return buf;
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3" and 2020 reads "2020".
// to_chars does not depend on the locale, which keeps the decimal point a point.
std::string number_label(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// The cell's text as an observation label.
std::string label_of(const Cell &c) {
  // Also supplies the texts of string columns in grid_to_table, where a number met among texts is
  // turned into its label.
  switch (c.kind) {
  case Cell::TEXT:
  case Cell::DATE:
    return c.s;
  case Cell::NUM:
    return number_label(c.x);
  default:
    return "";
  }
}

// Uses the same parser and settings as to_double, so text cells and numeric XML values are judged
// by one rule.
bool text_is_number(const std::string &s, double *x) {
  return parse_import_number(s.data(), s.size(), false, x, nullptr);
}

// Turns the grid into a table with the same rules as delimited text.
int grid_to_table(Grid &g, int coloff, int rowoff, bool first_col_data, const std::string &src,
                  ImportTable &tab) {
  // Works on the grid in place: it cuts the offsets, drops blank rows, pads the rest to one width,
  // then decides on a header, on labels and on the type of each column. The grid is not fit for a
  // second call with offsets.
  tab.source = src;
  std::vector<std::vector<Cell> *> rows;
  std::vector<size_t> sheet_row; // each kept row's number in the sheet
  size_t ncols = 0;
  for (size_t r = static_cast<size_t>(std::max(rowoff, 0)); r < g.rows.size(); r++) {
    auto &row = g.rows[r];
    if (coloff > 0) {
      // A row that ends before the column offset has nothing left; it is emptied here and skipped
      // below as blank.
      if (row.size() <= static_cast<size_t>(coloff)) {
        row.clear();
      } else {
        row.erase(row.begin(), row.begin() + coloff);
      }
    }
    // Trailing empties go first, so that ncols reflects real content and a row of blanks counts as
    // empty.
    while (!row.empty() && row.back().kind == Cell::EMPTY) {
      row.pop_back();
    }
    if (row.empty()) {
      continue; // blank rows are skipped
    }
    ncols = std::max(ncols, row.size());
    // Pointers into g.rows stay valid because the outer vector is not resized from here on.
    rows.push_back(&row);
    // Blank rows break the link between position and sheet row, so the index is kept for the cell
    // reference in the error message.
    sheet_row.push_back(r);
  }
  const std::string where = g.sheet.empty() ? src : src + ", sheet \"" + g.sheet + "\"";
  if (rows.empty()) {
    vemzo_errmsg_sprintf("%s: the sheet holds no data", where.c_str());
    return E_DATA;
  }
  // After this, each kept row can be indexed up to ncols - 1.
  for (auto *row : rows) {
    row->resize(ncols);
  }
  // A header: no number after the first column and some text.
  bool any_text = false, numeric = false;
  // The first column is let off the number test because it may hold an observation label. "date",
  // "gdp", "cpi" is a header; "id", 5 is not. Empty cells count neither way.
  for (size_t j = 0; j < ncols; j++) {
    const Cell &c = (*rows[0])[j];
    double x;
    if (c.kind == Cell::TEXT && !text_is_number(c.s, &x)) {
      any_text = true;
    } else if (j > 0 && (c.kind == Cell::NUM || c.kind == Cell::DATE ||
                         (c.kind == Cell::TEXT && text_is_number(c.s, &x)))) {
      numeric = true;
    }
  }
  bool header = any_text && !numeric;
  size_t r0 = header ? 1 : 0;
  // Also ensures that at least one data row is left, so n below is not zero.
  if (rows.size() == r0) {
    vemzo_errmsg_sprintf("%s: the sheet holds only a header row and no data", where.c_str());
    return E_DATA;
  }
  bool labels = false;
  // A single column must be data, since taking it as labels would leave no series.
  if (!first_col_data && ncols > 1) {
    if (header) {
      // With a header its first heading decides. Without one the first cell does: a date, or text
      // that is neither a number nor a missing-value code. A plain number there, such as 2001, is
      // taken as data.
      labels = obs_like_heading((*rows[0])[0].s);
    } else {
      const Cell &c = (*rows[0])[0];
      double x;
      labels = c.kind == Cell::DATE ||
               (c.kind == Cell::TEXT && !text_is_number(c.s, &x) && !is_import_na(c.s, ""));
    }
  }
  // Data rows start at r0, so observation i is rows[r0 + i] throughout the loops below.
  size_t n = rows.size() - r0;
  tab.nrows = n;
  tab.has_labels = labels;
  if (labels) {
    tab.label_heading = header ? (*rows[0])[0].s : "";
    for (size_t i = r0; i < rows.size(); i++) {
      tab.labels.push(label_of((*rows[i])[0]));
    }
  }
  size_t j0 = labels ? 1 : 0;
  for (size_t j = j0; j < ncols; j++) {
    ImportColumn col;
    if (header) {
      const Cell &h = (*rows[0])[j];
      // A numeric heading, possible here only in the first column, is written out as text to serve
      // as a name.
      col.name = (h.kind == Cell::NUM) ? number_label(h.x) : h.s;
    }
    col.values = static_cast<double *>(g_try_malloc(n * sizeof(double)));
    if (col.values == nullptr) {
      vemzo_errmsg_sprintf("%s: out of memory", where.c_str());
      return E_ALLOC;
    }
    // The first non-missing cell settles the type. A column starting with text becomes a string
    // column, and later numbers in it are kept as text. A column starting with a number must stay
    // numeric, so 1, 2, "abc" is an error while "abc", 1, 2 is not.
    int kind = 0; // 0 undecided, 1 numeric, 2 string
    for (size_t i = 0; i < n; i++) {
      const Cell &c = (*rows[r0 + i])[j];
      double x = NAN;
      bool missing = c.kind == Cell::EMPTY || (c.kind == Cell::TEXT && is_import_na(c.s, ""));
      bool isnum = !missing && (c.kind == Cell::NUM || c.kind == Cell::DATE ||
                                (c.kind == Cell::TEXT && text_is_number(c.s, &x)));
      // For a TEXT cell that reads as a number, text_is_number has already set x; NUM and DATE
      // cells carry their own value.
      if (isnum && c.kind != Cell::TEXT) {
        x = c.x;
      }
      if (kind == 2) {
        col.texts.push(missing ? std::string() : label_of(c));
        continue;
      }
      // Leaves kind as it is, so leading gaps do not decide the type. A column with nothing but
      // gaps stays numeric and holds NaN.
      if (missing) {
        col.values[i] = NAN;
        continue;
      }
      if (isnum) {
        kind = 1;
        col.values[i] = x;
        continue;
      }
      if (kind == 1) {
        // Limits the quoted text to 40 bytes without cutting through a UTF-8 character.
        std::string shown = c.s.substr(0, vemzo_utf8_cut_length(c.s.data(), c.s.size(), 40));
        // Adds the column offset back and uses the sheet's own row, so the reference matches what
        // the user sees in the spreadsheet.
        vemzo_errmsg_sprintf(
            "%s, cell %s: \"%s\" is not a number", where.c_str(),
            cell_ref(sheet_row[r0 + i], j + static_cast<size_t>(std::max(coloff, 0))).c_str(),
            shown.c_str());
        return E_DATA;
      }
      kind = 2;
      col.is_string = true;
      // The i rows before this one were all missing, otherwise kind would be set. With two gaps
      // first, two missing entries put the text at position 2.
      col.texts.push_missing(i);
      col.texts.push(label_of(c));
    }
    // The number array was allocated before the type was known. Setting the pointer to NULL marks
    // the column as having texts only.
    if (col.is_string) {
      g_free(col.values);
      col.values = nullptr;
    }
    tab.cols.push_back(std::move(col));
  }
  return 0;
}

// ---- XML helpers -------------------------------------------------------------

struct XmlDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDoc parse_xml(const std::string &text) {
  // xmlReadMemory takes its length as an int, so a longer text is refused and not cut by the
  // conversion. Callers treat NULL as XML that is not well-formed.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  // NONET keeps libxml2 off the network, and NOERROR and NOWARNING keep it from printing, as the
  // callers report failures themselves.
  return XmlDoc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "part.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
}

// Compares the local name only, because libxml2 keeps a declared prefix apart: "table:table-row"
// matches "table-row". A NULL node, text or a comment gives false.
bool is(const xmlNode *n, const char *name) {
  return n != nullptr && n->type == XML_ELEMENT_NODE &&
         xmlStrcmp(n->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// An absent attribute and an empty one both give "". xmlGetProp ignores the namespace, so "r:id"
// is found as "id". The library's copy must be freed with xmlFree, hence the detour through a
// string.
std::string attr(const xmlNode *n, const char *name) {
  xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
  if (v == nullptr) {
    return "";
  }
  std::string s(reinterpret_cast<const char *>(v));
  xmlFree(v);
  return s;
}

// Joins the text of the node and its descendants, so formatting elements inside a paragraph do not
// break it up.
std::string content(const xmlNode *n) {
  xmlChar *v = xmlNodeGetContent(n);
  if (v == nullptr) {
    return "";
  }
  std::string s(reinterpret_cast<const char *>(v));
  xmlFree(v);
  return s;
}

// First direct child of that name. A NULL parent gives NULL, which lets callers chain lookups and
// test only the last result.
const xmlNode *child(const xmlNode *n, const char *name) {
  for (const xmlNode *c = n ? n->children : nullptr; c; c = c->next) {
    if (is(c, name)) {
      return c;
    }
  }
  return nullptr;
}

// Reads leading digits and ignores what follows them: "12abc" gives 12. Empty, non-numeric or
// overflowing text gives dflt, which callers choose to be either harmless or plainly invalid, such
// as -1.
long to_long(const std::string &s, long dflt) {
  long v = dflt;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return (r.ec == std::errc()) ? v : dflt;
}

double to_double(const std::string &s, bool *ok) {
  double x = NAN;
  *ok = parse_import_number(s.data(), s.size(), false, &x, nullptr);
  return x;
}

// ---- Zip helpers ----------------------------------------------------------------

struct ZipClose {
  // zip_discard closes the archive without trying to write it back, which suits a file that is
  // only read.
  void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

Zip open_zip(const char *fname, const std::string &src, int *err) {
  int zerr = 0;
  zip_t *z = zip_open(fname, ZIP_RDONLY, &zerr);
  if (z == nullptr) {
    // Keeps a file that cannot be opened or read apart from one that opens but is not a zip
    // archive, so the two get different codes.
    if (zerr == ZIP_ER_OPEN || zerr == ZIP_ER_NOENT || zerr == ZIP_ER_READ) {
      vemzo_errmsg_sprintf("Couldn't open %s", fname);
      *err = E_FOPEN;
    } else {
      vemzo_errmsg_sprintf("%s: not a valid workbook (the zip archive cannot be read)",
                           src.c_str());
      *err = E_DATA;
    }
    return nullptr;
  }
  return Zip(z);
}

// Reads a member; false when it is missing. A damaged, oversized or hostile
// member sets *err. The bytes are checked as they arrive, so a bomb is
// stopped before it is unpacked.
bool read_member(zip_t *z, const char *name, std::string &out, const std::string &src, int *err,
                 uint64_t *stretch = nullptr) {
  zip_int64_t idx = zip_name_locate(z, name, ZIP_FL_NOCASE);
  if (idx < 0) {
    // False with *err untouched means the part is absent. Callers depend on this to tell an
    // optional part that is not there from a damaged one.
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // The stated size is required because it is tested twice: against the limits before unpacking,
  // and against the bytes received afterwards.
  if (zip_stat_index(z, static_cast<zip_uint64_t>(idx), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE)) {
    vemzo_errmsg_sprintf("%s: the part %s is damaged", src.c_str(), name);
    *err = E_DATA;
    return false;
  }
  if (st.size > MAX_PART) {
    vemzo_errmsg_sprintf("%s: the part %s unpacks to %llu bytes, more than the %llu read",
                         src.c_str(), name, static_cast<unsigned long long>(st.size),
                         static_cast<unsigned long long>(MAX_PART));
    *err = E_DATA;
    return false;
  }
  // Refuses an impossible size before unpacking. With 1000 compressed bytes, up to 1000 * 1100 +
  // 1024 = 1,101,024 are accepted; the added 1024 leaves room for very small parts. Stored parts
  // are not compressed, so the ratio does not apply.
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_method != ZIP_CM_STORE &&
      st.size > st.comp_size * DEFLATE_RATIO + 1024) {
    vemzo_errmsg_sprintf("%s: the part %s claims a size its compressed data cannot hold",
                         src.c_str(), name);
    *err = E_DATA;
    return false;
  }
  zip_file_t *zf = zip_fopen_index(z, static_cast<zip_uint64_t>(idx), 0);
  if (zf == nullptr) {
    vemzo_errmsg_sprintf("%s: the part %s cannot be read", src.c_str(), name);
    *err = E_DATA;
    return false;
  }
  XmlGuard guard(sheet_xml_limits());
  out.clear();
  char chunk[1 << 16];
  zip_int64_t got = 0;
  while ((got = zip_fread(zf, chunk, sizeof chunk)) > 0) {
    // The guard sees each chunk before it is added to out, and a refusal closes the member at
    // once.
    if (!guard.feed(chunk, static_cast<size_t>(got))) {
      zip_fclose(zf);
      vemzo_errmsg_sprintf("%s: the part %s is refused: %s", src.c_str(), name,
                           guard.why().c_str());
      *err = E_DATA;
      return false;
    }
    out.append(chunk, static_cast<size_t>(got));
  }
  zip_fclose(zf);
  // Callers that pass stretch use it to choose between the streaming reader and a whole parse.
  if (stretch != nullptr) {
    *stretch = guard.longest_stretch();
  }
  // A read error, or fewer or more bytes than stated, means that the text in out must not be
  // parsed.
  if (got < 0 || out.size() != st.size) {
    vemzo_errmsg_sprintf("%s: the part %s is damaged", src.c_str(), name);
    *err = E_DATA;
    return false;
  }
  return true;
}

// Longest stretch between two '<' that the streaming reader is given: its
// push parser rescans such a stretch once per chunk, so a part with longer
// ones (a huge text cell) is parsed whole instead.
constexpr uint64_t STREAM_STRETCH_MAX = 16u << 10;

struct ReaderFree {
  void operator()(xmlTextReader *r) const { xmlFreeTextReader(r); }
};
using PartReader = std::unique_ptr<xmlTextReader, ReaderFree>;

// A streaming reader over a part read into memory; NULL with *err set.
PartReader open_part_reader(const std::string &text, const char *part, const std::string &src,
                            int *err) {
  // The reader takes its length as an int too, so the limit is the same as in parse_xml, but here
  // with a message of its own.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    vemzo_errmsg_sprintf("%s: the part %s is too large", src.c_str(), part);
    *err = E_DATA;
    return nullptr;
  }
  PartReader rd(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), part, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                       XML_PARSE_HUGE));
  if (!rd) {
    vemzo_errmsg_sprintf("%s: out of memory for the part %s", src.c_str(), part);
    *err = E_ALLOC;
  }
  return rd;
}

// ---- xlsx ---------------------------------------------------------------------------

struct XlsxSheetRef {
  std::string name;
  std::string path;
};

// Built-in number formats that show dates.
bool builtin_date_format(long id) {
  return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Looks for y, m or d outside quotes and square brackets. "yyyy-mm-dd" is a date at its first
// letter, while 0.00" days" and [Red]0.00 are not, because their letters are literal text or a
// colour.
bool format_code_is_date(const std::string &code) {
  bool inq = false, inb = false;
  for (char c : code) {
    if (c == '"') {
      inq = !inq;
    } else if (!inq && c == '[') {
      inb = true;
    } else if (!inq && c == ']') {
      inb = false;
    } else if (!inq && !inb) {
      char l = static_cast<char>(g_ascii_tolower(c));
      if (l == 'y' || l == 'd' || l == 'm') {
        return true;
      }
    }
  }
  return false;
}

// Entry i tells whether cell style i shows a date, with i being the number in a cell's "s"
// attribute. Styles that cannot be parsed give an empty list, and styled numbers then stay plain
// numbers.
std::vector<bool> xlsx_date_styles(const std::string &styles) {
  std::vector<bool> out;
  XmlDoc doc = parse_xml(styles);
  if (!doc) {
    return out;
  }
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  // Ids of the workbook's own date formats. They must be gathered before cellXfs is walked, since
  // the styles there refer to them by id.
  std::vector<long> custom_dates;
  if (const xmlNode *fmts = child(root, "numFmts")) {
    for (const xmlNode *f = fmts->children; f; f = f->next) {
      if (is(f, "numFmt") && format_code_is_date(attr(f, "formatCode"))) {
        custom_dates.push_back(to_long(attr(f, "numFmtId"), -1));
      }
    }
  }
  if (const xmlNode *xfs = child(root, "cellXfs")) {
    for (const xmlNode *x = xfs->children; x; x = x->next) {
      if (is(x, "xf")) {
        long id = to_long(attr(x, "numFmtId"), 0);
        // Exactly one entry is pushed per xf, date or not; skipping one would shift the styles
        // after it.
        out.push_back(builtin_date_format(id) || std::find(custom_dates.begin(), custom_dates.end(),
                                                           id) != custom_dates.end());
      }
    }
  }
  return out;
}

// Serves both shared strings and inline strings, which have the same children. The runs are joined
// without separators, as they are pieces of one text.
std::string si_text(const xmlNode *si) {
  // <si><t>..</t></si> or rich text runs <si><r><t>..</t></r>...</si>;
  // phonetic runs (<rPh>) are left out.
  std::string s;
  for (const xmlNode *c = si->children; c; c = c->next) {
    if (is(c, "t")) {
      s += content(c);
    } else if (is(c, "r")) {
      if (const xmlNode *t = child(c, "t")) {
        s += content(t);
      }
    }
  }
  return s;
}

// Column number (0-based) from a reference like "BC12"; -1 when none.
long ref_column(const std::string &r) {
  // The letters are digits 1 to 26 in base 26. For "BC12", B gives 2 and C gives 2 * 26 + 3 = 55,
  // so the result is 54. The row digits are left unread.
  long col = 0;
  size_t i = 0;
  for (; i < r.size() && g_ascii_isalpha(r[i]); i++) {
    col = col * 26 + (g_ascii_toupper(r[i]) - 'A' + 1);
    // Tested inside the loop, so a long run of letters stops before col can overflow. XFD reaches
    // exactly 16384 and passes.
    if (col > static_cast<long>(MAX_COLS)) {
      return -1;
    }
  }
  return i == 0 ? -1 : col - 1;
}

// Goes from the workbook part to the list of sheets, picks one, finds its part through the
// relationships, loads shared strings and styles, and only then reads the cells, which refer to
// both. With names_only set it returns right after the list.
int read_xlsx(const char *fname, int sheetnum, const char *sheetname, Grid &g,
              std::vector<std::string> *names_only, const std::string &src) {
  int err = 0;
  Zip z = open_zip(fname, src, &err);
  if (!z) {
    return err;
  }
  std::string wb, rels, sst, styles;
  if (!read_member(z.get(), "xl/workbook.xml", wb, src, &err)) {
    if (!err) {
      vemzo_errmsg_sprintf("%s: not an xlsx workbook (xl/workbook.xml is missing)", src.c_str());
      err = E_DATA;
    }
    return err;
  }
  // May be absent, in which case the usual part name is tried. Only a damaged part, which sets
  // err, ends the import.
  read_member(z.get(), "xl/_rels/workbook.xml.rels", rels, src, &err);
  if (err) {
    return err;
  }
  XmlDoc wdoc = parse_xml(wb);
  if (!wdoc) {
    vemzo_errmsg_sprintf("%s: xl/workbook.xml is not well-formed XML", src.c_str());
    return E_DATA;
  }
  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> sheet_ids; // name, r:id
  const xmlNode *wroot = xmlDocGetRootElement(wdoc.get());
  if (const xmlNode *pr = child(wroot, "workbookPr")) {
    std::string v = attr(pr, "date1904");
    // Changes the day that serial numbers count from, so it must be known before any date cell is
    // converted.
    date1904 = (v == "1" || v == "true");
  }
  if (const xmlNode *sheets = child(wroot, "sheets")) {
    for (const xmlNode *s = sheets->children; s; s = s->next) {
      if (is(s, "sheet")) {
        // "id" picks up r:id, the key into the relationships. The order of this list gives the
        // sheet numbers a caller may ask for.
        sheet_ids.emplace_back(attr(s, "name"), attr(s, "id"));
      }
    }
  }
  if (sheet_ids.empty()) {
    vemzo_errmsg_sprintf("%s: the workbook lists no sheets", src.c_str());
    return E_DATA;
  }
  if (names_only != nullptr) {
    for (auto &p : sheet_ids) {
      names_only->push_back(p.first);
    }
    return 0;
  }
  // A sheet name takes precedence over a number. A number of 1 or less selects the first sheet.
  size_t pick = 0;
  if (sheetname != nullptr && *sheetname != '\0') {
    auto it = std::find_if(sheet_ids.begin(), sheet_ids.end(),
                           [&](auto &p) { return p.first == sheetname; });
    if (it == sheet_ids.end()) {
      vemzo_errmsg_sprintf("%s: there is no sheet named \"%s\"", src.c_str(), sheetname);
      return E_DATA;
    }
    pick = static_cast<size_t>(it - sheet_ids.begin());
  } else if (sheetnum > 1) {
    if (static_cast<size_t>(sheetnum) > sheet_ids.size()) {
      vemzo_errmsg_sprintf("%s: there is no sheet %d (the workbook has %zu)", src.c_str(), sheetnum,
                           sheet_ids.size());
      return E_DATA;
    }
    pick = static_cast<size_t>(sheetnum - 1);
  }
  g.sheet = sheet_ids[pick].first;
  g.sheet_number = static_cast<int>(pick) + 1;
  // The sheet's part from the relationships, else the usual name.
  std::string path = "xl/worksheets/sheet" + std::to_string(pick + 1) + ".xml";
  if (!rels.empty()) {
    XmlDoc rdoc = parse_xml(rels);
    if (rdoc) {
      for (const xmlNode *r = xmlDocGetRootElement(rdoc.get())->children; r; r = r->next) {
        if (is(r, "Relationship") && attr(r, "Id") == sheet_ids[pick].second) {
          std::string t = attr(r, "Target");
          // A target with a leading slash counts from the archive's root, others from "xl/". Both
          // "/xl/worksheets/sheet3.xml" and "worksheets/sheet3.xml" lead to
          // "xl/worksheets/sheet3.xml".
          path = (!t.empty() && t[0] == '/') ? t.substr(1) : "xl/" + t;
        }
      }
    }
  }
  std::vector<std::string> strings;
  // A workbook without text cells may lack this part, so absence is accepted. The err test after
  // the block catches a damaged one.
  if (read_member(z.get(), "xl/sharedStrings.xml", sst, src, &err)) {
    XmlDoc sdoc = parse_xml(sst);
    if (!sdoc) {
      vemzo_errmsg_sprintf("%s: xl/sharedStrings.xml is not well-formed XML", src.c_str());
      return E_DATA;
    }
    for (const xmlNode *si = xmlDocGetRootElement(sdoc.get())->children; si; si = si->next) {
      if (is(si, "si")) {
        // Pushed even when the text is empty, since cells refer to strings by position.
        strings.push_back(si_text(si));
      }
    }
  }
  if (err) {
    return err;
  }
  std::vector<bool> date_xf;
  if (read_member(z.get(), "xl/styles.xml", styles, src, &err)) {
    date_xf = xlsx_date_styles(styles);
  }
  if (err) {
    return err;
  }
  std::string sheet;
  uint64_t stretch = 0;
  if (!read_member(z.get(), path.c_str(), sheet, src, &err, &stretch)) {
    if (!err) {
      vemzo_errmsg_sprintf("%s: the sheet part %s is missing", src.c_str(), path.c_str());
      err = E_DATA;
    }
    return err;
  }
  // Last row number used. It outlives do_row's calls, because a row without an "r" attribute
  // follows directly after the one before.
  long rnum = 0;
  // One row element into the grid.
  auto do_row = [&](const xmlNode *row) -> int {
    long rr = to_long(attr(row, "r"), rnum + 1);
    if (rr < 1 || static_cast<size_t>(rr) > MAX_ROWS) {
      vemzo_errmsg_sprintf("%s: bad row number in sheet \"%s\"", src.c_str(), g.sheet.c_str());
      return E_DATA;
    }
    rnum = rr;
    // Starts at -1 so that a first cell without a reference lands in column 0.
    long cnum = -1;
    for (const xmlNode *c = row->children; c; c = c->next) {
      if (!is(c, "c")) {
        continue;
      }
      std::string ref = attr(c, "r");
      // A cell without a reference sits right after the one before it. The count is not bounded
      // here; Grid::at refuses it past MAX_COLS.
      long cc = ref.empty() ? cnum + 1 : ref_column(ref);
      if (cc < 0) {
        vemzo_errmsg_sprintf("%s: bad cell reference \"%s\"", src.c_str(), ref.c_str());
        return E_DATA;
      }
      cnum = cc;
      std::string t = attr(c, "t");
      const xmlNode *v = child(c, "v");
      Cell cell;
      if (t == "inlineStr") {
        if (const xmlNode *is_ = child(c, "is")) {
          cell.kind = Cell::TEXT;
          cell.s = si_text(is_);
        }
      } else if (v != nullptr) {
        std::string val = content(v);
        if (t == "s") {
          long k = to_long(val, -1);
          // The index comes from the file, and -1 stands for text that is not a number, so both
          // ends are checked before strings is used.
          if (k < 0 || static_cast<size_t>(k) >= strings.size()) {
            vemzo_errmsg_sprintf("%s, cell %s: bad shared-string index", src.c_str(), ref.c_str());
            return E_DATA;
          }
          cell.kind = Cell::TEXT;
          cell.s = strings[static_cast<size_t>(k)];
        } else if (t == "str" || t == "e") {
          cell.kind = Cell::TEXT;
          cell.s = val;
        } else if (t == "d") {
          cell.kind = Cell::DATE;
          // The first ten characters of an ISO date-time are the date: "2021-03-04T00:00:00" gives
          // "2021-03-04".
          cell.s = val.substr(0, 10);
          long ed = epoch_day_from_string(cell.s.c_str());
          cell.x = ed;
          // A result of zero or less is taken as not read as a date, and the whole value is then
          // kept as text.
          if (ed <= 0) {
            cell.kind = Cell::TEXT;
            cell.s = val;
          }
        } else {
          bool ok = false;
          cell.x = to_double(val, &ok);
          if (!ok) {
            vemzo_errmsg_sprintf("%s, cell %s: bad number \"%s\"", src.c_str(), ref.c_str(),
                                 val.substr(0, 40).c_str());
            return E_DATA;
          }
          cell.kind = Cell::NUM;
          long s = to_long(attr(c, "s"), -1);
          // The file stores dates as plain numbers, so only the cell's style tells them apart.
          // Booleans keep their 1 or 0 whatever style they have, and a style index outside the
          // list counts as no date.
          if (t != "b" && s >= 0 && static_cast<size_t>(s) < date_xf.size() &&
              date_xf[static_cast<size_t>(s)]) {
            cell.kind = Cell::DATE;
            cell.s = serial_to_iso(cell.x, date1904);
          }
        }
      }
      // Formatted but empty cells are not stored, so they take no slots and do not widen the
      // sheet.
      if (cell.kind != Cell::EMPTY) {
        Cell *dst = g.at(static_cast<size_t>(rnum - 1), static_cast<size_t>(cnum));
        if (dst == nullptr) {
          vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
          return E_DATA;
        }
        *dst = std::move(cell);
      }
    }
    return 0;
  };
  if (stretch <= STREAM_STRETCH_MAX) {
    // Read as a stream: only the row being read is held as a tree.
    PartReader rd = open_part_reader(sheet, path.c_str(), src, &err);
    if (!rd) {
      return err;
    }
    xmlTextReaderPtr r = rd.get();
    int data_depth = -1;
    int ret = xmlTextReaderRead(r);
    while (ret == 1) {
      bool skip = false;
      if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT) {
        const xmlChar *ln = xmlTextReaderConstLocalName(r);
        std::string name = ln != nullptr ? reinterpret_cast<const char *>(ln) : "";
        int depth = xmlTextReaderDepth(r);
        // Accepted only directly under the root, and rows only directly under it, so elements of
        // the same names elsewhere are not taken for data.
        if (name == "sheetData" && data_depth < 0 && depth == 1) {
          data_depth = depth;
        } else if (name == "row" && data_depth >= 0 && depth == data_depth + 1) {
          // Builds the tree for this one row, which belongs to the reader and must not be used
          // after the reader moves on.
          xmlNodePtr node = xmlTextReaderExpand(r);
          if (node == nullptr) {
            ret = -1;
            break;
          }
          int e = do_row(node);
          if (e) {
            return e;
          }
          // The row has been handled as a tree, so Next jumps over its content; Read would walk
          // through the same cells again.
          skip = true;
        }
      }
      ret = skip ? xmlTextReaderNext(r) : xmlTextReaderRead(r);
    }
    // Covers both a parse error while advancing and a row that could not be expanded. Rows read
    // before the error are already in the grid, but the returned code makes the caller drop it.
    if (ret < 0) {
      vemzo_errmsg_sprintf("%s: the sheet \"%s\" is not well-formed XML", src.c_str(),
                           g.sheet.c_str());
      return E_DATA;
    }
    return 0;
  }
  // Reached when some stretch between tags is too long for streaming. The same do_row fills the
  // grid, so both ways give the same cells.
  XmlDoc sdoc = parse_xml(sheet);
  if (!sdoc) {
    vemzo_errmsg_sprintf("%s: the sheet \"%s\" is not well-formed XML", src.c_str(),
                         g.sheet.c_str());
    return E_DATA;
  }
  const xmlNode *data = child(xmlDocGetRootElement(sdoc.get()), "sheetData");
  for (const xmlNode *row = data ? data->children : nullptr; row; row = row->next) {
    if (is(row, "row")) {
      int e = do_row(row);
      if (e) {
        return e;
      }
    }
  }
  return 0;
}

// ---- ods ------------------------------------------------------------------------------

std::string ods_cell_text(const xmlNode *cell) {
  // Paragraphs are joined with a newline between them, so two paragraphs "a" and "b" give "a\nb",
  // with nothing added at either end.
  std::string s;
  bool first = true;
  for (const xmlNode *p = cell->children; p; p = p->next) {
    if (is(p, "p")) {
      if (!first) {
        s += '\n';
      }
      first = false;
      s += content(p);
    }
  }
  return s;
}

// One table row (and its repeats) into the grid from row r on; r moves past it.
int ods_row(const xmlNode *row, size_t &r, Grid &g, const std::string &src) {
  // An absent, zero or negative repeat count is raised to 1, so the row takes up at least one
  // place.
  long rep = std::max(1L, to_long(attr(row, "number-rows-repeated"), 1));
  // Only non-empty cells, with their columns. They are gathered once and copied for each repeat of
  // the row.
  std::vector<std::pair<size_t, Cell>> cells;
  size_t c = 0;
  for (const xmlNode *cell = row->children; cell; cell = cell->next) {
    // Covered cells, which lie under a merged one, must be counted too, or the cells after them
    // would shift to the left.
    if (!is(cell, "table-cell") && !is(cell, "covered-table-cell")) {
      continue;
    }
    long crep = std::max(1L, to_long(attr(cell, "number-columns-repeated"), 1));
    Cell v;
    std::string type = attr(cell, "value-type");
    if (type == "float" || type == "percentage" || type == "currency") {
      bool ok = false;
      v.x = to_double(attr(cell, "value"), &ok);
      // A value that does not parse leaves the cell empty here, where read_xlsx would report an
      // error.
      v.kind = ok ? Cell::NUM : Cell::EMPTY;
    } else if (type == "date") {
      std::string d = attr(cell, "date-value").substr(0, 10);
      long ed = epoch_day_from_string(d.c_str());
      if (ed > 0) {
        v.kind = Cell::DATE;
        v.s = d;
        v.x = static_cast<double>(ed);
      } else {
        v.kind = Cell::TEXT;
        v.s = attr(cell, "date-value");
      }
    } else if (type == "boolean") {
      std::string b = attr(cell, "boolean-value");
      v.kind = Cell::NUM;
      v.x = (b == "true") ? 1 : 0;
    } else if (!type.empty() || child(cell, "p") != nullptr) {
      v.kind = Cell::TEXT;
      v.s = ods_cell_text(cell);
      if (v.s.empty()) {
        v.kind = Cell::EMPTY;
      }
    }
    // The width limit applies to filled cells only, because a row commonly ends in one empty cell
    // repeated up to the sheet's edge.
    if (v.kind != Cell::EMPTY) {
      if (c + static_cast<size_t>(crep) > MAX_COLS) {
        vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
        return E_DATA;
      }
      if (cells.size() + static_cast<size_t>(crep) > MAX_COLS) {
        vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
        return E_DATA;
      }
      // A cell at column 2 with value 5 and repeat 3 gives 5 in columns 2, 3 and 4, and c moves on
      // to 5.
      for (long k = 0; k < crep; k++) {
        cells.emplace_back(c + static_cast<size_t>(k), v);
      }
    }
    // Advances for empty cells as well. A huge repeat count is capped, as anything past MAX_COLS
    // is refused for a filled cell anyway.
    c += static_cast<size_t>(std::min<long>(crep, static_cast<long>(MAX_COLS)));
  }
  // Tested before the row limit and without touching the grid, so a long blank tail costs no slots
  // and is no error.
  if (cells.empty()) {
    r += static_cast<size_t>(rep); // empty rows, often repeated to the sheet's end
    return 0;
  }
  if (r + static_cast<size_t>(rep) > MAX_ROWS) {
    vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
    return E_DATA;
  }
  // The repeat count was checked against MAX_ROWS above; Grid::at also counts the slots, so a wide
  // row repeated many times is refused.
  for (long k = 0; k < rep; k++, r++) {
    for (auto &pc : cells) {
      Cell *dst = g.at(r, pc.first);
      if (dst == nullptr) {
        vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
        return E_DATA;
      }
      *dst = pc.second;
    }
  }
  return 0;
}

// The content of an ODS read as a stream: only the row being read is held
// as a tree, so memory follows the cells rather than the XML.
int read_ods_rows(const std::string &text, int sheetnum, const char *sheetname, Grid &g,
                  std::vector<std::string> *names_only, const std::string &src) {
  int err = 0;
  PartReader rd = open_part_reader(text, "content.xml", src, &err);
  if (!rd) {
    return err;
  }
  xmlTextReaderPtr r = rd.get();
  auto local = [&]() {
    const xmlChar *n = xmlTextReaderConstLocalName(r);
    return n != nullptr ? reinterpret_cast<const char *>(n) : "";
  };
  // Looks in the OpenDocument table namespace first, then under the bare name. The library's
  // string is copied and freed here.
  auto attribute = [&](const char *name) {
    xmlChar *v = xmlTextReaderGetAttributeNs(
        r, reinterpret_cast<const xmlChar *>(name),
        reinterpret_cast<const xmlChar *>("urn:oasis:names:tc:opendocument:xmlns:table:1.0"));
    if (v == nullptr) {
      v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>(name));
    }
    std::string out = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return out;
  };
  // Depths of the open spreadsheet element and of the chosen sheet, -1 until met. They tell a
  // sheet from a table nested deeper and show when the sheet ends.
  int spreadsheet_depth = -1, table_depth = -1;
  int ntables = 0;
  bool found = false, done = false;
  size_t row = 0;
  int ret = xmlTextReaderRead(r);
  while (ret == 1 && !done) {
    bool skip = false;
    int type = xmlTextReaderNodeType(r);
    int depth = xmlTextReaderDepth(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string name = local();
      if (name == "spreadsheet" && spreadsheet_depth < 0) {
        spreadsheet_depth = depth;
      } else if (name == "table" && depth == spreadsheet_depth + 1) {
        ntables++;
        std::string tname = attribute("name");
        bool pick = false;
        if (names_only != nullptr) {
          names_only->push_back(tname);
        } else if (sheetname != nullptr && *sheetname != '\0') {
          pick = tname == sheetname;
        } else {
          // Numbers below 1 select the first sheet, as in the other readers.
          pick = ntables == std::max(1, sheetnum);
        }
        // An empty element has no end tag, so waiting for one at table_depth would run on into
        // later sheets. Such a sheet is recorded as found and ends the loop at once.
        if (pick && !xmlTextReaderIsEmptyElement(r)) {
          found = true;
          g.sheet = tname;
          g.sheet_number = ntables;
          table_depth = depth;
        } else {
          found = found || pick;
          if (pick) {
            g.sheet = tname;
            g.sheet_number = ntables;
            done = true;
          }
          // Skips the whole of a sheet that is not wanted, or is only being listed, so its rows
          // are not expanded.
          skip = true;
        }
      } else if (name == "table-row" && table_depth >= 0) {
        xmlNodePtr node = xmlTextReaderExpand(r);
        if (node == nullptr) {
          break;
        }
        int e = ods_row(node, row, g, src);
        if (e) {
          return e;
        }
        skip = true;
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT && depth == table_depth) {
      done = true; // the sheet is read; the rest need not be
    }
    // Once done, the reader is not advanced, so ret still holds the last good result and faults
    // after the sheet are not looked for.
    if (!done) {
      ret = skip ? xmlTextReaderNext(r) : xmlTextReaderRead(r);
    }
  }
  if (ret < 0) {
    vemzo_errmsg_sprintf("%s: content.xml is not well-formed XML", src.c_str());
    return E_DATA;
  }
  // Comes before the names_only return, so listing a spreadsheet without sheets is an error and
  // not an empty list.
  if (ntables == 0) {
    vemzo_errmsg_sprintf("%s: the spreadsheet holds no sheets", src.c_str());
    return E_DATA;
  }
  if (names_only != nullptr) {
    return 0;
  }
  if (!found) {
    if (sheetname != nullptr && *sheetname != '\0') {
      vemzo_errmsg_sprintf("%s: there is no sheet named \"%s\"", src.c_str(), sheetname);
    } else {
      vemzo_errmsg_sprintf("%s: there is no sheet %d (the spreadsheet has %d)", src.c_str(),
                           sheetnum, ntables);
    }
    return E_DATA;
  }
  return 0;
}

// Reads content.xml and passes it to the streaming reader where it can. Otherwise it parses the
// whole part, picks a sheet by the same rules, and sends its rows through the same ods_row.
int read_ods(const char *fname, int sheetnum, const char *sheetname, Grid &g,
             std::vector<std::string> *names_only, const std::string &src) {
  int err = 0;
  Zip z = open_zip(fname, src, &err);
  if (!z) {
    return err;
  }
  std::string text;
  uint64_t stretch = 0;
  if (!read_member(z.get(), "content.xml", text, src, &err, &stretch)) {
    if (!err) {
      vemzo_errmsg_sprintf("%s: not an OpenDocument spreadsheet (content.xml is missing)",
                           src.c_str());
      err = E_DATA;
    }
    return err;
  }
  if (stretch <= STREAM_STRETCH_MAX) {
    return read_ods_rows(text, sheetnum, sheetname, g, names_only, src);
  }
  XmlDoc doc = parse_xml(text);
  if (!doc) {
    vemzo_errmsg_sprintf("%s: content.xml is not well-formed XML", src.c_str());
    return E_DATA;
  }
  // child() accepts NULL, so a part lacking either element simply ends with no tables and the
  // message below.
  const xmlNode *body = child(xmlDocGetRootElement(doc.get()), "body");
  const xmlNode *ss = child(body, "spreadsheet");
  std::vector<const xmlNode *> tables;
  for (const xmlNode *t = ss ? ss->children : nullptr; t; t = t->next) {
    if (is(t, "table")) {
      tables.push_back(t);
    }
  }
  if (tables.empty()) {
    vemzo_errmsg_sprintf("%s: the spreadsheet holds no sheets", src.c_str());
    return E_DATA;
  }
  if (names_only != nullptr) {
    for (auto *t : tables) {
      names_only->push_back(attr(t, "name"));
    }
    return 0;
  }
  size_t pick = 0;
  if (sheetname != nullptr && *sheetname != '\0') {
    auto it = std::find_if(tables.begin(), tables.end(),
                           [&](const xmlNode *t) { return attr(t, "name") == sheetname; });
    if (it == tables.end()) {
      vemzo_errmsg_sprintf("%s: there is no sheet named \"%s\"", src.c_str(), sheetname);
      return E_DATA;
    }
    pick = static_cast<size_t>(it - tables.begin());
  } else if (sheetnum > 1) {
    if (static_cast<size_t>(sheetnum) > tables.size()) {
      vemzo_errmsg_sprintf("%s: there is no sheet %d (the spreadsheet has %zu)", src.c_str(),
                           sheetnum, tables.size());
      return E_DATA;
    }
    pick = static_cast<size_t>(sheetnum - 1);
  }
  const xmlNode *table = tables[pick];
  g.sheet = attr(table, "name");
  g.sheet_number = static_cast<int>(pick) + 1;
  // Rows may sit inside row groups and header-row blocks.
  std::vector<const xmlNode *> rows;
  std::vector<const xmlNode *> stack{table};
  // Walks the tree with a stack of its own. For a group holding r1 and r2, followed by r3, it
  // pushes r3 and then the group; popping the group pushes r2 and r1, so the rows come out as r1,
  // r2, r3. Cells are not entered.
  while (!stack.empty()) {
    const xmlNode *n = stack.back();
    stack.pop_back();
    std::vector<const xmlNode *> kids;
    for (const xmlNode *c = n->children; c; c = c->next) {
      if (is(c, "table-row")) {
        kids.push_back(c);
      } else if (is(c, "table-row-group") || is(c, "table-header-rows") || is(c, "table-rows")) {
        kids.push_back(c);
      }
    }
    // Pushed in reverse so that rows come off the stack in document order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      stack.push_back(*it);
    }
    if (is(n, "table-row")) {
      rows.push_back(n);
    }
  }
  // Carried from row to row by ods_row, since in this format a row's position follows only from
  // the rows and repeats before it.
  size_t r = 0;
  for (const xmlNode *row : rows) {
    int e = ods_row(row, r, g, src);
    if (e) {
      return e;
    }
  }
  return 0;
}

// ---- Gnumeric ------------------------------------------------------------------------

int read_gnumeric(const char *fname, int sheetnum, const char *sheetname, Grid &g,
                  std::vector<std::string> *names_only, const std::string &src) {
  // gzopen also reads files that are not compressed, so a workbook saved as plain XML takes the
  // same path.
  gzFile gz = gzopen(fname, "rb");
  if (gz == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", fname);
    return E_FOPEN;
  }
  std::string text;
  char chunk[65536];
  int got;
  XmlGuard guard(sheet_xml_limits());
  while ((got = gzread(gz, chunk, sizeof chunk)) > 0) {
    if (!guard.feed(chunk, static_cast<size_t>(got))) {
      gzclose(gz);
      vemzo_errmsg_sprintf("%s: the workbook is refused: %s", src.c_str(), guard.why().c_str());
      return E_DATA;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  gzclose(gz);
  // got still holds the last result of gzread, so a stream that broke off is told apart from one
  // that simply ended.
  if (got < 0) {
    vemzo_errmsg_sprintf("%s: the compressed workbook is damaged", src.c_str());
    return E_DATA;
  }
  XmlDoc doc = parse_xml(text);
  // Any gzip or plain file could get this far, so the root element is what shows that it is a
  // workbook.
  if (!doc || !is(xmlDocGetRootElement(doc.get()), "Workbook")) {
    vemzo_errmsg_sprintf("%s: not a Gnumeric workbook", src.c_str());
    return E_DATA;
  }
  const xmlNode *sheets = child(xmlDocGetRootElement(doc.get()), "Sheets");
  std::vector<const xmlNode *> list;
  for (const xmlNode *s = sheets ? sheets->children : nullptr; s; s = s->next) {
    if (is(s, "Sheet")) {
      list.push_back(s);
    }
  }
  if (list.empty()) {
    vemzo_errmsg_sprintf("%s: the workbook holds no sheets", src.c_str());
    return E_DATA;
  }
  // The name is the text of a child element here, not an attribute; a sheet without one gets an
  // empty name.
  auto sheet_name = [](const xmlNode *s) {
    const xmlNode *n = child(s, "Name");
    return n ? content(n) : std::string();
  };
  if (names_only != nullptr) {
    for (auto *s : list) {
      names_only->push_back(sheet_name(s));
    }
    return 0;
  }
  size_t pick = 0;
  if (sheetname != nullptr && *sheetname != '\0') {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const xmlNode *s) { return sheet_name(s) == sheetname; });
    if (it == list.end()) {
      vemzo_errmsg_sprintf("%s: there is no sheet named \"%s\"", src.c_str(), sheetname);
      return E_DATA;
    }
    pick = static_cast<size_t>(it - list.begin());
  } else if (sheetnum > 1) {
    if (static_cast<size_t>(sheetnum) > list.size()) {
      vemzo_errmsg_sprintf("%s: there is no sheet %d", src.c_str(), sheetnum);
      return E_DATA;
    }
    pick = static_cast<size_t>(sheetnum - 1);
  }
  g.sheet = sheet_name(list[pick]);
  g.sheet_number = static_cast<int>(pick) + 1;
  const xmlNode *cells = child(list[pick], "Cells");
  for (const xmlNode *c = cells ? cells->children : nullptr; c; c = c->next) {
    if (!is(c, "Cell")) {
      continue;
    }
    long row = to_long(attr(c, "Row"), -1), col = to_long(attr(c, "Col"), -1);
    long vt = to_long(attr(c, "ValueType"), 0);
    // Row and Col are used as 0-based indexes directly. A cell lacking either one has no place in
    // the grid and is passed over.
    if (row < 0 || col < 0) {
      continue;
    }
    Cell v;
    std::string s = content(c);
    // 30 and 40 are read as numbers, and as text if that fails; 20 becomes 1 or 0; 50 and 60 stay
    // text. With another type, or none, the cell is left empty.
    if (vt == 30 || vt == 40) {
      bool ok = false;
      v.x = to_double(s, &ok);
      v.kind = ok ? Cell::NUM : Cell::TEXT;
      if (!ok) {
        v.s = s;
      }
    } else if (vt == 20) {
      v.kind = Cell::NUM;
      v.x = (s == "TRUE" || s == "1") ? 1 : 0;
    } else if (vt == 60 || vt == 50) {
      v.kind = Cell::TEXT;
      v.s = s;
    }
    if (v.kind != Cell::EMPTY) {
      Cell *dst = g.at(static_cast<size_t>(row), static_cast<size_t>(col));
      if (dst == nullptr) {
        vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
        return E_DATA;
      }
      *dst = std::move(v);
    }
  }
  return 0;
}

// ---- xls (FreeXL) ------------------------------------------------------------------------

int read_xls(const char *fname, int sheetnum, const char *sheetname, Grid &g,
             std::vector<std::string> *names_only, const std::string &src) {
  // FreeXL loads the workbook behind this handle. The sheet must be made active before its size or
  // cells can be asked for.
  const void *h = nullptr;
  int ret = freexl_open(fname, &h);
  if (ret != FREEXL_OK) {
    // A failed open can still leave a handle that needs closing, and the Closer below is not yet
    // in place.
    if (h != nullptr) {
      freexl_close(h);
    }
    if (ret == FREEXL_FILE_NOT_FOUND) {
      vemzo_errmsg_sprintf("Couldn't open %s", fname);
      return E_FOPEN;
    }
    vemzo_errmsg_sprintf("%s: not a readable Excel 97-2003 workbook (FreeXL error %d)", src.c_str(),
                         ret);
    return E_DATA;
  }
  // Closes the handle on each return from here on, including those on error.
  struct Closer {
    const void *h;
    ~Closer() { freexl_close(h); }
  } closer{h};
  unsigned int count = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
    vemzo_errmsg_sprintf("%s: the workbook holds no sheets", src.c_str());
    return E_DATA;
  }
  unsigned int pwd = 0;
  if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &pwd) == FREEXL_OK &&
      pwd == FREEXL_BIFF_OBFUSCATED) {
    vemzo_errmsg_sprintf("%s: the workbook is password-protected", src.c_str());
    return E_DATA;
  }
  std::vector<std::string> names;
  for (unsigned int i = 0; i < count; i++) {
    const char *nm = nullptr;
    freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &nm);
    // A sheet whose name cannot be had still gets an entry, so that positions in names match
    // FreeXL's sheet numbers.
    names.emplace_back(nm ? nm : "");
  }
  if (names_only != nullptr) {
    *names_only = names;
    return 0;
  }
  unsigned int pick = 0;
  if (sheetname != nullptr && *sheetname != '\0') {
    auto it = std::find(names.begin(), names.end(), sheetname);
    if (it == names.end()) {
      vemzo_errmsg_sprintf("%s: there is no sheet named \"%s\"", src.c_str(), sheetname);
      return E_DATA;
    }
    pick = static_cast<unsigned int>(it - names.begin());
  } else if (sheetnum > 1) {
    if (static_cast<unsigned int>(sheetnum) > count) {
      vemzo_errmsg_sprintf("%s: there is no sheet %d (the workbook has %u)", src.c_str(), sheetnum,
                           count);
      return E_DATA;
    }
    pick = static_cast<unsigned int>(sheetnum - 1);
  }
  g.sheet = names[pick];
  g.sheet_number = static_cast<int>(pick) + 1;
  if (freexl_select_active_worksheet(h, static_cast<unsigned short>(pick)) != FREEXL_OK) {
    vemzo_errmsg_sprintf("%s: the sheet \"%s\" cannot be read", src.c_str(), g.sheet.c_str());
    return E_DATA;
  }
  unsigned int nrows = 0;
  unsigned short ncols = 0;
  if (freexl_worksheet_dimensions(h, &nrows, &ncols) != FREEXL_OK) {
    vemzo_errmsg_sprintf("%s: the sheet \"%s\" cannot be read", src.c_str(), g.sheet.c_str());
    return E_DATA;
  }
  for (unsigned int r = 0; r < nrows; r++) {
    for (unsigned short c = 0; c < ncols; c++) {
      FreeXL_CellValue cv;
      if (freexl_get_cell_value(h, r, c, &cv) != FREEXL_OK) {
        // A cell that cannot be read is left empty and does not fail the import.
        continue;
      }
      Cell v;
      switch (cv.type) {
      case FREEXL_CELL_INT:
        v.kind = Cell::NUM;
        v.x = cv.value.int_value;
        break;
      case FREEXL_CELL_DOUBLE:
        v.kind = Cell::NUM;
        v.x = cv.value.double_value;
        break;
      case FREEXL_CELL_DATE:
        // FreeXL delivers dates as text, which is kept as the label and also turned into a day
        // number. If that gives zero or less, the cell becomes plain text with the same string.
        v.kind = Cell::DATE;
        v.s = cv.value.text_value ? cv.value.text_value : "";
        v.x = static_cast<double>(epoch_day_from_string(v.s.c_str()));
        if (v.x <= 0) {
          v.kind = Cell::TEXT;
        }
        break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      // Values with a time of day stay text, as a DATE cell holds a day only.
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        v.kind = Cell::TEXT;
        v.s = cv.value.text_value ? cv.value.text_value : "";
        break;
      default:
        break;
      }
      if (v.kind != Cell::EMPTY) {
        Cell *dst = g.at(r, c);
        if (dst == nullptr) {
          vemzo_errmsg_sprintf("%s: the sheet is too large", src.c_str());
          return E_DATA;
        }
        *dst = std::move(v);
      }
    }
  }
  return 0;
}

using SheetReader = int (*)(const char *, int, const char *, Grid &, std::vector<std::string> *,
                            const std::string &);

// The readers share one signature, so the import and the listing of names need no other switch by
// type. NULL means the type is not a spreadsheet, which both callers test.
SheetReader reader_for(int ftype) {
  switch (ftype) {
  case VEMZO_FILE_XLSX:
    return read_xlsx;
  case VEMZO_FILE_ODS:
    return read_ods;
  case VEMZO_FILE_GNUMERIC:
    return read_gnumeric;
  case VEMZO_FILE_XLS:
    return read_xls;
  default:
    return nullptr;
  }
}

} // namespace

namespace {

// Runs one import from start to end: reader, grid, table, dataset, merge. sheetname, if given,
// takes precedence over the number in list.
int real_import_spreadsheet(const char *fname, int ftype, int *list, char *sheetname, Dataset *dset,
                            OptionFlags opt, PrintBuffer *prn) {
  SheetReader rd = reader_for(ftype);
  if (rd == nullptr) {
    vemzo_errmsg_sprintf("File type %d is not a spreadsheet", ftype);
    return E_INVARG;
  }
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  int sheet = 1, coloff = 0, rowoff = 0;
  // list[0] holds the number of entries that follow: sheet, column offset, row offset. A shorter
  // list is ignored and the defaults stand.
  if (list != nullptr && list[0] >= 3) {
    sheet = list[1];
    coloff = list[2];
    rowoff = list[3];
    if (coloff < 0 || rowoff < 0) {
      vemzo_errmsg_set("Column and row offsets may not be negative");
      return E_INVARG;
    }
  }
  std::string src = import_display_name(fname);
  Grid g;
  int err = rd(fname, sheet, sheetname, g, nullptr, src);
  if (err) {
    return err;
  }
  ImportTable tab;
  // With 'A' in opt the first column is kept as data and not considered for observation labels.
  err = grid_to_table(g, coloff, rowoff, (opt & vemzo_opt('A')) != 0, src, tab);
  // The cells have been copied into the table, so they are released before the dataset is built
  // and the two do not take up memory together.
  g.rows.clear();
  if (err) {
    return err;
  }
  pprintf(prn, "Reading %s, sheet \"%s\"\n", src.c_str(), g.sheet.c_str());
  // No flag is passed, because grid_to_table has already acted on 'A'.
  Dataset *nd = import_table_to_dataset(tab, 0, prn, &err);
  if (nd == nullptr) {
    return err ? err : E_DATA;
  }
  err = merge_imported_dataset(dset, nd, opt, prn);
  // Replaces the requested number with the real one, which matters when the sheet was chosen by
  // name. Done only after a successful merge.
  if (err == 0 && list != nullptr && list[0] >= 3) {
    list[1] = g.sheet_number; // the import information tells what was read
  }
  return err;
}

int real_sheet_names(const char *fname, int ftype, char ***names, int *count) {
  *names = nullptr;
  *count = 0;
  SheetReader rd = reader_for(ftype);
  if (rd == nullptr) {
    vemzo_errmsg_sprintf("File type %d is not a spreadsheet", ftype);
    return E_INVARG;
  }
  Grid g;
  std::vector<std::string> out;
  // With a list for names given, the readers return before any cell is read, so the grid stays
  // empty and the sheet number 1 has no effect.
  int err = rd(fname, 1, nullptr, g, &out, import_display_name(fname));
  if (err) {
    return err;
  }
  char **S = nullptr;
  int n = 0;
  for (auto &s : out) {
    if (strings_array_add(&S, &n, s.c_str()) != 0) {
      // Frees the part built so far. The outputs still hold NULL and 0, so the caller has nothing
      // to release.
      strings_array_free(S, n);
      return E_ALLOC;
    }
  }
  *names = S;
  *count = n;
  return 0;
}

} // namespace

// Public entry for the four formats. The work goes through run_reader, whose own err takes
// precedence over the code returned by the import.
int import_spreadsheet(const char *fname, int ftype, int *list, char *sheetname, void *parent,
                       Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)parent;
  int err = 0;
  int r = run_reader<int>(fname, &err, [&]() {
    return real_import_spreadsheet(fname, ftype, list, sheetname, dset, opt, prn);
  });
  // The readers below can return E_ALLOC without naming the file, so it is noted here.
  if (r == E_ALLOC) {
    note_out_of_memory(fname);
  }
  return err != 0 ? err : r;
}

// On success the caller owns the array of names; on an error from the reader, *names is NULL and
// *count is 0.
int spreadsheet_sheet_names(const char *fname, int ftype, char ***names, int *count) {
  int err = 0;
  int r =
      run_reader<int>(fname, &err, [&]() { return real_sheet_names(fname, ftype, names, count); });
  if (r == E_ALLOC) {
    note_out_of_memory(fname);
  }
  return err != 0 ? err : r;
}

// These per-format entries take parent as the last argument, while import_spreadsheet has it
// before dset, so mind the order when changing either.
int xlsx_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn, void *parent) {
  return import_spreadsheet(fname, VEMZO_FILE_XLSX, list, sheetname, parent, dset, opt, prn);
}

int ods_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                 PrintBuffer *prn, void *parent) {
  return import_spreadsheet(fname, VEMZO_FILE_ODS, list, sheetname, parent, dset, opt, prn);
}

int xls_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                 PrintBuffer *prn, void *parent) {
  return import_spreadsheet(fname, VEMZO_FILE_XLS, list, sheetname, parent, dset, opt, prn);
}

int gnumeric_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                      PrintBuffer *prn, void *parent) {
  return import_spreadsheet(fname, VEMZO_FILE_GNUMERIC, list, sheetname, parent, dset, opt, prn);
}
