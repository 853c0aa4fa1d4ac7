// Whole-script indentation as the script editor's Ctrl+I applies it: a table
// of scripts and the text each must become, worked out by hand from the
// block structure of tolmo.
#include <vemzo/print.h>
#include <vemzo/textutil.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs one script through normalize_tolmo and returns the result. The text belongs to the print
// buffer, so it is copied into a string before the buffer is destroyed.
std::string normalized(const char *text, int tabwidth) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  EXPECT_EQ(normalize_tolmo(text, tabwidth, prn), 0);
  const char *s = vemzo_print_get_buffer(prn);
  std::string out = s != nullptr ? s : "";
  vemzo_print_destroy(prn);
  return out;
}

} // namespace

// The opening line of a block keeps the outer level, its body goes one deeper, and else, elif and
// the closing line step back before they are written. With width 4, "print i" inside loop and if
// gets 8 spaces and the elif after it 4. A backslash or a trailing comma carries a statement on:
// "1," and "2" both sit at 8, then "print" returns to 4. In a foreign block only the opening and
// end lines are moved, since spaces may matter to the other language.
TEST(ScriptIndent, TableOfScripts) {
  struct Case {
    const char *what;
    int tabwidth;
    const char *in;
    const char *want;
  } cases[] = {
      {"nested loop and if with elif and else", 4,
       "loop i=1..2\nif i == 1\nprint i\nelif i == 2\nprint \"two\"\nelse\nprint \"other\"\n"
       "endif\nendloop\n",
       "loop i=1..2\n    if i == 1\n        print i\n    elif i == 2\n        print \"two\"\n"
       "    else\n        print \"other\"\n    endif\nendloop\n"},
      {"a function and an outfile block", 2,
       "function scalar sq (scalar x)\nreturn x^2\nend function\noutfile out.txt\nprint sq(2)\n"
       "end outfile\n",
       "function scalar sq (scalar x)\n  return x^2\nend function\noutfile out.txt\n  print "
       "sq(2)\nend outfile\n"},
      {"continuation lines go one level deeper, up to the statement's end", 4,
       "loop 2\nprintf \"%d %d\\n\", \\\n1,\n2\nprint \"done\"\nendloop\n",
       "loop 2\n    printf \"%d %d\\n\", \\\n        1,\n        2\n    print \"done\"\nendloop\n"},
      {"a comment ending in a comma continues nothing", 4,
       "loop 2\n# a, b,\nprint \"x\"\nendloop\n",
       "loop 2\n    # a, b,\n    print \"x\"\nendloop\n"},
      {"foreign blocks are left as they are", 4,
       "loop 1\nforeign language=R\n  x <- c(1,\n      2)\n    print(x)\nend foreign\nendloop\n",
       "loop 1\n    foreign language=R\n  x <- c(1,\n      2)\n    print(x)\n    end "
       "foreign\nendloop\n"},
      {"a named block opens like the command it names", 4,
       "sys <- system\nequation y const x\nend system\nprint \"after\"\n",
       "sys <- system\n    equation y const x\nend system\nprint \"after\"\n"},
      {"blank lines become empty, a missing final newline is added", 4,
       "if 1\n   \n  scalar a = 1\nendif", "if 1\n\n    scalar a = 1\nendif\n"},
      {"a closer with nothing open stays at the margin", 4, "  endloop\n   print 1\n",
       "endloop\nprint 1\n"},
      {"mpi and nls blocks", 2, "mpi\nnls y = b0 + b1*x\nparams b0 b1\nend nls\nend mpi\n",
       "mpi\n  nls y = b0 + b1*x\n    params b0 b1\n  end nls\nend mpi\n"},
  };
  // Compares whole texts, so stray spaces on blank lines and the final newline count too.
  for (const Case &c : cases)
    EXPECT_EQ(normalized(c.in, c.tabwidth), c.want) << c.what;
}

TEST(ScriptIndent, BlockWordsOfTheEditorsSnippets) {
  // every block a snippet of the editor starts must be closed by its end
  // line at the level it opened on
  for (const char *opener : {"loop", "if", "function", "outfile", "plot", "mpi"}) {
    // Both levels start afresh for each opener, so one word cannot affect the next. The opener
    // itself stays at 0 and only the line after it moves to 1.
    int here = 0, next = 0;
    adjust_indent(opener, &here, &next);
    EXPECT_EQ(here, 0) << opener;
    EXPECT_EQ(next, 1) << opener;
  }
}
