// Counts the warnings and critical messages GLib and GTK log from the first call of
// CountGtkComplaints on (they still reach the default writer). GLib takes one log writer per
// process, so it is installed once and stays. dconf's warnings are left out: the tests run
// without a session bus, so every settings write warns.
#pragma once

#include <glib.h>

#include <atomic>
#include <mutex>
#include <string_view>

namespace HwTestSupport {

inline std::atomic<int> GtkComplaints{0};

inline GLogWriterOutput CountingGtkLogWriter(GLogLevelFlags Level, const GLogField* Fields, gsize Count,
                                             gpointer Data) {
  bool FromDconf = false;
  for (gsize I = 0; I < Count; ++I)
    if (std::string_view(Fields[I].key) == "GLIB_DOMAIN" && Fields[I].length < 0 && Fields[I].value != nullptr)
      FromDconf = std::string_view(static_cast<const char*>(Fields[I].value)) == "dconf";
  if ((Level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0 && !FromDconf) ++GtkComplaints;
  return g_log_writer_default(Level, Fields, Count, Data);
}

inline void CountGtkComplaints() {
  static std::once_flag Once;
  std::call_once(Once, [] { g_log_set_writer_func(CountingGtkLogWriter, nullptr, nullptr); });
}

}  // namespace HwTestSupport
