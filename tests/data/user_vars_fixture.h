// The window tests of the matrix and scalars sheets: the main window up and
// no user variables before or after each test.
#pragma once

#include <vemzo/uservar.h>

#include "tests/dialogs/main_window_fixture.h"

class UserVarsTest : public DataDialogTest {
protected:
  void SetUp() override {
    DataDialogTest::SetUp();
    user_vars_clear();
  }
  void TearDown() override {
    DataDialogTest::TearDown();
    user_vars_clear();
  }
};
