// Function packages on disk: the folders searched for packages, databases and
// data collections, the user's install folder, the zip form of a package,
// unpacking zips from outside, installing from a local file and removing an
// installed package.
#pragma once

#include <vemzo/command.h>

struct PrintBuffer;
struct Bundle;

// Kinds of folder get_plausible_search_dirs lists.
enum SearchDirKind {
  DATA_SEARCH = 0,  // sample-data collections ("data")
  DB_SEARCH = 1,    // native databases ("db")
  FUNCS_SEARCH = 2, // function packages ("functions")
  SCRIPT_SEARCH = 3 // example-script collections ("scripts")
};

// The folders searched for files of the given kind, each ending in '/', in
// this order: the user's folder under the XDG data dir ($XDG_DATA_HOME/vemzo/,
// where packages are installed), the dot directory's, and the installation's
// (vemzo_home), so a user's newer copy shadows the one that came with the
// program. Each is named after the kind ("functions" for packages, "db" for
// databases...) and listed once even when two places coincide; folders that
// do not exist are listed too (callers skip those they cannot open). The
// caller frees the array with strings_array_free (array, *n_dirs). NULL with
// *n_dirs = 0 and the message set for an unknown kind.
char **get_plausible_search_dirs(int kind, int *n_dirs);

// Where vemzo_function_package_get_path may look.
enum PkgFindWhere {
  PKG_FIND_ANY = 0,     // a folder of its own or loose in a folder
  PKG_FIND_SUBDIR = 1,  // only NAME/NAME.vpk in a "functions" folder
  PKG_FIND_TOPLEVEL = 2 // only NAME.vpk lying loose in a "functions" folder
};

// The path of the installed package named name (without ".vpk"), looked for
// in the package folders of get_plausible_search_dirs (FUNCS_SEARCH) in their
// order; in each folder its own sub-folder comes before a loose file. A new
// string (g_free), or NULL when it is not installed (or name is not a valid
// package name) and no error message is set.
char *vemzo_function_package_get_path(const char *name, int where);

// The folder packages are installed into, ending in '/': the "functions"
// folder of the user's XDG data dir ($XDG_DATA_HOME/vemzo/functions/), made
// 0700 the first time it is asked for when it is missing (a folder linked
// elsewhere serves). Read from the environment at each call; the text stays
// valid until the next call. NULL (message set) when it cannot be made.
const char *vemzo_package_install_path(void);

// 0 when the user may write at path: an existing folder or file the caller
// may write, or, for a path that does not exist, its folder. The mode bits
// are read against the caller's uid, so a read-only file or folder counts as
// such for root too. Otherwise E_FOPEN with the message set.
int vemzo_write_access(const char *path);

// Deletes the installed package file path (a ".vpk"). When the package lives
// in a folder of its own (NAME/NAME.vpk inside a "functions" folder) the
// whole folder goes (its data files, PDF help and examples with it), without
// following links. The package is unloaded first when it is loaded. 0, or an
// error code with the message set (nothing is removed for a path that is not
// a ".vpk" file).
int delete_function_package(const char *path);

// Whether the package file path must travel as a zip: nonzero when it has PDF
// help or data files. *uses_pdf gets 1 for PDF help, *datafiles a new array of
// the data files' names (strings_array_free; NULL when none) and *n_files its
// count; any of the three may be NULL. 0 on a read error (message set).
int package_needs_zipping(const char *path, int *uses_pdf, char ***datafiles, int *n_files);

// Makes the zip form of the package file vpkpath: one top folder named after
// the package holding NAME.vpk, NAME.pdf when uses_pdf (taken beside the
// package or from its "doc" sub-folder) and the n_files data files (names
// relative to the package's folder, no ".." parts), and the "examples"
// folder when the package folder holds one. It is written to dest when given,
// else into the dot directory as NAME.zip, whose path then goes into *zipname
// (g_free; may be NULL when dest is given); with neither, E_INVARG. The zip
// is written atomically. opt may hold vemzo_opt('G') (report lines carry the
// <@ok> and <@fail> marks); another option bit is refused. A line per member
// and the outcome are printed to prn (may be NULL). 0 or an error code.
int package_make_zipfile(const char *vpkpath, int uses_pdf, char **datafiles, int n_files,
                         char **zipname, const char *dest, OptionFlags opt, PrintBuffer *prn);

// Unpacks the zip file zipname into the existing folder dirname. The zip must
// hold exactly one top folder, whose name is a plain name (letters, digits,
// '_', '-' and '.', not starting with '.'); it lands as dirname/TOP, replacing
// one there before only once everything is unpacked. Before anything is
// inflated every member is checked as session files are: absolute names,
// "..", backslashes, links and other special members, duplicates, more
// entries or bytes than allowed and impossible declared sizes are refused,
// and nothing is left on failure. 0, or an error code with the message set.
int vemzo_unzip_into(const char *zipname, const char *dirname);

// Unpacks the local collection at path (sample data, scripts or add-ons)
// into the folder that holds it. A ".zip" goes through vemzo_unzip_into; a
// gzip-compressed tar (".tar.gz", ".tgz") may hold several top folders (plain
// names), each put in place, replacing one of that name, only once the whole
// archive has been unpacked into a hidden temporary folder beside them. Tar
// members are checked as zip members are: names, plain files and folders
// only (links, devices and other kinds refused), duplicates, the sizes and
// counts allowed, header checksums. Nothing is left on failure. 0, or an
// error code with the message set.
int unpack_files_collection(const char *path);

// The sample script of the package pkgname (a name without ".vpk"): the
// loaded package of that name, else the installed one, which is then loaded
// (loading runs none of its code) so the sample can call it. *text gets a
// new copy (g_free). 0, or an error code with the message set (E_DATA for a
// package without a sample, E_FOPEN for one that is not installed).
int grab_package_sample(const char *pkgname, char **text);

// Installs the local package file path (a ".vpk" or the zip form) into the
// install folder: a ".vpk" is copied there as NAME.vpk, or into NAME/ when a
// folder of that name is installed already; one with data files or PDF help
// is installed as NAME/ holding them (built aside and put in place whole);
// a zip is unpacked as NAME/ (it must hold NAME/NAME.vpk). The
// package is read and checked first (a valid package, not needing a newer
// program, its dependencies installed): a refused package writes nothing.
// A loaded copy of an older install is unloaded. "Installed NAME" or, with
// vemzo_opt('V'), its path too is printed to prn unless vemzo_opt('Q'). When report is not
// NULL it receives a new bundle (vemzo_bundle_destroy) with "filename" (the
// installed .vpk), "pkgname", "zipfile" (1 for a zip), "binpkg" (0) and
// "scripts" (0). 0 or an error code with the message set.
int install_function_package(const char *path, OptionFlags opt, PrintBuffer *prn, Bundle **report);
