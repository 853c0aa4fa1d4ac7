// Foreign-language blocks: the program text with what each language needs to
// reach vemzo (data in, matrices back), written privately, run by the
// language's own program without a shell, and removed afterwards.
#include "vemzo/foreign.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "vemzo/childrun.h"
#include "vemzo/command.h"
#include "vemzo/corepaths.h"
#include "vemzo/csvfile.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

#include "libvemzo/foreign_internal.h"

namespace {

// One row for each language a block can be in. The run finds its row by code and takes from it the
// program to look for and the suffix of the script; the script's contents are chosen by switches
// on the same code in script_head, csv_style and data_loader. A new language therefore needs a row
// here and cases there, and perhaps its own arguments in vemzo_run_foreign_block.
struct LangInfo {
  int lang;
  const char *name;
  const char *suffix;  // of the script file
  const char *setting; // the settings key of the program's path
  const char *label;   // that setting's description
  const char *(*configured)(void);
  // Looked up only if no path is configured.
  const char *on_path; // the program's usual name on PATH
};

const LangInfo langs[] = {
    {FOREIGN_R, "R", ".R", "Rbin", "Path to R.exe", vemzo_rbin_path, "Rscript"},
    {FOREIGN_OX, "Ox", ".ox", "ox", "Path to oxl executable", vemzo_oxl_path, "oxl"},
    {FOREIGN_OCTAVE, "Octave", ".m", "octave", "Path to octave executable", vemzo_octave_path,
     "octave"},
    {FOREIGN_STATA, "Stata", ".do", "stata", "Path to Stata executable", vemzo_stata_path, "stata"},
    {FOREIGN_PYTHON, "Python", ".py", "python", "Path to Python executable", vemzo_python_path,
     "python3"},
    {FOREIGN_JULIA, "Julia", ".jl", "julia", "Path to Julia executable", vemzo_julia_path, "julia"},
    // Dynare runs under Octave: its program is Octave's
    {FOREIGN_DYNARE, "Dynare", ".mod", "octave", "Path to octave executable", vemzo_octave_path,
     "octave"},
};

// The pointer goes into the static table, so it stays valid and is not freed. NULL means an
// unknown code, which callers must check for.
const LangInfo *lang_info(int lang) {
  for (const LangInfo &l : langs) {
    if (l.lang == lang) {
      return &l;
    }
  }
  return nullptr;
}

// A path as a string literal of a language with C-like escapes; Julia also
// interpolates '$'.
std::string c_string(const std::string &s, bool dollar) {
  // With dollar set, a$b becomes "a\$b" for Julia. Python has no such escape and would keep the
  // backslash in the path, so the flag has to stay off there.
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"' || (dollar && c == '$')) {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// Stata's compound quotes take any text but their own closing pair.
std::string stata_string(const std::string &s) {
  return "`\"" + s + "\"'";
}

// Octave's single-quoted strings take no escapes; a quote is doubled.
std::string octave_string(const std::string &s) {
  // For example it's becomes 'it''s', while a backslash stays as it is.
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

std::string python_prelude(const std::string &dotdir) {
  // The order of the conversions matters: tolist() comes first because on a numpy scalar it gives
  // a bare number, which the next test then wraps. So 5 is written as a 1 by 1 matrix and [1, 2,
  // 3] as three rows of one column. The mode given to os.open applies only to a file being
  // created, hence the chmod for one that exists. repr of a float reads back to the same value.
  // The imports carry a _vemzo prefix to keep clear of names in the user's block.
  return "import csv as _vemzo_csv\n"
         "import math as _vemzo_math\n"
         "import os as _vemzo_os\n"
         "vemzo_dotdir = " +
         c_string(dotdir, false) +
         "\n"
         "def vemzo_export(M, fname):\n"
         "    \"\"\"Writes M (rows of numbers, a list of numbers as a column, a number,\n"
         "    or anything with tolist()) to fname.mat in the dot directory.\"\"\"\n"
         "    if hasattr(M, 'tolist'):\n"
         "        M = M.tolist()\n"
         "    if not isinstance(M, (list, tuple)):\n"
         "        M = [[M]]\n"
         "    rows = [list(r) if isinstance(r, (list, tuple)) else [r] for r in M]\n"
         "    ncol = len(rows[0]) if rows else 0\n"
         "    if any(len(r) != ncol for r in rows):\n"
         "        raise ValueError('vemzo_export: the rows differ in length')\n"
         "    if not fname.endswith('.mat'):\n"
         "        fname += '.mat'\n"
         "    path = _vemzo_os.path.join(vemzo_dotdir, _vemzo_os.path.basename(fname))\n"
         "    fd = _vemzo_os.open(path, _vemzo_os.O_WRONLY | _vemzo_os.O_CREAT | "
         "_vemzo_os.O_TRUNC, 0o600)\n"
         "    _vemzo_os.chmod(path, 0o600)\n"
         "    with _vemzo_os.fdopen(fd, 'w') as f:\n"
         "        f.write('%d\\t%d\\n' % (len(rows), ncol))\n"
         "        for r in rows:\n"
         "            f.write('\\t'.join(repr(float(x)) for x in r) + '\\n')\n";
}

// The lines that read the CSV at path into vemzodata (a dict of columns),
// vemzo_varnames and vemzo_obs (the observation labels).
std::string python_loader(const std::string &path) {
  // Relies on the label column that csv_style asks for in Python's case. With a header of a label
  // field, x and y, names is [x, y], and the values of x, number 0 in names, come from field 1 of
  // each row. Empty fields and "NA" become nan.
  return "def _vemzo_load(path):\n"
         "    with open(path, newline='') as f:\n"
         "        rows = list(_vemzo_csv.reader(f))\n"
         "    names = rows[0][1:]\n"
         "    def num(s):\n"
         "        return float('nan') if s in ('', 'NA') else float(s)\n"
         "    data = {n: [num(r[i + 1]) for r in rows[1:]] for i, n in enumerate(names)}\n"
         "    return data, names, [r[0] for r in rows[1:]]\n"
         "vemzodata, vemzo_varnames, vemzo_obs = _vemzo_load(" +
         c_string(path, false) + ")\n";
}

// The folder is written into the function body a second time because an Octave function does not
// see the script's variables. The umask is put back straight after fopen, so files the user's code
// creates later are not affected. Each row is written as its first value and then the rest with a
// tab before each value: 1, 2, 3 gives 1\t2\t3.
std::string octave_prelude(const std::string &dotdir) {
  // a script file that defines functions must not start with one
  return "1;\n"
         "vemzo_dotdir = " +
         octave_string(dotdir) +
         ";\n"
         "function vemzo_export(M, fname)\n"
         "  if isempty(regexp(fname, '\\.mat$', 'once'))\n"
         "    fname = [fname '.mat'];\n"
         "  end\n"
         "  [~, base, ext] = fileparts(fname);\n"
         "  old = umask(0077);\n"
         "  fd = fopen(fullfile(" +
         octave_string(dotdir) +
         ", [base ext]), 'w');\n"
         "  umask(old);\n"
         "  if fd < 0\n"
         "    error('vemzo_export: cannot write %s', fname);\n"
         "  end\n"
         "  fprintf(fd, '%d\\t%d\\n', rows(M), columns(M));\n"
         "  for i = 1:rows(M)\n"
         "    fprintf(fd, '%.17g', M(i, 1));\n"
         "    fprintf(fd, '\\t%.17g', M(i, 2:end));\n"
         "    fprintf(fd, '\\n');\n"
         "  end\n"
         "  fclose(fd);\n"
         "end\n";
}

std::string julia_prelude(const std::string &dotdir) {
  // A number becomes a 1 by 1 matrix and a vector a single column, so that size(M, 2) and M[i, :]
  // work for them all. The file is created and restricted by touch and chmod before any value is
  // written to it.
  return "const vemzo_dotdir = " + c_string(dotdir, true) +
         "\n"
         "function vemzo_export(M, fname)\n"
         "  M = M isa Number ? fill(Float64(M), 1, 1) : M isa AbstractVector ? "
         "reshape(collect(M), :, 1) : M\n"
         "  endswith(fname, \".mat\") || (fname *= \".mat\")\n"
         "  path = joinpath(vemzo_dotdir, basename(fname))\n"
         "  touch(path)\n"
         "  chmod(path, 0o600)\n"
         "  open(path, \"w\") do io\n"
         "    println(io, size(M, 1), \"\\t\", size(M, 2))\n"
         "    for i in 1:size(M, 1)\n"
         "      println(io, join([string(Float64(x)) for x in M[i, :]], \"\\t\"))\n"
         "    end\n"
         "  end\n"
         "end\n";
}

std::string ox_prelude(const std::string &dotdir) {
  // The slash is put inside the literal because Ox's ~ simply joins the two strings: a folder /d
  // and the name b give /d/b.mat.
  return "#include <oxstd.h>\n"
         "vemzo_export(const M, const fname) {\n"
         "  decl f = fname;\n"
         "  if (strfind(f, \".mat\") < 0) f = f ~ \".mat\";\n"
         "  return savemat(" +
         c_string(dotdir + "/", false) + " ~ f, M);\n}\n";
}

// The CSV the language's loader reads: the missing-value text each reads
// as missing, and whether observation labels come first.
struct CsvStyle {
  const char *na;
  int obs_column;
};

// Has to agree with data_loader. Python's loader turns "NA" into nan and drops the first column as
// labels; Julia's reads every field as Float64, for which "NaN" parses and "NA" would not; a lone
// dot is Stata's own missing value.
CsvStyle csv_style(int lang) {
  switch (lang) {
  case FOREIGN_PYTHON:
    return {"NA", 1};
  case FOREIGN_JULIA:
    return {"NaN", 0};
  case FOREIGN_STATA:
    return {".", 0};
  default:
    return {"", 0}; // Octave and Ox read an empty field as missing
  }
}

std::string data_loader(int lang, const std::string &csv) {
  switch (lang) {
  case FOREIGN_PYTHON:
    return python_loader(csv);
  case FOREIGN_OCTAVE:
    // dlmread counts rows and columns from 0, so 1, 0 skips the header line and keeps the first
    // column. The names are then read from that header through a second opening of the file, whose
    // handle is not kept; fclose('all') is what closes it.
    return "vemzodata = dlmread(" + octave_string(csv) +
           ", ',', 1, 0, 'emptyvalue', NaN);\n"
           "vemzo_varnames = strsplit(fgetl(fopen(" +
           octave_string(csv) + ")), ',');\nfclose('all');\n";
  case FOREIGN_JULIA:
    // With header=true readdlm returns a pair, the matrix and the header row, which is taken apart
    // into the two variables.
    return "using DelimitedFiles\n"
           "vemzodata, vemzo_varnames = readdlm(" +
           c_string(csv, true) + ", ',', Float64, header=true)\n";
  case FOREIGN_STATA:
    return "import delimited using " + stata_string(csv) + ", clear\n";
  case FOREIGN_OX:
    // A function rather than a variable: the block's own code calls vemzo_data() to get the
    // matrix, and the file is read at that call.
    return "vemzo_data() {\n  return loadmat(" + c_string(csv, false) + ");\n}\n";
  // R does not come this way, since r_send_data appends its own loading lines, and script_head
  // refuses data for Dynare earlier.
  default:
    return "";
  }
}

// Removes path and, for a folder (never followed through a link), all it
// holds.
void remove_tree(const std::string &path) {
  GStatBuf st;
  // lstat describes a link itself and not its target, so a link to a folder goes to the g_remove
  // branch and only the link disappears.
  if (g_lstat(path.c_str(), &st) != 0) {
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    GDir *d = g_dir_open(path.c_str(), 0, nullptr);
    if (d != nullptr) {
      const char *name;
      // g_dir_read_name leaves out "." and "..", without which the recursion would climb out of
      // the folder. The contents must go first because g_rmdir removes only an empty folder.
      while ((name = g_dir_read_name(d)) != nullptr) {
        remove_tree(path + G_DIR_SEPARATOR_S + name);
      }
      g_dir_close(d);
    }
    g_rmdir(path.c_str());
  } else {
    g_remove(path.c_str());
  }
}

// The mode is set explicitly after a successful write, so the file ends up readable and writable
// by its owner only. Used for the script and for Dynare's model.
int write_private(const std::string &path, const std::string &text) {
  int err = vemzo_write_file_private(path.c_str(), text.data(), text.size(), nullptr);
  if (!err) {
    g_chmod(path.c_str(), 0600);
  }
  return err;
}

// The count-first list of series to send: the named list, or NULL for all.
int list_to_send(const char *datalist, const LangInfo *li, const int **list) {
  *list = nullptr;
  if (datalist == nullptr || *datalist == '\0') {
    return 0;
  }
  *list = get_list_by_name(datalist);
  // The list stays the property of the named-list store; it is only borrowed here and not freed.
  if (*list == nullptr) {
    vemzo_errmsg_sprintf("foreign --send-data=%s: no list of that name", datalist);
    return E_UNKVAR;
  }
  // Element 0 holds the number of series, so a list that exists but has no members is {0}. It gets
  // an error of its own, different from that for an unknown name.
  if ((*list)[0] == 0) {
    vemzo_errmsg_sprintf("foreign --send-data=%s: the list is empty: no data to send to %s",
                         datalist, li->name);
    return E_DATA;
  }
  return 0;
}

// The text of the script (without the user's lines) and the data file.
int script_head(const LangInfo *li, OptionFlags opt, const Dataset *dset, const char *datalist,
                const std::string &dir, std::string *head) {
  const std::string dotdir = vemzo_dotdir();
  const bool send = (opt & vemzo_opt('D')) != 0;
  // This and the option checks below come before any file is written, so a refused combination
  // leaves only the empty run folder for the caller to remove.
  if (send && li->lang == FOREIGN_DYNARE) {
    vemzo_errmsg_set("foreign language=Dynare --send-data: sending data to Dynare is not "
                     "available yet");
    return E_NOTIMP;
  }
  if ((opt & vemzo_opt('F')) && li->lang != FOREIGN_R) {
    vemzo_errmsg_sprintf("foreign --frame: this option applies to R only, not to %s", li->name);
    return E_BADOPT;
  }
  if ((opt & vemzo_opt('F')) && !send) {
    vemzo_errmsg_set("foreign --frame: this option goes with --send-data");
    return E_BADOPT;
  }
  const int *list = nullptr;
  // The list name is looked up only if data are to be sent; without option D it is ignored, even
  // if no such list exists.
  int err = send ? list_to_send(datalist, li, &list) : 0;
  if (err) {
    return err;
  }
  // Also the guard against a NULL dataset: a block that sends nothing may run without one, but the
  // CSV writers below are reached only with data present.
  if (send && (dset == nullptr || dset->series_count <= 1 || dset->obs_count <= 0)) {
    vemzo_errmsg_sprintf("There are no data to send to %s", li->name);
    return E_NODATA;
  }
  // Lies inside the run's folder, so it is removed together with the script.
  const std::string csv = dir + "/vemzo_data.csv";
  switch (li->lang) {
  case FOREIGN_R:
    *head = vforeign::r_prelude();
    if (send) {
      // Writes the CSV and appends the loading lines in one step, which is why R is left out of
      // the common CSV code further down.
      err = vforeign::r_send_data(csv, list, dset, opt, head);
    }
    break;
  case FOREIGN_PYTHON:
    *head = python_prelude(dotdir);
    break;
  case FOREIGN_OCTAVE:
    *head = octave_prelude(dotdir);
    break;
  case FOREIGN_JULIA:
    *head = julia_prelude(dotdir);
    break;
  case FOREIGN_OX:
    *head = ox_prelude(dotdir);
    break;
  case FOREIGN_STATA:
    // Stata runs in the run's folder, where its log goes: the user's files
    // are found from the working folder
    if (g_file_test(vemzo_workdir(), G_FILE_TEST_IS_DIR)) {
      *head = "cd " + stata_string(vemzo_workdir()) + "\n";
    }
    break;
  default:
    // Dynare's case: the user's lines are a model file, which must not begin with another
    // language's definitions.
    head->clear();
    break;
  }
  // The style and the loader are both picked by the same language code, and the loading lines
  // follow the prelude only once the file exists.
  if (send && li->lang != FOREIGN_R && !err) {
    CsvWriteSettings cs;
    csv_write_settings_default(&cs);
    const CsvStyle style = csv_style(li->lang);
    cs.delimiter = ',';
    cs.decpoint = '.';
    cs.na_string = style.na;
    cs.obs_column = style.obs_column;
    cs.digits = 17;
    err = write_csv_file(csv.c_str(), list, dset, &cs);
    if (!err) {
      *head += data_loader(li->lang, csv);
    }
  }
  // Covers the file from either writer, R's or the common one.
  if (!err && send) {
    g_chmod(csv.c_str(), 0600);
  }
  return err;
}

// The block's lines as one text, the indentation they all share removed:
// blocks are written indented inside tolmo scripts, and Python takes an
// indented first line for an error.
std::string dedented_block(const char **lines, int n) {
  // The first line that is not blank supplies the starting prefix and each later one can only
  // shorten it. With lines indented by four and six spaces the prefix is four spaces, so the
  // second keeps two and its nesting survives.
  std::string common;
  bool first = true;
  for (int i = 0; i < n; i++) {
    const char *l = lines[i] != nullptr ? lines[i] : "";
    size_t w = strspn(l, " \t");
    if (l[w] == '\0') {
      continue; // blank lines do not count
    }
    if (first) {
      common.assign(l, w);
      first = false;
    } else {
      size_t k = 0;
      // Compared character by character: a line indented by a tab and one indented by spaces share
      // nothing, and then no indentation is removed.
      while (k < common.size() && k < w && common[k] == l[k]) {
        k++;
      }
      common.resize(k);
    }
  }
  std::string s;
  for (int i = 0; i < n; i++) {
    const char *l = lines[i] != nullptr ? lines[i] : "";
    // Lines with text start with the common prefix by construction. The other branch is for blank
    // lines that do not: two spaces under a prefix of four become an empty line.
    s += strncmp(l, common.c_str(), common.size()) == 0 ? l + common.size() : l + strspn(l, " \t");
    s += '\n';
  }
  return s;
}

} // namespace

// Matches regardless of ASCII case, so "python" finds "Python". 0 stands for no match and for a
// NULL name, so callers can test the result directly.
int foreign_lang_from_name(const char *name) {
  if (name == nullptr) {
    return 0;
  }
  for (const LangInfo &l : langs) {
    if (g_ascii_strcasecmp(name, l.name) == 0) {
      return l.lang;
    }
  }
  return 0;
}

// Points to the table's own text, which must not be freed; NULL for an unknown code.
const char *foreign_lang_name(int lang) {
  const LangInfo *li = lang_info(lang);
  return li != nullptr ? li->name : nullptr;
}

// Returns a path the caller frees, or NULL with an error message. R goes through
// vemzo_rscript_path, because blocks are run by Rscript, which is looked for beside the configured
// R program.
char *foreign_program_path(int lang) {
  const LangInfo *li = lang_info(lang);
  if (li == nullptr) {
    vemzo_errmsg_sprintf("foreign: unknown language code %d", lang);
    return nullptr;
  }
  if (lang == FOREIGN_R) {
    char *p = vemzo_rscript_path();
    if (p == nullptr) {
      vemzo_errmsg_set("R: program missing: Rscript was not found; install R or fill in the "
                       "setting \"Path to R.exe\" (Rbin)");
    }
    return p;
  }
  const char *conf = li->configured();
  // A configured program that cannot be run is an error, not a reason to try PATH: the user would
  // otherwise get a different installation from the one chosen.
  if (conf != nullptr && *conf != '\0') {
    if (check_for_program(conf)) {
      // A value with a slash is taken as a path and copied; a bare name such as octave is resolved
      // through PATH to the file itself.
      return strchr(conf, '/') != nullptr ? g_strdup(conf) : g_find_program_in_path(conf);
    }
    vemzo_errmsg_sprintf("%s: program missing: '%s' (the setting \"%s\", %s) cannot be run",
                         li->name, conf, li->label, li->setting);
    return nullptr;
  }
  char *p = g_find_program_in_path(li->on_path);
  if (p == nullptr) {
    vemzo_errmsg_sprintf("%s: program missing: '%s' is not on PATH; install it or fill in the "
                         "setting \"%s\" (%s)",
                         li->name, li->on_path, li->label, li->setting);
  }
  return p;
}

// On success *files is a NULL-terminated array to be passed to foreign_remove_files, and *fname,
// if asked for, a string the caller frees. On failure both are NULL and nothing is left for the
// caller to clean up.
int write_vemzo_foreign_script(const char *buf, int lang, OptionFlags opt, const Dataset *dset,
                               const char *datalist, char **fname, char ***files) {
  if (fname != nullptr) {
    *fname = nullptr;
  }
  if (files == nullptr) {
    vemzo_errmsg_set("write_vemzo_foreign_script: no place for the names of the files written");
    return E_INVARG;
  }
  *files = nullptr;
  // Has to come before the table lookup, so that the suffix, the checks and the script's contents
  // all follow Dynare's row.
  if (lang == FOREIGN_OCTAVE && (opt & vemzo_opt('Y'))) {
    lang = FOREIGN_DYNARE;
  }
  const LangInfo *li = lang_info(lang);
  if (li == nullptr) {
    vemzo_errmsg_sprintf("foreign: unknown language code %d", lang);
    return E_INVARG;
  }
  // one private folder holds the run's files, whose names are then plain
  // (Dynare needs a model name that is a word) and which go together
  char *tmpl = vemzo_make_dotpath("foreign_XXXXXX");
  // g_mkdtemp_full replaces the XXXXXX in tmpl itself, so afterwards tmpl holds the real folder
  // name; mode 0700 keeps other users out. The message is built before g_free so that errno is
  // still that of the failed call.
  if (tmpl == nullptr || g_mkdtemp_full(tmpl, 0700) == nullptr) {
    vemzo_errmsg_sprintf("Couldn't make a private folder for the %s run: %s", li->name,
                         g_strerror(errno));
    g_free(tmpl);
    return E_FOPEN;
  }
  const std::string dir = tmpl;
  g_free(tmpl);
  std::string head;
  int err = script_head(li, opt, dset, datalist, dir, &head);
  std::string script = dir + "/vemzo_block" + li->suffix;
  if (!err) {
    // The prelude and loader stand before the user's lines, which may call vemzo_export or use the
    // data from the first line on. A NULL buf gives a script of these alone.
    std::string text = head + (buf != nullptr ? buf : "");
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
    }
    if (lang == FOREIGN_DYNARE) {
      // Octave runs Dynare on the model written beside its driver
      err = write_private(dir + "/vemzo_model.mod", text);
      // From here on text is no longer the model but the Octave driver, which checks for Dynare,
      // changes into the run's folder and names the model there. The write below stores it as the
      // script to run.
      if (!err) {
        text = "if exist('dynare') == 0\n"
               "  error('Dynare was not found by Octave: add its folder to Octave''s path');\n"
               "end\n"
               "cd(" +
               octave_string(dir) + ");\ndynare vemzo_model noclearall\n";
      }
    }
    if (!err) {
      err = write_private(script, text);
    }
  }
  // Removing the folder takes with it whatever was already written, such as the CSV or the model.
  if (err) {
    remove_tree(dir);
    return err;
  }
  // The array below has a single entry, the folder, because removing that removes all the run's
  // files.
  if (fname != nullptr) {
    *fname = g_strdup(script.c_str());
  }
  *files = g_new0(char *, 2);
  (*files)[0] = g_strdup(dir.c_str());
  return 0;
}

// Deletes the files and also frees the array with its strings, so the pointer must not be used
// again. NULL is accepted.
void foreign_remove_files(char **files) {
  if (files == nullptr) {
    return;
  }
  for (char **p = files; *p != nullptr; p++) {
    remove_tree(*p);
  }
  g_strfreev(files);
}

int vemzo_run_foreign_block(int lang, const char **lines, int n, OptionFlags opt,
                            const char *datalist, const Dataset *dset, PrintBuffer *prn) {
  const LangInfo *li = lang_info(lang);
  if (li == nullptr) {
    vemzo_errmsg_sprintf("foreign: unknown language code %d", lang);
    return E_INVARG;
  }
  // Looked up before anything is written, so a missing program leaves no folder behind.
  char *prog = foreign_program_path(lang);
  if (prog == nullptr) {
    return E_NOPROG;
  }
  const std::string program = prog;
  g_free(prog);
  char *script = nullptr;
  char **files = nullptr;
  std::string body = dedented_block(lines, n);
  int err = write_vemzo_foreign_script(body.c_str(), lang, opt, dset, datalist, &script, &files);
  if (err) {
    return err;
  }
  const std::string path = script;
  g_free(script);

  // The script lies directly in the run's folder, so its parent is that folder, which Stata needs
  // below as working folder and for its log.
  char *dirp = g_path_get_dirname(path.c_str());
  const std::string dir = dirp;
  g_free(dirp);
  // Each element reaches the program as one argument, without a shell in between, so paths with
  // spaces need no quoting.
  std::vector<std::string> args{program};
  switch (lang) {
  case FOREIGN_R:
    args.insert(args.end(), {"--vanilla", path});
    break;
  // With option Y the code here is still FOREIGN_OCTAVE although the script is Dynare's driver;
  // both cases must therefore keep the same arguments.
  case FOREIGN_OCTAVE:
  case FOREIGN_DYNARE:
    // without --no-history Octave 7 ends with an error message on a pipe
    args.insert(args.end(), {"-q", "--no-gui", "--no-history", "--no-window-system", path});
    break;
  case FOREIGN_STATA:
    // In batch mode (-b) Stata writes its output to a log named after the do-file in the folder it
    // was started in, hence the vemzo_block.log read after the run.
    args.insert(args.end(), {"-q", "-b", "do", path});
    break;
  default:
    args.push_back(path);
    break;
  }
  // Shows the script as it will run, prelude and loader included. This has to happen before the
  // folder is removed.
  if (opt & vemzo_opt('V')) {
    char *text = nullptr;
    if (g_file_get_contents(path.c_str(), &text, nullptr, nullptr) && prn != nullptr) {
      pprintf(prn, "%s script %s:\n%s\n", li->name, path.c_str(), text);
    }
    g_free(text);
  }
  // the program runs in the working folder, where the user's files are;
  // Stata in the run's folder, where its batch log goes (the do-file
  // changes into the working folder first)
  const char *wd = vemzo_workdir();
  if (wd == nullptr || !g_file_test(wd, G_FILE_TEST_IS_DIR)) {
    wd = nullptr;
  }
  if (lang == FOREIGN_STATA) {
    wd = dir.c_str();
  }
  // Holds pointers into the strings of args, so args must not change from here until the child has
  // been run. The closing nullptr marks the end of the list.
  std::vector<const char *> argv;
  for (const std::string &a : args) {
    argv.push_back(a.c_str());
  }
  argv.push_back(nullptr);
  ChildRun r;
  err = vemzo_run_child(argv.data(), wd, &r);
  // Copied by length into a string of its own, so that Stata's log can be added to it.
  std::string output(r.output, r.len);
  // The log lies in the run's folder and so must be read before the files are removed. If there is
  // none, the output stays as captured.
  if (lang == FOREIGN_STATA && !err) {
    char *log = nullptr;
    if (g_file_get_contents((dir + "/vemzo_block.log").c_str(), &log, nullptr, nullptr)) {
      output += log;
      output += '\n';
    }
    g_free(log);
  }
  // Done before the result is judged, so the files go whether the program succeeded, failed or was
  // stopped.
  foreign_remove_files(files);

  // Set only if the program itself ended badly. It overrides option Q below, so a quiet block
  // still shows its output when it fails; a stop by the user does not set it.
  bool failed = false;
  if (err == E_STOP) {
    vemzo_errmsg_sprintf("%s: stopped by the user", li->name);
  } else if (!err && WIFSIGNALED(r.status)) {
    vemzo_errmsg_sprintf("%s was ended by signal %d", li->name, WTERMSIG(r.status));
    err = E_EXTERNAL;
    failed = true;
  } else if (!err && WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) {
    vemzo_errmsg_sprintf("%s reported an error (exit status %d)", li->name, WEXITSTATUS(r.status));
    err = E_EXTERNAL;
    failed = true;
  }
  if (prn != nullptr && (!(opt & vemzo_opt('Q')) || failed) && !output.empty()) {
    if (r.cut) {
      pputs(prn, "[The output was longer than 8 MB: only its last part is shown.]\n");
    }
    // Programs may print bytes that are not UTF-8, and output that was cut can begin in the middle
    // of a character. Such bytes are replaced, so the print buffer gets valid text.
    char *valid = g_utf8_make_valid(output.data(), static_cast<gssize>(output.size()));
    pputs(prn, valid);
    if (output.back() != '\n') {
      pputc(prn, '\n');
    }
    g_free(valid);
  }
  // Comes last because r.status and r.cut are still read above.
  vemzo_child_run_clear(&r);
  return err;
}
