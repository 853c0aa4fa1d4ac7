// Per-thread switch to the C numeric locale (uselocale), nestable, so numbers
// written to files never carry the user's decimal comma.
#include "vemzo/numlocale.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace {

struct NumericState {
  int depth = 0;
  locale_t prev = nullptr;  // what uselocale gave back at the outermost push
  locale_t c_num = nullptr; // our locale object, freed at the outermost pop
  ~NumericState() {
    // A thread that ends with a push outstanding must not leak the object.
    if (c_num != nullptr) {
      uselocale(prev != nullptr ? prev : LC_GLOBAL_LOCALE);
      freelocale(c_num);
    }
  }
};

thread_local NumericState t_num;

} // namespace

void vemzo_push_c_numeric_locale(void) {
  if (t_num.depth++ > 0) {
    return;
  }
  locale_t current = uselocale(static_cast<locale_t>(0));
  locale_t base = duplocale(current);
  if (base == static_cast<locale_t>(0)) {
    return; // out of memory: numbers stay as they are, the depth still counts
  }
  // The other categories of the thread's locale stay; only LC_NUMERIC changes.
  locale_t c_num = newlocale(LC_NUMERIC_MASK, "C", base);
  if (c_num == static_cast<locale_t>(0)) {
    freelocale(base);
    return;
  }
  t_num.c_num = c_num;
  t_num.prev = uselocale(c_num);
}

void vemzo_pop_c_numeric_locale(void) {
  if (t_num.depth == 0) {
    return;
  }
  if (--t_num.depth > 0) {
    return;
  }
  if (t_num.c_num != nullptr) {
    uselocale(t_num.prev);
    freelocale(t_num.c_num);
    t_num.c_num = nullptr;
    t_num.prev = nullptr;
  }
}

int vemzo_c_numeric_depth(void) {
  return t_num.depth;
}

char get_local_decpoint(void) {
  // nl_langinfo follows the thread's locale set with uselocale.
  const char *radix = nl_langinfo(RADIXCHAR);
  return (radix != nullptr && radix[0] == ',') ? ',' : '.';
}
