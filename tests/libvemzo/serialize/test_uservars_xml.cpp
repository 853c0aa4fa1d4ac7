// User variables of every kind written to a session folder and read back,
// the loaded-packages list, the library settings script and the dataset's
// sample restriction.
#include <glib.h>
#include <sys/stat.h>

#include <string>

#include <vemzo/distributions.h>
#include <vemzo/libset.h>
#include <vemzo/strings.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/serialize/serialize_fixture.h"

namespace {

class UserVarsXmlTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("uservars_xml");
  }
  std::string dir;
};

// Here a null matrix on either side is a failure, and row and column names are compared along with
// the values.
void expect_same_matrix(const Matrix *a, const Matrix *b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->rows, b->rows);
  ASSERT_EQ(a->cols, b->cols);
  expect_same_array(a->val, b->val, static_cast<size_t>(a->rows) * a->cols, "matrix");
  // The first pass compares column names and the second row names; w selects both the getter and
  // the number of names to walk through.
  for (int w = 0; w < 2; w++) {
    const char **na = w ? vemzo_matrix_get_rownames(a) : vemzo_matrix_get_colnames(a);
    const char **nb = w ? vemzo_matrix_get_rownames(b) : vemzo_matrix_get_colnames(b);
    // A matrix may have no names, but then its partner must have none either. The loop below tests
    // na alone and relies on this line for nb.
    ASSERT_EQ(na == nullptr, nb == nullptr);
    for (int i = 0; na != nullptr && i < (w ? a->rows : a->cols); i++) {
      EXPECT_STREQ(na[i], nb[i]);
    }
  }
}

} // namespace

// Every kind of user variable, nested bundles and arrays among them, is
// the same after a save, a clear and a read.
TEST_F(UserVarsXmlTest, EveryKindOfUserVariableComesBack) {
  // The values are picked to be hard to keep in text: 0.1 + 0.2 is not the double nearest to 0.3,
  // sevenths have no finite binary form, and the string holds markup characters, quotes and a line
  // break. Empty string, matrix and list must come back as existing but empty. BS holds B, which
  // holds inner, so the nesting goes through an array and two bundles.
  const char *script =
      "nulldata 6\nseries a = index\nseries b = a^2\n"
      "scalar s1 = 0.1 + 0.2\nscalar s2 = NA\nscalar s3 = -1/0\n"
      "string t = \"less < more & \\\"quoted\\\"\\nnext line\"\n"
      "string empty = \"\"\n"
      "matrix M = {1, 2, 3; 4, 5, 6} / 7\ncolnames(M, \"x y z\")\nrownames(M, \"r1 r2\")\n"
      "matrix E = {}\n"
      "list L = a b\nlist L0 = null\n"
      "bundle inner = _(k = 2, name = \"deep\")\n"
      "bundle B = _(x = 1.5, s = \"txt\", m = I(2), inner = inner)\n"
      "B.L = L\nB.series_b = b\n"
      "strings S = array(2)\nS[1] = \"one\"\nS[2] = \"two & two\"\n"
      "matrices MS = array(2)\nMS[1] = I(2)\nMS[2] = {3.25}\n"
      "bundles BS = array(1)\nBS[1] = B\n"
      "lists LS = array(1)\nLS[1] = L\n";
  ASSERT_EQ(run(script), 0) << out() << vemzo_errmsg_get();
  ASSERT_EQ(serialize_user_vars(dir.c_str()), 0) << vemzo_errmsg_get();
  struct stat st;
  ASSERT_EQ(stat((dir + "/uservars.xml").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 means that the owner can read
  // and write the file and other accounts can do neither.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Keep copies to compare against, then empty the store.
  Matrix *M = vemzo_matrix_copy(get_matrix_by_name("M"));
  Bundle *B = vemzo_bundle_copy(get_bundle_by_name("B"));
  // Taken from the store instead of being written as a constant, so the test demands that -1/0 is
  // kept as the interpreter evaluated it, whatever that is.
  const double s3 = vemzo_scalar_get_value("s3", nullptr);
  int *L = vemzo_list_copy(get_list_by_name("L"));
  // Element 0 of a list holds its length, here 2 for the series a and b; the members follow it.
  ASSERT_EQ(L[0], 2);
  user_vars_clear();
  // Type 0 means that no variable has this name. It shows that the store was emptied, so the
  // values checked below must have come from the file.
  ASSERT_EQ(user_var_get_type_by_name("M"), 0);
  ASSERT_EQ(deserialize_user_vars(dir.c_str()), 0) << vemzo_errmsg_get();

  EXPECT_SAME_DOUBLE(vemzo_scalar_get_value("s1", nullptr), 0.1 + 0.2);
  // NaN compares unequal to itself, so the missing value is tested with isnan instead of an
  // equality.
  EXPECT_TRUE(std::isnan(vemzo_scalar_get_value("s2", nullptr)));
  EXPECT_SAME_DOUBLE(vemzo_scalar_get_value("s3", nullptr), s3);
  EXPECT_STREQ(get_string_by_name("t"), "less < more & \"quoted\"\nnext line");
  EXPECT_STREQ(get_string_by_name("empty"), "");
  expect_same_matrix(M, get_matrix_by_name("M"));
  ASSERT_NE(get_matrix_by_name("E"), nullptr);
  EXPECT_EQ(get_matrix_by_name("E")->rows, 0);
  expect_same_list(get_list_by_name("L"), L, "L");
  // A list that starts with 0 has no members, so this literal is the empty list.
  expect_same_list(get_list_by_name("L0"), (const int[]){0}, "L0");

  // From here b is the bundle read from the file and B the copy made before the store was cleared.
  const Bundle *b = get_bundle_by_name("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(vemzo_bundle_n_keys(b), vemzo_bundle_n_keys(B));
  EXPECT_SAME_DOUBLE(vemzo_bundle_get_scalar(b, "x", nullptr), 1.5);
  EXPECT_STREQ(vemzo_bundle_get_string(b, "s"), "txt");
  expect_same_matrix(vemzo_bundle_get_matrix(B, "m"), vemzo_bundle_get_matrix(b, "m"));
  expect_same_list(vemzo_bundle_get_list(b, "L"), L, "B.L");
  EXPECT_EQ(vemzo_bundle_get_member_type(b, "series_b"), TYPE_SERIES);
  const Bundle *in = vemzo_bundle_get_bundle(b, "inner");
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(vemzo_bundle_get_string(in, "name"), "deep");
  EXPECT_EQ(vemzo_bundle_get_int(in, "k", nullptr), 2);

  const VArray *S = get_array_by_name("S");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(vemzo_array_get_type(S), TYPE_STRING);
  ASSERT_EQ(vemzo_array_n_elements(S), 2);
  // Scripts count array elements from 1 and these functions from 0, so S[2] in the script is
  // element 1 here and LS[1] below is element 0.
  EXPECT_STREQ(vemzo_array_get_string(S, 1), "two & two");
  const VArray *MS = get_array_by_name("MS");
  ASSERT_NE(MS, nullptr);
  EXPECT_SAME_DOUBLE(vemzo_array_get_matrix(MS, 1)->val[0], 3.25);
  const VArray *BS = get_array_by_name("BS");
  ASSERT_NE(BS, nullptr);
  EXPECT_STREQ(vemzo_bundle_get_string(vemzo_array_get_bundle(BS, 0), "s"), "txt");
  const VArray *LS = get_array_by_name("LS");
  ASSERT_NE(LS, nullptr);
  expect_same_list(vemzo_array_get_list(LS, 0), L, "LS[1]");
  // The copies were never part of the store, so the test has to free them itself.
  vemzo_matrix_free(M);
  vemzo_bundle_destroy(B);
  vemzo_list_free(L);
}

TEST_F(UserVarsXmlTest, DamagedUserVariableFilesAreRefused) {
  const std::string head = "<?xml version=\"1.0\"?>\n";
  // Each text breaks a rule of the format. In the matrix case the count of 3 agrees with the three
  // values given, but 2 rows by 2 columns need 4. The number \"1,5\" must be refused as a whole,
  // not read as 1 up to the comma.
  struct Bad {
    const char *label;
    std::string text;
  } cases[] = {
      {"document type",
       head + "<!DOCTYPE v SYSTEM \"http://example.com/x.dtd\"><vemzo-user-vars/>"},
      {"another root", head + "<vemzo-model/>"},
      {"bad name", head + "<vemzo-user-vars><var name=\"1bad\" type=\"scalar\" value=\"1\"/>"
                          "</vemzo-user-vars>"},
      {"unknown type",
       head + "<vemzo-user-vars><var name=\"x\" type=\"series\"/></vemzo-user-vars>"},
      {"bad number", head + "<vemzo-user-vars><var name=\"x\" type=\"scalar\" value=\"1,5\"/>"
                            "</vemzo-user-vars>"},
      {"matrix of the wrong size",
       head + "<vemzo-user-vars><var name=\"m\" type=\"matrix\"><matrix rows=\"2\" cols=\"2\">"
              "<values count=\"3\">1 2 3</values></matrix></var></vemzo-user-vars>"},
      {"array element of another type",
       head + "<vemzo-user-vars><var name=\"a\" type=\"array\" elemtype=\"string\">"
              "<elem type=\"scalar\" value=\"1\"/></var></vemzo-user-vars>"},
      {"nesting too deep",
       head + "<vemzo-user-vars>" +
           [] {
             std::string s;
             for (int i = 0; i < 100; i++)
               s += "<var name=\"b\" type=\"bundle\"><member key=\"k\" type=\"bundle\">";
             return s;
           }()},
  };
  // Each case overwrites the same uservars.xml, the name that deserialize_user_vars looks for in
  // the folder it is given.
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.label);
    ASSERT_TRUE(write_text_file(dir + "/uservars.xml", b.text));
    EXPECT_NE(deserialize_user_vars(dir.c_str()), 0);
    EXPECT_TRUE(vemzo_errmsg_is_set());
  }
  // A folder without the file holds no user variables: fine.
  std::string empty = make_test_dir("uservars_none");
  EXPECT_EQ(deserialize_user_vars(empty.c_str()), 0);
}

TEST_F(UserVarsXmlTest, PackagesListIsEmptyAndAMissingPackageIsRefused) {
  std::string path = dir + "/functions.xml";
  // With no package loaded a file is still written, and reading it back must succeed. The second
  // argument selects a variant, and the value 1 is expected to give E_BADOPT.
  ASSERT_EQ(write_loaded_functions_file(path.c_str(), 0), 0) << vemzo_errmsg_get();
  EXPECT_EQ(read_session_functions_file(path.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(write_loaded_functions_file(path.c_str(), 1), E_BADOPT);

  ASSERT_TRUE(write_text_file(path, "<?xml version=\"1.0\"?>\n<vemzo-functions>"
                                    "<package name=\"extra\"/><package name=\"more\"/>"
                                    "</vemzo-functions>\n"));
  EXPECT_EQ(read_session_functions_file(path.c_str()), E_FOPEN);
  std::string msg = vemzo_errmsg_get();
  // The code E_FOPEN is also what a missing file gives at the end of this test, so the message is
  // what tells the two apart. Two packages are listed, and the error must name the first.
  EXPECT_NE(msg.find("package extra, which is not installed"), std::string::npos) << msg;

  ASSERT_TRUE(write_text_file(path, "<vemzo-functions><other/></vemzo-functions>"));
  EXPECT_EQ(read_session_functions_file(path.c_str()), E_DATA);
  EXPECT_EQ(read_session_functions_file((dir + "/none.xml").c_str()), E_FOPEN);
}

// Every setting round trips through the settings script at a value other
// than its default.
TEST_F(UserVarsXmlTest, EverySettingRoundTripsThroughTheScript) {
  libset_restore_defaults();
  std::vector<int> keys;
  // Settings are found by asking for the type of each number from 1 to 65535, where 0 means that
  // no setting has that key. A setting added later within that range is tested without a change
  // here.
  for (int key = 1; key < 65536; key++) {
    if (libset_key_type(key) != 0) {
      keys.push_back(key);
    }
  }
  ASSERT_FALSE(keys.empty());
  // Move each setting off its default (within its range).
  for (int key : keys) {
    int type = libset_key_type(key);
    if (type == LIBSET_TYPE_BOOL) {
      libset_set_bool(key, !libset_get_bool(key));
    } else if (type == LIBSET_TYPE_INT) {
      int v = libset_get_int(key);
      // A setting already at its upper limit refuses v + 1, and is then moved down by one instead.
      if (libset_set_int(key, v + 1) != 0) {
        libset_set_int(key, v - 1);
      }
    } else {
      double v = libset_get_double(key);
      // The added 1e-7 moves a setting whose default is 0, which scaling alone would leave in
      // place. If the larger value is refused, nine tenths of the old one is tried: a default of 1
      // with an upper limit of 1 would end at 0.9.
      if (libset_set_double(key, v * 1.1 + 1e-7) != 0) {
        libset_set_double(key, v * 0.9);
      }
    }
  }
  // The expected values are read once all settings have been moved, so they are what the library
  // holds when the script is written. Whole numbers and booleans fit in a double exactly, so one
  // vector serves all three types.
  std::vector<double> want;
  for (int key : keys) {
    int type = libset_key_type(key);
    want.push_back(type == LIBSET_TYPE_DOUBLE ? libset_get_double(key)
                   : type == LIBSET_TYPE_INT  ? libset_get_int(key)
                                              : libset_get_bool(key));
  }
  vemzo_rand_set_seed(4000000000u); // above the largest int
  std::string path = dir + "/settings.inp";
  ASSERT_EQ(libset_write_script(path.c_str()), 0);
  // Defaults and another seed are put in place before reading, so the values checked below have to
  // come from the script.
  libset_restore_defaults();
  vemzo_rand_set_seed(1);
  ASSERT_EQ(libset_read_script(path.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(vemzo_rand_get_seed(), 4000000000u);
  for (size_t i = 0; i < keys.size(); i++) {
    int key = keys[i], type = libset_key_type(key);
    double got = type == LIBSET_TYPE_DOUBLE ? libset_get_double(key)
                 : type == LIBSET_TYPE_INT  ? libset_get_int(key)
                                            : libset_get_bool(key);
    EXPECT_TRUE(same_double(got, want[i])) << libset_key_name(key);
  }
  // One seed is negative, one is 2 to the power 32, just past the largest 32-bit unsigned value,
  // and one has a letter after its digits. Each must give E_PARSE.
  for (const char *bad : {"set seed -1\n", "set seed 4294967296\n", "set seed 12x\n"}) {
    ASSERT_TRUE(write_text_file(path, bad));
    EXPECT_EQ(libset_read_script(path.c_str()), E_PARSE) << bad;
  }
  // Settings are shared by the whole process, so they are put back for the tests that run
  // afterwards.
  libset_restore_defaults();
}

// The sample restriction written for a session index reads back to the
// same mask; a resample writes its seed and size.
TEST_F(UserVarsXmlTest, SampleRestrictionIsWrittenAndReadBack) {
  // The index runs from 1 to 12, so the condition holds at observations 3, 6, 9 and 12, which
  // gives the mask 001001001001 expected below.
  ASSERT_EQ(run("nulldata 12\nseries x = index\nsmpl x % 3 == 0 --restrict\n"), 0) << out();
  std::string path = dir + "/sample.xml";
  // write_dataset_submask writes elements without a common root, so the callback puts them inside
  // a sample element. Without it the file would not be a well-formed document for XmlFile to open.
  ASSERT_EQ(write_xml_file(path,
                           [&](FILE *fp) {
                             fputs("<sample>\n", fp);
                             int err = write_dataset_submask(dset, fp);
                             fputs("</sample>\n", fp);
                             return err;
                           }),
            0);
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_NE(text.find("<submask length=\"12\">001001001001</submask>"), std::string::npos) << text;
  EXPECT_NE(text.find("<restriction>x % 3 == 0</restriction>"), std::string::npos) << text;
  XmlFile f(path, "sample");
  ASSERT_EQ(f.err, 0);
  char *mask = nullptr;
  int len = 0;
  ASSERT_EQ(vemzo_xml_get_submask(vemzo_xml_child(f.root, "submask"), f.doc, &mask, &len), 0);
  ASSERT_EQ(len, 12);
  for (int t = 0; t < 12; t++) {
    // Here t counts from 0 while the observations count from 1: t = 2 is observation 3, and the
    // mask holds 1 there. The entries are the numbers 0 and 1, not the digit characters found in
    // the file.
    EXPECT_EQ(mask[t], (t + 1) % 3 == 0 ? 1 : 0) << t;
  }
  // The mask was allocated by vemzo_xml_get_submask and is the caller's to release.
  g_free(mask);

  // The restriction is lifted first, so the resample draws from all 12 observations. Asking for 20
  // is more than there are, so some must be repeated.
  ASSERT_EQ(run("smpl --full\n"), 0) << out();
  ASSERT_EQ(dataset_resample(dset, 20, 4242), 0);
  FILE *fp = fopen(path.c_str(), "w");
  ASSERT_EQ(write_dataset_submask(dset, fp), 0);
  // Closing the file flushes the buffered text, which has to reach the disk before it is read on
  // the next line. No root element is added this time because the result is searched as plain
  // text.
  fclose(fp);
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_NE(text.find("<resample seed=\"4242\" n=\"20\"/>"), std::string::npos) << text;
}
