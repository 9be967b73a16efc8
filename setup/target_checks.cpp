#include "setup/target_checks.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "setup/install_error.h"
#include "setup/install_paths.h"

namespace glimmora::setup {

namespace {

// True when `inner` is `outer` or lies below it; both must be absolute and free of "." and "..".
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty())
      continue;  // a trailing separator
    if (i == inner.end() || *i != *o)
      return false;
  }
  return true;
}

}  // namespace

fs::path resolve_target(std::string_view typed, const fs::path& home, const fs::path& working_dir) {
  if (typed.empty())
    throw InstallError("Please enter a target folder.");
  if (typed.find('\n') != std::string_view::npos) {
    throw InstallError(
        "The target folder name contains a line break, which cannot be written into the "
        "launcher script and the menu entry. Please choose another folder.");
  }
  if (typed.find('\0') != std::string_view::npos) {
    throw InstallError(
        "The target folder name contains a NUL character, which no file name can hold. "
        "Please choose another folder.");
  }
  // Tab and carriage return have escapes in a desktop entry; other control characters have none
  // and would make the menu entry invalid.
  for (char c : typed) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7f) {
      throw InstallError(
          "The target folder name contains a control character, which cannot be written into "
          "the menu entry. Please choose another folder.");
    }
  }
  fs::path path;
  if (typed == "~") {
    path = home;
  } else if (typed.starts_with("~/")) {
    path = home / typed.substr(2);
  } else {
    path = fs::path(typed);
  }
  if (path.is_relative())
    path = working_dir / path;
  return path;
}

fs::path working_dir_or_current(const fs::path& working_dir) {
  if (!working_dir.empty())
    return working_dir;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec)
    fail("Could not find the current folder", ".", ec);
  return current;
}

void check_target_kind(const fs::path& target) {
  std::error_code ec;
  auto status = fs::status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("Could not inspect", target, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw InstallError("The target " + target.string() +
                       " already exists and is not a folder. Please choose a folder.");
  }
}

// Refuses a target whose app_bundle would be the source folder, lie inside it or contain it:
// replacing the earlier installation would then delete or recurse into what is being copied.
void check_source_apart(const fs::path& source, const fs::path& app_bundle) {
  std::error_code ec;
  fs::path real_source = fs::canonical(source, ec);
  if (ec)
    fail("Could not read the application folder", source, ec);
  fs::path parent = fs::weakly_canonical(app_bundle.parent_path(), ec);
  if (ec)
    fail("Could not inspect", app_bundle.parent_path(), ec);
  fs::path real_destination = parent / APP_BUNDLE;
  if (is_same_or_inside(real_destination, real_source) ||
      is_same_or_inside(real_source, real_destination)) {
    throw InstallError("The target folder " + app_bundle.parent_path().string() +
                       " overlaps the application folder that is being installed (" +
                       real_source.string() + "). Please choose another folder.");
  }
}

std::optional<fs::path> find_source_folder(const fs::path& program_dir) {
  // The candidates in their fixed order. A self-unpacking build would add its unpack folder as
  // the second one; Glimmora ships as a plain folder, so that candidate never applies.
  if (program_dir.empty())
    return std::nullopt;  // the installer could not find itself
  const fs::path candidates[] = {
      fs::absolute(program_dir / APP_BUNDLE),
      program_dir / ".." / APP_BUNDLE,
  };
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::is_directory(candidate, ec))
      return candidate;
  }
  return std::nullopt;
}

fs::path own_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    fail("Could not find the installer's own program file", "/proc/self/exe", ec);
  return exe.parent_path();
}

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return fs::current_path();
}

bool headless_testing_requested() {
  const char* value = std::getenv(HEADLESS_TESTING_VARIABLE);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace glimmora::setup
