// vemzocli scripts that bring DB.NOMICS series into the dataset with the
// "dbnomics" add-on's dbnomics_fetch, against a loopback server answering
// with the fixture JSON; the printed values are checked against the
// fixtures as the test reads them.
#include <gtest/gtest.h>

#include "tests/cli/cli_helpers.h"
#include "tests/libvemzo/packages/dbnomics_fixture.h"
#include "tests/support/loopback_http.h"

#include <cmath>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

class CliDbnomics : public ::testing::Test {
protected:
  void SetUp() override {
    serve_dbnomics_fixtures(server);
    // the child inherits the address
    g_setenv("VEMZO_DBNOMICS_URL", server.url("/v22").c_str(), TRUE);
  }
  void TearDown() override { g_unsetenv("VEMZO_DBNOMICS_URL"); }

  ProgramRun batch(const std::string &tag, const std::string &body) {
    std::string path = make_test_dir(tag) + "/script.inp";
    EXPECT_TRUE(
        write_text_file(path, "set echo off\nset messages off\ninclude dbnomics.vpk\n" + body));
    return run_cli_bounded({"-b", path});
  }

  loopback::Server server;
};

// One line "label value" per observation, as the scripts below print them,
// from a fixture's periods and values ("NA" for a missing one).
std::string expected_lines(const std::string &fixture, const std::vector<std::string> &labels) {
  const json doc = json::parse(dbn_fixture_text(fixture))["series"]["docs"][0];
  std::string out;
  for (size_t t = 0; t < labels.size(); t++) {
    const json &v = doc["value"][t];
    char buf[64];
    if (v.is_number())
      g_snprintf(buf, sizeof buf, "%.10g", v.get<double>());
    else
      g_strlcpy(buf, "NA", sizeof buf);
    out += labels[t] + " " + buf + "\n";
  }
  return out;
}

const char *print_loop = "loop i=1..$nobs\n"
                         "  printf \"%s %.10g\\n\", obslabel(i), y[i]\n"
                         "endloop\n";

} // namespace

TEST_F(CliDbnomics, FetchMakesAnAnnualDatasetAndPrintsTheValues) {
  ProgramRun run = batch("dbnannual", "list L = dbnomics_fetch(\"AMECO/ZUTN/EA19.1.0.0.0.ZUTN\", "
                                      "\"y\")\n"
                                      "printf \"pd %d n %d list %d\\n\", $pd, $nobs, nelem(L)\n" +
                                          std::string(print_loop));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("pd 1 n 6 list 1\n"), std::string::npos) << run.out;
  const std::string want =
      expected_lines("series_EA19_ZUTN.json", {"2015", "2016", "2017", "2018", "2019", "2020"});
  EXPECT_NE(run.out.find(want), std::string::npos) << run.out << "\nwanted:\n" << want;
}

// A quarterly series makes a quarterly dataset; an annual one fetched into
// it afterwards, named after its code, repeats each year's value.
TEST_F(CliDbnomics, QuarterlySeriesGetsQuarterlyDates) {
  ProgramRun run = batch("dbnquarterly", "list L = dbnomics_fetch(\"Eurostat/namq_10_gdp/"
                                         "Q.CLV10_MEUR.SCA.B1GQ.FR\", \"y\")\n"
                                         "printf \"pd %d n %d\\n\", $pd, $nobs\n" +
                                             std::string(print_loop) +
                                             "list A = dbnomics_fetch(\"AMECO/ZUTN/"
                                             "EA19.1.0.0.0.ZUTN\")\n"
                                             "printf \"annual %.10g %.10g n %d\\n\", "
                                             "EA19_1_0_0_0_ZUTN[2], EA19_1_0_0_0_ZUTN[3], $nobs\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("pd 4 n 5\n"), std::string::npos) << run.out;
  const std::string want =
      expected_lines("series_quarterly.json", {"2019:3", "2019:4", "2020:1", "2020:2", "2020:3"});
  EXPECT_NE(run.out.find(want), std::string::npos) << run.out << "\nwanted:\n" << want;
  // 2019:4 takes 2019's value, 2020:1 2020's
  const nlohmann::json v = nlohmann::json::parse(
      dbn_fixture_text("series_EA19_ZUTN.json"))["series"]["docs"][0]["value"];
  char line[128];
  g_snprintf(line, sizeof line, "annual %.10g %.10g n 5\n", v[4].get<double>(), v[5].get<double>());
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out << "\nwanted: " << line;
}

// A missing series stops the script with the path named; the dataset made
// by an earlier fetch is still there for what the script does next.
TEST_F(CliDbnomics, MissingSeriesStopsWithNoDataFound) {
  ProgramRun run =
      batch("dbnmissing", "list L = dbnomics_fetch(\"AMECO/ZUTN/EA19.1.0.0.0.ZUTN\", \"y\")\n"
                          "catch list M = dbnomics_fetch(\"AMECO/ZUTN/NOPE\")\n"
                          "printf \"err %d n %d\\n\", $error, $nobs\n"
                          "list M = dbnomics_fetch(\"AMECO/ZUTN/NOPE\")\n"
                          "printf \"not reached\\n\"\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("AMECO/ZUTN/NOPE: no data found"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("err 2 n 6\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
}

// The add-on's sample script runs as shipped.
TEST_F(CliDbnomics, AddonSampleRuns) {
  ProgramRun run = batch("dbnsample", "pkg run-sample dbnomics\n"
                                      "printf \"n %d first %.10g\\n\", $nobs, unemp[1]\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const double first = nlohmann::json::parse(dbn_fixture_text(
      "series_EA19_ZUTN.json"))["series"]["docs"][0]["value"][0]
                           .get<double>();
  char line[64];
  g_snprintf(line, sizeof line, "n 6 first %.10g\n", first);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

// The lines the GUI records for a DB.NOMICS import replay: "open dbnomics"
// makes the service the current database and "data" fetches by path.
TEST_F(CliDbnomics, OpenDbnomicsThenDataFetchesBySeriesPath) {
  ProgramRun run = batch("dbndata", "open dbnomics\n"
                                    "catch data AMECO/ZUTN/EA19.1.0.0.0.ZUTN --compact=sum\n"
                                    "printf \"compact %d\\n\", $error\n"
                                    "data AMECO/ZUTN/EA19.1.0.0.0.ZUTN --name=y\n" +
                                        std::string(print_loop));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("compact 37\n"), std::string::npos) << run.out;
  const std::string want =
      expected_lines("series_EA19_ZUTN.json", {"2015", "2016", "2017", "2018", "2019", "2020"});
  EXPECT_NE(run.out.find(want), std::string::npos) << run.out << "\nwanted:\n" << want;
}
