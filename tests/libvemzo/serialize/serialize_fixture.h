// What the round-trip tests share: writing an object to a file in a fresh
// folder and reading it back, and exact comparison of doubles (NaN equal
// to NaN, otherwise the same bits).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <vemzo/print.h>
#include <vemzo/serialize.h>
#include <vemzo/xmlutil.h>

#include "tests/support/test_support.h"

inline bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b);
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

#define EXPECT_SAME_DOUBLE(a, b)                                                                   \
  EXPECT_TRUE(same_double((a), (b))) << #a << ": " << (a) << " vs " << (b)

inline void expect_same_array(const double *a, const double *b, size_t n, const char *what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  for (size_t i = 0; a != nullptr && i < n; i++) {
    ASSERT_TRUE(same_double(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
  }
}

inline void expect_same_list(const int *a, const int *b, const char *what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (a == nullptr) {
    return;
  }
  ASSERT_EQ(a[0], b[0]) << what;
  for (int i = 1; i <= a[0]; i++) {
    EXPECT_EQ(a[i], b[i]) << what << "[" << i << "]";
  }
}

inline void expect_same_string(const char *a, const char *b, const char *what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (a != nullptr) {
    EXPECT_STREQ(a, b) << what;
  }
}

// Writes the XML header and whatever put writes to path; put's result.
template <typename F> int write_xml_file(const std::string &path, F put) {
  FILE *fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) {
    return -1;
  }
  vemzo_xml_header(fp);
  int err = put(fp);
  std::fclose(fp);
  return err;
}

// Opens path expecting root; the document goes to the caller (free with
// vemzo_xml_free_doc).
struct XmlFile {
  _xmlDoc *doc = nullptr;
  _xmlNode *root = nullptr;
  int err = 0;
  XmlFile(const std::string &path, const char *rootname) {
    err = vemzo_xml_open_doc_root(path.c_str(), rootname, &doc, &root);
  }
  ~XmlFile() { vemzo_xml_free_doc(doc); }
  XmlFile(const XmlFile &) = delete;
  XmlFile &operator=(const XmlFile &) = delete;
};

// Reads the object of the file path (root element rootname) with
// read(root, doc, &err); NULL with *err set on failure.
template <typename T, typename F>
T *read_xml_object(const std::string &path, const char *rootname, F read, int *err) {
  XmlFile f(path, rootname);
  *err = f.err;
  return f.err ? nullptr : read(f.root, f.doc, err);
}

// What print writes into a fresh print buffer, as a string.
template <typename F> std::string printed_text(F print) {
  PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  print(p);
  std::string s = vemzo_print_get_buffer(p) ? vemzo_print_get_buffer(p) : "";
  vemzo_print_destroy(p);
  return s;
}
