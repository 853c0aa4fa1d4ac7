// Package files made for the install tests through the library's own
// writer: functions defined from their text, then written as a package with
// the properties an install checks (minimum version, dependencies, data
// files, sample script).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/session_files.h>
#include <vemzo/strings.h>

#include "tests/support/test_support.h"

// The user's install folder, emptied.
inline std::string empty_install_dir() {
  const char *p = vemzo_package_install_path();
  std::string dir = p ? p : "";
  for (const std::string &e : listing(dir))
    vemzo_deltree((dir + e).c_str());
  return dir;
}

struct TestPackage {
  std::string name = "addone";
  // each a whole "function ... end function" text; the first is public
  std::vector<std::string> functions = {
      "function scalar addone(scalar x)\n  return x + 1\nend function\n"};
  std::string version = "1.0";
  int min_version = 0;
  std::vector<std::string> depends;
  std::vector<std::string> data_files;
  std::string sample = "include addone.vpk\nprintf \"sample: %g\\n\", addone(1)\n";
};

// Writes p as dir/NAME.vpk (dir must exist). The functions are defined for
// the writer and dropped again with every other user function. 0 or the
// library's error.
inline int write_test_package(const std::string &dir, const TestPackage &p) {
  std::string path = dir + "/" + p.name + ".vpk";
  std::vector<std::string> names;
  for (const std::string &text : p.functions) {
    UserFunction *fn = nullptr;
    if (int err = flow_define_function(text.c_str(), nullptr, false, &fn))
      return err;
    size_t a = text.find('(');
    size_t b = text.rfind(' ', a);
    names.push_back(text.substr(b + 1, a - b - 1));
  }
  std::vector<char *> pub{const_cast<char *>(names[0].c_str())};
  std::vector<char *> priv;
  for (size_t i = 1; i < names.size(); i++)
    priv.push_back(const_cast<char *>(names[i].c_str()));
  int err = 0;
  FunctionPackage *pkg = function_package_new(path.c_str(), pub.data(), 1, priv.data(),
                                              static_cast<int>(priv.size()), &err);
  if (pkg == nullptr)
    return err ? err : E_DATA;
  err = function_package_set_properties(pkg, "author", "A. Tester", "email", "tester@example.org",
                                        "version", p.version.c_str(), "date", "2026-12-27",
                                        "description", "Adds one", "tags", "C10", "help",
                                        "Adds one to its argument", "sample-script",
                                        p.sample.c_str(), "min-version", p.min_version, nullptr);
  auto arr = [](const std::vector<std::string> &v) {
    std::vector<char *> out;
    for (const std::string &s : v)
      out.push_back(const_cast<char *>(s.c_str()));
    return out;
  };
  std::vector<char *> dep = arr(p.depends), df = arr(p.data_files);
  if (!err && !dep.empty())
    err = function_package_set_depends(pkg, dep.data(), static_cast<int>(dep.size()));
  if (!err && !df.empty())
    err = function_package_set_data_files(pkg, df.data(), static_cast<int>(df.size()));
  if (!err)
    err = function_package_write_file(pkg);
  function_package_unload_full_by_filename(path.c_str());
  vemzo_functions_cleanup();
  return err;
}
