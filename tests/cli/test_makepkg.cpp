// vemzocli making packages: -m runs a script and writes the package its spec
// file describes, the makepkg command does the same inside a script, and the
// package is loaded back by another run and called.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "tests/cli/cli_helpers.h"

namespace {

const char *const functions_script = "set echo off\n"
                                     "set messages off\n"
                                     "function scalar cp_half(scalar x)\n"
                                     "  return x / 2\n"
                                     "end function\n"
                                     "function scalar cp_mean2(scalar a, scalar b[0::1])\n"
                                     "  return cp_half(a + b)\n"
                                     "end function\n";

const char *const spec_text = "author = A. Tester\n"
                              "email = tester@example.org\n"
                              "version = 0.9\n"
                              "date = 2026-12-27\n"
                              "description = Mean of two numbers\n"
                              "tags = C10\n"
                              "min-version = 2026a\n"
                              "data-requirement = no-data-ok\n"
                              "public = cp_mean2\n"
                              "help = NAME_help.txt\n"
                              "sample-script = NAME_sample.inp\n";

// A folder holding NAME.inp (the functions, then tail), NAME.spec and its
// help and sample files.
std::string package_sources(const std::string &tag, const std::string &name,
                            const std::string &tail = "") {
  std::string dir = make_test_dir(tag);
  std::string spec = spec_text;
  for (size_t p; (p = spec.find("NAME")) != std::string::npos;)
    spec.replace(p, 4, name);
  EXPECT_TRUE(write_text_file(dir + "/" + name + ".inp", functions_script + tail));
  EXPECT_TRUE(write_text_file(dir + "/" + name + ".spec", spec));
  EXPECT_TRUE(write_text_file(dir + "/" + name + "_help.txt", "cp_mean2(a, b): the mean\n"));
  EXPECT_TRUE(write_text_file(dir + "/" + name + "_sample.inp",
                              "include " + name + ".vpk\nprint cp_mean2(1, 2)\n"));
  return dir;
}

// Runs a script that loads the package file vpk and ends with body.
ProgramRun use_package(const std::string &vpk, const std::string &body) {
  std::string dir = make_test_dir("makepkg-use");
  std::string script = dir + "/use.inp";
  EXPECT_TRUE(
      write_text_file(script, "set echo off\nset messages off\ninclude \"" + vpk + "\"\n" + body));
  return run_cli_bounded({"-b", script});
}

} // namespace

TEST(CliMakepkg, MakepkgModeWritesThePackageAnotherRunCalls) {
  // a folder with a blank in its name: the package step quotes the name
  const std::string dir = package_sources("makepkg m", "cpmean");
  ProgramRun made = run_cli_bounded({"-m", dir + "/cpmean.inp"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string vpk = dir + "/cpmean.vpk";
  ASSERT_TRUE(g_file_test(vpk.c_str(), G_FILE_TEST_IS_REGULAR)) << made.out;

  // good arguments, the default, and the private helper out of reach
  ProgramRun used = use_package(vpk, "printf \"m=%g\\n\", cp_mean2(3, 4)\n"
                                     "printf \"d=%g\\n\", cp_mean2(3)\n");
  EXPECT_EQ(used.status, 0) << used.out << used.err;
  EXPECT_NE(used.out.find("m=3.5\n"), std::string::npos) << used.out;
  EXPECT_NE(used.out.find("d=2\n"), std::string::npos) << used.out;
  ProgramRun priv = use_package(vpk, "printf \"h=%g\\n\", cp_half(3)\n");
  EXPECT_EQ(priv.status, 1) << priv.out;
  EXPECT_NE(priv.out.find("private to its package"), std::string::npos) << priv.out;
  ProgramRun below = use_package(vpk, "printf \"m=%g\\n\", cp_mean2(3, -1)\n");
  EXPECT_EQ(below.status, 1) << below.out;
  EXPECT_NE(below.out.find("the argument b (-1) is below its minimum 0"), std::string::npos)
      << below.out;
  EXPECT_EQ(below.out.find("\nm="), std::string::npos) << below.out;
}

TEST(CliMakepkg, MakepkgCommandInsideAScriptAndItsFailures) {
  // the script makes the package (a zip with it) and uses it at once
  const std::string dir =
      package_sources("makepkg-cmd", "cpcmd",
                      "set messages on\nmakepkg cpcmd.vpk\nset messages off\n"
                      "include cpcmd.vpk\nprintf \"m=%g\\n\", cp_mean2(5, 6)\n");
  ProgramRun run;
  {
    // makepkg's relative names are the working folder's
    gchar *here = g_get_current_dir();
    std::string cwd = here;
    g_free(here);
    ASSERT_EQ(g_chdir(dir.c_str()), 0);
    run = run_cli_bounded({"-b", dir + "/cpcmd.inp"});
    ASSERT_EQ(g_chdir(cwd.c_str()), 0);
  }
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Private functions (called by the public ones): cp_half\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Wrote cpcmd.vpk\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("m=5.5\n"), std::string::npos) << run.out;

  // -m without a spec file beside the script fails after the script ran
  const std::string lone = make_test_dir("makepkg-nospec");
  ASSERT_TRUE(write_text_file(lone + "/nospec.inp",
                              std::string(functions_script) + "print \"script ran\"\n"));
  ProgramRun nospec = run_cli_bounded({"-m", lone + "/nospec.inp"});
  EXPECT_EQ(nospec.status, 1);
  EXPECT_NE(nospec.out.find("script ran"), std::string::npos) << nospec.out;
  EXPECT_NE(nospec.out.find("couldn't find the spec file " + lone + "/nospec.spec"),
            std::string::npos)
      << nospec.out << nospec.err;
  EXPECT_FALSE(g_file_test((lone + "/nospec.vpk").c_str(), G_FILE_TEST_EXISTS));
}
