// Services a Windows build takes from Win32, given here on GLib/POSIX.
#pragma once

#include <string>

// Full path of a program found on PATH (or the name itself when it is already a
// path to an executable file); empty when it cannot be found.
std::string platform_find_program(const char *name);
