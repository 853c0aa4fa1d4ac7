// Time-series databases: the native index (".idx") and binary (".bin") pair, RATS 4 (".rat")
// and PcGive (".in7" index with ".bn7" data) files. A request for series is a DbWrapper of
// DbSeriesInfo records; the readers fill one from a database's directory, and fetch the
// values of one series into a column of a dataset's values.
#pragma once

#include <cstdio>

#include "vemzo/dataset.h"
#include "vemzo/print.h"

// The kinds of database (DbWrapper.kind, set_db_name's kind).
enum DbKind {
  DB_NATIVE = 16,
  DB_REMOTE = 17,
  DB_RATS = 18,
  DB_PCGIVE = 19,
  DB_DBNOMICS = 21,
};

// Sizes of the texts of a series record, terminating zero included.
constexpr int DB_VNAMELEN = 32; // series name (at most 31 characters)
constexpr int DB_OBSLEN = 16;   // first and last observation (at most 15)

// One series of a database: what its directory entry says, and where it goes in the
// dataset the series are fetched into.
struct DbSeriesInfo {
  int v;                     // series number in the receiving dataset (1-based)
  int t1, t2;                // first and last observation there (0-based, inclusive)
  char varname[DB_VNAMELEN]; // the series name
  char *descrip;             // description (series_info_set_description), or NULL
  int nobs;                  // number of observations
  char stobs[DB_OBSLEN];     // first observation ("1990:1", "2001-03-15", "1")
  char endobs[DB_OBSLEN];    // last observation
  int pd;                    // frequency (1 annual or undated, 4, 12, 5, 6, 7, 52)
  long offset;               // byte offset of the series' values in the data file
  int undated;               // 1 for an undated series (pd 1)
  int err;                   // a reader's mark of a bad entry (0 when good)
};

// A set of series records of one database.
struct DbWrapper {
  int nv;              // records in use
  int nalloc;          // records allocated
  char *fname;         // the database's file name (as given), or NULL
  int kind;            // DbKind
  DbSeriesInfo *sinfo; // nalloc records, zeroed when made
};

// ---- Records (dbwrap.cpp) ---------------------------------------------

// A wrapper with room for n (>= 0) zeroed records, nv 0, for the database fname (copied; may
// be NULL) of the given kind. NULL when memory is exhausted or n is negative.
DbWrapper *dbwrapper_new(int n, const char *fname, int kind);

// Frees the wrapper, its file name and every record's description. NULL is allowed.
void dbwrapper_destroy(DbWrapper *dw);

// Makes room for at least n records (new ones zeroed). 0 or E_ALLOC.
int dbwrapper_expand(DbWrapper *dw, int n);

// Sets the description of a series record (copied; NULL clears it). 0 or E_ALLOC.
int series_info_set_description(DbSeriesInfo *sinfo, const char *s);

// The frequency letter of a native index line for pd ('A' 1, 'Q' 4, 'M' 12, 'B' 5, 'S' 6,
// 'D' 7; 'U' for an undated series); 0 for a frequency a native index cannot hold (weekly).
char db_frequency_letter(int pd, int undated);

// The frequency a native index letter stands for, and whether it is undated; -1 for a
// letter that is not one of A B D M Q S U.
int db_frequency_from_letter(char c, int *undated);

// ---- The current database (dbwrap.cpp) --------------------------------

// The file name of the database the "data" command reads from ("" when none).
const char *get_db_name(void);

// The kind (DbKind) of the current database (0 when none).
int get_db_kind(void);

// Makes fname the current database of the given kind (DB_NATIVE: with or without ".bin";
// DB_PCGIVE: with or without ".bn7"; DB_RATS: the file itself). The database must be
// readable: its directory is read to check it. NULL or "" clears the current database and
// gives 0. prn (may be NULL) receives a line naming the database. 0 or an error code with
// the message set (the current database is then unchanged).
int set_db_name(const char *fname, int kind, PrintBuffer *prn);

// ---- Native databases (native_db.cpp) ---------------------------------

// Reads the index of the native database fname (with or without ".bin"/".idx") into a new
// wrapper of kind DB_NATIVE: one record per series in index order, with its offset in the
// binary. The index is checked entry by entry and against the size of the binary: a broken
// file gives NULL with *err set and a message naming the file.
DbWrapper *read_native_db(const char *fname, int *err);

// Fetches the values of the native series sinfo (name, nobs and offset as read_native_db gave
// them) from the database dbbase into Z[sinfo->v][sinfo->t1 .. sinfo->t1 + nobs - 1]. Missing
// values are stored as NaN and give E_MISSDATA once the whole series is read; 0 when all are
// present; another error code with the message set when the data cannot be read.
int get_native_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z);

// Stores the series of list (count-first; NULL: every series but the constant) of dset over
// its current sample in the native database fname (".bin" added when absent), creating it
// when it does not exist and appending otherwise. A series already in the database is
// replaced in its place with opt F, and refused otherwise (E_EXISTS, nothing written, the
// message naming the series). Values are written as 4-byte floats, so they keep about seven
// significant digits; missing values as NaN. The index and binary are written to temporary
// files and renamed over the old ones only when both are complete. 0 or an error code with
// the message set.
int write_db_data(const char *fname, const int *list, OptionFlags opt, const Dataset *dset);

// Deletes the series of list (count-first; 0-based positions in index order, as
// read_native_db lists them) from the native database fname, rewriting index and binary
// atomically. 0 or an error code with the message set.
int db_delete_series_by_number(const int *list, const char *fname);

// 1 when the native database fname (with or without ".bin") may be written, else 0.
int db_is_writable(const char *fname);

// ---- RATS 4 and PcGive (other files of this folder) -------------------

// Reads the series directory of the RATS 4 file fp (opened on path) into a wrapper of kind
// DB_RATS. NULL with the message set when the file is not one.
DbWrapper *read_rats_db(const char *path, FILE *fp);

// Fetches the values of the RATS series sinfo from the file dbbase into Z[sinfo->v]; as
// get_native_db_data.
int get_rats_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z);

// Reads the PcGive index fp (the ".in7" file of path) into a wrapper of kind DB_PCGIVE. NULL
// with the message set when the file is not one.
DbWrapper *read_pcgive_db(const char *path, FILE *fp);

// Fetches the values of the PcGive series sinfo from the ".bn7" file of dbbase into
// Z[sinfo->v]; as get_native_db_data.
int get_pcgive_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z);

// Fetches a series of a database on the maker's server; as get_native_db_data.
int get_remote_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z);

// ---- Importing into a dataset (other files of this folder) ------------

// Nonzero when series of frequency pd cannot be brought into dset (no conversion between
// the two frequencies), with the message set.
int check_db_import_conversion(int pd, const Dataset *dset);

// Checks that a series of frequency pd from stobs to endobs overlaps the range of dset.
// 0 or an error code with a message naming the series.
int db_range_check(int pd, const char *stobs, const char *endobs, const char *varname,
                   const Dataset *dset);

// Writes the database series src (nobs values of frequency pd from stobs) into series v of
// dset, compacting (method: 1 sum, 2 average, 3 first, 4 last) or expanding it to the
// dataset's frequency. 0 or an error code with the message set.
int transcribe_db_data(Dataset *dset, int v, const double *src, int pd, int nobs, const char *stobs,
                       int method);

// transcribe_db_data's method for a lower-frequency series expanded by straight lines between
// its values (each value at the first sub-period of its period; after the last value the
// sub-periods stay missing). Any other method expands by repeating each value.
constexpr int DB_EXPAND_INTERPOLATE = 16;

// Spreads the higher-frequency series sinfo (values in dbZ) into several series of dset, one
// per sub-period. 0 or an error code with the message set.
int lib_spread_db_data(double **dbZ, DbSeriesInfo *sinfo, Dataset *dset, PrintBuffer *prn);

// The "data" command: fetches the series named in line from the current database into dset,
// with opt the command's options (C compact with its method, I interpolate, N name, Q quiet).
// After "open dbnomics" the words are DB.NOMICS series paths (provider/dataset/series),
// fetched as dbnomics_fetch_to_dataset does; only N and Q apply to them.
int db_get_series(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Brings n series whose values are already in memory (values[i]: sinfo[i].nobs values of
// frequency sinfo[i].pd from sinfo[i].stobs to sinfo[i].endobs) into dset under
// sinfo[i].varname, labelled with their descriptions, as the "data" command brings database
// series in: an empty dataset first gets the calendar that holds them all (they must then
// share one frequency); a series of dset under that name is replaced; higher frequencies
// are compacted by averaging and lower ones expanded. Every range and frequency is checked
// before a series is placed; on failure the series added (or the dataset made) here go
// again. 0 or an error code with the message set.
int db_import_series_values(Dataset *dset, const DbSeriesInfo *sinfo, const double *const *values,
                            int n, PrintBuffer *prn);

// ---- The container a downloaded database arrives in (vgz.cpp) -------------

// Unpacks the database container path (a gzip stream of a 100-byte block
// with the byte counts of the index, the binary and an optional codebook,
// one per line, then those files) beside it: the same name with the
// extensions "idx", "bin" and "pdf" (when ".pdf" follows the second line
// break of the block) or "cb". Nothing is put in place unless every part was
// read whole. 0, 1 (a damaged container, message set) or E_FOPEN (a file
// error, message set). The container itself is left to the caller.
int vgz_extract(const char *path);
