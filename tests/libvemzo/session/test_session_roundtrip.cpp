// A whole session folder as the program saves one: models of several
// estimators, a VAR, a VECM, an equation system, user matrices, bundles,
// lists, strings and scalars, the packages list, the settings and a graph,
// zipped into a session file, unpacked into the dot directory of a fresh
// run and read back equal to what was saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vemzo/model.h>
#include <vemzo/paths.h>
#include <vemzo/serialize.h>
#include <vemzo/session_files.h>
#include <vemzo/system.h>
#include <vemzo/var.h>
#include <vemzo/xmlutil.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/serialize/serialize_fixture.h"

namespace {

// What a writer puts into a FILE after the XML header, as a string.
template <typename F> std::string xml_text(F put, int *err) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  vemzo_xml_header(fp);
  *err = put(fp);
  std::fclose(fp);
  std::string s(buf, len);
  free(buf);
  return s;
}

const char *DATA = "nulldata 80\nsetobs 4 1990:1 --time-series\nset seed 23\n"
                   "series x1 = normal()\nseries x2 = normal()\n"
                   "series z = x1 + normal()\nseries y = 1 + x1 - 0.5*x2 + normal()\n"
                   "series y2 = 0.5*y + normal()\n"
                   "series d = y > 1\nseries c = int(exp(0.3*x1 + 0.5*uniform()))\n";

enum Kind { MODEL = 1, SYSTEM = 2, VAR = 3 };

struct Saved {
  const char *name;
  Kind kind;
  const char *script;
};

// Estimators whose records carry different members (tests and robust
// errors, instruments, a binary choice, counts, ARMA terms, quantiles),
// a VAR, a VECM and a SUR system.
const Saved OBJECTS[] = {
    {"ols", MODEL, "ols y 0 x1 x2 --robust\nmodtest --normality\n"},
    {"tsls", MODEL, "tsls y 0 z ; 0 x1 x2\n"},
    {"logit", MODEL, "logit d 0 x1 x2\n"},
    {"poisson", MODEL, "poisson c 0 x1\n"},
    {"arima", MODEL, "arima 1 0 1 ; y\n"},
    {"quantreg", MODEL, "quantreg 0.25 y 0 x1\n"},
    {"var", VAR, "var 2 y y2 ; x1 --quiet\n"},
    {"vecm", VAR, "vecm 2 1 y y2 --quiet\n"},
    {"sur", SYSTEM, "system method=sur\nequation y 0 x1\nequation y2 0 x2\nend system\n"},
};

const char *ROOTS[] = {"", "vemzo-model", "vemzo-equation-system", "vemzo-VAR"};

const char *USERVARS = "matrix M = {1, 2, 3; 4, 5, 6} / 7\ncolnames(M, \"a b c\")\n"
                       "matrix N = mnormal(3, 3)\n"
                       "bundle inner = _(k = 2, name = \"deep <&>\")\n"
                       "bundle B = _(x = 1.5, s = \"txt\", m = I(2), inner = inner)\n"
                       "list L = x1 x2 z\n"
                       "string t = \"a note & \\\"more\\\"\"\n"
                       "scalar s1 = 0.1 + 0.2\nscalar s2 = NA\n";
const char *PRINT_USERVARS = "print M\nprint N\nprint B\nprint inner\nprint B.m\n"
                             "printf \"%.17g|%s|%s|%g\\n\", B.x, B.s, B.inner.name, B.inner.k\n"
                             "printf \"%d\\n\", nelem(L)\n"
                             "print t\nprintf \"%.17g\\n\", s1\nprint s2\n";

class SessionRoundTrip : public ExecTest {};

} // namespace

TEST_F(SessionRoundTrip, SessionComesBackFromItsArchive) {
  ASSERT_EQ(run(DATA), 0) << out() << vemzo_errmsg_get();

  // The session folder, made from the current directory as the program
  // makes it in the dot directory.
  std::string work = make_test_dir("roundtrip");
  ASSERT_EQ(chdir(work.c_str()), 0);
  ASSERT_EQ(g_mkdir(".results", 0700), 0);
  std::vector<std::string> texts, prints;
  std::string models_xml;
  for (size_t i = 0; i < std::size(OBJECTS); i++) {
    const Saved &o = OBJECTS[i];
    ASSERT_EQ(run(o.script), 0) << o.name << ": " << out() << vemzo_errmsg_get();
    int err = 0;
    std::string text, shown;
    if (o.kind == MODEL) {
      Model *m = get_last_model();
      text = xml_text([&](FILE *fp) { return vemzo_model_serialize(m, 1, fp); }, &err);
      shown = printed_text([&](PrintBuffer *p) { printmodel(m, dset, 0, p); });
    } else if (o.kind == VAR) {
      VarSystem *v = get_last_var();
      text = xml_text([&](FILE *fp) { return vemzo_VAR_serialize(v, 1, fp); }, &err);
      shown = printed_text([&](PrintBuffer *p) { vemzo_VAR_print(v, dset, 0, p); });
    } else {
      EquationSystem *s = get_last_system();
      text = xml_text([&](FILE *fp) { return equation_system_serialize(s, 1, fp); }, &err);
    }
    ASSERT_EQ(err, 0) << o.name << ": " << vemzo_errmsg_get();
    std::string fn = "model." + std::to_string(i + 1);
    ASSERT_TRUE(write_text_file(".results/" + fn, text));
    texts.push_back(text);
    prints.push_back(shown);
    models_xml += "  <session-model name=\"" + std::string(o.name) + "\" fname=\"" + fn +
                  "\" type=\"" + std::to_string(o.kind) + "\"/>\n";
  }
  ASSERT_EQ(run(USERVARS), 0) << out() << vemzo_errmsg_get();
  Matrix *N = vemzo_matrix_copy(get_matrix_by_name("N"));
  ASSERT_EQ(run(PRINT_USERVARS), 0) << out();
  const std::string vars_shown = out();
  ASSERT_EQ(serialize_user_vars(".results"), 0) << vemzo_errmsg_get();

  const std::string index =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<vemzo-session datafile=\"none\" date=\"2026-12-27\">\n <models count=\"" +
      std::to_string(std::size(OBJECTS)) + "\">\n" + models_xml +
      " </models>\n <graphs count=\"1\">\n"
      "  <session-graph name=\"Graph 1\" fname=\"graph.1\" type=\"12\" has_datafile=\"1\"/>\n"
      " </graphs>\n <texts count=\"0\">\n </texts>\n</vemzo-session>\n";
  ASSERT_TRUE(write_text_file(".results/session.xml", index));
  const std::string graph = "set xlabel 'x1'\nplot 'graph.1.dat' using 1:2 w lp\n";
  ASSERT_TRUE(write_text_file(".results/graph.1", graph));
  ASSERT_TRUE(write_text_file(".results/graph.1.dat", "1 2\n2 3\n"));
  ASSERT_EQ(write_loaded_functions_file(".results/functions.xml", 0), 0) << vemzo_errmsg_get();
  ASSERT_EQ(libset_write_script(".results/settings.inp"), 0) << vemzo_errmsg_get();

  std::string sfile = work + "/results.vemzo";
  ASSERT_EQ(vemzo_make_zipfile(sfile.c_str(), ".results"), 0) << vemzo_errmsg_get();
  // nothing of the session is left in the program but the dataset
  ASSERT_EQ(vemzo_deltree(".results"), 0) << vemzo_errmsg_get();
  user_vars_clear();

  ASSERT_EQ(chdir(vemzo_dotdir()), 0);
  char *z = nullptr;
  ASSERT_EQ(vemzo_unzip_session_file(sfile.c_str(), &z), 0) << vemzo_errmsg_get();
  ASSERT_STREQ(z, ".results");
  g_free(z);
  const std::string dir = std::string(vemzo_dotdir()) + ".results";

  std::string got;
  ASSERT_TRUE(read_text_file(dir + "/session.xml", got));
  EXPECT_EQ(got, index);
  ASSERT_TRUE(read_text_file(dir + "/graph.1", got));
  EXPECT_EQ(got, graph);
  ASSERT_TRUE(read_text_file(dir + "/graph.1.dat", got));
  EXPECT_EQ(got, "1 2\n2 3\n");
  EXPECT_EQ(read_session_functions_file((dir + "/functions.xml").c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(libset_read_script((dir + "/settings.inp").c_str()), 0) << vemzo_errmsg_get();

  for (size_t i = 0; i < std::size(OBJECTS); i++) {
    const Saved &o = OBJECTS[i];
    SCOPED_TRACE(o.name);
    XmlFile f(dir + "/model." + std::to_string(i + 1), ROOTS[o.kind]);
    ASSERT_EQ(f.err, 0) << vemzo_errmsg_get();
    EXPECT_EQ(vemzo_xml_get_saveflags(f.root), 1);
    int err = 0;
    std::string again, shown;
    // every member the writer knows, to the bit, and what a window shows
    if (o.kind == MODEL) {
      Model *m = vemzo_model_from_XML(f.root, f.doc, dset, &err);
      ASSERT_NE(m, nullptr) << vemzo_errmsg_get();
      again = xml_text([&](FILE *fp) { return vemzo_model_serialize(m, 1, fp); }, &err);
      shown = printed_text([&](PrintBuffer *p) { printmodel(m, dset, 0, p); });
      vemzo_model_free(m);
    } else if (o.kind == VAR) {
      VarSystem *v = vemzo_VAR_from_XML(f.root, f.doc, dset, &err);
      ASSERT_NE(v, nullptr) << vemzo_errmsg_get();
      again = xml_text([&](FILE *fp) { return vemzo_VAR_serialize(v, 1, fp); }, &err);
      shown = printed_text([&](PrintBuffer *p) { vemzo_VAR_print(v, dset, 0, p); });
      vemzo_var_free(v);
    } else {
      EquationSystem *s = equation_system_from_XML(f.root, f.doc, dset, &err);
      ASSERT_NE(s, nullptr) << vemzo_errmsg_get();
      again = xml_text([&](FILE *fp) { return equation_system_serialize(s, 1, fp); }, &err);
      vemzo_system_free(s);
    }
    EXPECT_EQ(again, texts[i]);
    EXPECT_EQ(shown, prints[i]);
  }

  ASSERT_EQ(deserialize_user_vars(".results"), 0) << vemzo_errmsg_get();
  const Matrix *N2 = get_matrix_by_name("N");
  ASSERT_NE(N2, nullptr);
  ASSERT_EQ(N2->rows * N2->cols, 9);
  expect_same_array(N->val, N2->val, 9, "N");
  vemzo_matrix_free(N);
  const int *L = get_list_by_name("L");
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L[0], 3);
  EXPECT_EQ(L[1], series_index(dset, "x1"));
  EXPECT_EQ(L[3], series_index(dset, "z"));
  ASSERT_EQ(run(PRINT_USERVARS), 0) << out();
  EXPECT_EQ(out(), vars_shown);
  EXPECT_NE(vars_shown.find("1.5|txt|deep <&>|2\n3\n"), std::string::npos) << vars_shown;
  EXPECT_NE(vars_shown.find("0.30000000000000004"), std::string::npos) << vars_shown;
}
