// Collections of sample data files and scripts found at run time, for the
// file browsers.
#include "data/datafiles.h"

#include <string>
#include <vector>

namespace {

// One folder of sample files with its description.
struct FileCollection {
  std::string path;
  std::string title;
  std::string description;
};

std::vector<FileCollection> data_collections;
std::vector<FileCollection> script_collections;

} // namespace

void destroy_file_collections(void) {
  data_collections.clear();
  data_collections.shrink_to_fit();
  script_collections.clear();
  script_collections.shrink_to_fit();
}
