// Making function packages: the makepkg command and the .spec file it reads,
// the special roles a package gives some of its functions (printing or
// plotting the bundles they make, the GUI's main call, prechecks...), and the
// add-on packages installed with the program.
//
// Every function returning int gives 0 or a library error code (vemzo/errors.h)
// with the reason in the library's error text (vemzo_errmsg_get) unless said
// otherwise.
#pragma once

struct Bundle;
struct Dataset;
struct FunctionPackage;
struct PrintBuffer;

// ---- Roles ------------------------------------------------------------------

// The special roles, numbered as the package editor lists them.
enum PackageRole {
  UFUN_ROLE_NONE = 0,
  UFUN_BUNDLE_PRINT = 1, // prints a bundle the package made
  UFUN_BUNDLE_PLOT,      // plots from such a bundle (optionally one plot by index)
  UFUN_BUNDLE_TEST,      // a test on such a bundle
  UFUN_BUNDLE_FCAST,     // forecasts from such a bundle over a range
  UFUN_BUNDLE_EXTRA,     // any further action on such a bundle
  UFUN_GUI_MAIN,         // the function the GUI's package call runs
  UFUN_GUI_PRECHECK,     // says whether the package can run now
  UFUN_PLOT_PRECHECK,    // says which plots a bundle allows
  UFUN_LIST_MAKER,       // makes the list the GUI offers as "$mylist"
  UFUN_R_SETUP,          // prepares R for the package
  UFUN_UI_MAKER          // describes the GUI's dialog
};
#define N_PACKAGE_ROLES 11

// The key of role 1..11 ("bundle-print" ... "ui-maker"), static; NULL for
// any other number.
const char *package_role_get_key(int role);

// The role of a key, UFUN_ROLE_NONE when key names none.
int package_role_from_key(const char *key);

// Non-zero when the function called name (looked for among every function
// known, package ones included) has the signature the role needs; 0 for an
// unknown function or role. The rules, by role:
//   bundle-print, bundle-test, bundle-extra: the first parameter is a bundle
//     or a bundle pointer; every other one has a default;
//   bundle-plot: as above, except that a second parameter, when there is one,
//     may be an int or scalar without default (the plot's index);
//   bundle-fcast: a bundle or bundle pointer, then two int or scalar
//     parameters (the range's first and last observation), others defaulted;
//   gui-main: any function (it is called through the package's dialog);
//   gui-precheck: no parameter without default; returns a scalar;
//   plot-precheck: a bundle or bundle pointer, the rest defaulted; returns a
//     matrix;
//   list-maker: no parameter without default; returns a list;
//   R-setup: no parameter without default; returns nothing or a scalar;
//   ui-maker: no parameter without default; returns a bundle.
// Roles 7 to 11 are taken only by private functions (checked by
// function_set_package_role, which knows the package).
int function_ok_for_package_role(const char *name, int role);

// Gives the function called name the role of key within pkg; name NULL or
// "none" clears the role. The function must belong to pkg, be private for
// roles 7 to 11 and pass function_ok_for_package_role. A refusal is also
// printed to prn when prn is not NULL.
int function_set_package_role(const char *name, FunctionPackage *pkg, const char *key,
                              PrintBuffer *prn);

// ---- Bundles made by package functions ----------------------------------------

// A new name (g_free) of the function holding the role key in the package
// that made bundle b (the bundle's creator: vemzo_bundle_get_creator); the
// package is loaded from its installed file when it is not loaded. NULL when
// the bundle has no creator, the package cannot be found or the role is not
// held.
char *bundle_get_role_function(const Bundle *b, const char *key);

// Prints the user bundle called name through its creator's bundle-print
// function, running "fn(&name)" with output to prn. *printed is set to 1 when
// the function ran (whatever its result), else 0 (no such bundle, no creator
// or no bundle-print function: the caller prints the bundle itself). Returns
// the function's error code.
int bundle_print_by_creator(const char *name, Dataset *dset, PrintBuffer *prn, int *printed);

// ---- Spec files and makepkg -------------------------------------------------------

// Reads the .spec file specname with the ancillary files it names and makes
// the package of the file vpkname (function_package_new) from the functions
// now defined outside packages, as make_function_package describes. Keys:
// "author", "email", "version", "date", "description", "tags",
// "min-version" ("2026a" or "1.9.12"), "data-requirement"
// ("needs-time-series-data", "needs-qm-data", "needs-panel-data",
// "no-data-ok"), "label", "menu-attachment", the role keys,
// "model-requirement" (a command word), "public", "private", "no-print",
// "menu-only", "must-assign" (function names), "help" (a text file, or
// NAME.pdf for PDF help), "gui-help", "sample-script" (text files),
// "data-files", "depends" (names), "wants-data-access" ("true" or "false"),
// "R-depends", "provider". An unknown or repeated key, a missing author,
// version, date, description, public list, help or sample script, and a name
// that is not a defined free function are errors naming the .spec file and
// its line. NULL on error (*err set).
FunctionPackage *function_package_from_spec(const char *specname, const char *vpkname,
                                            PrintBuffer *prn, int *err);

// The makepkg command: writes the package file fname (".vpk") from the .spec
// file of the same base name (key = value lines, a trailing backslash
// continuing a line, with the help, GUI help and sample-script files it names
// beside it) and the functions already defined outside packages: the public
// ones the "public" key lists and, as private, those the "private" key lists
// or, without that key, every other free function the public ones call
// (directly or through one another). A ".zip"
// name writes the ".vpk" beside it and then its zip form, with its data
// files and PDF help. opt: vemzo_opt('Q') prints nothing on success;
// vemzo_opt('G') the caller (the GUI's builder) reports success itself;
// vemzo_opt('I') also writes the package's index entry NAME.xml beside it;
// vemzo_opt('T') also writes NAME-i18n.c, the package's translatable texts
// as C strings for xgettext. Another option is refused.
int make_function_package(const char *fname, int opt, PrintBuffer *prn);

// ---- Add-ons -------------------------------------------------------------------

// Non-zero when pkgname is one of the program's add-on packages (those the
// program's own windows call by name: "dbnomics", "geoplot", "pelka"), or a
// package installed with the program in share/vemzo/functions/NAME/.
int is_vemzo_addon(const char *pkgname);

// A new path (g_free) of the installed add-on's package file; NULL when
// addon is not an add-on or is not installed, with a message naming it.
char *vemzo_addon_get_path(const char *addon);

// A new path (g_free) of the installed add-on's PDF documentation
// ("NAME.pdf", the ".pdf" optional in docname), NULL (message set) when
// there is none.
char *get_addon_pdf_path(const char *docname);

// A new path (g_free) of the installed add-on's examples folder, NULL when
// it has none (no message: most have none).
char *get_addon_examples_dir(const char *addon);

// The names of the add-ons installed with the program, sorted: a new array
// (strings_array_free) with *n its count, NULL with *n = 0 when none is.
char **get_addon_names(int *n);

// The installed add-on's date, summary and package path, each newly
// allocated (g_free; each out parameter may be NULL). E_FOPEN naming the
// add-on when it is not installed or its header cannot be read.
int get_addon_basic_info(const char *addon, char **date, char **summary, char **path);
