// The TeX and RTF escapers that every TeX and RTF writer shares.
#include "vemzo/richtext.h"

#include <cstdint>

#include <glib.h>

// Turns plain text into text that TeX and RTF documents show literally, building a new string one
// character at a time. Null or empty input gives an empty string. The TeX escaper works on bytes
// and passes UTF-8 through, while the RTF one decodes each non-ASCII character.
std::string tex_escape(const char *s) {
  std::string out;
  for (const char *p = s; p != nullptr && *p != '\0'; p++) {
    switch (*p) {
    case '_':
    case '&':
    case '%':
    case '$':
    case '#':
    case '{':
    case '}':
      out += '\\';
      out += *p;
      break;
    case '~':
      out += "\\textasciitilde{}";
      break;
    case '^':
      out += "\\textasciicircum{}";
      break;
    case '\\':
      out += "\\textbackslash{}";
      break;
    case '<':
      out += "\\textless{}";
      break;
    case '>':
      out += "\\textgreater{}";
      break;
    case '|':
      out += "\\textbar{}";
      break;
    default:
      out += *p;
    }
  }
  return out;
}

std::string rtf_escape(const char *s) {
  std::string out;
  if (s == nullptr) {
    return out;
  }
  const char *p = s;
  while (*p != '\0') {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += *p++;
      continue;
    }
    if (c < 0x80) {
      out += *p++;
      continue;
    }
    const gunichar u = g_utf8_get_char_validated(p, -1);
    // GLib returns -1 for an invalid sequence and -2 for one cut short. Skipping a single byte
    // lets decoding resume at the next valid character.
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      out += '?';
      p++;
      continue;
    }
    // RTF's \u takes a signed 16-bit number; beyond the BMP there is no single code
    if (u > 0xFFFF) {
      out += '?';
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
    p = g_utf8_next_char(p);
  }
  return out;
}
