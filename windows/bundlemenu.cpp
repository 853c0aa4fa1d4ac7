// The member menu of a bundle window and saving a member as a series or a
// user variable of its own.
#include "windows/bundlemenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "data/scalars.h"
#include "dialogs/selectdlg.h"
#include "models/session.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Type groups in menu order; 0 for a type no group holds.
int type_group(int type) {
  // The number does three jobs: it is the sort key in sorted_members, the index into group_names
  // and the index into the seen array of make_bundle_content_menu. A new group needs all three
  // extended together.
  switch (type) {
  case TYPE_BOOL:
  case TYPE_INT:
  case TYPE_UNSIGNED:
  case TYPE_SCALAR:
    return 1;
  case TYPE_SERIES:
    return 2;
  case TYPE_MATRIX:
    return 3;
  case TYPE_STRING:
    return 4;
  case TYPE_BUNDLE:
    return 5;
  case TYPE_ARRAY:
    return 6;
  case TYPE_LIST:
    return 7;
  default:
    return 0;
  }
}

// Indexed by type_group, so the order must follow its return values 1 to 7. Slot 0 is a filler:
// member_has_data turns down types of group 0, so they don't reach a submenu heading.
const char *group_names[] = {"",        "scalars", "series", "matrices",
                             "strings", "bundles", "arrays", "lists"};

// The plural name an array's elements go by, NULL when unknown.
const char *array_element_name(int type) {
  // Scalars and series are among the types that fall to null here; bundle_member_label then leaves
  // the element kind out of the label.
  switch (type) {
  case TYPE_STRING:
    return "strings";
  case TYPE_MATRIX:
    return "matrices";
  case TYPE_BUNDLE:
    return "bundles";
  case TYPE_LIST:
    return "lists";
  default:
    return nullptr;
  }
}

// Whether the member holds a value (empty members get no item anywhere).
bool member_has_data(const Bundle *b, const char *key, int type) {
  // Pointer-valued kinds count as filled when the getter returns something. The scalar kinds have
  // no null state, so the default branch accepts them, and it rejects any type outside the groups.
  // A matrix with no rows still passes here and is dropped later, by bundle_member_label.
  switch (type) {
  case TYPE_MATRIX:
    return vemzo_bundle_get_matrix(b, key) != nullptr;
  case TYPE_STRING:
    return vemzo_bundle_get_string(b, key) != nullptr;
  case TYPE_BUNDLE:
    return vemzo_bundle_get_bundle(b, key) != nullptr;
  case TYPE_ARRAY:
    return vemzo_bundle_get_array(b, key) != nullptr;
  case TYPE_LIST:
    return vemzo_bundle_get_list(b, key) != nullptr;
  case TYPE_SERIES:
    return vemzo_bundle_get_series(b, key, nullptr) != nullptr;
  default:
    return type_group(type) == 1;
  }
}

// Holds its own copy of the key, because sorted_members frees the key array before it returns. The
// group is kept beside the type so that sorting and submenu building need not work it out again.
struct Member {
  std::string key;
  int type;
  int group;
};

// The members with data, by type group and then by key.
std::vector<Member> sorted_members(const Bundle *b) {
  // Every entry that gets in has a group from 1 to 7, which the menu builder relies on when it
  // uses the group as an array index.
  std::vector<Member> out;
  int n = 0;
  char **keys = vemzo_bundle_get_keys(b, &n);
  for (int i = 0; i < n; i++) {
    const int type = vemzo_bundle_get_member_type(b, keys[i]);
    if (member_has_data(b, keys[i], type)) {
      out.push_back({keys[i], type, type_group(type)});
    }
  }
  g_strfreev(keys);
  // The comparison looks at the group alone. Stability keeps members of one group in the order
  // vemzo_bundle_get_keys gave them, so any order by key within a group comes from there; an
  // unstable sort would lose it.
  std::stable_sort(out.begin(), out.end(),
                   [](const Member &x, const Member &y) { return x.group < y.group; });
  return out;
}

// GTK reads a single underscore in an action's label as the mark of a mnemonic letter and a double
// one as a literal underscore, so "a_b" has to become "a__b" to be shown as typed.
std::string doubled_underscores(const char *key) {
  std::string s;
  for (const char *p = key; *p != '\0'; p++) {
    s += *p;
    if (*p == '_') {
      s += '_';
    }
  }
  return s;
}

// Reads back the window that make_bundle_content_menu stored on the menu under the same "vwin"
// key; the two strings must stay equal.
ViewerWindow *menu_vwin(GtkWidget *menu) {
  return static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(menu), "vwin"));
}

void item_activated(GtkAction *action, GtkWidget *menu) {
  save_bundled_item_call(action, menu_vwin(menu));
}

// The item is appended to menu, while top is the menu handed to the activation handler, which
// finds the window through it. In the flat layout both are the same; in the layered one menu is a
// submenu.
void add_member_item(GtkWidget *menu, GtkWidget *top, const Bundle *b, const Member &m,
                     int layered) {
  char *label = bundle_member_label(b, m.key.c_str(), layered);
  if (label == nullptr) {
    return;
  }
  // The action's name is the raw key and its label the escaped text. save_bundled_item_call looks
  // the member up by that name, so the doubled underscores must not get into it.
  GtkAction *action = gtk_action_new(m.key.c_str(), label, nullptr, nullptr);
  g_free(label);
  g_signal_connect(action, "activate", G_CALLBACK(item_activated), top);
  GtkWidget *item = gtk_action_create_menu_item(action);
  // the item keeps its action alive
  g_object_set_data_full(G_OBJECT(item), "action", action, g_object_unref);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// An error already set wins; otherwise a null pointer turns into E_DATA, and anything else gives
// 0.
int fetch_err_or(int err, const void *p) {
  return err ? err : (p == nullptr ? E_DATA : 0);
}

// Adds the values t1..t2 (0-based dataset observations) of x as the series
// key, replacing a series of that name.
int save_bundled_series(const double *x, int t1, int t2, const char *key, const char *note) {
  // The series spans the whole dataset, with NaN wherever x has no value. With t1 = 3 and t2 = 5,
  // x[0] to x[2] land in observations 3 to 5. The caller must have checked that both ends lie
  // inside the dataset, since the loop indexes without a test.
  std::vector<double> vals(dataset->obs_count, NAN);
  for (int t = t1; t <= t2; t++) {
    vals[t] = x[t - t1];
  }
  const int err = add_or_replace_series(vals.data(), key, note != nullptr ? note : "", 0);
  if (!err) {
    refresh_data();
  }
  return err;
}

} // namespace

// Handles matrices, arrays and scalars first, as their labels carry a size or a value, and lets
// the other kinds fall through to the plain form at the end. An integer 5 under "n_x" reads "n__x
// (scalar: 5)" at the top level and "n__x (5)" in a submenu, whose heading already tells the type.
char *bundle_member_label(const Bundle *b, const char *key, int layered) {
  const int type = vemzo_bundle_get_member_type(b, key);
  if (!member_has_data(b, key, type)) {
    return nullptr;
  }
  const std::string nm = doubled_underscores(key);
  const char *name = nm.c_str();
  const char *tname = vemzo_type_get_name(type);
  const char *note = nullptr; // bundle members carry no description yet
  if (type == TYPE_MATRIX) {
    const Matrix *m = vemzo_bundle_get_matrix(b, key);
    // Returning null is what keeps such a matrix out of the menu, as add_member_item skips members
    // without a label.
    if (m->rows == 0 || m->cols == 0) {
      return nullptr;
    }
    if (note != nullptr) {
      return layered ? g_strdup_printf("%s (%s, %d x %d)", name, note, m->rows, m->cols)
                     : g_strdup_printf("%s (%s: %s, %d x %d)", name, tname, note, m->rows, m->cols);
    }
    return layered ? g_strdup_printf("%s (%d x %d)", name, m->rows, m->cols)
                   : g_strdup_printf("%s (%s, %d x %d)", name, tname, m->rows, m->cols);
  }
  if (type == TYPE_ARRAY) {
    const VArray *a = vemzo_bundle_get_array(b, key);
    const int len = vemzo_array_n_elements(a);
    const char *etype = array_element_name(vemzo_array_get_type(a));
    // An empty array, unlike an empty matrix, still gets a label further down, just without a
    // length.
    if (len > 0) {
      if (note != nullptr) {
        return g_strdup_printf("%s (%s: %s, length %d)", name, tname, note, len);
      }
      return etype != nullptr ? g_strdup_printf("%s (%s: %s, length %d)", name, tname, etype, len)
                              : g_strdup_printf("%s (%s, length %d)", name, tname, len);
    }
    if (note == nullptr) {
      if (layered) {
        return etype != nullptr ? g_strdup_printf("%s (%s)", name, etype) : g_strdup(name);
      }
      return etype != nullptr ? g_strdup_printf("%s (%s: %s)", name, tname, etype)
                              : g_strdup_printf("%s (%s)", name, tname);
    }
  }
  if (type_group(type) == 1) {
    int err = 0;
    const double x = vemzo_bundle_get_scalar(b, key, &err);
    // The getter returns a double for all scalar kinds, so the boolean and integer ones are cast
    // back to print without a decimal point or exponent.
    if (type != TYPE_SCALAR) {
      const int k = static_cast<int>(x);
      return layered ? g_strdup_printf("%s (%d)", name, k)
                     : g_strdup_printf("%s (scalar: %d)", name, k);
    }
    return layered ? g_strdup_printf("%s (%g)", name, x)
                   : g_strdup_printf("%s (scalar: %g)", name, x);
  }
  if (note != nullptr) {
    return layered ? g_strdup_printf("%s (%s)", name, note)
                   : g_strdup_printf("%s (%s: %s)", name, tname, note);
  }
  return layered ? g_strdup(name) : g_strdup_printf("%s (%s)", name, tname);
}

GtkWidget *make_bundle_content_menu(ViewerWindow *vwin) {
  const auto *b = vwin != nullptr ? static_cast<const Bundle *>(vwin->data) : nullptr;
  if (b == nullptr) {
    return nullptr;
  }
  const std::vector<Member> members = sorted_members(b);
  if (members.empty()) {
    return nullptr;
  }
  int ngroups = 0;
  // Groups are counted only for a long list, since 12 members or fewer go into a flat menu
  // whatever their types. Thirteen members that are all series also stay flat, because one submenu
  // would only add a click.
  if (members.size() > 12) {
    bool seen[8] = {false};
    for (const Member &m : members) {
      if (!seen[m.group]) {
        seen[m.group] = true;
        ngroups++;
      }
    }
  }
  GtkWidget *menu = gtk_menu_new();
  g_object_set_data(G_OBJECT(menu), "vwin", vwin);
  if (members.size() <= 12 || ngroups < 2) {
    for (const Member &m : members) {
      add_member_item(menu, menu, b, m, 0);
    }
  } else {
    GtkWidget *sub = nullptr;
    // No group has the number -1, so the first member is sure to open a submenu and sub is set
    // before its first use. As the members are sorted by group, each change of number starts a new
    // group and none gets two submenus.
    int group = -1;
    for (const Member &m : members) {
      if (m.group != group) {
        group = m.group;
        GtkWidget *item = gtk_menu_item_new_with_label(group_names[group]);
        sub = gtk_menu_new();
        g_object_set_data(G_OBJECT(sub), "vwin", vwin);
        g_object_set_data(G_OBJECT(sub), "layered", GINT_TO_POINTER(1));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      }
      // The item goes into the submenu, but the handler is given the outer menu, which carries the
      // window too.
      add_member_item(sub, menu, b, m, 1);
    }
  }
  gtk_widget_show_all(menu);
  return menu;
}

namespace {

// Runs the package function fname on the bundle (and the plot index, when
// which >= 0); a matrix result goes to *flags when flags is given. 0 or the
// error code.
int run_bundle_function(FunctionPackage *pkg, const char *fname, Bundle *b, int which,
                        Matrix **flags, PrintBuffer *prn) {
  // The package function is called with the bundle first and, when which is not negative, the
  // index second. The precheck passes -1 and so gets the bundle alone.
  UserFunction *uf = get_function_from_package(fname, pkg);
  if (uf == nullptr) {
    return E_UNKVAR;
  }
  FnCall *call = fncall_new(uf, 0);
  if (call == nullptr) {
    return E_ALLOC;
  }
  // The argument is tagged as a reference or as a plain bundle to match how the function declares
  // its first parameter.
  const int btype =
      fn_param_type(uf, 0) == TYPE_BUNDLE_REF ? static_cast<int>(TYPE_BUNDLE_REF) : TYPE_BUNDLE;
  int err = push_anon_function_arg(call, btype, b);
  if (!err && which >= 0) {
    err = push_anon_function_arg(call, TYPE_INT, &which);
  }
  if (!err) {
    err = vemzo_function_exec(call, flags != nullptr ? TYPE_MATRIX : TYPE_NONE, dataset,
                              flags != nullptr ? static_cast<void *>(flags) : nullptr, prn);
  }
  // Reached on failure as well as success, so a call whose arguments could not be pushed is
  // destroyed too.
  fncall_destroy(call);
  return err;
}

// Stays null when the package names no function for the role. The callers release the name with
// g_free.
char *package_role_function(FunctionPackage *pkg, const char *key) {
  char *name = nullptr;
  function_package_get_properties(pkg, key, &name, nullptr);
  return name;
}

// Goes from window to bundle to creator name to package, and gives null as soon as one link is
// missing. The lookup is repeated on each use instead of being stored with the menu.
FunctionPackage *bundle_package(ViewerWindow *vwin) {
  const auto *b = vwin != nullptr ? static_cast<const Bundle *>(vwin->data) : nullptr;
  const char *creator = b != nullptr ? vemzo_bundle_get_creator(b) : nullptr;
  return creator != nullptr ? get_function_package_by_name(creator) : nullptr;
}

void plot_item_activated(GtkAction *action, ViewerWindow *vwin) {
  bundle_plot_call(action, vwin);
}

} // namespace

// Sets *noplot to 1 in one case and otherwise leaves it alone, so the caller has to clear it
// beforehand to tell "nothing can be drawn now" from the other reasons for a null menu.
GtkWidget *make_bundle_plot_menu(ViewerWindow *vwin, int *noplot) {
  FunctionPackage *pkg = bundle_package(vwin);
  if (pkg == nullptr) {
    return nullptr;
  }
  char *plotfn = package_role_function(pkg, "bundle-plot");
  if (plotfn == nullptr) {
    return nullptr;
  }
  UserFunction *uf = get_function_from_package(plotfn, pkg);
  int nlabels = 0;
  const char **labels = nullptr;
  int base = 0;
  // Parameter 0 is the bundle, so the plot index is parameter 1, and a function with a single
  // parameter has no choices to list. The parameter's minimum is the index of the first label, or
  // 0 when no finite minimum is declared.
  if (uf != nullptr && fn_n_params(uf) > 1) {
    labels = fn_param_value_labels(uf, 1, &nlabels);
    const double lo = fn_param_minval(uf, 1);
    base = std::isfinite(lo) ? static_cast<int>(lo) : 0;
  }
  const int nopts = labels != nullptr ? nlabels : 1;
  char *checkfn = package_role_function(pkg, "plot-precheck");
  // A missing plot function does not end things by itself: if there is a precheck it is still run,
  // as it may set *noplot.
  if (uf == nullptr && checkfn == nullptr) {
    g_free(plotfn);
    return nullptr;
  }
  Matrix *flags = nullptr;
  if (checkfn != nullptr) {
    PrintBuffer *prn = nullptr;
    if (bufopen(&prn) == 0) {
      if (run_bundle_function(pkg, checkfn, static_cast<Bundle *>(vwin->data), -1, &flags, prn) !=
          0) {
        // A failed check is treated like having none, so the plots stay available. Clearing the
        // pointer keeps the tests below, and the free at the end, off the released matrix.
        vemzo_matrix_free(flags);
        flags = nullptr;
      }
      vemzo_print_destroy(prn);
    }
    g_free(checkfn);
  }
  if (flags != nullptr && (flags->rows == 1 || flags->cols == 1)) {
    const int n = flags->rows * flags->cols;
    int zeros = 0;
    for (int i = 0; i < n; i++) {
      zeros += flags->val[i] == 0;
    }
    // A single 0 rules out every plot, however many labels there are; otherwise the zeros must be
    // as many as the options. With three labels, {0} and {0, 0, 0} both end here, while {1, 0, 1}
    // gives a menu with its second item greyed.
    if ((n == 1 && flags->val[0] == 0) || zeros == nopts) {
      *noplot = 1;
      vemzo_matrix_free(flags);
      g_free(plotfn);
      return nullptr;
    }
  }
  GtkWidget *menu = nullptr;
  if (labels != nullptr) {
    menu = gtk_menu_new();
    g_object_set_data(G_OBJECT(menu), "vwin", vwin);
    const int nflags = flags != nullptr ? flags->rows * flags->cols : 0;
    for (int i = 0; i < nlabels; i++) {
      // With a minimum of 1 and three labels the actions end in ":1", ":2" and ":3".
      // bundle_plot_call takes this form apart again, so the two must change together.
      char *aname = g_strdup_printf("%s:%d", plotfn, i + base);
      GtkAction *action = gtk_action_new(aname, labels[i], nullptr, nullptr);
      g_free(aname);
      g_signal_connect(action, "activate", G_CALLBACK(plot_item_activated), vwin);
      GtkWidget *item = gtk_action_create_menu_item(action);
      g_object_set_data_full(G_OBJECT(item), "action", action, g_object_unref);
      // Flags match labels by position from 0, not by the shifted index. Labels beyond the end of
      // a shorter vector stay enabled.
      if (i < nflags && flags->val[i] == 0) {
        gtk_widget_set_sensitive(item, FALSE);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
  }
  vemzo_matrix_free(flags);
  g_free(plotfn);
  return menu;
}

void bundle_plot_call(GtkAction *action, ViewerWindow *vwin) {
  FunctionPackage *pkg = bundle_package(vwin);
  const char *aname = gtk_action_get_name(action);
  // Splits at the last colon: "f:2" gives the function "f" and the index 2. A name without a colon
  // is ignored.
  const char *colon = aname != nullptr ? strrchr(aname, ':') : nullptr;
  if (pkg == nullptr || colon == nullptr) {
    return;
  }
  const std::string fname(aname, colon - aname);
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // What the function prints goes into a buffer that is destroyed unread; the user sees an error
  // message at most.
  const int err = run_bundle_function(pkg, fname.c_str(), static_cast<Bundle *>(vwin->data),
                                      atoi(colon + 1), nullptr, prn);
  if (err) {
    gui_errmsg(err);
  }
  vemzo_print_destroy(prn);
}

// Tries the two ways of saving as a dataset series first, which use the key as the name and ask
// nothing. Whatever does not fit goes on to the name dialog and is stored as a user variable.
void save_bundled_item_call(GtkAction *action, ViewerWindow *vwin) {
  const auto *b = vwin != nullptr ? static_cast<const Bundle *>(vwin->data) : nullptr;
  const char *key = gtk_action_get_name(action);
  if (b == nullptr || key == nullptr) {
    return;
  }
  const int type = vemzo_bundle_get_member_type(b, key);
  // The member is looked up afresh on activation, so a key the bundle does not hold is reported
  // instead of being read.
  if (type == 0) {
    gui_errmsg(E_NOTFOUND);
    return;
  }
  const char *note = nullptr;
  int n = 0;
  const double *x = vemzo_bundle_get_series(b, key, &n);
  const bool have_data = dataset != nullptr && dataset->values != nullptr;
  // With 100 observations, a series of 80 values fills observations 0 to 79 and leaves the rest
  // NaN, while one of 120 fails the test and becomes a 120 x 1 matrix below. Without a loaded
  // dataset any series takes that second way.
  if (type == TYPE_SERIES && x != nullptr && have_data && n <= dataset->obs_count && n > 0) {
    if (const int err = save_bundled_series(x, 0, n - 1, key, note); err) {
      gui_errmsg(err);
    }
    return;
  }
  // A one-column matrix made from a series goes back to the observations it
  // came from, but only when all of them are in the dataset: one dated past
  // its end (or before its start) is offered as a matrix below.
  const Matrix *dm = type == TYPE_MATRIX ? vemzo_bundle_get_matrix(b, key) : nullptr;
  if (dm != nullptr && dm->cols == 1 && vemzo_matrix_is_dated(dm) && have_data) {
    const int t1 = vemzo_matrix_get_t1(dm);
    const int t2 = vemzo_matrix_get_t2(dm);
    if (t1 >= 0 && t1 < dataset->obs_count && t2 >= 0 && t2 < dataset->obs_count) {
      if (const int err = save_bundled_series(dm->val, t1, t2, key, note); err) {
        gui_errmsg(err);
      }
      return;
    }
  }
  // The dialog starts from the key, cut to fit the buffer, and the name is read back from this
  // same buffer. The prompt states one character less than VNAMELEN because of the terminating
  // zero.
  char name[VNAMELEN];
  g_strlcpy(name, key, sizeof name);
  char *prompt = g_strdup_printf(_("%s (%s) from bundle\nName (max. %d characters):"), key,
                                 vemzo_type_get_name(type), VNAMELEN - 1);
  int show = 0;
  // A series that gets this far will be stored as a matrix, so the dialog is asked for a matrix
  // name.
  const int want = type == TYPE_SERIES ? TYPE_MATRIX : type;
  const int resp = object_name_entry_dialog(name, want, prompt, &show, vwin_toplevel(vwin));
  g_free(prompt);
  // A negative answer ends the call before anything has been copied or stored.
  if (resp < 0) {
    return;
  }
  int err = 0;
  // The type the variable is stored under can differ from the member's: the scalar kinds all
  // become TYPE_SCALAR and a long series becomes TYPE_MATRIX. Each branch makes a copy, so the new
  // variable does not share storage with the bundle.
  int stored = type;
  void *value = nullptr;
  if (type_group(type) == 1) {
    const double v = vemzo_bundle_get_scalar(b, key, &err);
    if (!err) {
      value = g_memdup2(&v, sizeof v);
      stored = TYPE_SCALAR;
    }
  } else if (type == TYPE_STRING) {
    const char *s = vemzo_bundle_get_string(b, key);
    err = fetch_err_or(0, s);
    value = err ? nullptr : g_strdup(s);
  } else if (type == TYPE_SERIES) {
    // too long for the dataset: a column matrix
    Matrix *m = x != nullptr ? vemzo_matrix_alloc(n, 1) : nullptr;
    // Tells a member without data (E_DATA) from a failed allocation (E_ALLOC). The loop below
    // tests m for null, so it does nothing in either case.
    err = x == nullptr ? E_DATA : (m == nullptr ? E_ALLOC : 0);
    for (int i = 0; m != nullptr && i < n; i++) {
      m->val[i] = x[i];
    }
    value = m;
    stored = TYPE_MATRIX;
  } else if (type == TYPE_MATRIX) {
    const Matrix *src = vemzo_bundle_get_matrix(b, key);
    Matrix *m = src != nullptr ? vemzo_matrix_copy(src) : nullptr;
    err = src == nullptr ? E_DATA : (m == nullptr ? E_ALLOC : 0);
    value = m;
  } else if (type == TYPE_BUNDLE) {
    const Bundle *src = vemzo_bundle_get_bundle(b, key);
    Bundle *c = src != nullptr ? vemzo_bundle_copy(src) : nullptr;
    err = src == nullptr ? E_DATA : (c == nullptr ? E_ALLOC : 0);
    value = c;
  } else if (type == TYPE_LIST) {
    const int *src = vemzo_bundle_get_list(b, key);
    int *c = src != nullptr ? vemzo_list_copy(src) : nullptr;
    err = src == nullptr ? E_DATA : (c == nullptr ? E_ALLOC : 0);
    value = c;
  } else if (type == TYPE_ARRAY) {
    const VArray *src = vemzo_bundle_get_array(b, key);
    VArray *c = src != nullptr ? vemzo_array_copy(src) : nullptr;
    err = src == nullptr ? E_DATA : 0;
    value = c;
  } else {
    return; // no other kind is kept as a user variable
  }
  if (!err) {
    err = user_var_add_or_replace(name, stored, value);
  }
  if (err) {
    gui_errmsg(err);
    return;
  }
  // Chosen by the stored type, so a saved boolean or integer opens the scalars window as well.
  if (show) {
    if (stored == TYPE_SCALAR) {
      edit_scalars();
    } else {
      view_session();
    }
  }
}
