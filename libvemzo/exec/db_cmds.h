// The executor's database commands: "data" (series of the current database into the dataset)
// and "open" of a database file, which makes it the current database.
#pragma once

#include <vemzo/exec.h>

namespace vexec {

// The database kind (DB_NATIVE, DB_RATS, DB_PCGIVE) of a file that "open" takes as a database
// (".bin", ".rat", ".in7", ".bn7"), 0 for any other file.
int database_kind_of_file(const char *fname);

// "open" of a database file: makes it the current database; the dataset stays as it was.
// 0 or an error code with the message set.
int exec_open_database(ExecState *s);

// The options of "store" that concern databases: --overwrite goes with --database, which
// takes no format options. 0, or E_BADOPT with the message set.
int check_store_database_options(OptionFlags opt);

// "data name ... [--compact=method] [--interpolate] [--name=new] [--quiet]".
int exec_data_command(ExecState *s, Dataset *dset);

} // namespace vexec
