// The model window in its least form: the printed model in a text viewer of the model role.
#include "models/modelwin.h"

#include "windows/viewers.h"

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/model.h"
#include "vemzo/print.h"

ViewerWindow *view_model(PrintBuffer *prn, Model *pmod, const char *title) {
  char *own_title = nullptr;
  if (title == nullptr) {
    own_title = g_strdup_printf(_("vemzo: model %d"), pmod != nullptr ? pmod->id : 0);
  }
  // the viewer drops the model's reference when its window goes
  ViewerWindow *vwin =
      view_buffer(prn, 78, 400, title != nullptr ? title : own_title, ROLE_MODEL, pmod);
  g_free(own_title);
  if (vwin == nullptr && pmod != nullptr) {
    vemzo_object_unref(pmod, VEMZO_OBJ_MODEL);
  }
  return vwin;
}
