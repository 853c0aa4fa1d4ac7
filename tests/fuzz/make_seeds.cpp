// Writes seed inputs for the native and spreadsheet fuzz targets into the
// folders given: small valid .vmd (plain and gzip) and .vmdb files, and a
// small xlsx and ods workbook (each after the target's one settings byte);
// beside them hostile files that reach the readers' limits (declarations
// and entities, long tags, many attributes, deep nesting, small files that
// inflate past their caps) and, with a third folder, very wide delimited
// lines for the text reader.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include "tests/support/repeated.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/vmdfile.h"

namespace {

// A zip archive at path, after the settings byte first (none when -1).
bool write_zip(const std::string &path, int first,
               const std::vector<std::pair<std::string, std::string>> &parts) {
  // The archive goes to a side file first, since libzip makes the whole file itself and leaves no
  // room for a byte in front. The finished zip is then copied behind the settings byte and the
  // side file removed.
  std::string tmp = path + ".zip";
  int zerr = 0;
  zip_t *z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (z == nullptr) {
    return false;
  }
  // libzip only borrows these bytes (the last argument 0 means it will not free them) and reads
  // them in zip_close, so the strings in parts must stay alive and unchanged until then.
  for (const auto &p : parts) {
    zip_source_t *src = zip_source_buffer(z, p.second.data(), p.second.size(), 0);
    zip_file_add(z, p.first.c_str(), src, ZIP_FL_OVERWRITE);
  }
  // The parts are compressed and written here, so a source that cannot be read or a full disk
  // shows up at this call and not in the loop above.
  if (zip_close(z) != 0) {
    return false;
  }
  FILE *in = fopen(tmp.c_str(), "rb");
  FILE *out = fopen(path.c_str(), "wb");
  if (in == nullptr || out == nullptr) {
    return false;
  }
  // The spreadsheet target takes the format from the lowest bit of this byte, so 0 goes before an
  // xlsx and 1 before an ods. The native target reads its input whole, hence -1 for the .vmdb
  // files.
  if (first >= 0) {
    fputc(first, out);
  }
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

bool write_file(const std::string &path, const std::string &text) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) {
    return false;
  }
  // The size comparison catches a short write. fclose stands first in the return expression so
  // that the file is closed even after one, and so that an error in flushing the last block counts
  // too.
  bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
  return fclose(fp) == 0 && ok;
}

// One series and one observation are declared here; vmd_doc supplies matching counts and one
// <obs>, so a document departs from the valid form only in what its caller passes.
const char *VMD_ROOT = "<vemzo-data version=\"1\" format=\"vmd\" n=\"1\" series=\"1\" "
                       "frequency=\"1\" structure=\"cross-section\" start=\"1\" markers=\"none\">";

std::string vmd_doc(const std::string &var, const std::string &desc = "",
                    const std::string &before = "") {
  // The caller's before text lands between the XML declaration and the root element, the place
  // where a DOCTYPE or a comment may stand.
  return "<?xml version=\"1.0\"?>\n" + before + VMD_ROOT + "<description>" + desc +
         "</description><variables count=\"1\">" + var +
         "</variables><observations count=\"1\" labels=\"false\"><obs>1</obs>"
         "</observations></vemzo-data>\n";
}

// Each level holds ten of the one below: a is 10 characters, b 100, c 1000 and d 10,000. One &d;
// in a document therefore asks the reader for 10,000 characters.
const char *LAUGHS = "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">";

bool hostile_native(const std::string &nat) {
  // The attributes are named a0 to a4999. They have to differ, because a repeated attribute name
  // is an error in XML and could end the parse before the count matters.
  std::string many = "<variable name=\"x\"";
  for (int i = 0; i < 5000; i++) {
    many += " a" + std::to_string(i) + "=\"1\"";
  }
  // The entity is used inside an attribute value here; the spreadsheet files below use it in
  // element text.
  bool ok = write_file(nat + "/entities.vmd",
                       vmd_doc("<variable name=\"x\" label=\"&d;\"/>", "",
                               std::string("<!DOCTYPE vemzo-data [") + LAUGHS + "]>"));
  ok = ok &&
       write_file(nat + "/long-label.vmd", vmd_doc("<variable name=\"x\" label=\"" +
                                                   std::string((1u << 20) + 16, 'L') + "\"/>"));
  // The label in the file before this one is 1,048,592 characters, 16 more than 1 MiB, all within
  // a single tag.
  ok = ok && write_file(nat + "/attributes.vmd", vmd_doc(many + "/>"));
  ok = ok &&
       write_file(nat + "/nesting.vmd", vmd_doc("<variable name=\"x\"/>", repeated("<d>", 20000)));
  // XML does not allow two hyphens in a row inside a comment, so this run of 4096 is malformed
  // from its start and comes before the root element.
  ok = ok && write_file(nat + "/hyphens.vmd",
                        vmd_doc("<variable name=\"x\"/>", "<!--" + std::string(4096, '-') + "-->"));
  // About 70 KB of gzip inflating to 80 MiB of description text.
  gzFile gz = gzopen((nat + "/bomb.vmd").c_str(), "wb9");
  if (gz == nullptr) {
    return false;
  }
  // The head is put together by hand instead of through vmd_doc, so that the long description can
  // be streamed in pieces and never has to be held in memory whole.
  std::string head = std::string("<?xml version=\"1.0\"?>\n") + VMD_ROOT + "<description>";
  gzwrite(gz, head.data(), static_cast<unsigned>(head.size()));
  std::string chunk(1 << 20, 'z');
  // 80 chunks of 1,048,576 bytes make 83,886,080 bytes of one repeated letter, which deflate
  // shrinks to almost nothing.
  for (int i = 0; i < 80; i++) {
    gzwrite(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
  }
  gzputs(gz, "</description></vemzo-data>\n");
  // gzclose writes out what is still buffered and must run whatever ok holds, so it comes before
  // ok in the expression.
  ok = gzclose(gz) == Z_OK && ok;
  // A vmdb whose header inflates to 70 MiB, and one declaring 10^9 rows.
  std::string vars = "<variables count=\"1\"><variable name=\"v1\"/></variables>";
  // The description alone is 73,400,320 bytes, all of it inside header.xml, while the header still
  // declares a single row.
  std::string big = std::string("<?xml version=\"1.0\"?>\n<vemzo-data version=\"1\" "
                                "format=\"vmdb\" n=\"1\" series=\"1\" frequency=\"1\" "
                                "structure=\"cross-section\" start=\"1\"><description>") +
                    std::string(70u << 20, 't') + "</description>" + vars + "</vemzo-data>";
  std::string huge = "<?xml version=\"1.0\"?>\n<vemzo-data version=\"1\" format=\"vmdb\" "
                     "n=\"1000000000\" series=\"1\" frequency=\"1\" structure=\"cross-section\" "
                     "start=\"1\">" +
                     vars + "</vemzo-data>";
  // Both archives share this 8-byte column, the size of one double: it fits n="1" in the first
  // header and is far too short for the 1,000,000,000 rows of the second.
  std::string col(8, '\0');
  ok = ok && write_zip(nat + "/header-bomb.vmdb", -1, {{"header.xml", big}, {"series/1.bin", col}});
  ok = ok && write_zip(nat + "/huge-rows.vmdb", -1, {{"header.xml", huge}, {"series/1.bin", col}});
  return ok;
}

bool hostile_sheets(const std::string &sh, const std::string &ns) {
  const std::string ods_ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                             "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  // An ordinary row with the number 1, which the helper below puts after the special content, so a
  // reader that gets past that content still finds a cell.
  std::string rows = "<table:table-row><table:table-cell office:value-type=\"float\" "
                     "office:value=\"1\"/></table:table-row>";
  // Takes a prolog and some table content and wraps them in a whole content.xml. It captures by
  // reference, so it can only be used while ods_ns and rows are alive.
  auto ods = [&](const std::string &before, const std::string &inside) {
    return "<?xml version=\"1.0\"?>" + before + "<office:document-content " + ods_ns +
           "><office:body><office:spreadsheet><table:table table:name=\"Q\">" + inside + rows +
           "</table:table></office:spreadsheet></office:body></office:document-content>";
  };
  const char *mime = "application/vnd.oasis.opendocument.spreadsheet";
  bool ok = write_zip(
      sh + "/laughs.ods", 1,
      {{"mimetype", mime},
       {"content.xml", ods(std::string("<!DOCTYPE office:document-content [") + LAUGHS + "]>",
                           "<table:table-row><table:table-cell><text:p>&d;</text:p>"
                           "</table:table-cell></table:table-row>")}});
  // About 130 KB of zip whose content inflates past the 128 MiB a part may hold.
  ok =
      ok && write_zip(sh + "/inflating.ods", 1,
                      {{"mimetype", mime}, {"content.xml", ods("", std::string(129u << 20, ' '))}});
  // The long string is reached through a chain: the sheet's rId1 leads through the relationships
  // to sheet1.xml, where cell A1 (t="s", value 0) points to shared string 0, which is &d;.
  // Breaking one link would keep the cell from using it.
  ok = ok && write_zip(sh + "/laughs.xlsx", 0,
                       {{"xl/workbook.xml",
                         "<workbook " + ns +
                             "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                             "</workbook>"},
                        {"xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rId1\" "
                         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                        {"xl/sharedStrings.xml", std::string("<!DOCTYPE sst [") + LAUGHS +
                                                     "]><sst " + ns + "><si><t>&d;</t></si></sst>"},
                        {"xl/worksheets/sheet1.xml",
                         "<worksheet " + ns +
                             "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                             "</sheetData></worksheet>"}});
  return ok;
}

bool wide_csv(const std::string &dir) {
  // One settings byte (0: detect everything), then the text.
  std::string wide(1, '\0');
  // The header has 100,000 names, with a comma before each but the first. Since i % 7 runs from 0
  // to 6, only x0 to x6 occur and the names repeat many times.
  for (int i = 0; i < 100000; i++) {
    wide += (i ? ",x" : "x") + std::to_string(i % 7);
  }
  // 99,999 cells with a comma and a last one without make 100,000, the same width as the header.
  wide += "\n" + repeated("1,", 99999) + "1\n";
  std::string toowide(1, '\0');
  // 1,048,576 cells with commas plus the last one give 1,048,577 on a single line.
  toowide += repeated("1,", 1u << 20) + "1\n";
  return write_file(dir + "/wide.csv", wide) && write_file(dir + "/too-wide.csv", toowide);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s NATIVE_DIR SHEETS_DIR [CSV_DIR]\n", argv[0]);
    return 2;
  }
  // The folders have to exist already, because fopen creates files but no directories.
  std::string nat = argv[1], sh = argv[2];
  Dataset *d = create_new_dataset(4, 6, 1);
  dataset_rename_series(d, 1, "gdp");
  dataset_rename_series(d, 2, "rate");
  dataset_rename_series(d, 3, "tag");
  series_set_label(d, 1, "Gross product");
  // Repeated strings and one null entry, at index 2, the same observation for which "rate" gets no
  // number below.
  const char *tags[] = {"a", "b", nullptr, "a", "c", "b"};
  for (int t = 0; t < 6; t++) {
    d->values[1][t] = t * 1.5;
    // 0.0 / 0.0 gives NaN, so "rate" has a gap at its third observation between ordinary values.
    d->values[2][t] = (t == 2) ? 0.0 / 0.0 : -t;
    dataset_set_obs_marker(d, t, ("m" + std::to_string(t)).c_str());
  }
  series_set_string_vals_from_obs(d, 3, tags);
  dataset_set_description(d, "seed data");
  // The results are joined with |=, so each of the writes is tried and one check further down
  // covers them together.
  int err = vemzo_write_vmd((nat + "/plain.vmd").c_str(), nullptr, d, 0, 0);
  err |= vemzo_write_vmd((nat + "/gzip.vmd").c_str(), nullptr, d, vemzo_opt('Z'), 6);
  err |= vemzo_write_vmdb((nat + "/stored.vmdb").c_str(), nullptr, d, 0, 0);
  err |= vemzo_write_vmdb((nat + "/deflated.vmdb").c_str(), nullptr, d, 0, 6);
  destroy_dataset(d);
  // Stored columns large enough to be read by mapping the file.
  d = create_new_dataset(4, 4000, 0);
  // Series 0 is the constant, so the loop starts at 1. Each column has 4000 doubles, 32,000 bytes;
  // series 3 holds 10.75 at t = 10.
  for (int v = 1; v < 4; v++) {
    for (int t = 0; t < 4000; t++) {
      d->values[v][t] = v * 0.25 + t;
    }
  }
  err |= vemzo_write_vmdb((nat + "/mapped.vmdb").c_str(), nullptr, d, 0, 0);
  destroy_dataset(d);
  if (err) {
    fprintf(stderr, "writing the native seeds failed: %s\n", vemzo_errmsg_get());
    return 1;
  }
  const std::string ns =
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // The cells in column A have s="1", the second cellXfs entry, whose format 14 is a built-in date
  // format, so 43906 and 43907 are two days in a row. B3 carries its text inline, unlike the
  // headings, which are shared strings 0 and 1.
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
  // The repeat counts matter here: one row element stands for two rows, and its number cell for
  // three columns. The sheet is thus three rows deep, with four cells in each data row under two
  // headings.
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
  // The checks run in order and stop at the first failure; the wide lines are written only when a
  // third folder was given.
  if (!hostile_native(nat) || !hostile_sheets(sh, ns) || (argc == 4 && !wide_csv(argv[3]))) {
    fprintf(stderr, "writing the hostile seeds failed\n");
    return 1;
  }
  return 0;
}
