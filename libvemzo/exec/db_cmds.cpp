// The executor's database commands: "open" of a database file and "data".
#include "libvemzo/exec/db_cmds.h"

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace vexec {

int database_kind_of_file(const char *fname) {
  if (fname == nullptr)
    return 0;
  std::string s(fname);
  if (s == "dbnomics")
    return DB_DBNOMICS; // the web service, named as a database
  auto ends = [&](const char *suf) {
    size_t n = std::strlen(suf);
    return s.size() > n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suf) == 0;
  };
  if (ends(".bin"))
    return DB_NATIVE;
  if (ends(".rat"))
    return DB_RATS;
  if (ends(".in7") || ends(".bn7"))
    return DB_PCGIVE;
  return 0;
}

// A database named without a folder that is not in the current folder is
// looked for in the working folder and then in the database folders (the
// user's, then the installation's "db"), as a data file is; the name as given
// when it is nowhere, so the reader's message names what the user typed.
static std::string find_database_file(const char *fname) {
  std::string name(fname);
  if (std::strchr(fname, '/') != nullptr || std::strchr(fname, G_DIR_SEPARATOR) != nullptr ||
      g_file_test(fname, G_FILE_TEST_EXISTS))
    return name;
  std::vector<std::string> places = {vemzo_workdir()};
  int n = 0;
  char **dirs = get_plausible_search_dirs(DB_SEARCH, &n);
  for (int i = 0; i < n; i++)
    places.push_back(dirs[i]);
  strings_array_free(dirs, n);
  for (const std::string &dir : places) {
    char *cand = g_build_filename(dir.c_str(), fname, nullptr);
    std::string found = g_file_test(cand, G_FILE_TEST_IS_REGULAR) ? cand : "";
    g_free(cand);
    if (!found.empty())
      return found;
  }
  return name;
}

int exec_open_database(ExecState *s) {
  CommandRecord *cmd = s->cmd;
  const OptionFlags allowed = vemzo_opt('Q');
  if (cmd->opt & vemzo_opt('W')) {
    vemzo_errmsg_set("open --www: databases on the server are not available yet");
    return E_NOTIMP;
  }
  if (cmd->opt & ~allowed) {
    vemzo_errmsg_sprintf("open %s: a database takes no options but --quiet", cmd->param);
    return E_BADOPT;
  }
  const int kind = database_kind_of_file(cmd->param);
  PrintBuffer *prn = nullptr;
  if (libset_get_bool(LIBSET_MESSAGES_ON) && !(cmd->opt & vemzo_opt('Q')))
    prn = s->out;
  // a PcGive database is named by its data file, whichever of the pair was given
  std::string name = find_database_file(cmd->param);
  if (kind == DB_PCGIVE && g_str_has_suffix(name.c_str(), ".in7"))
    name.replace(name.size() - 4, 4, ".bn7");
  // the dataset in use stays: a database is a source for "data", not data to replace it
  return set_db_name(name.c_str(), kind, prn);
}

int check_store_database_options(OptionFlags opt) {
  const OptionFlags db = vemzo_opt('D');
  if ((opt & vemzo_opt('F')) && !(opt & db)) {
    vemzo_errmsg_set("store --overwrite: goes with --database");
    return E_BADOPT;
  }
  if ((opt & db) && (opt & ~(db | vemzo_opt('F') | vemzo_opt('Q')))) {
    vemzo_errmsg_set("store --database: takes no options but --overwrite and --quiet");
    return E_BADOPT;
  }
  return 0;
}

int exec_data_command(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (dset == nullptr)
    return E_NODATA;
  if (cmd->param == nullptr || *cmd->param == '\0') {
    vemzo_errmsg_set("data: name the series to fetch from the current database");
    return E_ARGS;
  }
  PrintBuffer *prn = libset_get_bool(LIBSET_MESSAGES_ON) ? s->out : nullptr;
  return db_get_series(cmd->param, dset, cmd->opt, prn);
}

} // namespace vexec
