// Checks shared by the tests of the RATS and PcGive readers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vemzo/dbread.h"

// What a reader should have made of one series of a fixture.
struct ExpectedSeries {
  const char *name, *stobs, *endobs;
  int nobs, pd, undated;
  const char *descrip; // NULL: none
};

inline void expect_series(const DbSeriesInfo &s, const ExpectedSeries &e) {
  SCOPED_TRACE(e.name);
  EXPECT_STREQ(s.varname, e.name);
  EXPECT_STREQ(s.stobs, e.stobs);
  EXPECT_STREQ(s.endobs, e.endobs);
  EXPECT_EQ(s.nobs, e.nobs);
  EXPECT_EQ(s.pd, e.pd);
  EXPECT_EQ(s.undated, e.undated);
  if (e.descrip == nullptr) {
    EXPECT_EQ(s.descrip, nullptr);
  } else {
    EXPECT_STREQ(s.descrip, e.descrip);
  }
}

// A refusal's message names the file and says what is wrong.
inline void expect_refusal(const std::string &msg, const std::string &file, const char *says) {
  EXPECT_NE(msg.find(file), std::string::npos) << msg;
  EXPECT_NE(msg.find(says), std::string::npos) << msg;
}

// The directory that reader makes of the file at path (opened here); NULL when it refuses.
inline DbWrapper *read_directory(DbWrapper *(*reader)(const char *, FILE *),
                                 const std::string &path) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return nullptr;
  }
  DbWrapper *dw = reader(path.c_str(), fp);
  fclose(fp);
  return dw;
}

// Fetches series s of the database db with get into *out (its nobs values, placed as
// series 1 from observation 0); the fetch's result.
inline int fetch_values(int (*get)(const char *, DbSeriesInfo *, double **), const std::string &db,
                        DbSeriesInfo *s, std::vector<double> *out) {
  out->assign(s->nobs, -1.0);
  std::vector<double> unused(1);
  double *Z[2] = {unused.data(), out->data()};
  s->v = 1;
  s->t1 = 0;
  return get(db.c_str(), s, Z);
}
