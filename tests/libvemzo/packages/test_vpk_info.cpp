// What callers read of a package without loading it (its header, menu
// attachment, information, code and sample), the properties a caller sets
// and the refusals of bad ones, and the session's list of loaded packages.
#include "tests/libvemzo/packages/test_vpk_fixture.h"

#include <vemzo/serialize.h>

#include <string>

namespace {

// Exercises the calls that take a package's path and print or return parts of it, then the ones
// that build, change and write a package in memory, and last the list that restores a session's
// packages. The class adds just one print helper to PackageTest, whose run, dir and fixture_path
// the tests rely on. Text results come back through char pointers that go to take_text, and the
// reason for a refusal is read from vemzo_errmsg_get right after the call. Order matters within a
// test: refusals are tried on a package that already holds good values, so the checks after them
// can show that those values stayed.
class VpkInfo : public PackageTest {
protected:
  // Runs one of the print_function_package_* calls into a memory buffer and returns what it
  // printed. The call's own result goes to *err, so a refused call still yields a string and the
  // caller must look at err. What arg means depends on fn: the tests pass 0 or 1 for the
  // information and a tab width for the code.
  std::string printed(int (*fn)(const char *, int, PrintBuffer *), const std::string &path, int arg,
                      int *err) {
    PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    *err = fn(path.c_str(), arg, p);
    // Copied into s before the buffer is destroyed. A null buffer becomes "" because a std::string
    // must not be built from a null pointer.
    std::string s = vemzo_print_get_buffer(p) != nullptr ? vemzo_print_get_buffer(p) : "";
    vemzo_print_destroy(p);
    return s;
  }
};

TEST_F(VpkInfo, HeaderAndMenuAttachmentReadWithoutLoading) {
  std::string full = fixture_path("packages/full.vpk");
  char *summary = nullptr, *version = nullptr, *date = nullptr, *author = nullptr;
  // Starts at -1 so that the 0 expected below can only have been written by the call.
  int pdf = -1;
  ASSERT_EQ(get_function_file_header(full.c_str(), &summary, &version, &date, &author, &pdf), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(take_text(summary), "Every property a package may carry, \"quoted\" <and> escaped");
  EXPECT_EQ(take_text(version), "2.10");
  EXPECT_EQ(take_text(date), "2026-07-14");
  EXPECT_EQ(take_text(author), "Grace Hopper & Co");
  EXPECT_EQ(pdf, 0);
  char *name = nullptr, *attach = nullptr, *label = nullptr;
  EXPECT_TRUE(package_has_menu_attachment(full.c_str(), &name, &attach, &label));
  EXPECT_EQ(take_text(name), "full");
  EXPECT_EQ(take_text(attach), "MAINWIN/Model/TSModels");
  EXPECT_EQ(take_text(label), "Full test");
  EXPECT_FALSE(package_has_menu_attachment(fixture_path("packages/simple.vpk").c_str(), &name,
                                           nullptr, nullptr));
  // nothing of either was loaded
  EXPECT_FALSE(vpk_is_loaded(full.c_str()));
  EXPECT_EQ(get_user_function_by_name("full_main"), nullptr);

  // The text outputs may be null when the caller wants the PDF flag alone. pdf still holds 0 from
  // full.vpk, so the 1 checked next comes from this call.
  EXPECT_EQ(get_function_file_header(fixture_path("packages/pdfhelp.vpk").c_str(), nullptr, nullptr,
                                     nullptr, nullptr, &pdf),
            0);
  EXPECT_EQ(pdf, 1);
  int err = 0;
  FunctionPackage *pkg =
      get_function_package_by_filename(fixture_path("packages/pdfhelp.vpk").c_str(), &err);
  ASSERT_NE(pkg, nullptr) << vemzo_errmsg_get();
  char *pdfname = nullptr;
  EXPECT_TRUE(function_package_has_PDF_doc(pkg, &pdfname));
  // The document's path is the package's own with the ending changed: pdfhelp.vpk gives
  // pdfhelp.pdf in the same folder.
  EXPECT_EQ(take_text(pdfname), fixture_path("packages/pdfhelp.pdf"));
  EXPECT_FALSE(function_package_has_gui_help(pkg));
}

TEST_F(VpkInfo, InformationCodeAndSamplePrinted) {
  std::string full = fixture_path("packages/full.vpk");
  int err = 0;
  std::string info = printed(print_function_package_info, full, 0, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  // Fragments are searched for one by one, so the text between them may change without breaking
  // the test.
  for (const char *want :
       {"Package: full 2.10 (2026-07-14)\n", "Author: Grace Hopper & Co\n",
        "Required vemzo version: 2024a\n", "Data requirement: time series\n",
        "Dependencies: simple\n", "Data files: data/full.csv examples/more.inp\n",
        "Help text:\nHelp with an ümlaut", "function bundle full_main (series y,",
        "function scalar full_menu (scalar x)\n"}) {
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
  }
  EXPECT_EQ(info.find("full_helper"), std::string::npos) << "private functions are not shown";
  // the GUI's window shows the dialog's help
  std::string gui = printed(print_function_package_info, full, 1, &err);
  // With 1 in place of 0 the heading stays the same, but the text under it is no longer the ümlaut
  // help found above.
  EXPECT_NE(gui.find("Help text:\nFill in the dialog."), std::string::npos) << gui;

  // code: private functions first, indentation re-done for the tab width
  std::string code = printed(print_function_package_code, full, 2, &err);
  ASSERT_EQ(err, 0);
  // rfind from position 0 can match only at the very start, which proves that the private function
  // is printed first. At width 2 the nested return sits four spaces in.
  EXPECT_EQ(code.rfind("function scalar full_helper (scalar x)\n  if x > 0\n    return x\n", 0), 0u)
      << code;
  EXPECT_NE(code.find("\nfunction bundle full_main"), std::string::npos);

  std::string sample = printed(print_function_package_sample, full, 4, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(sample, "include full.vpk\nbundle b = full_main(y, 4)\n");
  // The printed text is dropped, since only the error counts. A package that opens but has no
  // sample gives E_DATA, while the missing file below gives E_FOPEN.
  printed(print_function_package_sample, fixture_path("packages/pdfhelp.vpk"), 4, &err);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("no sample script"), std::string::npos);
  printed(print_function_package_info, dir + "/missing.vpk", 0, &err);
  EXPECT_EQ(err, E_FOPEN);
}

TEST_F(VpkInfo, PropertiesSetAndRefused) {
  // Both functions must exist before the package is made, because function_package_new is handed
  // only their names.
  ASSERT_EQ(run("function scalar tp_a (scalar x)\n  return x\nend function\n"
                "function scalar tp_b (scalar x)\n  return tp_a(x)\nend function\n"),
            0)
      << out();
  char *pub[] = {const_cast<char *>("tp_b")};
  char *priv[] = {const_cast<char *>("tp_a")};
  int err = 0;
  std::string path = dir + "/tp.vpk";
  FunctionPackage *pkg = function_package_new(path.c_str(), pub, 1, priv, 1, &err);
  ASSERT_NE(pkg, nullptr) << vemzo_errmsg_get();
  EXPECT_STREQ(function_package_get_name(pkg), "tp");
  EXPECT_EQ(get_function_package_by_name("tp"), pkg);
  EXPECT_TRUE(vemzo_function_is_private(get_function_from_package("tp_a", pkg)));
  unsigned char attrs[FN_GUI_ATTRS_LEN] = {1, 2, 3};
  // Key and value pairs run up to the closing nullptr. The compiler cannot check variadic values,
  // so each must have the type its key expects: text, int for data-requirement and min-version, a
  // byte array for gui-attrs.
  ASSERT_EQ(function_package_set_properties(pkg, "author", "A. Author", "version", "1.0", "date",
                                            "2026-12-27", "description", "Test", "help", "Help",
                                            "data-requirement", FN_NEEDS_PANEL, "min-version",
                                            20250, "gui-attrs", attrs, "gui-main", "tp_b", nullptr),
            0)
      << vemzo_errmsg_get();
  EXPECT_STREQ(function_package_get_string(pkg, "author"), "A. Author");
  // Negative starting values would show up if the getter left an output unwritten.
  int dreq = -1, id = -2;
  unsigned char back[FN_GUI_ATTRS_LEN] = {};
  ASSERT_EQ(function_package_get_properties(pkg, "data-requirement", &dreq, "gui-main-id", &id,
                                            "gui-attrs", back, nullptr),
            0);
  EXPECT_EQ(dreq, FN_NEEDS_PANEL);
  // gui-main is set by name but read back here as the function's index.
  EXPECT_EQ(id, user_function_index_by_name("tp_b", pkg));
  EXPECT_EQ(back[2], 3);

  struct Refusal {
    const char *key;
    const char *text; // for text keys
    int value;        // for int keys (text NULL)
    const char *msg;
  };
  // Each row is refused for its own reason. For instance "name" is known but read-only while
  // "colour" is unknown, and \a is valid UTF-8 yet still refused as a control character.
  const Refusal refusals[] = {
      {"colour", "red", 0, "unknown property \"colour\""},
      {"name", "other", 0, "read-only property \"name\""},
      {"gui-main", "tp_nothing", 0, "tp_nothing, which is not a function of tp"},
      {"fname", "/tmp/9lives.vpk", 0, "invalid package file name"},
      {"data-requirement", nullptr, 7, "\"data-requirement\" must be from 0 to 4"},
      {"author", "\xff\xfe", 0, "not valid UTF-8"},
      {"description", "bell\a", 0, "control character"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.key);
    // Two separate calls are needed, because the value's type decides how it is passed: a row with
    // text sends a pointer, a row without sends an int.
    int e = r.text != nullptr ? function_package_set_properties(pkg, r.key, r.text, nullptr)
                              : function_package_set_properties(pkg, r.key, r.value, nullptr);
    EXPECT_NE(e, 0);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.msg), std::string::npos) << vemzo_errmsg_get();
  }
  char *v = nullptr;
  EXPECT_EQ(function_package_get_properties(pkg, "colour", &v, nullptr), E_INVARG);
  // The refused gui-main and fname rows must leave the earlier values in place.
  EXPECT_STREQ(function_package_get_string(pkg, "gui-main"), "tp_b");
  EXPECT_STREQ(function_package_get_fname(pkg), path.c_str());

  // data files must stay inside the package's folder
  char *bad[] = {const_cast<char *>("../outside.csv")};
  EXPECT_EQ(function_package_set_data_files(pkg, bad, 1), E_INVARG);
  char *good[] = {const_cast<char *>("data/in.csv")};
  EXPECT_EQ(function_package_set_data_files(pkg, good, 1), 0);

  // a function of another package cannot join; a name twice is refused
  EXPECT_EQ(function_package_new((dir + "/other.vpk").c_str(), pub, 1, nullptr, 0, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("belongs to package tp"), std::string::npos);

  // a function's text that XML cannot hold writes nothing
  user_function_set_help(get_function_from_package("tp_a", pkg), "form\ffeed");
  // \f is a form feed, a character XML 1.0 cannot represent even as a reference.
  EXPECT_EQ(function_package_write_file(pkg), E_INVARG);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("the help of tp_a"), std::string::npos);
  // The package has not been written before, so a file here could only be left by the failed
  // write.
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  user_function_set_help(get_function_from_package("tp_a", pkg), "Adds nothing.");
  // The same package object is written once the help is replaced, so the refusal did not spoil it.
  ASSERT_EQ(function_package_write_file(pkg), 0) << vemzo_errmsg_get();
  EXPECT_EQ(validate_package_file(path.c_str(), 0), 0) << vemzo_errmsg_get();
}

TEST_F(VpkInfo, SessionListLoadsThePackagesAgain) {
  std::string simple = fixture_path("packages/simple.vpk");
  ASSERT_EQ(load_XML_functions_file(simple.c_str(), 0, nullptr), 0) << vemzo_errmsg_get();
  std::string list = dir + "/functions.xml";
  ASSERT_EQ(write_loaded_functions_file(list.c_str(), 0), 0) << vemzo_errmsg_get();
  // Emptying the session makes sure that double_it, gone in the next check, can come back only
  // through the list.
  function_packages_clear();
  EXPECT_EQ(get_user_function_by_name("double_it"), nullptr);
  ASSERT_EQ(read_session_functions_file(list.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_STREQ(get_function_package_path_by_name("simple"), simple.c_str());
  ASSERT_EQ(run("scalar y = double_it(3)\n"), 0) << out();
  EXPECT_DOUBLE_EQ(scalar("y"), 6.0);
}

} // namespace
