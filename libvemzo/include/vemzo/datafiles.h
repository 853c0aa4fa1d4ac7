// Data files by type: the file-type codes, finding a file's type, and reading
// any supported file (native, delimited text, spreadsheets, other packages'
// formats) into a dataset; the store command's writer.
#pragma once

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"

struct PrintBuffer;

// Data-file type codes (data_file_type_from_name, detect_filetype).
enum VemzoFileType {
  VEMZO_FILE_VMD = 0,        // native XML data (.vmd, plain or gzip)
  VEMZO_FILE_VMDB = 1,       // native binary data (.vmdb)
  VEMZO_FILE_CSV = 2,        // delimited text (.csv, .txt, .tsv, .asc, also gzipped)
  VEMZO_FILE_OCTAVE = 3,     // Octave text matrices (.m)
  VEMZO_FILE_GNUMERIC = 4,   // Gnumeric workbook
  VEMZO_FILE_XLS = 5,        // Excel 97-2003 workbook
  VEMZO_FILE_XLSX = 6,       // Office Open XML workbook
  VEMZO_FILE_ODS = 7,        // OpenDocument spreadsheet
  VEMZO_FILE_WF1 = 8,        // EViews workfile
  VEMZO_FILE_DTA = 9,        // Stata
  VEMZO_FILE_SAV = 10,       // SPSS (.sav, .zsav)
  VEMZO_FILE_XPORT = 11,     // SAS transport
  VEMZO_FILE_JMULTI = 12,    // JMulTi (.dat)
  VEMZO_FILE_DATABASE = 13,  // native database (.bin)
  VEMZO_FILE_SCRIPT = 14,    // tolmo script (.inp)
  VEMZO_FILE_SESSION = 15,   // session file (.vemzo)
  VEMZO_FILE_PACKAGE = 16,   // function package (.vpk)
  VEMZO_FILE_RATS_DB = 17,   // RATS 4 database (.rat)
  VEMZO_FILE_PCGIVE_DB = 18, // PcGive database (.bn7)
  VEMZO_FILE_SAS7BDAT = 19,  // SAS data set
  VEMZO_FILE_SPSS_POR = 20,  // SPSS portable file
  VEMZO_FILE_ZIP = 21,       // another zip archive (a zipped package, say)
  VEMZO_FILE_MAP = 22,       // map (GeoJSON, shapefile)
  VEMZO_FILE_UNKNOWN = 23    // none of these
};

// The type of a file by its name's suffix alone (ASCII case ignored):
// ".csv.gz" and ".txt" give VEMZO_FILE_CSV, an unknown suffix
// VEMZO_FILE_UNKNOWN.
int data_file_type_from_name(const char *fname);

// The type of a file, from its content where that settles it (native data,
// zip-based workbooks, Excel 97, Stata, SPSS, SAS signatures; text), else its
// suffix. fname is a buffer of FILENAME_MAX bytes. With option P (data
// wanted) a name that does not exist as given is looked for in the working
// folder, the installation's "data" folder and then its sub-folders (the
// sample-data collections, "vemzo" first, the others in byte order), also
// with ".vmd" and ".vmdb" added; fname then receives the full path found. A file that cannot be
// opened gives VEMZO_FILE_UNKNOWN.
int detect_filetype(char *fname, OptionFlags opt);

// Short name of a type ("CSV", "Stata", ...). Static.
const char *data_file_type_name(int ftype);

// Resets the per-import state of the readers (the missing-value text set
// with set_csv_na_read_string stays). Called before a plug-in import.
void import_na_init(void);

// Reads a file of the given type (3 Octave, 8 EViews, 9 Stata, 10 SPSS,
// 11 SAS transport, 12 JMulTi, 19 SAS7BDAT, 20 SPSS portable) into a new
// dataset, then into dset as import_csv does (empty dset: taken over;
// otherwise appended, option X keeping the sample range). dset is untouched
// on failure. Returns 0 or an error code with the message set (E_NOTIMP for
// the types not read yet: EViews, JMulTi).
int import_other(const char *fname, int ftype, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Reads a spreadsheet (4 Gnumeric, 5 XLS, 6 XLSX, 7 ODS) the same way.
//   list: NULL, or the import information: a count-first list {3, sheet,
//     column offset, row offset}; sheet 1-based (0 or 1: the first sheet),
//     the offsets count the columns and rows to skip before the table. On
//     success the sheet entry holds the number of the sheet read.
//   sheetname: a sheet to read by name, or NULL.
//   parent: unused (a GUI window where a front end would ask).
// Returns 0 or an error code with the message set.
int import_spreadsheet(const char *fname, int ftype, int *list, char *sheetname, void *parent,
                       Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The sheet names of a workbook: *names a new array of *count strings
// (strings_array_free). Returns 0 or an error code.
int spreadsheet_sheet_names(const char *fname, int ftype, char ***names, int *count);

// Reads the data file at path, whose type ftype detect_filetype gave, into
// dset as import_csv does (empty dset: taken over; otherwise appended). The
// one choice of reader by file type: the open and append commands, the
// programs' data-file arguments and the GUI's open all come here. opt goes to
// the reader (X: append with a fixed sample range); prn receives the readers'
// notes (NULL for none). A type that is not data (script, session, package,
// database, archive, map) or VEMZO_FILE_UNKNOWN gives E_BADFORMAT with a
// message naming the file and its kind, a missing file E_FOPEN; otherwise 0
// or the reader's error, with the message set.
int vemzo_read_data_file(const char *path, int ftype, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn);

// Which part of a workbook to read: the sheet by number (1-based; 0 the
// first) or by name (NULL: by number), and the columns and rows to skip
// before the table.
struct SheetChoice {
  int sheet;
  const char *name;
  int coloffset;
  int rowoffset;
};

// Finds the type of the data file fname (detect_filetype with option P, so a
// bare name is also looked for in the working and data folders) and reads it
// with vemzo_read_data_file. sheet (may be NULL: the first sheet, no offsets)
// applies to spreadsheets; given for a file of another type it is refused
// with E_BADOPT. A name of FILENAME_MAX bytes or more is refused (E_FOPEN),
// never cut. *ftype_out (may be NULL) receives the type found.
int vemzo_open_data_path(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                         const SheetChoice *sheet, int *ftype_out);

// vemzo_open_data_path without sheet choice or type.
int vemzo_seek_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The store command's writer: the series of list (count-first, NULL all)
// over the sample of dset to fname, atomically. The format comes from the
// options and then the suffix: opt M Octave, R blank-separated for R,
// otherwise ".csv"/".txt"/".asc"/".tsv" delimited text (X: no observation
// column), ".dta" Stata, ".vmdb" native binary, anything else native XML
// (Z: gzip at level). Options G (PcGive), J (JMulTi), D (database) give
// E_NOTIMP. Returns 0 or an error code with the message set.
int write_data(const char *fname, const int *list, const Dataset *dset, OptionFlags opt, int level);

// The same, as the programs call it (compression level from option Z's
// value, not known here: 1 when Z is given).
int gui_write_data(const char *fname, const int *list, const Dataset *dset, OptionFlags opt);

// Writes a Stata (.dta, format 118) file: numeric series as doubles, string-
// valued series as strings, series labels kept. 0 or E_FOPEN/E_DATA.
int write_dta_file(const char *fname, const int *list, const Dataset *dset);

// Writes the series as an Octave text file (one matrix "X" with the series
// as columns, their names in a comment). 0 or E_FOPEN/E_DATA.
int write_octave_file(const char *fname, const int *list, const Dataset *dset);

// Registers the import plug-in functions by the names the programs look up
// ("xls_get_data", "xlsx_get_data", "ods_get_data", "gnumeric_get_data",
// "dta_get_data", "sav_get_data", "xport_get_data", "wf1_get_data",
// "jmulti_get_data"). Called by libvemzo_init; calling again is harmless.
void vemzo_register_import_plugins(void);

// The plug-in functions themselves. Spreadsheets: (file, import
// information list or NULL, sheet name or NULL, dataset, options, prn,
// parent). Others: (file, dataset, options, prn). Each returns 0 or an error
// code, as import_spreadsheet / import_other.
int xlsx_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn, void *parent);
int ods_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                 PrintBuffer *prn, void *parent);
int xls_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                 PrintBuffer *prn, void *parent);
int gnumeric_get_data(const char *fname, int *list, char *sheetname, Dataset *dset, OptionFlags opt,
                      PrintBuffer *prn, void *parent);
int dta_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
int sav_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
int xport_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
int wf1_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
int jmulti_get_data(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
