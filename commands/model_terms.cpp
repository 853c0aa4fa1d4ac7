// Adding, omitting and restricting model terms from a model window: the completion callbacks
// of the one-list dialogs (add, omit, sum of coefficients, confidence ellipse) and the OK
// function of the restrictions dialog, which also serves system and VECM windows. Each builds
// the tolmo line, runs the core's test on the window's model, records the line under the
// model's number and shows the result.
#include "commands/model_terms.h"

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "plots/plotwin.h"
#include "selector/selector.h"
#include "windows/viewers.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/system.h"
#include "vemzo/uservar.h"

namespace {

// The core's warning code that add and omit may return beside a valid result.
constexpr int ADD_OMIT_WARNING = 20;

OptionFlags O(char c) {
  return vemzo_opt(c);
}

ViewerWindow *selector_viewer(Selector *sr) {
  return static_cast<ViewerWindow *>(selector_get_data(sr));
}

Model *viewer_model(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->role != ROLE_MODEL) {
    return nullptr;
  }
  return static_cast<Model *>(vwin->data);
}

std::string flags_text(OptionFlags opt, int ci) {
  const char *s = print_flags(opt, ci);
  return s != nullptr ? s : "";
}

// The new model takes the sample of the model it came from: a copy of the old model's mask
// when that model carries its own data, else the dataset's current sub-sample.
int give_sample_mask(Model *nm, const Model *orig) {
  if (orig->estimation_dataset != nullptr) {
    g_free(nm->sample_mask);
    nm->sample_mask = nullptr;
    nm->sample_mask_len = 0;
    if (orig->sample_mask != nullptr && orig->sample_mask_len > 0) {
      nm->sample_mask = static_cast<char *>(g_memdup2(orig->sample_mask, orig->sample_mask_len));
      nm->sample_mask_len = orig->sample_mask_len;
    } else {
      nm->sample_mask = orig->sample_mask; // NULL or the resampled marker
    }
    return 0;
  }
  return attach_subsample_to_model(nm, dataset);
}

// The model's own dataset goes once the test is done (unless it holds group means).
void release_model_data(Model *pmod) {
  if (pmod != nullptr && pmod->estimation_dataset != nullptr && !vemzo_is_between_model(pmod)) {
    destroy_dataset(pmod->estimation_dataset);
    pmod->estimation_dataset = nullptr;
  }
}

void show_text(ViewerWindow *parent, PrintBuffer *prn, int vsize, const char *title, int role) {
  view_buffer_with_parent(parent, prn, 78, vsize, title, role, nullptr);
}

} // namespace

int do_add_omit(Selector *sr) {
  if (selector_error(sr)) {
    return 1;
  }
  ViewerWindow *vwin = selector_viewer(sr);
  Model *pmod = viewer_model(vwin);
  if (pmod == nullptr) {
    gui_errmsg(E_NOMODEL);
    return 1;
  }
  const char *list = selector_list(sr);
  const int ci = selector_code(sr);
  OptionFlags opt = static_cast<OptionFlags>(selector_get_opts(sr));
  const bool add = ci == CMD_ADD;
  if (list == nullptr && (add || !(opt & O('A')))) {
    warnbox(_("No variables are selected"));
    return 1;
  }
  if (!add && (opt & O('A')) && sr->extra[1] != nullptr && GTK_IS_SPIN_BUTTON(sr->extra[1])) {
    // the p-value of the stepwise elimination travels as the option's value
    set_optval_double(CMD_OMIT, O('A'), gtk_spin_button_get_value(GTK_SPIN_BUTTON(sr->extra[1])));
  }

  const bool test_only = add ? (opt & (O('L') | O('A'))) != 0 : (opt & O('W')) != 0;
  int err = 0;
  Dataset *dset =
      (!add && test_only) ? dataset : maybe_get_model_data(pmod, add ? O('F') : 0, &err);
  if (err || dset == nullptr) {
    return 1;
  }

  const std::string flags = flags_text(opt, ci);
  if (list != nullptr) {
    lib_command_sprintf("%s%s%s", add ? "add" : "omit", list, flags.c_str());
  } else {
    lib_command_sprintf("omit%s", flags.c_str());
  }
  err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return 1;
  }
  const int *vlist = get_lib_cmd()->list;

  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return 1;
  }
  // the core's test options, as the command line's are: S stores the test with the model
  const OptionFlags topt = O('S') | (opt & (O('A') | O('X') | O('Q')));
  Model *nm = nullptr;
  PrintBuffer *tprn = nullptr;
  if (test_only) {
    err = add ? add_test(pmod, vlist, dset, topt, prn) : omit_test(pmod, vlist, dset, topt, prn);
  } else {
    nm = vemzo_model_new();
    tprn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    if (nm == nullptr || tprn == nullptr) {
      err = E_ALLOC;
    } else {
      err = add ? add_test_full(pmod, nm, vlist, dset, topt, tprn)
                : omit_test_full(pmod, nm, vlist, dset, topt, tprn);
    }
  }

  int ret = err;
  if (err == ADD_OMIT_WARNING) {
    gui_warnmsg(err);
    ret = 0;
  } else if (err) {
    gui_errmsg(err);
  }
  if (err && err != ADD_OMIT_WARNING) {
    vemzo_print_destroy(prn);
    vemzo_print_destroy(tprn);
    vemzo_model_free(nm);
    release_model_data(pmod);
    return ret;
  }
  if (err == ADD_OMIT_WARNING && nm != nullptr && nm->n_coeffs < 1) {
    vemzo_print_destroy(prn);
    vemzo_print_destroy(tprn);
    vemzo_model_free(nm);
    release_model_data(pmod);
    return ret;
  }

  update_model_tests(vwin);
  real_record_lib_command(pmod->id);

  if (test_only) {
    show_text(vwin, prn, 400, add ? _("vemzo: LM test") : _("vemzo: Wald omit test"), ROLE_PRINT);
  } else if (nm->n_coeffs < 1) {
    // nothing is left to estimate: the test's own text says why
    vemzo_model_free(nm);
    vemzo_print_destroy(prn);
    show_text(vwin, tprn, 400, add ? _("vemzo: LM test") : _("vemzo: sequential omit test"),
              ROLE_PRINT);
    tprn = nullptr;
  } else {
    err = give_sample_mask(nm, pmod);
    if (err) {
      gui_errmsg(err);
      vemzo_model_free(nm);
      vemzo_print_destroy(prn);
    } else {
      nm->id = model_count_plus();
      set_last_model(nm);
      vemzo_object_ref(nm, VEMZO_OBJ_MODEL);
      printmodel(nm, dataset, 0, prn);
      const char *text = vemzo_print_get_buffer(tprn);
      if (text != nullptr && *text != '\0') {
        pprintf(prn, "Comparison of Model %d and Model %d:\n\n", pmod->id, nm->id);
        pputs(prn, text);
      }
      view_model(prn, nm, nullptr);
    }
  }
  vemzo_print_destroy(tprn);
  release_model_data(pmod);
  return ret;
}

int do_coeff_sum(Selector *sr) {
  if (selector_error(sr)) {
    return 1;
  }
  const char *list = selector_list(sr);
  if (list == nullptr) {
    return 0;
  }
  ViewerWindow *vwin = selector_viewer(sr);
  Model *pmod = viewer_model(vwin);
  if (pmod == nullptr) {
    gui_errmsg(E_NOMODEL);
    return 1;
  }
  lib_command_sprintf("coeffsum%s", list);
  PrintBuffer *prn = parse_line_with_buffer();
  if (prn == nullptr) {
    return 1;
  }
  int err = vemzo_sum_test(get_lib_cmd()->list, pmod, dataset, 0, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return 0;
  }
  real_record_lib_command(pmod->id);
  char *title = vemzo_window_title(_("Sum of coefficients"));
  show_text(vwin, prn, 200, title, ROLE_COEFFSUM);
  g_free(title);
  return 0;
}

int do_confidence_region(Selector *sr) {
  if (selector_error(sr)) {
    return 1;
  }
  const char *list = selector_list(sr);
  double alpha = 0;
  int i = -1, j = -1;
  if (list == nullptr) {
    return 1;
  }
  std::string s = list;
  // the level is written in the C locale by the dialog
  gchar **w = g_strsplit_set(g_strstrip(s.data()), " \t", -1);
  int n = 0;
  bool bad = false;
  for (int k = 0; w[k] != nullptr; k++) {
    if (*w[k] == '\0') {
      continue;
    }
    char *end = nullptr;
    if (n == 0) {
      alpha = g_ascii_strtod(w[k], &end);
    } else if (n <= 2) {
      long v = strtol(w[k], &end, 10);
      (n == 1 ? i : j) = static_cast<int>(v);
    }
    bad = bad || end == nullptr || *end != '\0' || n > 2;
    n++;
  }
  g_strfreev(w);
  if (bad || n != 3) {
    return 1;
  }
  Model *pmod = viewer_model(selector_viewer(sr));
  if (pmod == nullptr) {
    return E_DATA;
  }
  if (i < 0 || j < 0 || i >= pmod->n_coeffs || j >= pmod->n_coeffs || i == j ||
      !(alpha > 0 && alpha < 1)) {
    return 1;
  }
  Matrix *full = vemzo_model_get_vcv(pmod, dataset);
  Matrix *V = vemzo_matrix_alloc(2, 2);
  int err = 0;
  if (full == nullptr || V == nullptr) {
    vemzo_errmsg_set(_("The model has no covariance matrix"));
    err = E_DATA;
  } else {
    const int k = full->rows;
    V->val[0] = full->val[i * k + i];
    V->val[1] = V->val[2] = full->val[j * k + i];
    V->val[3] = full->val[j * k + j];
  }
  if (!err) {
    const double b[2] = {pmod->coeffs[i], pmod->coeffs[j]};
    const double tcrit = student_critval(pmod->resid_df, alpha / 2);
    const double fcrit = snedecor_critval(2, pmod->resid_df, alpha);
    char iname[VNAMELEN * 2], jname[VNAMELEN * 2];
    vemzo_model_get_param_name(pmod, dataset, i, iname);
    vemzo_model_get_param_name(pmod, dataset, j, jname);
    err = confidence_ellipse_plot(V, b, tcrit, 2 * fcrit, alpha, iname, jname);
  }
  vemzo_matrix_free(full);
  vemzo_matrix_free(V);
  if (err) {
    gui_errmsg(err);
    return 0;
  }
  const char *f = vemzo_plotfile();
  if (f != nullptr && *f != '\0' && vemzo_plot_went_to_window() && !plotfile_was_shown(f)) {
    register_graph();
  }
  return 0;
}

int restriction_text_lines(const char *text, RestrictionLines *out) {
  *out = RestrictionLines();
  gchar **raw = g_strsplit(text != nullptr ? text : "", "\n", -1);
  GPtrArray *keep = g_ptr_array_new();
  int err = 0;
  for (int k = 0; raw[k] != nullptr; k++) {
    if (strlen(raw[k]) >= static_cast<size_t>(VEMZO_MAXLINE)) {
      err = E_TOOLONG;
      break;
    }
    char *line = g_strstrip(raw[k]);
    if (*line == '\0') {
      continue;
    }
    if (strcmp(line, "end restrict") == 0) {
      out->had_end = true;
      break;
    }
    if (strncmp(line, "restrict", 8) == 0) {
      out->had_start = true;
      continue;
    }
    g_ptr_array_add(keep, g_strdup(line));
  }
  g_strfreev(raw);
  if (err) {
    g_ptr_array_set_free_func(keep, g_free);
    g_ptr_array_free(keep, TRUE);
    *out = RestrictionLines();
    return err;
  }
  out->n_lines = static_cast<int>(keep->len);
  g_ptr_array_add(keep, nullptr);
  out->lines = reinterpret_cast<char **>(g_ptr_array_free(keep, FALSE));
  return 0;
}

namespace {

// The restriction set of the window's model, system or VECM, read from the dialog's lines;
// NULL with *err set when a line is refused or none was given. Every line of a system or a
// VECM is read here, with the dataset, so that an error in any of them (the first too) is
// found while the dialog can still be corrected.
RestrictionSet *read_restriction_set(const RestrictionLines &rl, Model *pmod, EquationSystem *sys,
                                     VarSystem *var, OptionFlags opt, int *err) {
  RestrictionSet *rset = nullptr;
  *err = 0;
  for (int k = 0; !*err && k < rl.n_lines; k++) {
    if (k == 0 && pmod != nullptr) {
      rset = eqn_restriction_set_start(rl.lines[k], pmod, dataset, opt, err);
      if (rset == nullptr && !*err) {
        *err = E_DATA;
      }
      continue;
    }
    if (k == 0) {
      rset = sys != nullptr ? cross_restriction_set_start(nullptr, sys, err)
                            : var_restriction_set_start(nullptr, var, err);
      if (rset == nullptr && !*err) {
        *err = E_DATA;
      }
      if (*err) {
        break;
      }
    }
    *err = restriction_set_parse_line(rset, rl.lines[k], dataset);
  }
  if (!*err && rset == nullptr) {
    vemzo_errmsg_set(_("restrict: no restrictions were given"));
    *err = E_DATA;
  }
  if (*err) {
    destroy_restriction_set(rset);
    rset = nullptr;
  }
  return rset;
}

} // namespace

void do_restrict(GtkWidget *, EditDialog *ed) {
  auto *vwin = static_cast<ViewerWindow *>(edit_dialog_get_data(ed));
  if (vwin == nullptr || vwin->data == nullptr ||
      (vwin->role != ROLE_MODEL && vwin->role != ROLE_SYSTEM && vwin->role != ROLE_VECM)) {
    edit_dialog_close(ed);
    return;
  }
  Model *pmod = vwin->role == ROLE_MODEL ? static_cast<Model *>(vwin->data) : nullptr;
  auto *sys = vwin->role == ROLE_SYSTEM ? static_cast<EquationSystem *>(vwin->data) : nullptr;
  auto *var = vwin->role == ROLE_VECM ? static_cast<VarSystem *>(vwin->data) : nullptr;
  const OptionFlags opt = edit_dialog_get_opt(ed);
  char *buf = edit_dialog_special_get_text(ed);
  if (buf == nullptr) {
    return; // empty: the dialog has closed
  }
  RestrictionLines rl;
  int err = restriction_text_lines(buf, &rl);
  RestrictionSet *rset = nullptr;
  if (!err) {
    rset = read_restriction_set(rl, pmod, sys, var, opt, &err);
  }
  g_strfreev(rl.lines);
  if (err) {
    gui_errmsg(err);
    g_free(buf);
    edit_dialog_reset(ed);
    return; // the dialog stays for correction
  }
  edit_dialog_close(ed);

  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    destroy_restriction_set(rset);
    g_free(buf);
    return;
  }
  const int t1 = dataset->sample_first, t2 = dataset->sample_last;
  if (pmod != nullptr) {
    // the restricted model is estimated on the model's sample, whatever the dataset's
    dataset->sample_first = pmod->sample_first;
    dataset->sample_last = pmod->sample_last;
  }
  VarSystem *restricted = nullptr;
  if (var != nullptr && (opt & O('F'))) {
    restricted = vemzo_restricted_vecm(rset, dataset, opt, prn, &err);
  } else {
    err = vemzo_restriction_finalize(rset, dataset, 0, prn);
  }
  int height = 300;
  if (!err && pmod != nullptr) {
    record_command_block_from_buf(buf, rl.had_start ? nullptr : "restrict",
                                  rl.had_end ? nullptr : "end restrict", pmod->id);
  } else if (!err && sys != nullptr) {
    // estimated again as it was (method and options) under the restrictions, as the
    // script's "end restrict" does
    err = equation_system_estimate(sys, dataset, equation_system_get_options(sys) & ~O('Q'), prn);
    height = 450;
  } else if (!err) {
    height = 450;
  }
  if (err) {
    errmsg(err, prn);
    height = 300;
  }
  dataset->sample_first = t1;
  dataset->sample_last = t2;
  g_free(buf);
  if (restricted != nullptr) {
    vemzo_object_ref(restricted, VEMZO_OBJ_VAR); // the window's, dropped when it goes
    view_buffer(prn, 78, 450, _("vemzo: VECM"), ROLE_VECM, restricted);
    return;
  }
  char *title = vemzo_window_title(_("linear restrictions"));
  show_text(vwin, prn, height, title, ROLE_PRINT);
  g_free(title);
}
