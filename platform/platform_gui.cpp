// The clipboard (text, RTF, plot images) and the desktop's interface font, on GTK 3.
#include "platform/platform_gui.h"

#include <cstring>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/errors.h>

namespace {

// What one clipboard offer holds: a byte string per target, in the order of the targets.
struct ClipOffer {
  // The two vectors run in parallel: the index of a target is also the index of its bytes, and
  // put_offer hands that index to GTK as the info number.
  std::vector<std::string> targets;
  std::vector<std::string> data;
};

// GTK calls this whenever some program asks for the contents, possibly long after put_offer
// returned; that is why the offer lives on the heap.
void offer_get(GtkClipboard *, GtkSelectionData *sel, guint info, gpointer user_data) {
  auto *offer = static_cast<ClipOffer *>(user_data);
  if (info >= offer->data.size()) {
    return;
  }
  const std::string &d = offer->data[info];
  // The length is passed explicitly, so image bytes containing zeros go out whole; 8 is the number
  // of bits per unit.
  gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                         reinterpret_cast<const guchar *>(d.data()), static_cast<int>(d.size()));
}

void offer_clear(GtkClipboard *, gpointer user_data) {
  delete static_cast<ClipOffer *>(user_data);
}

// Takes ownership of offer whatever the result: callers must not touch or delete it afterwards.
int put_offer(ClipOffer *offer) {
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < offer->targets.size(); i++) {
    entries.push_back({const_cast<char *>(offer->targets[i].c_str()), 0, static_cast<guint>(i)});
  }
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // On success GTK owns the offer and frees it through offer_clear when it is replaced.
  if (!gtk_clipboard_set_with_data(cb, entries.data(), static_cast<guint>(entries.size()),
                                   offer_get, offer_clear, offer)) {
    // When setting the clipboard fails GTK ignores the callbacks, so offer_clear will not run and
    // the offer is freed here.
    delete offer;
    return E_UNSPEC;
  }
  // NULL with 0 allows a clipboard manager to store every target, so the contents can outlast the
  // program.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return 0;
}

bool read_whole(const char *path, std::string &out) {
  char *buf = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(path, &buf, &len, nullptr)) {
    return false;
  }
  // Assigned by length, since an image may hold zero bytes.
  out.assign(buf, len);
  g_free(buf);
  return true;
}

} // namespace

int platform_clipboard_set_text(const char *text) {
  if (text == nullptr || *text == '\0') {
    return E_DATA;
  }
  if (!g_utf8_validate(text, -1, nullptr)) {
    return E_ENCODING;
  }
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, text, -1);
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return 0;
}

int platform_clipboard_set_rtf(const char *rtf) {
  if (rtf == nullptr || *rtf == '\0') {
    return E_DATA;
  }
  auto *offer = new ClipOffer;
  for (const char *t : {"text/rtf", "application/rtf", "text/richtext"}) {
    offer->targets.emplace_back(t);
    offer->data.emplace_back(rtf);
  }
  return put_offer(offer);
}

int platform_clipboard_set_images(const char *png_path, const char *svg_path) {
  if (png_path == nullptr && svg_path == nullptr) {
    return E_DATA;
  }
  auto *offer = new ClipOffer;
  const std::pair<const char *, const char *> files[] = {{png_path, "image/png"},
                                                         {svg_path, "image/svg+xml"}};
  for (const auto &[path, target] : files) {
    if (path == nullptr) {
      continue;
    }
    std::string bytes;
    // All or nothing: one unreadable or empty file drops the whole offer, even if the other was
    // read. The offer has not reached put_offer yet, so it is deleted here.
    if (!read_whole(path, bytes) || bytes.empty()) {
      delete offer;
      return E_FOPEN;
    }
    offer->targets.emplace_back(target);
    offer->data.push_back(std::move(bytes));
  }
  return put_offer(offer);
}

std::string platform_default_ui_font(void) {
  GtkSettings *settings = gtk_settings_get_default();
  std::string ret;
  if (settings != nullptr) {
    char *name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (name != nullptr) {
      ret = name;
      g_free(name);
    }
  }
  // Covers missing settings, a NULL name and an empty one alike.
  return ret.empty() ? std::string("Sans 10") : ret;
}
