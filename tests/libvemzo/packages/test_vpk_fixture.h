// Shared set-up of the package tests: the executor's fixture with a fresh
// folder for the files a test writes, every package dropped afterwards.
#pragma once

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>

#include <string>

class PackageTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("vpk");
  }
  void TearDown() override {
    function_packages_clear();
    ExecTest::TearDown();
  }
  std::string dir;
};

// A library text (g_free'd here), "<null>" for NULL.
inline std::string take_text(char *s) {
  std::string r = s != nullptr ? s : "<null>";
  g_free(s);
  return r;
}
