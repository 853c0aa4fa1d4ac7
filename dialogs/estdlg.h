// Estimators' sub-dialogs (robust standard errors, MIDAS terms, iteration
// control) and the output layout dialogs (model tables, TeX formats).
#pragma once

#include <gtk/gtk.h>

#include "dialogs/dialogs.h"
