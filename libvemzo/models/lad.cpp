// Least absolute deviations (lad): the median regression, exact by linear
// programming, with iid (Koenker-Bassett) standard errors.
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/rq_model.h"

Model lad_model(const int *list, Dataset *dset, OptionFlags opt) {
  Model m;
  model_init(&m);
  ModelData md;
  int err = model_data_setup(list, dset, 0, md);
  RqEstimate est;
  if (!err) {
    // N (no-vcv): coefficients only
    int kind = (opt & vemzo_opt('N')) ? RQ_VCV_NONE : RQ_VCV_IID;
    err = rq_estimate(md, 0.5, kind, est);
  }
  if (!err)
    err = rq_fill_model(&m, CMD_LAD, opt, list, md, dset, est);
  if (err) {
    model_free_contents(&m);
    model_init(&m);
    m.error = err;
  }
  return m;
}
