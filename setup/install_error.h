// The one failure type of the installation procedure, and the helpers that raise it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace glimmora::setup {

// A failure of the installation or removal; what() is the text shown to the user.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws InstallError "ACTION PATH: REASON".
[[noreturn]] inline void fail(const std::string& action, const std::filesystem::path& path,
                              const std::error_code& ec) {
  throw InstallError(action + " " + path.string() + ": " + ec.message());
}

[[noreturn]] inline void fail(const std::string& action, const std::filesystem::path& path,
                              int err) {
  fail(action, path, std::error_code(err, std::generic_category()));
}

}  // namespace glimmora::setup
