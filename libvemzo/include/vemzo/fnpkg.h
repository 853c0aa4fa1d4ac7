// Function packages: a .vpk file holds tolmo functions (public and private,
// with their code, parameter metadata and help), a sample script, the names
// of the package's data files and its properties. The library keeps a
// registry of the packages loaded, reads and writes the XML form, checks a
// package's needs before loading it and validates files against the
// installation's schema.
//
// Loading never runs code: each function's text is parsed into a user
// function through the executor's one-definition entry, which refuses
// anything but one function definition; nothing else in the file is run.
//
// Every function returning int gives 0 or a library error code (vemzo/errors.h)
// with the reason in the library's error text (vemzo_errmsg_get) unless said
// otherwise.
#pragma once

struct Dataset;
struct PrintBuffer;

// A package: opaque; made by function_package_new or by loading a file.
struct FunctionPackage;

// Data requirements of a package ("data-requirement").
enum {
  FN_NEEDS_DATA = 0,  // a dataset of any kind
  FN_NEEDS_TS = 1,    // time series
  FN_NEEDS_QM = 2,    // quarterly or monthly data
  FN_NEEDS_PANEL = 3, // panel data
  FN_NODATA_OK = 4    // no dataset needed
};

// The number of bytes of the "gui-attrs" array.
#define FN_GUI_ATTRS_LEN 11

// The program's own version as a version code (year * 10 + letter index,
// a = 0: 2026a is 20260).
int vemzo_program_version_code(void);

// Maps between old-style version codes (major * 10000 + minor * 100 + patch)
// and year codes: kind 0 old -> year, kind 1 year -> old. A code the table
// does not hold maps by the nearest rule (see fnpkg.cpp).
int translate_program_version(int value, int kind);

// Writes the text of a version code into buf (at least 16 bytes): "1.9.12"
// for old-style codes, "2026a" for year codes. Returns buf.
char *vemzo_version_string(char *buf, int code);

// ---- The record -----------------------------------------------------------

// A new package for the file fname (which need not exist yet) holding the
// user functions named in pubnames (npub of them) and privnames (npriv);
// each must be defined and not belong to another package. NULL on error
// (*err set).
FunctionPackage *function_package_new(const char *fname, char **pubnames, int npub,
                                      char **privnames, int npriv, int *err);

// Makes the package hold exactly these functions (public and private).
int function_package_connect_funcs(FunctionPackage *pkg, char **pubnames, int npub,
                                   char **privnames, int npriv);

// Reads properties: the arguments after pkg are pairs of a key and the
// address of a destination, closed by NULL. Keys and destinations:
//   texts (char **, newly allocated, NULL when unset): "name", "fname",
//     "author", "email", "version", "date", "description", "tags", "help",
//     "help-fname", "gui-help", "gui-help-fname", "sample-script",
//     "sample-fname", "menu-attachment", "label", "provider", "R-depends",
//     "pdf-fname" (the PDF help's file name, when the help is "pdfdoc:..."),
//     and the role keys "gui-main", "bundle-print", "bundle-plot",
//     "bundle-test", "bundle-fcast", "bundle-extra", "gui-precheck",
//     "plot-precheck", "list-maker", "R-setup", "ui-maker" (function names);
//   ints (int *): "data-requirement", "min-version", "lives-in-subdir",
//     "wants-data-access", "model-requirement", "uses-pdf", "gui-main-id"
//     (the index of the "gui-main" function among the user functions, -1
//     when none);
//   "gui-attrs" (unsigned char *, FN_GUI_ATTRS_LEN bytes copied);
//   lists (int **, newly allocated, element 0 the count, then user-function
//     indices, NULL when empty): "publist", "privlist", "assnlist" (the
//     public functions whose result must be assigned), "gui-publist" (the
//     public functions a dialog may call: neither private nor no-print).
// An unknown key gives E_INVARG naming it.
int function_package_get_properties(FunctionPackage *pkg, ...);

// Sets properties: pairs of a key and a value closed by NULL. Texts as
// const char * (NULL clears), ints as int, "gui-attrs" as an
// FN_GUI_ATTRS_LEN-byte array, "fname" changes the package's file name.
// "name", "gui-main-id", "uses-pdf", "pdf-fname" and the lists are read-only
// here (E_INVARG naming the key). A role key must name a function of the
// package (E_INVARG otherwise).
int function_package_set_properties(FunctionPackage *pkg, ...);

// A borrowed text property ("sample-script", "gui-help", "sample-fname",
// "help-fname", "gui-help-fname" and every other text key above), NULL
// when unset or unknown.
const char *function_package_get_string(FunctionPackage *pkg, const char *key);

// The package's name (the file name without folder and ".vpk"), borrowed.
const char *function_package_get_name(FunctionPackage *pkg);

// The package's file name, borrowed.
const char *function_package_get_fname(FunctionPackage *pkg);

// The GUI's editor window recorded on the package (never touched here).
void function_package_set_editor(FunctionPackage *pkg, void *editor);
void *function_package_get_editor(FunctionPackage *pkg);

// Data files, dependencies (other packages) and the public functions whose
// result must be assigned. The setters copy the arrays; the getters return
// newly allocated arrays (strings_array_free) or NULL with *n = 0.
int function_package_set_data_files(FunctionPackage *pkg, char **names, int n);
int function_package_set_depends(FunctionPackage *pkg, char **names, int n);
int function_package_set_must_assign(FunctionPackage *pkg, char **names, int n);
char **function_package_get_data_files(FunctionPackage *pkg, int *n);
char **function_package_get_depends(FunctionPackage *pkg, int *n);

// Non-zero when the package's help is a PDF; *pdfname (when not NULL) gets
// a newly allocated path of the PDF beside the package file.
int function_package_has_PDF_doc(FunctionPackage *pkg, char **pdfname);

// Non-zero when the package carries help for its GUI dialog.
int function_package_has_gui_help(FunctionPackage *pkg);

// (Looking functions up, their packages and the package that new
// definitions go to are in vemzo/fncall.h.)

// ---- The registry of loaded packages ------------------------------------------

// The loaded package called name, NULL when none.
FunctionPackage *get_function_package_by_name(const char *name);

// The package of the file fname, loaded when it is not yet; NULL on error.
FunctionPackage *get_function_package_by_filename(const char *fname, int *err);

// The file name of the loaded package called name (borrowed), NULL.
const char *get_function_package_path_by_name(const char *name);

// The names of the loaded packages in the order they were loaded: a new
// array (strings_array_free) of *n names, NULL when none is loaded.
char **loaded_function_package_names(int *n);

// Non-zero when a package of the file fname (or, for a name without a
// folder, a package of that file name or package name) is loaded.
int vpk_is_loaded(const char *fname);

// Non-zero when the package file fname is loaded; *version (when not NULL)
// gets a newly allocated copy of the loaded version.
int function_package_is_loaded(const char *fname, char **version);

// Drops the loaded package of the file: _by_filename keeps its functions as
// free functions, _full_by_filename deletes them too. A file not loaded is
// not an error.
void function_package_unload_by_filename(const char *fname);
void function_package_unload_full_by_filename(const char *fname);

// Drops every loaded package and its functions (the end of a session).
void function_packages_clear(void);

// Loads the package file fname (the include command; opt 0). A package of
// that file already loaded is replaced. Messages go to prn (may be NULL).
int load_XML_functions_file(const char *fname, int opt, PrintBuffer *prn);

// Reads a package file's header without loading its functions: each out
// parameter may be NULL; texts newly allocated.
int get_function_file_header(const char *fname, char **summary, char **version, char **date,
                             char **author, int *has_pdf);

// Non-zero when the package file fname declares a menu attachment; then
// *pkgname, *attach and *label (each may be NULL) get newly allocated
// texts.
int package_has_menu_attachment(const char *fname, char **pkgname, char **attach, char **label);

// Checks that a package may run: the dataset against data requirement dreq,
// the program against minimum version minver, and (when pkg is given) the
// packages it depends on being installed or loaded. 0 when all is met;
// E_DATA (2) when the data do not fit, E_PKGVERSION for a newer program,
// E_PKGINVAL for a missing dependency, with the reason as message.
int check_function_needs(const Dataset *dset, int dreq, int minver, FunctionPackage *pkg);

// Validates the package file against the installation's schema
// (functions.rng). 0 valid, 1 not (the reason as message; when verbose the
// confirmation "<file>: validated against DTD OK" goes to standard error
// too).
int validate_package_file(const char *fname, int verbose);

// ---- Writing ------------------------------------------------------------------

// Writes the package to its file name, atomically.
int function_package_write_file(FunctionPackage *pkg);

// Writes the package file fname from the .spec file of the same base name
// and the functions already defined (the makepkg command), reporting into
// prn.
int create_and_write_function_package(const char *fname, int opt, PrintBuffer *prn);

// ---- Printing -------------------------------------------------------------------

// The package file's information (header, help, functions' signatures);
// gui non-zero for the GUI's information window.
int print_function_package_info(const char *fname, int gui, PrintBuffer *prn);

// The package's sample script.
int print_function_package_sample(const char *fname, int tabwidth, PrintBuffer *prn);

// The package's code: private, then public functions, then nothing else.
int print_function_package_code(const char *fname, int tabwidth, PrintBuffer *prn);
