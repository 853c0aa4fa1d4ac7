// The tolmo command table, the command record and the command-line parser with
// its canonical writer: one line of text becomes a CommandRecord and back.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;
struct CommandRecordExtra;

// Integer command code. 0 is no command; 1 to 148 are the core's words; codes
// from 150 up belong to the programs (GUI operations, window roles).
typedef int CommandIndex;

enum CommandCode {
  CMD_NONE = 0,
  CMD_ADD = 1,
  CMD_ADF = 2,
  CMD_ANOVA = 3,
  CMD_APPEND = 4,
  CMD_AR = 5,
  CMD_AR1 = 6,
  CMD_ARCH = 7,
  CMD_ARIMA = 8,
  CMD_BDS = 9,
  CMD_BIPROBIT = 10,
  CMD_BKW = 11,
  CMD_BREAK = 12,
  CMD_BOXPLOT = 13,
  CMD_CHOW = 14,
  CMD_CLEAR = 15,
  CMD_COEFFSUM = 16,
  CMD_COINT = 17,
  CMD_COINT2 = 18,
  CMD_CONTINUE = 19,
  CMD_CORR = 20,
  CMD_CORRGM = 21,
  CMD_CUSUM = 22,
  CMD_DATA = 23,
  CMD_DATASET = 24,
  CMD_DELETE = 25,
  CMD_DIFF = 26,
  CMD_DIFFTEST = 27,
  CMD_DISCRETE = 28,
  CMD_DPANEL = 29,
  CMD_DUMMIFY = 30,
  CMD_DURATION = 31,
  CMD_ELIF = 32,
  CMD_ELSE = 33,
  CMD_END = 34,
  CMD_ENDIF = 35,
  CMD_ENDLOOP = 36,
  CMD_EQNPRINT = 37,
  CMD_EQUATION = 38,
  CMD_ESTIMATE = 39,
  CMD_EVAL = 40,
  CMD_FCAST = 41,
  CMD_FLUSH = 42,
  CMD_FOREIGN = 43,
  CMD_FRACTINT = 44,
  CMD_FREQ = 45,
  CMD_FUNC = 46,
  CMD_FUNCERR = 47,
  CMD_GARCH = 48,
  CMD_GENR = 49,
  CMD_BUNDLE = 50,
  CMD_GMM = 51,
  CMD_GNUPLOT = 52,
  CMD_LIST = 53,
  CMD_GRAPHPG = 54,
  CMD_MATRIX = 55,
  CMD_HECKIT = 56,
  CMD_HELP = 57,
  CMD_RETURN = 58,
  CMD_HSK = 59,
  CMD_HURST = 60,
  CMD_IF = 61,
  CMD_INCLUDE = 62,
  CMD_INFO = 63,
  CMD_INTREG = 64,
  CMD_JOIN = 65,
  CMD_KDPLOT = 66,
  CMD_KPSS = 67,
  CMD_LABELS = 68,
  CMD_LAD = 69,
  CMD_LAGS = 70,
  CMD_LDIFF = 71,
  CMD_LEVERAGE = 72,
  CMD_LEVINLIN = 73,
  CMD_LOGISTIC = 74,
  CMD_LOGIT = 75,
  CMD_LOGS = 76,
  CMD_LOOP = 77,
  CMD_MAHAL = 78,
  CMD_MAKEPKG = 79,
  CMD_MARKERS = 80,
  CMD_MEANTEST = 81,
  CMD_MIDASREG = 82,
  CMD_MLE = 83,
  CMD_MODELTAB = 84,
  CMD_MODPRINT = 85,
  CMD_MODTEST = 86,
  CMD_MPI = 87,
  CMD_MPOLS = 88,
  CMD_NEGBIN = 89,
  CMD_NLS = 90,
  CMD_NORMTEST = 91,
  CMD_NULLDATA = 92,
  CMD_OLS = 93,
  CMD_OMIT = 94,
  CMD_OPEN = 95,
  CMD_OUTFILE = 96,
  CMD_SCALAR = 97,
  CMD_PANEL = 98,
  CMD_PANPLOT = 99,
  CMD_PANSPEC = 100,
  CMD_PCA = 101,
  CMD_PERGM = 102,
  CMD_PLOT = 103,
  CMD_POISSON = 104,
  CMD_PRINT = 105,
  CMD_PRINTF = 106,
  CMD_PROBIT = 107,
  CMD_PVALUE = 108,
  CMD_QUANTREG = 109,
  CMD_QLRTEST = 110,
  CMD_QQPLOT = 111,
  CMD_QUIT = 112,
  CMD_RENAME = 113,
  CMD_RESET = 114,
  CMD_RESTRICT = 115,
  CMD_RMPLOT = 116,
  CMD_RUN = 117,
  CMD_RUNS = 118,
  CMD_SCATTERS = 119,
  CMD_SDIFF = 120,
  CMD_SET = 121,
  CMD_SETINFO = 122,
  CMD_SETOBS = 123,
  CMD_SETMISS = 124,
  CMD_SERIES = 125,
  CMD_STRING = 126,
  CMD_SMPL = 127,
  CMD_SPEARMAN = 128,
  CMD_SQUARE = 129,
  CMD_STDIZE = 130,
  CMD_STORE = 131,
  CMD_SUMMARY = 132,
  CMD_SYSTEM = 133,
  CMD_ARRAY = 134,
  CMD_TEXTPLOT = 135,
  CMD_TOBIT = 136,
  CMD_TSLS = 137,
  CMD_VAR = 138,
  CMD_VARLIST = 139,
  CMD_VARTEST = 140,
  CMD_VECM = 141,
  CMD_VIF = 142,
  CMD_WLS = 143,
  CMD_XCORRGM = 144,
  CMD_XTAB = 145,
  CMD_TSPLOTS = 146,
  CMD_SPRINTF = 147,
  CMD_PKG = 148,
  CMD_MAX_CORE = 148
};

// CommandRecord.command of a line that holds no command.
constexpr int CMD_COMMENT = -2; // a comment (or a line inside a block comment)
constexpr int CMD_BLANK = -1;   // an empty line

// CommandRecord.flags bits.
constexpr int CMD_FLAG_CATCH = 8; // the line began with "catch"
constexpr int CMD_FLAG_INNER =
    16; // a line inside a block: command is the block's code, param the text

// Sub-operations of "dataset" (CommandRecord.aux).
enum DatasetOp {
  DS_NONE = 0,
  DS_ADDOBS = 1,
  DS_COMPACT = 2,
  DS_EXPAND = 3,
  DS_TRANSPOSE = 4,
  DS_SORTBY = 5,
  DS_DSORTBY = 6,
  DS_RESAMPLE = 7,
  DS_CLEAR = 8,
  DS_RENUMBER = 9,
  DS_INSOBS = 10,
  DS_PAD_DAILY = 11,
  DS_UNPAD_DAILY = 12,
  DS_DELETE = 13,
  DS_PANELIZE = 14 // side-by-side series to a panel: "dataset panelize BLOCKS NAME"
};

// Size of the command-line buffers: a line holds at most this less one bytes.
constexpr int VEMZO_MAXLINE = 131072;

// Object-command codes from match_object_command.
enum ObjectCommand { OBJ_NORMAL = 0, OBJ_UNKNOWN = 1, OBJ_SHOW = 3, OBJ_FREE = 4 };

// One parsed command line. Made by vemzo_cmd_init (or vemzo_cmd_new), filled by
// the parsers, freed by vemzo_cmd_free. The record owns its texts and lists.
// The three unions give each field the two names the programs use for it.
struct CommandRecord {
  union {
    CommandIndex command;
    CommandIndex ci;
  }; // code; negative: no command
  union {
    int block_context;
    int context;
  }; // code of an open block (43 foreign,
     // 87 mpi, 83 mle, 90 nls, 51 gmm, 115 restrict)
  union {
    OptionFlags options;
    OptionFlags opt;
  };                         // the options of the line
  int flags;                 // CMD_FLAG_CATCH
  int order;                 // the integer argument (lag order, length); 0 when none
  int aux;                   // "dataset" sub-operation; rank of "vecm"
  char *param;               // first parameter text or NULL
  char *param2;              // second parameter text or NULL
  int *list;                 // series list, count first; VEMZO_LISTSEP between sub-lists; or NULL
  int *aux_list;             // second integer list (ARIMA and GARCH orders), or NULL
  char save_name[VNAMELEN];  // the name before "<-", "" when none
  char word[VNAMELEN];       // the command word as typed ("" when none)
  CommandRecordExtra *extra; // the parser's own state (list terms, option values, comment state)
};

// Looks names up for the parser: series by name and named lists. series_index
// returns the series number or -1; series_name the name of series v or NULL;
// named_list a new count-first list (g_malloc'd, the parser frees it) or NULL.
struct CommandLookup {
  void *data;
  int n_series; // series count (numbers 0 .. n_series-1 are valid), -1 when unknown
  int (*series_index)(void *data, const char *name);
  const char *(*series_name)(void *data, int v);
  int *(*named_list)(void *data, const char *name);
};

// ---- Command table ------------------------------------------------------

// The code of a command word ("ols" -> 93), 0 when the word is no command.
int vemzo_command_number(const char *word);

// The word of a core code (93 -> "ols"), "" for 0 or an unknown code. Static.
const char *vemzo_command_word(int ci);

// Non-zero when word is a genr command or one of the typed declarations that
// run as one (series, scalar, matrix, string, list, bundle, array).
int word_is_genr_alias(const char *word);

// The index-th (from 0) command word, in alphabetical order, that begins with
// text; NULL when none is left. Static.
const char *vemzo_command_complete_next(const char *text, int index);

// Option word of letter opt (one bit) for command ci, or NULL when ci has no
// option with that letter. Static.
const char *vemzo_option_word(int ci, OptionFlags opt);

// Whether option opt of command ci takes a value: 0 none, 1 a value is
// required ("--word=value"), 2 a value is optional; -1 when ci has no such
// option.
int vemzo_option_value_kind(int ci, OptionFlags opt);

// The letter bit of option word (without "--") for command ci, 0 when ci has
// no such option.
OptionFlags vemzo_option_flag(int ci, const char *word);

// The option part of a command line for the set opt of command ci: " --word"
// or " --word=value" per set bit, the value taken from the option-value store.
// Bits that are no option of ci are left out. The text is the library's,
// valid until the next call in this thread.
const char *print_flags(OptionFlags opt, int ci);

// Non-zero when more than one of the bits of mask is set in opt.
int incompatible_options(OptionFlags opt, OptionFlags mask);

// ---- Option values --------------------------------------------------------
// Values that belong to options ("--nbins=12") are kept per thread by command
// code and option bit; a new value replaces the old one.

int set_optval_double(int ci, OptionFlags opt, double x);
int set_optval_int(int ci, OptionFlags opt, int k);
int set_optval_string(int ci, OptionFlags opt, const char *s);
// Like set_optval_string, taking over s (g_malloc'd).
int push_option_param(int ci, OptionFlags opt, char *s);
// The text of the value, NULL when none. Borrowed until the value changes.
const char *get_optval_string(int ci, OptionFlags opt);
// The value as int / double; *err (may be NULL) gets E_DATA when there is no
// value or it is no number. The default is returned then (0 / NaN).
int get_optval_int(int ci, OptionFlags opt, int *err);
double get_optval_double(int ci, OptionFlags opt, int *err);
// Forgets the values of command ci (every command for ci < 0).
void clear_option_values(int ci);

// ---- Records --------------------------------------------------------------

// Sets a record to the empty state (no command). 0 or E_ALLOC.
int vemzo_cmd_init(CommandRecord *cmd);
// Frees what the record holds and leaves it empty (not re-usable until init).
void vemzo_cmd_free(CommandRecord *cmd);
// Ends any open block or comment of the record.
void vemzo_cmd_destroy_context(CommandRecord *cmd);
// A new initialised record on the heap (free with vemzo_cmd_destroy), or NULL.
CommandRecord *vemzo_cmd_new(void);
void vemzo_cmd_destroy(CommandRecord *cmd);

// Non-zero while the record is inside a /* */ comment that spans lines.
int vemzo_cmd_in_comment(const CommandRecord *cmd);
// Closes an open block comment.
void vemzo_cmd_uncomment(CommandRecord *cmd);

// 1 when the two records describe the same command (code, flags, options with
// their values, parameters, lists and their written terms, capture name).
int vemzo_cmd_equal(const CommandRecord *a, const CommandRecord *b);

// The number of option values the line carried and the i-th of them (letter
// bit and value text, borrowed from the record).
int vemzo_cmd_n_optvals(const CommandRecord *cmd);
const char *vemzo_cmd_optval(const CommandRecord *cmd, int i, OptionFlags *opt);

// The written list terms ("y", "0", "x(-1 to -4)", ";"...) the list was parsed
// from, joined by blanks; "" when none. Borrowed from the record.
const char *vemzo_cmd_list_text(const CommandRecord *cmd);

// The lag of each term of list (count first, same length as list; 0 for a
// plain series, -1 for x(-1), 1 for a lead x(+1)), or NULL when no term has one.
const int *vemzo_cmd_list_lags(const CommandRecord *cmd);

// ---- Parsing ----------------------------------------------------------------

// Parses one line into cmd, resolving list names through lookup (NULL: names
// are kept unresolved, as -1 in the list). Block and comment state carry over
// from the previous line parsed into the same record. 0 on success; E_PARSE
// (the message names the offending word), E_TOOLONG for a line of
// VEMZO_MAXLINE bytes or more, E_ALLOC; after an error cmd holds no command.
int vemzo_parse_line(const char *line, CommandRecord *cmd, const CommandLookup *lookup);

// vemzo_parse_line against a dataset: series by name and number, named lists
// through the hook set with vemzo_cmd_set_list_hook, else the user variables'
// lists (get_list_by_name). dset may be NULL.
int parse_gui_command(const char *line, CommandRecord *cmd, const Dataset *dset);

// Installs the function that finds named lists (NULL: none); it returns a new
// count-first list (g_malloc'd) or NULL.
void vemzo_cmd_set_list_hook(int *(*hook)(const char *name));

// Identifies the command of line without parsing its arguments (for lines
// collected into a loop or function): sets command, word, flags, save_name
// and the block and comment state. 0 or E_PARSE / E_TOOLONG.
int vemzo_identify_command(const char *line, CommandRecord *cmd);

// The line that gave the last parse error in this thread, "" when none.
const char *get_parser_errline(void);

// Trims white space at both ends of line (in place). Returns 1 when the line
// continues on the next one: a final backslash (removed) or a final comma
// (kept); comment lines never continue. *err (may be NULL) gets E_TOOLONG when
// the text is not shorter than maxlen.
int top_n_tail(char *line, size_t maxlen, int *err);

// Collapses runs of blanks and tabs outside double quotes into one blank, in
// place; returns line.
char *compress_spaces(char *line);

// Removes white space at the end of line, in place; returns line.
char *tailstrip(char *line);

// Splits "name.command" (an object command) into name (at most 31 bytes, into
// the caller's 32-byte buffer) and a new copy of the command text (*cmdword,
// g_malloc'd, the caller frees). Returns 1 when line has that form, else 0
// with name empty and *cmdword NULL.
int parse_object_command(const char *line, char *name, char **cmdword);

// The code of an object command word: OBJ_SHOW, OBJ_FREE, or OBJ_UNKNOWN.
int match_object_command(const char *word);

// ---- Canonical form ---------------------------------------------------------

// The canonical line of the parsed record: command word, arguments, options
// and values, each part separated by one blank. Parsing it gives an equal
// record. A new string (g_malloc'd); NULL when the record holds no command.
char *vemzo_command_canonical(const CommandRecord *cmd);

// Writes the canonical line of cmd and a newline into prn, laid out for the
// command log: a line longer than 78 characters is broken at blanks outside
// quotes into pieces that end in " \\" (continuation) and go on indented by
// two blanks. line is the text cmd was parsed from; it is written as it
// stands (trimmed) when the record holds a line that has no canonical form
// (block contents, comments). 0, or E_DATA when there is nothing to write.
int vemzo_record_command(const CommandRecord *cmd, const char *line, PrintBuffer *prn);
