// The description line of a native database's text index (".idx"): the first line of the
// index when it begins with "#", shown in the local databases list.
#pragma once

// The description of the database at path (any extension: the ".idx" beside it is read), as a
// new string the caller frees with g_free; NULL when the index cannot be opened or its first
// line is not a description ("#" followed by at least one more character and its newline).
// Text that is not UTF-8 is read as ISO-8859-1, and is "invalid string" when that fails too.
char *get_db_description(const char *path);

// Writes text as the description of the database at path (any extension: the ".idx" beside
// it is rewritten): "# " and at most 61 characters of text on one line, leading and trailing
// white space removed, line breaks and tabs written as blanks and other control characters
// dropped; then every line of the old index that is not a comment. The new index is written
// beside the old one and renamed over it, so a failure leaves the old index as it was.
// 0, or E_FOPEN (the index cannot be read or written) or E_DATA (text not UTF-8) with the
// message set.
int write_db_description(const char *path, const char *text);
