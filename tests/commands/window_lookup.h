// The window tests' lookups moved to tests/support; this path stays for the tests that
// still include it.
#pragma once

#include "tests/support/window_lookup.h"
