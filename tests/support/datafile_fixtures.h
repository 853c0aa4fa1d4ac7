// Small data files of the formats that vemzo reads but does not write
// (workbooks, SPSS and SAS files), each holding one series x (X for SAS)
// with the values X_VALUES. Tests that include this link libzip, zlib and
// ReadStat.
#pragma once

#include <cstdio>
#include <string>

#include <readstat.h>
#include <zlib.h>

#include <vemzo/datafiles.h>

#include "tests/support/zip_fixture.h"

// The values every fixture holds in its series x (or X, for SAS).
inline const double X_VALUES[] = {1.5, 2, -3};

// Puts the heading x in A1 and the values below it in column A of a single sheet. The result is
// make_zip's, so false means that the archive was not made.
inline bool make_xlsx(const std::string &path) {
  // Both XML parts use this string. The r prefix has to be declared for the r:id attribute of the
  // sheet element.
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships\"";
  // An inlineStr cell holds its text itself, so the archive needs no shared string table.
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
  for (int i = 0; i < 3; i++) {
    // Row 1 is the heading and sheet rows count from 1, so i = 0 gives cell A2 with the text
    // 1.500000.
    std::string r = std::to_string(i + 2);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(X_VALUES[i]) +
            "</v></c></row>";
  }
  return make_zip(
      path, {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
             {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook " + ns +
                                     "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                     "</sheets></workbook>"},
             {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet " + ns +
                                              "><sheetData>" + rows + "</sheetData></worksheet>"}});
}

inline bool make_ods(const std::string &path) {
  // A float cell carries its number in office:value and repeats it as displayed text; a string
  // cell has the text alone.
  auto cell = [](const std::string &type, const std::string &v) {
    return "<table:table-cell office:value-type=\"" + type + "\"" +
           (type == "float" ? " office:value=\"" + v + "\"" : "") + "><text:p>" + v +
           "</text:p></table:table-cell>";
  };
  std::string rows = "<table:table-row>" + cell("string", "x") + "</table:table-row>";
  for (double x : X_VALUES)
    rows += "<table:table-row>" + cell("float", std::to_string(x)) + "</table:table-row>";
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table table:name=\"S\">" +
      rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
  // The OpenDocument format wants mimetype as the first entry of the package, so keep it ahead of
  // the content.
  return make_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                         {"content.xml", content}});
}

// This format is one gzip-compressed XML document, so zlib writes it and no archive is built.
inline bool make_gnumeric(const std::string &path) {
  // Rows and columns count from 0 here, unlike in the xlsx fixture: the heading is row 0 and value
  // i goes to row i + 1.
  std::string cells = "<gnm:Cell Row=\"0\" Col=\"0\" ValueType=\"60\">x</gnm:Cell>";
  for (int i = 0; i < 3; i++)
    cells += "<gnm:Cell Row=\"" + std::to_string(i + 1) + "\" Col=\"0\" ValueType=\"40\">" +
             std::to_string(X_VALUES[i]) + "</gnm:Cell>";
  std::string xml = "<?xml version=\"1.0\"?><gnm:Workbook "
                    "xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\"><gnm:Sheets><gnm:Sheet>"
                    "<gnm:Name>S</gnm:Name><gnm:Cells>" +
                    cells + "</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>";
  gzFile gz = gzopen(path.c_str(), "wb");
  if (gz == nullptr)
    return false;
  // gzwrite returns the count of uncompressed bytes taken, so anything but the full size is a
  // failure.
  bool ok =
      gzwrite(gz, xml.data(), static_cast<unsigned>(xml.size())) == static_cast<int>(xml.size());
  // gzclose stands first so that the file is closed even after a failed write; it also flushes, so
  // its own result counts.
  return gzclose(gz) == Z_OK && ok;
}

// ReadStat hands over each block of output here; ctx is the FILE pointer given to the
// readstat_begin_writing call.
inline ssize_t readstat_to_file(const void *data, size_t len, void *ctx) {
  return static_cast<ssize_t>(fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

// SPSS (.sav) and SAS (.xpt, .sas7bdat) files through ReadStat's writer (its
// SPSS portable writer crashes on the simplest file, so .por has no fixture).
inline bool make_readstat(const std::string &path, int ftype) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr)
    return false;
  readstat_writer_t *w = readstat_writer_init();
  readstat_set_data_writer(w, readstat_to_file);
  // The SAS fixtures name the series X and the SPSS one x, so a test must look for the name that
  // fits the type.
  bool sas = ftype == VEMZO_FILE_XPORT || ftype == VEMZO_FILE_SAS7BDAT;
  readstat_variable_t *v = readstat_add_variable(w, sas ? "X" : "x", READSTAT_TYPE_DOUBLE, 0);
  readstat_error_t e = READSTAT_OK;
  switch (ftype) {
  case VEMZO_FILE_SAV:
    e = readstat_begin_writing_sav(w, fp, 3);
    break;
  case VEMZO_FILE_XPORT:
    e = readstat_begin_writing_xport(w, fp, 3);
    break;
  // Every type other than SAV and XPORT is written as sas7bdat.
  default:
    e = readstat_begin_writing_sas7bdat(w, fp, 3);
  }
  // The 3 rows must match the row count announced when writing began. The first error ends the
  // loop and is kept in e for the result.
  for (int i = 0; e == READSTAT_OK && i < 3; i++) {
    readstat_begin_row(w);
    readstat_insert_double_value(w, v, X_VALUES[i]);
    e = readstat_end_row(w);
  }
  if (e == READSTAT_OK)
    e = readstat_end_writing(w);
  readstat_writer_free(w);
  // fclose comes first so that the file is closed on every outcome, and a failed final flush makes
  // the result false.
  return fclose(fp) == 0 && e == READSTAT_OK;
}
