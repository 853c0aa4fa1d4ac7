// Writes the GtkSourceView language file of tolmo (share/gtksourceview/vemzo.lang)
// from the core library's own tables: the command words, the built-in functions
// of formulas, the accessors and the words that open and close blocks. With
// --check it compares a file with what it would write, so that a committed
// file cannot fall behind the tables.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vemzo/command.h"
#include "vemzo/genr.h"
#include "vemzo/textutil.h"

namespace {

// A word as a regular-expression literal, XML-escaped.
std::string keyword_text(const std::string &word) {
  std::string out;
  for (char c : word) {
    if (std::strchr(".+*?()[]{}|\\^$", c) != nullptr) {
      out += '\\';
    }
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether the indentation rules make word open, close or continue a block.
bool is_block_word(const char *word) {
  int here = 0, next = 1;
  adjust_indent(word, &here, &next);
  return here != 1 || next != 1;
}

void add_keywords(std::string &out, const std::set<std::string> &words) {
  for (const std::string &w : words) {
    out += "      <keyword>" + keyword_text(w) + "</keyword>\n";
  }
}

std::string make_language(void) {
  std::set<std::string> blocks, commands, functions, accessors;
  for (int i = 0; const char *w = vemzo_command_complete_next("", i); i++) {
    (is_block_word(w) ? blocks : commands).insert(w);
  }
  for (int i = 0; i < gen_func_count(); i++) {
    functions.insert(gen_func_name(i));
  }
  for (int i = 0; const char *a = genr_accessor_name(i); i++) {
    accessors.insert(a[0] == '$' ? a + 1 : a);
  }

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- tolmo, the native script language. Written by tools/vemzo_langgen from the\n"
      "     core library's tables (build target update-vemzo-lang): do not edit by hand. -->\n"
      "<language id=\"vemzo\" name=\"vemzo\" version=\"2.0\" _section=\"Scientific\">\n"
      "  <metadata>\n"
      "    <property name=\"mimetypes\">text/x-vemzo</property>\n"
      "    <property name=\"globs\">*.inp</property>\n"
      "    <property name=\"line-comment-start\">#</property>\n"
      "    <property name=\"block-comment-start\">/*</property>\n"
      "    <property name=\"block-comment-end\">*/</property>\n"
      "  </metadata>\n"
      "  <styles>\n"
      "    <style id=\"comment\" name=\"Comment\" map-to=\"def:comment\"/>\n"
      "    <style id=\"string\" name=\"String\" map-to=\"def:string\"/>\n"
      "    <style id=\"escape\" name=\"Escaped character\" map-to=\"def:special-char\"/>\n"
      "    <style id=\"block\" name=\"Block word\" map-to=\"def:statement\"/>\n"
      "    <style id=\"command\" name=\"Command\" map-to=\"def:keyword\"/>\n"
      "    <style id=\"function\" name=\"Function\" map-to=\"def:function\"/>\n"
      "    <style id=\"accessor\" name=\"Accessor\" map-to=\"def:builtin\"/>\n"
      "    <style id=\"option\" name=\"Option\" map-to=\"def:preprocessor\"/>\n"
      "    <style id=\"number\" name=\"Number\" map-to=\"def:number\"/>\n"
      "  </styles>\n"
      "  <definitions>\n"
      "    <context id=\"line-comment\" style-ref=\"comment\" end-at-line-end=\"true\" "
      "class=\"comment\" class-disabled=\"no-spell-check\">\n"
      "      <start>#</start>\n"
      "    </context>\n"
      "    <context id=\"block-comment\" style-ref=\"comment\" class=\"comment\" "
      "class-disabled=\"no-spell-check\">\n"
      "      <start>/\\*</start>\n"
      "      <end>\\*/</end>\n"
      "    </context>\n"
      "    <context id=\"string\" style-ref=\"string\" end-at-line-end=\"true\" class=\"string\" "
      "class-disabled=\"no-spell-check\">\n"
      "      <start>\"</start>\n"
      "      <end>\"</end>\n"
      "      <include>\n"
      "        <context id=\"escape\" style-ref=\"escape\">\n"
      "          <match>\\\\.</match>\n"
      "        </context>\n"
      "      </include>\n"
      "    </context>\n"
      "    <!-- A foreign block holds another language: only its opening and closing\n"
      "         words are tolmo. -->\n"
      "    <context id=\"foreign-block\" class=\"foreign\">\n"
      "      <start>^\\s*(foreign)\\b</start>\n"
      "      <end>^\\s*(end)\\s+(foreign)\\b</end>\n"
      "      <include>\n"
      "        <context sub-pattern=\"1\" where=\"start\" style-ref=\"block\" class=\"block\"/>\n"
      "        <context sub-pattern=\"1\" where=\"end\" style-ref=\"block\" class=\"block\"/>\n"
      "        <context sub-pattern=\"2\" where=\"end\" style-ref=\"block\" class=\"block\"/>\n"
      "      </include>\n"
      "    </context>\n"
      "    <context id=\"option\" style-ref=\"option\" class=\"option\">\n"
      "      <match>--[A-Za-z][A-Za-z0-9_-]*</match>\n"
      "    </context>\n"
      "    <context id=\"accessor\" style-ref=\"accessor\" class=\"accessor\">\n"
      "      <prefix>\\$</prefix>\n";
  add_keywords(out, accessors);
  out += "    </context>\n"
         "    <!-- A function name is one when a bracket follows. -->\n"
         "    <context id=\"function\" style-ref=\"function\" class=\"function\">\n"
         "      <suffix>(?=\\s*\\()</suffix>\n";
  add_keywords(out, functions);
  out += "    </context>\n"
         "    <context id=\"block\" style-ref=\"block\" class=\"block\">\n"
         "      <prefix>(?&lt;![\\w$.-])</prefix>\n"
         "      <suffix>(?![\\w-])</suffix>\n";
  add_keywords(out, blocks);
  out += "    </context>\n"
         "    <context id=\"command\" style-ref=\"command\" class=\"command\">\n"
         "      <prefix>(?&lt;![\\w$.-])</prefix>\n"
         "      <suffix>(?![\\w-])</suffix>\n";
  add_keywords(out, commands);
  out += "    </context>\n"
         "    <context id=\"number\" style-ref=\"number\">\n"
         "      <match>(?&lt;![\\w.])([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?(?![\\w.])"
         "</match>\n"
         "    </context>\n"
         "    <context id=\"vemzo\" class=\"no-spell-check\">\n"
         "      <include>\n"
         "        <context ref=\"line-comment\"/>\n"
         "        <context ref=\"block-comment\"/>\n"
         "        <context ref=\"string\"/>\n"
         "        <context ref=\"foreign-block\"/>\n"
         "        <context ref=\"option\"/>\n"
         "        <context ref=\"accessor\"/>\n"
         "        <context ref=\"function\"/>\n"
         "        <context ref=\"block\"/>\n"
         "        <context ref=\"command\"/>\n"
         "        <context ref=\"number\"/>\n"
         "      </include>\n"
         "    </context>\n"
         "  </definitions>\n"
         "</language>\n";
  return out;
}

bool read_file(const char *path, std::string &out) {
  FILE *fp = std::fopen(path, "rb");
  if (fp == nullptr) {
    return false;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
    out.append(buf, n);
  }
  bool ok = !std::ferror(fp);
  std::fclose(fp);
  return ok;
}

// Writes through a temporary file renamed into place.
bool write_file(const char *path, const std::string &text) {
  std::string tmp = std::string(path) + ".tmp";
  FILE *fp = std::fopen(tmp.c_str(), "wb");
  if (fp == nullptr) {
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  ok = (std::fclose(fp) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: vemzo_langgen [--check] FILE\n");
    return 2;
  }
  const char *path = argv[argc - 1];
  std::string text = make_language();
  if (check) {
    std::string old;
    if (!read_file(path, old)) {
      std::fprintf(stderr, "vemzo_langgen: cannot read %s\n", path);
      return 1;
    }
    if (old != text) {
      std::fprintf(stderr,
                   "vemzo_langgen: %s is not what the core library's tables give now: "
                   "rebuild it with the build target update-vemzo-lang\n",
                   path);
      return 1;
    }
    return 0;
  }
  if (!write_file(path, text)) {
    std::fprintf(stderr, "vemzo_langgen: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
