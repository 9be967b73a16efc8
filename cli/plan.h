// What each input of glimmora-cli will write, decided and checked before anything is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/veskel.h"

namespace glimmora::cli {

struct Plan {
  std::string input;
  ExportTarget target;
  std::vector<std::filesystem::path> outputs;  // empty when the PNG goes to standard output
  bool output_named = false;                   // the user named the output with -o
};

Plan plan_for(const Options& opt, const std::string& input);

// The icon sets that --set `name` chooses, in the order of imaging::ALL_ICON_SETS: all of them
// for "all", else the one of that name; none for a name that is no set's.
[[nodiscard]] std::vector<imaging::IconSet> chosen_sets(const std::string& name);

// The first output that two inputs share, as a message; none when every output is distinct.
std::optional<std::string> find_clash(const std::vector<Plan>& plans);

// The first output that would replace one of the inputs, as a message; none when no output is
// an input. An output is an input when both are one file (device and inode) or have one path
// once links, "." and ".." are resolved. An output the user named with -o may be its own input:
// they asked for it.
std::optional<std::string> find_input_overwrite(const std::vector<Plan>& plans);

}  // namespace glimmora::cli
