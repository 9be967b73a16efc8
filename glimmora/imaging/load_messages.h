// What a failed load says: the refusal every step of a decode throws, and the library messages
// collected while a decode runs, so that none of them reaches standard error.
#pragma once

#include <glib.h>
#include <vips/vips8>

#include <string>

namespace glimmora::imaging::detail {

// Throws a LoadError that says why; the path is added by decode_file, the one way out of the
// decoders.
[[noreturn]] void refuse(const std::string& why);

// Routes GLib's structured log (libvips, its loaders and whatever they pull in) to the collection
// below: warnings are kept, the rest dropped.
GLogWriterOutput route_library_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                   gpointer);

// A GLib log handler that adds the message to the collection.
void collect_library_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer);

// The warnings collected since the last call, in one line; the collection is emptied.
std::string take_warnings();

// The text of a libvips failure, or the collected warnings when the failure itself says nothing.
[[nodiscard]] std::string vips_text(const vips::VError& e);

}  // namespace glimmora::imaging::detail
