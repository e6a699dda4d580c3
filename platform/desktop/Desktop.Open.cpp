/*
 * Launches a URI's default application through GIO and turns a failure into a message that names
 * the URI.
 */
#include "platform/desktop/Desktop.Open.h"

#include <gio/gio.h>

bool OpenUriWithDefaultApp(const std::string& Uri, std::string& Error) {
  GError* Err = nullptr;
  const gboolean Ok = g_app_info_launch_default_for_uri(Uri.c_str(), nullptr, &Err);
  if (!Ok) {
    Error = "cannot open '" + Uri + "': " + (Err != nullptr ? Err->message : "no application");
    if (Err != nullptr) g_error_free(Err);
    return false;
  }
  return true;
}
