// Markdown help texts as the program's help mark-up: each construct a
// package author writes, and text that must come through unchanged.
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/markdown.h>

namespace {

// Each Markdown input is converted and compared with the exact mark-up expected, so blanks and
// newlines count too. The converter returns a string that the caller frees; this wrapper copies
// and frees it, and shows a null result as "(null)" so that a failure prints as text.
std::string md(const char *in) {
  char *s = md_to_vemzo(in);
  std::string out = s != nullptr ? s : "(null)";
  g_free(s);
  return out;
}

} // namespace

// One and two hashes give the same heading element and closing hashes are dropped, while three
// give a subhead. Neighbouring lines join with a space, and a blank line ends the paragraph.
TEST(Markdown, ConstructsBecomeMarkUp) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"# Title\n", "<@hd1=\"Title\">\n"},
      {"## Usage ##\n", "<@hd1=\"Usage\">\n"},
      {"### Options\n", "<subhead>Options</subhead>\n"},
      {"a **bold** and *it* and _it2_ word\n",
       "a <@bld=\"bold\"> and <@itl=\"it\"> and <@itl=\"it2\"> word\n"},
      {"call `foo(x)` now\n", "call <@lit=\"foo(x)\"> now\n"},
      {"line one\nline two\n\nnext\n", "line one line two\n\nnext\n"},
      {"- first\n- second\n", "  \u2022 first\n  \u2022 second\n"},
      {"1. one\n2. two\n", "  1. one\n  2. two\n"},
      {"```\nx = 1 < 2\n  y\n```\n", "<code>\nx = 1 < 2\n  y\n</code>\n"},
      {"text\n\n    code line\n    more\n\nafter\n",
       "text\n\n<code>\ncode line\nmore\n\n</code>\nafter\n"},
      {"see [the site](https://x.org/a) here\n",
       "see the site (<@url=\"https://x.org/a\">) here\n"},
      {"[https://x.org](https://x.org)\n", "<@url=\"https://x.org\">\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(md(c.in), c.out) << c.in;
  }
}

// Two outputs are completed rather than copied: a missing last newline is added, and a code block
// left open is closed at the end of the input.
TEST(Markdown, PlainTextComesThroughUnchanged) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"log_y and log_x are series\n", "log_y and log_x are series\n"}, // no emphasis in words
      {"2 * 3 = 6\n", "2 * 3 = 6\n"},                                   // an unclosed star
      {"a \\*literal\\* star\n", "a *literal* star\n"},
      {"say `\"hi\"`\n", "say <@lit=\"'hi'\">\n"}, // a quote would end the element
      {"no newline at end", "no newline at end\n"},
      {"", ""},
      {"#hashtag is text\n", "#hashtag is text\n"},
      {"```\nunclosed\n", "<code>\nunclosed\n</code>\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(md(c.in), c.out) << c.in;
  }
  // Called directly, because md() would turn the null into text.
  EXPECT_EQ(md_to_vemzo(nullptr), nullptr);
}
