// The DB.NOMICS fixtures (tests/fixtures/dbnomics/, shaped as the service's
// v22 answers) read by the tests themselves, and a loopback server serving
// them under /v22.
#pragma once

#include "tests/support/loopback_http.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Reads fixture files by name and hands them out as raw text, as parsed JSON or as a series'
// numbers, each form built on the one before. serve_dbnomics_fixtures sends the same raw text as
// response bodies, so a test can compare what the library made of an answer with the file behind
// it. A file that cannot be opened gives an empty string here, and parsing that string throws.
inline std::string dbn_fixture_text(const std::string &name) {
  std::ifstream in(std::string(VEMZO_TEST_FIXTURES) + "/dbnomics/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline nlohmann::json dbn_fixture(const std::string &name) {
  return nlohmann::json::parse(dbn_fixture_text(name));
}

// A series fixture's values, NaN for "NA".
inline std::vector<double> dbn_fixture_values(const std::string &name) {
  std::vector<double> out;
  const nlohmann::json doc = dbn_fixture(name);
  // doc is const, so operator[] cannot add a missing key: the fixture must have series, docs with
  // at least one entry, and value.
  for (const nlohmann::json &v : doc["series"]["docs"][0]["value"])
    out.push_back(v.is_number() ? v.get<double>() : NAN);
  return out;
}

// Serves every fixture at its API path, and a 404 for the series
// AMECO/ZUTN/GONE.
inline void serve_dbnomics_fixtures(loopback::Server &server) {
  const struct {
    const char *path, *file;
  } routes[] = {
      {"/v22/providers", "providers.json"},
      {"/v22/providers/AMECO", "provider_AMECO.json"},
      {"/v22/providers/FLAT", "provider_FLAT.json"},
      {"/v22/datasets/AMECO", "datasets_AMECO.json"},
      {"/v22/datasets/AMECO/ZUTN", "dataset_AMECO_ZUTN.json"},
      {"/v22/series/AMECO/ZUTN", "series_AMECO_ZUTN.json"},
      {"/v22/series/AMECO/UNEMP", "dset_search.json"},
      {"/v22/series/AMECO/ZUTN/EA19.1.0.0.0.ZUTN", "series_EA19_ZUTN.json"},
      {"/v22/series/Eurostat/namq_10_gdp/Q.CLV10_MEUR.SCA.B1GQ.FR", "series_quarterly.json"},
      {"/v22/series/IMF/CPI/M.FR.PCPI_IX", "series_monthly.json"},
      {"/v22/series/FED/H15/RIFSPFF_N.B", "series_daily.json"},
      {"/v22/series/FED/H41/RESPPLLOPNWW.WW", "series_weekly.json"},
      {"/v22/series/AMECO/ZUTN/NOPE", "series_missing.json"},
      {"/v22/search", "search.json"},
  };
  // Paths are registered without a query, so a route gives the same body whatever limit or offset
  // is asked for.
  for (const auto &r : routes) {
    loopback::Route rt;
    rt.path = r.path;
    rt.body = dbn_fixture_text(r.file);
    rt.content_type = "application/json";
    server.add(rt);
  }
  loopback::Route gone;
  gone.path = "/v22/series/AMECO/ZUTN/GONE";
  gone.status = 404;
  gone.content_type = "application/json";
  gone.body = R"({"message": "Series not found: AMECO/ZUTN/GONE"})";
  server.add(gone);
}
