// DB.NOMICS through its public REST API (v22): providers, a provider's
// category tree and datasets, a dataset's dimensions and series, one series
// with its observations, and searches. Answers are JSON (nlohmann-json) read
// into the bundles and arrays of bundles that the "dbnomics" add-on hands to
// scripts and to the DB.NOMICS browsers; every transfer goes through the
// HTTP layer of netio.h (proxy, caps, timeouts, progress and cancellation).
//
// Every function returning int gives 0 or an error code with the message set
// (vemzo_errmsg_get); those returning a pointer give NULL with *err set.
#pragma once

struct Bundle;
struct VArray;
struct Dataset;
struct PrintBuffer;

// ---- The service's address --------------------------------------------------

// The API's public address, the default.
#define DBNOMICS_DEFAULT_URL "https://api.db.nomics.world/v22"

// The base address every call uses, without a final '/': the
// NET_DBNOMICS address of netio.h (the environment variable
// VEMZO_DBNOMICS_URL, else the one set by dbnomics_set_base_url, else the
// "dbnomics" key of the user's servers.conf, else DBNOMICS_DEFAULT_URL).
// Borrowed until the next call.
const char *dbnomics_base_url(void);

// Replaces the base address (NULL or "" returns to the configured or the
// default one). Only http:// and https:// addresses are taken (E_INVARG
// otherwise); a final '/' is dropped.
int dbnomics_set_base_url(const char *url);

// ---- Listings ---------------------------------------------------------------

// The providers: a new array of bundles {"code", "name"} in the service's
// order.
VArray *dbnomics_get_providers(int *err);

// A node bundle: "type" ("cat_list": a list of categories, "dset_list": a
// list of datasets, "dset": one dataset), "provider" (the provider code),
// "codes" and "names" (arrays of strings of equal length: the entries' codes
// and titles). Category nodes also hold "tree" (the JSON of their children,
// read again by dbnomics_tree_child); a category without a code of its own
// gets "_" and its 1-based position among its siblings.

// The top level of the provider's category tree: "cat_list" when an entry
// has children of its own, "dset_list" when every entry is a dataset.
Bundle *dbnomics_provider_tree(const char *provider, int *err);

// Every dataset of the provider as a "dset_list" node (read page by page).
Bundle *dbnomics_provider_datasets(const char *provider, int *err);

// The entry code (a category or a dataset) among node's entries: a category
// gives its own node, a dataset a "dset" node whose "codes" and "names" hold
// that one dataset. E_DATA naming the code when node has no such entry.
Bundle *dbnomics_tree_child(const Bundle *node, const char *code, int *err);

// One page of the series of provider/dataset: a new array of bundles
// {"code", "name"}, the first also holding "num_found" (the number of
// series in the dataset). limit 1 to 1000, offset from 0 (E_INVARG
// otherwise). An offset beyond the last series gives an empty array.
VArray *dbnomics_dataset_series(const char *provider, const char *dataset, int limit, int offset,
                                int *err);

// ---- Searching --------------------------------------------------------------

// Series of provider/dataset matching key: bundles {"code", "name"}, the
// first also holding "ntot" (the number of matches). limit and offset as
// above.
VArray *dbnomics_dataset_search(const char *key, const char *provider, const char *dataset,
                                int limit, int offset, int *err);

// Datasets anywhere matching key: bundles {"provider_code", "code",
// "name"}, the first also holding "ntot".
VArray *dbnomics_general_search(const char *key, int limit, int offset, int *err);

// ---- A dataset's dimensions -------------------------------------------------

// Prints what the dataset's dimensions are (each dimension's code and label,
// and with verbose its values' codes and labels) to prn.
int dbnomics_print_dimensions(const char *provider, const char *dataset, int verbose,
                              PrintBuffer *prn);

// ---- One series -------------------------------------------------------------

// The series path "PROVIDER/DATASET/SERIES" as a bundle. On success "error"
// is 0 and the bundle holds "provider_code", "dataset_code", "series_code",
// "series_name", "frequency" (the service's word: "annual", "quarterly",
// "monthly", "daily", ...), "period" and "period_start_day" (arrays of
// strings, one per observation), "value" (a column matrix, NaN for the
// service's "NA") and "T" (the number of observations). A series the
// service does not have gives "error" 1 and an empty "errmsg" (the caller
// then says "%s: no data found"); a failed transfer or an answer that is not
// the service's JSON gives "error" set to the error code and "errmsg" saying
// why. NULL (with *err) only for a path that is not three non-empty codes
// joined by "/" or lack of memory.
Bundle *dbnomics_get_series(const char *path, int *err);

// What a caller shows when b reports a failure (its "error" member non-zero):
// the bundle's "errmsg" when it is not blank, else "%s: no data found" with
// path. A new string (g_free), NULL when b reports no failure.
char *dbnomics_series_failure_text(const Bundle *b, const char *path);

// Prints a series bundle made by dbnomics_get_series: its path and name, its
// frequency and then one line per observation (period and value, "NA" for a
// missing one). E_DATA when b is not such a bundle.
int dbnomics_print_series(const Bundle *b, PrintBuffer *prn);

// ---- Into the dataset -------------------------------------------------------

// Fetches each series path named in codes (separated by blanks) and puts it
// into dset at its dates, as the "data" command brings database series in:
// an empty dataset gets the calendar (annual, quarterly, monthly or daily
// dates) that holds them all; into a dataset of another frequency annual,
// quarterly and monthly series are compacted by averaging or expanded. Each
// series is named by names (blank-separated, one per code; NULL or "" for
// the default: the series code made into a valid series name) and labelled
// with its DB.NOMICS name; an existing series of that name is replaced.
// *list (when not NULL) gets a new count-first list of the series numbers
// (g_free). A missing series fails with "%s: no data found" naming its path;
// on any failure the dataset is left as it was. Notes go to prn (may be
// NULL).
int dbnomics_fetch_to_dataset(Dataset *dset, const char *codes, const char *names, int **list,
                              PrintBuffer *prn);
