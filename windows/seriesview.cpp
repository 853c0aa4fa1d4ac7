// Series views: the record a window showing series values carries, made when
// the window opens and freed with it.
#include "windows/seriesview.h"

#include "windows/viewers.h"

#include <vemzo/strings.h>

#include <glib.h>

namespace {

SeriesView *series_view_alloc(void) {
  auto *sview = g_try_new0(SeriesView, 1);
  if (sview != nullptr) {
    sview->digits = 6;
    sview->format = 'g';
  }
  return sview;
}

} // namespace

void series_view_connect(ViewerWindow *vwin, int varnum) {
  if (vwin == nullptr)
    return;
  if (varnum == 0) {
    vwin->data = nullptr;
    return;
  }
  SeriesView *sview = series_view_alloc();
  if (sview != nullptr)
    sview->varnum = varnum;
  vwin->data = sview;
}

SeriesView *multi_series_view_new(const int *list) {
  if (list == nullptr)
    return nullptr;
  SeriesView *sview = series_view_alloc();
  if (sview == nullptr)
    return nullptr;
  sview->list = vemzo_list_copy(list);
  if (sview->list == nullptr) {
    g_free(sview);
    return nullptr;
  }
  return sview;
}

void free_series_view(SeriesView *sview) {
  if (sview == nullptr)
    return;
  g_free(sview->points);
  vemzo_list_free(sview->list);
  g_free(sview);
}
