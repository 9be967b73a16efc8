/*
 * Lays out help text in two columns by overriding CLI11's formatter hooks. The option and
 * subcommand hooks build a name and pass it to two_columns, which pads it and has wrapped() fill
 * the description column. Descriptions and footers go to wrapped() directly at full width.
 */
#include "cli/help_format.h"

#include <sstream>
#include <vector>

namespace glimmora::cli {

namespace {

// Where the descriptions start: room for "  --edges hard|smooth" and two spaces.
constexpr std::size_t kNameColumn = 24;

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

}  // namespace

// The column count includes the indent, so width is the absolute right edge for continuation
// lines, while first_width counts only what this call adds to the first line.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent,
                    std::size_t first_width) {
  std::string out;
  std::size_t column = 0;
  std::size_t limit = first_width;
  bool line_empty = true;
  auto new_line = [&] {
    out += '\n' + std::string(indent, ' ');
    column = indent;
    limit = width;
    line_empty = true;
  };
  std::istringstream paragraphs(text);
  bool first_paragraph = true;
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    if (!first_paragraph) {
      new_line();
    }
    first_paragraph = false;
    for (const std::string& word : words_of(paragraph)) {
      // The 1 is the joining space: at column 75 with limit 80 a word of 4 fits exactly and one of
      // 5 wraps. An empty line takes a word of any length, which avoids blank lines before long
      // words.
      if (!line_empty && column + 1 + word.size() > limit) {
        new_line();
      }
      if (!line_empty) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      line_empty = false;
    }
  }
  return out;
}

HelpFormatter::HelpFormatter() {
  column_width(kNameColumn);
}

std::string HelpFormatter::two_columns(const std::string& name,
                                       const std::string& description) const {
  std::string line = "  " + name;
  if (description.empty()) {
    return line + '\n';
  }
  // At least two spaces must separate the columns: a line of 22 characters, indent included, still
  // fits beside its description, and one of 23 pushes it to the next line.
  if (line.size() + 2 > kNameColumn) {
    line += '\n' + std::string(kNameColumn, ' ');
  } else {
    line += std::string(kNameColumn - line.size(), ' ');
  }
  return line + wrapped(description, HELP_WIDTH, kNameColumn, HELP_WIDTH - kNameColumn) + '\n';
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  std::string name;
  if (is_positional) {
    // Reuses the usage form, so the dots after a repeatable input appear in both places.
    name = make_option_usage(opt);
    // "[INPUT...]" in the usage line; the list names it without the brackets.
    if (name.starts_with('[') && name.ends_with(']')) {
      name = name.substr(1, name.size() - 2);
    }
  } else {
    for (const char ch : opt->get_name(false, true)) {
      name += ch;
      if (ch == ',') {
        name += ' ';
      }
    }
    // A type size of 0 marks a flag, which takes no value to name.
    if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) {
      name += " " + opt->get_type_name();
    }
  }
  return two_columns(name, opt->get_description());
}

std::string HelpFormatter::make_option_usage(const CLI::Option* opt) const {
  std::string usage = opt->get_name(true, false);
  // An option bound to a vector has this maximum, so a required INPUT list reads "INPUT..." and an
  // optional one "[INPUT...]".
  if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) {
    usage += "...";
  }
  return opt->get_required() ? usage : "[" + usage + "]";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return two_columns(sub->get_display_name(true), sub->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  return description.empty() ? std::string()
                             : wrapped(description, HELP_WIDTH, 0, HELP_WIDTH) + '\n';
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string footer = app->get_footer();
  return footer.empty() ? std::string() : wrapped(footer, HELP_WIDTH, 0, HELP_WIDTH) + '\n';
}

}  // namespace glimmora::cli
