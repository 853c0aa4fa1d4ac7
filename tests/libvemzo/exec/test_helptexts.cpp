// The help texts of the installation: the function reference's three index
// sections, a topic for every accessor of the core (whose examples run), and
// links, citations and figures that all lead somewhere.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/helptext_scan.h"

#include <vemzo/genr.h>
#include <vemzo/help.h>
#include <vemzo/paths.h>
#include <vemzo/system.h>

#include <glib.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The two parts are joined with no separator, so the result is a valid path only when vemzo_home()
// ends in a slash.
std::string read_installed(const std::string &rel) {
  return helptext::file_text(std::string(vemzo_home()) + rel);
}

// Each string serves twice: as a path below the installation folder and as the key into
// InstalledHelp::text. The tests must spell the keys exactly like this.
const char *const help_names[] = {"help/cmdref.txt", "help/funcref.txt", "help/guihelp.txt"};

using helptext::Element;
using helptext::inline_elements;
using helptext::Topic;
using helptext::topics_of;

// A set drops repeated names, so the result answers whether a topic exists, not how often it is
// given.
std::set<std::string> names_of(const std::vector<Topic> &ts) {
  std::set<std::string> s;
  for (const Topic &t : ts)
    s.insert(t.name);
  return s;
}

// Takes the lines that open with a key element and maps each key to the text after the first
// closing angle bracket. Every key also goes into keys in file order, repeats included, so a key
// given twice makes keys longer than the map.
std::map<std::string, std::string> bib_entries(const std::string &refs,
                                               std::vector<std::string> &keys) {
  std::map<std::string, std::string> m;
  const std::string lead = "<@key=\"";
  gchar **lines = g_strsplit(refs.c_str(), "\n", -1);
  for (gchar **l = lines; *l; l++) {
    std::string s = *l;
    // With position 0, rfind can match only at the very start of the line, so a key element
    // further along does not count.
    if (s.rfind(lead, 0) != 0)
      continue;
    // The lead itself ends in a quote, so the search starts behind it and finds the quote that
    // closes the key.
    size_t q = s.find('"', lead.size());
    std::string key = s.substr(lead.size(), q - lead.size());
    keys.push_back(key);
    m[key] = s.substr(s.find('>') + 1);
  }
  g_strfreev(lines);
  return m;
}

// Loads the three help files afresh for each test and derives from them the topic names that links
// are checked against. The tests read plain text and run no script.
class InstalledHelp : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *n : help_names)
      text[n] = read_installed(n);
    cmd = names_of(topics_of(text["help/cmdref.txt"]));
    fun = names_of(topics_of(text["help/funcref.txt"]));
    gui = names_of(topics_of(text["help/guihelp.txt"]));
  }
  // The elements with these letters in each help file, with the file's name.
  std::vector<std::pair<std::string, Element>> elements(const std::string &letters) {
    std::vector<std::pair<std::string, Element>> out;
    for (const char *n : help_names)
      for (const Element &e : inline_elements(text[n]))
        if (e.letters == letters)
          out.emplace_back(n, e);
    return out;
  }
  // Keyed by the strings in help_names. Indexing with any other string would quietly add an empty
  // text, and a loop over its topics would then check nothing.
  std::map<std::string, std::string> text;
  std::set<std::string> cmd, fun, gui;
};

// Scripts that read the last model through its accessors, as the library's
// start-up sets them up.
class AccessorExamples : public ExecTest {
protected:
  // This override replaces the base version, so it has to call it for the dataset and interpreter
  // state that run() works with.
  void SetUp() override {
    ExecTest::SetUp();
    genr_set_model_accessor(system_or_model_genr_accessor, nullptr);
  }
};

} // namespace

TEST_F(InstalledHelp, FunctionReferenceHasItsThreeIndexSectionsInOrder) {
  const std::string &f = text["help/funcref.txt"];
  std::vector<std::string> heads;
  std::vector<size_t> at;
  // Here p is at the start of a line in every round, so a double hash in the middle of a line is
  // not taken for a heading. The walk ends when no newline is left or the last one closes the
  // file.
  for (size_t p = 0; p != std::string::npos && p < f.size();) {
    if (f.compare(p, 2, "##") == 0) {
      heads.push_back(f.substr(p, f.find('\n', p) - p));
      at.push_back(p);
    }
    p = f.find('\n', p);
    if (p != std::string::npos)
      p++;
  }
  // This must be an ASSERT: the loop below reads at[0] to at[2], which exist only if exactly these
  // three headings were found.
  ASSERT_EQ(heads, (std::vector<std::string>{"## Accessors", "## Built-in strings",
                                             "## Functions proper"}));
  // each topic sits in the section its section word names
  const std::set<std::string> function_sections = {
      "data-utils", "math",     "transforms", "matrix",      "linalg",     "complex",
      "numerical",  "probdist", "panel",      "calendar",    "timeseries", "stats",
      "nonparam",   "midas",    "sspace",     "programming", "strings",    "mpi"};
  for (int part = 0; part < 3; part++) {
    // Each part runs from its heading to the next one, and the last runs to the end of the file.
    size_t from = at[part], to = part < 2 ? at[part + 1] : f.size();
    for (const Topic &t : topics_of(f.substr(from, to - from))) {
      // Null stands for the functions proper, whose topics may carry any word of the set above
      // instead of one fixed word.
      const char *want = part == 0 ? "access" : part == 1 ? "straccess" : nullptr;
      if (want != nullptr) {
        EXPECT_EQ(t.section, want) << t.line;
        EXPECT_EQ(t.name[0], '$') << t.line;
      } else {
        EXPECT_TRUE(function_sections.count(t.section)) << t.line;
      }
    }
  }
}

TEST_F(InstalledHelp, AccessorTopicsAreExactlyTheCoresAccessors) {
  std::set<std::string> core;
  for (int i = 0; const char *a = genr_accessor_name(i); i++)
    core.insert(a);
  // Two empty sets would compare equal below, so an empty accessor list has to fail here.
  ASSERT_FALSE(core.empty());
  std::set<std::string> documented;
  for (const Topic &t : topics_of(text["help/funcref.txt"]))
    if (t.section == "access")
      documented.insert(t.name);
  // Equality works both ways: an accessor without a topic fails, and so does a topic for an
  // accessor the core lacks.
  EXPECT_EQ(documented, core);
  // the command-line help finds them, $nobs among them
  for (const std::string &a : core) {
    int err = -1;
    char *t = vemzo_help_text(HELP_FUNCTIONS, a.c_str(), &err);
    EXPECT_NE(t, nullptr) << a << ": " << vemzo_errmsg_get();
    // The text belongs to the caller. g_free accepts null, so a failed lookup needs no case of its
    // own.
    g_free(t);
  }
  int err = -1;
  char *nobs = vemzo_help_text(HELP_FUNCTIONS, "$nobs", &err);
  ASSERT_NE(nobs, nullptr);
  EXPECT_NE(std::string(nobs).find("number of observations in the current sample"),
            std::string::npos);
  g_free(nobs);
  // "$nobs" and the function nobs stay apart
  char *fn = vemzo_help_text(HELP_FUNCTIONS, "nobs", &err);
  ASSERT_NE(fn, nullptr);
  // The arguments heading tells the function's topic from the accessor's, which shows that the
  // dollar sign was not dropped in the lookup.
  EXPECT_NE(std::string(fn).find("Arguments:"), std::string::npos);
  g_free(fn);
}

TEST_F(AccessorExamples, EveryExampleRuns) {
  int seen = 0;
  for (int i = 0; const char *a = genr_accessor_name(i); i++) {
    // MPI values exist only under vemzompi
    if (g_str_has_prefix(a, "$mpi"))
      continue;
    int n = 0;
    char **ex = vemzo_help_examples(HELP_FUNCTIONS, a, &n);
    for (int k = 0; k < n; k++) {
      // Each example gets an empty dataset and no user variables, so it must run by itself and
      // cannot lean on the one before.
      destroy_dataset(dset);
      dset = datainfo_new();
      user_vars_clear();
      EXPECT_EQ(run(ex[k]), 0) << a << ":\n" << ex[k] << "\n" << out();
      seen++;
    }
    g_strfreev(ex);
  }
  // An accessor may have no example, but if none at all were found the loops would pass without
  // running anything.
  EXPECT_GT(seen, 0);
}

TEST_F(AccessorExamples, ExamplesGiveTheDocumentedValues) {
  // values the texts promise, worked out by hand from the example data
  ASSERT_EQ(run("nulldata 10\nsmpl 3 8\nscalar n = $nobs\nscalar a = $t1\nscalar b = $t2\n"), 0)
      << out();
  // Both ends of the sample count: observations 3 to 8 are 8 - 3 + 1 = 6.
  EXPECT_EQ(scalar("n"), 6);
  EXPECT_EQ(scalar("a"), 3);
  EXPECT_EQ(scalar("b"), 8);
  // A new dataset also drops the sample range set by the script above.
  destroy_dataset(dset);
  dset = datainfo_new();
  ASSERT_EQ(run("nulldata 8\nsetobs 4 1990:1 --time-series\nscalar k = $datatype\n"
                "scalar f = $pd\nseries year = $obsmajor\nseries q = $obsminor\n"),
            0)
      << out();
  EXPECT_EQ(scalar("k"), 2);
  EXPECT_EQ(scalar("f"), 4);
  // Eight quarters from 1990:1 fill two years, so the major part is the year and the minor part
  // the quarter, 1 to 4.
  EXPECT_EQ(col("year"), (std::vector<double>{1990, 1990, 1990, 1990, 1991, 1991, 1991, 1991}));
  EXPECT_EQ(col("q"), (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4}));
  destroy_dataset(dset);
  dset = datainfo_new();
  // the adjusted R-squared by its formula 1 - (1 - R^2)(T - 1)/(T - k)
  ASSERT_EQ(run("nulldata 20\nseries x = index\nseries y = 2 * x + sin(index)\n"
                "ols y const x --quiet\nscalar r = $rsq\nscalar ar = $adjrsq\nscalar T = $T\n"
                "scalar k = $ncoeff\nscalar d = $df\nscalar lm = $trsq\n"),
            0)
      << out();
  double r2 = scalar("r");
  EXPECT_EQ(scalar("T"), 20);
  EXPECT_EQ(scalar("k"), 2);
  EXPECT_EQ(scalar("d"), 18);
  // With T = 20 and k = 2 the factor (T - 1)/(T - k) is 19/18.
  EXPECT_NEAR(scalar("ar"), 1 - (1 - r2) * 19.0 / 18.0, 1e-12);
  EXPECT_NEAR(scalar("lm"), 20 * r2, 1e-12);
}

TEST_F(InstalledHelp, EveryLinkLeadsToATopic) {
  // ref and xrf: in the function reference ref names a function and xrf a
  // command (or GUI topic); everywhere else the other way round
  for (const char *n : help_names) {
    bool fref = std::string(n) == "help/funcref.txt";
    for (const Element &e : inline_elements(text[n])) {
      if (e.letters != "ref" && e.letters != "xrf")
        continue;
      // True when both sides agree. In the function reference ref gives true == true, a function,
      // and xrf gives false == true, a command or GUI topic. In the other files fref is false,
      // which swaps the two.
      bool wants_function = (e.letters == "ref") == fref;
      bool found = wants_function ? fun.count(e.value) > 0
                                  : cmd.count(e.value) > 0 || gui.count(e.value) > 0;
      EXPECT_TRUE(found) << n << ": <@" << e.letters << "=\"" << e.value << "\">";
    }
  }
}

TEST_F(InstalledHelp, EveryElementIsOneTheRendererKnows) {
  const std::set<std::string> known = {"ref", "xrf", "fig", "itl", "bld", "hd1", "var",
                                       "lit", "opt", "sup", "sub", "mth", "url", "pdf",
                                       "inp", "gfr", "bib", "adb", "mnu"};
  const std::set<std::string> blocks = {"<indent>", "</indent>", "<code>",    "</code>",
                                        "<mono>",   "</mono>",   "<subhead>", "</subhead>"};
  // Matches only bare lower-case tags. Inline elements have an at sign after the bracket, so they
  // are left to the loop over inline_elements.
  const std::regex tag("<(/?[a-z]+)>");
  std::string refs = read_installed("vemzohelp.refs");
  std::map<std::string, std::string> all = text;
  all["vemzohelp.refs"] = refs;
  for (const auto &[n, t] : all) {
    for (const Element &e : inline_elements(t)) {
      // the bibliography's own key lines are read by the lookup, not rendered
      if (n == "vemzohelp.refs" && e.letters == "key")
        continue;
      EXPECT_TRUE(known.count(e.letters)) << n << ": <@" << e.letters << "=\"" << e.value;
    }
    for (auto it = std::sregex_iterator(t.begin(), t.end(), tag); it != std::sregex_iterator();
         ++it)
      EXPECT_TRUE(blocks.count(it->str())) << n << ": " << it->str();
    // blocks open and close in pairs, never nested in themselves
    for (const char *b : {"indent", "code", "mono"}) {
      std::string open = std::string("<") + b + ">", close = std::string("</") + b + ">";
      int depth = 0;
      // Stops at every opening bracket; the p++ steps past the current one so that the next search
      // moves on.
      for (size_t p = 0; (p = t.find('<', p)) != std::string::npos; p++) {
        if (t.compare(p, open.size(), open) == 0) {
          EXPECT_EQ(depth, 0) << n << ": nested " << open << " at byte " << p;
          // Set to 1, not counted up, so after a nested opening a single closing tag balances
          // again and one mistake does not set off a chain of failures.
          depth = 1;
        } else if (t.compare(p, close.size(), close) == 0) {
          EXPECT_EQ(depth, 1) << n << ": stray " << close << " at byte " << p;
          depth = 0;
        }
      }
      EXPECT_EQ(depth, 0) << n << ": " << open << " left open";
    }
  }
}

TEST_F(InstalledHelp, EveryCitationHasExactlyOneBibliographyEntry) {
  std::vector<std::string> keys;
  std::map<std::string, std::string> bib = bib_entries(read_installed("vemzohelp.refs"), keys);
  ASSERT_FALSE(keys.empty());
  // The map holds each key once, so the sizes differ exactly when a key is repeated. The loop
  // below skips equal keys and relies on this check for them.
  EXPECT_EQ(keys.size(), bib.size()) << "a key is given twice";
  // the lookup takes the first line that begins with the key: no key may be
  // the beginning of another
  for (const std::string &a : keys)
    for (const std::string &b : keys)
      if (a != b) {
        // For example, if ab1 and ab10 were both keys, a lookup of ab1 could stop at the line of
        // ab10.
        EXPECT_FALSE(g_str_has_prefix(b.c_str(), a.c_str())) << a << " begins " << b;
      }
  auto cites = elements("bib");
  EXPECT_FALSE(cites.empty());
  for (const auto &[n, e] : cites) {
    // The key follows the last semicolon, so the shown text may contain some of its own: "A; B
    // (1999);k9" splits into "A; B (1999)" and "k9".
    size_t semi = e.value.rfind(';');
    ASSERT_NE(semi, std::string::npos) << n << ": " << e.value;
    std::string shown = e.value.substr(0, semi), key = e.value.substr(semi + 1);
    // Stops before bib[key] is read below, since indexing with an unknown key would insert an
    // empty entry.
    ASSERT_TRUE(bib.count(key)) << n << ": no entry " << key;
    // the shown year is the entry's
    std::smatch year;
    // The match keeps iterators into shown, so shown must stay alive and unchanged while year is
    // used. Group 1 is the four digits without their parentheses.
    ASSERT_TRUE(std::regex_search(shown, year, std::regex("\\((\\d{4})\\)"))) << shown;
    EXPECT_NE(bib[key].find("(" + year[1].str() + ")"), std::string::npos) << e.value;
  }
}

TEST_F(InstalledHelp, FiguresAndFilesAreInTheDataFolder) {
  auto figs = elements("fig");
  EXPECT_GE(figs.size(), 2u);
  for (const auto &[n, e] : figs) {
    std::string png = read_installed("helpfigs/" + e.value + ".png");
    // Compares the eight-byte PNG signature. A shorter or empty file compares unequal and fails
    // here without an exception.
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << n << ": " << e.value << " is no PNG";
  }
  // the GUI help's topic lines carry a title, the references' do not
  for (const Topic &t : topics_of(text["help/guihelp.txt"]))
    EXPECT_TRUE(std::regex_search(t.line, std::regex("^# \\S+ \\S+ \"[^\"]+\"$"))) << t.line;
  for (const Topic &t : topics_of(text["help/cmdref.txt"]))
    EXPECT_EQ(t.line.find('"'), std::string::npos) << t.line;
}
