// PrintBuffer: the library's output stream, either a growing text buffer or a
// file/stream, carrying the output format that printing code follows.
#pragma once

#include <cstdio>

// Opaque; made by the vemzo_print_new* functions, freed by vemzo_print_destroy
// or vemzo_print_close. A buffer belongs to one thread at a time.
struct PrintBuffer;

// Kinds for vemzo_print_new.
enum PrintKind {
  VEMZO_PRINT_STDOUT = 0,  // standard output
  VEMZO_PRINT_DISCARD = 1, // output is dropped
  VEMZO_PRINT_STDERR = 2,  // standard error
  VEMZO_PRINT_BUFFER = 3   // a growing text in memory
};

// OutputFormat: bit codes of the output format printing code should follow.
enum OutputFormat {
  VEMZO_FORMAT_PLAIN = 1,
  VEMZO_FORMAT_TEX = 2,
  VEMZO_FORMAT_RTF = 8,        // RTF table
  VEMZO_FORMAT_RTF_TXT = 16,   // plain text wrapped as RTF
  VEMZO_FORMAT_EQN = 32,       // TeX equation
  VEMZO_FORMAT_SELECTION = 64, // a selection rather than the whole content
  VEMZO_FORMAT_CSV = 128,
  VEMZO_FORMAT_TAB = 256,      // tab-separated
  VEMZO_FORMAT_MODELTAB = 512, // model table in TeX
  VEMZO_FORMAT_LANDSCAPE = 1024
};

// Makes a buffer of the given kind (PrintKind). On failure returns NULL and
// sets *err (E_INVARG for an unknown kind, E_ALLOC); *err is 0 on success.
// err may be NULL. The caller owns the buffer.
PrintBuffer *vemzo_print_new(int kind, int *err);

// Makes a buffer that writes the file at path (UTF-8). The file is written
// atomically: the text goes to a temporary file beside it, which replaces the
// file only when the buffer is closed without a write error, so a failed run
// leaves an existing file as it was. NULL with *err = E_FOPEN (and the error
// message set) when the file cannot be created. The caller owns the buffer.
PrintBuffer *vemzo_print_new_with_filename(const char *path, int *err);

// The same for the user's private files (the session log): the file is made
// with mode 0600 and a symbolic link at path is replaced, never followed
// (vemzo_atomic_file_open_private).
PrintBuffer *vemzo_print_new_with_private_filename(const char *path, int *err);

// Wraps text buf (g_malloc'd, NUL-terminated; NULL makes an empty text) as a
// growing text buffer; the buffer takes ownership of buf. Never NULL.
PrintBuffer *vemzo_print_new_with_buffer(char *buf);
// The same as vemzo_print_new_with_buffer.
PrintBuffer *vemzo_print_new_with_gchar_buffer(char *buf);

// Wraps an open stream; the buffer owns it from then on and closes it when
// destroyed. NULL for a NULL stream (which the caller still owns then).
PrintBuffer *vemzo_print_new_with_stream(FILE *fp);

// Makes a buffer writing a new temporary file "prntmp.XXXXXX" in the dot
// directory, removed when the buffer is destroyed unless it was renamed with
// vemzo_print_rename_file. NULL and *err = E_FOPEN when it cannot be made.
PrintBuffer *vemzo_print_new_with_tempfile(int *err);

// Formatted output; returns the bytes written, 0 for a NULL buffer, -1 on a
// write error (which the buffer also keeps, see vemzo_print_error).
int pprintf(PrintBuffer *prn, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes s; returns the number of characters written (UTF-8 characters for
// valid UTF-8, else bytes), 0 for a NULL buffer or text, -1 on a write error.
int pputs(PrintBuffer *prn, const char *s);

// Writes the byte c; returns 1, 0 for a NULL buffer, -1 on a write error.
int pputc(PrintBuffer *prn, int c);

// Output format (OutputFormat bits) and the checks printing code uses.
void vemzo_print_set_format(PrintBuffer *prn, int format);
int vemzo_print_get_format(const PrintBuffer *prn);
int plain_format(const PrintBuffer *prn);
int tex_format(const PrintBuffer *prn); // TeX, TeX equation or model-table TeX
int rtf_format(const PrintBuffer *prn); // RTF table or RTF-wrapped text
int csv_format(const PrintBuffer *prn); // CSV or tab-separated

// "Complete document" flag of TeX output (option C of saving commands).
void vemzo_print_toggle_doc_flag(PrintBuffer *prn);
int vemzo_print_has_doc_flag(const PrintBuffer *prn);

// Tells number printing to use the Unicode minus sign (U+2212) in this buffer.
void vemzo_print_set_has_minus(PrintBuffer *prn);
int vemzo_print_has_minus(const PrintBuffer *prn);

// Non-zero for a growing text buffer.
int vemzo_print_has_buffer(const PrintBuffer *prn);

// The text of a growing text buffer, NULL for other kinds. Borrowed: valid
// until the next write, reset, steal or destroy.
const char *vemzo_print_get_buffer(PrintBuffer *prn);

// Like vemzo_print_get_buffer, after removing trailing blank lines from the
// buffer itself (the last line with text keeps its line end).
const char *vemzo_print_get_trimmed_buffer(PrintBuffer *prn);

// Hands the text over: the caller owns it (g_free); the buffer is left empty
// and usable. "" when nothing was written; NULL for other kinds.
char *vemzo_print_steal_buffer(PrintBuffer *prn);

// Replaces the text with buf (g_malloc'd), which the buffer takes over in any
// case; E_INVARG (buf freed) when prn is not a text buffer.
int vemzo_print_replace_buffer(PrintBuffer *prn, char *buf);

// Empties a text buffer and moves its save position to 0.
void vemzo_print_reset_buffer(PrintBuffer *prn);

// Bytes written so far (the text length for a text buffer, the stream
// position for a file), -1 when unknown.
long vemzo_print_tell(PrintBuffer *prn);

// Marks the current end of a text buffer; 0, or E_INVARG for other kinds.
int vemzo_print_set_save_position(PrintBuffer *prn);

// The text written since the save position, as a new string (caller g_frees);
// the save position moves to the end. NULL when there is nothing new or prn
// is not a text buffer.
char *vemzo_print_get_chunk(PrintBuffer *prn);

// The text from byte pos on, as a new string (caller g_frees); NULL when pos
// is at or past the end or prn is not a text buffer. Nothing moves.
char *vemzo_print_get_chunk_at(PrintBuffer *prn, long pos);

// Widest line in characters and number of lines of a text buffer; 0 on
// success, E_INVARG for other kinds (both set to 0).
int vemzo_print_get_size(PrintBuffer *prn, int *width, int *lines);

// Path of a temporary-file buffer (borrowed), NULL for other kinds.
const char *vemzo_print_get_tempfile_name(const PrintBuffer *prn);

// What a temporary-file buffer holds so far, as a new string (caller g_frees);
// NULL with *err set when it cannot be read or prn has no temporary file.
char *vemzo_print_read_tempfile(PrintBuffer *prn, int *err);

// Moves the temporary file of the buffer to newpath and goes on writing there;
// the file is then kept when the buffer is destroyed. 0 or E_FOPEN (the
// buffer still writes its temporary file then).
int vemzo_print_rename_file(PrintBuffer *prn, const char *newpath);

// Flushes a stream buffer.
void vemzo_print_flush(PrintBuffer *prn);

// The first write error met (E_FOPEN or E_ALLOC), 0 when none.
int vemzo_print_error(const PrintBuffer *prn);

// Finishes and frees the buffer, reporting what went wrong: for a file made by
// vemzo_print_new_with_filename the file is put in place only when every write
// succeeded; E_FOPEN (message set) when a write, flush or the final rename
// failed, E_ALLOC after a failed allocation. NULL is 0.
int vemzo_print_close(PrintBuffer *prn);

// Frees the buffer, its text and any stream it owns (as vemzo_print_close,
// without the report). NULL is fine.
void vemzo_print_destroy(PrintBuffer *prn);
