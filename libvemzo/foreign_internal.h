// Pieces of the R start-up and batch files that the foreign-block runner
// shares with them (foreign.cpp).
#pragma once

#include <string>

#include <vemzo/dataset.h>

namespace vforeign {

// A text as an R string literal.
std::string r_string(const std::string &s);

// The R lines that define vemzo.dotdir and vemzo.export(M, "name"), which
// writes M to name.mat in the dot directory for tolmo's mread.
std::string r_prelude(void);

// Writes the series of list (count-first; NULL: all) over the current sample
// of dset to path as CSV for R: comma-separated, "NA" for missing values,
// full precision, observation labels first unless they go into a time-series
// object. Then the R lines that load it as "vemzodata" and attach it are
// appended to *text. 0 or an error (message set).
int r_send_data(const std::string &path, const int *list, const Dataset *dset, OptionFlags opt,
                std::string *text);

} // namespace vforeign
