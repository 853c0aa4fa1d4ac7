// Shared set-up of the tests that run estimation commands through the
// executor: a dataset, a command record, an output buffer, the working model
// and an ExecState, and a helper that runs script text.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

class ModelExecTest : public ::testing::Test {
protected:
  void SetUp() override {
    libvemzo_init();
    set_last_model(nullptr);
    model_count_reset();
    dset = datainfo_new();
    vemzo_cmd_init(&cmd);
    prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    line.assign(VEMZO_MAXLINE, '\0');
    working = allocate_working_model();
    vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), &cmd, working, prn);
    libset_set_bool(LIBSET_ECHO_ON, 0);
    libset_set_bool(LIBSET_MESSAGES_ON, 0);
  }
  void TearDown() override {
    vemzo_exec_state_destroy(&state);
    vemzo_print_destroy(prn);
    vemzo_cmd_free(&cmd);
    destroy_dataset(dset);
    user_vars_clear();
    vemzo_if_state_clear();
    set_last_model(nullptr);
    destroy_working_model(working);
    model_count_reset();
  }
  int run(const std::string &text) {
    vemzo_print_reset_buffer(prn);
    vemzo_error_clear();
    return execute_script_text(text.c_str(), "test.inp", &state, dset);
  }
  std::string out() {
    const char *s = vemzo_print_get_buffer(prn);
    return s != nullptr ? s : "";
  }
  double scalar(const char *name) { return vemzo_scalar_get_value(name, nullptr); }

  Dataset *dset = nullptr;
  CommandRecord cmd{};
  PrintBuffer *prn = nullptr;
  std::string line;
  ExecState state{};
  Model *working = nullptr;
};
