// The command layer's shared pieces: the GUI's command codes, option letters,
// the one command-line buffer every builder writes, the one command record the
// core parses it into, and the recorders that send finished commands to the log.
#pragma once

#include <cstddef>
#include <string>

#include <vemzo/command.h>
#include <vemzo/dataset.h>

struct PrintBuffer;

// ---- Command codes ----------------------------------------------------------
// Codes 1 to 148 are the core's (CMD_OLS and friends, vemzo/command.h). The
// GUI's own operations, dialogs and help topics take the codes from 150 up;
// window roles share the same space (windows/viewers.h).
enum GuiCommandCode {
  CMD_VSETMISS = 150,
  CMD_GSETMISS = 151,
  CMD_SMPLBOOL = 153,
  CMD_SMPLRAND = 154,
  CMD_VAR_SUMMARY = 156,
  CMD_DATASET_SUMMARY = 157,
  CMD_SELECTION_SUMMARY = 158,
  CMD_DATASET_CORR = 159,
  CMD_GENRAND = 160,
  CMD_GENSEED = 161,
  CMD_ONLINE = 162,
  CMD_EXPORT = 163,
  CMD_MODEL_GENR = 165,
  CMD_TSPLOT = 166,
  CMD_SCATTERPLOT = 167,
  CMD_IMPULSEPLOT = 168,
  CMD_FACTORPLOT = 169,
  CMD_FRISCHPLOT = 170,
  CMD_GR_BOX = 171,
  CMD_GR_FBOX = 172,
  CMD_THREEDPLOT = 173,
  CMD_FSUMMARY = 174,
  CMD_COMPACT = 175,
  CMD_EXPAND = 176,
  CMD_TDISAGG = 177,
  CMD_DENSITY = 230,
  CMD_HCCME = 232,
  CMD_IRFBOOT = 235,
  CMD_GUI_HTEST = 236,
  CMD_GUI_HTEST_NP = 237,
  CMD_RESTRICT_MODEL = 238,
  CMD_RESTRICT_SYSTEM = 239,
  CMD_RESTRICT_VECM = 240,
  CMD_CONF_ELLIPSE = 241,
  CMD_LAGS_DIALOG = 242,
  CMD_MINIBUF = 243,
  CMD_ALAGSEL = 244,
  CMD_VLAGSEL = 245,
  CMD_VAR_OMIT = 246,
  CMD_DEFINE_LIST = 247,
  CMD_PANEL_WLS = 249,
  CMD_FE_LOGISTIC = 250,
  CMD_PANEL_MODE = 251,
  CMD_TS_TO_PANEL = 252,
  CMD_MULTI_TS = 253,
  CMD_PANEL_B = 256,
  CMD_BOOTSTRAP = 258,
  CMD_TRANSPOSE = 259,
  CMD_DATASORT = 260,
  CMD_WORKDIR = 261,
  CMD_DFGLS = 262,
  CMD_ADDLINE = 264,
  CMD_CURVE = 265,
  CMD_OLOGIT = 266,
  CMD_MLOGIT = 267,
  CMD_OPROBIT = 268,
  CMD_REPROBIT = 269,
  CMD_IV_LIML = 270,
  CMD_IV_GMM = 271,
  CMD_BFGS_CONFIG = 272,
  CMD_COUNTMOD = 273,
  CMD_REGULARIZED_LS = 274,
  CMD_REGULARIZED_LS_ADVANCED = 275,
  CMD_TRACK_COEFFS = 276,
  CMD_BWFILTER = 277,
  CMD_POLYWEIGHTS = 278,
  CMD_EMA_FILTER = 279,
  CMD_X12A = 280,
  CMD_MAILER = 281,
  CMD_LOESS = 282,
  CMD_NADARWAT = 283,
  CMD_CLUSTER = 285,
  CMD_GUI_FUNCS = 286,
  CMD_MENU_ATTACH = 287,
  CMD_DAILY_PURGE = 288,
  CMD_DATA_FILES = 290,
  CMD_PKG_DEPENDS = 291,
  CMD_PKG_ASSIGN = 292,
  CMD_SCRIPT_EDITOR = 293,
  CMD_MIDAS_LIST = 294,
  CMD_MIDAS_PARM = 295,
  CMD_PACKAGES = 296,
  CMD_DBNOMICS = 297,
  CMD_MAPS = 298,
  CMD_MDHELP = 299,
  CMD_KALMAN = 300,
  CMD_EDIT_PACKAGE_LIST = 364
};

// OptionFlags (vemzo/dataset.h): letter A is bit 0 ... Z bit 25; vemzo_opt('V')
// gives the bit of a letter. Option values travel through set_optval_*.

// ---- The command-line buffer ---------------------------------------------------
// libline holds at most VEMZO_MAXLINE - 1 (131071) characters. A line that
// does not fit is never cut: it is refused with the error box "Maximum length
// of command line (131072 bytes) exceeded", libline is left empty and the
// buffer stays refused (further lib_command_strcat calls do nothing) until the
// next lib_command_sprintf or lib_command_strcpy starts a new line.
// parse_lib_command refuses a refused buffer, so a cut line is never run.

// Formats into libline (cleared first). Returns the length of the whole
// formatted text; VEMZO_MAXLINE or more means the line was refused.
int lib_command_sprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Copies text into libline (cleared first). 0, or E_TOOLONG (41) when the
// line was refused.
int lib_command_strcpy(const char *text);

// Appends text to libline. 0, or E_TOOLONG when the whole line no longer fits
// or the line was refused already (libline is then empty).
int lib_command_strcat(const char *text);

// Non-zero when the line in hand was refused as too long.
int lib_command_overflowed(void);

// Read access to libline (valid until the next builder writes it).
const char *get_lib_cmdline(void);

// The program's one command record, handed to every execution state.
CommandRecord *get_lib_cmd(void);

// Has the core parse libline into libcmd against the dataset in use
// (parse_gui_command). E_TOOLONG without parsing when the line was refused;
// otherwise the parser's code. The caller shows the error (gui_errmsg).
int parse_lib_command(void);

// Start-up and shutdown of libcmd (vemzo_cmd_init / vemzo_cmd_free); the
// second also clears libline.
int library_command_init(void);
void library_command_free(void);

// Ends any open block of libcmd (session close).
void lib_cmd_destroy_context(void);

// ---- User text in command lines -----------------------------------------------
// Puts user text (a file name, a description, a label) into a command line so
// that the core's parser gives back exactly that text: in double quotes, with
// every double quote and backslash escaped. Blanks, semicolons, "#", "--opt"
// and any UTF-8 stay inside the quotes. Text holding a line break or another
// control character cannot be written on one command line: the result is then
// false, *out is left empty and the error message (naming the text) is set in
// the core's error state, ready for gui_errmsg(E_DATA).
bool quote_command_text(const char *text, std::string *out);

// The same into a new string (caller g_frees), NULL when refused.
char *quoted_command_text(const char *text);

// ---- Recording ------------------------------------------------------------------
// Writes libline as it stands to the command log (wrapping allowed). 0 or the
// log's error code; a refused buffer is not recorded (E_TOOLONG).
int record_command_verbatim(void);

// The same under the model number's header.
int record_model_command_verbatim(int model_id);

// Writes the canonical form of the last parsed command (libcmd as parsed from
// libline) to the log, under model model_id's header when model_id > 0.
// Nothing is logged when no canonical text results.
void real_record_lib_command(int model_id);

// True when the first word of text (2 to 8 characters before the first
// blank) is "genr" or one of the core's aliases of it.
bool is_full_genr_command(const char *text);

// Builds dot directory + fname into fullname (a buffer of size bytes) and
// opens a file PrintBuffer on it in *pprn (the caller owns it). 0, or the
// error code after gui_errmsg (E_TOOLONG when the path does not fit).
int user_fopen(const char *fname, char *fullname, size_t size, PrintBuffer **pprn);

// The list that text names against the dataset in use (count first,
// g_malloc'd; caller frees with vemzo_list_free), or NULL with *err set after
// gui_errmsg.
int *command_list_from_string(const char *text, int *err);
