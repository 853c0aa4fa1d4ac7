// The comparison of computed values with the tagged reference values an R
// script printed (read_reference_values), relative to the larger of 1 and
// the reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/reference_values.h"

inline void expect_reference(const ReferenceValues &ref, const double *got, size_t n,
                             const std::string &tag, double tol) {
  const std::vector<double> &want = ref.at(tag);
  ASSERT_EQ(n, want.size()) << tag;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << tag << " [" << i << "]";
}
