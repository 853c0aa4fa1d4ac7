// Browsers of the sample data files, example scripts and packages, and the
// collections of such files found at run time.
#pragma once

// Forgets the collections of sample data files and scripts found at run time,
// so that they are searched again when next shown.
void destroy_file_collections(void);
