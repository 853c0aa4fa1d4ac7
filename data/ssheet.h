// The data spreadsheet: editing series and matrices.
#pragma once

// Non-zero while the spreadsheet holds the dataset for editing (after the error
// box "The dataset cannot be modified at present"); 0 otherwise, silently.
int dataset_locked(void);
