// Names and text made safe inside TeX and RTF documents: one escaper for each, used by every
// TeX and RTF writer of the library and of the programs.
#pragma once

#include <string>

// s with the TeX special characters escaped so that it prints as itself inside a table or a
// paragraph: \_ \& \% \$ \# \{ \}, and \textbackslash{}, \textasciitilde{},
// \textasciicircum{}, \textless{}, \textgreater{} and \textbar{} for \ ~ ^ < > |. Any length;
// NULL gives "". Non-ASCII UTF-8 is kept (the documents are read as UTF-8).
std::string tex_escape(const char *s);

// s as RTF text: "\", "{" and "}" preceded by a backslash, every non-ASCII character written
// as "\uN?" with N its code as a signed 16-bit number (characters beyond U+FFFF and invalid
// bytes become "?"); a line end stays a line end. NULL gives "".
std::string rtf_escape(const char *s);
