// Copies and saves of a result window in every format it offers, each read back by a
// program of its own: pdflatex and pdftotext for TeX, unrtf for RTF, the text itself for
// delimited and plain text.
#pragma once

#include "dialogs/exchange.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/textout.h"
#include "windows/viewers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/print.h"

// The standard output of a program run by argument vector ("" when it cannot start).
inline std::string program_output(const std::vector<std::string> &argv) {
  ProgramRun run;
  EXPECT_TRUE(run_program(argv, run)) << argv[0];
  return run.out;
}

// The raw bytes of a clipboard target.
inline std::string clipboard_target_bytes(const char *target) {
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData *sd = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target, FALSE));
  if (sd == nullptr) {
    return "";
  }
  gint len = 0;
  const guchar *raw = gtk_selection_data_get_data_with_length(sd, &len);
  std::string out(reinterpret_cast<const char *>(raw), static_cast<size_t>(len));
  gtk_selection_data_free(sd);
  return out;
}

// The text pdflatex sets from the TeX document at path, compiled in its own folder without
// shell escapes and read back with pdftotext; "" when it does not compile (the log is added
// to the failure).
inline std::string typeset_text(const std::string &path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  ProgramRun run;
  EXPECT_TRUE(run_program({"pdflatex", "-no-shell-escape", "-interaction=nonstopmode",
                           "-halt-on-error", "-output-directory", dir, path},
                          run));
  if (run.status != 0) {
    ADD_FAILURE() << path << " does not compile:\n" << run.out;
    return "";
  }
  const std::string pdf = path.substr(0, path.rfind('.')) + ".pdf";
  return program_output({"pdftotext", "-layout", pdf, "-"});
}

// Copies and saves the window in each format copy_format_choices offers it and checks what
// comes out: word must appear in delimited copies and in every copy and file once its reader
// has read it back (unrtf, pdflatex with pdftotext); a TeX copy is the body of the saved
// document, which typesets; plain text is the window's. Files go to dir under the stem.
inline void check_every_offered_format(ViewerWindow *vwin, const std::string &dir,
                                       const std::string &stem, const std::string &word) {
  int codes[5];
  const int n = copy_format_choices(vwin, codes, 5);
  ASSERT_GT(n, 1) << stem << ": only plain text offered";
  const bool tex_tools = have_program("pdflatex") && have_program("pdftotext");
  for (int i = 0; i < n; i++) {
    const int fmt = codes[i];
    const bool rtf = fmt == VEMZO_FORMAT_RTF || fmt == VEMZO_FORMAT_RTF_TXT;
    SCOPED_TRACE(stem + " format " + std::to_string(fmt));

    ASSERT_EQ(window_copy_or_save(vwin, fmt, OUTPUT_COPY), 0);
    const std::string copied = clipboard_target_bytes(rtf ? "text/rtf" : "UTF8_STRING");
    if (fmt == VEMZO_FORMAT_PLAIN) {
      // the window's own text, with DOS line ends
      char *dos = dosify_buffer(window_text(vwin).c_str(), VEMZO_FORMAT_PLAIN);
      EXPECT_EQ(copied, dos != nullptr ? dos : "");
      g_free(dos);
    } else if (fmt & (VEMZO_FORMAT_CSV | VEMZO_FORMAT_TAB)) {
      EXPECT_NE(copied.find(word), std::string::npos) << copied;
    } else {
      EXPECT_FALSE(copied.empty());
    }

    const std::string ext = (fmt & VEMZO_FORMAT_TEX)   ? ".tex"
                            : rtf                      ? ".rtf"
                            : (fmt & VEMZO_FORMAT_CSV) ? ".csv"
                                                       : ".txt";
    const std::string name = stem + "-" + std::to_string(fmt) + ext;
    const std::string path = dir + "/" + name;
    bool seen = false;
    name_file(dir, name, path, &seen);
    EXPECT_EQ(window_copy_or_save(vwin, fmt, OUTPUT_SAVE), 0);
    pump_events();
    ASSERT_TRUE(seen) << "no chooser for " << name;
    std::string saved;
    ASSERT_TRUE(read_text_file(path, saved)) << path;
    if (fmt & VEMZO_FORMAT_TEX) {
      // the copy is the document's body
      EXPECT_NE(saved.find(copied), std::string::npos) << copied;
      EXPECT_EQ(saved.rfind("\\documentclass", 0), 0u) << saved;
      EXPECT_TRUE(g_str_has_suffix(saved.c_str(), "\\end{document}\n")) << saved;
      if (tex_tools) {
        const std::string set = typeset_text(path);
        EXPECT_NE(set.find(word), std::string::npos) << set;
      }
    } else if (rtf) {
      EXPECT_EQ(saved.rfind("{\\rtf1", 0), 0u) << saved;
      if (have_program("unrtf")) {
        const std::string copy_path = dir + "/copied-" + name;
        ASSERT_TRUE(write_text_file(copy_path, copied));
        // plain text as RTF is the window's text, a table the printer's
        const std::string shown = window_text(vwin);
        const std::string want =
            fmt == VEMZO_FORMAT_RTF_TXT ? shown.substr(0, shown.find_first_of(" \n")) : word;
        for (const std::string &f : {path, copy_path}) {
          const std::string read = program_output({"unrtf", "--html", f});
          EXPECT_NE(read.find(want), std::string::npos) << f << read;
        }
      }
    } else if (fmt & VEMZO_FORMAT_CSV) {
      EXPECT_NE(saved.find(word), std::string::npos) << saved;
      EXPECT_EQ(saved.find('\r'), std::string::npos) << "DOS line ends in a file";
    } else {
      // plain text: the window's text with Unix line ends
      EXPECT_EQ(saved, text_for_file(window_text(vwin), VEMZO_FORMAT_PLAIN));
    }
  }
}
