// Tree-view helpers behind every list window: the list box a window gets for
// its role, with columns, sort rules and selection mode.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Builds the viewer's tree view (stored in its listbox) over a new list store,
// or a tree store with tree set, of `columns` columns of the given GTypes,
// the last `hidden` of them invisible, titled by the (untranslated) titles,
// and packs it in a scrolled window into box. The view holds the only
// reference to the store.
void vwin_add_list_box(ViewerWindow *vwin, GtkBox *box, int columns, int hidden, GType *types,
                       const char **titles, int tree);

// Sort rules of the main series list: the constant (ID 0) stays first in
// either order; then by ID, or by the text of the sort column.
gint list_id_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p);
gint list_alpha_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p);

// Number of top-level rows of the model.
int tree_model_count_rows(GtkTreeModel *model);
