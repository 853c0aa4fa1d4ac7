// What the library's XML writers and readers share beyond the public
// helpers: arrays, strings and matrices as elements, and their bounded
// readers. Numbers go through vemzo_xml_put_double / vemzo_xml_parse_double.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <libxml/tree.h>

struct Matrix;

namespace vxml {

// Writes <name count="n">x1 x2 ...</name> at the given indent.
void put_doubles(FILE *fp, int indent, const char *name, const double *x, size_t n);
void put_ints(FILE *fp, int indent, const char *name, const int *x, size_t n);
// A count-first list (nothing for NULL).
void put_list(FILE *fp, int indent, const char *name, const int *list);
// <name>escaped text</name>; text that is not valid UTF-8 or holds control
// characters XML cannot carry goes as hex bytes (attribute enc="hex").
// Nothing for NULL.
void put_text(FILE *fp, int indent, const char *name, const char *s);
// <matrix rows cols [key]> with its values by columns and its names.
void put_matrix(FILE *fp, int indent, const Matrix *m, const char *key);
// " name=\"value\"" with a number (for the attributes of an open tag).
void attr_double(FILE *fp, const char *name, double x);

// Readers: each returns 0 or E_DATA with a message naming the element.
int get_doubles(xmlNode *node, xmlDoc *doc, std::vector<double> &out);
int get_ints(xmlNode *node, xmlDoc *doc, std::vector<int> &out);
// The element's text as written by put_text (empty element: "").
int get_text(xmlNode *node, xmlDoc *doc, std::string &out);
// The matrix of a "matrix" element: a new Matrix or NULL with *err set.
Matrix *get_matrix(xmlNode *node, xmlDoc *doc, int *err);
// An attribute that must be there: 0 or E_DATA (message naming it).
int need_int(xmlNode *node, const char *tag, int *i);
int need_double(xmlNode *node, const char *tag, double *x);
// Non-zero when node is an element named name.
bool is(const xmlNode *node, const char *name);
// Fixed-count readers: the element child name of node must hold n values
// (0 and *out NULL when there is no such child and n may be absent).
int get_double_array(xmlNode *parent, xmlDoc *doc, const char *name, size_t n, double **out);
// A count-first list from the child name (NULL when absent).
int get_list(xmlNode *parent, xmlDoc *doc, const char *name, int **out);
// The text of child name as a new string (NULL when absent).
int get_string(xmlNode *parent, xmlDoc *doc, const char *name, char **out);

} // namespace vxml
