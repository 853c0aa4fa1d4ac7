// The package author's upload password in the desktop keyring (libsecret),
// filed under the package server's address and the login. Without a
// session bus there is no keyring to ask, and the password is not stored
// anywhere else.
#include <libsecret/secret.h>

#include <cstring>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/netio.h"
#include "vemzo/remote.h"

namespace {

const SecretSchema *upload_schema() {
  static const SecretSchema schema = {"org.vemzo.PackageUpload",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"login", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"NULL", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Whether a session bus can be reached without starting one: GLib would
// otherwise try to launch a bus (and a keyring) for a command-line run.
bool session_bus_known() {
  const char *addr = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && *addr != '\0') {
    return true;
  }
  const char *rt = g_getenv("XDG_RUNTIME_DIR");
  if (rt == nullptr) {
    return false;
  }
  char *bus = g_build_filename(rt, "bus", nullptr);
  const bool ok = g_file_test(bus, G_FILE_TEST_EXISTS);
  g_free(bus);
  return ok;
}

bool login_ok(const char *login) {
  if (login == nullptr || *login == '\0') {
    vemzo_errmsg_set("No login was given");
    return false;
  }
  return true;
}

// Whether err says that no keyring service answers (not a failure of one).
bool no_service(const GError *err) {
  return err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR ||
         g_error_matches(err, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
}

// Frees err; 0 when it only says that no keyring answers (nothing is stored
// then), else E_EXTERNAL with "The keyring could not be HOW: ...".
int keyring_failure(GError *err, const char *how) {
  const bool absent = no_service(err);
  if (!absent) {
    vemzo_errmsg_sprintf("The keyring could not be %s: %s", how, err->message);
  }
  g_error_free(err);
  return absent ? 0 : E_EXTERNAL;
}

} // namespace

int upload_password_lookup(const char *login, char **pass) {
  if (pass == nullptr) {
    vemzo_errmsg_set("No place was given for the password");
    return E_INVARG;
  }
  *pass = nullptr;
  if (!login_ok(login)) {
    return E_INVARG;
  }
  if (!session_bus_known()) {
    return 0;
  }
  GError *err = nullptr;
  gchar *p =
      secret_password_lookup_sync(upload_schema(), nullptr, &err, "server",
                                  vemzo_net_address(NET_PACKAGE_SERVER), "login", login, nullptr);
  if (err != nullptr) {
    return keyring_failure(err, "read");
  }
  *pass = p;
  return 0;
}

int upload_password_store(const char *login, const char *pass) {
  if (!login_ok(login)) {
    return E_INVARG;
  }
  if (pass == nullptr || *pass == '\0') {
    vemzo_errmsg_set("No password was given");
    return E_INVARG;
  }
  if (!session_bus_known()) {
    vemzo_errmsg_set("No keyring is available: the password was not stored");
    return E_NOTIMP;
  }
  GError *err = nullptr;
  const gboolean ok = secret_password_store_sync(
      upload_schema(), SECRET_COLLECTION_DEFAULT, "vemzo package upload", pass, nullptr, &err,
      "server", vemzo_net_address(NET_PACKAGE_SERVER), "login", login, nullptr);
  if (!ok || err != nullptr) {
    const bool absent = err == nullptr || no_service(err);
    if (absent) {
      vemzo_errmsg_set("No keyring is available: the password was not stored");
    } else {
      vemzo_errmsg_sprintf("The password was not stored: %s", err->message);
    }
    if (err != nullptr) {
      g_error_free(err);
    }
    return absent ? E_NOTIMP : E_EXTERNAL;
  }
  return 0;
}

int upload_password_forget(const char *login) {
  if (!login_ok(login)) {
    return E_INVARG;
  }
  if (!session_bus_known()) {
    return 0;
  }
  GError *err = nullptr;
  secret_password_clear_sync(upload_schema(), nullptr, &err, "server",
                             vemzo_net_address(NET_PACKAGE_SERVER), "login", login, nullptr);
  return err != nullptr ? keyring_failure(err, "changed") : 0;
}

void upload_password_free(char *pass) {
  if (pass != nullptr) {
    secret_password_free(pass);
  }
}
