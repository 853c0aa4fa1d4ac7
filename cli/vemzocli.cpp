// vemzocli: the command-line program that runs tolmo scripts in batch, in run
// mode, as the editor's script runner (-x) and interactively with readline.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <libintl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>
#include <vemzo/vmdfile.h>

#include "cli/cli_core.h"
#include "cli/complete.h"

#define _(s) gettext(s)

namespace {

// CliMode bits, set by the options.
enum CliMode {
  OPT_BATCH = 0x1,
  OPT_HELP = 0x2,
  OPT_VERSION = 0x4,
  OPT_RUNIT = 0x8,
  OPT_DUMP = 0x80,
  OPT_QUIET = 0x200,
  OPT_ENGLISH = 0x400,
  OPT_MAKEPKG = 0x1000,
  OPT_INSTPKG = 0x2000,
  OPT_TOOL = 0x4001,
  OPT_NOPLOTS = 0x8000
};

enum PackageMode { PKG_NONE, PKG_MAKE, PKG_INSTALL };

bool debug_on = false;

// exec.pid: its path, and whether this process wrote it. Kept in plain
// arrays so the signal handler can use them.
char pid_path[4096] = "";
char pid_text[32] = "";
volatile sig_atomic_t pid_written = 0;

void debug_note(const char *fmt, const char *arg) {
  if (debug_on) {
    fputs("vemzocli: ", stderr);
    fprintf(stderr, fmt, arg);
    fputc('\n', stderr);
  }
}

void logo(int quiet) {
  printf("vemzocli %s\n", VEMZO_VERSION);
  if (!quiet) {
    printf("%s\n%s\n", _("The command-line program of the vemzo statistics system."),
           _("This is free software with ABSOLUTELY NO WARRANTY."));
  }
}

void usage(int err) {
  logo(0);
  fputs(_("\nYou may supply the name of a data file on the command line.\n"
          "Options:\n"
          " -b or --batch     Process a command script and exit.\n"
          " -r or --run       Run a script then hand control to command line.\n"
          " -m or --makepkg   Run a script and create a package from it.\n"
          " -i or --instpkg   Install a specified function package.\n"
          " -h or --help      Print this info and exit.\n"
          " -v or --version   Print version info and exit.\n"
          " -e or --english   Force use of English rather than translation.\n"
          " -q or --quiet     Print less verbose program information.\n"
          " -t or --tool      Operate silently.\n"
          " -n or --no-plots  Suppress production of plots.\n"
          "Example of batch mode usage:\n"
          " vemzocli -b myfile.inp > myfile.out\n"
          "Example of run mode usage:\n"
          " vemzocli -r myfile.inp\n"),
        stdout);
  fputs(_("\nSpecial batch-mode option:\n"
          " --scriptopt=<value> sets a scalar value, accessible to a script\n"
          " under the name \"scriptopt\"\n\n"),
        stdout);
  fflush(stdout);
  exit(err ? 1 : 0);
}

void noalloc(void) {
  fputs("Out of memory!\n", stderr);
  exit(1);
}

// Removes exec.pid when it still holds this process's id: another run may
// own the file by now. Only async-signal-safe calls, for the signal handler.
void remove_exec_pid_safe(void) {
  if (!pid_written)
    return;
  int fd = open(pid_path, O_RDONLY);
  if (fd >= 0) {
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    size_t len = strlen(pid_text);
    if (n == static_cast<ssize_t>(len) && memcmp(buf, pid_text, len) == 0)
      unlink(pid_path);
  }
  pid_written = 0;
}

void remove_exec_pid_at_exit(void) {
  remove_exec_pid_safe();
}

void exec_signal_handler(int sig) {
  remove_exec_pid_safe();
  signal(sig, SIG_DFL);
  raise(sig);
}

void write_exec_pid(void) {
  char *path = vemzo_make_dotpath("exec.pid");
  g_strlcpy(pid_path, path, sizeof pid_path);
  g_free(path);
  snprintf(pid_text, sizeof pid_text, "%ld\n", static_cast<long>(getpid()));
  // a stop signal waits until the file is in place and known to be ours
  sigset_t stops;
  sigset_t old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, &old);
  if (vemzo_write_file_private(pid_path, pid_text, strlen(pid_text), nullptr) == 0) {
    pid_written = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid_written)
    debug_note("wrote %s", pid_path);
  // a failure to write the file is not fatal: the run goes on without it
  vemzo_error_clear();
}

// Offers to write the session's output: a batch run of the session log by a
// copy of this program, its standard output going to the file named.
void maybe_save_session_output(void) {
  printf("%s", _("type a filename to store output (enter to quit): "));
  fflush(stdout);
  std::string answer;
  cli_read_answer_line(answer, 259);
  std::vector<char> buf(answer.begin(), answer.end());
  buf.push_back('\0');
  int err = 0;
  top_n_tail(buf.data(), buf.size(), &err);
  std::string name = buf.data();
  if (name.empty() || name == "q")
    return;

  std::string outpath =
      g_path_is_absolute(name.c_str()) ? name : std::string(vemzo_workdir()) + name;
  printf(_("writing session output to %s\n"), outpath.c_str());
  fflush(stdout);
  std::string prog = std::string(vemzo_bindir()) + "vemzocli";
  // the output replaces only a regular file the user may write
  if (vemzo_check_write_target(outpath.c_str()) != 0) {
    fprintf(stderr, "%s\n", vemzo_errmsg_get());
    vemzo_error_clear();
    return;
  }
  std::string tmpl = outpath + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = g_mkstemp_full(tmp.data(), O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "Couldn't write to %s: %s\n", outpath.c_str(), g_strerror(errno));
    return;
  }
  // started directly with an argument list: the name is only ever a file name
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
    execl(prog.c_str(), prog.c_str(), "-b", cli.cmdfile, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fd);
  int status = -1;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      g_rename(tmp.data(), outpath.c_str()) == 0) {
    printf("%s -b %s > %s\n", prog.c_str(), cli.cmdfile, outpath.c_str());
  } else {
    g_unlink(tmp.data());
    fprintf(stderr, "Couldn't write the session output to %s\n", outpath.c_str());
  }
}

void list_series(const Dataset *dset) {
  printf("Listing %d variables:\n", dset->series_count);
  int col = 0;
  for (int v = 0; v < dset->series_count; v++) {
    printf("%3d) %-12s", v, dset->series_names[v]);
    if (++col == 5) {
      putchar('\n');
      col = 0;
    }
  }
  if (col)
    putchar('\n');
  putchar('\n');
}

// Reads the data file named on the command line (a script is run instead).
// Returns 0, or 1 after a failure whose message has been printed.
int open_data_argument(const char *name, Dataset *dset, PrintBuffer *prn, std::string &runfile) {
  char path[FILENAME_MAX];
  g_strlcpy(path, name, sizeof path);
  g_strlcpy(cli.datafile, name, sizeof cli.datafile);
  int ftype = detect_filetype(path, vemzo_opt('P'));
  debug_note("data-file argument %s", path);
  if (ftype == VEMZO_FILE_SCRIPT) {
    runfile = path;
    cli.runit = 1;
    cli.datafile[0] = '\0';
    return 0;
  }
  int err = vemzo_read_data_file(path, ftype, dset, 0, prn);
  if (err) {
    errmsg(err, prn);
    if (err == E_FOPEN) {
      pprintf(prn, "the working folder is %s; the data folder is %sdata/\n", vemzo_workdir(),
              vemzo_home());
    }
    return 1;
  }
  cli.data_status = 1;
  return 0;
}

void set_up_locale(void) {
  setlocale(LC_ALL, "");
  // numbers in scripts and output keep the decimal point, whatever the locale
  g_setenv("LC_NUMERIC", "", TRUE);
  setlocale(LC_NUMERIC, "C");
  std::string localedir = std::string(vemzo_home()) + "locale";
  bindtextdomain("vemzo", localedir.c_str());
  bind_textdomain_codeset("vemzo", "UTF-8");
  textdomain("vemzo");
}

void force_language(int english) {
  const char *lang = getenv("VEMZO_LANG");
  if (english || (lang != nullptr && (strcmp(lang, "english") == 0 || strcmp(lang, "C") == 0))) {
    setlocale(LC_MESSAGES, "C");
  }
}

} // namespace

int main(int argc, char **argv) {
  set_up_locale();
  if (getenv("CLI_DEBUG") != nullptr)
    debug_on = true;

  Dataset *dataset = datainfo_new();
  if (dataset == nullptr)
    noalloc();

  int mode = 0;
  PackageMode pkgmode = PKG_NONE;
  double scriptopt = NAN;
  char filearg[512] = "";
  std::string runfile;
  int quiet = 0;
  int banner = 1;

  if (argc <= 1) {
    force_language(0);
    libvemzo_init();
    logo(0);
    cli_session_time();
  } else {
    for (int i = 1; i < argc; i++) {
      const char *a = argv[i];
      if (strcmp(a, "-e") == 0 || strncmp(a, "--english", 9) == 0) {
        mode |= OPT_ENGLISH;
      } else if (strcmp(a, "-b") == 0 || strncmp(a, "--batch", 7) == 0) {
        mode |= OPT_BATCH;
      } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
        mode |= OPT_HELP;
      } else if (strcmp(a, "-v") == 0 || strcmp(a, "--version") == 0) {
        mode |= OPT_VERSION;
      } else if (strcmp(a, "-r") == 0 || strncmp(a, "--run", 5) == 0) {
        mode |= OPT_RUNIT;
      } else if (strcmp(a, "-c") == 0 || strncmp(a, "--dump", 6) == 0) {
        mode |= OPT_DUMP;
      } else if (strcmp(a, "-q") == 0 || strcmp(a, "--quiet") == 0) {
        mode |= OPT_QUIET;
      } else if (strcmp(a, "-m") == 0 || strcmp(a, "--makepkg") == 0) {
        mode |= OPT_MAKEPKG;
      } else if (strcmp(a, "-i") == 0 || strcmp(a, "--instpkg") == 0) {
        mode |= OPT_INSTPKG;
      } else if (strcmp(a, "-t") == 0 || strcmp(a, "--tool") == 0) {
        mode |= OPT_TOOL;
      } else if (strcmp(a, "-n") == 0 || strcmp(a, "--no-plots") == 0) {
        mode |= OPT_NOPLOTS;
      } else if (strcmp(a, "-x") == 0 || strcmp(a, "--exec") == 0) {
        cli.gui_exec = 1;
        mode |= OPT_BATCH;
      } else if (strncmp(a, "--scriptopt=", 12) == 0) {
        scriptopt = atof(a + 12);
      } else if (a[0] == '-' && a[1] != '\0') {
        fprintf(stderr, "Bad option: %s\n", a);
        usage(1);
      } else if (filearg[0] == '\0') {
        if (strlen(a) >= sizeof filearg) {
          // a cut name could name another file: refuse it
          fprintf(stderr, "File name too long: %s\n", a);
          destroy_dataset(dataset);
          return 1;
        }
        g_strlcpy(filearg, a, sizeof filearg);
      }
    }
    if (incompatible_options(mode, OPT_BATCH | OPT_RUNIT | OPT_MAKEPKG | 0x30) ||
        incompatible_options(mode, OPT_MAKEPKG | OPT_INSTPKG)) {
      usage(1);
    }
    if (mode & OPT_HELP)
      usage(0);
    if (mode & OPT_VERSION) {
      logo(0);
      destroy_dataset(dataset);
      return 0;
    }
    if (mode & OPT_NOPLOTS)
      vemzo_set_no_plots(1);
    if (mode & (OPT_BATCH | OPT_RUNIT | OPT_MAKEPKG | OPT_INSTPKG)) {
      if (filearg[0] == '\0') {
        printf("No filename given\n");
        usage(1);
      }
      if (mode & OPT_BATCH) {
        cli.batch = 1;
        if (strcmp(filearg, "-") == 0) {
          cli.batch_stdin = 1;
          quiet = 1;
        } else {
          runfile = filearg;
        }
      } else if (mode & OPT_MAKEPKG) {
        runfile = filearg;
        cli.batch = 1;
        pkgmode = PKG_MAKE;
        banner = 0;
      } else if (mode & OPT_INSTPKG) {
        runfile = filearg;
        cli.batch = 1;
        pkgmode = PKG_INSTALL;
        banner = 0;
      } else {
        runfile = filearg;
        cli.runit = 1;
      }
    }
    if ((mode & OPT_TOOL) == OPT_TOOL) {
      vemzo_set_tool_mode(1);
      banner = 0;
    } else if (mode & OPT_QUIET) {
      quiet = 1;
    }
    force_language(mode & OPT_ENGLISH ? 1 : 0);
    libvemzo_init();
    vemzo_error_clear();
    if (cli.gui_exec) {
      printf("vemzo %s %s\n\n", VEMZO_VERSION, cli_time_text("%Y-%m-%d %H:%M:%S").c_str());
    } else if (banner) {
      logo(quiet);
      if (!quiet)
        cli_session_time();
    }
  }
  fflush(stdout);

  int err = 0;
  CliSession cs;
  if (!cli_session_open_output(cs))
    noalloc();
  PrintBuffer *prn = cs.prn;
  char *line = cs.line;

  auto give_up = [&]() {
    vemzo_print_destroy(prn);
    free(line);
    destroy_dataset(dataset);
    libvemzo_cleanup();
    return 1;
  };

  // the data file comes first: a file that cannot be read leaves an
  // earlier session log as it was
  if (!(mode & (OPT_BATCH | OPT_RUNIT | OPT_MAKEPKG | OPT_INSTPKG)) && filearg[0] != '\0') {
    if (open_data_argument(filearg, dataset, prn, runfile))
      return give_up();
  }

  if (!cli.batch) {
    const char *workdir = vemzo_workdir();
    g_mkdir_with_parents(workdir, 0755);
    g_snprintf(cli.cmdfile, sizeof cli.cmdfile, "%ssession.inp", workdir);
    // private: the log holds every command the user typed
    cli.cmdprn = vemzo_print_new_with_private_filename(cli.cmdfile, &err);
    if (cli.cmdprn == nullptr) {
      errmsg(err, prn);
      return give_up();
    }
    if (cli.data_status)
      pprintf(cli.cmdprn, "open %s\n", filearg);
  }

  if (!cli_session_start_exec(cs))
    noalloc();
  ExecState &state = cs.state;
  if (cli.data_status)
    list_series(dataset);
  if (std::isfinite(scriptopt))
    vemzo_scalar_add("scriptopt", scriptopt);

  if (!cli.batch) {
    pputs(prn, "\n\"help\" gives a list of commands\n");
    cli.fb = stdin;
    if (!cli.data_status && !cli.runit)
      pputs(prn, "Type \"open filename\" to open a data set\n");
  } else if (cli.batch_stdin) {
    cli.fb = stdin;
  }
  vemzo_print_flush(prn);

  if (cli.gui_exec) {
    // the handlers are in place before the file exists, so a stop that
    // comes at once still removes it
    atexit(remove_exec_pid_at_exit);
    signal(SIGTERM, exec_signal_handler);
    signal(SIGINT, exec_signal_handler);
    signal(SIGHUP, exec_signal_handler);
    write_exec_pid();
  }

  cli.progname = "vemzocli";
  if (!cli.batch) {
    initialize_readline(dataset);
    cli.read_interactive = rl_gets;
    cli.session_end = maybe_save_session_output;
    cli.function_started = cli_note_function;
  }

  int halted = 0;
  if (cli.batch || cli.runit) {
    cli.runit = 0;
    if (!runfile.empty() && pkgmode != PKG_INSTALL) {
      err = cli_run_first_script(cs, dataset, runfile.c_str(), cli.gui_exec != 0, cli.cmdprn);
      if (err && cli.fb == nullptr)
        halted = 1;
    }
  }

  if (!halted)
    err = cli_main_loop(&state, dataset, &halted);

  if (!err && !halted) {
    err = vemzo_if_state_check(0);
    if (err)
      errmsg(err, prn);
  }
  if (!err && !halted && pkgmode != PKG_NONE) {
    std::string pline;
    if (pkgmode == PKG_MAKE) {
      char vpk[FILENAME_MAX];
      switch_ext(vpk, runfile.c_str(), "vpk");
      // a name with a blank is quoted, as the run line quotes the script's
      pline =
          strchr(vpk, ' ') ? std::string("makepkg \"") + vpk + "\"" : std::string("makepkg ") + vpk;
    } else {
      // a path names a file (it has a folder part, or is a package file that
      // exists); anything else is the name of a package on the server
      bool is_path = strchr(filearg, '/') != nullptr ||
                     ((has_suffix(filearg, ".vpk") || has_suffix(filearg, ".zip")) &&
                      vemzo_file_exists(filearg));
      std::string target = strchr(filearg, ' ') ? std::string("\"") + filearg + "\"" : filearg;
      pline = "pkg install " + target + (is_path ? " --local" : "");
    }
    debug_note("package step: %s", pline.c_str());
    g_strlcpy(line, pline.c_str(), VEMZO_MAXLINE);
    err = cli_exec_line(&state, dataset, cli.cmdprn);
  }

  vemzo_print_flush(prn);
  if (!cli.batch)
    finish_readline();
  cli_session_cleanup(cs, dataset);
  remove_exec_pid_safe();
  return (err || halted) ? 1 : 0;
}
