// vemzocli's -i/--instpkg mode and scripts that install, find, call and
// remove packages: a package file and the zip form installed into the
// user's install folder, then loaded by name and called.
#include <gtest/gtest.h>

#include "tests/cli/cli_helpers.h"
#include "tests/libvemzo/packages/test_install_fixture.h"

#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/session_files.h>

namespace {

std::string install_dir() {
  return std::string(g_getenv("XDG_DATA_HOME")) + "/vemzo/functions/";
}

void clear_installed() {
  empty_install_dir();
}

std::string package(const TestPackage &p, const std::string &stem) {
  std::string dir = make_test_dir(stem);
  EXPECT_EQ(write_test_package(dir, p), 0) << vemzo_errmsg_get();
  return dir + "/" + p.name + ".vpk";
}

ProgramRun batch(const std::string &tag, const std::string &body) {
  std::string path = make_test_dir(tag) + "/script.inp";
  EXPECT_TRUE(write_text_file(path, "set echo off\nset messages off\n" + body));
  return run_cli_bounded({"-b", path});
}

} // namespace

// -i installs a package file; a later script loads it by name and calls it,
// runs its sample and removes it.
TEST(CliPkg, InstallPackageFileThenIncludeCallAndRemove) {
  clear_installed();
  std::string src = package(TestPackage(), "clivpk");
  ProgramRun inst = run_cli_bounded({"-i", src});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  EXPECT_NE(inst.out.find("Installed addone"), std::string::npos) << inst.out;
  EXPECT_TRUE(vemzo_file_exists((install_dir() + "addone.vpk").c_str()));

  ProgramRun run = batch("clicall", "include addone.vpk\nprintf \"got %g\\n\", addone(41)\n"
                                    "pkg run-sample addone\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("got 42"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sample: 2"), std::string::npos) << run.out;

  run = batch("cliremove", "pkg remove addone\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Removed addone"), std::string::npos) << run.out;
  EXPECT_FALSE(vemzo_file_exists((install_dir() + "addone.vpk").c_str()));
  run = batch("cligone", "include addone.vpk\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Couldn't find addone.vpk"), std::string::npos) << run.out;
}

// The zip form installs into a folder of its own, with its data file; the
// script then finds the package by name.
TEST(CliPkg, InstallZipThenCallByName) {
  clear_installed();
  TestPackage p;
  p.data_files = {"data.csv"};
  std::string src = package(p, "clizipsrc");
  std::string dir = src.substr(0, src.rfind('/'));
  ASSERT_TRUE(write_text_file(dir + "/data.csv", "x\n1\n"));
  std::string zip = make_test_dir("clizip") + "/addone.zip";
  char *df[] = {const_cast<char *>("data.csv")};
  ASSERT_EQ(package_make_zipfile(src.c_str(), 0, df, 1, nullptr, zip.c_str(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  ProgramRun inst = run_cli_bounded({"--instpkg", zip});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  EXPECT_TRUE(vemzo_file_exists((install_dir() + "addone/addone.vpk").c_str()));
  EXPECT_TRUE(vemzo_file_exists((install_dir() + "addone/data.csv").c_str()));

  ProgramRun run = batch("clizipcall", "include addone.vpk\nprintf \"got %g\\n\", addone(1)\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("got 2"), std::string::npos) << run.out;
}

// Installs that cannot be done end with status 1 and the reason, and leave
// the install folder as it was.
TEST(CliPkg, RefusedInstallsFail) {
  clear_installed();
  TestPackage newer;
  newer.min_version = 99990;
  std::string src = package(newer, "clinewer");
  ProgramRun run = run_cli_bounded({"-i", src});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_FALSE(vemzo_file_exists((install_dir() + "addone.vpk").c_str()));

  // a bare name means the package server, which tests point at a loopback
  // port where nothing listens
  run = run_cli_bounded({"-i", "addone"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Couldn't retrieve http://127.0.0.1:9/packages/find"), std::string::npos)
      << run.out;

  std::string hostile = make_test_dir("clihostile") + "/evil.zip";
  ASSERT_TRUE(write_text_file(hostile, "not a zip"));
  run = run_cli_bounded({"-i", hostile});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("is not a zip file"), std::string::npos) << run.out;
}

// A package written by hand (the fixture simple.vpk, with a private
// function) installs with -i, loads by name from a script, and its public
// function runs on the private one; its sample runs too.
TEST(CliPkg, HandWrittenFixtureInstalledAndCalled) {
  clear_installed();
  ProgramRun inst = run_cli_bounded({"-i", fixture_path("packages/simple.vpk")});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  ProgramRun run =
      batch("clisimple", "include simple.vpk\nprintf \"twice %g\\n\", double_it(21)\n"
                         "catch scalar z = halve_back(4)\nprintf \"err %d\\n\", $error\n"
                         "pkg run-sample simple\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("twice 42"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("err 0"), std::string::npos) << "the private function is not callable";
  EXPECT_NE(run.out.find("y = 42"), std::string::npos) << "the sample's print\n" << run.out;
}
