// Arrays of strings, count-first integer lists and cutting UTF-8 text at a
// character boundary.
#include "vemzo/strings.h"

#include <cstring>

#include <glib.h>

#include "vemzo/errors.h"

// Allocates n zero-filled slots with no terminating null after them, so code that walks the array
// needs the count kept beside it. A count below 1 gives null, the same answer as a failed
// allocation.
char **strings_array_new(int n) {
  if (n < 1) {
    return nullptr;
  }
  return static_cast<char **>(g_try_malloc0_n(static_cast<gsize>(n), sizeof(char *)));
}

char **strings_array_new_with_length(int n, int len) {
  if (n < 1 || len < 1) {
    return nullptr;
  }
  char **S = strings_array_new(n);
  if (S == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < n; i++) {
    S[i] = static_cast<char *>(g_try_malloc0(static_cast<gsize>(len)));
    if (S[i] == nullptr) {
      // Slots not yet reached are still null from strings_array_new, so all n can be freed after a
      // partial fill.
      strings_array_free(S, n);
      return nullptr;
    }
  }
  return S;
}

// Stores a copy of s, or a null entry for a null s. On E_ALLOC the array and count are unchanged,
// because the old block survives a failed realloc.
int strings_array_add(char ***pS, int *n, const char *s) {
  if (pS == nullptr || n == nullptr || *n < 0) {
    return E_INVARG;
  }
  char *copy = nullptr;
  if (s != nullptr) {
    copy = g_strdup(s);
  }
  auto grown =
      static_cast<char **>(g_try_realloc_n(*pS, static_cast<gsize>(*n) + 1, sizeof(char *)));
  if (grown == nullptr) {
    g_free(copy);
    return E_ALLOC;
  }
  grown[*n] = copy;
  *pS = grown;
  *n += 1;
  return 0;
}

int strings_array_delete(char ***pS, int *n, int pos) {
  if (pS == nullptr || n == nullptr || *pS == nullptr || pos < 0 || pos >= *n) {
    return E_INVARG;
  }
  char **S = *pS;
  g_free(S[pos]);
  // Closes the gap: deleting position 1 of 4 moves the last two pointers down. The block keeps its
  // size until the count reaches 0, when it is freed and the caller's pointer cleared.
  memmove(S + pos, S + pos + 1, sizeof(char *) * static_cast<size_t>(*n - pos - 1));
  *n -= 1;
  if (*n == 0) {
    g_free(S);
    *pS = nullptr;
  }
  return 0;
}

int strings_array_position(char **S, int n, const char *s) {
  if (S == nullptr || s == nullptr) {
    return -1;
  }
  for (int i = 0; i < n; i++) {
    if (S[i] != nullptr && strcmp(S[i], s) == 0) {
      return i;
    }
  }
  return -1;
}

int strings_array_cmp(char **a, char **b, int n) {
  if (n <= 0) {
    return 0;
  }
  if (a == nullptr || b == nullptr) {
    return a == b ? 0 : 1;
  }
  for (int i = 0; i < n; i++) {
    if (a[i] == nullptr || b[i] == nullptr) {
      if (a[i] != b[i]) {
        return 1;
      }
    } else if (strcmp(a[i], b[i]) != 0) {
      return 1;
    }
  }
  return 0;
}

void strings_array_free(char **S, int n) {
  if (S == nullptr) {
    return;
  }
  for (int i = 0; i < n; i++) {
    g_free(S[i]);
  }
  g_free(S);
}

// The count takes slot 0, so n terms need n + 1 ints: n = 3 gives {3, 0, 0, 0}, and n = 0 still
// gives a real list of one int.
int *vemzo_list_new(int n) {
  if (n < 0) {
    return nullptr;
  }
  auto list = static_cast<int *>(g_try_malloc0_n(static_cast<gsize>(n) + 1, sizeof(int)));
  if (list != nullptr) {
    list[0] = n;
  }
  return list;
}

std::vector<int> vemzo_list_terms(const int *list) {
  std::vector<int> v;
  if (list)
    for (int i = 1; i <= list[0]; i++)
      if (list[i] != VEMZO_LISTSEP)
        v.push_back(list[i]);
  return v;
}

int *vemzo_list_copy(const int *list) {
  if (list == nullptr || list[0] < 0) {
    return nullptr;
  }
  int *copy = vemzo_list_new(list[0]);
  if (copy != nullptr) {
    memcpy(copy, list, sizeof(int) * (static_cast<size_t>(list[0]) + 1));
  }
  return copy;
}

// Room is needed for the count, the n old terms and the new one: {2, 5, 7} with 9 added becomes
// {3, 5, 7, 9}. When memory runs out the result is null, but *plist is still valid and owned by
// the caller.
int *vemzo_list_append_term(int **plist, int k) {
  if (plist == nullptr) {
    return nullptr;
  }
  int n = *plist == nullptr ? 0 : (*plist)[0];
  auto grown = static_cast<int *>(g_try_realloc_n(*plist, static_cast<gsize>(n) + 2, sizeof(int)));
  if (grown == nullptr) {
    return nullptr;
  }
  grown[0] = n + 1;
  grown[n + 1] = k;
  *plist = grown;
  return grown;
}

int vemzo_list_delete_at_pos(int *list, int pos) {
  if (list == nullptr || pos < 1 || pos > list[0]) {
    return E_INVARG;
  }
  int n = list[0];
  memmove(list + pos, list + pos + 1, sizeof(int) * static_cast<size_t>(n - pos));
  list[0] = n - 1;
  return 0;
}

// Positions start at 1 because slot 0 is the count, which leaves 0 free to mean not found.
int in_vemzo_list(const int *list, int k) {
  if (list == nullptr) {
    return 0;
  }
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == k) {
      return i;
    }
  }
  return 0;
}

int vemzo_list_separator_position(const int *list) {
  return in_vemzo_list(list, VEMZO_LISTSEP);
}

void vemzo_list_free(int *list) {
  g_free(list);
}

// Needs len to be the real length of s, since s[max] is read when len exceeds max. For the three
// bytes 61 C3 A9 and max 2, s[2] is a continuation byte, so the cut moves back to 1.
size_t vemzo_utf8_cut_length(const char *s, size_t len, size_t max) {
  if (s == nullptr || len <= max) {
    return s == nullptr ? 0 : len;
  }
  // Step back over continuation bytes (10xxxxxx) so the cut falls before the
  // lead byte of the character that would be split.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
    cut--;
  }
  return cut;
}

void vemzo_utf8_truncate(char *s, size_t max) {
  if (s == nullptr) {
    return;
  }
  size_t len = strlen(s);
  s[vemzo_utf8_cut_length(s, len, max)] = '\0';
}

std::string vemzo_trimmed(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) {
    return "";
  }
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}
