// makepkg: a package written from a spec file and the functions a script
// defined, read back key by key, loaded and called; spec files that are
// wrong in one way each, refused with the line and nothing written.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/packages/test_install_fixture.h"
#include "tests/support/test_support.h"

#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/pkgmake.h>
#include <vemzo/strings.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Turns a null message into an empty string, since building a std::string from a null pointer is
// undefined behaviour; callers can then search the result directly.
std::string errmsg() {
  const char *m = vemzo_errmsg_get();
  return m ? m : "";
}

// The script, its spec and the help, sample and data files that go with it. They are copied
// together because a spec may only name files that lie beside it.
const char *const mkfull_files[] = {"mkfull.inp",          "mkfull.spec",       "mkfull_help.txt",
                                    "mkfull_gui_help.txt", "mkfull_sample.inp", "mkdata.csv"};

// Each test gets its own copy of the mkfull sources in a new folder, so it can rewrite the spec or
// add files without touching the shared fixtures or another test.
class MakepkgTest : public ExecTest {
protected:
  // The base class goes first, since the helpers run script lines through it. A failed copy is a
  // fatal failure here, and googletest then skips the test body.
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("makepkg");
    for (const char *f : mkfull_files) {
      std::string text;
      ASSERT_TRUE(read_text_file(fixture_path(std::string("packages/makepkg/") + f), text)) << f;
      ASSERT_TRUE(write_text_file(dir + "/" + f, text));
    }
  }
  // Unloads by full path whatever this test may have loaded, before the base class takes its state
  // down. The same three names are tried after each test, whether or not it made them.
  void TearDown() override {
    for (const char *f : {"mkfull.vpk", "mkfull.zip", "addone.vpk"})
      function_package_unload_full_by_filename((dir + "/" + f).c_str());
    vemzo_error_clear();
    ExecTest::TearDown();
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // The functions of mkfull defined as its script defines them.
  void define_functions() {
    // A fatal assertion in a helper returns from the helper only, so the calling test carries on
    // after a failure here.
    ASSERT_EQ(run("include \"" + path("mkfull.inp") + "\"\n"), 0) << out();
  }
  // The script's free functions go, so that the package's own come from its file.
  void drop_free_functions() {
    // These are the six functions the script defines. One added to mkfull.inp has to be added here
    // and to the counts of 6 in the tests, or the check for zero below fails.
    for (const char *f : {"mk_twice", "mk_add", "mk_make", "mk_print", "mk_precheck", "mk_unused"})
      user_function_delete(f);
    ASSERT_EQ(n_free_functions(), 0);
  }
  // The property call takes key and address pairs ended by a null pointer, and the compiler can't
  // check the address type: a char * for text, an int for numbers, an int * for lists. An unset
  // text comes back as "(null)", which keeps it apart from an empty one.
  std::string text_prop(FunctionPackage *pkg, const char *key) {
    char *s = nullptr;
    EXPECT_EQ(function_package_get_properties(pkg, key, &s, nullptr), 0) << key << errmsg();
    std::string r = s ? s : "(null)";
    g_free(s);
    return r;
  }
  // Starts from -99, a value no test expects, so a call that leaves the variable alone can't pass
  // as a real 0 or 1.
  int int_prop(FunctionPackage *pkg, const char *key) {
    int v = -99;
    EXPECT_EQ(function_package_get_properties(pkg, key, &v, nullptr), 0) << key << errmsg();
    return v;
  }
  // The list carries its length in element 0 and function indices from element 1 on, so a list of
  // 2, 5, 6 means the two functions 5 and 6. A null list gives an empty vector, and an index
  // without a function shows as "?". The order is kept, so comparisons check it too.
  std::vector<std::string> names_of(FunctionPackage *pkg, const char *key) {
    int *list = nullptr;
    EXPECT_EQ(function_package_get_properties(pkg, key, &list, nullptr), 0) << key << errmsg();
    std::vector<std::string> v;
    for (int i = 1; list && i <= list[0]; i++)
      v.emplace_back(user_function_name_by_index(list[i]) ? user_function_name_by_index(list[i])
                                                          : "?");
    g_free(list);
    return v;
  }
  std::string dir;
};

} // namespace

// Takes the package through its whole life: functions defined by the script, written by makepkg,
// removed from memory, then loaded from the file, so that the properties and calls checked at the
// end come from what was written.
TEST_F(MakepkgTest, EveryKeyOfTheSpecReadBackFromThePackageWritten) {
  // the dependency named in the .spec file must be there when the package loads
  ASSERT_EQ(write_test_package(dir, TestPackage{}), 0) << errmsg();
  // Has to come after write_test_package, which ends by dropping every user function and would
  // take the script's along.
  define_functions();
  ASSERT_EQ(run("makepkg \"" + path("mkfull.vpk") + "\"\n"), 0) << errmsg() << out();
  ASSERT_TRUE(g_file_test(path("mkfull.vpk").c_str(), G_FILE_TEST_IS_REGULAR));
  // the functions are still the script's free functions afterwards
  EXPECT_EQ(n_free_functions(), 6);
  drop_free_functions();
  ASSERT_EQ(load_XML_functions_file(path("addone.vpk").c_str(), 0, nullptr), 0) << errmsg();
  int err = 0;
  FunctionPackage *pkg = get_function_package_by_filename(path("mkfull.vpk").c_str(), &err);
  ASSERT_NE(pkg, nullptr) << errmsg();

  // Help, GUI help and sample script are each kept twice, as the text of the file and under a
  // "-fname" key as its name. The last row is a role the package does not set, which text_prop
  // reports as "(null)".
  const std::pair<const char *, const char *> texts[] = {
      {"author", "A. Tester"},
      {"email", "tester@example.org"},
      {"version", "1.2"},
      {"date", "2026-12-27"},
      {"description", "Every key of a spec file"},
      {"tags", "C10 C12"},
      {"label", "Add things"},
      {"menu-attachment", "MAINWIN/Model/TSModels"},
      {"help", "mk_add(x, n) adds n to x.\nmk_make(x) makes a bundle."},
      {"help-fname", "mkfull_help.txt"},
      {"gui-help", "Choose x and n."},
      {"gui-help-fname", "mkfull_gui_help.txt"},
      {"sample-script", "include mkfull.vpk\nprintf \"sum %g\\n\", mk_add(1, 2)"},
      {"sample-fname", "mkfull_sample.inp"},
      {"R-depends", "R 4.1"},
      {"provider", "addone"},
      {"gui-main", "mk_add"},
      {"bundle-print", "mk_print"},
      {"gui-precheck", "mk_precheck"},
      {"bundle-plot", "(null)"},
  };
  for (const auto &[key, want] : texts)
    EXPECT_EQ(text_prop(pkg, key), want) << key;
  // The year is followed by a digit for the letter, b being 1: 2024 * 10 + 1 = 20241.
  EXPECT_EQ(int_prop(pkg, "min-version"), 20241); // 2024b
  // The spec gives this and the model requirement as words, "no-data-ok" and "ols"; the package
  // holds them as codes.
  EXPECT_EQ(int_prop(pkg, "data-requirement"), FN_NODATA_OK);
  EXPECT_EQ(int_prop(pkg, "model-requirement"), CMD_OLS);
  EXPECT_EQ(int_prop(pkg, "wants-data-access"), 1);
  EXPECT_EQ(int_prop(pkg, "lives-in-subdir"), 1); // it carries a data file

  // Both lists keep the order in which the spec names the functions.
  EXPECT_EQ(names_of(pkg, "publist"), (std::vector<std::string>{"mk_add", "mk_make"}));
  EXPECT_EQ(names_of(pkg, "privlist"),
            (std::vector<std::string>{"mk_twice", "mk_print", "mk_precheck"}));
  EXPECT_EQ(names_of(pkg, "assnlist"), (std::vector<std::string>{"mk_make"}));
  const UserFunction *add = get_function_from_package("mk_add", pkg);
  const UserFunction *make = get_function_from_package("mk_make", pkg);
  ASSERT_TRUE(add && make);
  // The flags belong to single functions: mk_add is for the menu only but may print, while mk_make
  // is marked no-print and its result must be assigned.
  EXPECT_TRUE(user_func_is_menu_only(add));
  EXPECT_FALSE(user_func_is_noprint(add));
  EXPECT_TRUE(user_func_is_noprint(make));
  EXPECT_TRUE(user_func_must_assign(make));
  // the parameter metadata travelled with the code
  EXPECT_EQ(fn_param_maxval(add, 1), 10);
  EXPECT_STREQ(fn_param_descrip(add, 0), "the value");
  EXPECT_EQ(get_function_from_package("mk_unused", pkg), nullptr);

  // The array and its strings belong to the caller. The count is asserted before the first element
  // is read, and n is then reused for the dependencies.
  int n = 0;
  char **files = function_package_get_data_files(pkg, &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(files[0], "mkdata.csv");
  strings_array_free(files, n);
  char **deps = function_package_get_depends(pkg, &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(deps[0], "addone");
  strings_array_free(deps, n);

  // called as the package's user would: public yes, private only inside
  ASSERT_EQ(run("scalar s = mk_add(3, 4)\n"), 0) << errmsg();
  EXPECT_EQ(scalar("s"), 7);
  EXPECT_NE(run("scalar t = mk_twice(3)\n"), 0);
  EXPECT_NE(run("scalar u = mk_add(3, 11)\n"), 0) << "n above its maximum of 10";
}

// Cuts the spec down to what can be worked out from the calls, swaps the text help for a PDF, and
// follows the result through the zip, an unpacked copy and a rebuild from the loaded package.
TEST_F(MakepkgTest, PrivateFunctionsFoundFromTheCallsAndZipFormWritten) {
  // without a "private" key the functions the public ones call are taken,
  // mk_unused (named only in a comment and a string) is not
  std::string spec;
  ASSERT_TRUE(read_text_file(path("mkfull.spec"), spec));
  // The roles go with the private list, because a role naming a function outside the package is
  // refused, and so does the provider with its dependency. The old help line goes because a key
  // given twice is refused. Each text must match the spec exactly: with no match, erase gets npos
  // and throws.
  for (const char *cut :
       {"private = mk_twice mk_print mk_precheck\n", "depends = addone\n", "provider = addone\n",
        "bundle-print = mk_print\n", "gui-precheck = mk_precheck\n", "help = mkfull_help.txt\n"})
    spec.erase(spec.find(cut), std::strlen(cut));
  spec += "help = mkfull.pdf\n";
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), spec));
  ASSERT_TRUE(write_text_file(path("mkfull.pdf"), "%PDF-1.4\n%%EOF\n"));
  define_functions();
  // Messages are switched on for the two lines looked for in the output below.
  libset_set_bool(LIBSET_MESSAGES_ON, 1);
  ASSERT_EQ(run("makepkg \"" + path("mkfull.zip") + "\"\n"), 0) << errmsg() << out();
  EXPECT_TRUE(has("Private functions (called by the public ones): mk_twice")) << out();
  EXPECT_TRUE(has("Wrote " + path("mkfull.zip"))) << out();
  ASSERT_TRUE(g_file_test(path("mkfull.zip").c_str(), G_FILE_TEST_IS_REGULAR));
  int err = 0;
  drop_free_functions();
  // makepkg was asked for the zip, yet the plain package file is left beside it and can be loaded
  // from there.
  FunctionPackage *pkg = get_function_package_by_filename(path("mkfull.vpk").c_str(), &err);
  ASSERT_NE(pkg, nullptr) << errmsg();
  EXPECT_EQ(names_of(pkg, "privlist"), (std::vector<std::string>{"mk_twice"}));
  EXPECT_TRUE(function_package_has_PDF_doc(pkg, nullptr));
  // For a PDF the help property holds a "pdfdoc:" marker with the file name in place of the help
  // text.
  EXPECT_EQ(text_prop(pkg, "help"), "pdfdoc:mkfull.pdf");
  // the zip holds the package, its PDF and its data file in one folder
  int uses_pdf = 0, nfiles = 0;
  char **files = nullptr;
  // True here because the package has a PDF and a data file. The file list it fills in is the
  // caller's to free.
  EXPECT_TRUE(package_needs_zipping(path("mkfull.vpk").c_str(), &uses_pdf, &files, &nfiles));
  EXPECT_EQ(uses_pdf, 1);
  strings_array_free(files, nfiles);
  // Unpacked into a new folder, so the files found can only have come out of the zip.
  std::string inst = make_test_dir("makepkg-unzip");
  ASSERT_EQ(vemzo_unzip_into(path("mkfull.zip").c_str(), inst.c_str()), 0) << errmsg();
  for (const char *f : {"/mkfull/mkfull.vpk", "/mkfull/mkfull.pdf", "/mkfull/mkdata.csv"})
    EXPECT_TRUE(g_file_test((inst + f).c_str(), G_FILE_TEST_IS_REGULAR)) << f;

  // the package loaded from the file is rebuilt from its own functions, as
  // the GUI's builder asks (option G: the builder reports the result itself)
  ASSERT_EQ(g_remove(path("mkfull.vpk").c_str()), 0);
  PrintBuffer *report = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  EXPECT_EQ(create_and_write_function_package(path("mkfull.vpk").c_str(), vemzo_opt('G'), report),
            0)
      << errmsg();
  EXPECT_TRUE(g_file_test(path("mkfull.vpk").c_str(), G_FILE_TEST_IS_REGULAR));
  std::string said = vemzo_print_get_buffer(report) ? vemzo_print_get_buffer(report) : "";
  EXPECT_EQ(said.find("Wrote"), std::string::npos) << said;
  vemzo_print_destroy(report);
}

// Each row spoils a good spec in one place. The functions stay defined throughout, so a refusal
// comes from the spec and not from a missing script.
TEST_F(MakepkgTest, FaultySpecFilesRefusedWithTheLineAndNothingWritten) {
  struct Case {
    std::string change; // "old|new": replace old by new in the .spec file
    std::string want;   // in the message
  };
  const Case cases[] = {
      {"tags = C10 C12|colour = blue", "line 6: unknown key 'colour'"},
      {"tags = C10 C12|author = B. Other", "line 6: 'author' is given twice (first on line 1)"},
      {"author = A. Tester\n|", "the package needs its author"},
      {"tags = C10 C12|tags C10", "line 6: expected \"key = value\""},
      {"public = mk_add \\|public = mk_nosuch \\", "no function 'mk_nosuch' is defined"},
      {"private = mk_twice|private = mk_add", "'mk_add' is listed twice"},
      {"help = mkfull_help.txt|help = ../mkfull_help.txt", "must name a file beside the spec"},
      {"help = mkfull_help.txt|help = gone.txt", "help: Couldn't open"},
      {"version = 1.2|version = 1.2.3", "line 3: Invalid version string"},
      {"email = tester@example.org|email = tester", "Please supply a valid email address"},
      {"min-version = 2024b|min-version = soon", "'soon' is no program version"},
      {"data-requirement = no-data-ok|data-requirement = lots", "'lots' is none of"},
      {"model-requirement = ols|model-requirement = olx", "'olx' is not a command"},
      {"wants-data-access = true|wants-data-access = yes", "neither true nor false"},
      {"provider = addone|provider = other", "'other' is not among the dependencies"},
      {"no-print = mk_make|no-print = mk_twice", "'mk_twice' is not a public function"},
      // roles: the wrong signature, and a public function in a private role
      {"bundle-print = mk_print|bundle-print = mk_twice", "does not have the signature"},
      {"gui-precheck = mk_precheck|gui-precheck = mk_add", "for a private function"},
      {"bundle-print = mk_print|bundle-print = mk_unused", "is not a function of package mkfull"},
  };
  std::string good;
  ASSERT_TRUE(read_text_file(path("mkfull.spec"), good));
  define_functions();
  for (const Case &c : cases) {
    // Splits at the first bar, so the old text can't contain one. In "author = A. Tester\n|" the
    // old text is the whole line with its newline and the new text is empty, which deletes the
    // line.
    size_t bar = c.change.find('|');
    std::string from = c.change.substr(0, bar), to = c.change.substr(bar + 1);
    // Starts again from the good text, so faults don't add up from row to row.
    std::string spec = good;
    size_t at = spec.find(from);
    // Stops on a row whose old text is no longer in the spec; replace would throw on npos.
    ASSERT_NE(at, std::string::npos) << from;
    spec.replace(at, from.size(), to);
    ASSERT_TRUE(write_text_file(path("mkfull.spec"), spec));
    int err = make_function_package(path("mkfull.vpk").c_str(), 0, nullptr);
    EXPECT_NE(err, 0) << c.change;
    EXPECT_NE(errmsg().find(c.want), std::string::npos) << c.change << "\n" << errmsg();
    EXPECT_NE(errmsg().find("mkfull.spec"), std::string::npos) << errmsg();
    EXPECT_FALSE(g_file_test(path("mkfull.vpk").c_str(), G_FILE_TEST_EXISTS)) << c.change;
    // a refused spec leaves the script's functions as they were
    EXPECT_EQ(n_free_functions(), 6) << c.change;
    // Cleared so that the next row can't match a message left over from this one.
    vemzo_error_clear();
  }
  // files that are no spec or no text: too large, binary, and a FIFO named
  // as the help file (a reader that opened it would wait for ever)
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), good + std::string(2 << 20, '#')));
  // 2 << 20 is 2,097,152, so the spec now carries about two million extra characters.
  EXPECT_NE(make_function_package(path("mkfull.vpk").c_str(), 0, nullptr), 0);
  EXPECT_NE(errmsg().find("the file is too large"), std::string::npos) << errmsg();
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), good + "tags = \xff\xfe\n"));
  // The bytes ff and fe occur in no UTF-8 text. The added line also repeats the tags key, but the
  // encoding is what gets reported, so it is checked before the keys.
  EXPECT_NE(make_function_package(path("mkfull.vpk").c_str(), 0, nullptr), 0);
  EXPECT_NE(errmsg().find("is not UTF-8 text"), std::string::npos) << errmsg();
  std::string spec = good;
  // 15 is the length of "mkfull_help.txt"; the GUI help file has a different name and is left
  // alone.
  spec.replace(spec.find("mkfull_help.txt"), 15, "fifo_help.txt");
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), spec));
  ASSERT_EQ(mkfifo(path("fifo_help.txt").c_str(), 0600), 0);
  EXPECT_NE(make_function_package(path("mkfull.vpk").c_str(), 0, nullptr), 0);
  // The same message as for a help file that does not exist.
  EXPECT_NE(errmsg().find("help: Couldn't open"), std::string::npos) << errmsg();
  EXPECT_FALSE(g_file_test(path("mkfull.vpk").c_str(), G_FILE_TEST_EXISTS));

  // The good spec is put back, so the refusals below can only be due to the package name.
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), good));
  // The spec is looked up by the package's own name: "nospec" is a valid name, but there is no
  // nospec.spec in the folder.
  const std::pair<std::string, std::string> names[] = {
      {"mkfull.txt", "must end in \".vpk\" or \".zip\""},
      {"9lives.vpk", "invalid package name '9lives'"},
      {"nospec.vpk", "couldn't find the spec file"},
  };
  for (const auto &[name, want] : names) {
    EXPECT_NE(make_function_package(path(name).c_str(), 0, nullptr), 0) << name;
    EXPECT_NE(errmsg().find(want), std::string::npos) << name << "\n" << errmsg();
  }
  EXPECT_FALSE(g_file_test(path("mkfull.vpk").c_str(), G_FILE_TEST_EXISTS));
}

// Checks the two optional files written beside the package, the XML index entry and the C file of
// translatable texts, with one description that each format has to escape in its own way.
TEST_F(MakepkgTest, IndexEntryAndTranslatableTextsOnRequest) {
  std::string spec;
  ASSERT_TRUE(read_text_file(path("mkfull.spec"), spec));
  // a description that XML and C must both escape
  spec.replace(spec.find("Every key of a spec file"), 24, "Sums & \"bundles\" <fast>");
  ASSERT_TRUE(write_text_file(path("mkfull.spec"), spec));
  // The dependency addone is not made here, since the package is written but not loaded again.
  define_functions();
  ASSERT_EQ(run("makepkg \"" + path("mkfull.vpk") + "\" --index --translations --quiet\n"), 0)
      << errmsg() << out();
  EXPECT_EQ(out(), "") << "--quiet";
  std::string xml, c;
  ASSERT_TRUE(read_text_file(path("mkfull.xml"), xml));
  // The index gives the minimum version as the spec's text, 2024b, and not as the number 20241 the
  // package holds.
  for (const char *want : {"<package name=\"mkfull\" version=\"1.2\" date=\"2026-12-27\" "
                           "author=\"A. Tester\" min-version=\"2024b\">",
                           "<description>Sums &amp; &quot;bundles&quot; &lt;fast&gt;</description>",
                           "<tags>C10 C12</tags>"})
    EXPECT_NE(xml.find(want), std::string::npos) << want << "\n" << xml;
  ASSERT_TRUE(read_text_file(path("mkfull-i18n.c"), c));
  // In C only the quotes need a backslash, so & and < stay as they are. Besides the label and the
  // description, the parameter descriptions are listed too.
  for (const char *want :
       {"const char *mkfull_translations[] = {", "N_(\"Add things\"),",
        "N_(\"Sums & \\\"bundles\\\" <fast>\"),", "N_(\"the value\"),", "N_(\"how many\"),"})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
}

// The minimum version reads back to the text the package editor's spec
// writer puts for it: year codes as they are, old-style versions through
// the table of old versions.
TEST_F(MakepkgTest, MinimumVersionReadsBackToTheSpecText) {
  std::string good;
  ASSERT_TRUE(read_text_file(path("mkfull.spec"), good));
  // Done once, before the loop: this call drops all user functions, and the loaded addone then
  // serves the packages of all three rounds.
  ASSERT_EQ(write_test_package(dir, TestPackage{}), 0) << errmsg();
  ASSERT_EQ(load_XML_functions_file(path("addone.vpk").c_str(), 0, nullptr), 0) << errmsg();
  for (const char *text : {"2024b", "2026a", "1.9.12"}) {
    std::string spec = good;
    spec.replace(spec.find("2024b"), 5, text);
    ASSERT_TRUE(write_text_file(path("mkfull.spec"), spec));
    // Needed in each round, because the round before dropped the free functions in order to load
    // the package.
    define_functions();
    ASSERT_EQ(make_function_package(path("mkfull.vpk").c_str(), 0, nullptr), 0) << errmsg();
    drop_free_functions();
    int err = 0;
    FunctionPackage *pkg = get_function_package_by_filename(path("mkfull.vpk").c_str(), &err);
    ASSERT_NE(pkg, nullptr) << errmsg();
    int code = int_prop(pkg, "min-version");
    // Codes from 20001 to 20150 go through the table to get their old-style number back, and
    // others are shown as read: 2024b gives 20241, which is above the range and stays as it is.
    int shown = code >= 20001 && code <= 20150 ? translate_program_version(code, 1) : code;
    char buf[32];
    EXPECT_STREQ(vemzo_version_string(buf, shown), text) << text << " read as " << code;
    // The next round writes to the same path, so this package is unloaded to keep its old minimum
    // version from being read again.
    function_package_unload_full_by_filename(path("mkfull.vpk").c_str());
  }
}
