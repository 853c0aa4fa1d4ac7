// TeX output made into complete LaTeX documents: compiled with pdflatex in the user's dot
// directory and shown as PDF, or saved to a file the user chose.
#pragma once

#include <string>

struct PrintBuffer;

// Runs the program of the `latex` setting (a name found on PATH, absolute entries only, or a
// full path) on base.tex in the dot directory, in that directory, with -no-shell-escape and
// in batch mode, waiting for it to end. base is a bare file name without extension (no path
// separator). Returns 0 on success, 1 when the program cannot be found (said so), 2 when the
// run fails or base is not a bare name.
int latex_compile(const char *base);

// The full path of a TeX program (pdflatex, latex, dvips): a path holding a separator is taken
// when it can be run; a bare name is looked up in the absolute entries of PATH only. "" when
// there is none.
std::string find_tex_program(const char *prog);

// Writes the TeX fragment of prn as a complete document (a preamble for its format: plain,
// equation, model table or landscape model table) to fname, or with fname NULL to
// "window.tex" in the dot directory. The file is written through a temporary file renamed
// over the target, so an existing file is replaced only by a whole document. Unless
// save_only, the document is compiled (once more when the log asks "Rerun LaTeX", never a
// third time) and the PDF opened; a failed run shows the log. Returns 0 or an error code
// (shown).
int view_or_save_latex(PrintBuffer *prn, const char *fname, int save_only);

// view_or_save_latex (prn, NULL, 0): the document typeset and shown as a PDF.
int view_latex(PrintBuffer *prn);
// view_or_save_latex (prn, fname, 1). A NULL buffer saves the graph page (save_graph_page).
int save_latex(PrintBuffer *prn, const char *fname);

// The document preamble for a TeX buffer format (VEMZO_FORMAT_TEX, | VEMZO_FORMAT_EQN,
// | VEMZO_FORMAT_MODELTAB, | VEMZO_FORMAT_LANDSCAPE), ending with \begin{document}.
const char *tex_preamble_for_format(int fmt);
