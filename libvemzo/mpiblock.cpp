// The mpi block runner: the block (with the dataset and, on request, the
// script's functions) goes to a private script that mpiexec runs in
// vemzompi processes; their output comes back to the caller.
#include "vemzo/mpiblock.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "vemzo/childrun.h"
#include "vemzo/command.h"
#include "vemzo/corepaths.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/fncall.h"
#include "vemzo/mpi.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/vmdfile.h"

namespace {

// The choice decides how the hosts file and the thread count are spelled on the mpiexec command
// line, since the two launchers take different options for them.
enum class Variant { OpenMPI, MPICH };

Variant g_variant = Variant::OpenMPI;

// Takes ownership of a GLib string: the text is copied and the original freed. Null becomes "", so
// a failed PATH search can be tested with empty().
std::string take(char *s) {
  std::string r = s != nullptr ? s : "";
  g_free(s);
  return r;
}

// The mpiexec setting when filled in, else mpiexec on PATH; "" when missing.
std::string find_mpiexec() {
  const char *set = vemzo_mpiexec_path();
  // A setting that is filled in but unusable is an error; PATH is not tried instead, so another
  // MPI installation never replaces the chosen one unnoticed. Folders need their own test because
  // they usually carry execute permission too.
  if (set != nullptr && *set != '\0') {
    if (g_file_test(set, G_FILE_TEST_IS_EXECUTABLE) && !g_file_test(set, G_FILE_TEST_IS_DIR))
      return set;
    vemzo_errmsg_sprintf("mpi: the program %s (the mpiexec setting) cannot be run", set);
    return "";
  }
  std::string p = take(g_find_program_in_path("mpiexec"));
  if (p.empty())
    vemzo_errmsg_set("mpi: mpiexec was not found; install MPI or set the path to mpiexec in the "
                     "preferences");
  return p;
}

// vemzompi beside the running program (or in the build tree's cli folder
// beside its folder), else on PATH; "" when missing.
std::string find_vemzompi() {
  const std::string bindir = vemzo_bindir();
  // The names are appended without a separator, so the folder has to end in a slash: "/opt/v/bin/"
  // gives "/opt/v/bin/vemzompi", then "/opt/v/bin/../cli/vemzompi".
  for (const char *rel : {"vemzompi", "../cli/vemzompi"}) {
    std::string p = bindir + rel;
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_EXECUTABLE))
      return p;
  }
  std::string p = take(g_find_program_in_path("vemzompi"));
  if (p.empty())
    vemzo_errmsg_set("mpi: the program vemzompi was not found");
  return p;
}

// A private folder in the dot directory holding the run's files, removed
// with what it holds when the run ends, however it ends.
struct RunDir {
  std::string path;
  std::vector<std::string> files;
  // The files go first because g_rmdir removes only an empty folder. While path is empty no folder
  // was made, and nothing is removed.
  ~RunDir() {
    for (const std::string &f : files)
      g_remove(f.c_str());
    if (!path.empty())
      g_rmdir(path.c_str());
  }
  // The name is recorded before the file exists, so a file left by a failed write is removed too;
  // removing one that was never written does no harm.
  std::string file(const char *name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
};

// A string as a tolmo string literal.
std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    // Backslashes and double quotes would otherwise end or change the literal: a"b\c becomes
    // "a\"b\\c".
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// The source of every function that belongs to no package.
std::string function_sources() {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (prn == nullptr)
    return "";
  for (int i = 0; i < n_user_functions(); i++) {
    UserFunction *fn = get_user_function_by_index(i);
    if (fn != nullptr && vemzo_function_get_package(fn) == nullptr) {
      vemzo_function_print_code(fn, 2, prn);
      pputs(prn, "\n");
    }
  }
  std::string s = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  return s;
}

int write_private(const std::string &path, const std::string &text) {
  GError *gerr = nullptr;
  // The consistent mode writes a temporary file and renames it, so the path holds the whole script
  // or nothing. Mode 0600 keeps it readable by its owner only.
  if (!g_file_set_contents_full(path.c_str(), text.c_str(), (gssize)text.size(),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &gerr)) {
    vemzo_errmsg_sprintf("mpi: couldn't write %s: %s", path.c_str(), gerr->message);
    g_error_free(gerr);
    return E_FOPEN;
  }
  return 0;
}

// An option's whole-number value, at least 1.
int count_option(char letter, const char *word, int *n) {
  int err = 0;
  *n = get_optval_int(CMD_MPI, vemzo_opt(letter), &err);
  // Zero has to be refused here because vemzo_run_mpi_block uses 0 for an option that was not
  // given.
  if (err || *n < 1) {
    vemzo_errmsg_sprintf("mpi: --%s needs a whole number of at least 1", word);
    return E_INVARG;
  }
  return 0;
}

} // namespace

// Names are matched exactly, case included. An unknown or null name leaves the current variant as
// it was.
int set_mpi_variant(const char *name) {
  if (name != nullptr && strcmp(name, "OpenMPI") == 0) {
    g_variant = Variant::OpenMPI;
  } else if (name != nullptr && strcmp(name, "MPICH") == 0) {
    g_variant = Variant::MPICH;
  } else {
    vemzo_errmsg_sprintf("Unknown MPI variant '%s' (OpenMPI or MPICH)",
                         name != nullptr ? name : "");
    return E_INVARG;
  }
  return 0;
}

// Options, programs and the hosts file are checked before anything is written. Then the data and
// the script are put in a private folder, mpiexec is run on them, and its wait status becomes 0 or
// an error code.
int vemzo_run_mpi_block(const char **lines, int n, OptionFlags opt, Dataset *dset,
                        PrintBuffer *prn) {
  if (vemzo_mpi_ops() != nullptr) {
    // MPI does not start a job from inside a job
    vemzo_errmsg_set("mpi: an mpi block cannot run inside vemzompi; the script already runs in "
                     "every process");
    return E_INVARG;
  }
  int np = 0, threads = 0, err = 0;
  if ((opt & vemzo_opt('N')) && (err = count_option('N', "np", &np)) != 0)
    return err;
  if ((opt & vemzo_opt('T')) && (err = count_option('T', "omp-threads", &threads)) != 0)
    return err;
  std::string mpiexec = find_mpiexec();
  if (mpiexec.empty())
    return E_NOPROG;
  std::string vemzompi = find_vemzompi();
  if (vemzompi.empty())
    return E_NOPROG;
  std::string hosts;
  // An empty hosts string means no hosts option for mpiexec, either because L was given or because
  // no hosts file is set.
  if (!(opt & vemzo_opt('L')) && vemzo_mpi_hosts() != nullptr && *vemzo_mpi_hosts() != '\0') {
    hosts = vemzo_mpi_hosts();
    if (!g_file_test(hosts.c_str(), G_FILE_TEST_IS_REGULAR)) {
      vemzo_errmsg_sprintf("mpi: the MPI hosts file %s cannot be read", hosts.c_str());
      return E_FOPEN;
    }
  }

  // Declared before the folder is made, so that every return below cleans up through its
  // destructor.
  RunDir dir;
  std::string tmpl = std::string(vemzo_dotdir()) + "mpi-XXXXXX";
  // The template is changed in place, so tmpl holds the real name afterwards; dir.path gets it
  // only on success.
  if (g_mkdtemp_full(tmpl.data(), 0700) == nullptr) {
    vemzo_errmsg_sprintf("mpi: couldn't make a folder in %s: %s", vemzo_dotdir(),
                         g_strerror(errno));
    return E_FOPEN;
  }
  dir.path = tmpl;

  // Echo and messages stay off while the dataset is opened and the functions are defined, so this
  // preparation doesn't mix with the block's own output.
  std::string script = "set echo off\nset messages off\n";
  if (dset != nullptr && dset->series_count > 0 && dset->obs_count > 0) {
    std::string data = dir.file("data.vmdb");
    err = vemzo_write_vmdb(data.c_str(), nullptr, dset, 0, 1);
    if (err)
      return err;
    g_chmod(data.c_str(), 0600);
    script += "open " + quoted(data) + " --quiet\n";
  }
  if (opt & vemzo_opt('F'))
    script += function_sources();
  // the block runs with the caller's echo and messages
  script += vemzo_messages_on() ? "set messages on\n" : "";
  script += vemzo_echo_on() ? "set echo on\n" : "";
  for (int i = 0; i < n; i++) {
    // A null line becomes a blank one, which keeps the later lines in their places.
    script += lines[i] != nullptr ? lines[i] : "";
    script += '\n';
  }
  std::string path = dir.file("block.inp");
  if ((err = write_private(path, script)) != 0)
    return err;

  // Options for mpiexec must come before the program name; whatever follows it goes to vemzompi.
  // With OpenMPI, 4 processes and 2 threads the order is: mpiexec -n 4 -x OMP_NUM_THREADS=2
  // vemzompi -q block.inp.
  std::vector<std::string> args{mpiexec};
  if (!hosts.empty()) {
    args.push_back(g_variant == Variant::MPICH ? "-f" : "--hostfile");
    args.push_back(hosts);
  }
  // Without a count, mpiexec picks the number of processes itself.
  if (np > 0)
    args.insert(args.end(), {"-n", std::to_string(np)});
  if (threads > 0) {
    std::string t = std::to_string(threads);
    // MPICH takes the variable's name and value as two arguments, OpenMPI as one joined by "=".
    if (g_variant == Variant::MPICH)
      args.insert(args.end(), {"-genv", "OMP_NUM_THREADS", t});
    else
      args.insert(args.end(), {"-x", "OMP_NUM_THREADS=" + t});
  }
  args.push_back(vemzompi);
  args.push_back("-q");
  if (opt & vemzo_opt('S'))
    args.push_back("--single-rng");
  args.push_back(path);

  const char *wd = vemzo_workdir();
  if (wd == nullptr || !g_file_test(wd, G_FILE_TEST_IS_DIR))
    wd = nullptr;
  // These pointers borrow the strings in args, so args must not change until the child has ended.
  std::vector<const char *> argv;
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ChildRun run{};
  err = vemzo_run_child(argv.data(), wd, &run);
  int status = run.status;
  // The status is looked at only if the child could be run. Both a nonzero exit and death by a
  // signal count as failure.
  bool failed = err == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Q hides the output of a successful job only; after a failure it is printed anyway, as it may
  // hold the reason.
  if (prn != nullptr && run.output != nullptr && (!(opt & vemzo_opt('Q')) || failed || err)) {
    if (run.cut)
      pputs(prn, "(the first part of the MPI job's output was too long to keep)\n");
    pputs(prn, run.output);
  }
  vemzo_child_run_clear(&run);
  if (err)
    return err;
  if (failed) {
    // An exit status and a signal number are read from the wait status by different macros, each
    // valid only for its own kind of ending.
    if (WIFEXITED(status))
      vemzo_errmsg_sprintf("mpi: the MPI job ended with status %d", WEXITSTATUS(status));
    else
      vemzo_errmsg_sprintf("mpi: the MPI job was ended by signal %d", WTERMSIG(status));
    return E_EXTERNAL;
  }
  return 0;
}
