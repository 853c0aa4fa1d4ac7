// A stand-in for the desktop's browser and PDF viewer: what the program asked
// them to open is recorded (install it with set_desktop_open_hook).
#pragma once

#include <string>
#include <vector>

struct Opened {
  std::string kind; // "url", "file" or "pdf"
  std::string arg;
  std::string dest; // the PDF destination, "" when none
};

inline std::vector<Opened> opened;

inline int record_open(const char *kind, const char *arg, const char *dest) {
  opened.push_back({kind, arg, dest != nullptr ? dest : ""});
  return 0;
}
