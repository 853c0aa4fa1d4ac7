// The data-exchange option dialogs: the format in which a text window is copied or saved.
#pragma once

struct ViewerWindow;

// Blocking dialog "vemzo: select format" over the window: "Copy as:" (action 1) or "Save as"
// (any other action) with one radio per format the window can give now (plain text always;
// "RTF (MS Word)" as plain text wrapped in RTF for windows without a result printer), the
// remembered format of the window's class preselected; OK copies or saves in the chosen
// format (window_copy / window_save). Nothing happens while another blocking dialog is open.
void copy_format_dialog(ViewerWindow *vwin, int action);

// The radios copy_format_dialog offers for the window, as OutputFormat codes in order.
int copy_format_choices(ViewerWindow *vwin, int *codes, int max);
