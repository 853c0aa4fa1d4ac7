// Collections of sample data files and example scripts found at run time, the
// descriptions files that name their files, and the browsers' notebook pages.
#include "data/datafiles.h"

#include <vector>

namespace {

std::vector<FileCollection> collections[2];

} // namespace

void destroy_file_collections(void) {
  for (auto &list : collections) {
    list.clear();
    list.shrink_to_fit();
  }
}
