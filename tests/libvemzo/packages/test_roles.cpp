// Package roles: the signature each role needs, roles given and refused
// within a package, a bundle made by a package function printed through its
// bundle-print function, and the add-on lookups.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/paths.h>
#include <vemzo/pkgmake.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A std::string must not be built from a null pointer, so a missing message becomes an empty text
// that can be streamed and searched.
std::string errmsg() {
  const char *m = vemzo_errmsg_get();
  return m ? m : "";
}

// One script defining functions that differ in signature, so that each role meets one it takes and
// one it refuses. A value in square brackets after a parameter is its default, and r_plot adds a
// range of 1 to 3. A change to a signature here alters the expected results of the table in
// SignatureRulesOfEachRole.
const char *const role_functions =
    "function void r_print(bundle *b)\n  printf \"printed by r_print: a=%g\\n\", b.a\nend "
    "function\n"
    "function void r_byval(bundle b, scalar k[1])\n  print k\nend function\n"
    "function void r_plot(bundle *b, int which[1:3:1])\n  print which\nend function\n"
    "function void r_fcast(bundle *b, int t1, int t2)\n  print t1\nend function\n"
    "function scalar r_scalar(scalar x)\n  return x\nend function\n"
    "function void r_needs2(bundle *b, scalar x)\n  print x\nend function\n"
    "function scalar r_check(void)\n  return 0\nend function\n"
    "function matrix r_plots(bundle *b)\n  return {1, 0}\nend function\n"
    "function list r_list(void)\n  list L = null\n  return L\nend function\n"
    "function void r_setup(void)\n  print \"R\"\nend function\n"
    "function bundle r_ui(void)\n  return _(a = 1)\nend function\n"
    "function bundle r_make(scalar a)\n  return _(a = a)\nend function\n";

// Fixture that builds a package from role_functions and remembers its path, so that the package is
// dropped even when a test stops at a failed assertion.
class RolesTest : public ExecTest {
protected:
  void TearDown() override {
    // Unloading goes by file name, not by pointer: a test may have unloaded the package itself and
    // read it again from the same path, which makes the pointer it started with stale.
    for (const std::string &f : loaded)
      function_package_unload_full_by_filename(f.c_str());
    // The refusals provoked on purpose leave a message behind, which the next test must not find.
    vemzo_error_clear();
    ExecTest::TearDown();
  }
  // A package of the file dir/NAME.vpk holding the role functions: r_make
  // and r_scalar public, the others private.
  FunctionPackage *role_package(const std::string &dir, const char *name) {
    // function_package_new is handed names and no code, so the functions have to be defined by
    // then.
    EXPECT_EQ(run(role_functions), 0) << errmsg();
    // These strings own the text that pv points into. Adding to or changing priv after pv is
    // filled could leave dangling pointers.
    std::vector<std::string> priv = {"r_print", "r_byval", "r_plot", "r_fcast", "r_needs2",
                                     "r_check", "r_plots", "r_list", "r_setup", "r_ui"};
    // The parameter type is char **, hence the casts; the literals themselves must not be written
    // to.
    std::vector<char *> pub{const_cast<char *>("r_make"), const_cast<char *>("r_scalar")};
    std::vector<char *> pv;
    for (std::string &s : priv)
      pv.push_back(s.data());
    std::string path = dir + "/" + name + ".vpk";
    int err = 0;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. A failure therefore comes back as null, and the callers
    // assert on it.
    FunctionPackage *pkg = function_package_new(path.c_str(), pub.data(), 2, pv.data(),
                                                static_cast<int>(pv.size()), &err);
    EXPECT_NE(pkg, nullptr) << errmsg();
    if (pkg) {
      // The path is noted only once the package exists, so TearDown has nothing to unload after a
      // failed creation.
      loaded.push_back(path);
      // The arguments are pairs of key and value, and the closing nullptr ends the variadic list;
      // a pair added later has to go before it.
      EXPECT_EQ(function_package_set_properties(pkg, "author", "A. Tester", "version", "1.0",
                                                "date", "2026-12-27", "description", "Roles",
                                                "help", "Role functions", "sample-script",
                                                "print 1", nullptr),
                0)
          << errmsg();
    }
    return pkg;
  }
  // Reads one role as text. The library hands over an allocated string, which is copied and freed
  // here; null becomes "", so a cleared role compares equal to an empty text.
  std::string role_of(FunctionPackage *pkg, const char *key) {
    char *s = nullptr;
    EXPECT_EQ(function_package_get_properties(pkg, key, &s, nullptr), 0) << errmsg();
    std::string r = s ? s : "";
    g_free(s);
    return r;
  }
  // Paths of the packages made by role_package, read by TearDown.
  std::vector<std::string> loaded;
};

} // namespace

TEST(PackageRoles, KeysInRoleOrder) {
  const char *keys[] = {"bundle-print", "bundle-plot", "bundle-test",  "bundle-fcast",
                        "bundle-extra", "gui-main",    "gui-precheck", "plot-precheck",
                        "list-maker",   "R-setup",     "ui-maker"};
  // Roles count from 1 and the array from 0: role 1 is keys[0], "bundle-print", and role 11 is
  // keys[10], "ui-maker". A new role needs its key added here in the same position, or the loop
  // would read past the array.
  for (int r = 1; r <= N_PACKAGE_ROLES; r++) {
    EXPECT_STREQ(package_role_get_key(r), keys[r - 1]);
    EXPECT_EQ(package_role_from_key(keys[r - 1]), r);
  }
  // 0 and 12 lie just outside the valid range of 1 to 11, so the upper one moves when a role is
  // added.
  EXPECT_EQ(package_role_get_key(0), nullptr);
  EXPECT_EQ(package_role_get_key(12), nullptr);
  // This text begins with the valid key "bundle-print", so a lookup that compared only the key's
  // length would wrongly accept it.
  EXPECT_EQ(package_role_from_key("bundle-printer"), UFUN_ROLE_NONE);
  EXPECT_EQ(package_role_from_key(nullptr), UFUN_ROLE_NONE);
}

TEST_F(RolesTest, SignatureRulesOfEachRole) {
  // No package is made here: the check takes a function's name and a role number, and the
  // functions are plain ones defined by the script.
  ASSERT_EQ(run(role_functions), 0) << errmsg();
  struct Case {
    const char *fn;
    int role;
    bool ok;
  };
  // The same function appears under several roles to show where the rules part: r_needs2 fails for
  // bundle-print, but passes for bundle-plot, where its scalar can be the index. The last rows
  // cover role numbers out of range and a name that no function has.
  const Case cases[] = {
      {"r_print", UFUN_BUNDLE_PRINT, true},
      {"r_byval", UFUN_BUNDLE_PRINT, true},   // a bundle by value, the rest defaulted
      {"r_needs2", UFUN_BUNDLE_PRINT, false}, // a second parameter without default
      {"r_scalar", UFUN_BUNDLE_PRINT, false},
      {"r_plot", UFUN_BUNDLE_PLOT, true}, // the plot index
      {"r_print", UFUN_BUNDLE_PLOT, true},
      {"r_needs2", UFUN_BUNDLE_PLOT, true}, // a scalar serves as the index
      {"r_fcast", UFUN_BUNDLE_PLOT, false},
      {"r_fcast", UFUN_BUNDLE_FCAST, true},
      {"r_print", UFUN_BUNDLE_FCAST, false}, // no range
      {"r_print", UFUN_BUNDLE_TEST, true},
      {"r_print", UFUN_BUNDLE_EXTRA, true},
      {"r_scalar", UFUN_GUI_MAIN, true},
      {"r_check", UFUN_GUI_PRECHECK, true},
      {"r_scalar", UFUN_GUI_PRECHECK, false}, // a parameter without default
      {"r_setup", UFUN_GUI_PRECHECK, false},  // no scalar result
      {"r_plots", UFUN_PLOT_PRECHECK, true},
      {"r_check", UFUN_PLOT_PRECHECK, false},
      {"r_list", UFUN_LIST_MAKER, true},
      {"r_check", UFUN_LIST_MAKER, false},
      {"r_setup", UFUN_R_SETUP, true},
      {"r_check", UFUN_R_SETUP, true},
      {"r_ui", UFUN_R_SETUP, false},
      {"r_ui", UFUN_UI_MAKER, true},
      {"r_make", UFUN_UI_MAKER, false},
      {"r_print", 0, false},
      {"r_print", 12, false},
      {"r_nosuch", UFUN_GUI_MAIN, false},
  };
  // The result is an int, so it is compared with 0 before it meets the bool. All rows share one
  // line, hence the name and role in the failure text.
  for (const Case &c : cases)
    EXPECT_EQ(function_ok_for_package_role(c.fn, c.role) != 0, c.ok) << c.fn << " role " << c.role;
}

TEST_F(RolesTest, RolesGivenWithinThePackageAndRefusedWithTheReason) {
  std::string dir = make_test_dir("roles");
  FunctionPackage *pkg = role_package(dir, "rolepkg");
  ASSERT_NE(pkg, nullptr);
  // r_print, r_fcast and r_check are private functions of the package, while gui-main is given the
  // public r_make.
  EXPECT_EQ(function_set_package_role("r_print", pkg, "bundle-print", nullptr), 0) << errmsg();
  EXPECT_EQ(function_set_package_role("r_fcast", pkg, "bundle-fcast", nullptr), 0) << errmsg();
  EXPECT_EQ(function_set_package_role("r_make", pkg, "gui-main", nullptr), 0) << errmsg();
  EXPECT_EQ(function_set_package_role("r_check", pkg, "gui-precheck", nullptr), 0) << errmsg();
  EXPECT_EQ(role_of(pkg, "bundle-print"), "r_print");
  EXPECT_EQ(role_of(pkg, "gui-precheck"), "r_check");

  PrintBuffer *report = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  struct Refusal {
    const char *fn, *key, *want;
  };
  // r_make returns a bundle, so its signature is wrong for list-maker as well; the text expected
  // shows that the private rule is the one reported.
  const Refusal refusals[] = {
      {"r_needs2", "bundle-print", "does not have the signature the role needs"},
      {"r_make", "list-maker", "for a private function"}, // public in a private role
      {"r_nosuch", "bundle-plot", "'r_nosuch' is not a function of package rolepkg"},
      {"r_print", "bundle-printer", "'bundle-printer' is not a package role"},
  };
  for (const Refusal &r : refusals) {
    // Without the reset, text from an earlier refusal could satisfy the search below.
    vemzo_print_reset_buffer(report);
    EXPECT_NE(function_set_package_role(r.fn, pkg, r.key, report), 0) << r.fn;
    EXPECT_NE(errmsg().find(r.want), std::string::npos) << r.fn << ": " << errmsg();
    // The reason must reach both the error message and the printer passed in; the calls above pass
    // nullptr for the printer and are accepted too.
    EXPECT_NE(std::string(vemzo_print_get_buffer(report)).find(r.want), std::string::npos);
  }
  vemzo_print_destroy(report);
  // a refusal leaves the role as it was; "none" clears it
  EXPECT_EQ(role_of(pkg, "bundle-print"), "r_print");
  // The word "none" and a null name are two ways to clear a role. Each is tried on a role that was
  // set above, so the empty result shows a real change.
  EXPECT_EQ(function_set_package_role("none", pkg, "bundle-print", nullptr), 0) << errmsg();
  EXPECT_EQ(role_of(pkg, "bundle-print"), "");
  EXPECT_EQ(function_set_package_role(nullptr, pkg, "gui-main", nullptr), 0) << errmsg();
  EXPECT_EQ(role_of(pkg, "gui-main"), "");
}

TEST_F(RolesTest, BundleMadeByThePackagePrintsThroughItsFunction) {
  std::string dir = make_test_dir("roles-print");
  FunctionPackage *pkg = role_package(dir, "printpkg");
  ASSERT_NE(pkg, nullptr);
  // The role is set before the file is written, because the copy loaded later knows only what the
  // file says.
  ASSERT_EQ(function_set_package_role("r_print", pkg, "bundle-print", nullptr), 0) << errmsg();
  ASSERT_EQ(function_package_write_file(pkg), 0) << errmsg();
  // loaded afresh from its file, as a user's session would have it
  function_package_unload_full_by_filename((dir + "/printpkg.vpk").c_str());
  // From here on pkg points to an unloaded package and must not be used; the session works with
  // the copy that include brings in.
  ASSERT_EQ(run("include \"" + dir + "/printpkg.vpk\"\n"), 0) << errmsg() << out();

  ASSERT_EQ(run("bundle made = r_make(2.5)\nbundle plain = _(a = 7)\n"), 0) << errmsg();
  // The creator is the package's name and is attached to a bundle returned by a package function.
  // A bundle built in the script itself has none, which shows as a null pointer.
  EXPECT_STREQ(vemzo_bundle_get_creator(get_bundle_by_name("made")), "printpkg");
  EXPECT_EQ(vemzo_bundle_get_creator(get_bundle_by_name("plain")), nullptr);
  // The name returned belongs to the caller, hence the g_free.
  char *fn = bundle_get_role_function(get_bundle_by_name("made"), "bundle-print");
  EXPECT_STREQ(fn, "r_print");
  g_free(fn);

  ASSERT_EQ(run("print made\n"), 0) << errmsg() << out();
  // r_make stores 2.5 in the member a, and r_print writes it with %g, which gives "a=2.5". Both
  // print and eval have to take this path.
  EXPECT_TRUE(has("printed by r_print: a=2.5\n")) << out();
  ASSERT_EQ(run("eval made\n"), 0) << errmsg() << out();
  EXPECT_TRUE(has("printed by r_print: a=2.5\n")) << out();
  // a bundle of no package, and one whose package has no bundle-print
  // function, are printed as any bundle
  ASSERT_EQ(run("print plain\n"), 0) << errmsg();
  // This relies on has() looking at the output of the latest run alone, since the earlier runs did
  // print that text.
  EXPECT_FALSE(has("printed by r_print")) << out();
  EXPECT_TRUE(has("a (scalar)")) << out();
  ASSERT_EQ(run("bundle other = _(a = 1)\n"), 0);
  // The creator is set by hand to a name that no package loaded here bears, so the search for a
  // print function comes up empty and the ordinary printing must follow without an error.
  vemzo_bundle_set_creator(get_bundle_by_name("other"), "nosuchpkg");
  ASSERT_EQ(run("print other\n"), 0) << errmsg();
  EXPECT_FALSE(has("printed by r_print")) << out();
}

// The add-ons are looked for in the installation's folder, which a run
// fixes once: a child run of this test binary is given a folder of its own
// holding one add-on, while this run's installation holds only the one the
// program ships, "dbnomics".
TEST(Addons, NoneInstalledHereAndTheMissingOnesNamed) {
  // The count starts at -1, so a call that never stores it fails the check below.
  int n = -1;
  char **names = get_addon_names(&n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(names[0], "dbnomics");
  strings_array_free(names, n);
  // Being an add-on is a matter of the name, not of being installed: "pelka" counts although its
  // file is absent, and that is why the two failed lookups below give different reasons.
  EXPECT_TRUE(is_vemzo_addon("pelka"));
  EXPECT_TRUE(is_vemzo_addon("dbnomics"));
  EXPECT_FALSE(is_vemzo_addon("addone"));
  EXPECT_EQ(vemzo_addon_get_path("pelka"), nullptr);
  EXPECT_NE(errmsg().find("The add-on package 'pelka' is not installed"), std::string::npos)
      << errmsg();
  EXPECT_EQ(vemzo_addon_get_path("addone"), nullptr);
  EXPECT_NE(errmsg().find("'addone' is not an add-on package"), std::string::npos) << errmsg();
  // The date starts as null and has to be null after the failure, so a caller has nothing to free.
  // The outputs that are not wanted are passed as nullptr.
  char *date = nullptr;
  EXPECT_EQ(get_addon_basic_info("geoplot", &date, nullptr, nullptr), E_FOPEN);
  EXPECT_EQ(date, nullptr);
  EXPECT_NE(errmsg().find("'geoplot' is not installed"), std::string::npos) << errmsg();
  EXPECT_EQ(get_addon_pdf_path("geoplot.pdf"), nullptr);
  EXPECT_EQ(get_addon_examples_dir("pelka"), nullptr);
  vemzo_error_clear();
}

TEST(Addons, AnInstalledAddonIsListedWithItsFiles) {
  // The variable separates the two runs of this test: unset means the parent, and in the child it
  // holds the folder that the parent prepared.
  const char *share = g_getenv("VEMZO_ADDON_TEST_SHARE");
  if (share == nullptr) {
    // the parent: make an installation with one add-on and run the child
    std::string dir = make_test_dir("addon-share");
    std::string fdir = dir + "/functions/pelka";
    // Making the examples folder also creates the add-on's own folder above it.
    ASSERT_EQ(g_mkdir_with_parents((fdir + "/examples").c_str(), 0700), 0);
    // A folder without a package inside, which the child expects to be left out of the list.
    ASSERT_EQ(g_mkdir_with_parents((dir + "/functions/notapkg").c_str(), 0700), 0);
    // the add-on's package written by the library itself
    UserFunction *fn = nullptr;
    ASSERT_EQ(flow_define_function("function scalar pelka_one(void)\n  return 1\nend function\n",
                                   nullptr, 0, &fn),
              0)
        << errmsg();
    char *pub[] = {const_cast<char *>("pelka_one"), nullptr};
    int err = 0;
    FunctionPackage *pkg =
        function_package_new((fdir + "/pelka.vpk").c_str(), pub, 1, nullptr, 0, &err);
    ASSERT_NE(pkg, nullptr) << errmsg();
    // The date and the description come back in the child as the date and summary of
    // get_addon_basic_info, so the texts must match there.
    ASSERT_EQ(function_package_set_properties(pkg, "author", "A. Tester", "version", "1.0", "date",
                                              "2026-12-01", "description", "Regularised LS", "help",
                                              "help", "sample-script", "print 1", nullptr),
              0);
    ASSERT_EQ(function_package_write_file(pkg), 0) << errmsg();
    function_package_unload_full_by_filename((fdir + "/pelka.vpk").c_str());
    ASSERT_TRUE(write_text_file(fdir + "/pelka.pdf", "%PDF-1.4\n"));
    // This link names the running test binary, so the parent can start itself again; it exists on
    // Linux only.
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    gchar **env = g_get_environ();
    // g_environ_setenv may move the array, so its result has to be stored. It works on a copy, and
    // the parent's own environment is unchanged.
    env = g_environ_setenv(env, "VEMZO_SHAREDIR", dir.c_str(), TRUE);
    env = g_environ_setenv(env, "VEMZO_ADDON_TEST_SHARE", dir.c_str(), TRUE);
    // The filter must repeat this test's suite and name exactly, so renaming the test means
    // changing the text too.
    const char *argv[] = {self, "--gtest_filter=Addons.AnInstalledAddonIsListedWithItsFiles",
                          nullptr};
    gchar *child_out = nullptr;
    gint status = -1;
    // A true result means only that the child was started and waited for; how it ended is in
    // status.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), env, G_SPAWN_STDERR_TO_DEV_NULL,
                             nullptr, nullptr, &child_out, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << child_out;
    // A filter that matches nothing also exits with success, so the count of one passed test is
    // checked as well.
    EXPECT_NE(std::string(child_out).find("[  PASSED  ] 1 test"), std::string::npos) << child_out;
    g_free(child_out);
    g_strfreev(env);
    g_free(self);
    return;
  }
  // the child: its installation is the folder the parent made
  const std::string dir = std::string(share) + "/functions/pelka/";
  int n = 0;
  char **names = get_addon_names(&n);
  // Exactly one: neither the empty folder "notapkg" nor the shipped "dbnomics" may appear, as this
  // installation holds the parent's folder alone.
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(names[0], "pelka");
  strings_array_free(names, n);
  EXPECT_TRUE(is_vemzo_addon("pelka"));
  EXPECT_FALSE(is_vemzo_addon("notapkg"));
  char *p = vemzo_addon_get_path("pelka");
  EXPECT_EQ(std::string(p ? p : ""), dir + "pelka.vpk");
  g_free(p);
  char *date = nullptr, *summary = nullptr, *path = nullptr;
  // ASSERT matters here, because the path is turned into a std::string below without a null check.
  ASSERT_EQ(get_addon_basic_info("pelka", &date, &summary, &path), 0) << errmsg();
  EXPECT_STREQ(date, "2026-12-01");
  EXPECT_STREQ(summary, "Regularised LS");
  EXPECT_EQ(std::string(path), dir + "pelka.vpk");
  g_free(date);
  g_free(summary);
  g_free(path);
  char *pdf = get_addon_pdf_path("pelka.pdf");
  EXPECT_EQ(std::string(pdf ? pdf : ""), dir + "pelka.pdf");
  g_free(pdf);
  char *ex = get_addon_examples_dir("pelka");
  EXPECT_EQ(std::string(ex ? ex : ""), dir + "examples");
  g_free(ex);
}
