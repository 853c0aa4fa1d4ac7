// PrintBuffer: growing text buffers and file/stream outputs with an output
// format; files named by the caller are replaced atomically when closed.
#include "vemzo/print.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

// The sink decides how bytes are written and what closing does. Text uses buf, Discard uses
// neither buf nor fp, and the others write to fp.
enum class Sink {
  Stdout,
  Discard,
  Stderr,
  Text,
  AtomicFile, // vemzo_print_new_with_filename
  Stream,     // a caller's stream, owned
  TempFile    // a temporary file in the dot directory
};

constexpr size_t initial_capacity = 1024;

} // namespace

// One type for every destination. For a text sink with a buffer, len < cap and buf[len] is NUL;
// with no buffer, len and cap are 0. savepos marks where the next chunk starts and is kept from
// passing len.
struct PrintBuffer {
  Sink sink = Sink::Discard;
  // Text sink: buf holds len bytes and a NUL; cap is the allocated size.
  char *buf = nullptr;
  size_t len = 0;
  size_t cap = 0;
  size_t savepos = 0;
  // Stream sinks.
  FILE *fp = nullptr;
  // Owns the stream in fp for an AtomicFile sink, so fp is not closed separately there.
  AtomicFile *af = nullptr;
  std::string path; // target path (atomic file) or temporary file name
  // Set once a temporary file has been given a lasting name, so that closing doesn't delete it.
  bool keep_file = false;
  int format = VEMZO_FORMAT_PLAIN;
  bool doc_flag = false;
  bool has_minus = false;
  // The first stream error stays here until the close, where it decides whether an atomic file is
  // committed.
  int error = 0;
  int sys_errno = 0; // errno of the first failed write
};

namespace {

bool is_text(const PrintBuffer *prn) {
  return prn != nullptr && prn->sink == Sink::Text;
}

// Makes room for extra more bytes plus the NUL, growing geometrically.
bool reserve(PrintBuffer *prn, size_t extra) {
  size_t need = prn->len + extra + 1;
  // The sum wrapped round, so the request can't be met at all.
  if (need < prn->len) {
    prn->error = E_ALLOC;
    return false;
  }
  if (need <= prn->cap) {
    return true;
  }
  size_t cap = prn->cap > 0 ? prn->cap : initial_capacity;
  while (cap < need) {
    // Doubling could overflow too; then the exact need is taken.
    size_t next = cap * 2;
    if (next < cap) {
      cap = need;
      break;
    }
    cap = next;
  }
  auto grown = static_cast<char *>(g_try_realloc(prn->buf, cap));
  if (grown == nullptr) {
    prn->error = E_ALLOC;
    return false;
  }
  // Fresh memory is not cleared, so an empty string is put in before anyone can read it.
  if (prn->buf == nullptr) {
    grown[0] = '\0';
  }
  prn->buf = grown;
  prn->cap = cap;
  return true;
}

int append_bytes(PrintBuffer *prn, const char *s, size_t n) {
  if (!reserve(prn, n)) {
    return -1;
  }
  memcpy(prn->buf + prn->len, s, n);
  prn->len += n;
  prn->buf[prn->len] = '\0';
  return 0;
}

// Only the first failure is recorded and reported, so later ones don't hide the cause. Buffered
// output may fail only at a flush or at the close, so a 0 here doesn't prove the bytes reached the
// file.
int write_stream(PrintBuffer *prn, const char *s, size_t n) {
  if (n > 0 && fwrite(s, 1, n, prn->fp) != n) {
    if (prn->error == 0) {
      prn->error = E_FOPEN;
      int e = errno != 0 ? errno : EIO;
      prn->sys_errno = e;
      vemzo_errmsg_sprintf("Error writing %s: %s", prn->path.empty() ? "output" : prn->path.c_str(),
                           g_strerror(e));
    }
    return -1;
  }
  return 0;
}

// Writes n bytes to whatever the buffer stands for; 0 or -1.
int put_bytes(PrintBuffer *prn, const char *s, size_t n) {
  switch (prn->sink) {
  case Sink::Discard:
    return 0;
  case Sink::Text:
    return append_bytes(prn, s, n);
  default:
    return write_stream(prn, s, n);
  }
}

// Takes over buf, which must come from GLib's allocator because it is later grown with
// g_try_realloc and released with g_free. The capacity is assumed to be just the text and its NUL:
// "abc" gives len 3 and cap 4, so the first append reallocates.
PrintBuffer *new_text(char *buf) {
  auto prn = new PrintBuffer;
  prn->sink = Sink::Text;
  if (buf != nullptr) {
    prn->buf = buf;
    prn->len = strlen(buf);
    prn->cap = prn->len + 1;
  }
  return prn;
}

void set_err(int *err, int value) {
  if (err != nullptr) {
    *err = value;
  }
}

// Releases everything; returns the first error met (write or commit).
int finish(PrintBuffer *prn) {
  int err = prn->error;
  switch (prn->sink) {
  case Sink::Stdout:
  case Sink::Stderr:
    if (fflush(prn->fp) != 0 && err == 0) {
      err = E_FOPEN;
    }
    break;
  case Sink::AtomicFile:
    // The target is replaced only if no write failed; otherwise the new text is dropped and the
    // earlier file stays.
    if (err == 0) {
      err = vemzo_atomic_file_commit(prn->af);
    } else {
      vemzo_atomic_file_abort(prn->af);
    }
    prn->af = nullptr;
    break;
  case Sink::Stream:
  case Sink::TempFile:
    if (prn->fp != nullptr && fclose(prn->fp) != 0 && err == 0) {
      err = E_FOPEN;
      vemzo_errmsg_sprintf("Error writing %s: %s", prn->path.empty() ? "output" : prn->path.c_str(),
                           g_strerror(errno));
    }
    if (prn->sink == Sink::TempFile && !prn->keep_file) {
      g_unlink(prn->path.c_str());
    }
    break;
  default:
    break;
  }
  // Some failures, such as a failed flush of standard output, set no message of their own, so a
  // general one is supplied without replacing a more exact one.
  if (err == E_FOPEN && !vemzo_errmsg_is_set()) {
    vemzo_errmsg_sprintf("Error writing %s: %s", prn->path.empty() ? "output" : prn->path.c_str(),
                         g_strerror(prn->sys_errno != 0 ? prn->sys_errno : EIO));
  }
  g_free(prn->buf);
  delete prn;
  return err;
}

} // namespace

// Makes the kinds that need no file name or stream. An unknown kind gives NULL with E_INVARG.
PrintBuffer *vemzo_print_new(int kind, int *err) {
  set_err(err, 0);
  PrintBuffer *prn = nullptr;
  switch (kind) {
  case VEMZO_PRINT_STDOUT:
    prn = new PrintBuffer;
    prn->sink = Sink::Stdout;
    prn->fp = stdout;
    break;
  case VEMZO_PRINT_DISCARD:
    prn = new PrintBuffer;
    prn->sink = Sink::Discard;
    break;
  case VEMZO_PRINT_STDERR:
    prn = new PrintBuffer;
    prn->sink = Sink::Stderr;
    prn->fp = stderr;
    break;
  case VEMZO_PRINT_BUFFER:
    prn = new_text(nullptr);
    // Allocates at once, so a new text buffer reads as an empty string and running out of memory
    // shows up here.
    if (!reserve(prn, 0)) {
      delete prn;
      set_err(err, E_ALLOC);
      return nullptr;
    }
    break;
  default:
    vemzo_errmsg_sprintf("Invalid kind of print buffer %d", kind);
    set_err(err, E_INVARG);
    return nullptr;
  }
  return prn;
}

namespace {

// Writing goes to the atomic file's stream; the target at path changes only when the buffer is
// closed without error. Destroying the buffer commits as well, but the caller then learns nothing
// of a failure.
PrintBuffer *real_print_new_with_filename(const char *path, bool is_private, int *err) {
  set_err(err, 0);
  int e = 0;
  AtomicFile *af =
      is_private ? vemzo_atomic_file_open_private(path, &e) : vemzo_atomic_file_open(path, &e);
  if (af == nullptr) {
    set_err(err, e != 0 ? e : E_FOPEN);
    return nullptr;
  }
  auto prn = new PrintBuffer;
  prn->sink = Sink::AtomicFile;
  prn->af = af;
  prn->fp = vemzo_atomic_file_stream(af);
  prn->path = path;
  return prn;
}

} // namespace

PrintBuffer *vemzo_print_new_with_filename(const char *path, int *err) {
  return real_print_new_with_filename(path, false, err);
}

PrintBuffer *vemzo_print_new_with_private_filename(const char *path, int *err) {
  return real_print_new_with_filename(path, true, err);
}

PrintBuffer *vemzo_print_new_with_buffer(char *buf) {
  return new_text(buf);
}

PrintBuffer *vemzo_print_new_with_gchar_buffer(char *buf) {
  return new_text(buf);
}

// The buffer owns fp from here on and closes it, so the caller must not. A NULL stream gives NULL.
PrintBuffer *vemzo_print_new_with_stream(FILE *fp) {
  if (fp == nullptr) {
    return nullptr;
  }
  auto prn = new PrintBuffer;
  prn->sink = Sink::Stream;
  prn->fp = fp;
  return prn;
}

// The file is deleted on closing unless vemzo_print_rename_file has given it a lasting place.
PrintBuffer *vemzo_print_new_with_tempfile(int *err) {
  set_err(err, 0);
  char *tmpl = vemzo_make_dotpath("prntmp.XXXXXX");
  FILE *fp = vemzo_mktemp(tmpl, "w+");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't create %s: %s", tmpl, g_strerror(errno));
    g_free(tmpl);
    set_err(err, E_FOPEN);
    return nullptr;
  }
  auto prn = new PrintBuffer;
  prn->sink = Sink::TempFile;
  prn->fp = fp;
  // Copied only after vemzo_mktemp has run, since closing, reading and renaming all find the file
  // by this name.
  prn->path = tmpl;
  g_free(tmpl);
  return prn;
}

// Returns the length in bytes, 0 for a NULL prn or fmt, or -1 on failure. A discarding buffer
// still measures the text, so callers get the same count as they would from a real one.
int pprintf(PrintBuffer *prn, const char *fmt, ...) {
  if (prn == nullptr || fmt == nullptr) {
    return 0;
  }
  va_list ap;
  va_start(ap, fmt);
  int n;
  if (prn->sink == Sink::Text) {
    // Format straight into the free space; grow once and redo when short.
    va_list again;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    if (!reserve(prn, 0)) {
      va_end(again);
      va_end(ap);
      return -1;
    }
    // At least 1 after the reserve. With a taken-over "abc" (len 3, cap 4) room is 1: printing
    // "12" stores only the NUL and returns 2, so the buffer grows to 8 and the text is formatted
    // again.
    size_t room = prn->cap - prn->len;
    n = vsnprintf(prn->buf + prn->len, room, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) >= room) {
      if (!reserve(prn, static_cast<size_t>(n))) {
        // The first pass left a cut-off piece after len; putting the NUL back hides it, so the
        // text is as it was before the call.
        prn->buf[prn->len] = '\0';
        va_end(again);
        va_end(ap);
        return -1;
      }
      vsnprintf(prn->buf + prn->len, prn->cap - prn->len, fmt, again);
    }
    va_end(again);
    if (n < 0) {
      prn->buf[prn->len] = '\0';
    } else {
      prn->len += static_cast<size_t>(n);
    }
  } else if (prn->sink == Sink::Discard) {
    n = vsnprintf(nullptr, 0, fmt, ap);
  } else {
    char *text = g_strdup_vprintf(fmt, ap);
    size_t len = strlen(text);
    n = put_bytes(prn, text, len) == 0 ? static_cast<int>(len) : -1;
    g_free(text);
  }
  va_end(ap);
  return n;
}

// Returns characters, not bytes, when s is valid UTF-8: "é" counts 1 here but 2 in pprintf. Text
// in another encoding is counted in bytes.
int pputs(PrintBuffer *prn, const char *s) {
  if (prn == nullptr || s == nullptr) {
    return 0;
  }
  size_t len = strlen(s);
  if (put_bytes(prn, s, len) != 0) {
    return -1;
  }
  if (g_utf8_validate(s, static_cast<gssize>(len), nullptr)) {
    return static_cast<int>(g_utf8_strlen(s, static_cast<gssize>(len)));
  }
  return static_cast<int>(len);
}

// Writes one byte, so a character outside ASCII must go through pputs.
int pputc(PrintBuffer *prn, int c) {
  if (prn == nullptr) {
    return 0;
  }
  char ch = static_cast<char>(c);
  return put_bytes(prn, &ch, 1) == 0 ? 1 : -1;
}

void vemzo_print_set_format(PrintBuffer *prn, int format) {
  if (prn != nullptr) {
    prn->format = format;
  }
}

int vemzo_print_get_format(const PrintBuffer *prn) {
  return prn != nullptr ? prn->format : VEMZO_FORMAT_PLAIN;
}

// Formats are bit flags, so this and the tests below use a mask and still answer correctly when
// other bits are set too. A NULL prn counts as plain.
int plain_format(const PrintBuffer *prn) {
  return (vemzo_print_get_format(prn) & VEMZO_FORMAT_PLAIN) ? 1 : 0;
}

int tex_format(const PrintBuffer *prn) {
  return (vemzo_print_get_format(prn) &
          (VEMZO_FORMAT_TEX | VEMZO_FORMAT_EQN | VEMZO_FORMAT_MODELTAB))
             ? 1
             : 0;
}

int rtf_format(const PrintBuffer *prn) {
  return (vemzo_print_get_format(prn) & (VEMZO_FORMAT_RTF | VEMZO_FORMAT_RTF_TXT)) ? 1 : 0;
}

int csv_format(const PrintBuffer *prn) {
  return (vemzo_print_get_format(prn) & (VEMZO_FORMAT_CSV | VEMZO_FORMAT_TAB)) ? 1 : 0;
}

// Flips the flag, so calls must come in pairs to leave it as it was.
void vemzo_print_toggle_doc_flag(PrintBuffer *prn) {
  if (prn != nullptr) {
    prn->doc_flag = !prn->doc_flag;
  }
}

int vemzo_print_has_doc_flag(const PrintBuffer *prn) {
  return prn != nullptr && prn->doc_flag ? 1 : 0;
}

void vemzo_print_set_has_minus(PrintBuffer *prn) {
  if (prn != nullptr) {
    prn->has_minus = true;
  }
}

int vemzo_print_has_minus(const PrintBuffer *prn) {
  return prn != nullptr && prn->has_minus ? 1 : 0;
}

int vemzo_print_has_buffer(const PrintBuffer *prn) {
  return is_text(prn) ? 1 : 0;
}

// The pointer still belongs to prn and may go stale at the next write, which can move the buffer.
// After a steal, a new empty buffer is made here.
const char *vemzo_print_get_buffer(PrintBuffer *prn) {
  if (!is_text(prn)) {
    return nullptr;
  }
  if (prn->buf == nullptr && !reserve(prn, 0)) {
    return "";
  }
  return prn->buf;
}

// Cuts the stored text itself, not a copy. "ab \n\n" becomes "ab \n": the blank last line goes,
// but blanks within the last used line stay. Text of nothing but blanks becomes empty.
const char *vemzo_print_get_trimmed_buffer(PrintBuffer *prn) {
  if (!is_text(prn)) {
    return nullptr;
  }
  if (prn->buf == nullptr) {
    return vemzo_print_get_buffer(prn);
  }
  // Cut back to the end of the last line that holds something other than
  // blanks, keeping that line's line end.
  size_t end = prn->len;
  size_t keep = 0;
  for (size_t i = end; i > 0; i--) {
    char c = prn->buf[i - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      keep = i;
      break;
    }
  }
  if (keep > 0) {
    size_t nl = keep;
    while (nl < end && prn->buf[nl] != '\n') {
      nl++;
    }
    keep = nl < end ? nl + 1 : end;
  }
  prn->len = keep;
  prn->buf[keep] = '\0';
  // Keeps the mark inside the shortened text, so the next chunk starts with what is written from
  // now on.
  if (prn->savepos > keep) {
    prn->savepos = keep;
  }
  return prn->buf;
}

// The caller owns the text and frees it with g_free; it is never NULL for a text buffer. prn stays
// usable and starts again with an empty buffer at the next write.
char *vemzo_print_steal_buffer(PrintBuffer *prn) {
  if (!is_text(prn)) {
    return nullptr;
  }
  char *text = prn->buf != nullptr ? prn->buf : g_strdup("");
  prn->buf = nullptr;
  prn->len = prn->cap = prn->savepos = 0;
  return text;
}

// Takes buf over in every case, freeing it even when prn is refused, so the caller must not touch
// it after an error. A NULL buf leaves an empty buffer.
int vemzo_print_replace_buffer(PrintBuffer *prn, char *buf) {
  if (!is_text(prn)) {
    g_free(buf);
    return E_INVARG;
  }
  g_free(prn->buf);
  prn->buf = buf;
  prn->len = buf != nullptr ? strlen(buf) : 0;
  prn->cap = buf != nullptr ? prn->len + 1 : 0;
  prn->savepos = 0;
  return 0;
}

// Keeps the allocated memory for reuse; on other sinks only the mark is cleared.
void vemzo_print_reset_buffer(PrintBuffer *prn) {
  if (is_text(prn) && prn->buf != nullptr) {
    prn->len = 0;
    prn->buf[0] = '\0';
  }
  if (prn != nullptr) {
    prn->savepos = 0;
  }
}

// For text this is the byte count so far, fit for vemzo_print_get_chunk_at later. Standard output,
// standard error and discarding buffers have no position and give -1.
long vemzo_print_tell(PrintBuffer *prn) {
  if (prn == nullptr) {
    return -1;
  }
  if (prn->sink == Sink::Text) {
    return static_cast<long>(prn->len);
  }
  if (prn->fp != nullptr && prn->sink != Sink::Stdout && prn->sink != Sink::Stderr) {
    return ftell(prn->fp);
  }
  return -1;
}

int vemzo_print_set_save_position(PrintBuffer *prn) {
  if (!is_text(prn)) {
    return E_INVARG;
  }
  prn->savepos = prn->len;
  return 0;
}

// Returns a copy of what was written since the mark and moves the mark to the end, so successive
// calls hand out each piece once. NULL means nothing new; the caller frees the copy with g_free.
char *vemzo_print_get_chunk(PrintBuffer *prn) {
  if (!is_text(prn) || prn->savepos >= prn->len) {
    return nullptr;
  }
  char *chunk = g_strndup(prn->buf + prn->savepos, prn->len - prn->savepos);
  prn->savepos = prn->len;
  return chunk;
}

// Doesn't move the mark. A position at or past the end gives NULL, not an empty string.
char *vemzo_print_get_chunk_at(PrintBuffer *prn, long pos) {
  if (!is_text(prn) || pos < 0 || static_cast<size_t>(pos) >= prn->len) {
    return nullptr;
  }
  return g_strndup(prn->buf + pos, prn->len - static_cast<size_t>(pos));
}

// Width is the longest line in characters, without its line end. "ab\r\ncde" gives width 3 and 2
// lines; a final newline doesn't open another line. An invalid buffer yields zeros along with the
// error.
int vemzo_print_get_size(PrintBuffer *prn, int *width, int *lines) {
  int w = 0, n = 0;
  int err = 0;
  if (!is_text(prn)) {
    err = E_INVARG;
  } else if (prn->len > 0) {
    const char *p = prn->buf;
    const char *end = prn->buf + prn->len;
    while (p < end) {
      const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
      const char *stop = nl != nullptr ? nl : end;
      size_t bytes = static_cast<size_t>(stop - p);
      if (bytes > 0 && p[bytes - 1] == '\r') {
        bytes--;
      }
      // A line that isn't valid UTF-8 is measured in bytes instead.
      long chars = g_utf8_validate(p, static_cast<gssize>(bytes), nullptr)
                       ? g_utf8_strlen(p, static_cast<gssize>(bytes))
                       : static_cast<long>(bytes);
      if (chars > w) {
        w = static_cast<int>(chars);
      }
      n++;
      p = nl != nullptr ? nl + 1 : end;
    }
  }
  if (width != nullptr) {
    *width = w;
  }
  if (lines != nullptr) {
    *lines = n;
  }
  return err;
}

const char *vemzo_print_get_tempfile_name(const PrintBuffer *prn) {
  return prn != nullptr && prn->sink == Sink::TempFile ? prn->path.c_str() : nullptr;
}

char *vemzo_print_read_tempfile(PrintBuffer *prn, int *err) {
  set_err(err, 0);
  if (prn == nullptr || prn->sink != Sink::TempFile) {
    set_err(err, E_INVARG);
    return nullptr;
  }
  // The file is read by name, past the stream, so anything still buffered must be written out
  // first.
  fflush(prn->fp);
  char *text = nullptr;
  GError *gerr = nullptr;
  if (!g_file_get_contents(prn->path.c_str(), &text, nullptr, &gerr)) {
    vemzo_errmsg_set(gerr->message);
    g_error_free(gerr);
    set_err(err, E_FOPEN);
    return nullptr;
  }
  return text;
}

// Gives a temporary file its lasting name while it stays open, so printing can go on afterwards.
// On failure prn keeps its old stream and path.
int vemzo_print_rename_file(PrintBuffer *prn, const char *newpath) {
  if (prn == nullptr || prn->sink != Sink::TempFile || newpath == nullptr) {
    return E_INVARG;
  }
  // The copy further down reads the file by name and would otherwise lack the text still buffered.
  fflush(prn->fp);
  if (g_rename(prn->path.c_str(), newpath) == 0) {
    // The open stream follows the file.
    prn->path = newpath;
    prn->keep_file = true;
    return 0;
  }
  // A rename can't cross file systems, and only that failure is worth answering with a copy.
  if (errno != EXDEV) {
    vemzo_errmsg_sprintf("Couldn't move %s to %s: %s", prn->path.c_str(), newpath,
                         g_strerror(errno));
    return E_FOPEN;
  }
  // Another file system: copy, then go on appending to the copy.
  int err = vemzo_copy_file(prn->path.c_str(), newpath);
  if (err) {
    return err;
  }
  // Opened before the old stream is closed, so that a failure leaves prn working on the original.
  // Append mode puts new text after the copied part.
  FILE *fp = vemzo_fopen(newpath, "a+");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s: %s", newpath, g_strerror(errno));
    return E_FOPEN;
  }
  fclose(prn->fp);
  g_unlink(prn->path.c_str());
  prn->fp = fp;
  prn->path = newpath;
  prn->keep_file = true;
  return 0;
}

void vemzo_print_flush(PrintBuffer *prn) {
  // A failure is recorded only if it is the first and not on standard output or error; the
  // recorded error later keeps an atomic file from being committed.
  if (prn != nullptr && prn->fp != nullptr && fflush(prn->fp) != 0 && prn->error == 0 &&
      prn->sink != Sink::Stdout && prn->sink != Sink::Stderr) {
    prn->error = E_FOPEN;
    vemzo_errmsg_sprintf("Error writing %s: %s", prn->path.empty() ? "output" : prn->path.c_str(),
                         g_strerror(errno));
  }
}

int vemzo_print_error(const PrintBuffer *prn) {
  return prn != nullptr ? prn->error : 0;
}

// Use this rather than vemzo_print_destroy where the output matters: buffered data and the
// replacing of the target can fail as late as here, and only this call returns that error.
int vemzo_print_close(PrintBuffer *prn) {
  if (prn == nullptr) {
    return 0;
  }
  return finish(prn);
}

// Does the same work as vemzo_print_close, including the commit of an atomic file, and drops the
// error code.
void vemzo_print_destroy(PrintBuffer *prn) {
  if (prn != nullptr) {
    (void)finish(prn);
  }
}
