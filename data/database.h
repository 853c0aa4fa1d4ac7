// Database windows: native, RATS, PcGive and remote databases.
#pragma once

#include <cstddef>

// Opens the series list of the named database (dbname holds size bytes; ".bin"
// may be appended in place). Returns 1 when a window was opened, 0 after an
// error box.
int open_named_db_index(char *dbname, size_t size);

// Fetches and opens the index of the named remote database. Non-zero on
// success, 0 after an error box.
int open_named_remote_db_index(const char *dbname);
