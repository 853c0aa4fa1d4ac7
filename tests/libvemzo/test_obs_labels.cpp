// Observation labels are kept whole: read from a file, held in the dataset,
// written by every store format and read back; only a label longer than the
// dataset holds is cut, at a character boundary, with a note.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <zip.h>

#include <vemzo/csvfile.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"

namespace {

std::string label_of(const Dataset *d, int t) {
  return d->obs_markers != nullptr ? d->obs_markers[t] : "";
}

// Labels of 15, 16, 60 and 127 bytes, one of them with two-byte characters.
std::vector<std::string> long_labels() {
  std::string e_acute = "\xc3\xa9"; // é, two bytes
  std::string accented;
  while (accented.size() + 2 <= 100) {
    accented += e_acute;
  }
  return {"Fifteen-bytes-1", "Sixteen-bytes-12",
          "Democratic Republic of Sao Tome and Principe, central bank", std::string(127, 'L'),
          "Soci" + accented + "t\xc3\xa9"};
}

} // namespace

TEST(ObservationLabels, LongLabelsSurviveEveryStoreFormat) {
  std::vector<std::string> labels = long_labels();
  std::string dir = make_test_dir("labels");
  std::string csv = dir + "/in.csv";
  std::string text = "obs,x\n";
  for (size_t t = 0; t < labels.size(); t++) {
    text += "\"" + labels[t] + "\"," + std::to_string(t + 1) + "\n";
  }
  ASSERT_TRUE(write_text_file(csv, text));
  vemzo::DatasetPtr in(datainfo_new());
  PrintBuffer *notes = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(import_csv(csv.c_str(), in.get(), 0, notes), 0) << vemzo_errmsg_get();
  std::string said = vemzo_print_get_buffer(notes) ? vemzo_print_get_buffer(notes) : "";
  vemzo_print_destroy(notes);
  EXPECT_EQ(said.find("were cut"), std::string::npos) << said;
  ASSERT_EQ(in->obs_count, static_cast<int>(labels.size()));
  for (size_t t = 0; t < labels.size(); t++) {
    EXPECT_EQ(label_of(in.get(), static_cast<int>(t)), labels[t]) << "as read, row " << t + 1;
  }

  struct Format {
    const char *suffix;
    OptionFlags opt;
  } formats[] = {{".vmd", 0}, {".vmd", vemzo_opt('Z')}, {".vmdb", 0}, {".csv", 0}};
  for (const Format &f : formats) {
    std::string out = dir + "/out" + std::to_string(f.opt) + f.suffix;
    ASSERT_EQ(write_data(out.c_str(), nullptr, in.get(), f.opt, 1), 0) << out << vemzo_errmsg_get();
    vemzo::DatasetPtr back(datainfo_new());
    ASSERT_EQ(vemzo_seek_data(out.c_str(), back.get(), 0, nullptr), 0) << out << vemzo_errmsg_get();
    ASSERT_EQ(back->obs_count, static_cast<int>(labels.size())) << out;
    for (size_t t = 0; t < labels.size(); t++) {
      EXPECT_EQ(label_of(back.get(), static_cast<int>(t)), labels[t]) << out << " row " << t + 1;
    }
  }
}

TEST(ObservationLabels, OnlyWhatDoesNotFitIsCutAtACharacterBoundary) {
  vemzo::DatasetPtr d(create_new_dataset(1, 3, 1));
  // 127 bytes fit whole.
  std::string fits(127, 'a');
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 0, fits.c_str()), 0);
  EXPECT_EQ(label_of(d.get(), 0), fits);
  // 126 ASCII bytes and then a two-byte character: the character would end
  // past the room, so it goes whole.
  std::string over = std::string(126, 'b') + "\xc3\xa9" + "tail";
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 1, over.c_str()), 0);
  EXPECT_EQ(label_of(d.get(), 1), std::string(126, 'b'));
  EXPECT_TRUE(g_utf8_validate(d->obs_markers[1], -1, nullptr));
  // A caller's small buffer gets a display copy cut at a boundary; the
  // dataset's label stays whole.
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 2, "\xc3\xa9\xc3\xa9\xc3\xa9"), 0);
  char obs[OBSLEN];
  EXPECT_STREQ(get_obs_string(obs, 2, d.get()), "\xc3\xa9\xc3\xa9\xc3\xa9");

  std::string dir = make_test_dir("cutlabels");
  std::string csv = dir + "/long.csv";
  ASSERT_TRUE(write_text_file(csv, "obs,x\n\"" + std::string(200, 'c') + "\",1\nshort,2\n"));
  vemzo::DatasetPtr in(datainfo_new());
  PrintBuffer *notes = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(import_csv(csv.c_str(), in.get(), 0, notes), 0) << vemzo_errmsg_get();
  std::string said = vemzo_print_get_buffer(notes) ? vemzo_print_get_buffer(notes) : "";
  vemzo_print_destroy(notes);
  EXPECT_EQ(label_of(in.get(), 0), std::string(127, 'c'));
  EXPECT_NE(said.find("1 observation labels were cut to 127 bytes"), std::string::npos) << said;
}

TEST(ObservationLabels, BinaryFilesWithFixedMarkerRecordsAreStillRead) {
  // A file as earlier versions wrote it: markers.bin in records of 16 bytes.
  vemzo::DatasetPtr d(create_new_dataset(2, 3, 1));
  const char *names[] = {"Oslo", "Bergen", "Trondheim-city"};
  for (int t = 0; t < 3; t++) {
    d->values[1][t] = t;
    ASSERT_EQ(dataset_set_obs_marker(d.get(), t, names[t]), 0);
  }
  std::string path = make_test_dir("oldvmdb") + "/old.vmdb";
  ASSERT_EQ(write_data(path.c_str(), nullptr, d.get(), 0, 1), 0) << vemzo_errmsg_get();
  std::string records(3 * 16, '\0');
  for (int t = 0; t < 3; t++) {
    records.replace(static_cast<size_t>(t) * 16, strlen(names[t]), names[t]);
  }
  int zerr = 0;
  zip_t *za = zip_open(path.c_str(), 0, &zerr);
  ASSERT_NE(za, nullptr);
  zip_source_t *src = zip_source_buffer(za, records.data(), records.size(), 0);
  ASSERT_NE(src, nullptr);
  ASSERT_GE(zip_file_add(za, "markers.bin", src, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(za), 0);

  vemzo::DatasetPtr back(datainfo_new());
  ASSERT_EQ(vemzo_seek_data(path.c_str(), back.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  ASSERT_EQ(back->obs_count, 3);
  for (int t = 0; t < 3; t++) {
    EXPECT_EQ(label_of(back.get(), t), names[t]);
  }
}
