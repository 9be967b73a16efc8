/*
 * Judges, by reading alone, whether what already sits at setup's destinations may be replaced. The
 * launcher's text vouches for both itself and the app folder: the folder read back from it must be
 * the same location as app_bundle. Offending items in the target are gathered first, so that one
 * InstallError names them together.
 */
#include "setup/earlier_installation.h"

#include <system_error>
#include <vector>

#include "setup/entry_texts.h"
#include "setup/file_steps.h"
#include "setup/install_error.h"

namespace glimmora::setup {

bool is_our_launcher(const fs::path& launcher, const fs::path& app_bundle) {
  const std::optional<std::string> text = own_file_text(launcher);
  if (!text)
    return false;
  const std::optional<fs::path> enters = launcher_app_bundle(*text);
  return enters && same_location(*enters, app_bundle);
}

namespace {

// The text that refuses to replace `items`, which no installation by setup wrote.
std::string not_ours_text(const std::vector<fs::path>& items) {
  std::string names;
  for (std::size_t i = 0; i < items.size(); ++i)
    names += (i == 0 ? "" : " and ") + items[i].string();
  const bool one = items.size() == 1;
  return "The target folder already holds " + names + ", which " + (one ? "is" : "are") +
         " not from an installation of Glimmora by setup. Nothing was changed: please move " +
         (one ? "it" : "them") + " away or choose another folder.";
}

}  // namespace

void check_earlier_installation(const InstallPaths& paths) {
  const bool our_launcher = is_our_launcher(paths.launcher, paths.app_bundle);
  std::vector<fs::path> not_ours;
  if (exists_here(paths.app_bundle)) {
    std::error_code ec;
    const bool has_program = fs::is_regular_file(paths.app_bundle / PROGRAM_NAME, ec);
    // An error from is_regular_file or is_empty reads as false, so what neither can confirm is
    // refused.
    const bool empty = is_folder_here(paths.app_bundle) && fs::is_empty(paths.app_bundle, ec);
    if (!our_launcher || !(has_program || empty))
      not_ours.push_back(paths.app_bundle);
  }
  // A launcher that enters this app_bundle passes even when that folder is gone, since
  // same_location compares only names and parent folders.
  if (exists_here(paths.launcher) && !our_launcher)
    not_ours.push_back(paths.launcher);
  if (!not_ours.empty())
    throw InstallError(not_ours_text(not_ours));
}

void check_menu_paths(const InstallPaths& paths) {
  // A link to a folder passes, because is_folder_here does not follow it.
  for (const fs::path& item : {paths.desktop_entry, paths.menu_icon}) {
    if (is_folder_here(item)) {
      throw InstallError("Could not write " + item.string() +
                         ": a folder of that name is in the way. Nothing was changed: please "
                         "move it away.");
    }
  }
}

}  // namespace glimmora::setup
