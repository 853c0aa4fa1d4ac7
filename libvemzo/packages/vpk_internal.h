// The package record as the package code shares it between the registry
// (fnpkg.cpp) and the .vpk reader and writer (vpk_xml.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vemzo/fnpkg.h"

// One function as a package file holds it.
struct PkgFunction {
  std::string name;
  bool is_private = false;
  bool noprint = false, menu_only = false, must_assign = false;
  std::string help;
  std::string code; // the whole "function ... end function" definition
};

struct FunctionPackage {
  std::string fname; // the package file
  std::string name;  // the package name (the file's base name without ".vpk")
  std::map<std::string, std::string> texts; // text properties that are set
  int dreq = FN_NEEDS_DATA;
  int minver = 0;
  int in_subdir = 0;
  int data_access = 0;
  int mreq = 0;
  unsigned char gui_attrs[FN_GUI_ATTRS_LEN] = {};
  std::vector<std::string> pub, priv, assign; // function names
  std::vector<std::string> data_files, depends;
  std::vector<PkgFunction> file_funcs; // as read from the file
  void *editor = nullptr;
};

namespace vpk {

// The whole-number properties, in the order the writer puts them on the
// root element, with the values each may take.
struct IntProp {
  const char *key;
  int FunctionPackage::*field;
  int lo, hi;
};
const std::vector<IntProp> &int_props();

// The text property keys in the order the writer puts them.
const std::vector<std::string> &text_keys();
bool is_text_key(const std::string &key);
// The keys whose value names one of the package's functions.
bool is_role_key(const std::string &key);

// True when XML can hold s as it is: valid UTF-8 without control
// characters other than tab, newline and carriage return.
bool xml_text_ok(const std::string &s);

// Non-zero when name is a valid package name: a letter first, then ASCII
// letters, digits and '_', at most 31 characters.
bool valid_package_name(const std::string &name);

// Reads the package file fname into pkg (its properties and file_funcs);
// defines nothing. Errors name the file.
int read_file(const char *fname, FunctionPackage &pkg);

// Writes pkg with the functions funcs to path, atomically.
int write_file(const FunctionPackage &pkg, const std::vector<PkgFunction> &funcs, const char *path);

} // namespace vpk
