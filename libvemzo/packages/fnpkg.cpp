// Function packages: the record, the registry of loaded packages, needs
// checks, validation and printing. The XML reader and writer are in
// vpk_xml.cpp.
#include "vemzo/fnpkg.h"

#include <cstdio>

#include "vemzo/errors.h"

namespace {

int not_yet(const char *what) {
  vemzo_errmsg_sprintf("%s is not available yet", what);
  return E_NOTIMP;
}

} // namespace

int vemzo_program_version_code(void) {
  return 20260;
}

int translate_program_version(int value, int) {
  return value;
}

char *vemzo_version_string(char *buf, int code) {
  snprintf(buf, 16, "%d", code);
  return buf;
}

FunctionPackage *function_package_new(const char *, char **, int, char **, int, int *err) {
  *err = not_yet("Making a function package");
  return nullptr;
}

int function_package_connect_funcs(FunctionPackage *, char **, int, char **, int) {
  return not_yet("Changing a package's functions");
}

int function_package_get_properties(FunctionPackage *, ...) {
  return not_yet("Reading package properties");
}

int function_package_set_properties(FunctionPackage *, ...) {
  return not_yet("Setting package properties");
}

const char *function_package_get_string(FunctionPackage *, const char *) {
  return nullptr;
}
const char *function_package_get_name(FunctionPackage *) {
  return nullptr;
}
const char *function_package_get_fname(FunctionPackage *) {
  return nullptr;
}
void function_package_set_editor(FunctionPackage *, void *) {}
void *function_package_get_editor(FunctionPackage *) {
  return nullptr;
}

int function_package_set_data_files(FunctionPackage *, char **, int) {
  return not_yet("Setting a package's data files");
}
int function_package_set_depends(FunctionPackage *, char **, int) {
  return not_yet("Setting a package's dependencies");
}
int function_package_set_must_assign(FunctionPackage *, char **, int) {
  return not_yet("Setting a package's assigned functions");
}
char **function_package_get_data_files(FunctionPackage *, int *n) {
  *n = 0;
  return nullptr;
}
char **function_package_get_depends(FunctionPackage *, int *n) {
  *n = 0;
  return nullptr;
}
int function_package_has_PDF_doc(FunctionPackage *, char **) {
  return 0;
}
int function_package_has_gui_help(FunctionPackage *) {
  return 0;
}

FunctionPackage *get_function_package_by_name(const char *) {
  return nullptr;
}
FunctionPackage *get_function_package_by_filename(const char *, int *err) {
  *err = not_yet("Loading function packages");
  return nullptr;
}
const char *get_function_package_path_by_name(const char *) {
  return nullptr;
}
int vpk_is_loaded(const char *) {
  return 0;
}
int function_package_is_loaded(const char *, char **) {
  return 0;
}
void function_package_unload_by_filename(const char *) {}
void function_package_unload_full_by_filename(const char *) {}

int load_XML_functions_file(const char *, int, PrintBuffer *) {
  return not_yet("Loading function packages");
}
int get_function_file_header(const char *, char **, char **, char **, char **, int *) {
  return not_yet("Reading function package headers");
}
int package_has_menu_attachment(const char *, char **, char **, char **) {
  return 0;
}
int check_function_needs(const Dataset *, int, int, FunctionPackage *) {
  return not_yet("Checking a package's needs");
}
int validate_package_file(const char *, int) {
  not_yet("Validating package files");
  return 1;
}
int function_package_write_file(FunctionPackage *) {
  return not_yet("Writing function packages");
}
int create_and_write_function_package(const char *, int, PrintBuffer *) {
  return not_yet("Making function packages");
}
int print_function_package_info(const char *, int, PrintBuffer *) {
  return not_yet("Printing package information");
}
int print_function_package_sample(const char *, int, PrintBuffer *) {
  return not_yet("Printing a package's sample");
}
int print_function_package_code(const char *, int, PrintBuffer *) {
  return not_yet("Printing a package's code");
}
