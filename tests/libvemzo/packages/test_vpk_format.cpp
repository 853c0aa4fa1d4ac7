// The .vpk format: the hand-written fixture packages loaded, validated
// against the installation's schema, written back and compared property by
// property (and byte for byte on a second write); malformed and hostile
// files refused with a message naming the file and nothing loaded; loading
// never runs a package's code.
#include "tests/libvemzo/packages/test_vpk_fixture.h"

#include <vemzo/strings.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns a list of function numbers into names and frees the list. Element 0 holds the count and
// the numbers start at element 1; a null list gives "". Every name is followed by a blank, the
// last one too, which the expected texts in the fixtures table and the splitting in snapshot both
// rely on.
std::string list_names(int *list) {
  std::string r;
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    const char *n = user_function_name_by_index(list[i]);
    r += std::string(n != nullptr ? n : "?") + " ";
  }
  g_free(list);
  return r;
}

// Everything the package record says, as text, so that two records can be
// compared field by field with a readable difference.
std::map<std::string, std::string> snapshot(FunctionPackage *pkg) {
  std::map<std::string, std::string> m;
  const char *text_keys[] = {
      "name",          "author",       "email",      "version",         "date",
      "description",   "tags",         "label",      "menu-attachment", "provider",
      "R-depends",     "help",         "help-fname", "gui-help",        "gui-help-fname",
      "sample-script", "sample-fname", "gui-main",   "bundle-print",    "bundle-plot",
      "list-maker"};
  for (const char *k : text_keys) {
    // take_text writes "<null>" for a missing text, so a property that is absent and one that is
    // empty stay different in the comparison.
    char *v = nullptr;
    EXPECT_EQ(function_package_get_properties(pkg, k, &v, nullptr), 0) << k;
    m[k] = take_text(v);
  }
  const char *int_keys[] = {"data-requirement",  "min-version",       "lives-in-subdir",
                            "wants-data-access", "model-requirement", "uses-pdf"};
  for (const char *k : int_keys) {
    // A value the test does not expect from a property, so one that is never stored stands out in
    // the record.
    int v = -99;
    EXPECT_EQ(function_package_get_properties(pkg, k, &v, nullptr), 0) << k;
    m[k] = std::to_string(v);
  }
  // Unlike the texts and lists, these bytes are copied into an array of the caller, which must
  // have room for FN_GUI_ATTRS_LEN of them.
  unsigned char attrs[FN_GUI_ATTRS_LEN];
  EXPECT_EQ(function_package_get_properties(pkg, "gui-attrs", attrs, nullptr), 0);
  for (unsigned char a : attrs) {
    m["gui-attrs"] += std::to_string(a) + ",";
  }
  // One call can fetch several properties, each key followed by its target. The three lists are
  // then owned here and freed by list_names.
  int *pub = nullptr, *priv = nullptr, *assn = nullptr;
  EXPECT_EQ(function_package_get_properties(pkg, "publist", &pub, "privlist", &priv, "assnlist",
                                            &assn, nullptr),
            0);
  m["publist"] = list_names(pub);
  m["privlist"] = list_names(priv);
  m["assnlist"] = list_names(assn);
  int n = 0;
  char **files = function_package_get_data_files(pkg, &n);
  // With no files the loop does not run and the map gets no "data-files" entry at all, so a
  // difference can show in the number of entries as well as in a value. The same holds for
  // "depends".
  for (int i = 0; i < n; i++) {
    m["data-files"] += std::string(files[i]) + " ";
  }
  strings_array_free(files, n);
  char **deps = function_package_get_depends(pkg, &n);
  for (int i = 0; i < n; i++) {
    m["depends"] += std::string(deps[i]) + " ";
  }
  strings_array_free(deps, n);
  // the functions themselves: flags, help and code
  std::string lists = m["publist"] + m["privlist"];
  // Cuts the joined names at each blank. "double_it halve_back " gives 0 to 9 and then 10 to 20;
  // the search from 21 finds nothing and ends the loop. A name without its closing blank would be
  // dropped.
  for (size_t a = 0, b; (b = lists.find(' ', a)) != std::string::npos; a = b + 1) {
    std::string name = lists.substr(a, b - a);
    UserFunction *fn = get_function_from_package(name.c_str(), pkg);
    EXPECT_NE(fn, nullptr) << name;
    if (fn == nullptr) {
      continue;
    }
    // The code is printed into a memory buffer, which makes the function's body part of the
    // comparison.
    PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    vemzo_function_print_code(fn, 4, p);
    const char *h = user_function_get_help(fn);
    // each parameter's metadata as the signature declared it
    std::string params;
    // One entry for each parameter, with the limits in the order minimum, maximum, default, step.
    // An integer from 1 to 12 with default 4 and no step reads [1:12:4:nan].
    for (int i = 0; i < fn_n_params(fn); i++) {
      const char *d = fn_param_descrip(fn, i);
      char buf[160];
      snprintf(buf, sizeof buf, "%s %d [%g:%g:%g:%g] \"%s\"; ", fn_param_name(fn, i),
               fn_param_type(fn, i), fn_param_minval(fn, i), fn_param_maxval(fn, i),
               fn_param_default(fn, i), fn_param_step(fn, i), d != nullptr ? d : "");
      params += buf;
    }
    m["params " + name] = params;
    // The four leading digits are the flags noprint, menu-only, must-assign and private, in that
    // order. The buffer's text is copied into the map here, so the printer can be destroyed
    // afterwards.
    m["fn " + name] =
        std::to_string(user_func_is_noprint(fn)) + std::to_string(user_func_is_menu_only(fn)) +
        std::to_string(user_func_must_assign(fn)) + std::to_string(vemzo_function_is_private(fn)) +
        " help=" + (h != nullptr ? h : "") + "\n" + vemzo_print_get_buffer(p);
    vemzo_print_destroy(p);
  }
  return m;
}

using VpkFormat = PackageTest;

// What a fixture package must report after loading. The file name without its ending also names
// the copy that the test writes.
struct FixtureCase {
  const char *file;
  const char *pkgname;
  const char *version;
  int dreq;
  const char *publist;
  const char *privlist;
};

// The versions are compared as text, so "2.10" must keep its final zero. The lists carry the
// closing blank that list_names adds, and an empty list is an empty text.
const FixtureCase fixtures[] = {
    {"simple", "simple", "1.2", FN_NODATA_OK, "double_it ", "halve_back "},
    {"full", "full", "2.10", FN_NEEDS_TS, "full_main full_print full_menu ", "full_helper "},
    {"pdfhelp", "pdfhelp", "0.1", FN_NEEDS_DATA, "pdf_fn ", ""},
};

TEST_F(VpkFormat, FixturesLoadValidateAndWriteBackEqual) {
  for (const FixtureCase &c : fixtures) {
    // Puts the fixture's name into each failure message, since all of them run through the same
    // lines.
    SCOPED_TRACE(c.file);
    std::string path = fixture_path(std::string("packages/") + c.file + ".vpk");
    EXPECT_EQ(validate_package_file(path.c_str(), 0), 0) << vemzo_errmsg_get();
    ASSERT_EQ(load_XML_functions_file(path.c_str(), 0, nullptr), 0) << vemzo_errmsg_get();
    FunctionPackage *pkg = get_function_package_by_name(c.pkgname);
    ASSERT_NE(pkg, nullptr);
    EXPECT_TRUE(vpk_is_loaded(path.c_str()));
    // A package is found by its full path and by its bare file name.
    EXPECT_TRUE(vpk_is_loaded((std::string(c.file) + ".vpk").c_str()));
    EXPECT_STREQ(get_function_package_path_by_name(c.pkgname), path.c_str());
    // Taken before the file name is changed and the package unloaded, because pkg is of no use
    // after that.
    auto before = snapshot(pkg);
    EXPECT_EQ(before["version"], c.version);
    EXPECT_EQ(before["data-requirement"], std::to_string(c.dreq));
    EXPECT_EQ(before["publist"], c.publist);
    EXPECT_EQ(before["privlist"], c.privlist);
    if (std::string(c.file) == "full") {
      // The parameter y has no limits, default or step, and each of these prints as nan; a missing
      // description gives an empty pair of quotes.
      EXPECT_EQ(before["params full_main"], "y 11 [nan:nan:nan:nan] \"\"; "
                                            "order 2 [1:12:4:nan] \"Order\"; ");
    }

    // written elsewhere, the copy validates and loads back the same
    std::string copy = dir + "/" + c.file + ".vpk";
    // Changing the file name sends the next write to the copy, so the fixture itself is not
    // overwritten. The package also goes by this path from now on, which is why the unload below
    // names the copy.
    ASSERT_EQ(function_package_set_properties(pkg, "fname", copy.c_str(), nullptr), 0);
    ASSERT_EQ(function_package_write_file(pkg), 0) << vemzo_errmsg_get();
    EXPECT_EQ(validate_package_file(copy.c_str(), 0), 0) << vemzo_errmsg_get();
    std::string first;
    ASSERT_TRUE(read_text_file(copy, first));
    function_package_unload_full_by_filename(copy.c_str());
    // Unless the package is gone here, the lookup below could return the record still in memory
    // and the comparison would prove nothing about the file.
    EXPECT_EQ(get_function_package_by_name(c.pkgname), nullptr);
    int err = 0;
    FunctionPackage *back = get_function_package_by_filename(copy.c_str(), &err);
    ASSERT_NE(back, nullptr) << vemzo_errmsg_get();
    auto after = snapshot(back);
    for (const auto &kv : before) {
      EXPECT_EQ(after[kv.first], kv.second) << kv.first;
    }
    // The loop checks the keys of the first record only; the equal size then rules out entries
    // that just the second one has.
    EXPECT_EQ(after.size(), before.size());
    // a second write of what was read back gives the same bytes
    ASSERT_EQ(function_package_write_file(back), 0) << vemzo_errmsg_get();
    std::string second;
    ASSERT_TRUE(read_text_file(copy, second));
    // The package read back still carries the copy's path, so the second write replaces that file.
    // Its first content was read earlier, which makes the two texts comparable.
    EXPECT_EQ(first, second);
  }
}

TEST_F(VpkFormat, PackageFunctionsAreCalledAndPrivateOnesStayInside) {
  ASSERT_EQ(load_XML_functions_file(fixture_path("packages/simple.vpk").c_str(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  // double_it(21) gives 42, so the public function is reachable from a script by its plain name.
  ASSERT_EQ(run("scalar y = double_it(21)\n"), 0) << out() << vemzo_errmsg_get();
  EXPECT_DOUBLE_EQ(scalar("y"), 42.0);
  // halve_back is private to the package, so the same kind of call from outside has to fail.
  EXPECT_NE(run("scalar z = halve_back(4)\n"), 0);
  // full.vpk depends on simple and calls it; loaded from its folder
  ASSERT_EQ(load_XML_functions_file(fixture_path("packages/full.vpk").c_str(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  ASSERT_EQ(run("scalar w = full_menu(5)\n"), 0) << out() << vemzo_errmsg_get();
  EXPECT_DOUBLE_EQ(scalar("w"), 10.0);
  // unloading in full takes the functions away
  function_package_unload_full_by_filename(fixture_path("packages/full.vpk").c_str());
  // The full unload removes this package's functions only: double_it, from the package it depends
  // on, must survive.
  EXPECT_EQ(get_user_function_by_name("full_menu"), nullptr);
  EXPECT_NE(get_user_function_by_name("double_it"), nullptr);
  // a plain unload keeps the functions, as free ones
  EXPECT_TRUE(vpk_is_loaded("simple"));
  function_package_unload_by_filename(fixture_path("packages/simple.vpk").c_str());
  EXPECT_FALSE(vpk_is_loaded("simple"));
  EXPECT_EQ(get_function_package_by_name("simple"), nullptr);
  UserFunction *fn = get_user_function_by_name("double_it");
  ASSERT_NE(fn, nullptr);
  // The function still exists but belongs to no package any more, and the call below shows that it
  // still works.
  EXPECT_EQ(vemzo_function_get_package(fn), nullptr);
  ASSERT_EQ(run("scalar y = double_it(5)\n"), 0) << out() << vemzo_errmsg_get();
  EXPECT_DOUBLE_EQ(scalar("y"), 10.0);
}

TEST_F(VpkFormat, LoadingAgainReplacesTheLoadedCopy) {
  std::string src;
  ASSERT_TRUE(read_text_file(fixture_path("packages/simple.vpk"), src));
  std::string path = dir + "/simple.vpk";
  ASSERT_TRUE(write_text_file(path, src));
  ASSERT_EQ(load_XML_functions_file(path.c_str(), 0, nullptr), 0) << vemzo_errmsg_get();
  std::string v2 = src;
  // The 12 characters replaced are "<version>1.2". If the fixture's version changes, the search
  // fails and replace throws, so the text has to follow the fixture.
  v2.replace(v2.find("<version>1.2"), 12, "<version>1.3");
  ASSERT_TRUE(write_text_file(path, v2));
  ASSERT_EQ(load_XML_functions_file(path.c_str(), 0, nullptr), 0) << vemzo_errmsg_get();
  char *version = nullptr;
  EXPECT_TRUE(function_package_is_loaded(path.c_str(), &version));
  EXPECT_EQ(take_text(version), "1.3");
  // The search without a package and the one inside it must end at the same function; a leftover
  // from the first load could make them differ.
  EXPECT_EQ(user_function_index_by_name("double_it", nullptr),
            user_function_index_by_name("double_it", get_function_package_by_name("simple")));
  // a broken new version leaves the loaded one in place
  std::string broken = v2;
  // Replaces 21 characters with 20, dropping the closing parenthesis of the signature. The XML
  // stays well formed, so the fault lies in the function's code.
  broken.replace(broken.find("halve_back (scalar x)"), 21, "halve_back (scalar x");
  ASSERT_TRUE(write_text_file(path, broken));
  EXPECT_NE(load_XML_functions_file(path.c_str(), 0, nullptr), 0);
  EXPECT_NE(get_function_package_by_name("simple"), nullptr);
  ASSERT_EQ(run("scalar y = double_it(1)\n"), 0) << out() << vemzo_errmsg_get();
  // The loaded version still answers: double_it(1) gives 2 after the failed load.
  EXPECT_DOUBLE_EQ(scalar("y"), 2.0);
}

// A minimal valid package around body (elements inside the root) with
// root attributes attrs.
std::string pkg_text(const std::string &body, const std::string &attrs = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<vemzo-package format=\"1\" name=\"bad\"" +
         attrs + ">\n" + body + "</vemzo-package>\n";
}

// A valid public function added to many of the bad cases, so that the package is refused for the
// fault being tested and not for lacking a function.
const std::string good_fn = " <function name=\"bad_fn\">\n"
                            "  <code>function scalar bad_fn (scalar x)\n"
                            "    return x\n"
                            "end function</code>\n"
                            " </function>\n";

// One refused file: a label for the failure text, the whole content of the file, and a word that
// the message must contain.
struct BadCase {
  const char *what;
  std::string text;
  const char *msg; // a piece of the message beyond the file's name
};

// Writes n small public functions named f0, f1 and so on. The case below asks for 2001, one more
// than the 2000 that its expected message names.
std::string many_functions(int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += " <function name=\"f" + std::to_string(i) + "\"><code>function void f" +
         std::to_string(i) + " ()\nend function</code></function>\n";
  }
  return s;
}

TEST_F(VpkFormat, MalformedAndHostileFilesAreRefusedNamingTheFile) {
  // Each row has its own fault and expects the offending name or value in the message, so the user
  // learns what to correct as well as which file. The rows with entities expect "refused", and the
  // data file rows expect the path as it was written.
  const std::vector<BadCase> cases = {
      {"not XML", "function scalar f(x)\n", "XML"},
      {"another root", "<?xml version=\"1.0\"?><vemzo-functions/>", "vemzo-functions"},
      {"entity expansion",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<vemzo-package format=\"1\" name=\"bad\">"
       "<author>&b;</author>" +
           good_fn + "</vemzo-package>",
       "refused"},
      {"external entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
       "<vemzo-package format=\"1\" name=\"bad\"><author>&x;</author>" +
           good_fn + "</vemzo-package>",
       "refused"},
      {"format",
       pkg_text(good_fn).replace(pkg_text(good_fn).find("format=\"1\""), 10, "format=\"7\""),
       "format"},
      {"unknown element", pkg_text("<colour>red</colour>" + good_fn), "colour"},
      {"unknown attribute", pkg_text(good_fn, " colour=\"red\""), "colour"},
      {"data requirement out of range", pkg_text(good_fn, " data-requirement=\"9\""),
       "data-requirement"},
      {"not a number", pkg_text(good_fn, " min-version=\"2026a\""), "min-version"},
      {"bad GUI attributes", pkg_text(good_fn, " gui-attrs=\"zz\""), "gui-attrs"},
      {"bad package name",
       pkg_text(good_fn).replace(pkg_text(good_fn).find("\"bad\""), 5, "\"9bad\""), "9bad"},
      {"no public function", pkg_text(""), "public"},
      {"function twice", pkg_text(good_fn + good_fn), "twice"},
      {"code defines another name",
       pkg_text("<function name=\"other\"><code>function scalar bad_fn (scalar x)\nreturn "
                "x\nend function</code></function>\n"),
       "bad_fn"},
      {"code is no function",
       pkg_text("<function name=\"bad_fn\"><code>scalar x = "
                "1</code></function>\n"),
       "bad_fn"},
      {"code with a bad type",
       pkg_text("<function name=\"bad_fn\"><code>function scalar bad_fn (banana x)\nreturn "
                "x\nend function</code></function>\n"),
       "banana"},
      {"function without code", pkg_text("<function name=\"bad_fn\"/>\n"), "code"},
      {"role naming no function", pkg_text("<gui-main>nothing_here</gui-main>" + good_fn),
       "nothing_here"},
      {"data file leaving the folder",
       pkg_text("<data-files><file name=\"../../etc/passwd\"/></data-files>" + good_fn),
       "../../etc/passwd"},
      {"absolute data file",
       pkg_text("<data-files><file name=\"/etc/passwd\"/></data-files>" + good_fn), "/etc/passwd"},
      {"bad dependency name", pkg_text("<depends><package name=\"a/b\"/></depends>" + good_fn),
       "a/b"},
      {"huge count of functions", pkg_text(many_functions(2001)), "2000"},
      {"element inside a text", pkg_text("<author><b>x</b></author>" + good_fn), "author"},
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/bad.vpk";
    ASSERT_TRUE(write_text_file(path, c.text));
    // The message is cleared for each case, so what is read below can come only from this load.
    vemzo_error_clear();
    EXPECT_NE(load_XML_functions_file(path.c_str(), 0, nullptr), 0);
    std::string msg = vemzo_errmsg_get();
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.msg), std::string::npos) << msg;
    EXPECT_FALSE(vpk_is_loaded(path.c_str()));
    EXPECT_EQ(get_function_package_by_name("bad"), nullptr);
    // The functions carry the names used in the cases. A refusal has to leave none of them
    // defined, even f0 from the long file, which stands well before the limit is passed.
    EXPECT_EQ(get_user_function_by_name("bad_fn"), nullptr);
    EXPECT_EQ(get_user_function_by_name("f0"), nullptr);
    // the header reader parses no code, so it sees only faults of the layout
    if (std::string(c.what).find("code") == std::string::npos) {
      // The test above goes by the label: the four rows with the word "code" in it skip this
      // check. A new row about faulty code needs that word, and other rows must avoid it.
      EXPECT_NE(get_function_file_header(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
                0);
    }
  }
}

TEST_F(VpkFormat, SchemaValidationReportsTheFirstProblem) {
  std::string path = dir + "/bad.vpk";
  // well-formed and readable by the loose reader, but with a flag of 2
  ASSERT_TRUE(write_text_file(
      path, pkg_text("<function name=\"bad_fn\" private=\"2\"><code>x</code></function>\n")));
  // The schema check reports a problem with 1, and a file that does not exist gives the same
  // result below.
  EXPECT_EQ(validate_package_file(path.c_str(), 0), 1);
  std::string msg = vemzo_errmsg_get();
  EXPECT_EQ(msg.rfind(path + ":\nparse error at line 3", 0), 0u) << msg;
  EXPECT_EQ(validate_package_file((dir + "/missing.vpk").c_str(), 0), 1);
}

TEST_F(VpkFormat, LoadingRunsNothing) {
  // A file is evidence that does not depend on the captured output: if the function ran, its
  // outfile block would create it.
  std::string marker = dir + "/ran.txt";
  // the function would print and write a file, the sample would too
  std::string body = " <function name=\"noisy\">\n  <code>function void noisy ()\n"
                     "    print \"RAN\"\n    scalar ran = 1\n"
                     "    outfile \"" +
                     marker +
                     "\"\n        print \"RAN\"\n    end outfile\nend function</code>\n"
                     " </function>\n <sample-script>print \"SAMPLE RAN\"\nnoisy()\n"
                     "</sample-script>\n";
  std::string path = dir + "/quiet.vpk";
  std::string text = pkg_text(body);
  // pkg_text always names the package "bad"; the five characters, quotes included, give way to the
  // new name.
  text.replace(text.find("\"bad\""), 5, "\"quiet\"");
  ASSERT_TRUE(write_text_file(path, text));
  // The load is given the fixture's printer, so that anything it printed would be caught by the
  // check that follows.
  ASSERT_EQ(load_XML_functions_file(path.c_str(), 0, prn), 0) << vemzo_errmsg_get();
  // The one search covers both texts, since "SAMPLE RAN" contains "RAN" too.
  EXPECT_EQ(out().find("RAN"), std::string::npos) << out();
  EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS));
  // The third trace to look for is the variable that the function's body would set.
  EXPECT_EQ(get_user_var_by_name("ran"), nullptr);
  // statements after the definition are refused, not run
  std::string extra = pkg_text(" <function name=\"bad_fn\"><code>function void bad_fn ()\n"
                               "end function\nprint \"RAN\"\nscalar ran = 1</code></function>\n");
  ASSERT_TRUE(write_text_file(dir + "/bad.vpk", extra));
  EXPECT_NE(load_XML_functions_file((dir + "/bad.vpk").c_str(), 0, prn), 0);
  EXPECT_EQ(out().find("RAN"), std::string::npos) << out();
  // The definition before the extra statements is valid by itself, yet it must not stay behind
  // once the file is refused.
  EXPECT_EQ(get_user_function_by_name("bad_fn"), nullptr);
  EXPECT_EQ(get_user_var_by_name("ran"), nullptr);
}

} // namespace
