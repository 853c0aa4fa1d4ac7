// Forwards to the shared reader while a test still includes it here.
#pragma once

#include "tests/support/reference_values.h"
