#include "setup/entry_texts.h"

#include <system_error>

#include "glimmora/version.h"

namespace glimmora::setup {

std::string shell_double_quote_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`')
      out += '\\';
    out += c;
  }
  return out;
}

namespace {

// The last line of every launcher: enter app_bundle and run the program with the arguments.
std::string launcher_last_line(const fs::path& app_bundle, bool with_arguments) {
  return "cd \"" + shell_double_quote_escape(app_bundle.string()) + "\" && ./" +
         std::string(PROGRAM_NAME) + (with_arguments ? " \"$@\"\n" : "\n");
}

}  // namespace

std::string launcher_text(const fs::path& app_bundle) {
  // Glimmora takes the arguments before "--" that start with "-" (but "-" itself) as options and
  // refuses those it does not know; every other argument names a file. The launcher follows the
  // same rule, so that it means to Glimmora what the caller's arguments meant in their folder.
  return "#!/bin/bash\n"
         "# File names relative to the caller's folder keep naming the caller's files after the\n"
         "# cd: the loop rotates the arguments once, giving each such name that folder in front.\n"
         "files=\n"
         "for arg; do\n"
         "  if [ -z \"$files\" ]; then\n"
         "    case $arg in\n"
         "    --) files=yes ;;\n"
         "    -?* | /* | '') ;;\n"
         "    *) arg=$PWD/$arg ;;\n"
         "    esac\n"
         "  else\n"
         "    case $arg in\n"
         "    /* | '') ;;\n"
         "    *) arg=$PWD/$arg ;;\n"
         "    esac\n"
         "  fi\n"
         "  set -- \"$@\" \"$arg\"\n"
         "  shift\n"
         "done\n" +
         launcher_last_line(app_bundle, true);
}

std::string launcher_text_keeping_dash_names(const fs::path& app_bundle) {
  return "#!/bin/bash\n"
         "# Names relative to the caller's folder keep naming the caller's files after the cd.\n"
         "for arg; do case $arg in /* | -*) ;; *) arg=$PWD/$arg ;; esac; set -- \"$@\" \"$arg\"; "
         "shift; done\n" +
         launcher_last_line(app_bundle, true);
}

std::string launcher_text_without_arguments(const fs::path& app_bundle) {
  return "#!/bin/bash\n" + launcher_last_line(app_bundle, false);
}

std::optional<fs::path> launcher_app_bundle(std::string_view launcher) {
  // The folder is read back from the cd line, then the whole text must be what one of the
  // versions writes for that folder.
  constexpr std::string_view cd = "\ncd \"";
  const std::size_t start = launcher.rfind(cd);
  if (start == std::string_view::npos)
    return std::nullopt;
  std::string folder;
  for (std::size_t i = start + cd.size(); i < launcher.size(); ++i) {
    if (launcher[i] == '"') {
      const fs::path app_bundle = folder;
      for (const std::string& text :
           {launcher_text(app_bundle), launcher_text_keeping_dash_names(app_bundle),
            launcher_text_without_arguments(app_bundle)}) {
        if (text == launcher)
          return app_bundle;
      }
      return std::nullopt;
    }
    if (launcher[i] == '\\' && i + 1 < launcher.size())
      ++i;
    folder += launcher[i];
  }
  return std::nullopt;
}

namespace {

// `text` with the escapes of a desktop entry's string values, and % doubled (in the Exec key,
// where % starts a field code) when `double_percent` says so.
std::string desktop_string_escape(std::string_view text, bool double_percent = true) {
  std::string value;
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      case '%':
        value += double_percent ? "%%" : "%";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// The launcher quoted as one argument of the Exec key: " ` $ \ escaped, then the string escapes.
std::string quoted_launcher(const fs::path& launcher) {
  return desktop_string_escape("\"" + shell_double_quote_escape(launcher.string()) + "\"");
}

}  // namespace

std::string desktop_exec_value(const fs::path& launcher) {
  const bool holds_percent = launcher.string().find('%') != std::string::npos;
  return (holds_percent ? "env " : "") + quoted_launcher(launcher) + " %f";
}

std::string desktop_entry_lines(std::string_view exec, std::string_view try_exec,
                                std::string_view icon, std::string_view name) {
  std::string text =
      "[Desktop Entry]\n"
      "Version=1.0\n"
      "Type=Application\n"
      "Name=";
  text += name;
  text +=
      "\n"
      "Comment=Polished Asset Icon Design Pipeline by Quenwick\n"
      "Exec=";
  text += exec;
  text += "\n";
  if (!try_exec.empty()) {
    text += "TryExec=";
    text += try_exec;
    text += "\n";
  }
  text += "Icon=";
  text += icon;
  text +=
      "\n"
      "Terminal=false\n"
      "StartupWMClass=glimmora\n"
      "Categories=Development;Graphics;\n"
      "MimeType=";
  text += MIME_TYPES;
  text += "\n";
  return text;
}

std::string menu_name(const fs::path& launcher, const fs::path& home) {
  const fs::path folder = launcher.parent_path();
  std::string shown = folder.string();
  if (!home.empty()) {
    const fs::path inside = folder.lexically_relative(home);
    if (!inside.empty() && *inside.begin() != "..")
      shown = inside == "." ? "~" : "~/" + inside.string();
  }
  return std::string(PROGRAM_NAME) + " (" + shown + ")";
}

std::string desktop_entry_text(const fs::path& launcher, const fs::path& home) {
  return desktop_entry_lines(desktop_exec_value(launcher), "", "glimmora",
                             desktop_string_escape(menu_name(launcher, home), false));
}

std::optional<fs::path> desktop_entry_launcher(std::string_view entry) {
  constexpr std::string_view key = "\nExec=";
  const std::size_t start = entry.find(key);
  if (start == std::string_view::npos)
    return std::nullopt;
  const std::size_t end = entry.find('\n', start + key.size());
  if (end == std::string_view::npos)
    return std::nullopt;
  const std::string_view exec = entry.substr(start + key.size(), end - start - key.size());
  // The launcher is read back by undoing the escapes, then the value must be what this or the
  // earlier version writes for that launcher.
  std::string_view quoted = exec;
  if (quoted.starts_with("env "))
    quoted.remove_prefix(4);
  if (quoted.ends_with(" %f"))
    quoted.remove_suffix(3);
  std::string unescaped;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if ((c == '\\' || c == '%') && i + 1 < quoted.size()) {
      const char next = quoted[++i];
      unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      unescaped += c;
    }
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
    return std::nullopt;
  std::string path;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\' && i + 2 < unescaped.size())
      ++i;
    path += unescaped[i];
  }
  const fs::path launcher = path;
  if (exec == desktop_exec_value(launcher) || exec == quoted_launcher(launcher))
    return launcher;
  return std::nullopt;
}

bool desktop_entry_runs(std::string_view entry, const fs::path& launcher) {
  const std::optional<fs::path> runs = desktop_entry_launcher(entry);
  return runs && same_location(*runs, launcher);
}

bool same_location(const fs::path& a, const fs::path& b) {
  if (a.filename() != b.filename() || a.filename().empty())
    return false;
  std::error_code a_error;
  std::error_code b_error;
  const fs::path a_folder = fs::weakly_canonical(a.parent_path(), a_error);
  const fs::path b_folder = fs::weakly_canonical(b.parent_path(), b_error);
  return !a_error && !b_error && a_folder == b_folder;
}

}  // namespace glimmora::setup
