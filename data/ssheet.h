// The data spreadsheet and the lock on the dataset that it, the series
// attributes and name-new-series dialogs and the filter dialog hold while open.
#pragma once

// Non-zero, after the error box "The dataset cannot be modified at present",
// while any holder has the dataset locked; 0 otherwise, silently.
int dataset_locked(void);

// The same question without the box (for menus and tests).
int dataset_lock_held(void);

// Takes (on non-zero) or gives back (0) one hold on the dataset: the lock
// counts its holders, so one holder letting go (a dialog closed) leaves the
// dataset locked while another (a spreadsheet) still holds it. A release with
// no hold outstanding does nothing. The Data and Sample menus of the main
// window are insensitive from the first hold until the last release.
void set_dataset_locked(int on);
