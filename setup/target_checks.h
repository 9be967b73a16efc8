// Where setup installs and from where: the typed target made absolute and checked, the source
// application folder, the home folder and the environment's test switch.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace glimmora::setup {

namespace fs = std::filesystem;

// When this variable holds exactly "1", everything except the application itself is written.
inline constexpr const char* HEADLESS_TESTING_VARIABLE = "GLIMMORA_HEADLESS_TESTING";

// The target as an absolute path: "~" and "~/..." are expanded against home, a relative path is
// taken from working_dir. Throws InstallError for an empty target and for one holding a line
// break, a NUL or another control character without an escape in a desktop entry.
[[nodiscard]] fs::path resolve_target(std::string_view typed, const fs::path& home,
                                      const fs::path& working_dir);

// `working_dir`, or the current folder when it is empty. Throws InstallError.
[[nodiscard]] fs::path working_dir_or_current(const fs::path& working_dir);

// Throws InstallError when the target exists and is not a folder.
void check_target_kind(const fs::path& target);

// Refuses a target whose app_bundle would be the source folder, lie inside it or contain it:
// replacing the earlier installation would then delete or recurse into what is being copied.
void check_source_apart(const fs::path& source, const fs::path& app_bundle);

// The folder to copy app_bundle from: the first existing folder of the candidates, in order.
// None when no candidate exists.
[[nodiscard]] std::optional<fs::path> find_source_folder(const fs::path& program_dir);

// The folder that holds the running program file (from /proc/self/exe).
[[nodiscard]] fs::path own_program_dir();

// The user's home folder: $HOME, else the password database entry.
[[nodiscard]] fs::path home_folder();

// True when GLIMMORA_HEADLESS_TESTING is exactly "1".
[[nodiscard]] bool headless_testing_requested();

}  // namespace glimmora::setup
