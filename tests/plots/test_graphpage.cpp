// The graph page: its LaTeX documents against hand-written ones compiled by pdflatex, the
// gnuplot terminal line and compiler switch, and under Xvfb session graphs put on a page by
// the graphpg command, shown through the viewer stand-in and saved as TeX.
#include "plots/graphpage.h"

#include "commands/exec_callback.h"
#include "commands/scripts.h"
#include "core/fileselect.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzowin32.h"
#include "models/latex.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/gui_commands.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/desktop_recorder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

namespace {

// When the path has no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name comes
// back. With a folder, "/tmp/s/graph.1" gives "graph.1".
std::string member_name(const SessionGraph *g) {
  const std::string p = session_graph_filename(g);
  return p.substr(p.rfind('/') + 1);
}

// Plain substring search, so a needle must carry enough context, such as a closing newline, to
// keep "1" from matching "10".
bool has(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Runs argv in dir; the exit status (-1 when it could not start).
int run_in(const std::string &dir, const std::vector<std::string> &args,
           std::string *out = nullptr) {
  // The pointers borrow the strings in args, which outlive the call, and g_spawn_sync needs the
  // list closed by a null. No shell is involved, so paths with blanks or '#' go in as they are,
  // without quoting.
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  char *so = nullptr;
  int status = 0;
  // Only standard output is captured. The program's error output goes to the test's own, and a
  // program not found on PATH gives -1 instead of a wait status.
  if (!g_spawn_sync(dir.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &so,
                    nullptr, &status, nullptr))
    return -1;
  if (out != nullptr)
    *out = so != nullptr ? so : "";
  g_free(so);
  // Any failure after the start, be it a nonzero exit or death by a signal, is folded into 1, so
  // callers can only tell 0, 1 and -1 apart.
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// pdfinfo's "Pages:" and "Page size:" lines of a PDF.
std::string pdfinfo(const std::string &pdf) {
  // A failed run gives an empty text, so the has() checks on the result fail and a missing or
  // broken PDF cannot pass for a good one.
  std::string out;
  if (run_in("/", {"pdfinfo", pdf}, &out) != 0)
    return "";
  return out;
}

// The page preambles and bodies, written out by hand from the layout rules.
const char *const kA4 = "\\documentclass[a4paper]{article}\n"
                        "\\usepackage[pdftex]{graphicx}\n"
                        "\\usepackage[body={190mm,277mm},top=10mm,left=10mm,nohead]{geometry}\n\n";
const char *const kLetter = "\\documentclass[letterpaper]{article}\n"
                            "\\usepackage[pdftex]{graphicx}\n"
                            "\\usepackage[body={7in,10in},top=0.5in,left=0.75in,nohead]{geometry}"
                            "\n\n";
// The free height is shared 1 to 2 between the space above and the space in kClose, so the graphs
// sit above the middle. The starred \vspace is kept even at the top of a page, where TeX would
// drop a plain one.
const char *const kOpen =
    "\\begin{document}\n\n\\thispagestyle{empty}\n\n\\vspace*{\\stretch{1}}\n\n\\begin{center}\n";
const char *const kClose = "\\end{center}\n\n\\vspace*{\\stretch{2}}\n\n\\end{document}\n";

// One case: n graphs, and the text expected between kOpen and kClose. The bodies name files pg_1,
// pg_2 and so on, so the document must be asked for with the base name "pg".
struct Layout {
  int n;
  const char *body;
};
// The texts are compared byte for byte, irregularities included: with two graphs the second has no
// scale option, and with three a gap follows the last graph too, while the tables end without one.
const Layout kLayouts[] = {
    {1, "\\includegraphics[scale=1.2]{pg_1}\n"},
    {2, "\\includegraphics[scale=1]{pg_1}\n\n\\vspace{1in}\n\n\\includegraphics{pg_2}\n\n"},
    {3, "\\includegraphics[scale=0.9]{pg_1}\n\n\\vspace{0.25in}\n"
        "\\includegraphics[scale=0.9]{pg_2}\n\n\\vspace{0.25in}\n"
        "\\includegraphics[scale=0.9]{pg_3}\n\n\\vspace{0.25in}\n"},
    // two rows of two, the fifth centred across both columns
    {5, "\\begin{tabular}{cc}\n"
        "\\includegraphics[scale=0.9]{pg_1} &\n  \\includegraphics[scale=0.9]{pg_2} \\\\ [0.25in]\n"
        "\\includegraphics[scale=0.9]{pg_3} &\n  \\includegraphics[scale=0.9]{pg_4} \\\\ [0.25in]\n"
        "\\multicolumn{2}{c}{\\includegraphics[scale=0.9]{pg_5}}\\end{tabular}\n"},
    // four rows, no gap after the last
    {8,
     "\\begin{tabular}{cc}\n"
     "\\includegraphics[scale=0.85]{pg_1} &\n  \\includegraphics[scale=0.85]{pg_2} \\\\ [0.2in]\n"
     "\\includegraphics[scale=0.85]{pg_3} &\n  \\includegraphics[scale=0.85]{pg_4} \\\\ [0.2in]\n"
     "\\includegraphics[scale=0.85]{pg_5} &\n  \\includegraphics[scale=0.85]{pg_6} \\\\ [0.2in]\n"
     "\\includegraphics[scale=0.85]{pg_7} &\n  \\includegraphics[scale=0.85]{pg_8}"
     "\\end{tabular}\n"},
};

// Graph files pg_1.pdf .. pg_8.pdf of the size a page of that many graphs draws, made by
// gnuplot directly.
void make_graph_pdfs(const std::string &dir, int n, double b) {
  // The factor b scales a drawing of 5 by 3.5 inches: 0.8 gives 4 by 2.8 and 0.75 gives 3.75 by
  // 2.625, the sizes graph_page_term_line is expected to write. The bare "set output" closes each
  // PDF before the next one is started.
  std::string script;
  for (int i = 1; i <= n; i++) {
    script += "set term pdfcairo size " + std::to_string(5 * b) + "," + std::to_string(3.5 * b) +
              "\nset output 'pg_" + std::to_string(i) + ".pdf'\nplot sin(" + std::to_string(i) +
              "*x)\nset output\n";
  }
  // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_TRUE(write_text_file(dir + "/make.gp", script));
  ASSERT_EQ(run_in(dir, {"gnuplot", "make.gp"}), 0);
}

// Each layout is checked twice over: its text against the hand-written one, then by compiling it,
// which shows that the graphs at their real sizes fit on a single page of the right paper. A wrong
// scale or gap could spill onto a second page.
TEST(GraphPageDocument, LayoutsForOneTwoThreeFiveAndEightGraphsOnLetterAndA4) {
  if (!have_program("pdflatex") || !have_program("gnuplot") || !have_program("pdfinfo"))
    GTEST_SKIP() << "needs pdflatex, gnuplot and pdfinfo";
  for (const Layout &c : kLayouts) {
    for (bool letter : {false, true}) {
      SCOPED_TRACE(std::to_string(c.n) + (letter ? " letter" : " A4"));
      const std::string want = std::string(letter ? kLetter : kA4) + kOpen + c.body + kClose;
      const std::string doc = graph_page_tex_text(c.n, "pg", letter, GPAGE_PDF);
      EXPECT_EQ(doc, want);
      const std::string dir = make_test_dir("gpdoc");
      // Must follow the sizes the terminal line sets for the same count (full size up to two
      // graphs, 0.8 for three, 0.75 above), or the page count below would be tested with graphs of
      // the wrong size.
      const double b = c.n <= 2 ? 1 : c.n == 3 ? 0.8 : 0.75;
      ASSERT_NO_FATAL_FAILURE(make_graph_pdfs(dir, c.n, b));
      ASSERT_TRUE(write_text_file(dir + "/pg.tex", doc));
      // In batch mode TeX does not stop to ask at an error, so a bad document ends in a nonzero
      // exit and not in a test that hangs.
      ASSERT_EQ(run_in(dir, {"pdflatex", "-no-shell-escape", "-interaction=batchmode", "pg.tex"}),
                0);
      const std::string info = pdfinfo(dir + "/pg.pdf");
      // The blanks follow pdfinfo's column layout, and the newline after the 1 keeps 10 or more
      // pages from matching.
      EXPECT_TRUE(has(info, "Pages:           1\n")) << info;
      // pdfinfo gives sizes in points of 1/72 inch: 8.5 x 72 = 612 and 11 x 72 = 792 for letter,
      // 210 / 25.4 x 72 = 595.276 for the width of A4.
      EXPECT_TRUE(has(info, letter ? "612 x 792 pts (letter)" : "595.276 x 841.89 pts (A4)"))
          << info;
    }
  }
}

TEST(GraphPageDocument, PostScriptUsesTheDvipsDriverAndBadCountsGiveNothing) {
  const std::string doc = graph_page_tex_text(1, "pg", false, GPAGE_PS);
  EXPECT_TRUE(has(doc, "\\usepackage[dvips]{graphicx}\n")) << doc;
  // 0 and 9 lie just outside the range of one to eight graphs; the answer is an empty text, not a
  // document without graphs.
  EXPECT_EQ(graph_page_tex_text(0, "pg", false, GPAGE_PDF), "");
  EXPECT_EQ(graph_page_tex_text(9, "pg", false, GPAGE_PDF), "");
}

TEST(GraphPageDocument, DecimalCommaLocaleStillWritesPoints) {
  // The pointer setlocale returns may be overwritten by the next call, so the name is copied
  // before the locale is changed.
  const char *old = setlocale(LC_NUMERIC, nullptr);
  const std::string keep = old != nullptr ? old : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // Both texts are made while the comma locale is in force, and the old one is put back before
  // anything is checked, so no later test inherits it. The cases have fractions: three graphs need
  // 0.8 x 3.5 = 2.8, which a comma would turn into "4,2,8", three numbers to gnuplot.
  const std::string doc = graph_page_tex_text(8, "pg", true, GPAGE_PDF);
  const std::string term = graph_page_term_line(GPAGE_PDF, 0, 1.0, 3);
  setlocale(LC_NUMERIC, keep.c_str());
  EXPECT_TRUE(has(doc, "top=0.5in,left=0.75in")) << doc;
  EXPECT_TRUE(has(doc, "[scale=0.85]")) << doc;
  EXPECT_TRUE(has(term, "size 4,2.8 ")) << term;
}

// The font size is ten times the scale: 1.29 gives 12.9 and is written as 12, 3.99 gives 39.9 and
// is written as 39. A size is set only from three graphs up. The double blanks where "mono dashed"
// or the size is left out are part of the text compared.
TEST(GraphPageTerminal, FontSizeMonochromeAndSizeFactor) {
  const struct {
    int kind, mono;
    double scale;
    int n;
    const char *want;
  } cases[] = {
      {GPAGE_PDF, 0, 1.0, 1, "set term pdfcairo font \"sans,10\"  noenhanced\n"},
      {GPAGE_PDF, 0, 1.0, 2, "set term pdfcairo font \"sans,10\"  noenhanced\n"},
      {GPAGE_PDF, 1, 1.0, 3,
       "set term pdfcairo font \"sans,10\" mono dashed size 4,2.8 noenhanced\n"},
      {GPAGE_PS, 0, 1.0, 8, "set term epscairo font \"sans,10\"  size 3.75,2.625 noenhanced\n"},
      // 3.5 points is raised to 4
      {GPAGE_PDF, 0, 0.35, 5, "set term pdfcairo font \"sans,4\"  size 3.75,2.625 noenhanced\n"},
      // truncated, not rounded
      {GPAGE_PDF, 0, 1.29, 1, "set term pdfcairo font \"sans,12\"  noenhanced\n"},
      {GPAGE_PS, 1, 3.99, 4,
       "set term epscairo font \"sans,39\" mono dashed size 3.75,2.625 "
       "noenhanced\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(graph_page_term_line(c.kind, c.mono, c.scale, c.n), c.want) << c.scale << " " << c.n;
  }
}

// Only the last part of the path is changed, by taking off or putting on a leading "pdf" in
// whatever case it is written: "/opt/tex/PDFLaTeX" becomes "/opt/tex/LaTeX" for PostScript. A
// setting that already suits the output kind comes back as it was.
TEST(GraphPageCompiler, SwitchedByOutputKind) {
  const struct {
    const char *setting;
    int kind;
    const char *want;
  } cases[] = {
      {"pdflatex", GPAGE_PS, "latex"},
      {"latex", GPAGE_PDF, "pdflatex"},
      {"/usr/bin/latex", GPAGE_PDF, "/usr/bin/pdflatex"},
      {"/opt/tex/PDFLaTeX", GPAGE_PS, "/opt/tex/LaTeX"},
      {"pdflatex", GPAGE_PDF, "pdflatex"},
      {"latex", GPAGE_PS, "latex"},
      // the folder's name does not count
      {"/opt/pdftex/latex", GPAGE_PS, "/opt/pdftex/latex"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(graph_page_compiler_for(c.setting, c.kind), c.want) << c.setting;
  }
}

TEST(GraphPagePaper, LetterForTheUnitedStatesAndCanada) {
  // Listed in order of precedence: the first one that is not empty decides. The fourth case shows
  // it, where a German LC_ALL outweighs an American LC_PAPER and gives A4.
  const char *vars[] = {"LC_ALL", "LC_PAPER", "LANG"};
  std::vector<std::string> saved;
  // "\x01" marks a variable that was not set, since an empty string is itself a possible value and
  // the two must be restored differently.
  for (const char *v : vars)
    saved.push_back(g_getenv(v) != nullptr ? g_getenv(v) : std::string("\x01"));
  const struct {
    const char *all, *paper, *lang;
    int letter;
  } cases[] = {
      {"", "en_US.UTF-8", "de_DE.UTF-8", 1},
      {"", "fr_CA.UTF-8", "", 1},
      {"", "", "en_GB.UTF-8", 0},
      {"de_DE.UTF-8", "en_US.UTF-8", "", 0},
      {"", "", "", 0},
  };
  for (const auto &c : cases) {
    const char *vals[] = {c.all, c.paper, c.lang};
    for (int i = 0; i < 3; i++)
      g_setenv(vars[i], vals[i], TRUE);
    // Variables not used in a case are set to "" and not removed, so this also checks that an
    // empty one is passed over like a missing one.
    EXPECT_EQ(graph_page_letter_paper(), c.letter) << c.all << "|" << c.paper << "|" << c.lang;
  }
  for (int i = 0; i < 3; i++) {
    if (saved[i] == "\x01")
      g_unsetenv(vars[i]);
    else
      g_setenv(vars[i], saved[i].c_str(), TRUE);
  }
}

// ---- Session graphs on a page, under Xvfb ------------------------------------------------

class GraphPageSession : public ::testing::Test {
protected:
  // A failure in start_gui_commands has to end SetUp here, since the steps after it work on the
  // started program.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    gui_exec_callback_init();
    // The compiler setting is one buffer shared by the whole program. Pinning it to "pdflatex"
    // makes the tests independent of the user's setting, and TearDown writes the saved text back.
    g_strlcpy(saved_latex_, latex, sizeof saved_latex_);
    g_strlcpy(latex, "pdflatex", sizeof latex);
    char *cwd = g_get_current_dir();
    // Kept to compare with current_dir() after a page is made: the compiler works in another
    // folder, but the process must not be left there.
    cwd_ = cwd;
    g_free(cwd);
    prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  }
  // Closing the session also empties the graph page, so no graph is carried into the next test. It
  // has to come before end_gui_commands, while the program is still up.
  void TearDown() override {
    vemzo_print_destroy(prn_);
    set_desktop_open_hook(nullptr);
    close_session(0);
    g_strlcpy(latex, saved_latex_, sizeof latex);
    end_gui_commands();
  }

  // Saves a plot file drawing a different curve as session graph name.
  void add_graph(const std::string &name, const std::string &body) {
    // The name serves both as the session name and as the file name, so it must be fit for a file.
    // The body is the gnuplot script itself.
    const std::string dir = make_test_dir("gsrc");
    const std::string p = dir + "/" + name + ".plt";
    ASSERT_TRUE(write_text_file(p, body));
    ASSERT_EQ(cli_add_graph_to_session(p.c_str(), name.c_str(), SOBJ_GRAPH, 0), 0);
  }
  void add_graphs(int n) {
    // Each graph's title, "graph 1" and so on, is what the five-graph test later looks for in the
    // text of the finished page.
    for (int i = 1; i <= n; i++) {
      ASSERT_NO_FATAL_FAILURE(add_graph("g" + std::to_string(i),
                                        "set title \"graph " + std::to_string(i) + "\"\nplot cos(" +
                                            std::to_string(i) + "*x) title 'c'\n"));
    }
  }
  int script(const std::string &text) {
    // Emptied first, so that printed() holds the messages of the latest script only and an earlier
    // error cannot satisfy a check.
    vemzo_print_reset_buffer(prn_);
    return execute_script(nullptr, text.c_str(), prn_, EXEC_SCRIPT, nullptr);
  }
  std::string printed() {
    const char *t = vemzo_print_get_buffer(prn_);
    return t != nullptr ? t : "";
  }
  // The graph page's work files left in the dot directory.
  std::vector<std::string> work_files() {
    std::vector<std::string> left;
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    for (const auto &f : listing(vemzo_dotdir()))
      if (f.rfind("vemzo_graphpage", 0) == 0)
        left.push_back(f);
    return left;
  }
  std::string current_dir() {
    char *cwd = g_get_current_dir();
    std::string s = cwd;
    g_free(cwd);
    return s;
  }

  char saved_latex_[260] = "";
  std::string cwd_;
  PrintBuffer *prn_ = nullptr;
};

TEST_F(GraphPageSession, AddTwiceAddsOnceAndFreeEmpties) {
  ASSERT_NO_FATAL_FAILURE(add_graphs(2));
  // The command takes the newest session graph and quietly skips one already on the page.
  // graph_page_add_file makes no such check, which is how other tests fill the page with one
  // graph.
  ASSERT_EQ(script("graphpg add\ngraphpg add\n"), 0) << printed();
  ASSERT_EQ(graph_page_get_n_graphs(), 1);
  // the newest graph
  EXPECT_STREQ(graph_page_get_file(0), "graph.2");
  EXPECT_TRUE(in_graph_page(session_graph_filename(
      static_cast<SessionGraph *>(get_session_object_by_name("g2", nullptr)))));
  EXPECT_FALSE(in_graph_page(session_graph_filename(
      static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr)))));
  ASSERT_EQ(script("graphpg free\n"), 0) << printed();
  EXPECT_EQ(graph_page_get_n_graphs(), 0);
}

TEST_F(GraphPageSession, FontscaleTakesValuesAboveZeroAndBelowFour) {
  ASSERT_EQ(script("graphpg fontscale 0.35\n"), 0) << printed();
  EXPECT_DOUBLE_EQ(graph_page_fontscale(), 0.35);
  // The limit itself is refused: 4 is an error, not rounded down. A refused or missing value must
  // leave the 0.35 set above in place.
  const struct {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"graphpg fontscale 4\n", E_DATA, "'4': invalid fontscale"},
      {"graphpg fontscale\n", E_SYNTAX, "fontscale: parameter is missing"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(script(c.line), c.err) << c.line;
    EXPECT_TRUE(has(printed(), c.msg)) << printed();
    EXPECT_DOUBLE_EQ(graph_page_fontscale(), 0.35) << c.line;
  }
  // the program's own check, as a caller other than the script runner meets it
  EXPECT_EQ(graph_page_exec("fontscale", " 4", 0, prn_), E_DATA);
  // Called directly, the function gets its parameter as a separate text, where null means none was
  // given. The last call also leaves the scale at 1.0 and no longer at 0.35.
  EXPECT_EQ(graph_page_exec("fontscale", nullptr, 0, prn_), E_SYNTAX);
  EXPECT_EQ(graph_page_exec("bogus", nullptr, 0, prn_), E_SYNTAX);
  EXPECT_EQ(graph_page_exec("fontscale", "1", 0, prn_), 0);
  EXPECT_DOUBLE_EQ(graph_page_fontscale(), 1.0);
}

// Five graphs, a name with blanks: one PDF page in the folder named, the current folder
// never changed and no work files left.
TEST_F(GraphPageSession, FiveGraphsMakeOnePdfPage) {
  if (!have_program("pdflatex") || !have_program("pdfinfo"))
    GTEST_SKIP() << "needs pdflatex and pdfinfo";
  ASSERT_NO_FATAL_FAILURE(add_graphs(5));
  // "graphpg add" would take only the newest graph, so each one is looked up by name and put on
  // the page directly, in the order g1 to g5.
  for (int i = 1; i <= 5; i++) {
    auto *g = static_cast<SessionGraph *>(
        get_session_object_by_name(("g" + std::to_string(i)).c_str(), nullptr));
    ASSERT_EQ(graph_page_add_file(session_graph_filename(g)), 0);
  }
  const std::string dir = make_test_dir("gp out");
  const std::string out = dir + "/my page.pdf";
  ASSERT_EQ(script("graphpg --output=\"" + out + "\"\n"), 0) << printed();
  const std::string info = pdfinfo(out);
  EXPECT_TRUE(has(info, "Pages:           1\n")) << info;
  EXPECT_EQ(current_dir(), cwd_);
  // front() on an empty list is harmless here: gtest evaluates what is streamed after an assertion
  // only when the assertion fails, and then the list has an entry.
  EXPECT_TRUE(work_files().empty()) << work_files().front();
  // the page has all five drawings: pdfimages finds none, so count the curves' titles
  std::string text;
  // The "-" sends the text to standard output, where run_in can collect it.
  ASSERT_EQ(run_in("/", {"pdftotext", out, "-"}, &text), 0);
  for (int i = 1; i <= 5; i++)
    EXPECT_TRUE(has(text, "graph " + std::to_string(i))) << text;
  // a picture of the page for a person to look at
  if (have_program("pdftoppm")) {
    g_mkdir_with_parents(VEMZO_SCREENSHOT_DIR, 0755);
    EXPECT_EQ(run_in("/", {"pdftoppm", "-png", "-r", "50", "-singlefile", out,
                           std::string(VEMZO_SCREENSHOT_DIR) + "/graph_page_five"}),
              0);
  }
}

// An .eps name with a PDF-making setting: latex and dvips make PostScript, and the setting
// is put back afterwards.
TEST_F(GraphPageSession, EpsOutputSwitchesTheCompilerForTheRun) {
  if (!have_program("latex") || !have_program("dvips"))
    GTEST_SKIP() << "needs latex and dvips";
  ASSERT_NO_FATAL_FAILURE(add_graphs(2));
  ASSERT_EQ(script("graphpg add\n"), 0);
  // The ending of the output name picks PostScript, although the setting still says "pdflatex".
  const std::string out = make_test_dir("gpeps") + "/page.eps";
  ASSERT_EQ(script("graphpg --output=\"" + out + "\" --monochrome\n"), 0) << printed();
  std::string ps;
  ASSERT_TRUE(read_text_file(out, ps));
  EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u) << ps.substr(0, 40);
  EXPECT_TRUE(has(ps, "%%Pages: 1")) << ps.substr(0, 400);
  EXPECT_STREQ(latex, "pdflatex");
  EXPECT_TRUE(work_files().empty()) << work_files().front();
}

// The share of a page's pixels that are coloured (red, green and blue far apart), rendered
// by pdftoppm; -1 when it cannot be rendered.
double coloured_share(const std::string &pdf) {
  // pdftoppm adds ".png" to the name it is given; with -singlefile it puts no page number in
  // between.
  const std::string png = pdf + "-render";
  if (run_in("/", {"pdftoppm", "-png", "-r", "40", "-singlefile", pdf, png}) != 0)
    return -1;
  GdkPixbuf *pb = gdk_pixbuf_new_from_file((png + ".png").c_str(), nullptr);
  if (pb == nullptr)
    return -1;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int nc = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar *px = gdk_pixbuf_read_pixels(pb);
  long coloured = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *p = px + y * stride + x * nc;
      // Grey, black and white have equal channels, so smoothed edges of black lines have a spread
      // of 0, while pure red has 255. The limit of 40 leaves room for slight tints.
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      coloured += hi - lo > 40;
    }
  g_object_unref(pb);
  // The product is formed in floating point, as is the division; whole numbers would give 0 for
  // nearly every page.
  return static_cast<double>(coloured) / (static_cast<double>(w) * h);
}

// --monochrome has its effect: the same graph in colour has coloured lines, in monochrome none.
TEST_F(GraphPageSession, MonochromeOutputHasNoColour) {
  if (!have_program("pdflatex") || !have_program("pdftoppm"))
    GTEST_SKIP() << "needs pdflatex and pdftoppm";
  // The line colour is set outright, so the colour run does not depend on gnuplot's default
  // colours and the monochrome run has something to suppress.
  ASSERT_NO_FATAL_FAILURE(add_graph("g", "set title 'lines'\nset style line 1 lc rgb \"#ff0000\" "
                                         "lw 3\nplot sin(x) ls 1 title 'red'\n"));
  ASSERT_EQ(script("graphpg add\n"), 0);
  const std::string dir = make_test_dir("gpmono");
  ASSERT_EQ(script("graphpg --output=\"" + dir + "/colour.pdf\"\n"), 0) << printed();
  ASSERT_EQ(script("graphpg --output=\"" + dir + "/mono.pdf\" --monochrome\n"), 0) << printed();
  // At 40 dots per inch an A4 page has about 331 x 468 = 155,000 pixels, so the curve must colour
  // more than about 155 of them. A failed rendering gives -1, which fails this check and the one
  // for exactly 0 alike.
  EXPECT_GT(coloured_share(dir + "/colour.pdf"), 0.001);
  EXPECT_EQ(coloured_share(dir + "/mono.pdf"), 0.0);
}

TEST_F(GraphPageSession, EmptyAndFullPagesAreRefused) {
  Boxes boxes;
  EXPECT_EQ(script("graphpg --output=page.pdf\n"), 1);
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), "The graph page is empty");
  ASSERT_NO_FATAL_FAILURE(add_graphs(1));
  const char *f = session_graph_filename(
      static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr)));
  // The same file goes on again and again, which is allowed here, and fills the page to its limit.
  // The next call must return 1 and leave the count alone.
  for (int i = 0; i < GRAPH_PAGE_MAX; i++)
    ASSERT_EQ(graph_page_add_file(f), 0);
  EXPECT_EQ(graph_page_add_file(f), 1);
  pump_events();
  EXPECT_EQ(boxes.texts.back(), "The graph page is full");
  EXPECT_EQ(graph_page_get_n_graphs(), GRAPH_PAGE_MAX);
  // a deleted name goes once, the rest move up
  graph_page_delete_file("graph.1");
  EXPECT_EQ(graph_page_get_n_graphs(), GRAPH_PAGE_MAX - 1);
  graph_page_delete_file("nosuch");
  EXPECT_EQ(graph_page_get_n_graphs(), GRAPH_PAGE_MAX - 1);
}

// A session graph that would run a program never reaches gnuplot.
TEST_F(GraphPageSession, SessionGraphsPassTheShellCommandCheck) {
  // The file that the graph's system line would create. If it does not exist afterwards, the line
  // was not run.
  const std::string marker = make_test_dir("gpsys") + "/ran";
  ASSERT_NO_FATAL_FAILURE(
      add_graph("bad", "set title 'x'\nsystem \"touch " + marker + "\"\nplot x\n"));
  // The graph is taken into the session and onto the page without complaint; the refusal comes
  // only when the page is made, and then no output file is written either.
  ASSERT_EQ(script("graphpg add\n"), 0);
  Boxes boxes;
  const std::string out = make_test_dir("gpsysout") + "/page.pdf";
  EXPECT_EQ(script("graphpg --output=\"" + out + "\"\n"), E_PERMISSION) << printed();
  EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(work_files().empty()) << work_files().front();
}

// Shown: the colour/monochrome question answered, the page handed to the viewer.
TEST_F(GraphPageSession, DisplayHandsOnePageToTheViewer) {
  if (!have_program("pdflatex") || !have_program("pdfinfo"))
    GTEST_SKIP() << "needs pdflatex and pdfinfo";
  ASSERT_NO_FATAL_FAILURE(add_graphs(3));
  ASSERT_EQ(script("graphpg add\n"), 0);
  opened.clear();
  set_desktop_open_hook(record_open);
  bool timed_out = false;
  // Queued before the call, because display_graph_page waits for its dialog to be answered. It
  // serves one dialog only, so the second showing below queues its own.
  on_next_dialog([](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); },
                 &timed_out);
  ASSERT_EQ(display_graph_page(nullptr), 0);
  EXPECT_FALSE(timed_out);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].kind, "file");
  EXPECT_TRUE(has(pdfinfo(opened[0].arg), "Pages:           1\n")) << opened[0].arg;
  EXPECT_EQ(current_dir(), cwd_);
  // only the page shown is left, and it goes at the next showing
  EXPECT_EQ(work_files().size(), 1u);
  on_next_dialog([](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok"))); },
                 &timed_out);
  ASSERT_EQ(display_graph_page(nullptr), 0);
  ASSERT_EQ(opened.size(), 2u);
  // Each showing gets a new file name, and the page shown before is removed by the next one, so at
  // most one is left in the dot directory.
  EXPECT_FALSE(g_file_test(opened[0].arg.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_NE(opened[0].arg, opened[1].arg);
}

// Saved as TeX under a name with blanks: the graph files beside it carry TeX-safe names and
// the document compiles where it is.
TEST_F(GraphPageSession, SavedTexCompilesUnderANameWithBlanks) {
  if (!have_program("pdflatex") || !have_program("pdfinfo"))
    GTEST_SKIP() << "needs pdflatex and pdfinfo";
  ASSERT_NO_FATAL_FAILURE(add_graphs(2));
  ASSERT_EQ(script("graphpg add\n"), 0);
  auto *g1 = static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr));
  ASSERT_EQ(graph_page_add_file(session_graph_filename(g1)), 0);
  const std::string dir = make_test_dir("gptex");
  // as the icon view's "Save as TeX..." asks for the file
  bool seen = false;
  // The answer to the file dialog must be in place before file_selector opens it; seen tells
  // whether the dialog came up at all.
  name_file(dir, "my page #1.tex", dir + "/my page #1.tex", &seen);
  file_selector(FC_SAVE_TEX, FC_SRC_NONE, nullptr);
  ASSERT_TRUE(seen);
  std::string doc;
  ASSERT_TRUE(read_text_file(dir + "/my page #1.tex", doc));
  // The blank and the '#' each become an underscore, so "my page #1" turns into "my_page__1", and
  // the graph's place on the page is added as "_1" or "_2". The document itself keeps the name
  // that was asked for.
  EXPECT_TRUE(has(doc, "{my_page__1_1}")) << doc;
  EXPECT_TRUE(has(doc, "{my_page__1_2}")) << doc;
  for (const char *f : {"/my_page__1_1.pdf", "/my_page__1_2.pdf"})
    EXPECT_TRUE(g_file_test((dir + f).c_str(), G_FILE_TEST_IS_REGULAR)) << f;
  ASSERT_EQ(
      run_in(dir, {"pdflatex", "-no-shell-escape", "-interaction=batchmode", "my page #1.tex"}), 0);
  EXPECT_TRUE(has(pdfinfo(dir + "/my page #1.pdf"), "Pages:           1\n"));
  EXPECT_EQ(current_dir(), cwd_);
}

// Deleting a graph that is on the page asks the longer question and takes it off; closing
// the session empties the page.
TEST_F(GraphPageSession, DeletingAndClosingTakeGraphsOff) {
  ASSERT_NO_FATAL_FAILURE(add_graphs(2));
  ASSERT_EQ(script("graphpg add\n"), 0);
  void *g2 = get_session_object_by_name("g2", nullptr);
  std::string question;
  // g2 is the newest graph and so the one on the page. The answer is queued first, since the
  // deletion waits for it.
  answer_next_question(GTK_RESPONSE_ACCEPT, &question);
  ASSERT_EQ(maybe_delete_session_object(g2, SOBJ_GRAPH, "g2"), 0);
  EXPECT_TRUE(has(question, "Really delete g2?\n(This will remove it from the Graph page.)"))
      << question;
  EXPECT_EQ(graph_page_get_n_graphs(), 0);
  void *g1 = get_session_object_by_name("g1", nullptr);
  question.clear();
  // Answering no keeps g1 in the session, so the pointer is still good for putting it on the page
  // below.
  answer_next_question(GTK_RESPONSE_NO, &question);
  maybe_delete_session_object(g1, SOBJ_GRAPH, "g1");
  EXPECT_FALSE(has(question, "Graph page")) << question;
  ASSERT_EQ(graph_page_add_file(session_graph_filename(static_cast<SessionGraph *>(g1))), 0);
  close_session(0);
  EXPECT_EQ(graph_page_get_n_graphs(), 0);
}

// The session file keeps which graphs are on the page; they come back on it when the file is
// opened, under the names the graphs get then.
TEST_F(GraphPageSession, TheSessionFileKeepsThePage) {
  ASSERT_NO_FATAL_FAILURE(add_graphs(3));
  ASSERT_EQ(script("graphpg add\n"), 0);
  // Looks the graph up anew at each use: closing and reopening the session replaces the objects,
  // so a pointer kept from before would no longer be valid.
  auto graph = [](const char *name) {
    return static_cast<SessionGraph *>(get_session_object_by_name(name, nullptr));
  };
  ASSERT_EQ(graph_page_add_file(session_graph_filename(graph("g2"))), 0);
  ASSERT_EQ(graph_page_add_file(session_graph_filename(graph("g1"))), 0);
  // deleted from the session: off the page too
  ASSERT_EQ(delete_session_object(graph("g1"), SOBJ_GRAPH), 0);
  ASSERT_EQ(graph_page_get_n_graphs(), 2);
  const std::string file = make_test_dir("gpsess") + "/page.vemzo";
  Boxes boxes;
  ASSERT_EQ(save_session(file.c_str()), 0);
  close_session(0);
  EXPECT_EQ(graph_page_get_n_graphs(), 0);
  set_tryfile(file.c_str());
  // Success is a nonzero result here, unlike save_session and the graph page calls, which return
  // 0.
  ASSERT_NE(do_open_session(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  ASSERT_NE(graph("g2"), nullptr);
  ASSERT_NE(graph("g3"), nullptr);
  // renumbered from graph.2 and graph.3
  EXPECT_EQ(member_name(graph("g2")), "graph.1");
  EXPECT_EQ(graph_page_get_n_graphs(), 2);
  EXPECT_TRUE(in_graph_page(session_graph_filename(graph("g2"))));
  EXPECT_TRUE(in_graph_page(session_graph_filename(graph("g3"))));
  // Putting the graphs back on the page while opening must not count as a change to the session.
  EXPECT_FALSE(session_is_modified());
}

} // namespace
