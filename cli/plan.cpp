/*
 * Works out which paths each input will lead to and looks for conflicts among them, without
 * writing anything. A plan starts from a target beside its input; the options then redirect the
 * folder and the base name, and the command decides which outputs follow from them. Both checks
 * need the complete list of plans, because a conflict can lie between two different inputs. They
 * compare resolved paths rather than spellings, and return a message for the first conflict they
 * meet.
 */
#include "cli/plan.h"

#include <sys/stat.h>

#include <map>

#include "glimmora/imaging/icon_set.h"

namespace glimmora::cli {

namespace fs = std::filesystem;

namespace {

// A path with links, "." and ".." resolved as far as it exists.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) {
    // When links cannot be followed, for example in a loop of links, the path is only tidied as
    // text: "a/./b" and "a/b" still give one key.
    key = fs::absolute(path).lexically_normal();
  }
  return key;
}

}  // namespace

std::vector<imaging::IconSet> chosen_sets(const std::string& name) {
  if (name == "all") {
    return {std::begin(imaging::ALL_ICON_SETS), std::end(imaging::ALL_ICON_SETS)};
  }
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    if (imaging::icon_set_name(set) == name) {
      return {set};
    }
  }
  return {};
}

Plan plan_for(const Options& opt, const std::string& input) {
  Plan plan{input, ExportTarget::beside(input), {}, false};
  if (!opt.out_dir.empty()) {
    plan.target.folder = opt.out_dir;
  }
  if (!opt.name.empty()) {
    plan.target.base_name = opt.name;
  }
  if (opt.command == Command::make) {
    if (opt.output.empty()) {
      // With out_dir "out" and name "App", the input "pics/logo.png" gives "out/App_icon.png".
      plan.outputs.push_back(plan.target.folder / (plan.target.base_name + "_icon.png"));
    } else if (opt.output != STANDARD_STREAM) {
      plan.outputs.emplace_back(opt.output);
      plan.output_named = true;
    }
  } else if (opt.set.empty()) {
    for (const std::string& path : export_paths(plan.target)) {
      plan.outputs.emplace_back(path);
    }
  } else {
    for (const imaging::IconSet set : chosen_sets(opt.set)) {
      for (const fs::path& relative : imaging::icon_set_paths(set, plan.target.base_name)) {
        plan.outputs.push_back(plan.target.folder / relative);
      }
    }
  }
  return plan;
}

std::optional<std::string> find_clash(const std::vector<Plan>& plans) {
  std::map<fs::path, std::size_t> owner;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    for (const fs::path& out : plans[i].outputs) {
      // emplace keeps the first owner, so a path met again is held against the plan that claimed
      // it first. A path repeated within one plan has the same index and is no clash.
      const auto [it, fresh] = owner.emplace(resolved(out), i);
      if (!fresh && it->second != i) {
        return plans[it->second].input + " and " + plans[i].input + " would both write " +
               out.string();
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_input_overwrite(const std::vector<Plan>& plans) {
  // Each input by its file and by its resolved path, so that every output is looked at once.
  std::map<std::pair<dev_t, ino_t>, const std::string*> by_file;
  std::map<fs::path, const std::string*> by_path;
  for (const Plan& plan : plans) {
    if (plan.input == STANDARD_STREAM) {
      continue;
    }
    struct stat st {};
    // stat follows links, and hard links share an inode, so another name for the same file is
    // still recognised.
    if (::stat(plan.input.c_str(), &st) == 0) {
      by_file.emplace(std::pair(st.st_dev, st.st_ino), &plan.input);
    }
    by_path.emplace(resolved(plan.input), &plan.input);
  }
  for (const Plan& plan : plans) {
    if (plan.output_named) {
      continue;
    }
    for (const fs::path& out : plan.outputs) {
      const std::string* input = nullptr;
      struct stat st {};
      if (::stat(out.c_str(), &st) == 0) {
        if (const auto it = by_file.find(std::pair(st.st_dev, st.st_ino)); it != by_file.end()) {
          input = it->second;
        }
      }
      if (const auto it = by_path.find(resolved(out)); input == nullptr && it != by_path.end()) {
        input = it->second;
      }
      // The maps point at the strings inside `plans`, so an equal address means this very plan's
      // input, not merely an equal name.
      if (input == &plan.input) {
        return "writing " + out.string() + " would replace its own input " + plan.input;
      }
      if (input != nullptr) {
        return "writing " + out.string() + " for " + plan.input + " would replace the input " +
               *input;
      }
    }
  }
  return std::nullopt;
}

}  // namespace glimmora::cli
