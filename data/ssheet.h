// The data spreadsheet: editing series and matrices.
#pragma once

// Non-zero while the spreadsheet holds the dataset for editing (after the error
// box "The dataset cannot be modified at present"); 0 otherwise, silently.
int dataset_locked(void);

// Dialogs that edit what the dataset knows of a series (the name-new-series
// dialog) lock it while open: 1 takes a lock, 0 gives one back; the dataset
// stays locked until the last holder has let go.
void set_dataset_locked(int on);
