// Dynamic panel models by GMM: Arellano-Bond difference GMM and the system
// GMM of Blundell-Bond, one- and two-step.
#include <vemzo/errors.h>
#include <vemzo/panelmodels.h>

Model dpd_model(const int *list, const int *aux_list, const char *param, Dataset *dset,
                OptionFlags opt, PrintBuffer *prn) {
  (void)list, (void)aux_list, (void)param, (void)dset, (void)opt, (void)prn;
  Model m;
  model_init(&m);
  vemzo_errmsg_set("dpanel: dynamic panel estimation is not available yet");
  m.error = E_NOTIMP;
  return m;
}
