// Arrays of strings and count-first integer lists, UTF-8-safe cutting and
// trimming.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Dataset;

// A new array of n NULL strings (g_malloc'd; free with strings_array_free).
// NULL for n < 1.
char **strings_array_new(int n);

// A new array of n zero-filled strings of len bytes each. NULL for n < 1 or
// len < 1.
char **strings_array_new_with_length(int n, int len);

// Appends a copy of s (NULL adds a NULL entry) to *pS, which holds *n
// strings; both are updated. 0, or E_ALLOC with the array unchanged.
int strings_array_add(char ***pS, int *n, const char *s);

// Removes and frees entry pos of *pS (which holds *n strings); 0, or
// E_INVARG for a position out of range.
int strings_array_delete(char ***pS, int *n, int pos);

// Index of the first entry equal to s, or -1.
int strings_array_position(char **S, int n, const char *s);

// 0 when the two arrays of n strings hold equal strings in order, else 1.
int strings_array_cmp(char **a, char **b, int n);

// Frees the n strings and the array; NULL is fine.
void strings_array_free(char **S, int n);

// Integer lists hold their count in element 0 and the terms in 1..count;
// the entry VEMZO_LISTSEP separates two sub-lists.
constexpr int VEMZO_LISTSEP = -100;

// The terms of a count-first list in order, without list separators (empty
// for a NULL list).
std::vector<int> vemzo_list_terms(const int *list);

// A new list of n terms, all 0 (g_malloc'd; free with vemzo_list_free).
// NULL for n < 0.
int *vemzo_list_new(int n);

// A new copy of list, or NULL for a NULL list.
int *vemzo_list_copy(const int *list);

// Appends k to *plist (NULL starts a new list) and returns the list, which
// may have moved (*plist is updated). NULL, with *plist unchanged, when memory
// runs out.
int *vemzo_list_append_term(int **plist, int k);

// Removes the term at position pos (1..count): 0, or E_INVARG.
int vemzo_list_delete_at_pos(int *list, int pos);

// Position (1-based) of the first term equal to k, 0 when absent.
int in_vemzo_list(const int *list, int k);

// Position of the first separator term, 0 when there is none.
int vemzo_list_separator_position(const int *list);

void vemzo_list_free(int *list);

// ---- Lists as text ---------------------------------------------------------
// Each returns a new g_malloc'd text, or NULL with *err set (err may be NULL)
// and the message naming the bad term.

// The names of the list's series, each after a blank (" x y"; a separator
// is written " ;"); "" for an empty or NULL list. E_DATA for a term that is
// no series of dset.
char *vemzo_list_to_string(const int *list, const Dataset *dset, int *err);

// The names without a leading blank, joined by ", " when commas is non-zero
// (the arguments of a function call), else by one blank. E_DATA as above.
char *vemzo_list_to_compact_string(const int *list, const Dataset *dset, int commas, int *err);

// A list of lag orders as a command writes it: "{1 2 4}". E_DATA for an
// empty list, E_INVARG for a lag below 1.
char *vemzo_list_to_lags_string(const int *list, int *err);

// Integers separated by blanks or commas, optionally inside one pair of
// braces ("1 2 4", "{1,4}"), ";" for a separator, into a new count-first
// list ("" gives an empty list). E_PARSE for a word that is no integer,
// E_UNBAL for an open brace.
int *vemzo_list_from_string(const char *s, int *err);

// Series names separated by blanks or commas ("const" for the constant,
// ";" for a separator) into a new list of their numbers in dset. E_UNKVAR
// names the first unknown series.
int *vemzo_list_from_varnames(const char *s, const Dataset *dset, int *err);

// The longest prefix of s (len bytes) that is at most max bytes long and ends
// at a UTF-8 character boundary.
size_t vemzo_utf8_cut_length(const char *s, size_t len, size_t max);

// Cuts s in place to at most max bytes at a UTF-8 character boundary.
void vemzo_utf8_truncate(char *s, size_t max);

// s without the blanks at either end (spaces, tabs, carriage returns and
// newlines).
std::string vemzo_trimmed(const std::string &s);
