// Move-only owning handles for C++ callers of the library: each record made
// by a C "new" function is freed by its own destroy function when the handle
// goes, so a caller never writes the free by hand.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <memory>

namespace vemzo {

struct DatasetFree {
  void operator()(Dataset *d) const noexcept { destroy_dataset(d); }
};
struct ModelFree {
  void operator()(Model *m) const noexcept { vemzo_model_free(m); }
};
struct PrintFree {
  void operator()(PrintBuffer *prn) const noexcept { vemzo_print_destroy(prn); }
};
struct MatrixFree {
  void operator()(Matrix *m) const noexcept { vemzo_matrix_free(m); }
};
struct BundleFree {
  void operator()(Bundle *b) const noexcept { vemzo_bundle_destroy(b); }
};
struct ArrayFree {
  void operator()(VArray *a) const noexcept { vemzo_array_destroy(a); }
};
struct ListFree {
  void operator()(int *list) const noexcept { vemzo_list_free(list); }
};

using DatasetPtr = std::unique_ptr<Dataset, DatasetFree>;
using ModelPtr = std::unique_ptr<Model, ModelFree>;
using PrintPtr = std::unique_ptr<PrintBuffer, PrintFree>;
using UserMatrixPtr = std::unique_ptr<Matrix, MatrixFree>;
using BundlePtr = std::unique_ptr<Bundle, BundleFree>;
using ArrayPtr = std::unique_ptr<VArray, ArrayFree>;
using ListPtr = std::unique_ptr<int, ListFree>;

// Takes over the Model value an estimator returned: the handle owns
// everything it held and src is left empty. Null only when out of memory
// (src is freed then); a failed estimation is a model with its error set.
inline ModelPtr own_model(Model &&src) {
  ModelPtr m(vemzo_model_new());
  if (m == nullptr) {
    model_free_contents(&src);
    return m;
  }
  model_take_over(m.get(), &src);
  return m;
}

} // namespace vemzo
