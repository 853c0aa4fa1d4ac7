// A byte-level check of XML on its way into libxml2: refuses document type
// declarations (and with them every entity declaration) and caps what one
// element may hold, so that a hostile file is stopped before it is parsed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

struct XmlGuardLimits {
  size_t max_tag = 1u << 20;       // bytes of one tag, its attributes included
  size_t max_attrs = 64;           // attributes of one element
  size_t max_depth = 32;           // elements open at once
  size_t max_text = 64u << 20;     // bytes of text (or CDATA) in one run
  size_t max_comment = 1u << 20;   // bytes of one comment (libxml2 reports each "--" in one)
  uint64_t max_total = UINT64_MAX; // bytes of the whole document
};

class XmlGuard {
public:
  explicit XmlGuard(const XmlGuardLimits &lim = XmlGuardLimits()) : lim_(lim) {}

  // Checks the next len bytes of the document. False once a limit is passed
  // or a declaration is met; why() says which (in English, without a file name).
  bool feed(const char *p, size_t len);
  bool failed() const { return !why_.empty(); }
  const std::string &why() const { return why_; }
  uint64_t total() const { return total_; }
  // The most bytes seen between two '<' (libxml2's push parser rescans such
  // a stretch once per chunk it is given).
  uint64_t longest_stretch() const { return std::max(longest_, since_lt_); }

private:
  enum State { TEXT, LT, START_TAG, QUOTED, END_TAG, PI, BANG, COMMENT, CDATA };
  bool breach(const std::string &why);

  XmlGuardLimits lim_;
  State st_ = TEXT;
  char quote_ = 0;
  char prev_ = 0;    // last byte of the tag that was not a blank
  int marks_ = 0;    // closing marks seen ("--", "]]", '?')
  std::string bang_; // what follows "<!" until it is known
  size_t run_ = 0;   // bytes of the current tag or text run
  size_t attrs_ = 0;
  size_t depth_ = 0;
  uint64_t total_ = 0;
  uint64_t since_lt_ = 0;
  uint64_t longest_ = 0;
  std::string why_;
};
