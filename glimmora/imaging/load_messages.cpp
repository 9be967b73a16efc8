#include "glimmora/imaging/load_messages.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "glimmora/imaging/error.h"

namespace glimmora::imaging::detail {

namespace {

// libvips' own warnings (a damaged PNG chunk, a short read) are logged through GLib, which would
// print them on standard error. They are collected here instead, while a decode runs, and become
// the detail of its report when the failure itself says nothing more; otherwise they are dropped.
std::mutex warnings_mutex;
std::string collected_warnings;

}  // namespace

void refuse(const std::string& why) {
  throw LoadError("", why);
}

void collect_library_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  const std::lock_guard lock(warnings_mutex);
  if (message == nullptr || collected_warnings.size() > 4096) {
    return;
  }
  if (!collected_warnings.empty()) {
    collected_warnings += "; ";
  }
  collected_warnings += take_vips_error_text(message);
}

// Every other library message (GLib, GIO, Pango, whatever a loader pulls in) ends here rather than
// on standard error, where it would mean nothing to the user: warnings are collected as above,
// the rest dropped.
GLogWriterOutput route_library_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                   gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    for (gsize i = 0; i < n_fields; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
        collect_library_warning(nullptr, level, static_cast<const gchar*>(fields[i].value),
                                nullptr);
      }
    }
  }
  return G_LOG_WRITER_HANDLED;
}

std::string take_warnings() {
  const std::lock_guard lock(warnings_mutex);
  return std::exchange(collected_warnings, {});
}

std::string vips_text(const vips::VError& e) {
  std::string text = take_vips_error_text(e.what());
  return text.empty() ? take_warnings() : text;
}

}  // namespace glimmora::imaging::detail
