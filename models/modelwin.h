// The window of an estimated model: for now the printed model in a text viewer of the model
// role, whose data is the model (the window holds one reference on it).
#pragma once

struct Model;
struct PrintBuffer;
struct ViewerWindow;

// Shows the printed model prn in a model window titled title (NULL: "vemzo: model N"). Takes
// over prn and the caller's reference on pmod (both are released with the window, or at once
// when no window can be made). Returns the window or NULL.
ViewerWindow *view_model(PrintBuffer *prn, Model *pmod, const char *title);
