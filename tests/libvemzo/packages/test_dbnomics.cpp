// The DB.NOMICS calls and the "dbnomics" add-on against a loopback server
// that answers with fixture JSON shaped as the service's v22 API. Expected
// numbers and texts are read from the fixtures by the test itself.
#include <gtest/gtest.h>

#include "tests/libvemzo/packages/dbnomics_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

#include <vemzo/dataset.h>
#include <vemzo/dbnomics.h>
#include <vemzo/errors.h>
#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/pkgmake.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

namespace {

using json = nlohmann::json;

// Exercises the library's DB.NOMICS client against a loopback server, from listings and searches
// through single series to imports into a dataset and calls through the add-on. The Dbnomics
// fixture gives each test its own server, loads it with the fixture routes and points the
// library's base address at it; afterwards it resets the address and the error text. Many expected
// values come from the same files the server sends, and the server's request log shows which
// queries were made. Tests that need a broken or odd answer add their own routes first.
// DbnomicsAddon keeps this setup and calls the package's functions by name.
std::string fixture_text(const std::string &name) {
  return dbn_fixture_text(name);
}

json fixture(const std::string &name) {
  return dbn_fixture(name);
}

// The message is state the library keeps between calls, not part of a result, which is why
// TearDown clears it.
std::string errmsg() {
  return vemzo_errmsg_get();
}

std::vector<double> fixture_values(const std::string &name) {
  return dbn_fixture_values(name);
}

// These deleters let unique_ptr release library objects with their own destroy functions, also
// when a failing ASSERT returns from the test early.
struct BundleFree {
  void operator()(Bundle *b) const { vemzo_bundle_destroy(b); }
};
struct ArrayFree {
  void operator()(VArray *a) const { vemzo_array_destroy(a); }
};
using BundlePtr = std::unique_ptr<Bundle, BundleFree>;
using ArrayPtr = std::unique_ptr<VArray, ArrayFree>;

// A missing array gives an empty vector, and a null element becomes "(null)", so a wrong bundle
// shows up as a failed comparison instead of a std::string built from a null pointer.
std::vector<std::string> strings_of(const Bundle *b, const char *key) {
  std::vector<std::string> out;
  const VArray *a = vemzo_bundle_get_array(b, key);
  for (int i = 0; a != nullptr && i < vemzo_array_n_elements(a); i++)
    out.push_back(vemzo_array_get_string(a, i) ? vemzo_array_get_string(a, i) : "(null)");
  return out;
}

// A missing string becomes "(none)", which keeps it apart from one that is present but empty; the
// missing-series test relies on that when it expects "errmsg" to be "".
std::string str(const Bundle *b, const char *key) {
  const char *s = vemzo_bundle_get_string(b, key);
  return s ? s : "(none)";
}

class Dbnomics : public ::testing::Test {
protected:
  void SetUp() override {
    // The routes are in place before the library learns the address. The "/v22" given to url() is
    // the prefix the route paths carry, so the library appends just the rest, such as
    // "/providers".
    serve_dbnomics_fixtures(server);
    ASSERT_EQ(dbnomics_set_base_url(server.url("/v22").c_str()), 0);
  }
  void TearDown() override {
    // The base address is library-wide state. Null drops the program's setting, so the address of
    // this test's server does not outlive the server.
    dbnomics_set_base_url(nullptr);
    vemzo_error_clear();
  }

  // The query of the last request to path.
  std::string query_of(const std::string &path) {
    // There is no break, so a later match overwrites an earlier one. "(none)" remains if the path
    // was never requested, which differs from a request with an empty query.
    std::string q = "(none)";
    for (const loopback::Request &r : server.requests())
      if (r.path == path)
        q = r.query;
    return q;
  }

  loopback::Server server;
};

} // namespace

// ---- Listings ---------------------------------------------------------------

TEST_F(Dbnomics, ProvidersComeBackAsCodeAndNameBundles) {
  // Starting from -1 makes the later check for 0 prove that the call really wrote err on success.
  int err = -1;
  ArrayPtr a(dbnomics_get_providers(&err));
  ASSERT_NE(a, nullptr) << errmsg();
  EXPECT_EQ(err, 0);
  const json docs = fixture("providers.json")["providers"]["docs"];
  ASSERT_EQ(vemzo_array_n_elements(a.get()), (int)docs.size());
  EXPECT_EQ(vemzo_array_get_type(a.get()), TYPE_BUNDLE);
  for (size_t i = 0; i < docs.size(); i++) {
    const Bundle *b = vemzo_array_get_bundle(a.get(), (int)i);
    EXPECT_EQ(str(b, "code"), docs[i]["code"].get<std::string>());
    EXPECT_EQ(str(b, "name"), docs[i]["name"].get<std::string>());
  }
}

// The category tree is walked down by entry code: a category without a code
// of its own is reached by its position, and a leaf is one dataset.
TEST_F(Dbnomics, CategoryTreeLevelsAndChildren) {
  int err = 0;
  BundlePtr top(dbnomics_provider_tree("AMECO", &err));
  ASSERT_NE(top, nullptr) << errmsg();
  const json tree = fixture("provider_AMECO.json")["category_tree"];
  EXPECT_EQ(str(top.get(), "type"), "cat_list");
  EXPECT_EQ(str(top.get(), "provider"), "AMECO");
  // The second entry has no code in the tree and so is listed as "_2": positions count from 1, and
  // the underscore marks the made-up code.
  EXPECT_EQ(strings_of(top.get(), "codes"), (std::vector<std::string>{"01", "_2", "UVGD"}));
  EXPECT_EQ(strings_of(top.get(), "names"),
            (std::vector<std::string>{tree[0]["name"], tree[1]["name"], tree[2]["name"]}));

  // The type follows from what a node holds. "01" holds datasets alone and is a dset_list; "_2"
  // mixes the category "02" with the dataset "PVGD" and is a cat_list; a leaf is a dset whose
  // codes list just itself. A path such as {"_2", "02"} is walked one code at a time.
  struct Case {
    std::vector<std::string> path; // codes from the top
    const char *type;
    std::vector<std::string> codes;
  } cases[] = {
      {{"01"}, "dset_list", {"NPTD", "ZUTN"}},
      {{"_2"}, "cat_list", {"02", "PVGD"}},
      {{"_2", "02"}, "dset_list", {"ZCPIN"}},
      {{"_2", "PVGD"}, "dset", {"PVGD"}},
      {{"UVGD"}, "dset", {"UVGD"}},
  };
  for (const Case &c : cases) {
    // The walk replaces node at each step and destroys the one before, so it starts from a copy
    // and top stays usable for the next case.
    BundlePtr node(vemzo_bundle_copy(top.get()));
    for (const std::string &code : c.path) {
      // The child is made before reset destroys the old node, so the parent is alive during the
      // call. Afterwards the parent is gone, so a child must hold all it needs for the next step,
      // its provider included.
      node.reset(dbnomics_tree_child(node.get(), code.c_str(), &err));
      ASSERT_NE(node, nullptr) << code << ": " << errmsg();
    }
    EXPECT_EQ(str(node.get(), "type"), c.type) << c.path.back();
    EXPECT_EQ(str(node.get(), "provider"), "AMECO");
    EXPECT_EQ(strings_of(node.get(), "codes"), c.codes) << c.path.back();
  }
  // The walks must not have changed the root, which still lists its three entries.
  EXPECT_EQ(strings_of(top.get(), "names").size(), 3u);

  // An unknown code gives a null result, E_DATA and a message naming both the provider and the
  // code, so there is nothing to free.
  EXPECT_EQ(dbnomics_tree_child(top.get(), "NOSUCH", &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(errmsg().find("AMECO has no entry NOSUCH"), std::string::npos) << errmsg();

  // a provider whose tree holds only datasets opens as a dataset list
  BundlePtr flat(dbnomics_provider_tree("FLAT", &err));
  ASSERT_NE(flat, nullptr) << errmsg();
  EXPECT_EQ(str(flat.get(), "type"), "dset_list");
  EXPECT_EQ(strings_of(flat.get(), "codes"), (std::vector<std::string>{"D1", "D2"}));
}

TEST_F(Dbnomics, DatasetsOfAProviderAndAPageOfSeries) {
  int err = 0;
  BundlePtr node(dbnomics_provider_datasets("AMECO", &err));
  ASSERT_NE(node, nullptr) << errmsg();
  EXPECT_EQ(str(node.get(), "type"), "dset_list");
  std::vector<std::string> codes, names;
  const json listing = fixture("datasets_AMECO.json");
  for (const json &d : listing["datasets"]["docs"]) {
    codes.push_back(d["code"]);
    names.push_back(d["name"]);
  }
  EXPECT_EQ(strings_of(node.get(), "codes"), codes);
  EXPECT_EQ(strings_of(node.get(), "names"), names);
  // query_of gives the last request, so offset=0 also shows that no second page was asked for: the
  // first answer already held the whole listing.
  EXPECT_EQ(query_of("/v22/datasets/AMECO"), "limit=500&offset=0");

  ArrayPtr page(dbnomics_dataset_series("AMECO", "ZUTN", 2, 0, &err));
  ASSERT_NE(page, nullptr) << errmsg();
  const json s = fixture("series_AMECO_ZUTN.json")["series"];
  ASSERT_EQ(vemzo_array_n_elements(page.get()), 2);
  const Bundle *first = vemzo_array_get_bundle(page.get(), 0);
  EXPECT_EQ(vemzo_bundle_get_int(first, "num_found", nullptr), s["num_found"].get<int>());
  // The total stands in the first bundle of a page alone; code that needs it must read element 0.
  EXPECT_FALSE(vemzo_bundle_has_key(vemzo_array_get_bundle(page.get(), 1), "num_found"));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(str(vemzo_array_get_bundle(page.get(), i), "code"), s["docs"][i]["series_code"]);
    EXPECT_EQ(str(vemzo_array_get_bundle(page.get(), i), "name"), s["docs"][i]["series_name"]);
  }
  EXPECT_EQ(query_of("/v22/series/AMECO/ZUTN"), "limit=2&offset=0&observations=0");

  // pages the service would refuse are refused here, before any request
  for (auto lo : {std::pair{0, 0}, std::pair{1001, 0}, std::pair{10, -1}}) {
    // Each pair breaks one bound and keeps the other value valid: a limit of 0, a limit of 1001,
    // an offset of -1.
    EXPECT_EQ(dbnomics_dataset_series("AMECO", "ZUTN", lo.first, lo.second, &err), nullptr);
    EXPECT_EQ(err, E_INVARG);
  }
  EXPECT_EQ(dbnomics_provider_datasets("", &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
}

// A provider's datasets come in pages; an answer that ignores the offset
// asked for is refused rather than read as the next page again.
TEST_F(Dbnomics, DatasetPagesMustBeThoseAskedFor) {
  json page = fixture("datasets_AMECO.json");
  // The raised total makes the page look unfinished. After its four entries the library asks for
  // offset 4, but the route sends the same page again, which still says it starts at 0.
  page["datasets"]["num_found"] = 9;
  server.add("/v22/datasets/STUCK", page.dump());
  int err = 0;
  EXPECT_EQ(dbnomics_provider_datasets("STUCK", &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(errmsg().find("answered with the datasets from 0 when those from 4 were asked for"),
            std::string::npos)
      << errmsg();
  int asked = 0;
  for (const loopback::Request &r : server.requests())
    asked += r.path == "/v22/datasets/STUCK";
  // One request for the first page and one for the second. A higher count would mean the repeated
  // page was accepted and the paging went on.
  EXPECT_EQ(asked, 2);
}

TEST_F(Dbnomics, SearchesEverywhereAndInOneDataset) {
  int err = 0;
  ArrayPtr hits(dbnomics_general_search("unemployment rate", 100, 0, &err));
  ASSERT_NE(hits, nullptr) << errmsg();
  const json r = fixture("search.json")["results"];
  ASSERT_EQ(vemzo_array_n_elements(hits.get()), (int)r["docs"].size());
  for (int i = 0; i < vemzo_array_n_elements(hits.get()); i++) {
    const Bundle *b = vemzo_array_get_bundle(hits.get(), i);
    EXPECT_EQ(str(b, "provider_code"), r["docs"][i]["provider_code"]);
    EXPECT_EQ(str(b, "code"), r["docs"][i]["code"]);
    EXPECT_EQ(str(b, "name"), r["docs"][i]["name"]);
  }
  // Searches give the total as "ntot", where dbnomics_dataset_series calls it "num_found". As
  // there, it is read from the first bundle.
  EXPECT_EQ(vemzo_bundle_get_int(vemzo_array_get_bundle(hits.get(), 0), "ntot", nullptr),
            r["num_found"].get<int>());
  // the key is escaped into the query
  EXPECT_EQ(query_of("/v22/search"), "q=unemployment%20rate&limit=100&offset=0");

  // The search text comes first, then provider and dataset. The request goes to the same kind of
  // path as a page of series; what makes it a search is the q in front of the query.
  ArrayPtr ds(dbnomics_dataset_search("France", "AMECO", "UNEMP", 100, 0, &err));
  ASSERT_NE(ds, nullptr) << errmsg();
  const json d = fixture("dset_search.json")["series"];
  ASSERT_EQ(vemzo_array_n_elements(ds.get()), 1);
  const Bundle *b = vemzo_array_get_bundle(ds.get(), 0);
  EXPECT_EQ(str(b, "code"), d["docs"][0]["series_code"]);
  EXPECT_EQ(vemzo_bundle_get_int(b, "ntot", nullptr), d["num_found"].get<int>());
  EXPECT_EQ(query_of("/v22/series/AMECO/UNEMP"), "q=France&limit=100&offset=0&observations=0");
}

TEST_F(Dbnomics, DimensionsPrintLabelsAndValuesOfBothForms) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  // The third argument chooses whether the values of each dimension are listed below its label.
  // With 1 the lines "  fra: France" appear; with 0, further down, "geo: Country" stays and
  // "France" is gone.
  ASSERT_EQ(dbnomics_print_dimensions("AMECO", "ZUTN", 1, prn), 0) << errmsg();
  // The text is copied into a std::string because the buffer is destroyed on the next line.
  std::string out = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  for (const char *line : {"freq: Frequency\n", "  a: Annually\n", "unit: Unit\n", "geo: Country\n",
                           "  fra: France\n", "  ea19: Euro area (19 countries)\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // the dataset's order of dimensions is kept
  EXPECT_LT(out.find("freq:"), out.find("unit:"));
  // find gives npos, the largest value, for text that is absent, so these comparisons mean
  // something only because the loop above has already found each label.
  EXPECT_LT(out.find("unit:"), out.find("geo:"));

  prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_EQ(dbnomics_print_dimensions("AMECO", "ZUTN", 0, prn), 0) << errmsg();
  out = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(out.find("geo: Country"), std::string::npos) << out;
  EXPECT_EQ(out.find("France"), std::string::npos) << out;
}

// ---- One series -------------------------------------------------------------

TEST_F(Dbnomics, SeriesBundleHoldsPeriodsAndValuesWithNaForMissing) {
  int err = 0;
  BundlePtr b(dbnomics_get_series("AMECO/ZUTN/EA19.1.0.0.0.ZUTN", &err));
  ASSERT_NE(b, nullptr) << errmsg();
  // A fetch that fails still returns a bundle, with a non-zero "error" inside, so a non-null
  // pointer alone does not mean success.
  EXPECT_EQ(vemzo_bundle_get_int(b.get(), "error", nullptr), 0) << str(b.get(), "errmsg");
  const json doc = fixture("series_EA19_ZUTN.json")["series"]["docs"][0];
  EXPECT_EQ(str(b.get(), "series_code"), doc["series_code"]);
  EXPECT_EQ(str(b.get(), "series_name"), doc["series_name"]);
  EXPECT_EQ(str(b.get(), "frequency"), "annual");
  EXPECT_EQ(strings_of(b.get(), "period"), doc["period"].get<std::vector<std::string>>());
  const std::vector<double> want = fixture_values("series_EA19_ZUTN.json");
  const Matrix *m = vemzo_bundle_get_matrix(b.get(), "value");
  ASSERT_NE(m, nullptr);
  // The length is asserted before the loop, since m->val is a plain array and a shorter matrix
  // would be read past its end.
  ASSERT_EQ(m->rows, (int)want.size());
  for (size_t t = 0; t < want.size(); t++) {
    // NaN compares unequal to everything, itself included, so a missing value needs its own check;
    // EXPECT_DOUBLE_EQ would fail even where both sides are NaN.
    if (std::isnan(want[t]))
      EXPECT_TRUE(std::isnan(m->val[t])) << t;
    else
      EXPECT_DOUBLE_EQ(m->val[t], want[t]) << t;
  }
  EXPECT_EQ(vemzo_bundle_get_int(b.get(), "T", nullptr), (int)want.size());
  // With "error" 0 there is no failure to describe, and the function returns null instead of an
  // empty text.
  EXPECT_EQ(dbnomics_series_failure_text(b.get(), "x"), nullptr);

  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_EQ(dbnomics_print_series(b.get(), prn), 0) << errmsg();
  std::string out = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(out.find("AMECO/ZUTN/EA19.1.0.0.0.ZUTN\n"), std::string::npos) << out;
  // The newlines at both ends pin a whole printed row, so "10" cannot match the start of a longer
  // number such as 10.5. A NaN value is printed as NA.
  for (const char *line : {"\n *2016 +10\n", "\n *2018 +NA\n", "\n *2020 +7.97\n"})
    EXPECT_TRUE(std::regex_search(out, std::regex(line))) << line << "\n" << out;
}

// A series the service does not have is reported as "error" 1 with nothing
// to say, so the caller's own words name the path; both the empty answer
// and a 404 count as that.
TEST_F(Dbnomics, MissingSeriesGivesErrorOneAndNoDataFound) {
  // NOPE is served by a fixture file, GONE by the 404 route; both must end in the same bundle and
  // the same words.
  for (const char *path : {"AMECO/ZUTN/NOPE", "AMECO/ZUTN/GONE"}) {
    int err = 0;
    BundlePtr b(dbnomics_get_series(path, &err));
    ASSERT_NE(b, nullptr) << path << ": " << errmsg();
    EXPECT_EQ(vemzo_bundle_get_int(b.get(), "error", nullptr), 1) << path;
    EXPECT_EQ(str(b.get(), "errmsg"), "") << path;
    // The text is handed to the caller, who releases it with g_free. The path passed in becomes
    // the start of the message.
    char *msg = dbnomics_series_failure_text(b.get(), path);
    EXPECT_EQ(std::string(msg ? msg : ""), std::string(path) + ": no data found");
    g_free(msg);
  }
  int err = 0;
  // The paths fail in different ways: two parts where three are needed, an empty middle part,
  // nothing at all, and a space inside a part. Here the result is null with E_INVARG, whereas a
  // well-formed path that finds nothing returns a bundle with "error" 1.
  for (const char *bad : {"AMECO/ZUTN", "AMECO//X", "", "A/B/C D"}) {
    EXPECT_EQ(dbnomics_get_series(bad, &err), nullptr) << bad;
    EXPECT_EQ(err, E_INVARG) << bad;
  }
}

// Answers that are not the service's JSON are refused with a message naming
// the address, whether the body is cut, garbled, cut short in transfer or
// of another shape.
TEST_F(Dbnomics, MalformedOrTruncatedAnswersAreRefused) {
  const std::string good = fixture_text("series_EA19_ZUTN.json");
  // CUT and SHORT differ in where the damage shows. CUT is a complete transfer of half a document,
  // so the JSON parser reports it; SHORT has a good body, but truncate_by makes the transfer end
  // early, which must be noticed as such. The cases between them are complete answers that are not
  // JSON, not an object, or lack or contradict parts of a series.
  struct Case {
    const char *dataset;
    std::string body;
    size_t truncate_by;
    const char *message;
  } cases[] = {
      {"CUT", good.substr(0, good.size() / 2), 0, "is not valid JSON"},
      {"GARBLED", "<html>Service unavailable</html>", 0, "is not valid JSON"},
      {"ARRAY", "[1, 2]", 0, "is not a JSON object"},
      {"SHAPE", R"({"series": {"items": []}})", 0, "(no \"series\" listing of \"docs\")"},
      {"NOVALUE", R"({"series": {"docs": [{"@frequency": "annual", "series_code": "X",
                   "period": ["2000"]}]}})",
       0, "(no \"value\" of the series)"},
      {"UNEVEN", R"({"series": {"docs": [{"@frequency": "annual", "series_code": "X",
                   "period": ["2000", "2001"], "value": [1]}]}})",
       0, "has 2 periods but 1 values"},
      {"BADVALUE", R"({"series": {"docs": [{"@frequency": "annual", "series_code": "X",
                   "period": ["2000"], "value": ["n/a"]}]}})",
       0, "neither a number nor \"NA\""},
      {"SHORT", good, 200, "cut short"},
  };
  // The dataset name goes into the path, so each case has a route of its own, for example
  // /v22/series/BAD/CUT/X.
  for (const Case &c : cases) {
    loopback::Route r;
    r.path = std::string("/v22/series/BAD/") + c.dataset + "/X";
    r.body = c.body;
    r.truncate_by = c.truncate_by;
    server.add(r);
    int err = 0;
    BundlePtr b(dbnomics_get_series((std::string("BAD/") + c.dataset + "/X").c_str(), &err));
    ASSERT_NE(b, nullptr) << c.dataset;
    // Neither 0 nor 1 will do: 0 means success, and 1 with an empty message is what callers turn
    // into "no data found", which would hide a damaged answer.
    int code = vemzo_bundle_get_int(b.get(), "error", nullptr);
    EXPECT_NE(code, 0) << c.dataset;
    EXPECT_NE(code, 1) << c.dataset << ": a broken answer is no missing series";
    std::string m = str(b.get(), "errmsg");
    EXPECT_NE(m.find(c.message), std::string::npos) << c.dataset << ": " << m;
    EXPECT_NE(m.find("127.0.0.1"), std::string::npos) << c.dataset << ": " << m;
  }
  // a listing cut short gives no partial list
  loopback::Route r;
  r.path = "/v22/providers";
  r.body = fixture_text("providers.json");
  // Dropping the last 40 bytes leaves brackets unclosed. SetUp already registered this path, so
  // the test relies on the route added later being the one that answers. The body must be longer
  // than 40 bytes, or the unsigned subtraction would wrap around.
  r.body.resize(r.body.size() - 40);
  server.add(r);
  int err = 0;
  EXPECT_EQ(dbnomics_get_providers(&err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(errmsg().find("dbnomics_providers: the answer from http://127.0.0.1:"),
            std::string::npos)
      << errmsg();

  // a category tree nested a hundred thousand levels deep is refused before
  // anything walks it
  std::string deep = R"({"category_tree": [)";
  // Each turn opens one object and one array, and the loop further down closes just as many. The
  // text is therefore valid JSON and its depth is all there is to refuse; a recursive walk that
  // deep could use up the stack.
  for (int i = 0; i < 100000; i++)
    deep += R"({"name": "c", "children": [)";
  deep += R"({"code": "D", "name": "d"})";
  for (int i = 0; i < 100000; i++)
    deep += "]}";
  deep += "]}";
  server.add("/v22/providers/DEEP", deep);
  EXPECT_EQ(dbnomics_provider_tree("DEEP", &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(errmsg().find("nested too deeply"), std::string::npos) << errmsg();
}

// The address: the environment first (one run or a test), then the
// program's setting, then the user's servers.conf, then the public API.
TEST_F(Dbnomics, BaseAddressIsASetting) {
  // A refused address must leave the earlier one in force, which the next line checks.
  EXPECT_EQ(dbnomics_set_base_url("ftp://example.invalid"), E_INVARG);
  EXPECT_EQ(std::string(dbnomics_base_url()), server.url("/v22"));
  // A trailing slash is dropped, so paths can be appended without a double slash.
  ASSERT_EQ(dbnomics_set_base_url((server.url("/v22") + "/").c_str()), 0);
  EXPECT_EQ(std::string(dbnomics_base_url()), server.url("/v22"));
  // The program's setting is still in place here, so this shows that the environment wins over it.
  // The check that follows is an EXPECT: even if it fails, the variable is unset again and cannot
  // reach later tests.
  g_setenv("VEMZO_DBNOMICS_URL", server.url("/elsewhere").c_str(), TRUE);
  EXPECT_EQ(std::string(dbnomics_base_url()), server.url("/elsewhere"));
  g_unsetenv("VEMZO_DBNOMICS_URL");
  // With the variable unset and the setting dropped, the public default is what remains, provided
  // the user's config directory holds no servers.conf yet.
  ASSERT_EQ(dbnomics_set_base_url(nullptr), 0);
  EXPECT_STREQ(dbnomics_base_url(), DBNOMICS_DEFAULT_URL);
  const std::string conf = std::string(g_get_user_config_dir()) + "/vemzo";
  ASSERT_EQ(g_mkdir_with_parents(conf.c_str(), 0700), 0);
  // No reload call comes between writing the file and asking for the address, nor after removing
  // it, so the file must be consulted afresh. The slash at the end of "/conf/" is trimmed here as
  // well.
  ASSERT_TRUE(write_text_file(conf + "/servers.conf",
                              "[servers]\ndbnomics = " + server.url("/conf/") + "\n"));
  EXPECT_EQ(std::string(dbnomics_base_url()), server.url("/conf"));
  g_remove((conf + "/servers.conf").c_str());
  EXPECT_STREQ(dbnomics_base_url(), DBNOMICS_DEFAULT_URL);
}

// ---- Into the dataset -------------------------------------------------------

struct DatasetFree {
  void operator()(Dataset *d) const { destroy_dataset(d); }
};
using DatasetPtr = std::unique_ptr<Dataset, DatasetFree>;

// Each frequency makes its own calendar in an empty dataset; gaps in a
// series' periods become missing observations.
TEST_F(Dbnomics, FetchIntoAnEmptyDatasetMakesTheSeriesCalendar) {
  // The where list maps fixture values to observations. Monthly data from 2020:11 to 2021:03 has
  // five observations, and its four values go to 0, 1, 2 and 4, which leaves 3, February, as the
  // gap. In the daily case Thursday 4 March is 0, Friday 1 and Monday 8 March 2: the weekend takes
  // up no observations, so missing Tuesday is 3.
  struct Case {
    const char *path, *fixture;
    int pd;
    const char *start, *end;
    std::vector<int> where; // observation of each fixture value
  } cases[] = {
      {"AMECO/ZUTN/EA19.1.0.0.0.ZUTN",
       "series_EA19_ZUTN.json",
       1,
       "2015",
       "2020",
       {0, 1, 2, 3, 4, 5}},
      {"Eurostat/namq_10_gdp/Q.CLV10_MEUR.SCA.B1GQ.FR",
       "series_quarterly.json",
       4,
       "2019:3",
       "2020:3",
       {0, 1, 2, 3, 4}},
      // February is missing from the fixture
      {"IMF/CPI/M.FR.PCPI_IX", "series_monthly.json", 12, "2020:11", "2021:03", {0, 1, 2, 4}},
      // business days: Tuesday 9 March is missing
      {"FED/H15/RIFSPFF_N.B", "series_daily.json", 5, "2021-03-04", "2021-03-10", {0, 1, 2, 4}},
      // weeks start on their Mondays; week 11 is missing
      {"FED/H41/RESPPLLOPNWW.WW", "series_weekly.json", 52, "2021-03-01", "2021-03-22", {0, 1, 3}},
  };
  for (const Case &c : cases) {
    // Each case needs a new dataset, because the first fetch into an empty one fixes its frequency
    // and range.
    DatasetPtr d(datainfo_new());
    int *list = nullptr;
    ASSERT_EQ(dbnomics_fetch_to_dataset(d.get(), c.path, "y", &list, nullptr), 0)
        << c.path << ": " << errmsg();
    EXPECT_EQ(d->frequency, c.pd) << c.path;
    EXPECT_STREQ(d->start_label, c.start) << c.path;
    EXPECT_STREQ(d->end_label, c.end) << c.path;
    ASSERT_NE(list, nullptr);
    // The list holds its own length in element 0 and the series indices from element 1 on. The
    // caller owns it and frees it with g_free.
    ASSERT_EQ(list[0], 1);
    const int v = list[1];
    g_free(list);
    EXPECT_EQ(v, current_series_index(d.get(), "y"));
    const std::vector<double> want = fixture_values(c.fixture);
    // Marks the observations that received a fixture value, so that the second loop can require
    // NaN in all the others and a value put in the wrong place is noticed.
    std::vector<bool> placed(d->obs_count, false);
    // where must have as many entries as the fixture has values, since it is indexed by the same
    // i.
    for (size_t i = 0; i < want.size(); i++) {
      const double x = d->values[v][c.where[i]];
      placed[c.where[i]] = true;
      if (std::isnan(want[i]))
        EXPECT_TRUE(std::isnan(x)) << c.path << " value " << i;
      else
        EXPECT_DOUBLE_EQ(x, want[i]) << c.path << " value " << i;
    }
    for (int t = 0; t < d->obs_count; t++) {
      if (!placed[t]) {
        EXPECT_TRUE(std::isnan(d->values[v][t])) << c.path << " gap at " << t;
      }
    }
    EXPECT_EQ(std::string(series_get_label(d.get(), v)),
              fixture(c.fixture)["series"]["docs"][0]["series_name"].get<std::string>());
  }
}

TEST_F(Dbnomics, FetchIntoAQuarterlyDatasetExpandsAnAnnualSeries) {
  // The quarterly series comes first and sets the calendar, 2019:3 to 2020:3, or five
  // observations. The annual series fetched next has to fit into that range.
  DatasetPtr d(datainfo_new());
  ASSERT_EQ(dbnomics_fetch_to_dataset(d.get(), "Eurostat/namq_10_gdp/Q.CLV10_MEUR.SCA.B1GQ.FR",
                                      "gdp", nullptr, nullptr),
            0)
      << errmsg();
  ASSERT_EQ(d->obs_count, 5);
  // the default name is made from the series code
  ASSERT_EQ(
      dbnomics_fetch_to_dataset(d.get(), "AMECO/ZUTN/EA19.1.0.0.0.ZUTN", nullptr, nullptr, nullptr),
      0)
      << errmsg();
  // With no name given, the dots of the series code become underscores: EA19.1.0.0.0.ZUTN turns
  // into EA19_1_0_0_0_ZUTN.
  const int v = current_series_index(d.get(), "EA19_1_0_0_0_ZUTN");
  ASSERT_GT(v, 0);
  // Element i is the year 2015 + i, so a[4] is 2019 and a[5] is 2020; the earlier years fall
  // outside the dataset's range.
  const std::vector<double> a = fixture_values("series_EA19_ZUTN.json"); // 2015..2020
  // 2019:3, 2019:4 take 2019's value; 2020:1 to 2020:3 take 2020's
  const double want[] = {a[4], a[4], a[5], a[5], a[5]};
  for (int t = 0; t < 5; t++)
    EXPECT_DOUBLE_EQ(d->values[v][t], want[t]) << t;
  EXPECT_EQ(d->obs_count, 5) << "the dataset's range stays";
}

TEST_F(Dbnomics, FailedFetchLeavesTheDatasetAsItWas) {
  DatasetPtr d(datainfo_new());
  ASSERT_EQ(
      dbnomics_fetch_to_dataset(d.get(), "AMECO/ZUTN/EA19.1.0.0.0.ZUTN", "u", nullptr, nullptr), 0);
  // The count is taken once, after a good fetch, and compared after each failing case, so a series
  // left behind by one of them would be noticed.
  const int nseries = d->series_count;
  // Codes and names are lists separated by spaces. The second case pairs a series that exists with
  // one that does not: the good one must not be added either, so a fetch succeeds as a whole or
  // changes nothing.
  struct Case {
    const char *codes, *names, *message;
  } cases[] = {
      {"AMECO/ZUTN/NOPE", nullptr, "AMECO/ZUTN/NOPE: no data found"},
      {"AMECO/ZUTN/EA19.1.0.0.0.ZUTN AMECO/ZUTN/GONE", "a b", "AMECO/ZUTN/GONE: no data found"},
      {"AMECO/ZUTN/EA19.1.0.0.0.ZUTN", "a b", "2 names were given for 1 series"},
      {"AMECO/ZUTN/EA19.1.0.0.0.ZUTN", "1x", "'1x' is not a valid series name"},
      {"", nullptr, "no series path was given"},
  };
  for (const Case &c : cases) {
    EXPECT_NE(dbnomics_fetch_to_dataset(d.get(), c.codes, c.names, nullptr, nullptr), 0) << c.codes;
    EXPECT_NE(errmsg().find(c.message), std::string::npos) << c.codes << ": " << errmsg();
    EXPECT_EQ(d->series_count, nseries) << c.codes;
  }
  // an empty dataset stays empty when the fetch fails
  DatasetPtr e(datainfo_new());
  EXPECT_NE(dbnomics_fetch_to_dataset(e.get(), "AMECO/ZUTN/NOPE", nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(dataset_has_data(e.get()));
}

// ---- The add-on -------------------------------------------------------------

// The installed add-on's functions called by name, with the arguments and
// result types its callers rely on.
class DbnomicsAddon : public Dbnomics {
protected:
  void SetUp() override {
    // An override does not run the base version by itself; without this call there would be no
    // routes and no base address.
    Dbnomics::SetUp();
    char *p = vemzo_addon_get_path("dbnomics");
    ASSERT_NE(p, nullptr) << errmsg();
    // Copied into the member because the returned string is freed at once; call() needs the path
    // for as long as the test runs.
    path = p;
    g_free(p);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A package
  // function that is not found therefore comes back as null, which run() accepts.
  FnCall *call(const char *fname) {
    FnCall *c = get_pkg_function_call(fname, "dbnomics", path.c_str());
    EXPECT_NE(c, nullptr) << fname << ": " << errmsg();
    return c;
  }
  // Runs the call and frees it, expecting a result of type rtype (T: VArray
  // or Bundle); NULL after a failure.
  template <typename T> T *run(FnCall *c, int rtype) {
    T *out = nullptr;
    if (c == nullptr)
      return nullptr;
    // The result is written through &out, and nothing here checks T against rtype: the caller must
    // pair Bundle with TYPE_BUNDLE and VArray with TYPE_BUNDLES. Being an EXPECT, a failure still
    // goes on to free the call.
    EXPECT_EQ(vemzo_function_exec(c, rtype, nullptr, &out, nullptr), 0) << errmsg();
    // The call is destroyed before its result is used, so the result belongs to the caller, who
    // wraps it in a BundlePtr or ArrayPtr.
    fncall_destroy(c);
    return out;
  }
  std::string path;
};

TEST_F(DbnomicsAddon, ListingFunctionsReturnArraysAndBundles) {
  ArrayPtr providers(run<VArray>(call("dbnomics_providers"), TYPE_BUNDLES));
  ASSERT_NE(providers, nullptr);
  EXPECT_EQ(vemzo_array_n_elements(providers.get()), 3);
  FnCall *c = nullptr;

  const char *prov = "AMECO";
  for (const char *fname : {"dbnomics_tree_for_provider", "dbnomics_dsets_for_provider"}) {
    c = call(fname);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(push_anon_function_arg(c, TYPE_STRING, (void *)prov), 0);
    BundlePtr node(run<Bundle>(c, TYPE_BUNDLE));
    ASSERT_NE(node, nullptr) << fname;
    const Bundle *b = node.get();
    EXPECT_EQ(str(b, "provider"), "AMECO") << fname;
    // Only the tree can be descended, so this part is left out for the dataset listing. The bundle
    // is lent to the second call as an argument; node still owns it and destroys it at the end of
    // this pass.
    if (std::string(fname) == "dbnomics_tree_for_provider") {
      c = call("dbnomics_tree_get_child");
      const char *code = "01";
      ASSERT_EQ(push_anon_function_arg(c, TYPE_BUNDLE, (void *)b), 0);
      ASSERT_EQ(push_anon_function_arg(c, TYPE_STRING, (void *)code), 0);
      BundlePtr child(run<Bundle>(c, TYPE_BUNDLE));
      EXPECT_EQ(str(child.get(), "type"), "dset_list");
    }
  }

  c = call("dbnomics_get_dataset_content");
  int limit = 2, offset = 0;
  // Arguments go in as pairs of type and value, closed by -1. Strings are passed as pointers,
  // numbers by the address of a variable whose type must fit the tag: an int for TYPE_INT, a
  // double for TYPE_SCALAR.
  ASSERT_EQ(push_function_args(c, TYPE_STRING, "AMECO", TYPE_STRING, "ZUTN", TYPE_INT, &limit,
                               TYPE_INT, &offset, -1),
            0);
  ArrayPtr page(run<VArray>(c, TYPE_BUNDLES));
  EXPECT_EQ(vemzo_array_n_elements(page.get()), 2);
}

// A search with provider and dataset takes five arguments, without them
// three.
TEST_F(DbnomicsAddon, SearchFunctionsTakeFiveAndThreeArguments) {
  int limit = 100, offset = 0;
  FnCall *c = call("dset_search");
  ASSERT_NE(c, nullptr);
  // The order is search text, provider, dataset, limit, offset, as in dbnomics_dataset_search.
  ASSERT_EQ(push_function_args(c, TYPE_STRING, "France", TYPE_STRING, "AMECO", TYPE_STRING, "UNEMP",
                               TYPE_INT, &limit, TYPE_INT, &offset, -1),
            0);
  ArrayPtr hits(run<VArray>(c, TYPE_BUNDLES));
  ASSERT_EQ(vemzo_array_n_elements(hits.get()), 1);
  EXPECT_EQ(str(vemzo_array_get_bundle(hits.get(), 0), "code"), "FRA.1.0.0.0.ZUTN");

  c = call("general_search");
  ASSERT_EQ(
      push_function_args(c, TYPE_STRING, "unemployment", TYPE_INT, &limit, TYPE_INT, &offset, -1),
      0);
  ArrayPtr general(run<VArray>(c, TYPE_BUNDLES));
  ASSERT_EQ(vemzo_array_n_elements(general.get()), 2);
  EXPECT_EQ(str(vemzo_array_get_bundle(general.get(), 1), "provider_code"), "Eurostat");
  // three arguments are all general_search takes
  c = call("general_search");
  // The surplus arguments are refused while being pushed, so the call is never executed and has to
  // be freed here instead of by run().
  EXPECT_NE(push_function_args(c, TYPE_STRING, "x", TYPE_STRING, "AMECO", TYPE_STRING, "ZUTN",
                               TYPE_INT, &limit, TYPE_INT, &offset, -1),
            0);
  fncall_destroy(c);
}

TEST_F(DbnomicsAddon, SeriesDimensionsAndPrintingThroughThePackage) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  FnCall *c = call("dbnomics_get_dataset_dimensions");
  ASSERT_NE(c, nullptr);
  double one = 1;
  ASSERT_EQ(push_function_args(c, TYPE_STRING, "AMECO", TYPE_STRING, "ZUTN", TYPE_SCALAR, &one, -1),
            0);
  // Executed directly because run() passes no print buffer. TYPE_NONE goes with a null result
  // pointer: what this function produces is the text in prn.
  ASSERT_EQ(vemzo_function_exec(c, TYPE_NONE, nullptr, nullptr, prn), 0) << errmsg();
  fncall_destroy(c);
  EXPECT_NE(std::string(vemzo_print_get_buffer(prn)).find("  deu: Germany"), std::string::npos)
      << vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);

  for (const char *path : {"AMECO/ZUTN/EA19.1.0.0.0.ZUTN", "AMECO/ZUTN/NOPE"}) {
    c = call("dbnomics_get_series");
    ASSERT_EQ(push_anon_function_arg(c, TYPE_STRING, (void *)path), 0);
    Bundle *b = nullptr;
    prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
    // The execution must succeed for the missing series too, as its failure is carried inside the
    // returned bundle.
    ASSERT_EQ(vemzo_function_exec(c, TYPE_BUNDLE, nullptr, &b, prn), 0) << errmsg();
    fncall_destroy(c);
    // series takes over the ownership and b stays as a plain pointer to the same bundle, valid
    // until the end of this pass, also when continue cuts it short.
    BundlePtr series(b);
    // nothing printed: a failure leaves the caller to say "no data found"
    EXPECT_STREQ(vemzo_print_get_buffer(prn), "") << path;
    vemzo_print_destroy(prn);
    EXPECT_STREQ(vemzo_bundle_get_creator(b), "dbnomics");
    // Just NOPE should come in here. If the existing series failed, its path would be in the
    // message and the comparison with the fixed text would report it.
    if (vemzo_bundle_get_int(b, "error", nullptr) != 0) {
      char *msg = dbnomics_series_failure_text(b, path);
      EXPECT_STREQ(msg, "AMECO/ZUTN/NOPE: no data found");
      g_free(msg);
      continue;
    }
    // the bundle is printed by the add-on's print function, passed as a bundle
    c = call("dbnomics_bundle_print");
    ASSERT_EQ(push_anon_function_arg(c, TYPE_BUNDLE, b), 0);
    prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
    ASSERT_EQ(vemzo_function_exec(c, TYPE_NONE, nullptr, nullptr, prn), 0) << errmsg();
    fncall_destroy(c);
    EXPECT_TRUE(
        std::regex_search(std::string(vemzo_print_get_buffer(prn)), std::regex("\n *2019 +7.6\n")))
        << vemzo_print_get_buffer(prn);
    vemzo_print_destroy(prn);
  }
  // the package names its print function for bundles it makes
  FunctionPackage *pkg = get_function_package_by_name("dbnomics");
  ASSERT_NE(pkg, nullptr);
  EXPECT_STREQ(function_package_get_string(pkg, "bundle-print"), "dbnomics_bundle_print");
}
