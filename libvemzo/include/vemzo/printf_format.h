// The one checked formatter behind tolmo's printf command and its sprintf()
// function: the user's format is read conversion by conversion and each
// conversion is rebuilt from vetted parts, with the same limits for both.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Widths and precisions larger than this are refused: the C formatter would
// try to allocate them whole.
constexpr int VEMZO_FORMAT_MAX_WIDTH = 4096;

// One argument of a conversion: a string, or a number when is_string is false.
struct FormatArg {
  bool is_string = false;
  std::string s;
  double x = 0;
};

// Gives argument i (0-based) to the formatter. want_string is true for %s,
// which takes a string or a number; every other use (numeric conversions and
// "*" widths) wants a number. Returns 0 with out filled, or an error code
// with the message set.
using FormatArgFetch = std::function<int(size_t i, bool want_string, FormatArg &out)>;

// Formats fmt with nargs arguments got through fetch. Conversions: %d %i %u
// %x %X %o %c %e %E %f %F %g %G %s with the flags "-+ #0", a width and a
// precision (digits or "*", at most VEMZO_FORMAT_MAX_WIDTH), length modifiers
// accepted and ignored, and %%. A missing value prints as "NA"; a precision
// cuts a string at a character boundary. Errors (unknown conversion, too
// large a width, too few or too many arguments, a value out of range for an
// integer conversion) set *err and a message beginning with who ("printf",
// "sprintf"), and return "".
std::string vemzo_format_checked(const std::string &fmt, size_t nargs, const FormatArgFetch &fetch,
                                 const char *who, int *err);
