// Writes seed inputs for the native and spreadsheet fuzz targets into the
// folders given: small valid .vmd (plain and gzip) and .vmdb files, and a
// small xlsx and ods workbook (each after the target's one settings byte).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/vmdfile.h"

namespace {

bool write_zip(const std::string &path, char first,
               const std::vector<std::pair<std::string, std::string>> &parts) {
  std::string tmp = path + ".zip";
  int zerr = 0;
  zip_t *z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (z == nullptr) {
    return false;
  }
  for (const auto &p : parts) {
    zip_source_t *src = zip_source_buffer(z, p.second.data(), p.second.size(), 0);
    zip_file_add(z, p.first.c_str(), src, ZIP_FL_OVERWRITE);
  }
  if (zip_close(z) != 0) {
    return false;
  }
  FILE *in = fopen(tmp.c_str(), "rb");
  FILE *out = fopen(path.c_str(), "wb");
  if (in == nullptr || out == nullptr) {
    return false;
  }
  fputc(first, out);
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    fwrite(buf, 1, n, out);
  }
  fclose(in);
  fclose(out);
  remove(tmp.c_str());
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s NATIVE_DIR SHEETS_DIR\n", argv[0]);
    return 2;
  }
  std::string nat = argv[1], sh = argv[2];
  Dataset *d = create_new_dataset(4, 6, 1);
  dataset_rename_series(d, 1, "gdp");
  dataset_rename_series(d, 2, "rate");
  dataset_rename_series(d, 3, "tag");
  series_set_label(d, 1, "Gross product");
  const char *tags[] = {"a", "b", nullptr, "a", "c", "b"};
  for (int t = 0; t < 6; t++) {
    d->values[1][t] = t * 1.5;
    d->values[2][t] = (t == 2) ? 0.0 / 0.0 : -t;
    dataset_set_obs_marker(d, t, ("m" + std::to_string(t)).c_str());
  }
  series_set_string_vals_from_obs(d, 3, tags);
  dataset_set_description(d, "seed data");
  int err = vemzo_write_vmd((nat + "/plain.vmd").c_str(), nullptr, d, 0, 0);
  err |= vemzo_write_vmd((nat + "/gzip.vmd").c_str(), nullptr, d, vemzo_opt('Z'), 6);
  err |= vemzo_write_vmdb((nat + "/stored.vmdb").c_str(), nullptr, d, 0, 0);
  err |= vemzo_write_vmdb((nat + "/deflated.vmdb").c_str(), nullptr, d, 0, 6);
  destroy_dataset(d);
  if (err) {
    fprintf(stderr, "writing the native seeds failed: %s\n", vemzo_errmsg_get());
    return 1;
  }
  const std::string ns =
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  bool ok = write_zip(
      sh + "/book.xlsx", 0,
      {{"xl/workbook.xml",
        "<workbook " + ns +
            "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" "
                                      "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/sharedStrings.xml", "<sst " + ns + "><si><t>obs</t></si><si><t>x</t></si></sst>"},
       {"xl/styles.xml",
        "<styleSheet " + ns +
            "><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet " + ns +
            "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
            "t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>43906</v></c><c r=\"B2\"><v>1.5</v></c></row>"
            "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>43907</v></c><c r=\"B3\" "
            "t=\"inlineStr\"><is><t>NA</t></is></c></row>"
            "</sheetData></worksheet>"}});
  ok = ok &&
       write_zip(sh + "/book.ods", 1,
                 {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"content.xml",
                   "<office:document-content "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><"
                   "office:spreadsheet>"
                   "<table:table table:name=\"Q\"><table:table-row><table:table-cell "
                   "office:value-type=\"string\">"
                   "<text:p>obs</text:p></table:table-cell><table:table-cell "
                   "office:value-type=\"string\"><text:p>x</text:p>"
                   "</table:table-cell></table:table-row><table:table-row "
                   "table:number-rows-repeated=\"2\">"
                   "<table:table-cell office:value-type=\"date\" office:date-value=\"2020-01-01\"/>"
                   "<table:table-cell office:value-type=\"float\" office:value=\"2\" "
                   "table:number-columns-repeated=\"3\"/>"
                   "</table:table-row></table:table></office:spreadsheet></office:body></"
                   "office:document-content>"}});
  if (!ok) {
    fprintf(stderr, "writing the spreadsheet seeds failed\n");
    return 1;
  }
  return 0;
}
