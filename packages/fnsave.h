// Writing, editing and publishing function packages.
#pragma once

// Opens the package file in the package editor: 1 on success; otherwise an
// error box and 0.
int edit_specified_package(const char *fname);
