// glimmora-cli's --help: CLI11's layout, fitted to an 80-column terminal.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace glimmora::cli {

// The width every line of the help fits in.
inline constexpr std::size_t HELP_WIDTH = 80;

// `text` broken at spaces into lines of at most `width` columns, each after the first led by
// `indent` spaces; the first line holds `first_width` columns at most (it continues a line that
// holds something already). A word longer than a line
// stands alone on its line. Line breaks in `text` are kept.
[[nodiscard]] std::string wrapped(const std::string& text, std::size_t width, std::size_t indent,
                                  std::size_t first_width);

// CLI11's help with every line within HELP_WIDTH columns: descriptions wrapped beside the names
// (or below a name too long for its column), option names as "-h, --help", a value by its name
// alone ("--crop PERCENT") and the inputs as "INPUT...", without CLI11's type words.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();

  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_option_usage(const CLI::Option* opt) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;

 private:
  std::string two_columns(const std::string& name, const std::string& description) const;
};

}  // namespace glimmora::cli
