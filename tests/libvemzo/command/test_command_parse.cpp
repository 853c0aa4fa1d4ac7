// Parsing command lines into records and writing them back in canonical form:
// every command form the GUI writes, lists and lags, options, errors, comments
// and blocks, continuation lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

namespace {

// The position fixes the number: y is 1, x1 is 2, x2 is 3, x is 5, y1 is 6 and u2 is 11. The
// expected lists below are written in these numbers, so a new name belongs at the end, with the
// sizes in Fixture raised to match.
const char *const series_names[] = {"y", "x1", "x2", "x3", "x", "y1", "y2", "g", "d", "w", "u2"};

// A dataset holding the constant and the series above (numbers 1..11), and
// the named list "xlist" = x1 x2 through the parser's list hook.
struct Fixture {
  Dataset *dset = nullptr;
  Fixture() {
    // Twelve variables are the constant, number 0, and the eleven names; each has 8 observations.
    dset = create_new_dataset(12, 8, 0);
    for (int i = 0; i < 11; i++)
      dataset_rename_series(dset, i + 1, series_names[i]);
    // The hook is shared by the whole process, not tied to this dataset. Null tells the parser
    // that the name is no list, so that other names are still reported as unknown.
    vemzo_cmd_set_list_hook([](const char *name) -> int * {
      if (strcmp(name, "xlist") != 0)
        return nullptr;
      // A new block is made for each call, and this code does not free it. The first element is
      // the count: {2, 2, 3} means two members, series 2 and 3.
      int *l = static_cast<int *>(g_malloc(3 * sizeof(int)));
      l[0] = 2;
      l[1] = 2;
      l[2] = 3;
      return l;
    });
  }
  ~Fixture() {
    // Without this the hook would stay in place for later tests, which would then find an "xlist"
    // they never set up.
    vemzo_cmd_set_list_hook(nullptr);
    destroy_dataset(dset);
  }
};

struct Record {
  // One record used for several lines carries state from one to the next, such as an open comment
  // or block. Tests that need this keep one Record; those that need a clean start make a new one
  // for each line.
  CommandRecord cmd;
  Record() { vemzo_cmd_init(&cmd); }
  ~Record() { vemzo_cmd_free(&cmd); }
};

std::string canonical(const CommandRecord *cmd) {
  char *s = vemzo_command_canonical(cmd);
  std::string out = s ? s : "<none>";
  g_free(s);
  return out;
}

// Lists hold their length in front: {3, 1, 0, 2} becomes the vector 1, 0, 2. A null list gives an
// empty vector, so tests that care about the difference compare the pointer with nullptr.
std::vector<int> list_of(const int *l) {
  std::vector<int> v;
  if (l)
    v.assign(l + 1, l + 1 + l[0]);
  return v;
}

struct Form {
  const char *line;
  const char *canon; // NULL: the line itself is canonical
};

// Every command line the GUI writes, and typical script lines, with the
// canonical text the command log gets for each.
const Form gui_forms[] = {
    {"ols y 0 x1 x2 --robust", nullptr},
    {"ols 1 0 2 3", "ols y 0 x1 x2"},
    {"ols  y   0 x1\tx2 --quiet   --robust", "ols y 0 x1 x2 --robust --quiet"},
    {"ols y 0 xlist", nullptr},
    {"ols y 0 x1 y(-1 to -4)", nullptr},
    {"ols y 0 x1(-1) x1(-4)", nullptr},
    {"ols y 0 x(0 to -2)", nullptr},
    {"ols y 0 x(-1,-3)", "ols y 0 x(-1, -3)"},
    {"midasreg y 0 y(-1 to -2) ; mds(x,1,3,1)", nullptr},
    {"midasreg y 0 ; mds(HFL___1,1,3,2,null) mds(xlist,1,3,0,null) --clamp-beta", nullptr},
    {"var 4 y1 y2 ; x", nullptr},
    {"var 2 y1 y2 --trend --seasonals", nullptr},
    {"var 4 y1 y2 --lagselect", nullptr},
    {"vecm 2 1 y1 y2 ; x", nullptr},
    {"vecm 2 1 y1 y2 ; ; x --rc", nullptr},
    {"system method=sur", nullptr},
    {"equation y 0 x", nullptr},
    {"end system", nullptr},
    {"adf 4 y --c --ct --test-down=AIC", nullptr},
    {"adf 4 y --test-down=AIC --ct --c", "adf 4 y --c --ct --test-down=AIC"},
    {"adf 8 y --gls --perron-qu --test-down=BIC --c",
     "adf 8 y --c --gls --perron-qu --test-down=BIC"},
    {"adf 0 y --nc --difference --verbose", nullptr},
    {"kpss 8 y --trend", nullptr},
    {"levinlin 2 y --ct", nullptr},
    {"coint 4 y x --ct --test-down=BIC", nullptr},
    {"johansen 2 y1 y2", nullptr},
    {"johansen 2 y1 y2 ; x --rc", nullptr},
    {"modtest --white", nullptr},
    {"modtest --white-nocross", nullptr},
    {"modtest --breusch-pagan", nullptr},
    {"modtest --breusch-pagan --robust", nullptr},
    {"modtest --panel", nullptr},
    {"modtest --squares", nullptr},
    {"modtest --logs", nullptr},
    {"modtest --comfac", nullptr},
    {"modtest --xdepend", nullptr},
    {"modtest --normality", nullptr},
    {"modtest 4 --arch", nullptr},
    {"modtest --autocorr 4", "modtest 4 --autocorr"},
    {"chow 1990:1 --dummy --limit-to=chow_args_", nullptr},
    {"chow 1990:1 --limit-to=chow_args_", nullptr},
    {"chow d --dummy", nullptr},
    {"cusum --squares", nullptr},
    {"qlrtest", nullptr},
    {"leverage --save", nullptr},
    {"vif", nullptr},
    {"bkw", nullptr},
    {"reset --squares-only", nullptr},
    {"reset --cubes-only", nullptr},
    {"reset", nullptr},
    {"add x3", nullptr},
    {"omit x2 --test-only", nullptr},
    {"omit --trend --test-only", nullptr},
    {"omit --seasonals --test-only", nullptr},
    {"coeffsum x1 x2", nullptr},
    {"fcast 2000:1 2005:4 --dynamic", nullptr},
    {"fcast 2000:1 2005:4 --quiet", nullptr},
    {"fcast 2000:1 2005:4 yhat", nullptr},
    {"summary --simple --by=g", nullptr},
    {"summary y x1 --simple", nullptr},
    {"summary y --by=g", nullptr},
    {"freq y --nbins=12 --normal --plot=display", nullptr},
    {"freq y --min=0 --binwidth=0.5 --gamma", nullptr},
    {"freq y --nbins=3 --plot=display", nullptr},
    {"corrgm y 24", nullptr},
    {"pergm y 12 --bartlett", nullptr},
    {"fractint y 10", nullptr},
    {"xcorrgm x y 12", nullptr},
    {"gnuplot y x --fit=none", nullptr},
    {"gnuplot y --time-series --with-lines", nullptr},
    {"gnuplot y x d --dummy", nullptr},
    {"boxplot y --notches", nullptr},
    {"boxplot y g --factorized", nullptr},
    {"scatters y ; x1 x2 --with-lines", nullptr},
    {"scatters x1 x2 ; y", nullptr},
    {"tsplots y x1", nullptr},
    {"kdplot y --alt --scale=1.5", nullptr},
    {"rmplot y --trim", nullptr},
    {"hurst y", nullptr},
    {"qqplot y --z-scores", nullptr},
    {"normtest y --all", nullptr},
    {"corr y x1 x2 --verbose", nullptr},
    {"xtab x g", nullptr},
    {"pca y x1 x2", nullptr},
    {"mahal y x1 --save", nullptr},
    {"difftest y x1 --sign", nullptr},
    {"runs y", nullptr},
    {"store \"file.vmd\" --gzipped=6", nullptr},
    {"store \"out.csv\" y x1 --csv", nullptr},
    {"store \"my data.vmd\"", nullptr},
    {"dataset addobs 10", nullptr},
    {"dataset pad-daily 5", nullptr},
    {"dataset clear", nullptr},
    {"dataset renumber x 3", nullptr},
    {"dataset sortby x1", nullptr},
    {"lags 4 ; x", nullptr},
    {"lags 4 ;x1 x2", "lags 4 ; x1 x2"},
    {"lags y x1", nullptr},
    {"lags 2 ; x1 x2 --bylag", nullptr},
    {"genr dummy", nullptr},
    {"genr time", nullptr},
    {"genr unitdum", nullptr},
    {"genr x3 = x1 * 2", nullptr},
    {"x3 = x1 + 2", "genr x3 = x1 + 2"},
    {"smpl x > 0 --restrict", nullptr},
    {"smpl 1990:1 2000:4", nullptr},
    {"smpl --full", nullptr},
    {"smpl d --dummy", nullptr},
    {"setinfo x --description=\"My series, with blanks\"", nullptr},
    {"setinfo x --graph-name=\"X (real)\"", nullptr},
    {"markers --from-file=\"f.txt\"", nullptr},
    {"markers --to-file=\"f.txt\"", nullptr},
    {"markers --delete", nullptr},
    {"labels --from-file=\"l.txt\"", nullptr},
    {"labels --delete", nullptr},
    {"series yhat = $yhat", nullptr},
    {"series u2 = $uhat*$uhat", nullptr},
    {"series yhat = NA", nullptr},
    {"scalar s = $ess", nullptr},
    {"bundle b = $model", nullptr},
    {"list chow_args_ = 5 9", nullptr},
    {"pkg install \"p.vpk\" --local", nullptr},
    {"pkg install foo", nullptr},
    {"pkg unload foo", nullptr},
    {"run script.inp", nullptr},
    {"run \"my script.inp\"", nullptr},
    {"include \"funcs.inp\"", nullptr},
    {"open data.vmd --quiet", nullptr},
    {"append \"more.csv\"", nullptr},
    {"nulldata 100", nullptr},
    {"arima 1 1 1 ; y x 0", nullptr},
    {"arima {1,4} 1 1 ; y", "arima {1 4} 1 1 ; y"},
    {"arima 1 0 1 ; 1 0 0 ; y --nc", nullptr},
    {"garch 1 1 ; y x1", nullptr},
    {"dpanel 1 ; y x1", nullptr},
    {"ar 1 4 ; y x1", nullptr},
    {"arch 4 y 0 x1", nullptr},
    {"tsls y 0 x1 ; 0 x2 x3", nullptr},
    {"tsls y 0 x1 ; 0 x2 x3 --liml", nullptr},
    {"heckit y 0 x1 ; d 0 x2", nullptr},
    {"biprobit y d 0 x1", nullptr},
    {"wls w y 0 x1", nullptr},
    {"quantreg 0.5 y 0 x1", nullptr},
    {"quantreg {0.25 0.5 0.75} y 0 x1 --intervals=0.9", nullptr},
    {"tobit y 0 x1 --llimit=0 --rlimit=100", nullptr},
    {"logit y 0 x1 --p-values", nullptr},
    {"logit y 0 x1 --multinomial", nullptr},
    {"probit y 0 x1 --random-effects --quadpoints=32", nullptr},
    {"panel y 0 x1 --pooled", nullptr},
    {"negbin y 0 x1", nullptr},
    {"poisson y 0 x1 --cluster=g", nullptr},
    {"logistic y 0 x1 --ymax=100 --fixed-effects", nullptr},
    {"anova y g", nullptr},
    {"rename 3 newname", "rename x2 newname"},
    {"delete x3", nullptr},
    {"delete mymatrix", nullptr},
    {"setmiss -999 y", nullptr},
    {"dummify g", nullptr},
    {"stdize x1 --no-df-corr", nullptr},
    {"logs y x1", nullptr},
    {"square x1 x2 --cross", nullptr},
    {"diff y", nullptr},
    {"ldiff y", nullptr},
    {"sdiff y", nullptr},
    {"set echo off", nullptr},
    {"set seed 12345", nullptr},
    {"print y x1", nullptr},
    {"printf \"%g\\n\", $ess", nullptr},
    {"catch ols y 0 x1", nullptr},
    {"m1 <- ols y 0 x1", nullptr},
    {"\"My model\" <- ols y 0 x1", nullptr},
    {"quit", nullptr},
    {"clear --dataset", nullptr},
    {"help ols", nullptr},
    {"info", nullptr},
    {"if x1 > 2", nullptr},
    {"elif 1", nullptr},
    {"else", nullptr},
    {"endif", nullptr},
    {"loop 100 --progressive", nullptr},
    {"loop i=1..10", nullptr},
    {"endloop", nullptr},
    {"function scalar f(series y, scalar k)", nullptr},
    {"end function", nullptr},
    {"return y", nullptr},
    {"flush", nullptr},
    {"dataset compact 4 average", nullptr},
    {"dataset compact 52 --weekstart=0 --repday=3", nullptr},
    {"data gdp --name=GDP --compact=sum", nullptr},
    {"join \"extra.csv\" y --data=yy", nullptr},
    {"setinfo x --coded", nullptr},
    {"setinfo x --discrete", nullptr},
    {"setobs 4 1990:1 --time-series", nullptr},
    {"setobs g d --panel-vars", nullptr},
    {"setobs 1 2000 --panel-time", nullptr},
    {"smpl 1 3 --unit", nullptr},
    {"smpl 50 --random", nullptr},
    {"open data.vmd --www", nullptr},
    {"include foo.vpk", nullptr},
    {"makepkg foo.vpk", nullptr},
    {"genr cdummy", nullptr},
    {"genr dummy:4", nullptr},
    {"genr index", nullptr},
    {"matrix m = zeros(2,3) + 1.5", nullptr},
    {"store mypanel.vmd y x1", nullptr},
};

} // namespace

TEST(CommandParse, EveryGuiFormRoundTripsThroughTheCanonicalLine) {
  Fixture fx;
  for (const Form &f : gui_forms) {
    // Both records are new for each form. Forms such as "system method=sur" or "loop 100
    // --progressive" can open a block, and a kept record would carry that into the next form.
    Record a, b;
    int err = parse_gui_command(f.line, &a.cmd, fx.dset);
    ASSERT_EQ(err, 0) << f.line << ": " << vemzo_errmsg_get();
    std::string canon = canonical(&a.cmd);
    // For example "ols 1 0 2 3" must come back as "ols y 0 x1 x2": series numbers turn into names,
    // while the constant stays 0.
    EXPECT_EQ(canon, f.canon ? f.canon : f.line) << f.line;
    // The canonical line parses to the same record and is its own canonical form.
    ASSERT_EQ(parse_gui_command(canon.c_str(), &b.cmd, fx.dset), 0)
        << canon << ": " << vemzo_errmsg_get();
    // Two things are checked: the rewritten line means the same as the first one, and writing it
    // once more changes nothing. Otherwise a log that is replayed and saved again would drift.
    EXPECT_TRUE(vemzo_cmd_equal(&a.cmd, &b.cmd)) << f.line << " vs " << canon;
    EXPECT_EQ(canonical(&b.cmd), canon);
  }
}

TEST(CommandParse, RecordFieldsOfEstimatorsAndTests) {
  Fixture fx;
  Record r;
  ASSERT_EQ(parse_gui_command("ols y 0 x1 x2 --robust", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.command, CMD_OLS);
  // The plain number is checked beside the name, so a change in the numbering of the commands
  // shows up here.
  EXPECT_EQ(r.cmd.ci, 93);
  // The constant is number 0 and is an ordinary member of the list, so a 0 here does not mark an
  // end.
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(r.cmd.options, vemzo_opt('R'));
  // A line without lagged terms has no lag list at all, rather than one full of zeros.
  EXPECT_EQ(vemzo_cmd_list_lags(&r.cmd), nullptr);

  ASSERT_EQ(parse_gui_command("var 4 y1 y2 ; x", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_VAR);
  // The leading 4 is taken off as the order and does not count as a series number. The semicolon
  // stays in the list as VEMZO_LISTSEP, between y1, y2 (6, 7) and x (5).
  EXPECT_EQ(r.cmd.order, 4);
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{6, 7, VEMZO_LISTSEP, 5}));

  ASSERT_EQ(parse_gui_command("ols y 0 y(-1 to -2) xlist", &r.cmd, fx.dset), 0);
  // y(-1 to -2) puts series 1 in the list twice, once per lag, and xlist is replaced by its
  // members 2 and 3.
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 0, 1, 1, 2, 3}));
  const int *lags = vemzo_cmd_list_lags(&r.cmd);
  ASSERT_NE(lags, nullptr);
  // The lag list runs parallel to the series list, with 0 for a term that is not lagged: members 2
  // and 3, both series 1, have lags -1 and -2.
  EXPECT_EQ(list_of(lags), (std::vector<int>{0, 0, -1, -2, 0, 0}));
  // The terms are also kept as text, since the expanded numbers no longer show that "xlist" or a
  // lag range was written.
  EXPECT_STREQ(vemzo_cmd_list_text(&r.cmd), "y 0 y(-1 to -2) xlist");

  // a lagged named list lags each member, member by member
  ASSERT_EQ(parse_gui_command("ols y 0 xlist(-1 to -2)", &r.cmd, fx.dset), 0);
  // The order is x1(-1), x1(-2), x2(-1), x2(-2). Going lag by lag instead would give 2, 3, 2, 3.
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 0, 2, 2, 3, 3}));
  // Fetched again, because the record has been filled from a new line since the last call.
  lags = vemzo_cmd_list_lags(&r.cmd);
  ASSERT_NE(lags, nullptr);
  EXPECT_EQ(list_of(lags), (std::vector<int>{0, 0, -1, -2, -1, -2}));
  EXPECT_STREQ(vemzo_cmd_list_text(&r.cmd), "y 0 xlist(-1 to -2)");

  ASSERT_EQ(parse_gui_command("arima 1 0 1 ; 1 0 0 ; y x1 0", &r.cmd, fx.dset), 0);
  // Both groups of orders go to aux_list with a separator between them; only what follows the last
  // semicolon is the list of series, here y, x1 and the constant.
  EXPECT_EQ(list_of(r.cmd.aux_list), (std::vector<int>{1, 0, 1, VEMZO_LISTSEP, 1, 0, 0}));
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 2, 0}));

  ASSERT_EQ(parse_gui_command("vecm 3 2 y1 y2", &r.cmd, fx.dset), 0);
  // Of two leading numbers the first is the order and the second goes to aux.
  EXPECT_EQ(r.cmd.order, 3);
  EXPECT_EQ(r.cmd.aux, 2);

  ASSERT_EQ(parse_gui_command("dataset addobs 10", &r.cmd, fx.dset), 0);
  // For "dataset" the action word is turned into a code in aux, and its argument stays text in
  // param2.
  EXPECT_EQ(r.cmd.aux, DS_ADDOBS);
  EXPECT_STREQ(r.cmd.param2, "10");
  ASSERT_EQ(parse_gui_command("dataset clear", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.aux, 8);
  ASSERT_EQ(parse_gui_command("dataset renumber x 3", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.aux, 9);
  // x is looked up and becomes series 5, but the 3 after it is the wanted new number, so it stays
  // text and is not put in the list.
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{5}));
  EXPECT_STREQ(r.cmd.param2, "3");

  ASSERT_EQ(parse_gui_command("nulldata 250", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.order, 250);

  ASSERT_EQ(parse_gui_command("catch m2 <- logit y 0 x1", &r.cmd, fx.dset), 0);
  // The flag is masked out, so other bits in flags do not matter. Both prefixes, "catch" and "m2
  // <-", are taken off before the command word is read, hence the command is logit.
  EXPECT_EQ(r.cmd.flags & CMD_FLAG_CATCH, CMD_FLAG_CATCH);
  EXPECT_STREQ(r.cmd.save_name, "m2");
  EXPECT_EQ(r.cmd.ci, CMD_LOGIT);

  ASSERT_EQ(parse_gui_command("store \"file.vmd\" y x1 --gzipped=6", &r.cmd, fx.dset), 0);
  // The quotes around a file name are dropped in the record; the canonical line puts them back.
  EXPECT_STREQ(r.cmd.param, "file.vmd");
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 2}));

  ASSERT_EQ(parse_gui_command("setinfo x --description=\"A \\\"quoted\\\" text\"", &r.cmd, fx.dset),
            0);
  // The stored value has lost its backslashes, so a dialog can show it as it is. The canonical
  // line has to add them again, or the inner quotes would end the value early.
  EXPECT_STREQ(get_optval_string(CMD_SETINFO, vemzo_opt('D')), "A \"quoted\" text");
  EXPECT_EQ(canonical(&r.cmd), "setinfo x --description=\"A \\\"quoted\\\" text\"");

  ASSERT_EQ(parse_gui_command("smpl x > 0 --restrict", &r.cmd, fx.dset), 0);
  // With --restrict the whole condition is one parameter, blanks included. Without it, as in the
  // next line, the two words are start and end and go to param and param2.
  EXPECT_STREQ(r.cmd.param, "x > 0");
  EXPECT_EQ(r.cmd.param2, nullptr);
  ASSERT_EQ(parse_gui_command("smpl 1990:1 2000:4", &r.cmd, fx.dset), 0);
  EXPECT_STREQ(r.cmd.param, "1990:1");
  EXPECT_STREQ(r.cmd.param2, "2000:4");

  ASSERT_EQ(parse_gui_command("series yhat = $yhat", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_SERIES);
  // The text after the command word is kept whole, as one parameter.
  EXPECT_STREQ(r.cmd.param, "yhat = $yhat");

  ASSERT_EQ(parse_gui_command("pkg install \"p.vpk\" --local", &r.cmd, fx.dset), 0);
  EXPECT_STREQ(r.cmd.param, "install");
  EXPECT_STREQ(r.cmd.param2, "p.vpk");
  EXPECT_EQ(r.cmd.opt, vemzo_opt('L'));

  ASSERT_EQ(parse_gui_command("delete mymatrix", &r.cmd, fx.dset), 0);
  // "mymatrix" is no series, so it is kept as a name in param instead of being refused, and the
  // list stays null.
  EXPECT_EQ(r.cmd.list, nullptr);
  EXPECT_STREQ(r.cmd.param, "mymatrix");
}

TEST(CommandParse, OptionLettersAndValues) {
  Fixture fx;
  Record r;
  // A letter has a meaning only together with its command: 'T' is --ct for adf, --trend for kpss
  // and --time-series for gnuplot. The same word can also have two letters: --test-only is 'W' for
  // omit but 'L' for add.
  struct Letter {
    int ci;
    const char *word;
    char letter;
  } letters[] = {
      {CMD_ADF, "c", 'C'},
      {CMD_ADF, "ct", 'T'},
      {CMD_ADF, "nc", 'N'},
      {CMD_ADF, "test-down", 'E'},
      {CMD_ADF, "gls", 'G'},
      {CMD_ADF, "perron-qu", 'U'},
      {CMD_ADF, "seasonals", 'D'},
      {CMD_ADF, "verbose", 'V'},
      {CMD_ADF, "difference", 'F'},
      {CMD_KPSS, "trend", 'T'},
      {CMD_GNUPLOT, "time-series", 'T'},
      {CMD_GNUPLOT, "with-lines", 'O'},
      {CMD_GNUPLOT, "with-impulses", 'M'},
      {CMD_GNUPLOT, "dummy", 'Z'},
      {CMD_GNUPLOT, "fit", 'F'},
      {CMD_BOXPLOT, "notches", 'O'},
      {CMD_BOXPLOT, "factorized", 'Z'},
      {CMD_SUMMARY, "simple", 'S'},
      {CMD_SUMMARY, "by", 'B'},
      {CMD_FREQ, "normal", 'Z'},
      {CMD_FREQ, "gamma", 'O'},
      {CMD_FREQ, "plot", 'U'},
      {CMD_CHOW, "dummy", 'D'},
      {CMD_CHOW, "limit-to", 'L'},
      {CMD_OMIT, "test-only", 'W'},
      {CMD_OMIT, "trend", 'T'},
      {CMD_OMIT, "seasonals", 'E'},
      {CMD_ADD, "test-only", 'L'},
      {CMD_QUIT, "delete-log", 'X'},
      {CMD_CLEAR, "all", 'A'},
      {CMD_CLEAR, "dataset", 'D'},
      {CMD_CLEAR, "functions", 'F'},
      {CMD_SMPL, "full", 'F'},
      {CMD_SMPL, "permanent", 'T'},
      {CMD_VAR, "lagselect", 'L'},
      {CMD_ARIMA, "lagselect", 'Z'},
      {CMD_ARIMA, "nc", 'N'},
      {CMD_LOGIT, "multinomial", 'M'},
      {CMD_LOGIT, "p-values", 'P'},
      {CMD_PROBIT, "random-effects", 'E'},
      {CMD_PROBIT, "quadpoints", 'G'},
      {CMD_TSLS, "liml", 'L'},
      {CMD_TSLS, "gmm", 'G'},
      {CMD_PANEL, "pooled", 'P'},
      {CMD_LOGISTIC, "fixed-effects", 'F'},
      {CMD_OPEN, "bundle", 'U'},
      {CMD_STORE, "gzipped", 'Z'},
      {CMD_TOBIT, "llimit", 'L'},
      {CMD_TOBIT, "rlimit", 'M'},
      {CMD_KDPLOT, "alt", 'O'},
      {CMD_CUSUM, "squares", 'R'},
      {CMD_OLS, "verbose", 'V'},
      {CMD_MIDASREG, "clamp-beta", 'C'},
      {CMD_SETOBS, "time-series", 'T'},
  };
  for (const Letter &l : letters) {
    // The lookup is tried both ways, so within one command a word and its letter must belong to
    // each other alone.
    EXPECT_EQ(vemzo_option_flag(l.ci, l.word), vemzo_opt(l.letter)) << l.word;
    EXPECT_STREQ(vemzo_option_word(l.ci, vemzo_opt(l.letter)), l.word) << l.word;
  }
  // An unknown word gives no bits and an unknown letter a null word; neither is a parse error at
  // this level.
  EXPECT_EQ(vemzo_option_flag(CMD_OLS, "nosuch"), 0u);
  EXPECT_EQ(vemzo_option_word(CMD_OLS, vemzo_opt('Y')), nullptr);

  // Values from the line reach the option store, as numbers too.
  ASSERT_EQ(parse_gui_command("freq y --nbins=12 --min=-1.5 --binwidth=0.25", &r.cmd, fx.dset), 0);
  // Starting from -1 shows that a successful call sets err to 0 itself.
  int err = -1;
  EXPECT_EQ(get_optval_int(CMD_FREQ, vemzo_opt('N'), &err), 12);
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(get_optval_double(CMD_FREQ, vemzo_opt('M'), &err), -1.5);
  EXPECT_DOUBLE_EQ(get_optval_double(CMD_FREQ, vemzo_opt('W'), &err), 0.25);
  ASSERT_EQ(vemzo_cmd_n_optvals(&r.cmd), 3);

  // Values set by a dialog are written by print_flags; bits the command does
  // not know are left out.
  clear_option_values(-1);
  EXPECT_EQ(set_optval_double(CMD_KDPLOT, vemzo_opt('S'), 1.5), 0);
  // 'Y' is not an option of kdplot and disappears. Each option is written with a blank in front,
  // so the text can be put straight behind a command.
  EXPECT_STREQ(print_flags(vemzo_opt('O') | vemzo_opt('S') | vemzo_opt('Y'), CMD_KDPLOT),
               " --alt --scale=1.5");
  EXPECT_EQ(set_optval_string(CMD_SETINFO, vemzo_opt('D'), "two words"), 0);
  // A value with a blank in it is quoted, as it would otherwise fall apart into two words when the
  // line is parsed.
  EXPECT_STREQ(print_flags(vemzo_opt('D'), CMD_SETINFO), " --description=\"two words\"");
  EXPECT_EQ(set_optval_int(CMD_FREQ, vemzo_opt('N'), 7), 0);
  EXPECT_STREQ(print_flags(vemzo_opt('N') | vemzo_opt('Z'), CMD_FREQ), " --nbins=7 --normal");
  // The string is passed as a g_strdup copy and not freed here, unlike the literals given to
  // set_optval_string.
  push_option_param(CMD_COINT, vemzo_opt('E'), g_strdup("tstat"));
  EXPECT_STREQ(get_optval_string(CMD_COINT, vemzo_opt('E')), "tstat");
  EXPECT_STREQ(print_flags(0, CMD_OLS), "");
  // A value belongs to one option, so a call with two option bits is refused.
  EXPECT_EQ(set_optval_int(CMD_FREQ, vemzo_opt('N') | vemzo_opt('Z'), 3), E_INVARG);

  // A value that is missing or no number is reported.
  clear_option_values(-1);
  // The returned number is ignored, as only err tells a missing value from a real one.
  get_optval_int(CMD_FREQ, vemzo_opt('N'), &err);
  EXPECT_EQ(err, E_DATA);
  set_optval_string(CMD_FREQ, vemzo_opt('N'), "many");
  get_optval_int(CMD_FREQ, vemzo_opt('N'), &err);
  EXPECT_EQ(err, E_DATA);

  // An optional value left out forgets the earlier one.
  ASSERT_EQ(parse_gui_command("adf 4 y --c --test-down=AIC", &r.cmd, fx.dset), 0);
  // Values are stored by command and option and outlast the line they came from. If the second
  // line did not clear the old one, a bare --test-down would still find "AIC" and be written back
  // with it.
  EXPECT_STREQ(get_optval_string(CMD_ADF, vemzo_opt('E')), "AIC");
  ASSERT_EQ(parse_gui_command("adf 4 y --c --test-down", &r.cmd, fx.dset), 0);
  EXPECT_EQ(get_optval_string(CMD_ADF, vemzo_opt('E')), nullptr);
  EXPECT_EQ(canonical(&r.cmd), "adf 4 y --c --test-down");

  // The second argument names the options that exclude each other. A and D are both in it and
  // clash; Q is not, so A with Q counts as one and passes.
  EXPECT_TRUE(incompatible_options(vemzo_opt('A') | vemzo_opt('D'),
                                   vemzo_opt('A') | vemzo_opt('D') | vemzo_opt('F')));
  EXPECT_FALSE(incompatible_options(vemzo_opt('A') | vemzo_opt('Q'),
                                    vemzo_opt('A') | vemzo_opt('D') | vemzo_opt('F')));
}

TEST(CommandParse, ErrorsNameTheOffendingWord) {
  Fixture fx;
  // The second field is text that the message must contain. It is mostly the wrong word, or the
  // command when an argument is missing; for an open quote or parenthesis no single word is to
  // blame, and the message speaks of the line.
  struct Bad {
    const char *line;
    const char *word;
  } bad[] = {
      {"olx y 0 x1", "olx"},
      {"ols y 0 x1 --robustt", "--robustt"},
      {"ols y 0 x1 --test-only", "--test-only"},
      {"ols y 0 nosuch", "nosuch"},
      {"ols y 0 99", "99"},
      {"ols y 0 x1 --robust=1", "--robust"},
      {"freq y --nbins", "--nbins"},
      {"adf", "adf"},
      {"adf y", "y"},
      {"nulldata ten", "ten"},
      {"catch", "catch"},
      {"genr", "genr"},
      {"series", "series"},
      {"ols y 0 x1 */", "*/"},
      {"printf \"abc", "in the line"},
      {"ols y 0 x1(-1 to", "in the line"},
      {"reset 4", "4"},
      {"dataset frobnicate", "frobnicate"},
      {"arima y x1", "arima"},
      {"ols y 0 const(-1)", "const(-1)"},
      {"rename x2", "rename"},
      {"end", "end"},
  };
  for (const Bad &b : bad) {
    Record r;
    // Cleared each time, so that a message left by the line before cannot satisfy the checks.
    vemzo_error_clear();
    EXPECT_EQ(parse_gui_command(b.line, &r.cmd, fx.dset), E_PARSE) << b.line;
    std::string msg = vemzo_errmsg_get();
    EXPECT_NE(msg.find(b.word), std::string::npos) << b.line << " -> " << msg;
    EXPECT_NE(msg.find(b.line), std::string::npos) << msg;
    // The parser hands back the line as it was given, so a caller can show it next to the message.
    EXPECT_STREQ(get_parser_errline(), b.line);
    // A failed parse leaves no half-filled command behind.
    EXPECT_EQ(r.cmd.ci, 0);
    EXPECT_EQ(r.cmd.list, nullptr);
    EXPECT_EQ(r.cmd.param, nullptr);
  }
}

TEST(CommandParse, OverLongLinesAreRefusedWhole) {
  Record r;
  // "genr x = " has 9 characters, so the digits bring the line to exactly VEMZO_MAXLINE - 1, the
  // longest that fits with its terminating null.
  std::string ok = "genr x = " + std::string(VEMZO_MAXLINE - 1 - 9, '1');
  ASSERT_EQ(ok.size(), static_cast<size_t>(VEMZO_MAXLINE - 1));
  EXPECT_EQ(vemzo_parse_line(ok.c_str(), &r.cmd, nullptr), 0);
  // The parameter is everything behind "genr ", which is 5 characters.
  EXPECT_EQ(strlen(r.cmd.param), ok.size() - 5);
  // One character more is refused, not cut short: a shortened number would still parse, but with
  // another value.
  std::string big = ok + "1";
  EXPECT_EQ(vemzo_parse_line(big.c_str(), &r.cmd, nullptr), E_TOOLONG);
  // The record still held the genr line from the successful parse; the refusal must not leave that
  // behind as if it were the new command.
  EXPECT_NE(r.cmd.ci, CMD_GENR);
  EXPECT_EQ(r.cmd.param, nullptr);
  EXPECT_EQ(vemzo_identify_command(big.c_str(), &r.cmd), E_TOOLONG);
}

TEST(CommandParse, CommentsAndTheirBalanceAcrossLines) {
  Fixture fx;
  Record r;
  // Comments and blank lines are successes with command numbers of their own, so a script reader
  // need not filter them out first.
  ASSERT_EQ(parse_gui_command("# a comment", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_COMMENT);
  ASSERT_EQ(parse_gui_command("   ", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_BLANK);
  ASSERT_EQ(parse_gui_command("ols y 0 x1 # the first model", &r.cmd, fx.dset), 0);
  EXPECT_EQ(canonical(&r.cmd), "ols y 0 x1");
  ASSERT_EQ(parse_gui_command("ols y /* inline */ 0 x1", &r.cmd, fx.dset), 0);
  // A comment within the line is taken out without leaving a trace in the canonical text.
  EXPECT_EQ(canonical(&r.cmd), "ols y 0 x1");
  ASSERT_EQ(parse_gui_command("printf \"# not /* a comment\\n\"", &r.cmd, fx.dset), 0);
  EXPECT_STREQ(r.cmd.param, "\"# not /* a comment\\n\"");
  EXPECT_FALSE(vemzo_cmd_in_comment(&r.cmd));

  // A comment opened on one line lasts until "*/" on a later one.
  ASSERT_EQ(parse_gui_command("ols y 0 x1 /* begins here", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_OLS);
  EXPECT_TRUE(vemzo_cmd_in_comment(&r.cmd));
  // This line has an unknown series and a bad option. It succeeds only because the open comment
  // keeps it from being looked at.
  ASSERT_EQ(parse_gui_command("ols nosuch --bad", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_COMMENT);
  EXPECT_TRUE(vemzo_cmd_in_comment(&r.cmd));
  ASSERT_EQ(parse_gui_command("ends here */ summary y", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_SUMMARY);
  EXPECT_FALSE(vemzo_cmd_in_comment(&r.cmd));

  // An open comment can be ended by the caller (end of script).
  ASSERT_EQ(parse_gui_command("/*", &r.cmd, fx.dset), 0);
  EXPECT_TRUE(vemzo_cmd_in_comment(&r.cmd));
  // The open comment lives in the record. Without this call the next line would be taken as part
  // of it and come back as a comment.
  vemzo_cmd_uncomment(&r.cmd);
  ASSERT_EQ(parse_gui_command("summary y", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_SUMMARY);
}

TEST(CommandParse, BlocksKeepTheirLinesAsWritten) {
  Fixture fx;
  Record r;
  ASSERT_EQ(parse_gui_command("restrict", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_RESTRICT);
  EXPECT_EQ(r.cmd.block_context, CMD_RESTRICT);
  ASSERT_EQ(parse_gui_command("b[1] + b[2] = 0", &r.cmd, fx.dset), 0);
  // A line inside a block takes the command number of the block, and the inner flag tells it from
  // the line that opened it. Its text is not split into words or looked up, so it is written back
  // unchanged.
  EXPECT_EQ(r.cmd.ci, CMD_RESTRICT);
  EXPECT_EQ(r.cmd.flags & CMD_FLAG_INNER, CMD_FLAG_INNER);
  EXPECT_EQ(canonical(&r.cmd), "b[1] + b[2] = 0");
  ASSERT_EQ(parse_gui_command("end restrict", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_END);
  // The closing line is a command of its own, with the block's name as its parameter, and it
  // resets the context to 0.
  EXPECT_STREQ(r.cmd.param, "restrict");
  EXPECT_EQ(r.cmd.context, 0);

  // Foreign code is taken raw, its own comments included.
  ASSERT_EQ(parse_gui_command("foreign language=R --send-data", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.context, CMD_FOREIGN);
  ASSERT_EQ(parse_gui_command("x <- c(1, 2) # R's comment", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_FOREIGN);
  // In a foreign block "#" is not cut off as it would be elsewhere, because the text belongs to
  // another language.
  EXPECT_STREQ(r.cmd.param, "x <- c(1, 2) # R's comment");
  ASSERT_EQ(parse_gui_command("end foreign", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.context, 0);

  ASSERT_EQ(parse_gui_command("mle ll = -0.5*e^2", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.context, CMD_MLE);
  ASSERT_EQ(parse_gui_command("params b0 b1", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_MLE);
  // The closing line may carry options, and the block is closed all the same.
  ASSERT_EQ(parse_gui_command("end mle --robust", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.ci, CMD_END);
  EXPECT_EQ(r.cmd.context, 0);

  vemzo_cmd_destroy_context(&r.cmd);
  ASSERT_EQ(parse_gui_command("mpi", &r.cmd, fx.dset), 0);
  EXPECT_EQ(r.cmd.context, CMD_MPI);
  // Leaves a block without its end line. After this the record reads commands normally again.
  vemzo_cmd_destroy_context(&r.cmd);
  EXPECT_EQ(r.cmd.context, 0);

  // Writing the log: block lines as written, commands canonical.
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  // The log is written from the record, so each line has to be parsed just before it is recorded.
  // The opening line of a block is a command and is written in canonical form.
  ASSERT_EQ(parse_gui_command("restrict", &r.cmd, fx.dset), 0);
  vemzo_record_command(&r.cmd, "restrict", prn);
  ASSERT_EQ(parse_gui_command("  b[1] = 0  ", &r.cmd, fx.dset), 0);
  // "As written" leaves out the blanks at both ends: "  b[1] = 0  " is logged as "b[1] = 0".
  vemzo_record_command(&r.cmd, "  b[1] = 0  ", prn);
  ASSERT_EQ(parse_gui_command("end restrict", &r.cmd, fx.dset), 0);
  vemzo_record_command(&r.cmd, "end restrict", prn);
  ASSERT_EQ(parse_gui_command("ols  y 0 x1   --robust", &r.cmd, fx.dset), 0);
  vemzo_record_command(&r.cmd, "ols  y 0 x1   --robust", prn);
  // Compared before the print buffer is destroyed, as the text is not copied here.
  EXPECT_STREQ(vemzo_print_get_buffer(prn),
               "restrict\nb[1] = 0\nend restrict\nols y 0 x1 --robust\n");
  vemzo_print_destroy(prn);
}

TEST(CommandParse, IdentifyingWithoutArguments) {
  Record r;
  // Lines collected into a loop are only identified: unknown names are fine.
  ASSERT_EQ(vemzo_identify_command("ols y 0 nosuch --whatever", &r.cmd), 0);
  // Only the command word is worked out; the names and options are left for the time the line is
  // run, when they may exist.
  EXPECT_EQ(r.cmd.ci, CMD_OLS);
  ASSERT_EQ(vemzo_identify_command("endloop", &r.cmd), 0);
  EXPECT_EQ(r.cmd.ci, CMD_ENDLOOP);
  // The "catch" and "k <-" prefixes have to be read even here, because the command word comes
  // after them.
  ASSERT_EQ(vemzo_identify_command("catch k <- loop 10", &r.cmd), 0);
  EXPECT_EQ(r.cmd.ci, CMD_LOOP);
  EXPECT_STREQ(r.cmd.save_name, "k");
  // An unknown command word is still an error, since nothing later could make sense of it.
  EXPECT_EQ(vemzo_identify_command("bogus y", &r.cmd), E_PARSE);
}

TEST(CommandParse, WithoutADatasetOnlyNumbersResolve) {
  Record r;
  EXPECT_EQ(parse_gui_command("nulldata 10", &r.cmd, nullptr), 0);
  // Without a dataset there are no series names to look up, so "y" cannot be resolved and the line
  // fails.
  EXPECT_EQ(parse_gui_command("ols y 0 x", &r.cmd, nullptr), E_PARSE);
  // Through a plain parse without lookup, names stay unresolved.
  ASSERT_EQ(vemzo_parse_line("ols y 0 x", &r.cmd, nullptr), 0);
  // Each unresolved name takes a place in the list as -1, while the literal 0 is still the
  // constant; the positions match the words on the line.
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{-1, 0, -1}));
  // The names can be written back although the list holds only -1 for them, so the text of the
  // terms must be kept too.
  EXPECT_EQ(canonical(&r.cmd), "ols y 0 x");
}

TEST(CommandParse, ObjectCommands) {
  // The caller supplies room for the name, VNAMELEN bytes, but the command word comes back as a
  // string that the caller must free.
  char name[VNAMELEN];
  char *word = nullptr;
  ASSERT_EQ(parse_object_command("m1.show", name, &word), 1);
  EXPECT_STREQ(name, "m1");
  EXPECT_STREQ(word, "show");
  EXPECT_EQ(match_object_command(word), OBJ_SHOW);
  g_free(word);
  // Blanks in front are skipped, and a quoted name may contain blanks; the quotes are not part of
  // the result.
  ASSERT_EQ(parse_object_command("  \"Model 2\".free", name, &word), 1);
  EXPECT_STREQ(name, "Model 2");
  EXPECT_EQ(match_object_command(word), OBJ_FREE);
  g_free(word);
  // The form "name.word" is enough for a 1 here. Whether the word is known is only decided by
  // match_object_command.
  ASSERT_EQ(parse_object_command("g1.frobnicate", name, &word), 1);
  EXPECT_EQ(match_object_command(word), OBJ_UNKNOWN);
  g_free(word);
  // word still holds the address freed above. The call must overwrite it with null on failure, or
  // a caller freeing it afterwards would do so twice.
  EXPECT_EQ(parse_object_command("ols y 0 x", name, &word), 0);
  EXPECT_EQ(word, nullptr);
  EXPECT_STREQ(name, "");
  // A dot in a number does not make the line an object command.
  EXPECT_EQ(parse_object_command("x = 1.5", name, &word), 0);
}

TEST(CommandParse, ContinuationLines) {
  char buf[256];
  // The backslash is found although blanks follow it. Cutting it must leave the blank before it in
  // place, or joining the next line would give "0x1" instead of "0 x1".
  strcpy(buf, "  ols y 0 \\  ");
  EXPECT_EQ(top_n_tail(buf, sizeof buf, nullptr), 1);
  strcat(buf, "x1   x2");
  compress_spaces(buf);
  EXPECT_STREQ(buf, "ols y 0 x1 x2");

  // A comma at the end continues the line as well, but it is part of the command and stays. The
  // run of blanks inside the quotes must survive both calls.
  strcpy(buf, "printf \"%g   %g\\n\", a,");
  EXPECT_EQ(top_n_tail(buf, sizeof buf, nullptr), 1);
  EXPECT_STREQ(buf, "printf \"%g   %g\\n\", a,");
  strcat(buf, "   b");
  compress_spaces(buf);
  EXPECT_STREQ(buf, "printf \"%g   %g\\n\", a, b");

  // A backslash at the end of a comment does not count, so the next line of a script is not
  // swallowed by the comment.
  strcpy(buf, "# a comment ending in \\");
  EXPECT_EQ(top_n_tail(buf, sizeof buf, nullptr), 0);
  // The tab in front and the Windows line end are both removed.
  strcpy(buf, "\t ols y 0 x1\r\n");
  EXPECT_EQ(top_n_tail(buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "ols y 0 x1");
  int err = 0;
  // Ten characters need eleven bytes with the terminating null, so a limit of 10 is already too
  // small.
  strcpy(buf, "0123456789");
  top_n_tail(buf, 10, &err);
  EXPECT_EQ(err, E_TOOLONG);
  strcpy(buf, "summary y   ");
  EXPECT_STREQ(tailstrip(buf), "summary y");
}

// Mutated forms: whatever parses must give a canonical line that parses back
// to the same record; whatever fails must fail with a parse error, cleanly.
TEST(CommandParse, MutatedLinesParseCleanlyOrFailCleanly) {
  Fixture fx;
  // Mostly characters that mean something to the parser, such as quotes, brackets, comment marks,
  // semicolons and the arrow's "<" and "-", so that random edits often hit its special cases.
  const char alphabet[] = " ;\"(){}[]#*/\\-=,.:$<\tx0123456789ty";
  // The seed is fixed, so each run tries the same lines and a failure can be repeated.
  unsigned seed = 12345;
  // A linear congruential generator that relies on unsigned arithmetic wrapping around. The low
  // bits of such a generator repeat quickly, so bits 16 to 30 are used, giving 0 to 32767.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int parsed = 0;
  for (const Form &f : gui_forms) {
    for (int k = 0; k < 40; k++) {
      std::string s = f.line;
      int edits = 1 + next() % 3;
      for (int e = 0; e < edits; e++) {
        // Deleting can empty the string, and a remainder by zero is undefined, so an empty string
        // gets position 0, where an insertion is still valid.
        size_t pos = s.empty() ? 0 : next() % s.size();
        switch (next() % 3) {
        case 0:
          if (!s.empty())
            s.erase(pos, 1);
          break;
        case 1:
          // sizeof counts the terminating null of the alphabet, and the - 1 keeps it from being
          // put into the line, where it would cut it short in c_str().
          s.insert(pos, 1, alphabet[next() % (sizeof alphabet - 1)]);
          break;
        default:
          if (!s.empty())
            s[pos] = alphabet[next() % (sizeof alphabet - 1)];
          break;
        }
      }
      Record a, b;
      int err = parse_gui_command(s.c_str(), &a.cmd, fx.dset);
      // A failure is a normal outcome here, but only as a parse error and with an empty record.
      if (err) {
        EXPECT_EQ(err, E_PARSE) << s;
        EXPECT_EQ(a.cmd.ci, 0) << s;
        continue;
      }
      if (a.cmd.ci <= 0 || vemzo_cmd_in_comment(&a.cmd) || a.cmd.context)
        continue;
      parsed++;
      std::string canon = canonical(&a.cmd);
      ASSERT_EQ(parse_gui_command(canon.c_str(), &b.cmd, fx.dset), 0)
          << s << " -> " << canon << ": " << vemzo_errmsg_get();
      EXPECT_TRUE(vemzo_cmd_equal(&a.cmd, &b.cmd)) << s << " -> " << canon;
      EXPECT_EQ(canonical(&b.cmd), canon) << s;
    }
  }
  // Makes sure the round trip was really tried: if nearly all of the edited lines failed or were
  // skipped, the loop would pass without having checked much.
  EXPECT_GT(parsed, 1000);
}

TEST(CommandParse, NamedListsFromTheUserVariables) {
  Fixture fx;
  // Takes away the hook that Fixture has just set, so that list names are looked up among the user
  // variables instead.
  vemzo_cmd_set_list_hook(nullptr);
  // Only the members are filled in here, series 4 (x3) and 5 (x); the expected list below shows
  // that the count of 2 is already in front.
  int *l = vemzo_list_new(2);
  l[1] = 4;
  l[2] = 5;
  // The list is handed over and not freed in this test.
  ASSERT_EQ(user_var_add_or_replace("zlist", TYPE_LIST, l), 0);
  Record r;
  ASSERT_EQ(parse_gui_command("ols y 0 zlist", &r.cmd, fx.dset), 0);
  EXPECT_EQ(list_of(r.cmd.list), (std::vector<int>{1, 0, 4, 5}));
  EXPECT_EQ(canonical(&r.cmd), "ols y 0 zlist");
  // "xlist" was known only through the hook, so it is now an unknown name.
  EXPECT_EQ(parse_gui_command("ols y 0 xlist", &r.cmd, fx.dset), E_PARSE);
  // User variables are not part of the fixture and would still be there for later tests.
  user_var_delete_by_name("zlist", nullptr);
}

TEST(CommandParse, LongCanonicalLinesAreLaidOutAsContinuations) {
  Fixture fx;
  Record r, back;
  std::string line = "ols y 0";
  // Thirty terms, ten of each kind, make a line of about 250 characters with the options, which at
  // 78 per piece needs at least four pieces.
  for (int i = 0; i < 30; i++)
    line += (i % 3 == 0) ? " x1(-1 to -4)" : (i % 3 == 1) ? " x2" : " xlist";
  line += " --robust --cluster=\"g\"";
  ASSERT_EQ(parse_gui_command(line.c_str(), &r.cmd, fx.dset), 0) << vemzo_errmsg_get();
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(vemzo_record_command(&r.cmd, line.c_str(), prn), 0);
  std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);

  // Read it back as a script reader does: join the pieces while they continue.
  std::vector<std::string> pieces;
  size_t p = 0;
  // The loop counts on each line of the log ending in a newline, the last one included.
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    pieces.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); i++) {
    // The limit covers the whole written piece, with its indent and the mark that continues it.
    EXPECT_LE(pieces[i].size(), 78u) << pieces[i];
    if (i > 0) {
      EXPECT_EQ(pieces[i].compare(0, 2, "  "), 0) << pieces[i];
    }
    // top_n_tail changes the text in place, so it works on a copy and the piece stays whole for
    // the messages.
    char buf[512];
    g_strlcpy(buf, pieces[i].c_str(), sizeof buf);
    int more = top_n_tail(buf, sizeof buf, nullptr);
    // Each piece but the last must say that it continues. A missing mark would split the command
    // in two, and one too many would draw in the next command of the script.
    EXPECT_EQ(more, i + 1 < pieces.size() ? 1 : 0) << pieces[i];
    joined += buf;
  }
  // compress_spaces also edits in place and needs a terminating null, so the joined text is moved
  // to a writable buffer. It removes the indents that the layout added.
  std::vector<char> jb(joined.begin(), joined.end());
  jb.push_back('\0');
  compress_spaces(jb.data());
  // Joined again, the pieces must give exactly the canonical line, and parsing that must give the
  // same record: the layout may not change the meaning.
  EXPECT_EQ(std::string(jb.data()), canonical(&r.cmd));
  ASSERT_EQ(parse_gui_command(jb.data(), &back.cmd, fx.dset), 0);
  EXPECT_TRUE(vemzo_cmd_equal(&r.cmd, &back.cmd));

  // A short line is written on one line.
  prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(parse_gui_command("summary y", &r.cmd, fx.dset), 0);
  vemzo_record_command(&r.cmd, "summary y", prn);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "summary y\n");
  // Nothing to write: no command and no line.
  ASSERT_EQ(parse_gui_command("", &r.cmd, fx.dset), 0);
  // An empty line has nothing to record, which is reported as E_DATA.
  EXPECT_EQ(vemzo_record_command(&r.cmd, "", prn), E_DATA);
  vemzo_print_destroy(prn);
}
