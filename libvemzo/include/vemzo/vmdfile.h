// The native data files: ".vmd" (XML, optionally gzip-compressed) and
// ".vmdb" (a zip archive of an XML header and binary columns).
#pragma once

#include "vemzo/dataset.h"

struct PrintBuffer;

// Writes series of dset to fname in the native XML format: list is a
// count-first list of series (NULL: all series), the observations are the
// current sample (sample_first..sample_last). opt Z: gzip-compress at level
// (0-9); without Z the file is plain XML. The write is atomic: a failure
// leaves an existing file whole. Returns 0, E_DATA (bad list) or E_FOPEN
// with a message naming the file.
int vemzo_write_vmd(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
                    int level);

// Writes the same XML as vemzo_write_vmd (uncompressed) into prn.
int vemzo_write_vmd_to_prn(PrintBuffer *prn, const int *list, const Dataset *dset);

// Writes the binary form: a zip archive (entries deflated at level 0-9, 0
// stored) with "header.xml" and one little-endian column per series.
// Atomic like vemzo_write_vmd. Returns 0, E_DATA or E_FOPEN.
int vemzo_write_vmdb(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
                     int level);

// Writes fname in the format its suffix names: ".vmdb" binary, anything else
// XML (gzip with opt Z at level).
int vemzo_write_native(const char *fname, const int *list, const Dataset *dset, OptionFlags opt,
                       int level);

// Reads a native data file (either format, found by content; gzip
// detected) into a new dataset. Caller owns the result (destroy_dataset).
// NULL on failure with *err E_FOPEN (cannot open), E_DATA (malformed; the
// pending message names the file and the element, line or series) or
// E_ALLOC. prn (may be NULL) gets notes.
Dataset *vemzo_read_native(const char *fname, OptionFlags opt, PrintBuffer *prn, int *err);

// Reads a native data file into dset. The file is read into a new dataset
// first; only on success is dset changed: when dset holds no data it takes
// the new data, otherwise the new data are appended (dataset_append with
// opt, X keeping the sample range). opt B and other letters are accepted
// and ignored. Returns 0 or the error of vemzo_read_native/dataset_append.
int vemzo_read_vmd(const char *fname, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The series names of a native file (series 1..; the constant is left out):
// *names gets a NULL-terminated g_strv the caller frees with g_strfreev,
// *count their number. Returns 0 or an error as vemzo_read_native.
int vemzo_read_vmd_varnames(const char *fname, char ***names, int *count);

// The description stored in a native file: a new string (g_free) or NULL,
// with *err 0 when the file has none.
char *vemzo_get_vmd_description(const char *fname, int *err);

// Non-zero when the file starts like a native XML file (plain or gzip) /
// like a zip archive.
int vemzo_file_is_vmd(const char *fname);
int vemzo_file_is_vmdb(const char *fname);
