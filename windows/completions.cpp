// Completion in source views: the program's own provider (snippets, built-in
// function names, series names), GtkSourceView's word providers over the
// view's text and over the command words, and their set-up per view.
#include "windows/completions.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtksourceview/gtksource.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/textutil.h>

#include "core/progkind.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

namespace {

// The values index prov_names and ProviderInfo::slot, so their order must agree with the names.
// The first two stand for GtkSourceCompletionWords objects, the next three for VemzoProvider
// objects; set_activations depends on that split.
enum ProviderId { PROV_WORDS, PROV_COMMANDS, PROV_FUNCTIONS, PROV_SNIPPETS, PROV_SERIES, PROV_N };

// Used as the providers' names and, in add_words_provider, also as the keys under which a view
// keeps its word providers.
const char *const prov_names[PROV_N] = {"words", "commands", "functions", "snippets", "series"};

// The cursor count includes line breaks and tabs. In "loop \n\t..." 5 puts the cursor after "loop
// ", while in "mpi\n\t..." 5 passes m, p, i, the line break and the tab, so the cursor lands in
// the indented body.
struct Snippet {
  const char *label;
  const char *templ;
  int cursor; // characters from the start of the template to the cursor
};

// The templates must differ from one another: on activation the row is found again by comparing
// the proposal's text with templ. The labels are what the typed word is compared with.
const Snippet snippets[] = {
    {"loop..endloop", "loop \n\t\nendloop\n", 5},
    {"if..endif", "if \n\t\nendif\n", 3},
    {"function...", "function type name ()\n\t\nend function\n\n", 9},
    {"outfile...", "outfile \n\t\nend outfile\n", 8},
    {"plot...", "plot \n\t\nend plot\n", 5},
    {"mpi...", "mpi\n\t\nend mpi\n", 5},
};

// The names of the built-in functions, those beginning with "_" left out;
// collected once (the strings are the library's).
std::vector<const char *> &func_names() {
  static std::vector<const char *> names;
  // A flag of its own, so that an empty result also counts as collected.
  static bool done = false;
  if (!done) {
    for (int i = 0; i < gen_func_count(); i++) {
      const char *s = gen_func_name(i);
      if (s != nullptr && s[0] != '_')
        names.push_back(s);
    }
    done = true;
  }
  return names;
}

// A NULL provider means that the view was not given this kind.
struct ProviderSlot {
  GtkSourceCompletionProvider *provider; // the completion object owns it
  GObject *aux;                          // owned, when set
};

// Plain data, made zero-filled by g_new0 and released by g_free, so it must not gain members that
// need a constructor or destructor.
struct ProviderInfo {
  ProviderSlot slot[PROV_N];
};

} // namespace

// ---- The provider type ----------------------------------------------------------

struct VemzoProvider {
  // Must stay first: GObject and the casts in this file treat a pointer to the instance as a
  // pointer to its parent.
  GObject parent;
  // Holds one reference to each item, dropped in vemzo_provider_finalize. It stays empty for
  // series names, which are looked up at each request.
  GList *proposals;
  int priority;
  // Borrowed from prov_names, so it is not freed with the instance.
  const char *name;
  // A GtkSourceCompletionActivation value, written directly by set_activations because the type
  // installs no property for it.
  int activation;
  int id;
};

struct VemzoProviderClass {
  GObjectClass parent_class;
};

// Declared ahead because the type macro below names it, while the functions it installs are
// defined further down.
static void vemzo_provider_iface_init(GtkSourceCompletionProviderIface *iface);

// Generates vemzo_provider_get_type and vemzo_provider_parent_class, and expects
// vemzo_provider_init and vemzo_provider_class_init under exactly these names.
G_DEFINE_TYPE_WITH_CODE(VemzoProvider, vemzo_provider, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROVIDER,
                                              vemzo_provider_iface_init))

namespace {

// The id the next instance is made for (read by its initialisation).
int next_provider_id = PROV_SNIPPETS;

// Returns a new reference that the caller must drop. The label is what the popup shows, the text
// is what activation works with.
GtkSourceCompletionItem *new_item(const char *label, const char *text) {
  GtkSourceCompletionItem *item = gtk_source_completion_item_new2();
  gtk_source_completion_item_set_label(item, label);
  gtk_source_completion_item_set_text(item, text);
  return item;
}

// Digits and "_" count here, so they may stand inside a word; get_word_at_iter additionally
// demands a letter at the front.
bool is_word_char(gunichar c) {
  return g_unichar_isalnum(c) || c == '_';
}

// The word that ends at iter (its start in *start), or "" when iter is
// inside a word or the word does not begin with a letter.
std::string get_word_at_iter(const GtkTextIter *iter, GtkTextIter *start) {
  *start = *iter;
  // In "lo|op", with the cursor at the bar, the next character belongs to the word, so nothing is
  // completed. At the end of a line there is no such character to look at.
  if (!gtk_text_iter_ends_line(iter) && is_word_char(gtk_text_iter_get_char(iter)))
    return "";
  GtkTextIter a = *iter;
  // Stops at the start of the line, so a word never reaches back over a line break.
  while (!gtk_text_iter_starts_line(&a)) {
    GtkTextIter b = a;
    // The step is tried on a copy, so a stays on the first character of the word when the one
    // before it does not belong. For "y+ab1" it passes 1, b and a, and stops at the plus sign with
    // "ab1".
    gtk_text_iter_backward_char(&b);
    if (!is_word_char(gtk_text_iter_get_char(&b)))
      break;
    a = b;
  }
  // Equal iterators mean that no word character precedes the cursor. A word such as "2ab" is
  // rejected whole, not shortened to "ab". On this return, as on the earlier one, *start still
  // equals *iter, which insert_for_word relies on.
  if (gtk_text_iter_equal(&a, iter) || !g_unichar_isalpha(gtk_text_iter_get_char(&a)))
    return "";
  *start = a;
  char *s = gtk_text_iter_get_text(&a, iter);
  std::string w = s;
  g_free(s);
  return w;
}

// Compares bytes, so case matters. A NULL name simply does not match, which spares the callers a
// check.
bool begins_with(const char *s, const std::string &prefix) {
  return s != nullptr && std::strncmp(s, prefix.c_str(), prefix.size()) == 0;
}

// The caller frees the returned name, hence the copy.
gchar *provider_get_name(GtkSourceCompletionProvider *p) {
  return g_strdup(reinterpret_cast<VemzoProvider *>(p)->name);
}

gint provider_get_priority(GtkSourceCompletionProvider *p) {
  return reinterpret_cast<VemzoProvider *>(p)->priority;
}

// Reads the field that set_activations writes, so a change of the setting needs no new provider.
GtkSourceCompletionActivation provider_get_activation(GtkSourceCompletionProvider *p) {
  return static_cast<GtkSourceCompletionActivation>(
      reinterpret_cast<VemzoProvider *>(p)->activation);
}

// Accepts any context; the filtering is left to provider_populate, which hands over an empty list
// when the word is too short or nothing matches.
gboolean provider_match(GtkSourceCompletionProvider *, GtkSourceCompletionContext *) {
  return TRUE;
}

void provider_populate(GtkSourceCompletionProvider *p, GtkSourceCompletionContext *context) {
  auto *vp = reinterpret_cast<VemzoProvider *>(p);
  GtkTextIter iter, start;
  GList *list = nullptr;
  // True when the list's items were made for this request and their references must be dropped at
  // the end. Snippet items belong to vp->proposals, so for them only the list nodes are freed.
  bool own_items = false;
  if (gtk_source_completion_context_get_iter(context, &iter)) {
    std::string word = get_word_at_iter(&iter, &start);
    // The size is in bytes, which for plain ASCII means at least two characters typed.
    if (word.size() >= 2) {
      if (vp->id == PROV_SNIPPETS) {
        for (GList *l = vp->proposals; l != nullptr; l = l->next) {
          char *label =
              gtk_source_completion_proposal_get_label(GTK_SOURCE_COMPLETION_PROPOSAL(l->data));
          if (begins_with(label, word))
            list = g_list_prepend(list, l->data);
          g_free(label);
        }
      } else if (vp->id == PROV_FUNCTIONS) {
        own_items = true;
        for (const char *name : func_names())
          if (begins_with(name, word))
            list = g_list_prepend(list, new_item(name, name));
      } else if (vp->id == PROV_SERIES && dataset != nullptr && dataset->series_names != nullptr) {
        // Names are read from the dataset at each request, so a series added or renamed since the
        // last one is taken into account. Without a dataset the list stays empty.
        own_items = true;
        for (int v = 0; v < dataset->series_count; v++)
          if (begins_with(dataset->series_names[v], word))
            list =
                g_list_prepend(list, new_item(dataset->series_names[v], dataset->series_names[v]));
      }
    }
  }
  // Prepending built the list backwards; this restores the order in which the candidates were
  // visited. For snippets that is the order of vp->proposals, the last table row first.
  list = g_list_reverse(list);
  // Called with an empty list too: TRUE tells the completion that this provider has finished, and
  // it waits for that from the providers it asked. The context takes its own references, so ours
  // can go afterwards.
  gtk_source_completion_context_add_proposals(context, p, list, TRUE);
  if (own_items)
    g_list_free_full(list, g_object_unref);
  else
    g_list_free(list);
}

// Replaces the typed word before iter by text, the cursor back_off
// characters after the start of the insertion. One undo step.
void insert_for_word(GtkTextIter *iter, const char *text, int cursor) {
  GtkTextBuffer *buf = gtk_text_iter_get_buffer(iter);
  GtkTextIter start;
  // Only start is wanted here. When there is no word it equals iter, so the deletion below removes
  // nothing and the text goes in at the cursor.
  get_word_at_iter(iter, &start);
  gtk_text_buffer_begin_user_action(buf);
  // GTK resets both iterators to the place of the deletion, so start remains usable for the mark
  // and the insertion.
  gtk_text_buffer_delete(buf, &start, iter);
  // Left gravity keeps the mark in front of the inserted text, whereas the insertion moves start
  // behind it. With "lo" typed at offset 10, the mark stays at 10 and the loop snippet's cursor
  // goes to 15.
  GtkTextMark *m = gtk_text_buffer_create_mark(buf, nullptr, &start, TRUE);
  gtk_text_buffer_insert(buf, &start, text, -1);
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buf, &at, m);
  gtk_text_iter_forward_chars(&at, cursor);
  gtk_text_buffer_place_cursor(buf, &at);
  // An anonymous mark would otherwise stay in the buffer after each completion.
  gtk_text_buffer_delete_mark(buf, m);
  gtk_text_buffer_end_user_action(buf);
}

// TRUE means that the insertion was done here; FALSE leaves it to GtkSourceView, which then
// inserts the proposal's text itself.
gboolean provider_activate_proposal(GtkSourceCompletionProvider *p,
                                    GtkSourceCompletionProposal *proposal, GtkTextIter *iter) {
  auto *vp = reinterpret_cast<VemzoProvider *>(p);
  if (vp->id == PROV_SNIPPETS) {
    char *text = gtk_source_completion_proposal_get_text(proposal);
    const Snippet *sn = nullptr;
    // The proposal carries only label and text, so the cursor position is recovered by finding the
    // table row with the same template.
    for (const Snippet &s : snippets)
      if (text != nullptr && std::strcmp(text, s.templ) == 0)
        sn = &s;
    if (sn == nullptr) {
      g_free(text);
      return FALSE;
    }
    insert_for_word(iter, text, sn->cursor);
    g_free(text);
    return TRUE;
  }
  if (vp->id == PROV_FUNCTIONS) {
    char *text = gtk_source_completion_proposal_get_text(proposal);
    // The cursor goes between the parentheses: "log" becomes "log()", five characters long, and
    // the cursor is set after the fourth.
    std::string call = std::string(text != nullptr ? text : "") + "()";
    g_free(text);
    insert_for_word(iter, call.c_str(), static_cast<int>(call.size()) - 1);
    return TRUE;
  }
  // Series names need no special cursor position, so the default insertion serves them.
  return FALSE;
}

} // namespace

static void vemzo_provider_iface_init(GtkSourceCompletionProviderIface *iface) {
  iface->get_name = provider_get_name;
  iface->populate = provider_populate;
  iface->match = provider_match;
  iface->get_activation = provider_get_activation;
  iface->activate_proposal = provider_activate_proposal;
  iface->get_priority = provider_get_priority;
}

// Runs when the last reference goes. The parent's finalize must be called last, after this type's
// own fields are released.
static void vemzo_provider_finalize(GObject *obj) {
  auto *vp = reinterpret_cast<VemzoProvider *>(obj);
  g_list_free_full(vp->proposals, g_object_unref);
  vp->proposals = nullptr;
  G_OBJECT_CLASS(vemzo_provider_parent_class)->finalize(obj);
}

static void vemzo_provider_class_init(VemzoProviderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = vemzo_provider_finalize;
}

// Runs inside g_object_new, before add_vemzo_provider can set any field, which is why the id
// arrives through next_provider_id. Priority, name and activation are still zero here.
static void vemzo_provider_init(VemzoProvider *vp) {
  vp->id = next_provider_id;
  vp->proposals = nullptr;
  if (vp->id == PROV_SNIPPETS) {
    // prepended: the list runs in the reverse of the table
    for (const Snippet &s : snippets)
      vp->proposals = g_list_prepend(vp->proposals, new_item(s.label, s.templ));
  } else if (vp->id == PROV_FUNCTIONS) {
    for (const char *name : func_names())
      vp->proposals = g_list_prepend(vp->proposals, new_item(name, name));
    vp->proposals = g_list_reverse(vp->proposals);
  }
}

namespace {

void add_vemzo_provider(GtkSourceCompletion *comp, int id, int priority, ProviderInfo *info) {
  // Must precede g_object_new, as the initialisation chooses its proposals by this value.
  next_provider_id = id;
  auto *vp = static_cast<VemzoProvider *>(g_object_new(vemzo_provider_get_type(), nullptr));
  vp->id = id;
  vp->priority = priority;
  vp->name = prov_names[id];
  auto *prov = GTK_SOURCE_COMPLETION_PROVIDER(vp);
  gtk_source_completion_add_provider(comp, prov, nullptr);
  info->slot[id].provider = prov;
  // The completion took its own reference when the provider was added. Dropping the one from
  // creation leaves it the owner and the pointer in the slot a borrowed one.
  g_object_unref(vp);
}

// The command words' provider, one for the editors and one for the console
// (their activations follow two settings), made on first use and kept for
// the run. GtkSourceView reads a word provider's texts only some seconds
// after they are registered (and after each change), so a provider made
// with every view would offer no command word for that long after each
// window opens; shared, its words are there from then on.
GtkSourceCompletionWords *command_words_provider(bool console, int priority) {
  static GtkSourceCompletionWords *shared[2];
  // A reference to the array element, so the assignment below fills the shared slot itself.
  GtkSourceCompletionWords *&words = shared[console ? 1 : 0];
  if (words == nullptr) {
    words = gtk_source_completion_words_new(prov_names[PROV_COMMANDS], nullptr);
    // Set only when the provider is made; the priority passed by a later call for the same slot
    // has no effect.
    g_object_set(words, "priority", priority, nullptr);
    std::string all;
    // Numbers run from 1 to CMD_MAX_CORE inclusive. Missing and empty words are skipped, and the
    // blanks let the word provider tell the others apart.
    for (int ci = 1; ci <= CMD_MAX_CORE; ci++) {
      const char *w = vemzo_command_word(ci);
      if (w != nullptr && *w != '\0') {
        all += w;
        all += ' ';
      }
    }
    // kept with the provider for the run: a text registered once
    GtkTextBuffer *text = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(text, all.c_str(), -1);
    gtk_source_completion_words_register(words, text);
  }
  return words;
}

void add_words_provider(GtkSourceCompletion *comp, int id, int priority, GtkWidget *view,
                        ProviderInfo *info, bool console) {
  GtkSourceCompletionWords *words = nullptr;
  if (id == PROV_COMMANDS) {
    // The extra reference stands in for the one a new object would bring, so the unref at the end
    // is right for both branches and the shared provider keeps its own.
    words = GTK_SOURCE_COMPLETION_WORDS(g_object_ref(command_words_provider(console, priority)));
  } else {
    words = gtk_source_completion_words_new(prov_names[id], nullptr);
    g_object_set(words, "priority", priority, nullptr);
    gtk_source_completion_words_register(words, gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
  }
  auto *prov = GTK_SOURCE_COMPLETION_PROVIDER(words);
  gtk_source_completion_add_provider(comp, prov, nullptr);
  info->slot[id].provider = prov;
  // A borrowed pointer without a destroy function; the view does not keep the provider alive
  // through it.
  g_object_set_data(G_OBJECT(view), prov_names[id], prov);
  g_object_unref(words);
}

// Handler of the view's "destroy" signal. The view's pointer is cleared first, so that a later
// set_sv_completion cannot find the freed block.
void free_provider_info(GtkWidget *view, gpointer p) {
  auto *info = static_cast<ProviderInfo *>(p);
  g_object_set_data(G_OBJECT(view), "prov_info", nullptr);
  for (ProviderSlot &s : info->slot) {
    if (s.aux != nullptr) {
      if (GTK_IS_TEXT_BUFFER(s.aux) && s.provider != nullptr &&
          GTK_SOURCE_IS_COMPLETION_WORDS(s.provider))
        gtk_source_completion_words_unregister(GTK_SOURCE_COMPLETION_WORDS(s.provider),
                                               GTK_TEXT_BUFFER(s.aux));
      g_object_unref(s.aux);
    }
  }
  g_free(info);
}

// Since the command provider is shared, changing it for one view changes it for the other views of
// its kind as well.
void set_activations(ProviderInfo *info, int activation) {
  for (int id = 0; id < PROV_N; id++) {
    GtkSourceCompletionProvider *prov = info->slot[id].provider;
    if (prov == nullptr)
      continue;
    // Word providers have an "activation" property, while VemzoProvider has only the plain field.
    // The cast in the other branch is valid just for the latter.
    if (id == PROV_WORDS || id == PROV_COMMANDS)
      g_object_set(prov, "activation", activation, nullptr);
    else
      reinterpret_cast<VemzoProvider *>(prov)->activation = activation;
  }
}

} // namespace

// The providers are made on the first call with completion turned on; later calls only change when
// they answer. Mode 0 is off, 2 is on request, other values mean while typing.
void set_sv_completion(GtkWidget *view, int role) {
  g_return_if_fail(GTK_SOURCE_IS_VIEW(view));
  int mode = role == ROLE_CONSOLE ? console_completion : tolmo_completion;
  auto *info = static_cast<ProviderInfo *>(g_object_get_data(G_OBJECT(view), "prov_info"));
  // Turning off keeps the providers and silences them, so turning on again needs no set-up. A view
  // that never had completion gets nothing attached.
  if (mode == 0) {
    if (info != nullptr)
      set_activations(info, GTK_SOURCE_COMPLETION_ACTIVATION_NONE);
    return;
  }
  if (info == nullptr) {
    GtkSourceCompletion *comp = gtk_source_view_get_completion(GTK_SOURCE_VIEW(view));
    g_object_set(comp, "accelerators", 10, "remember-info-visibility", TRUE, nullptr);
    info = g_new0(ProviderInfo, 1);
    g_object_set_data(G_OBJECT(view), "prov_info", info);
    if (role != ROLE_CONSOLE && vemzo_is_editor()) {
      // the script editor has no dataset, so no series names
      add_vemzo_provider(comp, PROV_SNIPPETS, 4, info);
      add_words_provider(comp, PROV_COMMANDS, 3, view, info, false);
      add_vemzo_provider(comp, PROV_FUNCTIONS, 2, info);
    } else if (role != ROLE_CONSOLE) {
      // Higher priorities come first in the popup: snippets 5, command words 4, functions 3,
      // series 2, and the words of the view's own text 1.
      add_vemzo_provider(comp, PROV_SNIPPETS, 5, info);
      add_words_provider(comp, PROV_COMMANDS, 4, view, info, false);
      add_vemzo_provider(comp, PROV_FUNCTIONS, 3, info);
      add_vemzo_provider(comp, PROV_SERIES, 2, info);
    } else {
      // The console gets no snippets, and series names rank above functions here.
      add_words_provider(comp, PROV_COMMANDS, 4, view, info, true);
      add_vemzo_provider(comp, PROV_SERIES, 3, info);
      add_vemzo_provider(comp, PROV_FUNCTIONS, 2, info);
    }
    add_words_provider(comp, PROV_WORDS, 1, view, info, role == ROLE_CONSOLE);
    // The data was attached without a destroy function, so this handler is what frees it.
    g_signal_connect(view, "destroy", G_CALLBACK(free_provider_info), info);
  }
  // Needed after the set-up too, because a new VemzoProvider starts with activation zero, which is
  // none.
  set_activations(info, mode == 2 ? GTK_SOURCE_COMPLETION_ACTIVATION_USER_REQUESTED
                                  : GTK_SOURCE_COMPLETION_ACTIVATION_INTERACTIVE);
}

// Emits the view's own key-binding signal, so the request takes the same path as the completion
// shortcut.
void call_user_completion(GtkWidget *view) {
  g_return_if_fail(GTK_SOURCE_IS_VIEW(view));
  g_signal_emit_by_name(view, "show-completion");
}
