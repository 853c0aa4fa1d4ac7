// Time to save and reopen a session of 200 OLS models over a dataset of
// 1,000,000 observations: the GUI program's save_session and opening of the
// file as the session (icon view, menus and all), against the core library
// alone writing the same members (model files, the data, the user variables),
// zipping them, unpacking the archive and reading every member back. Prints
// the times and their ratio (target at most 1.3).
// The models are estimated on the first 2,000 observations and keep no
// residual or fitted series: 200 full-length series pairs would take 3 GB
// before anything is saved. Both sides save the same objects.
// Usage: bench_gui_session SCRATCH_DIR PATH_TO_VEMZOCLI (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libxml/tree.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/numlocale.h>
#include <vemzo/objstack.h>
#include <vemzo/paths.h>
#include <vemzo/sample.h>
#include <vemzo/serialize.h>
#include <vemzo/session_files.h>
#include <vemzo/uservar.h>
#include <vemzo/vmdfile.h>
#include <vemzo/xmlutil.h>

#include "bench/gui_bench.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/iconview.h"
#include "models/session.h"

namespace {

constexpr int ROWS = 1000000;
constexpr int NMODELS = 200;
constexpr int MODEL_OBS = 2000;
constexpr int RUNS = 3;

void pump() {
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

// The data (y and three regressors) and the models, saved in the session.
bool build_session() {
  Dataset *d = create_new_dataset(5, ROWS, 0);
  if (d == nullptr) {
    return false;
  }
  std::mt19937_64 gen(20261228);
  std::normal_distribution<double> z(0.0, 1.0);
  const char *names[] = {"const", "y", "x1", "x2", "x3"};
  for (int v = 1; v < 5; v++) {
    g_strlcpy(d->series_names[v], names[v], VNAMELEN);
  }
  for (int t = 0; t < ROWS; t++) {
    double x1 = z(gen), x2 = z(gen), x3 = z(gen);
    d->values[2][t] = x1;
    d->values[3][t] = x2;
    d->values[4][t] = x3;
    d->values[1][t] = 1 + 0.5 * x1 - 0.25 * x2 + 0.1 * x3 + z(gen);
  }
  destroy_dataset(dataset);
  dataset = d;
  vemzo_set_current_dataset(dataset);
  g_strlcpy(datafile, "bench.vmd", MAXLEN);
  register_data(REG_NEW);
  set_sample_range(dataset, 0, MODEL_OBS - 1);
  for (int i = 0; i < NMODELS; i++) {
    // regressor sets cycle, so the models differ
    std::vector<int> list = {0, 1, 0, 2};
    if (i % 2) {
      list.push_back(3);
    }
    if (i % 3) {
      list.push_back(4);
    }
    list[0] = (int)list.size() - 1;
    Model est = lsq(list.data(), dataset, CMD_OLS, 0);
    if (est.error) {
      fprintf(stderr, "estimation %d failed (%d)\n", i, est.error);
      return false;
    }
    Model *pmod = vemzo_model_new();
    model_take_over(pmod, &est);
    g_clear_pointer(&pmod->uhat, g_free);
    g_clear_pointer(&pmod->yhat, g_free);
    std::string name = "m" + std::to_string(i + 1);
    if (vemzo_stack_object_as(pmod, VEMZO_OBJ_MODEL, name.c_str()) != 0 ||
        add_model_to_session_callback(pmod, SOBJ_MODEL, 0) != 0) {
      fprintf(stderr, "model %d not saved\n", i);
      return false;
    }
  }
  set_sample_range(dataset, 0, ROWS - 1);
  return session_model_list() != nullptr;
}

// The core alone: the members written into a folder of the dot directory,
// zipped, unpacked and read back. The seconds taken, or -1.
double core_round(const std::string &file) {
  auto t0 = std::chrono::steady_clock::now();
  std::string name = ".bench-core";
  char *dir = vemzo_make_dotpath(name.c_str());
  std::string sdir = dir;
  g_free(dir);
  vemzo_deltree(sdir.c_str());
  vemzo_error_clear();
  if (vemzo_make_session_dir(name.c_str()) != 0) {
    return -1;
  }
  int err = 0;
  std::vector<Model *> models;
  GList *list = session_model_list();
  for (GList *l = list; l != nullptr; l = l->next) {
    models.push_back(static_cast<Model *>(l->data));
  }
  g_list_free(list);
  vemzo_push_c_numeric_locale();
  for (size_t i = 0; i < models.size() && !err; i++) {
    std::string path = sdir + "/model." + std::to_string(i + 1);
    FILE *fp = g_fopen(path.c_str(), "w");
    if (fp == nullptr) {
      err = E_FOPEN;
      break;
    }
    vemzo_xml_header(fp);
    err = vemzo_model_serialize(models[i], 3, fp);
    if (fclose(fp) != 0) {
      err = E_FOPEN;
    }
  }
  vemzo_pop_c_numeric_locale();
  if (!err) {
    err = vemzo_write_vmd((sdir + "/bench.vmd").c_str(), nullptr, dataset, 0, 0);
  }
  if (!err) {
    err = serialize_user_vars(sdir.c_str());
  }
  if (!err) {
    err = vemzo_make_zipfile_as(file.c_str(), sdir.c_str(), ".bench");
  }
  vemzo_deltree(sdir.c_str());
  char *cwd = g_get_current_dir();
  char *zdir = nullptr, *work = nullptr;
  if (!err && g_chdir(vemzo_dotdir()) == 0) {
    err = vemzo_unzip_session_file_fresh(file.c_str(), ".bench-open", &zdir, &work);
    if (g_chdir(cwd) != 0) {
      err = E_FOPEN;
    }
  }
  g_free(cwd);
  std::string wdir;
  if (!err) {
    char *p = vemzo_make_dotpath(work);
    wdir = p;
    g_free(p);
    Dataset *d = datainfo_new();
    err = vemzo_read_vmd((wdir + "/bench.vmd").c_str(), d, 0, nullptr);
    for (size_t i = 0; i < models.size() && !err; i++) {
      xmlDoc *doc = nullptr;
      xmlNode *root = nullptr;
      std::string path = wdir + "/model." + std::to_string(i + 1);
      err = vemzo_xml_open_doc_root(path.c_str(), "vemzo-model", &doc, &root);
      Model *m = err ? nullptr : vemzo_model_from_XML(root, doc, d, &err);
      vemzo_xml_free_doc(doc);
      vemzo_model_free(m);
    }
    if (!err) {
      err = deserialize_user_vars(wdir.c_str());
    }
    destroy_dataset(d);
    vemzo_deltree(wdir.c_str());
  }
  g_free(zdir);
  g_free(work);
  if (err) {
    fprintf(stderr, "core round failed (%d): %s\n", err, vemzo_errmsg_get());
    return -1;
  }
  return seconds_since(t0);
}

// The GUI: save_session, then the file opened as the session.
double gui_round(const std::string &file) {
  auto t0 = std::chrono::steady_clock::now();
  if (save_session(file.c_str()) != 0) {
    fprintf(stderr, "the GUI save failed\n");
    return -1;
  }
  pump();
  set_tryfile(file.c_str());
  if (!do_open_session()) {
    fprintf(stderr, "the GUI open failed\n");
    return -1;
  }
  pump();
  double s = seconds_since(t0);
  int n = 0;
  GList *list = session_model_list();
  n = (int)g_list_length(list);
  g_list_free(list);
  if (n != NMODELS || dataset->obs_count != ROWS) {
    fprintf(stderr, "the reopened session has %d models, %d observations\n", n, dataset->obs_count);
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  std::string scratch, cli;
  if (int status = gui_bench_start(&argc, &argv, &scratch, &cli); status != 0) {
    return status;
  }
  library_command_init();
  if (!build_session()) {
    return 1;
  }
  std::string core_file = scratch + "/bench_gui_session_core.vemzo";
  std::string gui_file = scratch + "/bench_gui_session.vemzo";
  double t_core = -1, t_gui = -1;
  for (int i = 0; i < RUNS; i++) {
    double c = core_round(core_file);
    double g = gui_round(gui_file);
    if (c < 0 || g < 0) {
      return 1;
    }
    t_core = t_core < 0 ? c : std::min(t_core, c);
    t_gui = t_gui < 0 ? g : std::min(t_gui, g);
  }
  GStatBuf st;
  long size = g_stat(gui_file.c_str(), &st) == 0 ? (long)st.st_size : -1;
  g_remove(core_file.c_str());
  g_remove(gui_file.c_str());
  printf("session of %d models over %d observations, saved and reopened (best of %d)\n", NMODELS,
         ROWS, RUNS);
  printf("  session file                %10ld bytes\n", size);
  printf("  core alone: write + read    %8.3f s\n", t_core);
  printf("  GUI: save + open session    %8.3f s\n", t_gui);
  printf("  ratio GUI / core            %8.2f (target at most 1.30)\n", t_gui / t_core);
  return 0;
}
