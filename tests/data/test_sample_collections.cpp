// The program's own sample-data and example-script collections as the
// browsers find and read them: both are titled "Vemzo", come first, and every
// file line of their descriptions files is a row with its third column.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/libvemzo.h>

#include "data/datafiles.h"
#include "tests/support/test_support.h"

TEST(OwnCollections, FoundFirstAndEveryLineIsARow) {
  // the build-tree installation folder (the source tree's share/)
  std::string home = vemzo_home();
  destroy_file_collections();
  struct {
    int kind;
    std::string folder, descfile, suffix;
  } kinds[] = {{COLL_DATA, home + "data/vemzo", "descriptions", ".vmd"},
               {COLL_SCRIPTS, home + "scripts/vemzo", "vs_descriptions", ".inp"}};
  for (const auto &k : kinds) {
    ASSERT_GE(build_file_collections(k.kind), 1) << vemzo_errmsg_get();
    const FileCollection &own = file_collections(k.kind).front();
    EXPECT_EQ(own.title, "Vemzo");
    EXPECT_EQ(own.kind, k.kind);
    EXPECT_EQ(own.path, k.folder);
    EXPECT_EQ(own.descfile, k.descfile);

    std::string text;
    ASSERT_TRUE(read_text_file(k.folder + "/" + k.descfile, text));
    std::istringstream in(text);
    std::string line, first;
    std::getline(in, first);
    std::string title;
    EXPECT_TRUE(parse_collection_title(first.c_str(), title));
    EXPECT_EQ(title, "Vemzo");
    int rows = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') {
        continue;
      }
      std::string name, summary, third;
      EXPECT_EQ(parse_description_line(line.c_str(), name, summary, third), 3) << line;
      // names are given without their extension, and the file is there
      EXPECT_EQ(strip_extension(name), name);
      EXPECT_TRUE(g_file_test(full_path(k.folder, name + k.suffix).c_str(), G_FILE_TEST_IS_REGULAR))
          << name;
      EXPECT_FALSE(third.empty()) << name;
      rows++;
    }
    EXPECT_GE(rows, 8);
  }
  destroy_file_collections();
}
