// The byte-level XML check shared by the native and the spreadsheet readers.
#include "libvemzo/datafiles/xml_guard.h"

namespace {

// "64 MiB", or the bytes when the size is not a whole number of MiB.
std::string sized(uint64_t n) {
  // The lower bound keeps 0 out of the MiB branch, since 0 also divides evenly. 1048576 gives "1
  // MiB", while 1048577 stays in bytes.
  if (n >= (1u << 20) && n % (1u << 20) == 0) {
    return std::to_string(n >> 20) + " MiB";
  }
  return std::to_string(n) + " bytes";
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Keeps the first reason and ignores later ones. It returns false so that feed() can report and
// stop in one statement; a non-empty why_ is also what failed() tests, so a reason must not be
// empty.
bool XmlGuard::breach(const std::string &why) {
  if (why_.empty()) {
    why_ = why;
  }
  return false;
}

bool XmlGuard::feed(const char *p, size_t len) {
  if (failed()) {
    return false;
  }
  // Subtracting cannot wrap because total_ never exceeds max_total, whereas total_ + len could
  // wrap when the limit is UINT64_MAX.
  if (lim_.max_total - total_ < len) {
    return breach("the document is larger than " + sized(lim_.max_total));
  }
  total_ += len;
  for (size_t i = 0; i < len; i++) {
    const char c = p[i];
    if (c == '<') {
      longest_ = std::max(longest_, since_lt_);
      since_lt_ = 0;
    } else {
      since_lt_++;
    }
    // The state and its counters live in the object, so a chunk may end anywhere, even inside
    // "<!--" or a quoted value, and the next call carries on from there.
    switch (st_) {
    case TEXT:
      if (c == '<') {
        st_ = LT;
        run_ = 0;
      } else if (++run_ > lim_.max_text) {
        return breach("an element holds more than " + sized(lim_.max_text) + " of text");
      }
      break;
    case LT:
      run_ = 1;
      if (c == '/') {
        st_ = END_TAG;
      } else if (c == '?') {
        st_ = PI;
        marks_ = 0;
      } else if (c == '!') {
        st_ = BANG;
        bang_.clear();
      } else {
        st_ = START_TAG;
        attrs_ = 0;
        prev_ = c;
      }
      break;
    case START_TAG:
    case QUOTED:
    case END_TAG:
      // One counter covers the whole tag: moving in and out of quotes does not reset run_, so a
      // long attribute value counts towards max_tag.
      if (++run_ > lim_.max_tag) {
        return breach("a tag is longer than " + sized(lim_.max_tag));
      }
      // Inside quotes just the matching quote matters, so the '>' in a="x>y" does not end the tag
      // and an '=' there is not counted as an attribute.
      if (st_ == QUOTED) {
        if (c == quote_) {
          st_ = START_TAG;
          prev_ = c;
        }
        break;
      }
      if (st_ == END_TAG) {
        if (c == '>') {
          // depth_ is unsigned, so a stray end tag at depth 0 must not decrement it.
          depth_ = depth_ > 0 ? depth_ - 1 : 0;
          st_ = TEXT;
          run_ = 0;
        }
        break;
      }
      if (c == '"' || c == '\'') {
        quote_ = c;
        st_ = QUOTED;
      } else if (c == '=') {
        if (++attrs_ > lim_.max_attrs) {
          return breach("an element has more than " + std::to_string(lim_.max_attrs) +
                        " attributes");
        }
      } else if (c == '>') {
        // For "<a/>" prev_ is '/', and the short circuit leaves depth_ alone, as no end tag will
        // follow. With the default limit of 32, the 33rd open element fails.
        if (prev_ != '/' && ++depth_ > lim_.max_depth) {
          return breach("elements are nested more than " + std::to_string(lim_.max_depth) +
                        " deep");
        }
        st_ = TEXT;
        run_ = 0;
      }
      if (!blank(c)) {
        prev_ = c;
      }
      break;
    case PI:
      if (++run_ > lim_.max_tag) {
        return breach("a processing instruction is longer than " + sized(lim_.max_tag));
      }
      if (c == '>' && marks_ > 0) {
        st_ = TEXT;
        run_ = 0;
      }
      marks_ = c == '?';
      break;
    case BANG:
      bang_ += c;
      if (bang_ == "--") {
        st_ = COMMENT;
        marks_ = 0;
        run_ = 0;
      } else if (bang_ == "[CDATA[") {
        st_ = CDATA;
        marks_ = 0;
        // From here the section is capped by max_text, counted from zero.
        run_ = 0;
      } else if (std::string("--").compare(0, bang_.size(), bang_) != 0 &&
                 std::string("[CDATA[").compare(0, bang_.size(), bang_) != 0) {
        return breach("document type declarations and entity declarations are not allowed");
      }
      break;
    case COMMENT:
    case CDATA:
      if (++run_ > (st_ == COMMENT ? lim_.max_comment : lim_.max_text)) {
        return breach(st_ == COMMENT ? "a comment is longer than " + sized(lim_.max_comment)
                                     : "a CDATA section is longer than " + sized(lim_.max_text));
      }
      // Two or more marks are accepted because a CDATA section may end in "]]]>", where marks_ has
      // reached 3.
      if (c == '>' && marks_ >= 2) {
        st_ = TEXT;
        run_ = 0;
        marks_ = 0;
      } else if (st_ == COMMENT && marks_ >= 2) {
        // Not well formed, and libxml2 would copy the comment for each one.
        return breach("a comment holds \"--\"");
      } else {
        marks_ = (c == (st_ == COMMENT ? '-' : ']')) ? marks_ + 1 : 0;
      }
      break;
    }
  }
  return true;
}
