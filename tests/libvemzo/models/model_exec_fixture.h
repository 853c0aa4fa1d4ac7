// Set-up of the tests that run estimation commands through the executor:
// the executor's test set-up plus a fresh model count, no last model and a
// working model that the state fills after each estimation.
#pragma once

#include <string>

#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"

class ModelExecTest : public ExecTest {
protected:
  void SetUp() override {
    libvemzo_init();
    set_last_model(nullptr);
    model_count_reset();
    ExecTest::SetUp();
    working = allocate_working_model();
    state.working_model = working;
  }
  void TearDown() override {
    ExecTest::TearDown();
    set_last_model(nullptr);
    destroy_working_model(working);
    model_count_reset();
  }
  // Runs text as a script with no error pending from before.
  int run(const std::string &text) {
    vemzo_error_clear();
    return ExecTest::run(text);
  }

  Model *working = nullptr;
};
