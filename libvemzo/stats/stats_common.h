// Helpers shared by the statistics sources (summary, correlation, frequency,
// normality, cross tabulation, components, distances): not a public header.
#pragma once

#include <vemzo/dataset.h>

#include <string>
#include <vector>

struct PrintBuffer;

namespace vstat {

// The valid (finite) values of x[t1..t2].
std::vector<double> valid_values(const double *x, int t1, int t2);

// "using the observations A - B" (or "using the observation A") for t1..t2.
std::string sample_phrase(const Dataset *dset, int t1, int t2);

// x formatted by %.*g in width w, or "NA" right-aligned when not finite.
std::string fmt_num(double x, int w, int digits);

// Checks that every entry of the count-first list names an existing series
// (other than a list separator when seps is set). 0 or E_DATA (message set).
int check_list(const int *list, const Dataset *dset, bool seps);

// A g_malloc'd copy of a count-first list.
int *copy_list(const int *list);

} // namespace vstat
