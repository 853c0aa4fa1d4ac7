// The stack of named objects on records made by hand: stacking and
// replacing, the references it holds beside other holders, removal,
// renaming, lookups, unique names, texts and the model count.
#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include <string>

namespace {

class ObjStack : public ::testing::Test {
protected:
  void TearDown() override { libvemzo_session_cleanup(1); }

  // A numbered model with a reference held by the test (as a window would),
  // so that the test sees how many references the stack added or dropped.
  Model *held_model(int id) {
    Model *m = vemzo_model_new();
    m->id = id;
    vemzo_object_ref(m, VEMZO_OBJ_MODEL);
    return m;
  }
  static void let_go(Model *m) { vemzo_object_unref(m, VEMZO_OBJ_MODEL); }
};

} // namespace

TEST_F(ObjStack, StackingReplacingAndRefusing) {
  Model *a = held_model(1), *b = held_model(2);
  ASSERT_EQ(vemzo_stack_object_as(a, VEMZO_OBJ_MODEL, "m"), 0);
  EXPECT_EQ(a->refcount, 2);
  EXPECT_STREQ(a->name, "m");
  // the same object under its name again: no second reference
  EXPECT_EQ(vemzo_stack_object(a, VEMZO_OBJ_MODEL), 0);
  EXPECT_EQ(a->refcount, 2);
  // the same object under another name is refused
  EXPECT_EQ(vemzo_stack_object_as(a, VEMZO_OBJ_MODEL, "other"), E_EXISTS);
  EXPECT_STREQ(vemzo_errmsg_get(), "This model is already saved as 'm'");
  EXPECT_EQ(get_model_by_name("other"), nullptr);
  // another object under the name replaces it, dropping the stack's reference
  ASSERT_EQ(vemzo_stack_object_as(b, VEMZO_OBJ_MODEL, "m"), 0);
  EXPECT_EQ(a->refcount, 1);
  EXPECT_EQ(b->refcount, 2);
  EXPECT_EQ(get_model_by_name("m"), b);
  EXPECT_EQ(object_is_on_stack(a), 0);
  EXPECT_EQ(vemzo_stack_n_objects(0), 1);
  let_go(a);
  let_go(b);
}

TEST_F(ObjStack, NamesThatAreRefused) {
  const std::string longest(VNAMELEN - 1, 'n');
  struct Case {
    std::string name;
    int err;
  } cases[] = {
      {"", E_BADNAME},          {std::string(VNAMELEN, 'n'), E_BADNAME}, // never cut to fit
      {"bad\xff", E_BADNAME},   {"say \"hi\"", E_BADNAME},
      {"tab\there", E_BADNAME}, {longest, 0},
      {"Model 1", 0}, // names from the GUI carry blanks
  };
  for (const Case &c : cases) {
    Model *m = held_model(1);
    EXPECT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, c.name.c_str()), c.err) << c.name;
    EXPECT_EQ(object_is_on_stack(m), c.err == 0) << c.name;
    EXPECT_EQ(m->refcount, c.err == 0 ? 2 : 1) << c.name;
    libvemzo_session_cleanup(1);
    let_go(m);
  }
  EXPECT_EQ(vemzo_stack_object(nullptr, VEMZO_OBJ_MODEL), E_INVARG);
  Model *unnamed = held_model(3);
  EXPECT_EQ(vemzo_stack_object(unnamed, VEMZO_OBJ_MODEL), E_BADNAME);
  EXPECT_EQ(vemzo_stack_object_as(unnamed, 99, "x"), E_INVARG);
  let_go(unnamed);
}

// An object held by the stack and by a window is freed once, by whichever
// lets go last; removing it twice never drops a second reference.
TEST_F(ObjStack, ReferencesAreDroppedOnce) {
  Model *m = held_model(4);
  ASSERT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, "kept"), 0);
  EXPECT_EQ(vemzo_object_remove_from_stack(m, VEMZO_OBJ_MODEL), 0);
  EXPECT_EQ(m->refcount, 1); // the window's
  EXPECT_EQ(vemzo_object_remove_from_stack(m, VEMZO_OBJ_MODEL), E_NOTFOUND);
  EXPECT_EQ(m->refcount, 1);
  EXPECT_EQ(vemzo_stack_free_by_name("kept"), E_NOTFOUND);
  EXPECT_STREQ(vemzo_errmsg_get(), "kept: no such object");
  let_go(m); // freed here (the sanitizer build sees a second free)

  // the other order: the window goes first, the stack frees it
  Model *w = held_model(5);
  ASSERT_EQ(vemzo_stack_object_as(w, VEMZO_OBJ_MODEL, "w"), 0);
  let_go(w);
  EXPECT_EQ(get_model_by_name("w"), w);
  EXPECT_EQ(w->refcount, 1);
  EXPECT_EQ(vemzo_stack_free_by_name("w"), 0);
  EXPECT_EQ(vemzo_stack_n_objects(0), 0);
}

TEST_F(ObjStack, Renaming) {
  Model *a = held_model(1), *b = held_model(2);
  ASSERT_EQ(vemzo_stack_object_as(a, VEMZO_OBJ_MODEL, "a"), 0);
  ASSERT_EQ(vemzo_stack_object_as(b, VEMZO_OBJ_MODEL, "b"), 0);
  struct Case {
    const char *to;
    int err;
    const char *name_after;
  } cases[] = {
      {"a", 0, "a"},        // to the current name: nothing
      {"b", E_EXISTS, "a"}, // another object's name
      {"", E_BADNAME, "a"},
      {"renamed", 0, "renamed"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vemzo_object_rename(a, VEMZO_OBJ_MODEL, c.to), c.err) << c.to;
    EXPECT_STREQ(vemzo_stack_object_name(a), c.name_after) << c.to;
    EXPECT_STREQ(a->name, c.name_after) << c.to;
  }
  EXPECT_EQ(get_model_by_name("renamed"), a);
  EXPECT_EQ(get_model_by_name("a"), nullptr);
  // a rename under the wrong kind, or of what is not stacked
  EXPECT_EQ(vemzo_object_rename(a, VEMZO_OBJ_VAR, "x"), E_NOTFOUND);
  Model *loose = held_model(3);
  EXPECT_EQ(vemzo_object_rename(loose, VEMZO_OBJ_MODEL, "x"), E_NOTFOUND);
  let_go(loose);
  let_go(a);
  let_go(b);
}

// Lookups keep kinds apart; the order of stacking is kept per kind.
TEST_F(ObjStack, LookupsByNameNumberAndKind) {
  Model *m1 = held_model(7), *m2 = held_model(9);
  VarSystem *var = g_new0(VarSystem, 1);
  var->command = CMD_VAR;
  ASSERT_EQ(vemzo_stack_object_as(m1, VEMZO_OBJ_MODEL, "first"), 0);
  ASSERT_EQ(vemzo_stack_object_as(var, VEMZO_OBJ_VAR, "v"), 0);
  ASSERT_EQ(vemzo_stack_object_as(m2, VEMZO_OBJ_MODEL, "second"), 0);
  ASSERT_EQ(vemzo_stack_text("t", g_strdup("some text\n")), 0);

  int type = -1;
  EXPECT_EQ(vemzo_get_object_and_type("v", &type), var);
  EXPECT_EQ(type, VEMZO_OBJ_VAR);
  EXPECT_EQ(get_VAR_by_name("v"), var);
  EXPECT_EQ(get_model_by_name("v"), nullptr);
  EXPECT_EQ(get_equation_system_by_name("v"), nullptr);
  EXPECT_EQ(vemzo_get_object_and_type("none", &type), nullptr);
  EXPECT_EQ(type, 0);

  EXPECT_EQ(get_model_by_ID(9), m2);
  EXPECT_EQ(get_model_by_ID(8), nullptr);

  EXPECT_EQ(vemzo_stack_n_objects(VEMZO_OBJ_MODEL), 2);
  EXPECT_EQ(vemzo_stack_n_objects(VEMZO_OBJ_TEXT), 1);
  EXPECT_EQ(vemzo_stack_n_objects(0), 4);
  const char *name = nullptr;
  EXPECT_EQ(vemzo_stack_get_object(VEMZO_OBJ_MODEL, 1, &type, &name), m2);
  EXPECT_STREQ(name, "second");
  EXPECT_EQ(vemzo_stack_get_object(0, 1, &type, &name), var);
  EXPECT_EQ(vemzo_stack_get_object(VEMZO_OBJ_MODEL, 2, &type, &name), nullptr);
  EXPECT_EQ(type, 0);
  let_go(m1);
  let_go(m2);
  // the stack's reference is the VAR's only one: the clean-up frees it
}

TEST_F(ObjStack, UniqueNames) {
  Model *m = held_model(3), *other = held_model(4);
  auto compose = [](const void *p, int type) {
    char *s = vemzo_object_compose_unique_name(p, type);
    std::string r = s != nullptr ? s : "(null)";
    g_free(s);
    return r;
  };
  EXPECT_EQ(compose(m, VEMZO_OBJ_MODEL), "Model 3");
  ASSERT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, "Model 3"), 0);
  EXPECT_EQ(compose(m, VEMZO_OBJ_MODEL), "Model 3") << "its own name is no clash";
  other->id = 3; // a model of the same number from another run
  EXPECT_EQ(compose(other, VEMZO_OBJ_MODEL), "Model 3 (2)");
  ASSERT_EQ(vemzo_stack_text("Model 3 (2)", g_strdup("x")), 0);
  EXPECT_EQ(compose(other, VEMZO_OBJ_MODEL), "Model 3 (3)");
  EXPECT_EQ(compose(nullptr, VEMZO_OBJ_TEXT), "Text 2");
  VarSystem vecm{};
  vecm.command = CMD_VECM;
  JohansenInfo jinfo{3, 1, 2, nullptr, nullptr, nullptr};
  vecm.johansen_info = &jinfo;
  EXPECT_EQ(compose(&vecm, VEMZO_OBJ_VAR), "VECM 2");
  EXPECT_EQ(compose(m, 42), "(null)");
  let_go(m);
  let_go(other);
}

TEST_F(ObjStack, TextsAreReplacedAndKeepTheirKind) {
  EXPECT_EQ(vemzo_stack_text("notes", g_strdup("one")), 0);
  EXPECT_EQ(vemzo_stack_text("notes", g_strdup("two")), 1);
  int type = 0;
  auto *t = static_cast<SavedText *>(vemzo_get_object_and_type("notes", &type));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(type, VEMZO_OBJ_TEXT);
  EXPECT_STREQ(t->text, "two");
  Model *m = held_model(1);
  ASSERT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, "mod"), 0);
  // a text does not take a model's name; the text handed over is freed
  EXPECT_EQ(vemzo_stack_text("mod", g_strdup("lost")), E_EXISTS);
  EXPECT_EQ(get_model_by_name("mod"), m);
  // a model may take a text's name ("name <- ols" after "name <- summary")
  ASSERT_EQ(vemzo_object_remove_from_stack(m, VEMZO_OBJ_MODEL), 0);
  ASSERT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, "notes"), 0);
  EXPECT_EQ(vemzo_get_object_and_type("notes", &type), m);
  EXPECT_EQ(vemzo_stack_n_objects(VEMZO_OBJ_TEXT), 0);
  let_go(m);
}

TEST_F(ObjStack, ModelCount) {
  set_model_count(0);
  EXPECT_EQ(model_count_plus(), 1);
  EXPECT_EQ(model_count_plus(), 2);
  set_model_count(10);
  EXPECT_EQ(get_model_count(), 10);
  EXPECT_EQ(model_count_plus(), 11);
  set_model_count(-5);
  EXPECT_EQ(model_count_plus(), 1);
  set_model_count(0);
}

// The series that saved objects hold on to, so that the GUI neither deletes
// nor renumbers them: each kind of object raises the bound by what it names,
// and numbers that are no series of the dataset do not count.
TEST_F(ObjStack, HighestSeriesASavedObjectUses) {
  Dataset *dset = create_new_dataset(12, 5, 0); // series 0 .. 11
  ASSERT_NE(dset, nullptr);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(nullptr), 0);

  auto list = [](std::initializer_list<int> terms) {
    int *l = vemzo_list_new(static_cast<int>(terms.size()));
    int i = 1;
    for (int v : terms)
      l[i++] = v;
    return l;
  };
  Model *m = held_model(1);
  m->var_list = list({1, 0, 3, VEMZO_LISTSEP, 2});
  ASSERT_EQ(vemzo_stack_object_as(m, VEMZO_OBJ_MODEL, "m"), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 3);
  m->weight_var = 4; // a WLS weight is used as much as a regressor
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 4);

  VarSystem *var = g_new0(VarSystem, 1);
  var->command = CMD_VAR;
  var->endog_list = list({1, 2});
  var->exog_list = list({6});
  ASSERT_EQ(vemzo_stack_object_as(var, VEMZO_OBJ_VAR, "v"), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 6);

  int err = 0;
  EquationSystem *sys = equation_system_start("", "s", 0, &err);
  ASSERT_NE(sys, nullptr) << err;
  const int eq[] = {5, 1, 0, 7, VEMZO_LISTSEP, 8};
  ASSERT_EQ(equation_system_append(sys, eq), 0);
  ASSERT_EQ(vemzo_stack_object_as(sys, VEMZO_OBJ_SYSTEM, "s"), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 8) << "an instrument counts too";

  ASSERT_EQ(user_var_add_or_replace("L", TYPE_LIST, list({9, 2})), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 9);
  // a list left over from a larger dataset names no series of this one
  ASSERT_EQ(user_var_add_or_replace("stale", TYPE_LIST, list({40})), 0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 9);

  // the bound falls as the objects go
  libvemzo_session_cleanup(0);
  EXPECT_EQ(highest_numbered_var_in_saved_object(dset), 0);
  let_go(m);
  destroy_dataset(dset);
}
