// Small helpers for the XML files the library writes and reads itself (saved
// models, session indexes, user variables): escaping, the header, numbers
// in the C locale whatever the process locale, guarded parsing of files and
// buffers (no document types or entities, no network, size caps) and the
// sample restriction of a dataset.
#pragma once

#include <cstdio>

struct _xmlDoc;
struct _xmlNode;
struct Dataset;

// Writes the XML declaration line ("<?xml version="1.0" encoding="UTF-8"?>").
void vemzo_xml_header(FILE *fp);

// Writes s escaped for element content or an attribute value (& < > " ').
// NULL writes nothing.
void vemzo_xml_put_string(const char *s, FILE *fp);

// Non-zero when s is valid UTF-8 and holds nothing that must be escaped,
// so that it may stand in an attribute as it is.
int vemzo_xml_validate(const char *s);

// A new copy of s escaped for XML (the caller frees it with g_free); NULL
// when s is not valid UTF-8.
char *vemzo_xml_encode(const char *s);

// The same for an attribute value, tabs and line ends written as character
// references so that they read back as they were. NULL also when s holds
// another control byte, which XML cannot carry.
char *vemzo_xml_encode_attr(const char *s);

// Writes x so that reading it back gives the same double: the shortest
// decimal form that round-trips, always with '.', or "nan", "inf", "-inf".
// Independent of the process locale.
void vemzo_xml_put_double(double x, FILE *fp);

// Reads a double as vemzo_xml_put_double writes it (the whole of s, blanks
// around it allowed): 0, or E_DATA when s is no such number.
int vemzo_xml_parse_double(const char *s, double *x);

// Parses the file fname (at most 512 MB, guarded against document types,
// entities and oversized elements; never fetching anything) and checks that
// its root element is rootname (any root when NULL). On success *pdoc (free
// it with vemzo_xml_free_doc) and *pnode (the root) are set and 0 returned;
// else E_FOPEN (cannot read), E_DATA (not XML, a refused construct, another
// root) with a message naming the file.
int vemzo_xml_open_doc_root(const char *fname, const char *rootname, _xmlDoc **pdoc,
                            _xmlNode **pnode);

// The same for the text buf (NUL-terminated).
int vemzo_xml_read_buffer(const char *buf, const char *rootname, _xmlDoc **pdoc, _xmlNode **pnode);

// Frees a document from the two readers above; NULL is fine.
void vemzo_xml_free_doc(_xmlDoc *doc);

// The attribute tag of node as an int, a double or a new string (g_free):
// non-zero when the attribute exists and parses (the whole of it), 0 and the
// out value untouched otherwise.
int vemzo_xml_get_prop_as_int(_xmlNode *node, const char *tag, int *i);
int vemzo_xml_get_prop_as_double(_xmlNode *node, const char *tag, double *x);
int vemzo_xml_get_prop_as_string(_xmlNode *node, const char *tag, char **pstr);

// The text content of node with blanks at both ends removed, as a new
// string in *pstr (g_free): non-zero on success, 0 when the node has no text.
int vemzo_xml_node_get_trimmed_string(_xmlNode *node, _xmlDoc *doc, char **pstr);

// The first child element of node named name, or NULL.
_xmlNode *vemzo_xml_child(_xmlNode *node, const char *name);

// Writes the dataset's sample restriction, as far as one applies, at indent
// 1: "submask" (attribute "length", content the mask as '0' and '1'),
// "restriction" (the condition text, escaped) and "resample" (attributes
// "seed" and "n", which dataset_resample takes to draw the same cases).
// 0 or E_INVARG.
int write_dataset_submask(const Dataset *dset, FILE *fp);

// Reads a "submask" element as write_dataset_submask writes it: *pmask gets
// a new mask (g_free) of *plen bytes, 1 for an observation in the sample.
// 0, or E_DATA (message set) for a malformed element or a length above
// 100 million.
int vemzo_xml_get_submask(_xmlNode *node, _xmlDoc *doc, char **pmask, int *plen);
