// Which reader a data file needs: type codes by suffix and by content, the
// generic readers that dispatch on them, Octave text matrices, the store
// command's writer and the import plug-in table.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <zip.h>
#include <zlib.h>

#include "libvemzo/datafiles/import_common.h"
#include "vemzo/dbread.h"
#include "vemzo/datafiles.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/plugins.h"
#include "vemzo/print.h"
#include "vemzo/vmdfile.h"

// Maps a file name to a type code, and the code to a reader or writer. Opening runs from
// vemzo_seek_data through vemzo_open_data_path, which lets detect_filetype rewrite a private copy
// of the name, to vemzo_read_data_file and on to a format's reader or import_other. The suffix
// gives a first guess that the leading bytes may overrule. Writing runs through write_data, where
// options come before the suffix and the content of an existing file plays no part.
int import_readstat_file(const char *fname, int ftype, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn);

namespace {

// Rows are tried from the top and the first match decides, so a longer suffix placed below its own
// ending would never be reached.
struct SuffixType {
  const char *suffix;
  int type;
};

// Longer suffixes first where one ends another (".csv.gz" before ".gz").
const SuffixType suffix_table[] = {
    {".vmdb", VEMZO_FILE_VMDB},         {".vmd", VEMZO_FILE_VMD},
    {".csv.gz", VEMZO_FILE_CSV},        {".txt.gz", VEMZO_FILE_CSV},
    {".csv", VEMZO_FILE_CSV},           {".txt", VEMZO_FILE_CSV},
    {".tsv", VEMZO_FILE_CSV},           {".asc", VEMZO_FILE_CSV},
    {".prn", VEMZO_FILE_CSV},           {".m", VEMZO_FILE_OCTAVE},
    {".gnumeric", VEMZO_FILE_GNUMERIC}, {".xlsx", VEMZO_FILE_XLSX},
    {".xls", VEMZO_FILE_XLS},           {".ods", VEMZO_FILE_ODS},
    {".wf1", VEMZO_FILE_WF1},           {".dta", VEMZO_FILE_DTA},
    {".zsav", VEMZO_FILE_SAV},          {".sav", VEMZO_FILE_SAV},
    {".xpt", VEMZO_FILE_XPORT},         {".dat", VEMZO_FILE_JMULTI},
    {".bin", VEMZO_FILE_DATABASE},      {".inp", VEMZO_FILE_SCRIPT},
    {".vemzo", VEMZO_FILE_SESSION},     {".vpk", VEMZO_FILE_PACKAGE},
    {".rat", VEMZO_FILE_RATS_DB},       {".bn7", VEMZO_FILE_PCGIVE_DB},
    {".sas7bdat", VEMZO_FILE_SAS7BDAT}, {".por", VEMZO_FILE_SPSS_POR},
    {".zip", VEMZO_FILE_ZIP},           {".geojson", VEMZO_FILE_MAP},
    {".json", VEMZO_FILE_MAP},          {".shp", VEMZO_FILE_MAP},
};

bool starts(const unsigned char *b, size_t n, const char *magic, size_t m) {
  return n >= m && memcmp(b, magic, m) == 0;
}

// Classifies a zip archive by its members.
int zip_kind(const char *fname) {
  int zerr = 0;
  zip_t *z = zip_open(fname, ZIP_RDONLY, &zerr);
  if (z == nullptr) {
    return VEMZO_FILE_ZIP;
  }
  int kind = VEMZO_FILE_ZIP;
  if (zip_name_locate(z, "xl/workbook.xml", ZIP_FL_NOCASE) >= 0) {
    kind = VEMZO_FILE_XLSX;
  } else if (zip_name_locate(z, "content.xml", 0) >= 0) {
    kind = VEMZO_FILE_ODS;
  }
  zip_discard(z);
  // The native check takes a file name and not the open handle, so it comes after the close and
  // only when no spreadsheet member was found.
  if (kind == VEMZO_FILE_ZIP && vemzo_file_is_vmdb(fname)) {
    kind = VEMZO_FILE_VMDB;
  }
  return kind;
}

// A NUL byte is the only thing that counts against text. An empty buffer passes, which is why
// type_by_content also asks for a positive length before it settles on CSV.
bool looks_like_text(const unsigned char *b, size_t n) {
  return memchr(b, '\0', n) == nullptr;
}

// Signatures beat the suffix: a workbook renamed to "prices.csv" that starts with PK still goes to
// zip_kind. by_suffix is the answer when the file cannot be read or nothing inside is recognised,
// and it also backs up the one weak signature test.
int type_by_content(const char *fname, int by_suffix) {
  // Only a regular file is opened to look inside: a FIFO would block.
  if (!g_file_test(fname, G_FILE_TEST_IS_REGULAR)) {
    return by_suffix;
  }
  FILE *fp = vemzo_fopen(fname, "rb");
  if (fp == nullptr) {
    return by_suffix;
  }
  // One block serves all the signature tests below and the text test. A short file leaves n
  // smaller, so each test has to check it.
  unsigned char b[4096];
  size_t n = fread(b, 1, sizeof b, fp);
  fclose(fp);
  static const unsigned char sas7bdat_magic[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0xc2, 0xea, 0x81, 0x60,
                                                 0xb3, 0x14, 0x11, 0xcf, 0xbd, 0x92, 0x08, 0x00,
                                                 0x09, 0xc7, 0x31, 0x8c, 0x18, 0x1f, 0x10, 0x11};
  if (starts(b, n, "PK\x03\x04", 4)) {
    return zip_kind(fname);
  }
  if (starts(b, n, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8)) {
    return VEMZO_FILE_XLS;
  }
  // The tagged header is distinctive enough by itself. The older binary one is judged by four
  // small bytes that other files could hold by chance, so it counts only with a .dta suffix.
  if (starts(b, n, "<stata_dta>", 11) ||
      (n >= 4 && b[0] >= 102 && b[0] <= 115 && (b[1] == 1 || b[1] == 2) && b[2] == 1 && b[3] == 0 &&
       by_suffix == VEMZO_FILE_DTA)) {
    return VEMZO_FILE_DTA;
  }
  if (starts(b, n, "$FL2", 4) || starts(b, n, "$FL3", 4)) {
    return VEMZO_FILE_SAV;
  }
  if (starts(b, n, "HEADER RECORD*******LIB", 23)) {
    return VEMZO_FILE_XPORT;
  }
  if (n >= sizeof sas7bdat_magic && memcmp(b, sas7bdat_magic, sizeof sas7bdat_magic) == 0) {
    return VEMZO_FILE_SAS7BDAT;
  }
  if (n >= 2 && b[0] == 0x1f && b[1] == 0x8b) {
    if (vemzo_file_is_vmd(fname)) {
      return VEMZO_FILE_VMD;
    }
    // Peek inside: a Gnumeric workbook is gzipped XML.
    gzFile gz = gzopen(fname, "rb");
    if (gz != nullptr) {
      char inner[2048];
      // One byte is held back for the NUL that strstr needs, so at most 2047 bytes are read. An
      // error gives a count of -1 and ends at by_suffix.
      int got = gzread(gz, inner, sizeof inner - 1);
      gzclose(gz);
      if (got > 0) {
        inner[got] = '\0';
        if (strstr(inner, "gnm:Workbook") != nullptr || strstr(inner, "<Workbook") != nullptr) {
          return VEMZO_FILE_GNUMERIC;
        }
        // Compressed text without a known suffix is taken as CSV: "prices.gz" matches no table row
        // and becomes CSV, while a name that already has a type keeps it.
        if (looks_like_text(reinterpret_cast<unsigned char *>(inner), static_cast<size_t>(got))) {
          return by_suffix == VEMZO_FILE_UNKNOWN ? VEMZO_FILE_CSV : by_suffix;
        }
      }
    }
    return by_suffix;
  }
  if (vemzo_file_is_vmd(fname)) {
    return VEMZO_FILE_VMD;
  }
  if (by_suffix != VEMZO_FILE_UNKNOWN) {
    return by_suffix;
  }
  // An empty file has no NUL either, so n > 0 keeps it out of CSV and it stays unknown.
  return looks_like_text(b, n) && n > 0 ? VEMZO_FILE_CSV : VEMZO_FILE_UNKNOWN;
}

} // namespace

// Looks at the name only, so the file need not exist; write_data relies on that for a file still
// to be made.
int data_file_type_from_name(const char *fname) {
  if (fname == nullptr) {
    return VEMZO_FILE_UNKNOWN;
  }
  for (const auto &st : suffix_table) {
    if (has_suffix(fname, st.suffix)) {
      return st.type;
    }
  }
  return VEMZO_FILE_UNKNOWN;
}

// fname is both input and output: when the search finds a file, its path replaces the name, so
// with option 'P' the buffer must hold FILENAME_MAX bytes. A name that exists as given, or that
// holds a slash, is never replaced.
int detect_filetype(char *fname, OptionFlags opt) {
  if (fname == nullptr || *fname == '\0') {
    return VEMZO_FILE_UNKNOWN;
  }
  if (!vemzo_file_exists(fname) && (opt & vemzo_opt('P')) && strchr(fname, '/') == nullptr) {
    // A data file named without its folder or suffix: the working folder,
    // then the installation's data folder and its sample-data collections.
    std::string sysdata = std::string(vemzo_home()) + "data/";
    // Folder and name are joined with nothing between them, so each folder string has to end in a
    // slash. The order of the list is the order of preference.
    std::vector<std::string> dirs = {vemzo_workdir(), sysdata};
    for (const std::string &sub : vemzo_collection_dirs(sysdata)) {
      dirs.push_back(sub);
    }
    for (const std::string &dir : dirs) {
      // All three forms are tried in one folder before the next: "cars.vmd" in the working folder
      // beats a plain "cars" in the sample data.
      for (const char *suf : {"", ".vmd", ".vmdb"}) {
        std::string cand = dir + fname + suf;
        if (cand.size() < FILENAME_MAX && vemzo_file_exists(cand.c_str())) {
          g_strlcpy(fname, cand.c_str(), FILENAME_MAX);
          return type_by_content(fname, data_file_type_from_name(fname));
        }
      }
    }
  }
  int by_suffix = data_file_type_from_name(fname);
  // Scripts, sessions and packages are taken by name.
  if (by_suffix == VEMZO_FILE_SCRIPT || by_suffix == VEMZO_FILE_SESSION ||
      by_suffix == VEMZO_FILE_PACKAGE || by_suffix == VEMZO_FILE_MAP ||
      by_suffix == VEMZO_FILE_SPSS_POR) {
    // Leaving here keeps content out of the decision: a package that begins like a zip archive
    // would otherwise lose its type to zip_kind.
    return by_suffix;
  }
  return type_by_content(fname, by_suffix);
}

// Gives the wording for messages. The strings are static, so nobody frees them, and a code with no
// case gives "unknown", never null.
const char *data_file_type_name(int ftype) {
  switch (ftype) {
  case VEMZO_FILE_VMD:
    return "vemzo data";
  case VEMZO_FILE_VMDB:
    return "vemzo binary data";
  case VEMZO_FILE_CSV:
    return "CSV";
  case VEMZO_FILE_OCTAVE:
    return "Octave";
  case VEMZO_FILE_GNUMERIC:
    return "Gnumeric";
  case VEMZO_FILE_XLS:
    return "Excel";
  case VEMZO_FILE_XLSX:
    return "Excel (xlsx)";
  case VEMZO_FILE_ODS:
    return "OpenDocument";
  case VEMZO_FILE_WF1:
    return "EViews";
  case VEMZO_FILE_DTA:
    return "Stata";
  case VEMZO_FILE_SAV:
    return "SPSS";
  case VEMZO_FILE_XPORT:
    return "SAS transport";
  case VEMZO_FILE_JMULTI:
    return "JMulTi";
  case VEMZO_FILE_SAS7BDAT:
    return "SAS";
  case VEMZO_FILE_SPSS_POR:
    return "SPSS portable";
  case VEMZO_FILE_DATABASE:
    return "vemzo database";
  case VEMZO_FILE_SCRIPT:
    return "tolmo script";
  case VEMZO_FILE_SESSION:
    return "session file";
  case VEMZO_FILE_PACKAGE:
    return "function package";
  case VEMZO_FILE_RATS_DB:
    return "RATS database";
  case VEMZO_FILE_PCGIVE_DB:
    return "PcGive database";
  case VEMZO_FILE_ZIP:
    return "zip archive";
  case VEMZO_FILE_MAP:
    return "map";
  default:
    return "unknown";
  }
}

void import_na_init(void) {
  // The readers keep no state between imports beyond the user's
  // missing-value text, which stays.
}

// ---- Octave text matrices -----------------------------------------------------

namespace {

// Collects the numeric matrices of the file side by side in one ImportTable; the dataset built
// from it belongs to the caller. On failure it returns null with *err set. The other header lines
// only store their values, while the columns line starts the reading of numbers, so it has to come
// last.
Dataset *read_octave(const char *fname, OptionFlags opt, PrintBuffer *prn, int *err) {
  std::string src = import_display_name(fname);
  gchar *text = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(fname, &text, &len, nullptr)) {
    vemzo_errmsg_sprintf("Couldn't open %s", fname);
    *err = E_FOPEN;
    return nullptr;
  }
  std::string all(text, len);
  g_free(text);
  ImportTable tab;
  tab.source = src;
  std::vector<std::string> names_hint;
  size_t pos = 0;
  int line = 0;
  // Hands out one line without its LF or CRLF and keeps the count used in messages. A last line
  // without a newline is still delivered, and pos then ends past the text.
  auto next_line = [&](std::string &out) {
    if (pos >= all.size()) {
      return false;
    }
    size_t e = all.find('\n', pos);
    if (e == std::string::npos) {
      e = all.size();
    }
    out = all.substr(pos, e - pos);
    if (!out.empty() && out.back() == '\r') {
      out.pop_back();
    }
    pos = e + 1;
    line++;
    return true;
  };
  std::string ln, name, type;
  long rows = -1, cols = -1;
  bool any = false;
  while (next_line(ln)) {
    // These names apply to the next matrix only. Empty pieces, which come from doubled blanks, are
    // dropped so that the count can be compared with the columns.
    if (ln.rfind("# series:", 0) == 0) {
      gchar **parts = g_strsplit_set(ln.c_str() + 9, " \t", -1);
      names_hint.clear();
      for (gchar **p = parts; *p; p++) {
        if (**p) {
          names_hint.emplace_back(*p);
        }
      }
      g_strfreev(parts);
    } else if (ln.rfind("# name:", 0) == 0) {
      name = ln.substr(7);
      name.erase(0, name.find_first_not_of(" \t"));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
      }
    } else if (ln.rfind("# type:", 0) == 0) {
      type = ln.substr(7);
      type.erase(0, type.find_first_not_of(" \t"));
    } else if (ln.rfind("# rows:", 0) == 0) {
      rows = atol(ln.c_str() + 7);
    } else if (ln.rfind("# columns:", 0) == 0) {
      cols = atol(ln.c_str() + 10);
      // rows starts at -1 and type is empty, so a columns line that comes before them is refused
      // here. The upper limits bound the memory that a header can ask for.
      if (type != "matrix" || rows < 1 || cols < 1 || rows > 100000000L || cols > 100000L) {
        vemzo_errmsg_sprintf("%s, line %d: only numeric matrices can be read", src.c_str(), line);
        *err = E_DATA;
        return nullptr;
      }
      if (any && static_cast<size_t>(rows) != tab.nrows) {
        vemzo_errmsg_sprintf("%s, line %d: matrix %s has %ld rows, not %zu", src.c_str(), line,
                             name.c_str(), rows, tab.nrows);
        *err = E_DATA;
        return nullptr;
      }
      tab.nrows = static_cast<size_t>(rows);
      size_t first = tab.cols.size();
      for (long j = 0; j < cols; j++) {
        ImportColumn c;
        // The hints are used only if there is one for each column. Otherwise a matrix X of 3
        // columns gives X_1, X_2 and X_3, and a single column takes the matrix name unchanged.
        if (static_cast<size_t>(cols) == names_hint.size()) {
          c.name = names_hint[static_cast<size_t>(j)];
        } else {
          c.name = (cols == 1) ? name : name + "_" + std::to_string(j + 1);
        }
        // The memory must come from GLib, because the ImportColumn destructor calls g_free on it;
        // that also covers the early returns below.
        c.values = static_cast<double *>(g_try_malloc(static_cast<size_t>(rows) * sizeof(double)));
        if (c.values == nullptr) {
          *err = E_ALLOC;
          return nullptr;
        }
        tab.cols.push_back(std::move(c));
      }
      for (long i = 0; i < rows; i++) {
        if (!next_line(ln)) {
          vemzo_errmsg_sprintf("%s: matrix %s ends after %ld of %ld rows", src.c_str(),
                               name.c_str(), i, rows);
          *err = E_DATA;
          return nullptr;
        }
        const char *p = ln.c_str();
        const char *e = p + ln.size();
        for (long j = 0; j < cols; j++) {
          while (p < e && (*p == ' ' || *p == '\t')) {
            p++;
          }
          const char *s = p;
          while (p < e && *p != ' ' && *p != '\t') {
            p++;
          }
          // x keeps this NaN for "NA", which parse_import_number rejects without writing a value.
          // An empty token means that the line ended early.
          double x = NAN;
          std::string tok(s, p);
          if (tok.empty() || (!parse_import_number(tok.data(), tok.size(), false, &x, nullptr) &&
                              tok != "NA" && tok != "NaN")) {
            vemzo_errmsg_sprintf("%s, line %d: expected %ld numbers", src.c_str(), line, cols);
            *err = E_DATA;
            return nullptr;
          }
          tab.cols[first + static_cast<size_t>(j)].values[i] = x;
        }
      }
      any = true;
      names_hint.clear();
      // Clearing the type makes each matrix bring its own type line before its columns are
      // accepted.
      type.clear();
    }
  }
  if (!any) {
    vemzo_errmsg_sprintf("%s: no Octave matrix was found", src.c_str());
    *err = E_DATA;
    return nullptr;
  }
  pprintf(prn, "Reading %s (Octave)\n", src.c_str());
  return import_table_to_dataset(tab, opt | vemzo_opt('A'), prn, err);
}

} // namespace

// Writes the current sample as one matrix named X. The series line carries the names that
// read_octave picks up again; without it several columns would come back as X_1, X_2 and so on.
int write_octave_file(const char *fname, const int *list, const Dataset *dset) {
  std::vector<int> series;
  if (int rc = series_list_to_write(list, dset, 0, series); rc != 0) {
    return rc;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  std::string out = "# Created by vemzo\n# series:";
  for (int v : series) {
    out += ' ';
    out += series_get_name(dset, v);
  }
  out += "\n# name: X\n# type: matrix\n# rows: " + std::to_string(t2 - t1 + 1) +
         "\n# columns: " + std::to_string(series.size()) + "\n";
  char num[64];
  for (int t = t1; t <= t2; t++) {
    for (int v : series) {
      double x = dset->values[v][t];
      out += ' ';
      if (std::isnan(x)) {
        out += "NaN";
      } else {
        // to_chars gives the shortest digits that read back to the same double and ignores the
        // locale, so the decimal mark is always a point. It adds no NUL, hence the end pointer.
        auto r = std::to_chars(num, num + sizeof num, x);
        out.append(num, r.ptr);
      }
    }
    out += '\n';
  }
  // The text is complete before the file is touched, so a failure above leaves an existing file as
  // it was.
  return vemzo_write_file_atomic(fname, out.data(), out.size(), nullptr);
}

// ---- Dispatch ---------------------------------------------------------------------

int wf1_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)dset;
  (void)opt;
  (void)prn;
  vemzo_errmsg_sprintf("%s: EViews workfiles cannot be read yet",
                       import_display_name(fname).c_str());
  return E_NOTIMP;
}

int jmulti_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)dset;
  (void)opt;
  (void)prn;
  vemzo_errmsg_sprintf("%s: JMulTi data files cannot be read yet",
                       import_display_name(fname).c_str());
  return E_NOTIMP;
}

// Serves the types that vemzo_read_data_file does not hand to a reader itself. Octave takes two
// steps: a separate dataset is built first, so a bad file leaves dset as it was.
int import_other(const char *fname, int ftype, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  switch (ftype) {
  case VEMZO_FILE_OCTAVE: {
    int err = 0;
    Dataset *nd = read_octave(fname, opt, prn, &err);
    if (nd == nullptr) {
      return err ? err : E_DATA;
    }
    // The merge disposes of nd on every path, so it is not freed here.
    return merge_imported_dataset(dset, nd, opt, prn);
  }
  case VEMZO_FILE_WF1:
    return wf1_get_data(fname, dset, opt, prn);
  case VEMZO_FILE_JMULTI:
    return jmulti_get_data(fname, dset, opt, prn);
  case VEMZO_FILE_DTA:
  case VEMZO_FILE_SAV:
  case VEMZO_FILE_XPORT:
  case VEMZO_FILE_SAS7BDAT:
  case VEMZO_FILE_SPSS_POR:
    return import_readstat_file(fname, ftype, dset, opt, prn);
  default:
    vemzo_errmsg_sprintf("%s: not a %s file type that import_other reads",
                         import_display_name(fname).c_str(), data_file_type_name(ftype));
    return E_INVARG;
  }
}

int vemzo_read_data_file(const char *path, int ftype, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  // Data come from regular files only: a FIFO would block the reader and a
  // device never ends.
  if (vemzo_file_exists(path)) {
    int err = vemzo_check_input_file(path);
    if (err) {
      return err;
    }
  }
  switch (ftype) {
  case VEMZO_FILE_VMD:
  case VEMZO_FILE_VMDB:
    return vemzo_read_vmd(path, dset, opt, prn);
  case VEMZO_FILE_CSV:
    return import_csv(path, dset, opt, prn);
  case VEMZO_FILE_GNUMERIC:
  case VEMZO_FILE_XLS:
  case VEMZO_FILE_XLSX:
  case VEMZO_FILE_ODS:
    return import_spreadsheet(path, ftype, nullptr, nullptr, nullptr, dset, opt, prn);
  case VEMZO_FILE_OCTAVE:
  case VEMZO_FILE_WF1:
  case VEMZO_FILE_DTA:
  case VEMZO_FILE_SAV:
  case VEMZO_FILE_XPORT:
  case VEMZO_FILE_JMULTI:
  case VEMZO_FILE_SAS7BDAT:
  case VEMZO_FILE_SPSS_POR:
    return import_other(path, ftype, dset, opt, prn);
  default:
    // The missing file is tested first, so a mistyped name without a known suffix is reported as
    // not opened and not as the wrong kind of file.
    if (!vemzo_file_exists(path)) {
      vemzo_errmsg_sprintf("Couldn't open %s", path);
      return E_FOPEN;
    }
    if (ftype == VEMZO_FILE_UNKNOWN) {
      vemzo_errmsg_sprintf("%s: not a data file that vemzo can read", path);
    } else {
      vemzo_errmsg_sprintf("%s: a %s cannot be opened as data", path, data_file_type_name(ftype));
    }
    return E_BADFORMAT;
  }
}

// ftype_out, if given, holds the unknown type until detection is done, so it is defined on the
// early errors too. A null sheet means that no sheet was chosen and leads to the general reader.
int vemzo_open_data_path(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                         const SheetChoice *sheet, int *ftype_out) {
  if (ftype_out != nullptr) {
    *ftype_out = VEMZO_FILE_UNKNOWN;
  }
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  // detect_filetype works in a FILENAME_MAX buffer: a name that does not fit
  // is refused, since a cut one could name another file
  if (strlen(fname) >= FILENAME_MAX) {
    vemzo_errmsg_sprintf("The file name is too long (%zu bytes; at most %d): %.64s...",
                         strlen(fname), FILENAME_MAX - 1, fname);
    return E_FOPEN;
  }
  char path[FILENAME_MAX];
  g_strlcpy(path, fname, sizeof path);
  int ftype = detect_filetype(path, vemzo_opt('P'));
  if (ftype_out != nullptr) {
    *ftype_out = ftype;
  }
  if (sheet != nullptr) {
    if (ftype != VEMZO_FILE_GNUMERIC && ftype != VEMZO_FILE_XLS && ftype != VEMZO_FILE_XLSX &&
        ftype != VEMZO_FILE_ODS) {
      vemzo_errmsg_sprintf("%s: a sheet or offsets can be chosen in spreadsheets only, not in %s "
                           "files",
                           path, data_file_type_name(ftype));
      return E_BADOPT;
    }
    if (sheet->sheet < 0 || sheet->coloffset < 0 || sheet->rowoffset < 0) {
      vemzo_errmsg_set("The sheet number and the offsets cannot be negative");
      return E_INVARG;
    }
    // The list starts with its length: sheet 2 with column offset 0 and row offset 1 is passed as
    // {3, 2, 0, 1}.
    int list[] = {3, sheet->sheet, sheet->coloffset, sheet->rowoffset};
    std::string name = sheet->name != nullptr ? sheet->name : "";
    return import_spreadsheet(path, ftype, list, name.empty() ? nullptr : name.data(), nullptr,
                              dset, opt, prn);
  }
  return vemzo_read_data_file(path, ftype, dset, opt, prn);
}

int vemzo_seek_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  return vemzo_open_data_path(fname, dset, opt, prn, nullptr, nullptr);
}

namespace {

// Delimited text as the store options ask: --omit-obs, --no-header,
// --decimal-comma; tab-separated for ".tsv".
int write_delimited(const char *fname, const int *list, const Dataset *dset, OptionFlags opt) {
  CsvWriteSettings s;
  csv_write_settings_default(&s);
  if (has_suffix(fname, ".tsv")) {
    s.delimiter = '\t';
  }
  // A decimal comma cannot share a comma delimiter: 1,5 would split into two fields, so the
  // delimiter becomes a semicolon. A tab stays.
  if (opt & vemzo_opt('K')) {
    s.decpoint = ',';
    if (s.delimiter == ',') {
      s.delimiter = ';';
    }
  } else if (s.decpoint == s.delimiter) {
    s.decpoint = '.';
  }
  if (opt & vemzo_opt('X')) {
    s.obs_column = 0;
  }
  if (opt & vemzo_opt('N')) {
    s.header = 0;
  }
  return write_csv_file(fname, list, dset, &s);
}

} // namespace

// The options are tested in a fixed order and the first one set decides the format, so the suffix
// counts only when none of them is given. level reaches the native writer only.
int write_data(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
               int level) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  if (opt & vemzo_opt('D')) {
    return write_db_data(fname, list, opt, dset);
  }
  if (opt & vemzo_opt('G')) {
    vemzo_errmsg_set("Writing PcGive data files is not supported yet");
    return E_NOTIMP;
  }
  if (opt & vemzo_opt('J')) {
    vemzo_errmsg_set("Writing JMulTi data files is not supported yet");
    return E_NOTIMP;
  }
  if (opt & vemzo_opt('T')) {
    vemzo_errmsg_set("Writing data in the traditional native format is not supported");
    return E_NOTIMP;
  }
  if (opt & vemzo_opt('M')) {
    return write_octave_file(fname, list, dset);
  }
  if (opt & vemzo_opt('R')) {
    return write_data_csv(fname, list, dset, opt);
  }
  if (opt & vemzo_opt('C')) {
    return write_delimited(fname, list, dset, opt);
  }
  int ftype = data_file_type_from_name(fname);
  // Reached only without option 'C', which writes delimited text under any name. For the other
  // formats 'N' and 'K' are refused instead of being silently ignored.
  if ((opt & (vemzo_opt('N') | vemzo_opt('K'))) && ftype != VEMZO_FILE_CSV) {
    vemzo_errmsg_set("The options --no-header and --decimal-comma apply to delimited text only");
    return E_BADOPT;
  }
  switch (ftype) {
  case VEMZO_FILE_VMD:
  case VEMZO_FILE_VMDB:
  case VEMZO_FILE_UNKNOWN: // a name without a known suffix gets native data
    return vemzo_write_native(fname, list, dset, opt, level);
  case VEMZO_FILE_CSV:
    // The table gives .csv.gz and .txt.gz the CSV type for reading, so the writer has to turn them
    // away here.
    if (has_suffix(fname, ".gz")) {
      vemzo_errmsg_sprintf("%s: gzipped delimited text cannot be written; store to a plain "
                           ".csv file",
                           import_display_name(fname).c_str());
      return E_NOTIMP;
    }
    return write_delimited(fname, list, dset, opt);
  case VEMZO_FILE_DTA:
    return write_dta_file(fname, list, dset);
  case VEMZO_FILE_OCTAVE:
    return write_octave_file(fname, list, dset);
  default: {
    // never another format's name over native data
    const char *dot = strrchr(fname, '.');
    vemzo_errmsg_sprintf("%s: vemzo cannot write %s files (%s)", import_display_name(fname).c_str(),
                         data_file_type_name(ftype), dot != nullptr ? dot : "");
    return E_NOTIMP;
  }
  }
}

int gui_write_data(const char *fname, const int *list, const Dataset *dset, OptionFlags opt) {
  return write_data(fname, list, dset, opt, (opt & vemzo_opt('Z')) ? 1 : 0);
}

// Stores the readers under their names as untyped pointers. Whoever looks one up must cast it back
// to the function's exact signature, so a changed parameter list has to be changed there as well.
void vemzo_register_import_plugins(void) {
  struct Entry {
    const char *name;
    void *fn;
  };
  const Entry table[] = {
      {"xlsx_get_data", reinterpret_cast<void *>(&xlsx_get_data)},
      {"ods_get_data", reinterpret_cast<void *>(&ods_get_data)},
      {"xls_get_data", reinterpret_cast<void *>(&xls_get_data)},
      {"gnumeric_get_data", reinterpret_cast<void *>(&gnumeric_get_data)},
      {"dta_get_data", reinterpret_cast<void *>(&dta_get_data)},
      {"sav_get_data", reinterpret_cast<void *>(&sav_get_data)},
      {"xport_get_data", reinterpret_cast<void *>(&xport_get_data)},
      {"wf1_get_data", reinterpret_cast<void *>(&wf1_get_data)},
      {"jmulti_get_data", reinterpret_cast<void *>(&jmulti_get_data)},
  };
  for (const auto &e : table) {
    vemzo_register_plugin_function(e.name, e.fn);
  }
}
