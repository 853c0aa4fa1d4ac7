// The call-backs the executor makes into the program: working-folder changes,
// the activity pump during long runs (which is what lets a Stop request in),
// the post-command hook every new state starts with, and the model-list hook
// consulted before a permanent sub-sample.
#include "tests/libvemzo/exec/exec_fixture.h"

#include "tests/support/test_support.h"

#include <vemzo/hooks.h>
#include <vemzo/paths.h>
#include <vemzo/sample.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> workdir_requests;
int workdir_answer = 0;
int activity_calls = 0;
int stop_after = -1;
GList *held_models = nullptr;
GList *released = nullptr;

int record_workdir(const char *path) {
  workdir_requests.emplace_back(path);
  return workdir_answer;
}

void count_activity(void) {
  activity_calls++;
  // a user pressing Stop while events are let through
  if (stop_after >= 0 && activity_calls >= stop_after) {
    set_vemzo_stop(1);
  }
}

GList *model_list_hook(GList *list) {
  if (list == nullptr) {
    return g_list_copy(held_models);
  }
  released = list;
  return nullptr;
}

int gui_hook_calls = 0;
int gui_hook(ExecState *, void *, int) {
  gui_hook_calls++;
  return 0;
}

class HookTest : public ExecTest {
protected:
  void TearDown() override {
    vemzo_hooks_clear();
    workdir_requests.clear();
    workdir_answer = 0;
    activity_calls = 0;
    stop_after = -1;
    g_list_free(held_models);
    held_models = nullptr;
    g_list_free(released);
    released = nullptr;
    gui_hook_calls = 0;
    set_vemzo_stop(0);
    ExecTest::TearDown();
  }
};

} // namespace

TEST_F(HookTest, SetWorkdirGoesThroughTheProgramsCallback) {
  std::string dir = make_test_dir("wd_hook");
  set_workdir_callback(record_workdir);
  ASSERT_EQ(run("set workdir " + dir + "\n"), 0) << out();
  ASSERT_EQ(workdir_requests.size(), 1u);
  EXPECT_EQ(workdir_requests[0], dir);

  // the program's refusal is the command's error
  workdir_answer = E_FOPEN;
  EXPECT_EQ(run("set workdir /no/such/folder\n"), E_FOPEN);

  // without a callback the library changes the folder itself
  set_workdir_callback(nullptr);
  std::string before = vemzo_workdir();
  ASSERT_EQ(run("set workdir " + dir + "\n"), 0) << out();
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_NE(run("set workdir /no/such/folder\n"), 0);
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_EQ(run("set workdir\n"), E_ARGS);
  vemzo_set_workdir(before.c_str());
}

TEST_F(HookTest, ActivityPumpRunsDuringLinesLoopsAndFlushes) {
  set_show_activity_func(count_activity);
  ASSERT_EQ(run("scalar a = 1\nscalar b = 2\n"), 0) << out();
  EXPECT_GE(activity_calls, 2);

  activity_calls = 0;
  ASSERT_EQ(run("scalar s = 0\nloop i=1..50\n  s += i\nendloop\n"), 0) << out();
  EXPECT_GE(activity_calls, 50); // at least once per iteration
  EXPECT_EQ(scalar("s"), 1275.0);

  activity_calls = 0;
  ASSERT_EQ(run("flush\n"), 0);
  EXPECT_GE(activity_calls, 2); // the line and the flush
}

TEST_F(HookTest, StopRequestedWhileEventsAreLetThroughEndsALongLoop) {
  set_show_activity_func(count_activity);
  stop_after = 10;
  int err = run("scalar n = 0\nloop i=1..100000\n  n += 1\nendloop\n");
  EXPECT_EQ(err, E_STOP) << out();
  EXPECT_LT(scalar("n"), 100000.0);
}

namespace {

// The program reacting to a loop's progress while it lets events through:
// once s has reached 200 (after pass 100 of "s = s + 2"), the user presses
// Stop, or y is deleted, or y is made a matrix.
enum class Reaction { Stop, Delete, Retype };
Reaction reaction = Reaction::Stop;
bool reacted = false;
void react_to_progress(void) {
  if (reacted || vemzo_scalar_get_value("s", nullptr) != 200)
    return;
  reacted = true;
  if (reaction == Reaction::Stop) {
    set_vemzo_stop(1);
  } else if (reaction == Reaction::Retype) {
    Matrix *m = vemzo_matrix_alloc(1, 2);
    m->val[0] = m->val[1] = 5;
    user_var_add_or_replace("y", TYPE_MATRIX, m);
  } else {
    user_var_delete_by_name("y", nullptr);
  }
}

} // namespace

TEST_F(HookTest, ScalarLoopSeesWhatTheProgramDidBetweenPasses) {
  // the activity pump runs after every pass: the pass after it must see the
  // Stop, the deleted y or the matrix y, not the number y used to be
  set_show_activity_func(react_to_progress);
  const std::string script = "scalar y = 2\nscalar s = 0\nloop 1000000\n  s = s + y\nendloop\n";
  const struct {
    Reaction r;
    int err; // -1: any error
  } cases[] = {{Reaction::Stop, E_STOP}, {Reaction::Delete, E_UNKVAR}, {Reaction::Retype, -1}};
  for (const auto &c : cases) {
    user_vars_clear(); // no s of the last case to react to
    reaction = c.r;
    reacted = false;
    set_vemzo_stop(0);
    int err = run(script);
    if (c.err >= 0) {
      EXPECT_EQ(err, c.err) << out();
    } else {
      EXPECT_NE(err, 0) << out();
    }
    EXPECT_TRUE(reacted);
    EXPECT_EQ(user_var_get_type_by_name("s"), TYPE_SCALAR);
    EXPECT_EQ(scalar("s"), 200.0) << static_cast<int>(c.r);
  }
}

TEST_F(HookTest, NewStatesStartWithTheProgramsPostCommandHook) {
  set_gui_callback(gui_hook);
  ExecState s2{};
  CommandRecord c2{};
  vemzo_cmd_init(&c2);
  vemzo_exec_state_init(&s2, EXEC_SCRIPT, nullptr, &c2, nullptr, prn);
  EXPECT_EQ(s2.callback, gui_hook);
  ASSERT_EQ(execute_script_text("flush\n", "t.inp", &s2, dset), 0);
  EXPECT_GE(gui_hook_calls, 1);
  vemzo_exec_state_destroy(&s2);
  vemzo_cmd_free(&c2);

  set_gui_callback(nullptr);
  ExecState s3{};
  vemzo_exec_state_init(&s3, EXEC_SCRIPT, nullptr, &c2, nullptr, prn);
  EXPECT_EQ(s3.callback, nullptr);
  vemzo_exec_state_destroy(&s3);
}

TEST_F(HookTest, PermanentSubsampleAsksForTheModelsTheProgramHolds) {
  ASSERT_EQ(run("nulldata 10\nseries x = index\nsmpl 3 8\n"), 0) << out();
  int fake_model = 0;
  held_models = g_list_append(nullptr, &fake_model);
  set_gui_model_list_callback(model_list_hook);

  // refused while the program holds a model, the data untouched
  EXPECT_EQ(perma_sample(dset, 0, nullptr, nullptr), E_CANCEL);
  EXPECT_EQ(dset->obs_count, 10);
  EXPECT_EQ(released, nullptr);

  // forced: the program is asked to let go of exactly its models first
  ASSERT_EQ(perma_sample(dset, vemzo_opt('F'), nullptr, nullptr), 0);
  EXPECT_EQ(dset->obs_count, 6);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(g_list_length(released), 1u);
  EXPECT_EQ(released->data, &fake_model);

  // no models held: nothing to ask
  g_list_free(held_models);
  held_models = nullptr;
  ASSERT_EQ(run("smpl 2 5\n"), 0) << out();
  EXPECT_EQ(perma_sample(dset, 0, nullptr, nullptr), 0);
  EXPECT_EQ(dset->obs_count, 4);
}
