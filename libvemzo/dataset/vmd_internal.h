// What the two native formats share: the XML metadata writer, the XML
// reader, and the record a file is read into before it becomes a dataset.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <libxml/xmlreader.h>

#include "libvemzo/datafiles/xml_guard.h"
#include "vemzo/dataset.h"

// Buffered byte output with a pluggable end.
class VmdSink {
public:
  virtual ~VmdSink() = default;
  void put(const char *s, size_t len);
  void put(const std::string &s) { put(s.data(), s.size()); }
  void put(const char *s);
  void putc(char c);
  bool finish(); // flushes; false when any write failed
  bool failed() const { return failed_; }
  int sys_errno() const { return sys_errno_; } // errno of the first failed write

protected:
  virtual bool write_bytes(const char *s, size_t len) = 0;

private:
  void flush_buffer();
  std::string buf_;
  bool failed_ = false;
  int sys_errno_ = 0;
};

// One series as read from a file.
struct VmdVar {
  std::string name;
  std::string label;
  std::string display_name;
  std::string parent;
  int lag = 0;
  int transform = 0;
  int flags = 0;
  int compact_method = 0;
  int orig_pd = 0;
  int midas_period = 0;
  int midas_freq = 0;
  bool string_valued = false;
  int declared_strings = -1;
  std::vector<std::string> strings;
};

// A growing column of values (g_malloc'd).
struct VmdColumn {
  double *x = nullptr;
  size_t n = 0;
  size_t cap = 0;
  bool reserve(size_t k);
  bool push(double v);
};

// A file's content before it becomes a dataset.
struct VmdContent {
  std::string fname;
  bool root_seen = false;
  std::string format; // "vmd" or "vmdb"
  long long nobs = -1;
  long long nvars = -1;
  int frequency = 1;
  int structure = DS_CROSS_SECTION;
  std::string start_label = "1";
  int marker_kind = MARKERS_NONE;
  std::string description;
  bool has_description = false;
  std::string map_file;
  std::string panel_groups;
  int panel_time_frequency = 0;
  double panel_time_start = 0;
  long long declared_var_count = -1;
  std::vector<VmdVar> vars;
  std::unordered_set<std::string> var_names; // of vars, to find a repeated one
  bool obs_seen = false;
  bool obs_labels = false;
  std::vector<VmdColumn> cols;
  std::vector<std::string> markers;
  long long rows = 0;
  size_t reserve_rows = 0; // values to reserve over all columns when observations start
  ~VmdContent();
};

// What one element of a native file may hold (see docs/formats.md): a tag of
// 1 MiB, 64 attributes, nesting 16 deep, 64 MiB of text in one run (one
// <obs> row); compressed input stops inflating at 4 GiB.
constexpr uint64_t VMD_MAX_INFLATED = 4ull << 30;
XmlGuardLimits vmd_xml_limits();

enum VmdParseMode { VMD_PARSE_FULL, VMD_PARSE_HEADER_ONLY, VMD_PARSE_VMDB_HEADER };

// Writes the XML document for the series of list (NULL: all) over the
// sample of dset; with_obs false leaves out the observations (the vmdb
// header). Returns 0 or E_DATA (bad list).
int vmd_write_xml(VmdSink &sink, const int *list, const Dataset *dset, bool with_obs,
                  const char *format);

// The series numbers a list names (count-first; NULL = all), validated.
int vmd_series_list(const int *list, const Dataset *dset, std::vector<int> &out);

// Reads an XML document through reader into c. Returns 0 or E_DATA with the
// pending message naming c.fname and the place.
int vmd_parse(xmlTextReaderPtr reader, VmdContent &c, VmdParseMode mode);

// A whole document parsed by libxml2's pull parser (linear in the input,
// where the reader's push parser rescans a long run of text once per chunk)
// and walked by vmd_parse. Takes doc (NULL when parsing failed: ctxt tells
// why). Returns 0, E_DATA or E_ALLOC.
constexpr int VMD_XML_OPTIONS = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_BIG_LINES |
                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
int vmd_parse_tree(xmlParserCtxtPtr ctxt, xmlDocPtr doc, VmdContent &c, VmdParseMode mode);

// Checks the header, the counts and the values of c and builds a new
// dataset from it (the columns are taken over). NULL with *err set.
// prepared, when not NULL, is a dataset made beforehand with only the
// constant and c.nobs observations, to build on; the call takes it over
// whatever happens.
Dataset *vmd_build_dataset(VmdContent &c, int *err, Dataset *prepared = nullptr);

// Stores a parse error message: "file: line N: what".
void vmd_error(const VmdContent &c, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

Dataset *vmdb_read(const char *fname, VmdParseMode mode, int *err, VmdContent *header_out);
