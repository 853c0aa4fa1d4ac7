// Each test of this binary starts without the windows and the current folder
// that the tests before it left (the binary may run whole, in one process).
#include "tests/support/between_tests.h"

namespace {

const RegisterBetweenTests register_between_tests;

} // namespace
