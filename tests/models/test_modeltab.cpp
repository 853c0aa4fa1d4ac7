// The model table: its text, TeX and RTF over models estimated from a small fixture (the
// estimates checked against least squares solved in the test), the format settings, the
// refusals of each adding mode, slots given by position, and the modeltab command.
#include "models/modeltab.h"

#include "commands/exec_callback.h"
#include "commands/scripts.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/models/saved_formats.h"
#include "tests/support/gui_commands.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/math/distributions/students_t.hpp>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/estimators.h"
#include "vemzo/exec.h"
#include "vemzo/hooks.h"
#include "vemzo/fncall.h"
#include "vemzo/model.h"
#include "vemzo/objstack.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

constexpr int N = 8;
const double X1[N] = {1, 2, 3, 4, 5, 6, 7, 8};
const double X2[N] = {2, -1, 0, 3, 1, -2, 0, 1};
const double Y[N] = {3.9, 6.1, 8.2, 9.7, 12.3, 13.8, 16.2, 17.9};

// Least squares of Y on a constant and the given columns, solved from the normal equations:
// coefficients, standard errors, R-squared and the log-likelihood.
struct Ols {
  std::vector<double> b, se;
  double r2 = 0, adj_r2 = 0, lnl = 0;
  int df = 0;
};

Ols solve_ols(const std::vector<const double *> &cols) {
  const int k = static_cast<int>(cols.size()) + 1;
  auto x = [&](int t, int j) { return j == 0 ? 1.0 : cols[j - 1][t]; };
  std::vector<std::vector<double>> a(k, std::vector<double>(2 * k + 1, 0.0));
  for (int i = 0; i < k; i++) {
    for (int j = 0; j < k; j++)
      for (int t = 0; t < N; t++)
        a[i][j] += x(t, i) * x(t, j);
    a[i][k + i] = 1;
    for (int t = 0; t < N; t++)
      a[i][2 * k] += x(t, i) * Y[t];
  }
  for (int c = 0; c < k; c++) { // Gauss-Jordan: [X'X | I | X'y] -> [I | inv | b]
    const double p = a[c][c];
    for (double &v : a[c])
      v /= p;
    for (int r = 0; r < k; r++) {
      if (r == c)
        continue;
      const double f = a[r][c];
      for (int j = 0; j < 2 * k + 1; j++)
        a[r][j] -= f * a[c][j];
    }
  }
  Ols o;
  o.df = N - k;
  double ssr = 0, ybar = 0, tss = 0;
  for (int t = 0; t < N; t++)
    ybar += Y[t] / N;
  for (int t = 0; t < N; t++) {
    double fit = 0;
    for (int j = 0; j < k; j++)
      fit += a[j][2 * k] * x(t, j);
    ssr += (Y[t] - fit) * (Y[t] - fit);
    tss += (Y[t] - ybar) * (Y[t] - ybar);
  }
  const double s2 = ssr / o.df;
  for (int j = 0; j < k; j++) {
    o.b.push_back(a[j][2 * k]);
    o.se.push_back(std::sqrt(s2 * a[j][k + j]));
  }
  o.r2 = 1 - ssr / tss;
  o.adj_r2 = 1 - (ssr / o.df) / (tss / (N - 1));
  o.lnl = -0.5 * N * (1 + std::log(2 * M_PI) + std::log(ssr / N));
  return o;
}

std::string fmt(const char *f, double x, int figs = 4) {
  char buf[64];
  g_snprintf(buf, sizeof buf, f, figs, x);
  return buf;
}

std::string right(const std::string &s, int w) {
  return std::string(static_cast<size_t>(std::max(0, w - static_cast<int>(s.size()))), ' ') + s;
}

// A log-likelihood with 4 significant digits and no trailing point.
std::string lnl(double x) {
  std::string s = fmt("%#.*g", x);
  if (!s.empty() && s.back() == '.')
    s.pop_back();
  return s;
}

std::string stars(double b, double se, int df) {
  const double p =
      2 * boost::math::cdf(boost::math::complement(boost::math::students_t(df), std::fabs(b / se)));
  return p < 0.01 ? "***" : p < 0.05 ? "**" : p < 0.1 ? "*" : "";
}

// Runs argv in dir; its standard output, or "" when it could not run or failed.
std::string run_in(const std::string &dir, std::vector<const char *> argv) {
  argv.push_back(nullptr);
  char *out = nullptr;
  int status = 0;
  const gboolean ran =
      g_spawn_sync(dir.c_str(), const_cast<char **>(argv.data()), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr);
  std::string s = ran && g_spawn_check_wait_status(status, nullptr) && out != nullptr ? out : "";
  g_free(out);
  return s;
}

std::string text_of(PrintBuffer *prn) {
  const char *s = vemzo_print_get_buffer(prn);
  return s != nullptr ? s : "";
}

class ModelTable : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_ = dataset;
    dset_ = create_new_dataset(4, N, 0);
    ASSERT_NE(dset_, nullptr);
    const char *names[] = {"y", "x1", "x_2"};
    const double *cols[] = {Y, X1, X2};
    for (int v = 0; v < 3; v++) {
      dataset_rename_series(dset_, v + 1, names[v]);
      for (int t = 0; t < N; t++)
        dset_->values[v + 1][t] = cols[v][t];
    }
    dataset = dset_;
    set_model_table_prefs(0, 0, 0, 1, 4, 'g');
    vemzo_errmsg_set(nullptr);
  }
  void TearDown() override {
    clear_model_table(1, nullptr);
    for (Model *m : models_)
      vemzo_object_unref(m, VEMZO_OBJ_MODEL);
    set_last_model(nullptr);
    close_windows_of_role(ROLE_MODEL_TABLE);
    dataset = saved_;
    destroy_dataset(dset_);
    end_gui_commands();
  }

  // An OLS model of y on a constant and the listed series, held by the test.
  Model *ols(std::vector<int> regs, int id) {
    std::vector<int> list = {static_cast<int>(regs.size()) + 2, 1, 0};
    list.insert(list.end(), regs.begin(), regs.end());
    Model m = lsq(list.data(), dset_, CMD_OLS, OptionFlags{0});
    Model *pmod = vemzo_model_new();
    model_take_over(pmod, &m);
    EXPECT_EQ(pmod->error, 0);
    pmod->id = id;
    vemzo_object_ref(pmod, VEMZO_OBJ_MODEL);
    models_.push_back(pmod);
    return pmod;
  }

  // The table of y on x1 and of y on x1 and x_2, shown in its window (*vwin).
  void show_table_of_two(ViewerWindow **vwin) {
    ASSERT_EQ(add_to_model_table(ols({2}, 1), MODELTAB_QUIET, 0, nullptr), 0);
    ASSERT_EQ(add_to_model_table(ols({2, 3}, 2), MODELTAB_QUIET, 0, nullptr), 0);
    ASSERT_EQ(display_model_table(1), 0);
    pump_events();
    *vwin = window_of_role(ROLE_MODEL_TABLE);
    ASSERT_NE(*vwin, nullptr);
  }

  std::string print(int format, bool doc = false) {
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    vemzo_print_set_format(prn, format);
    if (doc)
      vemzo_print_toggle_doc_flag(prn);
    ModelTableFormat f;
    get_model_table_prefs(&f.colheads, &f.use_tstats, &f.do_pvals, &f.do_asts, &f.figs, &f.fmt);
    std::vector<Model *> slots;
    for (int i = 0; i < model_table_n_models(); i++)
      slots.push_back(model_table_model_by_index(i));
    EXPECT_EQ(
        vemzo_modeltab_print_models(slots.data(), static_cast<int>(slots.size()), &f, dset_, prn),
        0);
    std::string s = text_of(prn);
    vemzo_print_destroy(prn);
    return s;
  }

  Dataset *saved_ = nullptr;
  Dataset *dset_ = nullptr;
  std::vector<Model *> models_;
};

// Two models side by side in plain text: each coefficient over its standard error with the
// stars of its two-sided p-value, an empty cell where a model lacks the coefficient, then n,
// R-squared (adjusted, as the models' degrees of freedom differ) and lnL.
TEST_F(ModelTable, PlainTableOfTwoModelsAgainstLeastSquares) {
  const Ols a = solve_ols({X1});
  const Ols b = solve_ols({X1, X2});
  ASSERT_EQ(add_to_model_table(ols({2}, 1), MODELTAB_QUIET, 0, nullptr), 0);
  ASSERT_EQ(add_to_model_table(ols({2, 3}, 2), MODELTAB_QUIET, 0, nullptr), 0);
  const std::string s = print(VEMZO_FORMAT_PLAIN);

  // a number right-aligned in w2 (13) for the first number of a row, 10 for later ones,
  // followed by its stars in three characters
  auto cell = [](const Ols &o, int j, bool first) {
    const std::string st = stars(o.b[j], o.se[j], o.df);
    return right(fmt("%#.*g", o.b[j]), first ? 13 : 10) + st + std::string(3 - st.size(), ' ');
  };
  auto sub = [](const Ols &o, int j) { return right("(" + fmt("%#.*g", o.se[j]) + ")", 13); };
  const std::string pad(10, ' '), empty(13, ' ');
  const std::string expected =
      "OLS estimates\n"
      "Dependent variable: y\n\n" +
      std::string(12, ' ') + "     (1)          (2)     \n\n" +                // heads
      "const    " + cell(a, 0, true) + cell(b, 0, false) + "\n" +              //
      pad + sub(a, 0) + sub(b, 0) + "\n\n" +                                   //
      "x1       " + cell(a, 1, true) + cell(b, 1, false) + "\n" +              //
      pad + sub(a, 1) + sub(b, 1) + "\n\n" +                                   //
      "x_2      " + empty + cell(b, 2, true) + "\n" +                          //
      pad + empty + sub(b, 2) + "\n\n" +                                       //
      "        n            8            8\n" +                                //
      " Adj. R^2" + fmt("%13.*f", a.adj_r2) + fmt("%13.*f", b.adj_r2) + "\n" + //
      "      lnL" + right(lnl(a.lnl), 13) + right(lnl(b.lnl), 13) + "\n\n" +
      "Standard errors in parentheses\n"
      "*   significant at the 10 percent level\n"
      "**  significant at the 5 percent level\n"
      "*** significant at the 1 percent level\n";
  EXPECT_EQ(s, expected);
  // the data make the slope clearly significant and x_2 clearly not
  EXPECT_EQ(stars(b.b[1], b.se[1], b.df), "***");
  EXPECT_EQ(stars(b.b[2], b.se[2], b.df), "");
}

// TeX: escaped names, "$-$" for a minus, the pad and stars of a significant coefficient, the
// standard errors in \subsize; a complete document when asked. RTF: the rows and cells, and
// model names with braces, backslashes and non-ASCII letters escaped; unrtf reads the braced
// name back whole (it drops the word after a "\\uN?" character, so the accented name is
// checked in the RTF itself).
TEST_F(ModelTable, TexAndRtfWithEscapedNames) {
  const Ols b = solve_ols({X1, X2});
  Model *m1 = ols({2}, 1);
  Model *m2 = ols({2, 3}, 2);
  m1->name = g_strdup("a{b}\\c");
  m2->name = g_strdup("r\xc3\xa9sum\xc3\xa9 2");
  ASSERT_EQ(add_to_model_table(m1, MODELTAB_QUIET, 0, nullptr), 0);
  ASSERT_EQ(add_to_model_table(m2, MODELTAB_QUIET, 0, nullptr), 0);
  set_model_table_prefs(3, 0, 0, 1, 4, 'g');

  const std::string tex = print(VEMZO_FORMAT_TEX, true);
  EXPECT_EQ(tex.rfind("\\documentclass", 0), 0u) << tex;
  EXPECT_NE(tex.find(" & a\\{b\\}\\textbackslash{}c  & r\xc3\xa9sum\xc3\xa9 2 \\\\ "),
            std::string::npos)
      << tex;
  const std::string slope = fmt("%#.*g", std::fabs(b.b[1]));
  EXPECT_NE(tex.find(std::string("& $\\,\\,\\,$") + (b.b[1] < 0 ? "$-$" : "") + slope +
                     "$^{***}$ \\\\\n"),
            std::string::npos)
      << tex;
  const std::string x2 = fmt("%#.*g", std::fabs(b.b[2]));
  EXPECT_NE(tex.find("x\\_2 & & " + std::string(b.b[2] < 0 ? "$-$" : "") + x2 + " \\\\\n"),
            std::string::npos)
      << tex;
  EXPECT_NE(tex.find("& \\subsize{(" + fmt("%#.*g", b.se[2]) + ")} \\\\ [4pt] \n"),
            std::string::npos)
      << tex;
  EXPECT_NE(tex.find("\\end{document}\n"), std::string::npos);

  const std::string rtf = print(VEMZO_FORMAT_RTF);
  EXPECT_NE(rtf.find("\\intbl \\qc \\cell \\qc a\\{b\\}\\\\c\\cell \\qc r\\u233?sum\\u233? "
                     "2\\cell \\intbl \\row\n"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\trowd \\trqc \\trgaph30\\trleft-30\\trrh262\\cellx1000\\cellx2400"
                     "\\cellx3800\n\\intbl \\qc x_2\\cell \\qc \\cell \\qc "),
            std::string::npos)
      << rtf;
  char *tmp = g_dir_make_tmp("mtabXXXXXX", nullptr);
  const std::string dir = tmp;
  g_free(tmp);
  ASSERT_TRUE(g_file_set_contents((dir + "/t.rtf").c_str(), rtf.c_str(), -1, nullptr));
  const std::string read = run_in(dir, {"unrtf", "--html", "t.rtf"});
  EXPECT_NE(read.find("a{b}\\c"), std::string::npos) << read;
  EXPECT_NE(read.find("significant at the 1 percent level"), std::string::npos) << read;

  // the complete document compiles, and the heads and names read back from the PDF
  ASSERT_TRUE(g_file_set_contents((dir + "/t.tex").c_str(), tex.c_str(), -1, nullptr));
  if (have_program("pdflatex") && have_program("pdftotext")) {
    run_in(dir,
           {"pdflatex", "-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error", "t.tex"});
    const std::string pdf = run_in(dir, {"pdftotext", "-layout", "t.pdf", "-"});
    EXPECT_NE(pdf.find("a{b}\\c"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("(" + fmt("%#.*g", b.se[2]) + ")"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Dependent variable: y"), std::string::npos) << pdf;
  }
  for (const char *f : {"t.rtf", "t.tex", "t.pdf", "t.aux", "t.log"})
    g_unlink((dir + "/" + f).c_str());
  g_rmdir(dir.c_str());
}

// The format settings: heads in each style, t-ratios or standard errors, the p-value row,
// decimal places, and no stars.
TEST_F(ModelTable, FormatSettingsChangeHeadsBracketsAndNumbers) {
  const Ols a = solve_ols({X1});
  ASSERT_EQ(add_to_model_table(ols({2}, 1), MODELTAB_QUIET, 0, nullptr), 0);
  ASSERT_EQ(add_to_model_table(ols({2, 3}, 7), MODELTAB_QUIET, 0, nullptr), 0);
  const double p = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t(a.df),
                                                                std::fabs(a.b[1] / a.se[1])));
  struct Case {
    int colheads, tstats, pvals, asts, figs;
    char f;
    std::vector<std::string> wanted;
  } cases[] = {
      {1, 0, 0, 1, 4, 'g', {"      I           II      \n"}},
      {2, 0, 0, 1, 4, 'g', {"      A            B      \n"}},
      {3, 0, 0, 1, 4, 'g', {"   Model 1      Model 7   \n"}},
      {0,
       1,
       0,
       1,
       4,
       'g',
       {right("(" + fmt("%#.*g", a.b[1] / a.se[1]) + ")", 13), "t-statistics in parentheses\n"}},
      {0,
       0,
       1,
       1,
       3,
       'f',
       {right("[" + fmt("%.*f", p, 3) + "]", 12), "p-values in brackets\n",
        right(fmt("%.*f", a.b[1], 3), 12) + "***"}},
      {0, 0, 0, 0, 6, 'g', {"x1       " + right(fmt("%#.*g", a.b[1], 6), 13) + right("", 0)}},
  };
  for (const Case &c : cases) {
    set_model_table_prefs(c.colheads, c.tstats, c.pvals, c.asts, c.figs, c.f);
    const std::string s = print(VEMZO_FORMAT_PLAIN);
    for (const std::string &w : c.wanted)
      EXPECT_NE(s.find(w), std::string::npos) << "colheads " << c.colheads << ": " << w << "\n"
                                              << s;
    EXPECT_EQ(s.find("significant at") != std::string::npos, c.asts != 0) << s;
  }
}

// A coefficient or standard error that is not a number, or infinite, prints as NA in every
// format (no "nan", "inf" or a minus before it) and gets no stars.
TEST_F(ModelTable, MissingAndInfiniteValuesPrintAsNA) {
  Model *m = ols({2, 3}, 1);
  m->coeffs[1] = NAN;
  m->coeffs[2] = -INFINITY;
  m->std_errors[0] = INFINITY;
  ASSERT_EQ(add_to_model_table(m, MODELTAB_QUIET, 0, nullptr), 0);
  set_model_table_prefs(0, 1, 1, 1, 4, 'g');
  for (int format : {VEMZO_FORMAT_PLAIN, VEMZO_FORMAT_TEX, VEMZO_FORMAT_RTF}) {
    const std::string s = print(format);
    for (const char *bad : {"nan", "inf", "$-$NA", "NA*"})
      EXPECT_EQ(s.find(bad), std::string::npos) << bad << " in\n" << s;
    EXPECT_NE(s.find(format == VEMZO_FORMAT_TEX ? "\\subsize{(NA)}" : "(NA)"), std::string::npos)
        << s;
    EXPECT_NE(s.find(format == VEMZO_FORMAT_TEX ? "\\subsize{[NA]}" : "[NA]"), std::string::npos)
        << s;
  }
  const std::string plain = print(VEMZO_FORMAT_PLAIN);
  EXPECT_NE(plain.find("x1       " + right("NA", 13) + "   \n"), std::string::npos) << plain;
}

// Refusals: in the two interactive modes an error box says why and no core message is left
// behind; in command mode the core's message says it and no box shows.
TEST_F(ModelTable, RefusalsByModeLeaveNoPendingMessageInteractively) {
  Model *first = ols({2}, 1);
  ASSERT_EQ(add_to_model_table(first, MODELTAB_QUIET, 0, nullptr), 0);
  Model *nls = ols({2}, 2);
  nls->command = CMD_NLS;
  Model *other = ols({2}, 3);
  other->var_list[1] = 3; // another dependent variable
  Model *same_id = ols({2, 3}, 1);
  struct Case {
    Model *m;
    const char *msg;
  } cases[] = {{nls, "Sorry, this model can't be put in the model table"},
               {other, "Can't add model to table -- this model has a different dependent variable"},
               {first, "Model is already included in the table"},
               {same_id, "Model is already included in the table"}};
  for (const Case &c : cases) {
    for (int mode : {MODELTAB_INTERACTIVE, MODELTAB_QUIET, MODELTAB_COMMAND}) {
      vemzo_errmsg_set(nullptr);
      Boxes boxes;
      EXPECT_EQ(add_to_model_table(c.m, mode, 0, nullptr), 1);
      pump_until([&] { return !boxes.texts.empty(); }, mode == MODELTAB_COMMAND ? 100 : 3000);
      if (mode == MODELTAB_COMMAND) {
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_STREQ(vemzo_errmsg_get(), c.msg);
      } else {
        ASSERT_EQ(boxes.texts.size(), 1u) << c.msg;
        EXPECT_EQ(boxes.texts[0], c.msg);
        EXPECT_STREQ(vemzo_errmsg_get(), "") << "mode " << mode;
      }
    }
  }
  EXPECT_EQ(model_table_n_models(), 1);
  EXPECT_EQ(model_table_precheck(nullptr, MODELTAB_COMMAND), 1);

  for (int id = 2; id <= MODELTAB_MAX_MODELS; id++)
    ASSERT_EQ(add_to_model_table(ols({2}, id + 10), MODELTAB_QUIET, 0, nullptr), 0) << id;
  EXPECT_EQ(add_to_model_table(ols({2}, 99), MODELTAB_COMMAND, 0, nullptr), 1);
  EXPECT_STREQ(vemzo_errmsg_get(), "Model table is full");
  EXPECT_TRUE(model_table_landscape());
}

// Slots by position (as a session file gives them): gaps stay empty and are skipped when
// printed; a model put over another releases it; removing moves later slots up and drops
// the table's reference.
TEST_F(ModelTable, PositionsReferencesAndRemoval) {
  Model *a = ols({2}, 1);
  Model *b = ols({2, 3}, 2);
  Model *c = ols({3}, 3);
  ASSERT_EQ(add_to_model_table(b, MODELTAB_COMMAND, 3, nullptr), 0);
  EXPECT_EQ(model_table_n_models(), 3);
  EXPECT_EQ(model_table_model_by_index(0), nullptr);
  EXPECT_EQ(model_table_position(b), 3);
  EXPECT_EQ(b->refcount, 2);
  EXPECT_NE(print(VEMZO_FORMAT_PLAIN).find("     (1)     \n"), std::string::npos);

  ASSERT_EQ(real_add_to_model_table(a, MODELTAB_COMMAND, 3, nullptr), 0);
  EXPECT_EQ(b->refcount, 1) << "the displaced model keeps no table reference";
  EXPECT_EQ(a->refcount, 2);
  ASSERT_EQ(add_to_model_table(c, MODELTAB_COMMAND, 1, nullptr), 0);
  ASSERT_EQ(add_to_model_table(b, MODELTAB_COMMAND, 0, nullptr), 0);
  EXPECT_EQ(model_table_n_models(), 4);
  EXPECT_EQ(real_add_to_model_table(b, MODELTAB_COMMAND, MODELTAB_MAX_MODELS + 1, nullptr), 1);
  EXPECT_EQ(model_table_n_models(), 4);

  GList *list = table_model_list();
  ASSERT_EQ(g_list_length(list), 3u);
  EXPECT_EQ(list->data, c);
  EXPECT_EQ(g_list_nth_data(list, 1), a);
  g_list_free(list);

  remove_from_model_table(a);
  EXPECT_EQ(a->refcount, 1);
  EXPECT_EQ(model_table_n_models(), 3);
  EXPECT_EQ(model_table_position(b), 3);
  remove_from_model_table(a); // not there: ignored
  EXPECT_EQ(model_table_n_models(), 3);

  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  clear_model_table(0, prn);
  EXPECT_EQ(text_of(prn), "Model table cleared\n");
  vemzo_print_destroy(prn);
  EXPECT_EQ(model_table_n_models(), 0);
  EXPECT_EQ(b->refcount, 1);
  EXPECT_EQ(c->refcount, 1);
}

// The modeltab command: add the last model, write the table to .tex, .rtf and text files,
// format settings from a bundle or "defaults", and its errors.
TEST_F(ModelTable, ModeltabCommand) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  Boxes boxes;
  EXPECT_EQ(modeltab_exec("add", 0, prn), E_UNSPEC) << "no last model";
  Model *m = ols({2}, 5);
  set_last_model(m);
  EXPECT_EQ(modeltab_exec("add", 0, prn), 0);
  EXPECT_EQ(model_table_n_models(), 1);
  EXPECT_EQ(text_of(prn), "Model added to table\n");
  EXPECT_EQ(modeltab_exec("add", 0, prn), E_DATA) << "the same model twice";
  EXPECT_EQ(modeltab_exec("bogus", 0, prn), E_SYNTAX);
  EXPECT_EQ(modeltab_exec("show", vemzo_opt('O'), prn), E_BADCOMBO);
  EXPECT_EQ(modeltab_exec(nullptr, 0, prn), 0);

  char *dir = g_dir_make_tmp("mtabXXXXXX", nullptr);
  for (const char *name : {"t.tex", "t.rtf", "t.txt"}) {
    const std::string path = std::string(dir) + "/" + name;
    ASSERT_EQ(set_optval_string(CMD_MODELTAB, vemzo_opt('O'), path.c_str()), 0);
    const OptionFlags opt =
        vemzo_opt('O') | (name[2] == 't' && name[3] == 'e' ? vemzo_opt('C') : 0);
    ASSERT_EQ(modeltab_exec(nullptr, opt, prn), 0) << name;
    char *body = nullptr;
    ASSERT_TRUE(g_file_get_contents(path.c_str(), &body, nullptr, nullptr));
    const std::string s = body;
    g_free(body);
    const std::string start = name[2] == 't' && name[3] == 'e' ? "\\documentclass"
                              : name[2] == 'r'                 ? "{\\rtf1"
                                                               : "OLS estimates";
    EXPECT_EQ(s.rfind(start, 0), 0u) << name << "\n" << s;
    g_unlink(path.c_str());
  }
  g_rmdir(dir);
  g_free(dir);

  Bundle *bad = vemzo_bundle_new();
  vemzo_bundle_set_int(bad, "digits", 3);
  vemzo_bundle_set_int(bad, "decplaces", 3);
  ASSERT_EQ(user_var_add_or_replace("fmtb", TYPE_BUNDLE, bad), 0);
  ASSERT_EQ(set_optval_string(CMD_MODELTAB, vemzo_opt('B'), "fmtb"), 0);
  EXPECT_EQ(modeltab_exec(nullptr, vemzo_opt('B'), prn), E_INVARG);
  int ch, ts, pv, ast, dig;
  char f;
  get_model_table_prefs(&ch, &ts, &pv, &ast, &dig, &f);
  EXPECT_EQ(dig, 4) << "nothing stored after an error";

  Bundle *good = vemzo_bundle_new();
  vemzo_bundle_set_int(good, "colheads", 2);
  vemzo_bundle_set_int(good, "decplaces", 3);
  vemzo_bundle_set_int(good, "pvalues", 1);
  ASSERT_EQ(user_var_add_or_replace("fmtg", TYPE_BUNDLE, good), 0);
  ASSERT_EQ(set_optval_string(CMD_MODELTAB, vemzo_opt('B'), "fmtg"), 0);
  EXPECT_EQ(modeltab_exec(nullptr, vemzo_opt('B'), prn), 0);
  get_model_table_prefs(&ch, &ts, &pv, &ast, &dig, &f);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(pv, 1);
  EXPECT_EQ(dig, 3);
  EXPECT_EQ(f, 'f');
  ASSERT_EQ(set_optval_string(CMD_MODELTAB, vemzo_opt('B'), "defaults"), 0);
  EXPECT_EQ(modeltab_exec(nullptr, vemzo_opt('B'), prn), 0);
  get_model_table_prefs(&ch, &ts, &pv, &ast, &dig, &f);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(f, 'g');

  EXPECT_EQ(modeltab_exec("free", 0, prn), 0);
  EXPECT_EQ(model_table_n_models(), 0);
  EXPECT_EQ(m->refcount, 2) << "the test's and the last model's references are left";
  vemzo_print_destroy(prn);
}

// The table's window copies and saves each format it offers: its TeX file typesets with the
// table's macros, its RTF reads back, its plain text is the window's.
TEST_F(ModelTable, WindowSavesEachFormatItOffers) {
  ViewerWindow *vwin = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_table_of_two(&vwin));
  const std::string dir = make_test_dir("modeltab-formats");
  // the name with its underscore, escaped in TeX and RTF and read back whole
  check_every_offered_format(vwin, dir, "table", "x_2");
}

// The table's window: shown with the plain table, an empty table refused; its toolbar's
// "Reformat..." opens the format dialog, whose choice is stored and reprinted in the window;
// a cancel leaves text and settings alone.
TEST_F(ModelTable, WindowShowsAndReformatsTheTable) {
  {
    Boxes boxes;
    EXPECT_EQ(display_model_table(1), 1);
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], "The model table is empty");
  }
  ViewerWindow *vwin = nullptr;
  ASSERT_NO_FATAL_FAILURE(show_table_of_two(&vwin));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(vwin))), "vemzo: model table");
  const std::string plain = print(VEMZO_FORMAT_PLAIN);
  EXPECT_EQ(window_text(vwin), plain);
  take_screenshot("model-table-window");

  GtkToolItem *reformat = nullptr;
  ASSERT_TRUE(vwin->mbar != nullptr && GTK_IS_TOOLBAR(vwin->mbar));
  for (int i = 0; i < gtk_toolbar_get_n_items(GTK_TOOLBAR(vwin->mbar)); i++) {
    GtkToolItem *ti = gtk_toolbar_get_nth_item(GTK_TOOLBAR(vwin->mbar), i);
    char *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(ti));
    if (tip != nullptr && std::string(tip) == "Reformat...")
      reformat = ti;
    g_free(tip);
  }
  ASSERT_NE(reformat, nullptr);

  for (Leave how : {Leave::Cancel, Leave::Ok}) {
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "A, B, C, ...")));
          leave_dialog(dlg, how);
        },
        &timed_out);
    g_signal_emit_by_name(reformat, "clicked");
    pump_events();
    EXPECT_FALSE(timed_out);
    int ch, ts, pv, ast, dig;
    char f;
    get_model_table_prefs(&ch, &ts, &pv, &ast, &dig, &f);
    EXPECT_EQ(ch, how == Leave::Ok ? 2 : 0) << leave_name(how);
    const std::string text = window_text(vwin);
    EXPECT_EQ(text.find("     A            B      ") != std::string::npos, how == Leave::Ok)
        << text;
  }
}

// A script's modeltab lines reach the program's table, not the core's: add after an
// estimate, an unknown word stops the script with its error, --output writes the file.
TEST_F(ModelTable, ScriptLinesUseTheProgramsTable) {
  gui_exec_callback_init();
  char *tmp = g_dir_make_tmp("mtabXXXXXX", nullptr);
  const std::string dir = tmp;
  g_free(tmp);
  const std::string tex = dir + "/table.tex";
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  Boxes boxes;
  EXPECT_EQ(execute_script(nullptr,
                           ("ols y const x1 --quiet\nmodeltab add\nols y const x1 x_2 --quiet\n"
                            "modeltab add\nmodeltab --output=\"" +
                            tex + "\" --complete\n")
                               .c_str(),
                           prn, EXEC_SCRIPT, nullptr),
            0)
      << text_of(prn);
  EXPECT_EQ(model_table_n_models(), 2);
  EXPECT_EQ(vemzo_modeltab_n_models(), 0);
  EXPECT_NE(text_of(prn).find("Model added to table"), std::string::npos) << text_of(prn);
  char *body = nullptr;
  ASSERT_TRUE(g_file_get_contents(tex.c_str(), &body, nullptr, nullptr));
  EXPECT_NE(std::string(body).find("\\begin{longtable}{lcc}"), std::string::npos) << body;
  g_free(body);
  EXPECT_NE(execute_script(nullptr, "modeltab bogus\n", prn, EXEC_SCRIPT, nullptr), 0);
  pump_events();
  g_unlink(tex.c_str());
  g_rmdir(dir.c_str());
  vemzo_print_destroy(prn);
  vemzo_program_takes_command(CMD_MODELTAB, 0);
  set_gui_callback(nullptr);
}

} // namespace
