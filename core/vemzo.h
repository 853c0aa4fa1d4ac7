// Start-up and shutdown of the GUI program vemzo.
#pragma once

// Runs the GUI program with its command line; returns the exit status.
int vemzo_main(int argc, char **argv);
