// What the readers of other programs' databases (RATS 4, PcGive) share: observation labels
// of a series from its frequency and first period, and file sizes.
#pragma once

#include <cstdio>
#include <string>

// Writes into stobs and endobs (DB_OBSLEN bytes each) the labels of the first and last
// observation of a series of nobs (>= 1) values and frequency pd that starts at year and
// period (for weekly and daily data period is the month and day the day of the month):
// annual "1990", quarterly "1990:1", monthly "1990:01", weekly and daily "2001-03-15",
// undated (pd 0) "1" and nobs. 0, or E_DATA with the message naming file and series when
// the frequency or start cannot be labelled.
int foreign_db_labels(const char *file, const char *name, int pd, int year, int period, int day,
                      int nobs, char *stobs, char *endobs);

// The size of the open file fp in bytes, or -1 when it cannot be found.
long foreign_db_file_size(FILE *fp);

// The little-endian IEEE double at p (8 bytes).
double foreign_db_f64le(const unsigned char *p);

// s as UTF-8: unchanged when it is UTF-8 already, else read as ISO-8859-1 (the older programs'
// Windows texts).
std::string foreign_db_utf8(const std::string &s);
