// What a package needs: a dataset of the right kind, a program as new as
// the one it names, the packages it depends on. A package that needs a
// newer program or a missing package is refused with the reason before any
// of its functions is defined.
#include "tests/libvemzo/packages/test_vpk_fixture.h"

#include <string>
#include <vector>

namespace {

class Needs : public PackageTest {
protected:
  // A package named name whose one function is name_fn, with attrs on the
  // root element and extra elements before the function.
  std::string write_pkg(const std::string &name, const std::string &attrs,
                        const std::string &extra = "") {
    std::string path = dir + "/" + name + ".vpk";
    write_text_file(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<vemzo-package format=\"1\" name=\"" +
                              name + "\"" + attrs + ">\n" + extra + " <function name=\"" + name +
                              "_fn\">\n  <code>function scalar " + name +
                              "_fn (scalar x)\n    return x + 1\nend function</code>\n"
                              " </function>\n</vemzo-package>\n");
    return path;
  }
};

// A dataset of the given structure and frequency with one series besides
// the constant.
void shape(Dataset *d, int structure, int frequency) {
  d->series_count = 2;
  d->obs_count = 8;
  d->structure = structure;
  d->frequency = frequency;
}

TEST_F(Needs, DataRequirementsAgainstEachKindOfDataset) {
  struct Kind {
    const char *what;
    int structure, frequency; // structure -1: no dataset at all
    int expect[5];            // for requirements 0 (any data) .. 4 (none needed)
  };
  const int D = E_DATA;
  const Kind kinds[] = {
      {"no dataset", -1, 0, {D, D, D, D, 0}},
      {"cross-section", DS_CROSS_SECTION, 1, {0, D, D, D, 0}},
      {"annual", DS_TIME_SERIES, 1, {0, 0, D, D, 0}},
      {"quarterly", DS_TIME_SERIES, 4, {0, 0, 0, D, 0}},
      {"monthly", DS_TIME_SERIES, 12, {0, 0, 0, D, 0}},
      {"daily", DS_TIME_SERIES, 5, {0, 0, D, D, 0}},
      {"panel", DS_STACKED_TIME_SERIES, 1, {0, D, D, 0, 0}},
  };
  const char *reasons[] = {
      "This package needs a dataset in place.", "This package needs time series data.",
      "This package needs quarterly or monthly data.", "This package needs panel data."};
  Dataset *d = datainfo_new();
  for (const Kind &k : kinds) {
    Dataset *use = nullptr;
    if (k.structure >= 0) {
      shape(d, k.structure, k.frequency);
      use = d;
    }
    for (int req = 0; req <= 4; req++) {
      SCOPED_TRACE(std::string(k.what) + ", requirement " + std::to_string(req));
      vemzo_error_clear();
      EXPECT_EQ(check_function_needs(use, req, 0, nullptr), k.expect[req]);
      if (k.expect[req] != 0) {
        EXPECT_STREQ(vemzo_errmsg_get(), reasons[req]);
      }
    }
  }
  // an empty dataset record is no dataset
  d->series_count = 0;
  d->obs_count = 0;
  EXPECT_EQ(check_function_needs(d, FN_NEEDS_DATA, 0, nullptr), E_DATA);
  d->series_count = 2;
  d->obs_count = 8;
  destroy_dataset(d);
  EXPECT_EQ(check_function_needs(nullptr, 5, 0, nullptr), E_INVARG);
}

TEST_F(Needs, ProgramVersions) {
  const int here = vemzo_program_version_code();
  EXPECT_EQ(here, 20260); // release 2026a
  EXPECT_EQ(check_function_needs(nullptr, FN_NODATA_OK, here, nullptr), 0);
  EXPECT_EQ(check_function_needs(nullptr, FN_NODATA_OK, here + 1, nullptr), E_PKGVERSION);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("2026b or later"), std::string::npos)
      << vemzo_errmsg_get();
  // old-style codes are read through the table: 1.10.2 is 2015c
  EXPECT_EQ(check_function_needs(nullptr, FN_NODATA_OK, 11002, nullptr), 0);
  struct Row {
    int value, kind, expect;
  };
  const Row rows[] = {
      {10912, 0, 20130}, {10904, 0, 20110}, {11002, 0, 20152}, {10800, 0, 20110},
      {10915, 0, 20151}, {20130, 1, 10912}, {20125, 1, 10911}, {20100, 1, 10904},
      {20152, 2, 11002}, {20153, 2, 0},     {20153, 1, 11002},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(translate_program_version(r.value, r.kind), r.expect)
        << r.value << " kind " << r.kind;
  }
  char buf[16];
  EXPECT_STREQ(vemzo_version_string(buf, 10912), "1.9.12");
  EXPECT_STREQ(vemzo_version_string(buf, 20192), "2019c");
}

TEST_F(Needs, NewerProgramRefusedBeforeLoading) {
  std::string path = write_pkg("future", " min-version=\"20999\"");
  EXPECT_EQ(load_XML_functions_file(path.c_str(), 0, nullptr), E_PKGVERSION);
  std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
  EXPECT_NE(msg.find("2099j or later"), std::string::npos) << msg;
  EXPECT_EQ(get_user_function_by_name("future_fn"), nullptr);
  EXPECT_FALSE(vpk_is_loaded(path.c_str()));
  int err = 0;
  EXPECT_EQ(get_function_package_by_filename(path.c_str(), &err), nullptr);
  EXPECT_EQ(err, E_PKGVERSION);
}

TEST_F(Needs, DependenciesLoadFirstOrTheWholePackageIsRefused) {
  // the dependency lies beside the package: it loads first
  write_pkg("base", "");
  std::string top = write_pkg("top", "", " <depends>\n  <package name=\"base\"/>\n </depends>\n");
  ASSERT_EQ(load_XML_functions_file(top.c_str(), 0, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_NE(get_function_package_by_name("base"), nullptr);
  EXPECT_NE(get_user_function_by_name("top_fn"), nullptr);
  EXPECT_EQ(check_function_needs(nullptr, FN_NODATA_OK, 0, get_function_package_by_name("top")), 0);
  function_packages_clear();

  // a missing package refuses the one that needs it, and loads nothing
  std::string lone = write_pkg("lone", "",
                               " <depends>\n  <package name=\"nosuchpkg\"/>\n"
                               " </depends>\n");
  EXPECT_EQ(load_XML_functions_file(lone.c_str(), 0, nullptr), E_PKGINVAL);
  std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find("needs package nosuchpkg, which is not installed"), std::string::npos) << msg;
  EXPECT_EQ(get_user_function_by_name("lone_fn"), nullptr);
  EXPECT_EQ(get_function_package_by_name("lone"), nullptr);

  // a dependency that is itself refused (a newer program) refuses both
  write_pkg("newer", " min-version=\"20999\"");
  std::string mid = write_pkg("mid", "", " <depends>\n  <package name=\"newer\"/>\n </depends>\n");
  EXPECT_EQ(load_XML_functions_file(mid.c_str(), 0, nullptr), E_PKGVERSION);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("newer"), std::string::npos);
  EXPECT_EQ(get_user_function_by_name("mid_fn"), nullptr);
  EXPECT_EQ(get_user_function_by_name("newer_fn"), nullptr);

  // two packages needing each other load once each
  write_pkg("ring1", "", " <depends>\n  <package name=\"ring2\"/>\n </depends>\n");
  std::string r2 = write_pkg("ring2", "", " <depends>\n  <package name=\"ring1\"/>\n </depends>\n");
  int err = load_XML_functions_file(r2.c_str(), 0, nullptr);
  EXPECT_EQ(err, E_PKGINVAL) << vemzo_errmsg_get();
  EXPECT_EQ(get_user_function_by_name("ring1_fn"), nullptr);
}

} // namespace
