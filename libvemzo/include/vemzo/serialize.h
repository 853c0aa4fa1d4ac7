// Estimated models, VARs and VECMs, equation systems and user variables
// written to XML files (a session directory's members) and read back. Numbers
// are written so that they read back bit for bit, in any process locale.
#pragma once

#include <cstdio>

struct _xmlDoc;
struct _xmlNode;
struct Dataset;
struct Model;
struct VarSystem;
struct EquationSystem;

// Where a saved object stood when it was written; the sum goes into the
// root element's "saveflags" attribute.
enum ModelSaveFlags {
  MODEL_SAVE_IN_SESSION = 1, // a session record holds the object
  MODEL_SAVE_ON_STACK = 2,   // the object is on the stack of named objects
  MODEL_SAVE_IN_TABLE = 4,   // the object is in the model table
  MODEL_SAVE_LAST = 8        // the object is the last model
};

// Writes the model as an element "vemzo-model" (flags as "saveflags") with
// every member the programs read: lists, options, sample, coefficients,
// covariance, residuals and fitted values, statistics, AR information,
// parameter names, tests, extra statistics, notes and named items. The
// caller writes the XML header first. 0 or an error code (E_DATA for a
// named item of a kind that cannot be saved, message naming it).
int vemzo_model_serialize(const Model *pmod, int flags, FILE *fp);

// Rebuilds a model from its "vemzo-model" element. dset is the dataset the
// model is to be used with: a model whose series numbers or observation
// range do not fit it is refused (E_DATA, message saying why). The caller
// owns the model (no references taken); NULL with *err set.
Model *vemzo_model_from_XML(_xmlNode *root, _xmlDoc *doc, const Dataset *dset, int *err);

// The same for a VAR or VECM ("vemzo-VAR").
int vemzo_VAR_serialize(const VarSystem *var, int flags, FILE *fp);
VarSystem *vemzo_VAR_from_XML(_xmlNode *root, _xmlDoc *doc, const Dataset *dset, int *err);

// The same for an equation system ("vemzo-equation-system"). dset may be
// NULL (no check of the series numbers).
int equation_system_serialize(const EquationSystem *sys, int flags, FILE *fp);
EquationSystem *equation_system_from_XML(_xmlNode *root, _xmlDoc *doc, const Dataset *dset,
                                         int *err);

// The "saveflags" of a saved object's root element (0 when absent).
int vemzo_xml_get_saveflags(_xmlNode *root);

// Writes every script-level user variable (scalars, strings, matrices,
// lists, bundles, arrays; private ones left out) into the file
// "uservars.xml" in the folder dirname, atomically. 0 or an error code.
int serialize_user_vars(const char *dirname);

// Reads "uservars.xml" from dirname and adds or replaces the variables it
// holds. A folder without the file is fine (0). 0 or an error code (the
// variables read before the error stay).
int deserialize_user_vars(const char *dirname);

// Writes the list of loaded function packages (name and file of each) to
// fname (the session's "functions.xml"), atomically. opt must be 0
// (E_BADOPT otherwise). 0 or E_FOPEN.
int write_loaded_functions_file(const char *fname, int opt);

// Reads a packages list written by write_loaded_functions_file and loads
// each package not loaded yet, from the file the list names or, when that
// is gone, as installed now. A package that cannot be found or loaded is an
// error naming it. E_FOPEN / E_DATA for an unreadable or malformed file.
int read_session_functions_file(const char *fname);
