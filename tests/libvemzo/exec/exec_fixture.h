// Shared set-up of the executor tests: a dataset, a command record, an
// output buffer and an ExecState, and a helper that runs script text.
#pragma once

#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include <string>
#include <vector>

class ExecTest : public ::testing::Test {
protected:
  void SetUp() override {
    dset = datainfo_new();
    vemzo_cmd_init(&cmd);
    prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    line.assign(VEMZO_MAXLINE, '\0');
    vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), &cmd, nullptr, prn);
    libset_set_bool(LIBSET_ECHO_ON, 0);
    libset_set_bool(LIBSET_MESSAGES_ON, 0);
  }
  void TearDown() override {
    vemzo_exec_state_destroy(&state);
    vemzo_print_destroy(prn);
    vemzo_cmd_free(&cmd);
    destroy_dataset(dset);
    user_vars_clear();
    saved_models_clear(); // models estimated under a name ("m2 <- ols ...")
    vemzo_functions_cleanup();
    vemzo_if_state_clear();
  }
  // Runs text as a script; returns the error code, output in out().
  int run(const std::string &text) {
    vemzo_print_reset_buffer(prn);
    return execute_script_text(text.c_str(), "test.inp", &state, dset);
  }
  std::string out() { return vemzo_print_get_buffer(prn) ? vemzo_print_get_buffer(prn) : ""; }
  double scalar(const char *name) { return vemzo_scalar_get_value(name, nullptr); }
  bool has(const std::string &needle) { return out().find(needle) != std::string::npos; }
  // The values of series name (empty, with a failure, when there is none).
  std::vector<double> col(const char *name) {
    int v = series_index(dset, name);
    EXPECT_LT(v, dset->series_count) << name;
    if (v >= dset->series_count)
      return {};
    return std::vector<double>(dset->values[v], dset->values[v] + dset->obs_count);
  }

  Dataset *dset = nullptr;
  CommandRecord cmd{};
  PrintBuffer *prn = nullptr;
  std::string line;
  ExecState state{};
};
