// The seasonal-adjustment plug-in "write_tx_data" of the GUI program: the
// dialog that says what the run saves and how the program models the
// series, then the run through the core's X-13ARIMA functions.
#include "dialogs/txdlg.h"

#include <glib/gi18n.h>

#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/seasonal.h>

namespace {

// Choices kept for the rest of the run, as the options word is.
TxRequest last_request;

// Holds borrowed pointers: each widget packed into the dialog is owned by its container, so
// destroying dlg ends the life of the others too. Choices must therefore be read out before that
// call.
struct TxDialog {
  GtkWidget *dlg = nullptr;
  GtkWidget *sa = nullptr;
  GtkWidget *trend = nullptr;
  GtkWidget *irreg = nullptr;
  GtkWidget *transform = nullptr;
  GtkWidget *outliers = nullptr;
  GtkWidget *tdays = nullptr;
  GtkWidget *graph = nullptr;
  GtkWidget *show_output = nullptr;
  GtkWidget *spec = nullptr;
};

// The label's underscore marks the keyboard mnemonic. The last argument is set as the widget's
// name, not as text the user sees.
GtkWidget *add_check(GtkWidget *box, const char *label, bool on, const char *accessible) {
  GtkWidget *b = gtk_check_button_new_with_mnemonic(label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), on);
  gtk_widget_set_name(b, accessible);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  return b;
}

// The text is escaped before it goes between the bold tags, so a translation containing & or <
// still shows literally instead of breaking the markup.
GtkWidget *add_heading(GtkWidget *box, const char *text) {
  GtkWidget *l = gtk_label_new(nullptr);
  char *markup = g_markup_printf_escaped("<b>%s</b>", text);
  gtk_label_set_markup(GTK_LABEL(l), markup);
  g_free(markup);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 4);
  return l;
}

bool active(GtkWidget *w) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

} // namespace

// Builds the dialog from last_request and *opt, runs it modally, then copies the widgets' states
// back. On cancel it returns before any assignment, so req, *opt and last_request keep their
// earlier values.
int tx_options_dialog(TxRequest &req, OptionFlags *opt, const char *series_name, int tramo,
                      GtkWidget *parent, void (*helpfunc)(void)) {
  TxDialog d;
  char *title = g_strdup_printf(
      tramo ? _("vemzo: TRAMO analysis of %s") : _("vemzo: X-13ARIMA analysis of %s"), series_name);
  d.dlg = gtk_dialog_new_with_buttons(title, parent != nullptr ? GTK_WINDOW(parent) : nullptr,
                                      GTK_DIALOG_MODAL, _("_Cancel"), GTK_RESPONSE_CANCEL, _("_OK"),
                                      GTK_RESPONSE_OK, nullptr);
  g_free(title);
  gtk_dialog_set_default_response(GTK_DIALOG(d.dlg), GTK_RESPONSE_OK);
  GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(d.dlg));
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);

  add_heading(box, _("Save to data set:"));
  d.sa = add_check(box, _("_Seasonally adjusted series"), last_request.save_sa, "tx-save-sa");
  d.trend = add_check(box, _("_Trend/cycle"), last_request.save_trend, "tx-save-trend");
  d.irreg = add_check(box, _("_Irregular"), last_request.save_irreg, "tx-save-irreg");

  add_heading(box, _("Model:"));
  d.transform = gtk_combo_box_text_new();
  gtk_widget_set_name(d.transform, "tx-transform");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.transform), _("Log or levels: automatic"));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.transform), _("Levels"));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.transform), _("Logs"));
  // log_transform runs from -1 to 1 while combo rows start at 0, hence the shift: -1 selects row 0
  // (automatic), 0 selects Levels, 1 selects Logs. The order of the appended rows must match this.
  gtk_combo_box_set_active(GTK_COMBO_BOX(d.transform), last_request.log_transform + 1);
  gtk_box_pack_start(GTK_BOX(box), d.transform, FALSE, FALSE, 0);
  d.outliers =
      add_check(box, _("Detect and correct for _outliers"), last_request.outliers, "tx-outliers");
  d.tdays =
      add_check(box, _("Correct for trading _days effects"), last_request.trading_days, "tx-tdays");

  add_heading(box, _("Output:"));
  // The two output choices start from the caller's *opt, not from last_request. Q means quiet, so
  // its box is ticked when the flag is absent.
  d.graph = add_check(box, _("Generate _graph"), (*opt & vemzo_opt('G')) != 0, "tx-graph");
  d.show_output =
      add_check(box, _("_Show full output"), !(*opt & vemzo_opt('Q')), "tx-show-output");
  d.spec = add_check(box, _("_Make spec file and edit it (no run)"), false, "tx-edit-spec");

  // The loop below calls helpfunc without a null check; it relies on the Help response existing
  // only when this button was added.
  if (helpfunc != nullptr) {
    gtk_dialog_add_button(GTK_DIALOG(d.dlg), _("_Help"), GTK_RESPONSE_HELP);
  }
  gtk_widget_show_all(d.dlg);

  // Help answers without closing the dialog.
  int resp;
  while ((resp = gtk_dialog_run(GTK_DIALOG(d.dlg))) == GTK_RESPONSE_HELP) {
    helpfunc();
  }
  // Closing the window by its frame yields a delete-event response, which lands here as a cancel
  // too.
  if (resp != GTK_RESPONSE_OK) {
    gtk_widget_destroy(d.dlg);
    return E_CANCEL;
  }
  req.tramo = tramo;
  req.save_sa = active(d.sa);
  req.save_trend = active(d.trend);
  req.save_irreg = active(d.irreg);
  // Undoes the shift used when the row was preselected: row 2 (Logs) gives 1.
  req.log_transform = gtk_combo_box_get_active(GTK_COMBO_BOX(d.transform)) - 1;
  req.outliers = active(d.outliers);
  req.trading_days = active(d.tdays);
  req.spec_only = active(d.spec);
  bool show_output = active(d.show_output);
  bool graph = active(d.graph);
  gtk_widget_destroy(d.dlg);

  // Remembered only after OK. The spec-file choice is cleared because it applies to one run.
  last_request = req;
  last_request.spec_only = false;
  // Each flag is set or cleared explicitly, so a bit left from an earlier run cannot linger; other
  // bits in *opt pass through unchanged.
  if (req.spec_only) {
    *opt |= vemzo_opt('S');
  } else {
    *opt &= ~vemzo_opt('S');
  }
  if (graph) {
    *opt |= vemzo_opt('G');
  } else {
    *opt &= ~vemzo_opt('G');
  }
  if (show_output) {
    *opt &= ~vemzo_opt('Q');
  } else {
    *opt |= vemzo_opt('Q');
  }
  return 0;
}

// TRAMO is refused before the other arguments are looked at and before a dialog opens. Cancelling
// returns ahead of the run, leaving fname and *warned untouched.
int write_tx_data(char *fname, int v, Dataset *dset, OptionFlags *opt, int tramo, int *warned,
                  GtkWidget *parent, void (*helpfunc)(void)) {
  if (tramo) {
    vemzo_errmsg_set(_("TRAMO/SEATS runs are not available yet"));
    return E_NOTIMP;
  }
  // Valid IDs run from 1 to series_count - 1, so series 0 is rejected. opt is checked here because
  // the dialog dereferences it at once.
  if (dset == nullptr || v < 1 || v >= dset->series_count || opt == nullptr) {
    vemzo_errmsg_set(_("X-13ARIMA: no such series"));
    return E_INVARG;
  }
  TxRequest req;
  int err = tx_options_dialog(req, opt, series_get_name(dset, v), tramo, parent, helpfunc);
  if (err) {
    return err;
  }
  return tx_run_series(fname, v, dset, req, warned);
}

// The cast drops the function's type, so whoever fetches the pointer must call it with exactly
// write_tx_data's signature. The core's registration runs only if the first succeeded, and the
// first error is returned.
int gui_register_tx_plugins(void) {
  int err =
      vemzo_register_plugin_function("write_tx_data", reinterpret_cast<void *>(&write_tx_data));
  if (!err) {
    err = vemzo_seasonal_register_plugins();
  }
  return err;
}
