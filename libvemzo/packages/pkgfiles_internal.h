// What the package-file modules share: package names, a look at a package
// file's needs without keeping it loaded, and the folder unzipper's two steps.
#pragma once

#include <string>
#include <vector>

namespace vpkg {

// True for a valid package name: an ASCII letter, then letters, digits and
// '_', 1 to 31 characters.
bool valid_package_name(const std::string &name);

// Plain-file and folder tests: is_regular follows a link at path,
// is_plain_file and is_folder never do.
bool is_regular(const std::string &path);
bool is_plain_file(const std::string &path);
bool is_folder(const std::string &path);

// The folder and the last element of path (GLib's rules).
std::string dirname_of(const std::string &path);
std::string basename_of(const std::string &path);

// The package name of a ".vpk" path (its base name without the suffix), ""
// when the path does not end in ".vpk".
std::string package_name_of(const std::string &path);

// What an install needs to know of a package file.
struct PackageLook {
  std::string name;
  int min_version = 0;
  int uses_pdf = 0;
  std::vector<std::string> data_files;
};

// Reads the package file path (loading never runs its code) into look and
// checks that this program can install it: not needing a newer program and
// its dependencies installed. The registry is left as it was. 0 or an error
// code with the message set.
int look_at_package(const std::string &path, PackageLook &look, bool check_needs);

// Makes a new private folder with a hidden name (".unpack-XXXXXX") in dir,
// its path into tmp. 0 or E_FOPEN with the message set.
int make_hidden_temp(const std::string &dir, std::string &tmp);

// Unpacks the zip into a new hidden folder inside dir (*tmpdir), the zip's
// one top folder becoming tmpdir/TOP (*top). Nothing is left on failure.
int unzip_to_temp(const char *zipname, const char *dir, std::string &tmpdir, std::string &top);

// Puts the folder src in place as dest (replacing a folder or link there
// only once src is complete) and removes the emptied tmpdir. Refuses a
// plain file at dest.
int move_folder_into_place(const std::string &src, const std::string &dest,
                           const std::string &tmpdir);

} // namespace vpkg
