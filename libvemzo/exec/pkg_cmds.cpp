// The pkg command (installing from the package server or a local file,
// unloading, removing, querying and listing packages, running a package's
// sample) and include of a package file, found by path or in the package
// folders.
#include "libvemzo/exec/pkg_cmds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <sys/stat.h>

#include "libvemzo/exec/exec_options.h"
#include "libvemzo/packages/pkgfiles_internal.h"
#include "libvemzo/packages/vpk_internal.h"
#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/remote.h"
#include "vemzo/session_files.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

namespace {

// The options these handlers act on; --staging names the server's staging
// area and is refused with its own message.
const bool options_declared = [] {
  vexec::declare_handled_options(CMD_PKG, "local staging verbose quiet");
  vexec::declare_handled_options(CMD_INCLUDE, "force quiet");
  return true;
}();

using vpkg::is_regular;

std::string strip_vpk(const std::string &s) {
  return has_suffix(s.c_str(), ".vpk") ? s.substr(0, s.size() - 4) : s;
}

// A relative name is taken from the current folder, else beside the running
// script.
std::string resolve_local(const ExecState *s, const std::string &name) {
  if (g_path_is_absolute(name.c_str()) || is_regular(name) || !s->script_name[0])
    return name;
  gchar *dir = g_path_get_dirname(s->script_name);
  gchar *p = g_build_filename(dir, name.c_str(), nullptr);
  std::string r = is_regular(p) ? std::string(p) : name;
  g_free(p);
  g_free(dir);
  return r;
}

// The file of the package a name or path stands for: a path as given; a
// name is the loaded package's file, else the installed one. "" when none.
std::string package_file(const std::string &arg) {
  if (arg.find('/') != std::string::npos)
    return is_regular(arg) ? arg : "";
  std::string name = strip_vpk(arg);
  if (const char *p = get_function_package_path_by_name(name.c_str()))
    return p;
  char *p = vemzo_function_package_get_path(name.c_str(), PKG_FIND_ANY);
  std::string r = p ? p : "";
  g_free(p);
  return r;
}

int not_found(const std::string &arg) {
  std::string file = has_suffix(arg.c_str(), ".vpk") ? arg : arg + ".vpk";
  vemzo_errmsg_sprintf("Couldn't find %s", file.c_str());
  return E_FOPEN;
}

int refuse_option(const char *action, const char *opt) {
  vemzo_errmsg_sprintf("pkg %s --%s: this option has no meaning here", action, opt);
  return E_BADOPT;
}

bool quiet(const CommandRecord *cmd) {
  return (cmd->opt & vemzo_opt('Q')) != 0;
}

// Packages a server install may pull in through their dependencies, the
// first one included: a bound against a cycle on the server.
constexpr int MAX_SERVER_INSTALL_DEPTH = 8;

// The packages the package file path (a .vpk) depends on; none when it
// cannot be read (the install then says why).
std::vector<std::string> package_depends(const std::string &path) {
  FunctionPackage pkg;
  if (vpk::read_file(path.c_str(), pkg) != 0) {
    vemzo_error_clear();
    return {};
  }
  return pkg.depends;
}

// Installs the server's package target (a name, or its file name with
// ".vpk" or ".zip"), after the packages it depends on that are not
// installed, each fetched the same way: the file is downloaded into a
// private folder of its own in the dot directory and installed from there as
// a local file would be, so a refused package writes nothing; the folder
// goes afterwards. The first failure stops the install.
int install_from_server(const std::string &target, OptionFlags opt, PrintBuffer *prn,
                        Bundle **report, int depth = 0) {
  if (depth >= MAX_SERVER_INSTALL_DEPTH) {
    vemzo_errmsg_sprintf("pkg install %s: the packages it depends on go more than %d deep",
                         target.c_str(), MAX_SERVER_INSTALL_DEPTH);
    return E_LIMIT;
  }
  std::string fname = target;
  if (!has_suffix(target.c_str(), ".vpk") && !has_suffix(target.c_str(), ".zip")) {
    int err = 0;
    char *f = retrieve_remote_pkg_filename(target.c_str(), &err);
    if (f == nullptr)
      return err ? err : E_NET;
    fname = f;
    g_free(f);
  }
  char *tmpl = g_build_filename(vemzo_dotdir(), "pkgdl-XXXXXX", nullptr);
  if (g_mkdtemp_full(tmpl, 0700) == nullptr) {
    vemzo_errmsg_sprintf("Couldn't make a folder for the download in %s", vemzo_dotdir());
    g_free(tmpl);
    return E_FOPEN;
  }
  std::string dir = tmpl;
  g_free(tmpl);
  std::string path = dir + "/" + fname;
  int err = retrieve_remote_function_package(fname.c_str(), path.c_str(), 0);
  // a zip package's dependencies are read from its .vpk, fetched on its own
  std::string vpk = path;
  if (!err && has_suffix(fname.c_str(), ".zip")) {
    vpk = dir + "/depends.vpk";
    err = retrieve_remote_vpk_content(fname.c_str(), vpk.c_str());
  }
  if (!err) {
    for (const std::string &dep : package_depends(vpk)) {
      char *have = vemzo_function_package_get_path(dep.c_str(), PKG_FIND_ANY);
      const bool installed = have != nullptr;
      g_free(have);
      if (!installed && (err = install_from_server(dep, opt, prn, nullptr, depth + 1)))
        break;
    }
  }
  if (!err)
    err = install_function_package(path.c_str(), opt, prn, report);
  std::string msg = err ? vemzo_errmsg_get() : "";
  vemzo_deltree(dir.c_str());
  if (err)
    vemzo_errmsg_set(msg.c_str()); // the install's reason, not a clean-up detail
  return err;
}

int pkg_install(ExecState *s, const std::string &target) {
  CommandRecord *cmd = s->cmd;
  if (cmd->opt & vemzo_opt('S')) {
    vemzo_errmsg_set("pkg install --staging: the server's staging area is not available yet");
    return E_NOTIMP;
  }
  Bundle *report = nullptr;
  OptionFlags opt = cmd->opt & (vemzo_opt('Q') | vemzo_opt('V') | vemzo_opt('L'));
  int err;
  if (cmd->opt & vemzo_opt('L')) {
    std::string path = resolve_local(s, target);
    err = install_function_package(path.c_str(), opt, s->out, &report);
  } else {
    err = install_from_server(target, opt, s->out, &report);
  }
  // the program's hook takes the report over; without one it goes here
  if (!err && report != nullptr && s->callback != nullptr)
    s->callback(s, report, EXEC_CB_PKG_INSTALL);
  else
    vemzo_bundle_destroy(report);
  return err;
}

int pkg_unload_or_remove(ExecState *s, const std::string &action, const std::string &arg) {
  CommandRecord *cmd = s->cmd;
  if (cmd->opt & vemzo_opt('L'))
    return refuse_option(action.c_str(), "local");
  std::string path = package_file(arg);
  if (path.empty())
    return not_found(arg);
  std::string name = strip_vpk(vpkg::basename_of(path));
  if (action == "unload") {
    function_package_unload_full_by_filename(path.c_str());
  } else if (int err = delete_function_package(path.c_str())) {
    return err;
  }
  if (!quiet(cmd) && s->out != nullptr) {
    if (cmd->opt & vemzo_opt('V'))
      pprintf(s->out, "%s %s (%s)\n", action == "unload" ? "Unloaded" : "Removed", name.c_str(),
              path.c_str());
    else
      pprintf(s->out, "%s %s\n", action == "unload" ? "Unloaded" : "Removed", name.c_str());
  }
  return 0;
}

int pkg_query(ExecState *s, const std::string &arg) {
  CommandRecord *cmd = s->cmd;
  if (cmd->opt & vemzo_opt('Q'))
    return refuse_option("query", "quiet");
  if (cmd->opt & vemzo_opt('L'))
    return refuse_option("query", "local");
  std::string path = package_file(resolve_local(s, arg));
  if (path.empty())
    return not_found(arg);
  int err = print_function_package_info(path.c_str(), 0, s->out);
  if (!err && (cmd->opt & vemzo_opt('V')))
    err = print_function_package_code(path.c_str(), 2, s->out);
  return err;
}

// One line per installed package, in the order the folders are searched.
int pkg_index(ExecState *s, const std::string &arg) {
  CommandRecord *cmd = s->cmd;
  if (!arg.empty()) {
    vemzo_errmsg_sprintf("pkg index takes no argument (got '%s')", arg.c_str());
    return E_ARGS;
  }
  if (cmd->opt & vemzo_opt('Q'))
    return refuse_option("index", "quiet");
  if (cmd->opt & vemzo_opt('L'))
    return refuse_option("index", "local");
  bool verbose = (cmd->opt & vemzo_opt('V')) != 0;
  int n = 0;
  char **dirs = get_plausible_search_dirs(FUNCS_SEARCH, &n);
  int count = 0;
  for (int i = 0; i < n; i++) {
    GDir *d = g_dir_open(dirs[i], 0, nullptr);
    if (d == nullptr)
      continue;
    std::vector<std::string> files;
    while (const char *e = g_dir_read_name(d)) {
      std::string own = std::string(dirs[i]) + e + "/" + e + ".vpk";
      std::string loose = std::string(dirs[i]) + e;
      if (e[0] != '.' && is_regular(own))
        files.push_back(own);
      else if (has_suffix(e, ".vpk") && is_regular(loose))
        files.push_back(loose);
    }
    g_dir_close(d);
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
      char *summary = nullptr, *version = nullptr, *author = nullptr;
      if (get_function_file_header(f.c_str(), &summary, &version, nullptr, &author, nullptr) == 0) {
        std::string name = strip_vpk(vpkg::basename_of(f));
        if (s->out != nullptr) {
          pprintf(s->out, "%-20s %-8s %s\n", name.c_str(), version ? version : "", f.c_str());
          if (verbose)
            pprintf(s->out, "  %s (%s)\n", summary ? summary : "", author ? author : "");
        }
        count++;
      }
      g_free(summary);
      g_free(version);
      g_free(author);
    }
  }
  strings_array_free(dirs, n);
  vemzo_error_clear();
  if (count == 0 && s->out != nullptr)
    pputs(s->out, "No function packages are installed\n");
  return 0;
}

int pkg_run_sample(ExecState *s, Dataset *dset, const std::string &arg) {
  if (s->cmd->opt) {
    vemzo_errmsg_set("pkg run-sample takes no options");
    return E_BADOPT;
  }
  char *text = nullptr;
  std::string name = strip_vpk(arg);
  if (int err = grab_package_sample(name.c_str(), &text))
    return err;
  std::string label = name + " sample";
  int err = execute_script_text(text, label.c_str(), s, dset);
  g_free(text);
  return err;
}

int do_pkg(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  std::string action = cmd->param ? cmd->param : "";
  std::string arg = cmd->param2 ? cmd->param2 : "";
  if (action.empty()) {
    vemzo_errmsg_set("pkg: an action is needed (install, unload, remove, query, index or "
                     "run-sample)");
    return E_ARGS;
  }
  if (action == "index")
    return pkg_index(s, arg);
  if (action != "install" && action != "unload" && action != "remove" && action != "query" &&
      action != "run-sample") {
    vemzo_errmsg_sprintf("pkg: unknown action '%s' (install, unload, remove, query, index or "
                         "run-sample)",
                         action.c_str());
    return E_INVARG;
  }
  if (arg.empty()) {
    vemzo_errmsg_sprintf("pkg %s: a package is needed", action.c_str());
    return E_ARGS;
  }
  if (action != "install" && (cmd->opt & vemzo_opt('S')))
    return refuse_option(action.c_str(), "staging");
  if (action == "install")
    return pkg_install(s, arg);
  if (action == "query")
    return pkg_query(s, arg);
  if (action == "run-sample")
    return pkg_run_sample(s, dset, arg);
  return pkg_unload_or_remove(s, action, arg);
}

// include of a package file: found by path (from the current folder or
// beside the running script) or by name in the package folders; a package
// already loaded from that file is done unless --force.
int include_package(ExecState *s) {
  CommandRecord *cmd = s->cmd;
  std::string arg = cmd->param;
  std::string path = resolve_local(s, arg);
  if (!is_regular(path) && arg.find('/') == std::string::npos) {
    char *p = vemzo_function_package_get_path(strip_vpk(arg).c_str(), PKG_FIND_ANY);
    if (p != nullptr)
      path = p;
    g_free(p);
  }
  if (!is_regular(path)) {
    char full[FILENAME_MAX];
    if (get_full_filename(arg.c_str(), full, VEMZO_FIND_INCLUDE) == 0 && is_regular(full))
      path = full;
  }
  if (!is_regular(path)) {
    vemzo_errmsg_sprintf("Couldn't find %s", arg.c_str());
    return E_FOPEN;
  }
  if (vpk_is_loaded(path.c_str()) && !(cmd->opt & vemzo_opt('F')))
    return 0;
  if (vemzo_messages_on() && s->out != nullptr && !quiet(cmd) &&
      !(s->mode_flags & EXEC_NO_ECHO_START))
    pprintf(s->out, " %s\n", path.c_str());
  return load_XML_functions_file(path.c_str(), 0, s->out);
}

} // namespace

int vexec::exec_pkg_command(ExecState *s, Dataset *dset, bool *handled) {
  (void)options_declared;
  CommandRecord *cmd = s->cmd;
  *handled = false;
  if (cmd->ci == CMD_PKG) {
    *handled = true;
    return do_pkg(s, dset);
  }
  if (cmd->ci != CMD_INCLUDE || cmd->param == nullptr)
    return 0;
  if (has_suffix(cmd->param, ".vpk")) {
    *handled = true;
    return include_package(s);
  }
  if (cmd->opt & vemzo_opt('F')) {
    *handled = true;
    vemzo_errmsg_sprintf("include --force applies to function packages (.vpk) only; %s is a "
                         "script",
                         cmd->param);
    return E_BADOPT;
  }
  return 0;
}
