// Spreadsheet import: xlsx and ods workbooks made here with libzip, the
// Excel 97 fixture, sheet choice and offsets, dates, and broken workbooks.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/libvemzo/child_run.h"
#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "vemzo/datafiles.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// The default namespace covers the elements; the r prefix is needed for the r:id attributes that
// tie a sheet to its relationship.
const char *XL_NS =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Wraps rows in a complete worksheet. The XML declaration in front is exactly 38 characters long,
// and the document type case in broken_books drops it with substr(38), so a change here must be
// made there too.
std::string sheet_xml(const std::string &rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet ") + XL_NS +
         "><sheetData>" + rows + "</sheetData></worksheet>";
}

// A two-sheet workbook: "Info" holds a table at C3, "Data" a dated table.
Parts xlsx_parts(const std::string &data_rows) {
  // Sheet order comes from this list, while r:id says which part holds the sheet. The second sheet
  // uses rId7, so a reader that took the sheet's position for its id would not find it.
  std::string wb = std::string("<?xml version=\"1.0\"?><workbook ") + XL_NS +
                   "><sheets><sheet name=\"Info\" sheetId=\"1\" r:id=\"rId1\"/>"
                   "<sheet name=\"Data\" sheetId=\"2\" r:id=\"rId7\"/></sheets></workbook>";
  // The two targets are written in both permitted ways: the first relative to the xl folder, the
  // second absolute from the root of the package.
  std::string rels = "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"x\" Target=\"worksheets/sheet1.xml\"/>"
                     "<Relationship Id=\"rId7\" Type=\"x\" Target=\"/xl/worksheets/data.xml\"/>"
                     "</Relationships>";
  // Cells with t="s" refer to these entries by index from 0: date, gdp, North, South, a, b, notes.
  // The second is split into two formatted runs, "gd" and "p", which must be joined to give the
  // series name gdp.
  std::string sst = std::string("<?xml version=\"1.0\"?><sst ") + XL_NS +
                    "><si><t>date</t></si><si><r><t>gd</t></r><r><t>p</t></r></si>"
                    "<si><t>North</t></si><si><t>South</t></si><si><t>a</t></si>"
                    "<si><t>b</t></si><si><t>notes</t></si></sst>";
  // A cell's s attribute is an index into cellXfs. Style 1 uses the built-in date format 14 and
  // style 2 the custom format 164, so both ways of marking a number as a date are covered; style 0
  // is a plain number.
  std::string styles = std::string("<?xml version=\"1.0\"?><styleSheet ") + XL_NS +
                       "><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                       "formatCode=\"yyyy\\-mm\\-dd\"/></numFmts><cellXfs count=\"3\">"
                       "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                       "</cellXfs></styleSheet>";
  // A1 holds the stray text "notes" and row 2 is absent, so the table is only read properly when
  // two columns and two rows are skipped.
  std::string info = sheet_xml(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>6</v></c></row>"
      "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>4</v></c><c r=\"D3\" t=\"s\"><v>5</v></c></row>"
      "<row r=\"4\"><c r=\"C4\"><v>1</v></c><c r=\"D4\"><v>10</v></c></row>"
      "<row r=\"5\"><c r=\"C5\"><v>2</v></c><c r=\"D5\"><v>20</v></c></row>");
  // The part names are the keys that with_part and without_part look for. Only data.xml depends on
  // the argument; the Info sheet is the same in each book.
  return {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
          {"xl/workbook.xml", wb},
          {"xl/_rels/workbook.xml.rels", rels},
          {"xl/sharedStrings.xml", sst},
          {"xl/styles.xml", styles},
          {"xl/worksheets/sheet1.xml", info},
          {"xl/worksheets/data.xml", sheet_xml(data_rows)}};
}

// Covers several cell types at once: shared, inline and formula strings, and dates in both styles.
// Row 4 is left out and must not become an observation. "NA" stands for a missing number, -3e2
// must read as -300, and the last row has no region cell.
const char *DATA_ROWS =
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>region</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>43906</v></c><c r=\"B2\"><v>1.5</v></c>"
    "<c r=\"C2\" t=\"s\"><v>2</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" s=\"2\"><v>43907</v></c><c r=\"B3\" t=\"str\"><v>NA</v></c>"
    "<c r=\"C3\" t=\"s\"><v>3</v></c></row>"
    "<row r=\"5\"><c r=\"A5\" s=\"1\"><v>43908</v></c><c r=\"B5\"><v>-3e2</v></c></row>";

TEST(Xlsx, DatedSheetByNumber) {
  std::string path = make_test_dir("xlsx") + "/book.xlsx";
  ASSERT_TRUE(make_zip(path, xlsx_parts(DATA_ROWS)));
  char buf[FILENAME_MAX];
  g_strlcpy(buf, path.c_str(), sizeof buf);
  EXPECT_EQ(detect_filetype(buf, 0), VEMZO_FILE_XLSX);
  vemzo::DatasetPtr d(datainfo_new());
  // The first element is the count of those that follow: the sheet number, counted from 1, and
  // then the two offsets.
  int info[] = {3, 2, 0, 0};
  ASSERT_EQ(import_spreadsheet(path.c_str(), VEMZO_FILE_XLSX, info, nullptr, nullptr, d.get(), 0,
                               nullptr),
            0)
      << vemzo_errmsg_get();
  // Date-formatted serial numbers (Monday to Wednesday) give 5-day daily data.
  EXPECT_EQ(d->frequency, 5);
  EXPECT_EQ(d->structure, DS_TIME_SERIES);
  // Serial 43906 is 2020-03-16 in Excel's day count, and the last row's 43908 is two days later.
  EXPECT_STREQ(d->start_label, "2020-03-16");
  EXPECT_STREQ(d->end_label, "2020-03-18");
  // The date column supplies the observation labels, so only the other two columns become series.
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"gdp", "region"}));
  EXPECT_TRUE(same_values(series_values(d.get(), "gdp"), {1.5, NAN, -300}));
  int r = current_series_index(d.get(), "region");
  ASSERT_TRUE(is_string_valued(d.get(), r));
  EXPECT_STREQ(series_get_string_for_obs(d.get(), r, 1), "South");
  // Row 5 has no C cell, which leaves the last observation without a string.
  EXPECT_EQ(series_get_string_for_obs(d.get(), r, 2), nullptr);
}

TEST(Xlsx, SheetByNameWithOffsetsAndSheetList) {
  std::string path = make_test_dir("xlsx") + "/book.xlsx";
  ASSERT_TRUE(make_zip(path, xlsx_parts(DATA_ROWS)));
  char **names = nullptr;
  int n = 0;
  ASSERT_EQ(spreadsheet_sheet_names(path.c_str(), VEMZO_FILE_XLSX, &names, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(names[0], "Info");
  EXPECT_STREQ(names[1], "Data");
  // The caller owns the list of names and has to free it with its count.
  strings_array_free(names, n);
  vemzo::DatasetPtr d(datainfo_new());
  // Sheet number 0 leaves the choice to the name passed along with it; the two offsets of 2 lead
  // to the table at C3.
  int info[] = {3, 0, 2, 2};
  char sheet[] = "Info";
  ASSERT_EQ(xlsx_get_data(path.c_str(), info, sheet, d.get(), 0, nullptr, nullptr), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(same_values(series_values(d.get(), "b"), {10, 20}));
  EXPECT_EQ(info[1], 1); // the sheet read, for the "open ... --sheet" record
  EXPECT_EQ(d->structure, DS_CROSS_SECTION);
}

// One row of the table of bad workbooks. The message is a fragment that must occur somewhere in
// the error text, not the whole text.
struct BrokenBook {
  const char *what;
  Parts parts; // empty: a text file instead of a zip
  int sheet;
  const char *message;
};

class BrokenXlsx : public ::testing::TestWithParam<BrokenBook> {};

TEST_P(BrokenXlsx, ClearErrorAndDatasetUntouched) {
  const BrokenBook &b = GetParam();
  std::string path = make_test_dir("badxlsx") + "/bad.xlsx";
  if (b.parts.empty()) {
    ASSERT_TRUE(write_text_file(path, "a,b\n1,2\n"));
  } else {
    ASSERT_TRUE(make_zip(path, b.parts));
  }
  // Starts with 2 series and 3 observations, so the closing checks can tell an untouched dataset
  // from one that was cleared or partly filled.
  vemzo::DatasetPtr d(create_new_dataset(2, 3, 0));
  int info[] = {3, b.sheet, 0, 0};
  int err = import_spreadsheet(path.c_str(), VEMZO_FILE_XLSX, info, nullptr, nullptr, d.get(), 0,
                               nullptr);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(b.message), std::string::npos)
      << b.what << ": " << vemzo_errmsg_get();
  EXPECT_EQ(d->series_count, 2);
  EXPECT_EQ(d->obs_count, 3);
}

// Works on its own copy of the parts and returns it with one text replaced. A name that matches
// nothing gives the book back unchanged, so a misspelt name would leave the case testing an intact
// workbook.
Parts with_part(Parts p, const std::string &name, const std::string &text) {
  for (auto &e : p) {
    if (e.first == name) {
      e.second = text;
    }
  }
  return p;
}

// Like with_part, it changes only its copy, and a name that is not found removes nothing.
Parts without_part(Parts p, const std::string &name) {
  std::erase_if(p, [&](const auto &e) { return e.first == name; });
  return p;
}

// Each case but the first starts from the good workbook and changes at most one thing, so the
// error can be pinned to it. Index 99 lies past the seven shared strings, and sheet 5 past the two
// sheets. The text "n/k" is refused with its cell name, whereas "NA" in the same column counts as
// missing. Cases that damage data.xml ask for sheet 2, because Info would still read well.
const BrokenBook broken_books[] = {
    {"not a zip", {}, 1, "bad.xlsx: not a valid workbook"},
    {"no workbook part", without_part(xlsx_parts(DATA_ROWS), "xl/workbook.xml"), 1,
     "xl/workbook.xml is missing"},
    {"sheet XML cut short",
     with_part(xlsx_parts(DATA_ROWS), "xl/worksheets/data.xml",
               sheet_xml(DATA_ROWS).substr(0, 200)),
     2, "is not well-formed XML"},
    {"a text in a numeric column",
     with_part(xlsx_parts(DATA_ROWS), "xl/worksheets/data.xml",
               sheet_xml(std::string(DATA_ROWS) +
                         "<row r=\"6\"><c r=\"A6\" s=\"1\"><v>43909</v></c>"
                         "<c r=\"B6\" t=\"inlineStr\"><is><t>n/k</t></is></c></row>")),
     2, "cell B6: \"n/k\" is not a number"},
    {"a shared string that does not exist",
     with_part(xlsx_parts(DATA_ROWS), "xl/worksheets/data.xml",
               sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c></row>")),
     2, "bad shared-string index"},
    {"no such sheet", xlsx_parts(DATA_ROWS), 5, "there is no sheet 5"},
    {"an empty sheet", with_part(xlsx_parts(DATA_ROWS), "xl/worksheets/data.xml", sheet_xml("")), 2,
     "the sheet holds no data"},
    // A few hundred bytes that would expand to gigabytes if entities were
    // expanded: refused at the declaration.
    {"entities in the shared strings",
     with_part(xlsx_parts(DATA_ROWS), "xl/sharedStrings.xml",
               std::string("<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><sst ") +
                   XL_NS + "><si><t>&c;</t></si></sst>"),
     2, "the part xl/sharedStrings.xml is refused: document type declarations"},
    {"a declaration in the sheet",
     with_part(xlsx_parts(DATA_ROWS), "xl/worksheets/data.xml",
               "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" +
                   sheet_xml(DATA_ROWS).substr(38)),
     2, "the part xl/worksheets/data.xml is refused: document type declarations"},
};

// Makes one test of each row, so a case added to broken_books runs without further changes.
INSTANTIATE_TEST_SUITE_P(Table, BrokenXlsx, ::testing::ValuesIn(broken_books));

// ---- ods -------------------------------------------------------------------------

std::string ods_content(const std::string &rows) {
  // The sheet with data is the second one, after an empty sheet, so tests select it by number 2 or
  // by the name Quarters. The XML declaration is again 38 characters, which the document type case
  // below cuts off.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
         "<office:body><office:spreadsheet>"
         "<table:table table:name=\"Empty\"/>"
         "<table:table table:name=\"Quarters\">" +
         rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// The text goes into the XML as it is, so it must not contain characters such as & or <.
std::string ods_string(const std::string &s) {
  return "<table:table-cell office:value-type=\"string\"><text:p>" + s +
         "</text:p></table:table-cell>";
}

// The repeat attribute is written only for counts above 1. ods_float("2", 2) thus makes one cell
// element that stands for two neighbouring columns, both holding 2.
std::string ods_float(const std::string &v, int repeat = 1) {
  std::string rep =
      repeat > 1 ? " table:number-columns-repeated=\"" + std::to_string(repeat) + "\"" : "";
  return "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"" + rep +
         "><text:p>" + v + "</text:p></table:table-cell>";
}

TEST(Ods, QuarterlySheetWithRepeatedCellsAndRows) {
  std::string rows;
  // The first quarter gives x and y in one repeated cell, followed by 1000 empty cells that must
  // not turn into columns. The second quarter has an empty cell for y. The huge block of blank
  // rows comes before the third quarter, so a reader that stopped at the first blank row would
  // lose it.
  rows = "<table:table-row>" + ods_string("obs") + ods_string("x") + ods_string("y") +
         "</table:table-row>"
         "<table:table-row>" +
         ods_string("1990Q1") + ods_float("2", 2) +
         "<table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
         "<table:table-row>" +
         ods_string("1990Q2") + ods_float("3") +
         "<table:table-cell/></table:table-row>"
         "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
         "table:number-columns-repeated=\"1024\"/></table:table-row>"
         "<table:table-row>" +
         ods_string("1990Q3") + ods_float("4.5") + ods_float("1e3") + "</table:table-row>";
  std::string path = make_test_dir("ods") + "/q.ods";
  // Empty rows repeated a million times sit between the second and third
  // quarter; they are skipped like blank lines.
  ASSERT_TRUE(make_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                              {"content.xml", ods_content(rows)}}));
  char buf[FILENAME_MAX];
  g_strlcpy(buf, path.c_str(), sizeof buf);
  EXPECT_EQ(detect_filetype(buf, 0), VEMZO_FILE_ODS);
  vemzo::DatasetPtr d(datainfo_new());
  int info[] = {3, 2, 0, 0};
  ASSERT_EQ(ods_get_data(path.c_str(), info, nullptr, d.get(), 0, nullptr, nullptr), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(d->frequency, 4);
  EXPECT_STREQ(d->start_label, "1990:1");
  EXPECT_STREQ(d->end_label, "1990:3");
  EXPECT_TRUE(same_values(series_values(d.get(), "x"), {2, 3, 4.5}));
  // The 2 comes from the repeated cell, the gap from the empty one, and 1e3 is read as 1000.
  EXPECT_TRUE(same_values(series_values(d.get(), "y"), {2, NAN, 1000}));
}

TEST(Ods, RepeatedDataRowsAreCopies) {
  std::string rows = "<table:table-row>" + ods_string("a") + ods_string("b") +
                     "</table:table-row><table:table-row table:number-rows-repeated=\"3\">" +
                     ods_float("7") + ods_float("8") + "</table:table-row>";
  std::string path = make_test_dir("ods") + "/r.ods";
  ASSERT_TRUE(make_zip(path, {{"content.xml", ods_content(rows)}}));
  vemzo::DatasetPtr d(datainfo_new());
  char sheet[] = "Quarters";
  // With no info list, the name alone selects the sheet.
  ASSERT_EQ(import_spreadsheet(path.c_str(), VEMZO_FILE_ODS, nullptr, sheet, nullptr, d.get(), 0,
                               nullptr),
            0)
      << vemzo_errmsg_get();
  EXPECT_TRUE(same_values(series_values(d.get(), "b"), {8, 8, 8}));
}

// The 16 repeated columns times 100 million rows make 1.6 billion cells, or 12.8 GB if each were
// held as a double. The import must refuse on the counts instead of trying to store the copies.
TEST(Ods, RepeatCountsCannotFillTheMemory) {
  // A tiny file that asks for 100 million copies of a row with data.
  std::string rows = "<table:table-row table:number-rows-repeated=\"100000000\">" +
                     ods_float("1", 16) + "</table:table-row>";
  std::string path = make_test_dir("ods") + "/bomb.ods";
  ASSERT_TRUE(make_zip(path, {{"content.xml", ods_content(rows)}}));
  vemzo::DatasetPtr d(datainfo_new());
  int info[] = {3, 2, 0, 0};
  EXPECT_EQ(
      import_spreadsheet(path.c_str(), VEMZO_FILE_ODS, info, nullptr, nullptr, d.get(), 0, nullptr),
      E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("the sheet is too large"), std::string::npos);
}

TEST(Ods, DeclarationsAndOversizedContentAreRefusedBeforeParsing) {
  std::string dir = make_test_dir("odshostile");
  const char *mime = "application/vnd.oasis.opendocument.spreadsheet";
  std::string rows = "<table:table-row>" + ods_float("1") + "</table:table-row>";
  // The good content loses its 38-character declaration and gets a new start with a document type.
  // The entity m would expand to only 24 characters, so it is the declaration that gets this file
  // refused and not its size.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE office:document-content ["
                       "<!ENTITY l \"lol\"><!ENTITY m \"&l;&l;&l;&l;&l;&l;&l;&l;\">]>" +
                       ods_content(rows).substr(38);
  // Past the 128 MiB a part may unpack to; it deflates to little.
  std::string big = ods_content(std::string(129u << 20, ' ') + rows);
  // 129 MiB is 135266304 bytes, and the markup is added to that. The message therefore checks only
  // the leading digits 135266, which hold as long as the markup stays below 696 bytes.
  struct Case {
    const char *what;
    std::string content;
    const char *message;
  } cases[] = {
      {"entities", laughs, "hostile.ods: the part content.xml is refused: document type"},
      {"129 MiB of content", big, "hostile.ods: the part content.xml unpacks to 135266"},
  };
  for (const auto &c : cases) {
    // Both cases write to the same path, so the second archive has to replace the first.
    std::string path = dir + "/hostile.ods";
    ASSERT_TRUE(make_zip(path, {{"mimetype", mime}, {"content.xml", c.content}})) << c.what;
    vemzo::DatasetPtr d(datainfo_new());
    EXPECT_EQ(import_spreadsheet(path.c_str(), VEMZO_FILE_ODS, nullptr, nullptr, nullptr, d.get(),
                                 0, nullptr),
              E_DATA)
        << c.what;
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(c.message), std::string::npos)
        << c.what << ": " << vemzo_errmsg_get();
    EXPECT_FALSE(dataset_has_data(d.get()));
  }
}

TEST(Ods, RowsAreReadAsAStream) {
  // 40 MiB of content: parsed as one tree it would take ten times that.
  std::string row = "<table:table-row>" + ods_float("1.5") + ods_float("2") + "</table:table-row>";
  std::string rows = "<table:table-row>" + ods_string("a") + ods_string("b") + "</table:table-row>";
  // Counts the data rows only. The header row is already in the text, so n is the number of
  // observations to expect.
  size_t n = 0;
  while (rows.size() < (40u << 20)) {
    rows += row;
    n++;
  }
  std::string path = make_test_dir("odsstream") + "/rows.ods";
  ASSERT_TRUE(make_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                              {"content.xml", ods_content(rows)}}));
  // Does one whole import and frees the dataset again, so it can run both here and in the child
  // process and returns nothing but success or failure.
  auto read = [&]() {
    Dataset *d = datainfo_new();
    int info[] = {3, 2, 0, 0};
    int err =
        import_spreadsheet(path.c_str(), VEMZO_FILE_ODS, info, nullptr, nullptr, d, 0, nullptr);
    // The order matters: the values are looked at only once the error code and both counts are
    // right, so the index n - 1 is in range. The three series are the constant, a and b, and the
    // checks touch the last row and the first.
    bool ok = err == 0 && d->obs_count == static_cast<int>(n) && d->series_count == 3 &&
              d->values[1][n - 1] == 1.5 && d->values[2][0] == 2;
    destroy_dataset(d);
    return ok;
  };
  // Runs in this process first, so the result is checked, with its error message, even where
  // memory cannot be measured.
  ASSERT_TRUE(read()) << vemzo_errmsg_get();
  if (!memory_checks_possible) {
    GTEST_SKIP() << "peak memory is not measured under the sanitizers";
  }
  // A child that does nothing gives the starting level; taking it away leaves what the import
  // itself adds to the peak.
  ChildResult base = run_in_child([] { return 0; });
  ChildResult r = run_in_child([&] { return read() ? 0 : 1; });
  // Without this check, an import that failed early would use little memory and seem to meet the
  // limit.
  ASSERT_EQ(r.status, 0);
  // The peaks are in kB, so dividing by 1024 gives MiB. The limit of 160 is four times the size of
  // the content.
  EXPECT_LT((r.peak_kb - base.peak_kb) / 1024, 160) << "MB for 40 MiB of content";
}

TEST(Ods, MissingContentIsReported) {
  std::string path = make_test_dir("ods") + "/bad.ods";
  // The archive is a valid zip holding only the mimetype entry, so the error must come from
  // looking for the content and not from opening the file.
  ASSERT_TRUE(make_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}));
  vemzo::DatasetPtr d(datainfo_new());
  EXPECT_EQ(import_spreadsheet(path.c_str(), VEMZO_FILE_ODS, nullptr, nullptr, nullptr, d.get(), 0,
                               nullptr),
            E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("content.xml is missing"), std::string::npos);
  EXPECT_FALSE(dataset_has_data(d.get()));
}

// ---- xls (fixture made by make_xls.sh) --------------------------------------------

TEST(Xls, FixtureReadsAsFiveDayData) {
  std::string path = fixture_path("datafiles/daily5.xls");
  char buf[FILENAME_MAX];
  g_strlcpy(buf, path.c_str(), sizeof buf);
  EXPECT_EQ(detect_filetype(buf, 0), VEMZO_FILE_XLS);
  vemzo::DatasetPtr d(datainfo_new());
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  int err = xls_get_data(path.c_str(), nullptr, nullptr, d.get(), 0, prn, nullptr);
  // The report is copied before the print buffer is destroyed. The buffer is freed ahead of the
  // first ASSERT, which would otherwise leave the test without releasing it.
  std::string report = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  EXPECT_EQ(d->frequency, 5) << report;
  EXPECT_STREQ(d->start_label, "2020-03-16");
  EXPECT_STREQ(d->end_label, "2020-03-23");
  // From Monday the 16th to Monday the 23rd there are six weekdays; the weekend between them takes
  // up no observations.
  EXPECT_EQ(d->obs_count, 6);
  EXPECT_TRUE(same_values(series_values(d.get(), "gdp"), {1.5, 2.25, NAN, 4, 5.5, 6}));
  int r = current_series_index(d.get(), "region");
  ASSERT_GT(r, 0);
  // Index 4 is the fifth observation, Friday the 20th.
  EXPECT_STREQ(series_get_string_for_obs(d.get(), r, 4), "West");
}

TEST(Xls, NotAWorkbook) {
  std::string path = make_test_dir("xls") + "/fake.xls";
  ASSERT_TRUE(write_text_file(path, "this is not a workbook"));
  vemzo::DatasetPtr d(datainfo_new());
  EXPECT_EQ(xls_get_data(path.c_str(), nullptr, nullptr, d.get(), 0, nullptr, nullptr), E_DATA);
  // The exact wording is left open, but the message must name the file.
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("fake.xls"), std::string::npos);
}

} // namespace
