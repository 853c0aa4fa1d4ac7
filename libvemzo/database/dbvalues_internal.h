// The values of a native database series as they lie in the binary (4-byte
// little-endian floats) and as they go into a dataset, shared by the local
// reader and the server's series.
#pragma once

#include <vector>

#include "vemzo/dbread.h"

// The float whose little-endian bytes start at b.
float db_float_from_le(const unsigned char *b);

// Stores the sinfo->nobs values v into Z[sinfo->v][sinfo->t1 ...], NaN for
// a value that is not finite. E_MISSDATA when one was missing, else 0.
int db_store_values(const std::vector<float> &v, DbSeriesInfo *sinfo, double **Z);
