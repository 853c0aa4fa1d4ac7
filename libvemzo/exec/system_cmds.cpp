// The executor's equation systems: the "system" block and its lines,
// "estimate", restrictions on a system ("restrict NAME ... end restrict"),
// and the accessors of formulas after a system.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/exec_options.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeltests.h>
#include <vemzo/print.h>
#include <vemzo/system.h>
#include <vemzo/var.h>

namespace {

// the system of an open "system" block, owned here until its end
EquationSystem *open_sys = nullptr;
// True while a console skips the rest of a failed system block; the matching end system or a fresh
// system line clears it.
bool sys_refused = false;
// an open "restrict" block on a system: its target (referenced) and rows
EquationSystem *restrict_sys = nullptr;
RestrictionSet *restrict_set = nullptr;
// The same skip state for a restrict block, kept apart from sys_refused so that a failure in one
// kind of block leaves the other alone.
bool restrict_refused = false;
// Saved from the opening restrict line, because end restrict arrives as a separate command and
// end_restrict still has to see Q and S.
OptionFlags restrict_opt = 0;

// The null test comes before strcmp, so a bare end matches no block here and exec_system_line
// returns false for it.
bool is_end_of(const CommandRecord *cmd, const char *word) {
  return cmd->ci == CMD_END && cmd->param != nullptr && std::strcmp(cmd->param, word) == 0;
}

// A script stops at the error: the block must not swallow the lines of a
// later run. A console goes on and skips the rest of the block.
void refuse(ExecState *s, bool *flag) {
  // In script mode the flag stays untouched, since destroying the context already ends the block.
  if (s->mode_flags & EXEC_SCRIPT) {
    vemzo_cmd_destroy_context(s->cmd);
  } else {
    *flag = true;
  }
}

// Gives up a static pointer. A count of 0 means nobody has taken a reference, so the system is
// freed outright; otherwise one reference is handed back. The pointer is nulled either way, so a
// second call on the same variable does nothing.
void drop(EquationSystem **sys) {
  if (*sys != nullptr && (*sys)->refcount == 0) {
    vemzo_system_free(*sys);
  } else if (*sys != nullptr) {
    vemzo_object_unref(*sys, VEMZO_OBJ_SYSTEM);
  }
  *sys = nullptr;
}

// The estimated system answers for "the last model" from now on.
void keep_estimated(ExecState *s, EquationSystem *sys) {
  // Both other slots must be emptied, because last_is_system accepts a system only when no model
  // and no VAR is on record. The callback runs last, once the new state is in place.
  set_last_model(nullptr);
  set_last_var(nullptr);
  set_last_system(sys);
  if (s->callback) {
    s->callback(s, sys, EXEC_CB_SYSTEM);
  }
}

// A stored system alone is not enough: keep_var_system records a VAR without clearing the last
// system, so an older one can still be there.
bool last_is_system() {
  return get_last_system() != nullptr && get_last_model() == nullptr && get_last_var() == nullptr;
}

int need_data(const Dataset *dset) {
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return 0;
}

int start_block(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  // A system line that comes before the previous block has ended starts over; the old system goes
  // even if the new start then fails for lack of data.
  drop(&open_sys);
  if (int err = need_data(dset); err) {
    return err;
  }
  int err = 0;
  open_sys = equation_system_start(cmd->param, cmd->save_name, cmd->opt, &err);
  return err;
}

// Empties open_sys first, so the block counts as closed even on an error, and each path below must
// free or release sys itself.
int end_block(ExecState *s, Dataset *dset) {
  EquationSystem *sys = open_sys;
  open_sys = nullptr;
  // A negative method means that none is set. Without a method there is nothing to estimate now,
  // and without a name a later estimate could not find the system, so one of the two is required.
  if (equation_system_get_method(sys) < 0 && (sys->name == nullptr || *sys->name == '\0')) {
    vemzo_system_free(sys);
    vemzo_errmsg_set("system: give the system a name (name=... or NAME <- system) to "
                     "estimate it later, or a method (method=...)");
    return E_ARGS;
  }
  int err = equation_system_finalize(sys, dset, 0, s->out);
  if (err) {
    vemzo_system_free(sys);
    return err;
  }
  // This reference holds the system while the calls below register it, and is given back only
  // after the last use of sys.
  vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM);
  if (sys->name != nullptr && *sys->name != '\0') {
    remember_system(sys);
  }
  // A system that is defined but not estimated must not displace the last model.
  if (equation_system_is_estimated(sys)) {
    keep_estimated(s, sys);
  }
  vemzo_object_unref(sys, VEMZO_OBJ_SYSTEM);
  return 0;
}

// "estimate NAME method=WORD" (or --method=WORD); without a name, the
// last system estimated.
int run_estimate(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (int err = need_data(dset); err) {
    return err;
  }
  std::string name, method;
  // Two blanks in a row give an empty token, skipped below. "sys1 method=sur" gives name sys1 and
  // method sur, in either order; a second plain word is an error.
  gchar **w = g_strsplit_set(cmd->param != nullptr ? cmd->param : "", " \t", -1);
  for (gchar **p = w; *p != nullptr; p++) {
    std::string t = *p;
    if (t.empty()) {
      continue;
    }
    if (t.compare(0, 7, "method=") == 0) {
      method = t.substr(7);
    } else if (name.empty()) {
      // The size test keeps a lone quote from counting as a pair; "sys1" in quotes becomes sys1.
      name = t;
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
    } else {
      g_strfreev(w);
      vemzo_errmsg_sprintf("estimate: '%s' is not understood", t.c_str());
      return E_PARSE;
    }
  }
  g_strfreev(w);
  // The option overrides a method= word. A null value becomes an empty string, which below means
  // that the system keeps its method.
  if (cmd->opt & vemzo_opt('M')) {
    const char *v = get_optval_string(CMD_ESTIMATE, vemzo_opt('M'));
    method = v != nullptr ? v : "";
  }
  // Without a name this asks get_last_system and not last_is_system, so a VAR estimated since then
  // does not matter.
  EquationSystem *sys = name.empty() ? get_last_system() : get_system_by_name(name.c_str());
  if (sys == nullptr) {
    if (name.empty()) {
      vemzo_errmsg_set("estimate: no system to estimate (name one)");
    } else {
      vemzo_errmsg_sprintf("estimate: no system named '%s'", name.c_str());
    }
    return E_UNKVAR;
  }
  if (!method.empty()) {
    // The word is checked before the system is touched, so an unknown method leaves the old one in
    // force.
    int m = system_method_from_string(method.c_str());
    if (m < 0) {
      vemzo_errmsg_sprintf("estimate: unknown estimation method '%s' (sur, 3sls, fiml, liml, ols, "
                           "tsls or wls)",
                           method.c_str());
      return E_INVARG;
    }
    equation_system_set_method(sys, m);
  }
  const OptionFlags opt = cmd->opt & ~vemzo_opt('M');
  int err = equation_system_estimate(sys, dset, opt, s->out);
  if (!err) {
    keep_estimated(s, sys);
  }
  return err;
}

int start_restrict(ExecState *s) {
  CommandRecord *cmd = s->cmd;
  destroy_restriction_set(restrict_set);
  restrict_set = nullptr;
  drop(&restrict_sys);
  for (char c : {'F', 'B', 'W', 'L'}) {
    if (cmd->opt & vemzo_opt(c)) {
      vemzo_errmsg_sprintf("restrict --%s: not available for a system",
                           vemzo_option_word(CMD_RESTRICT, vemzo_opt(c)));
      return E_BADOPT;
    }
  }
  // The caller has already made sure that the lookup chosen here finds a system, so sys is not
  // null.
  EquationSystem *sys = cmd->param != nullptr && *cmd->param != '\0'
                            ? get_system_by_name(cmd->param)
                            : get_last_system();
  int err = 0;
  restrict_set = cross_restriction_set_start(nullptr, sys, &err);
  if (err) {
    return err;
  }
  // The reference keeps the target alive while the rows come in. restrict_sys is set only after a
  // successful start, so non-null means an open block.
  vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM);
  restrict_sys = sys;
  restrict_opt = cmd->opt;
  return 0;
}

int end_restrict(ExecState *s, Dataset *dset) {
  EquationSystem *sys = restrict_sys;
  restrict_sys = nullptr;
  RestrictionSet *rs = restrict_set;
  restrict_set = nullptr;
  int err = vemzo_restriction_finalize(rs, dset, 0, s->out);
  if (!err && equation_system_get_method(sys) >= 0) {
    // the system is estimated again under the restrictions
    OptionFlags opt = equation_system_get_options(sys) & ~vemzo_opt('Q');
    // Q from the earlier estimation does not carry over; it returns only if the restrict line
    // itself had Q or S.
    if (restrict_opt & (vemzo_opt('Q') | vemzo_opt('S'))) {
      opt |= vemzo_opt('Q');
    }
    err = equation_system_estimate(sys, dset, opt, s->out);
    if (!err) {
      keep_estimated(s, sys);
    }
  }
  vemzo_object_unref(sys, VEMZO_OBJ_SYSTEM);
  return err;
}

} // namespace

// Returns true when the line was dealt with here, leaving any error in err, and false when it
// belongs to another handler.
bool vexec::exec_system_line(ExecState *s, Dataset *dset, int *err) {
  CommandRecord *cmd = s->cmd;
  *err = 0;
  const bool inner = cmd->flags & CMD_FLAG_INNER;
  // the system block
  if (cmd->ci == CMD_SYSTEM || is_end_of(cmd, "system")) {
    // Lines inside the block also carry CMD_SYSTEM, so only the inner flag tells them from a new
    // start.
    const bool start = cmd->ci == CMD_SYSTEM && !inner;
    // While skipping, end system is swallowed too, so it does not raise the error for an end
    // without a start. A new start gets past this test.
    if (sys_refused && !start) {
      sys_refused = !is_end_of(cmd, "system");
      return true;
    }
    sys_refused = false;
    if (start) {
      *err = start_block(s, dset);
    } else if (inner) {
      if (open_sys == nullptr) {
        return true;
      }
      *err = system_parse_line(open_sys, cmd->param, dset);
      if (*err) {
        drop(&open_sys);
      }
    } else {
      if (open_sys == nullptr) {
        vemzo_errmsg_set("\"end system\" without \"system\"");
        *err = E_PARSE;
        return true;
      }
      *err = end_block(s, dset);
      // Returns without refuse even on an error, since the block is over and no lines are left to
      // skip.
      return true;
    }
    if (*err) {
      drop(&open_sys);
      refuse(s, &sys_refused);
    }
    return true;
  }
  if (cmd->ci == CMD_ESTIMATE) {
    *err = run_estimate(s, dset);
    return true;
  }
  if (cmd->ci == CMD_EQUATION) {
    vemzo_errmsg_set("equation: only inside a \"system\" block");
    *err = E_PARSE;
    return true;
  }
  // restrictions on a system: "restrict NAME" or "restrict" after a system
  if (cmd->ci == CMD_RESTRICT && !inner) {
    const bool named =
        cmd->param != nullptr && *cmd->param != '\0' && get_system_by_name(cmd->param) != nullptr;
    // An unknown name, or a bare restrict when the last estimate is a model or a VAR, is left to
    // other handlers.
    if (!named && !((cmd->param == nullptr || *cmd->param == '\0') && last_is_system())) {
      return false;
    }
    restrict_refused = false;
    *err = start_restrict(s);
    if (*err) {
      refuse(s, &restrict_refused);
    }
    return true;
  }
  if ((cmd->ci == CMD_RESTRICT && inner) || is_end_of(cmd, "restrict")) {
    if (restrict_refused) {
      restrict_refused = !is_end_of(cmd, "restrict");
      return true;
    }
    if (restrict_sys == nullptr) {
      return false;
    }
    if (inner) {
      *err = restriction_set_parse_line(restrict_set, cmd->param, dset);
      // One bad row discards the whole set and releases the target; nothing is applied from the
      // rows before it.
      if (*err) {
        destroy_restriction_set(restrict_set);
        restrict_set = nullptr;
        drop(&restrict_sys);
        refuse(s, &restrict_refused);
      }
      return true;
    }
    *err = end_restrict(s, dset);
    return true;
  }
  return false;
}

void vemzo_system_block_abandon(void) {
  drop(&open_sys);
  sys_refused = false;
}

int system_or_model_genr_accessor(void *data, const char *name, const Dataset *dset,
                                  GenrAccessorValue *out) {
  if (!last_is_system()) {
    if (name != nullptr && std::strcmp(name, "$system") == 0) {
      vemzo_errmsg_set("$system: the last estimate is not a system");
      return E_BADSTAT;
    }
    return model_genr_accessor(data, name, dset, out);
  }
  const EquationSystem *sys = get_last_system();
  if (name == nullptr || out == nullptr) {
    return E_INVARG;
  }
  // A system can be on record without estimates, and then there are no results to read.
  if (!equation_system_is_estimated(sys)) {
    return E_NOMODEL;
  }
  *out = GenrAccessorValue{};
  const std::string s = name;
  const std::pair<const char *, int> mats[] = {
      {"$coeff", SYS_MATRIX_COEFF}, {"$stderr", SYS_MATRIX_STDERR}, {"$vcv", SYS_MATRIX_VCV},
      {"$uhat", SYS_MATRIX_UHAT},   {"$yhat", SYS_MATRIX_YHAT},     {"$sigma", SYS_MATRIX_SIGMA}};
  for (const auto &[n, which] : mats) {
    if (s == n) {
      int err = 0;
      // The type is set even when err is not zero, so callers must check the returned code before
      // they use the matrix.
      out->m = equation_system_get_matrix(sys, which, &err);
      out->type = TYPE_MATRIX;
      return err;
    }
  }
  if (s == "$T") {
    out->type = TYPE_SCALAR;
    out->x = equation_system_get_T(sys);
    return 0;
  }
  // A log-likelihood that is not finite falls through to the "not available" message at the end
  // instead of being returned.
  if (s == "$lnl" && std::isfinite(equation_system_get_loglik(sys))) {
    out->type = TYPE_SCALAR;
    out->x = equation_system_get_loglik(sys);
    return 0;
  }
  if (s == "$system") {
    int err = 0;
    out->b = equation_system_bundle(sys, &err);
    out->type = TYPE_BUNDLE;
    return err;
  }
  vemzo_errmsg_sprintf("%s: not available for an equation system", name);
  return E_BADSTAT;
}

namespace {

// Every option word of these commands has its effect here.
const bool declared = [] {
  // The bool exists only so that this lambda runs during static initialization.
  vexec::declare_handled_options(CMD_ESTIMATE, "method iterate no-df-corr geomean verbose quiet");
  vexec::declare_handled_options(CMD_SYSTEM, "iterate no-df-corr geomean verbose quiet");
  return true;
}();

} // namespace
