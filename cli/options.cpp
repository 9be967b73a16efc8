/*
 * Turns the command line into an Options value, or into a printed text and an exit code. CLI11
 * sorts the arguments, writing some values straight into opt and others as plain text into typed;
 * after the parse, check_values converts that text and checks how the options go together.
 * Complaints are thrown as UsageError from any depth, also out of CLI11's own callbacks, and end
 * in the handler of parse_arguments. The order matters: the command word is looked at first, then
 * comes the parse, then the checks, which read opt.command and ask the parsed command which
 * options were given.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "cli/help_format.h"
#include "glimmora/imaging/white_removal.h"
#include "glimmora/version.h"

namespace glimmora::cli {

namespace {

constexpr const char* kUsage =
    "usage: glimmora-cli make|export INPUT... [options]  (see glimmora-cli --help)\n";

// A usage error: its text says what is wrong, naming the option and what it accepts.
struct UsageError {
  // Carries neither the program's name nor a line break; the handler in parse_arguments adds both,
  // and kUsage after them.
  std::string text;
};

// Option values as typed; checked and converted by check_values, so that every message about
// them is this program's own.
struct Typed {
  // Only a switch: check_icon_values turns it into up to three values of opt.
  bool photo = false;
  // A default written as text here passes through the same check as a typed value, so it has to be
  // one of the names in kSizeModes.
  std::string size_mode = "desktop";
  // Empty means not given, and opt.jobs then keeps the value it was built with.
  std::string jobs;
  std::string crop = "0";
  // Empty stands for imaging::WHITE_TOLERANCE, which check_icon_values takes as a number without a
  // detour through text.
  std::string tolerance;
  // Empty leaves opt.rotate as it was built.
  std::string rotate;
  std::string margin = "0";
  std::string plate = "none";
  // Empty leaves the plate colour that opt.framing already has.
  std::string plate_colour;
  bool quiet = false;
  bool verbose = false;
};

// --size-mode's names, in the order the help lists them, and the modes they choose.
const std::vector<std::pair<std::string, imaging::SizeMode>> kSizeModes = {
    {"unchanged", imaging::SizeMode::unchanged},
    {"desktop", imaging::SizeMode::desktop_icon},
    {"ui", imaging::SizeMode::ui_icon},
    {"tooltip", imaging::SizeMode::tooltip_icon},
};
// These words stay text in opt, as do those of kEdges and kShadows. processed_icon in
// make_picture.cpp converts them with the matching from_string function and calls value() on the
// result, so a word added here must be known to that function too.
const std::vector<std::string> kBackgrounds = {"all", "border"};
const std::vector<std::string> kEdges = {"hard", "smooth"};
const std::vector<std::string> kShadows = {"keep", "remove"};
// Kept as text, so that "090" or "+90" is refused although it means the same number.
const std::vector<std::string> kRotations = {"90", "180", "270"};
// Looked up only when --set was given; an empty opt.set is not an error but selects the export of
// the three standard files.
const std::vector<std::string> kSets = {"windows", "macos", "linux", "web",
                                        "android", "ios",   "all"};
const std::vector<std::string> kPlates = {"none", "square", "rounded", "circle"};

// {"hard", "smooth"} becomes "hard, smooth"; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

// to_chars without a precision writes the shortest text that reads back as the same double, so 50
// appears as "50" and not as "50.000000". That form needs at most 24 characters, which fits the
// buffer. No terminator is written, hence the string is built from both ends.
std::string number_text(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The number in `text` within [low, high], whole when asked; a usage error otherwise.
double checked_number(const char* option, const std::string& text, double low, double high,
                      bool whole) {
  double value = 0;
  bool ok = false;
  // A whole number is read as an integer, so "2.5" stops at the point, end falls short of the
  // text's end and the value is refused. A number too large for long long sets ec and is refused
  // as well, not wrapped round.
  if (whole) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    ok = ec == std::errc() && end == text.data() + text.size();
    value = static_cast<double>(n);
  } else {
    // from_chars ignores the locale and takes no leading blank or plus sign. It does accept "nan",
    // which would slip through the range test below because both comparisons with it are false;
    // isfinite stops it here.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    ok = ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
  }
  // Both bounds belong to the range: for --crop, 50 passes and 50.5 gives "--crop: '50.5' is not a
  // number from 0 to 50".
  if (!ok || value < low || value > high) {
    throw UsageError{std::string(option) + ": '" + text + "' is not a " +
                     (whole ? "whole number" : "number") + " from " + number_text(low) + " to " +
                     number_text(high)};
  }
  return value;
}

void check_choice(const char* option, const std::string& value,
                  const std::vector<std::string>& accepted) {
  // The comparison is exact, so "Border" is not "border".
  if (std::find(accepted.begin(), accepted.end(), value) == accepted.end()) {
    throw UsageError{std::string(option) + ": '" + value + "' is not one of " + joined(accepted)};
  }
}

// The mode --size-mode names; a usage error for any other name.
imaging::SizeMode checked_size_mode(const std::string& value) {
  std::vector<std::string> names;
  for (const auto& entry : kSizeModes) {
    names.push_back(entry.first);
  }
  check_choice("--size-mode", value, names);
  // The search cannot end without a hit, because check_choice has just thrown for any name that is
  // not in the table; that is why the result is used without a test.
  return std::find_if(kSizeModes.begin(), kSizeModes.end(),
                      [&value](const auto& entry) { return entry.first == value; })
      ->second;
}

// "X,Y" as two whole numbers; none for anything else.
std::optional<std::pair<int, int>> parse_point(const std::string& text) {
  std::istringstream in(text);
  int x = 0;
  int y = 0;
  char comma = 0;
  // For "12,34" x is 12, y is 34 and nothing follows, so the point is taken. "12;34" fails on the
  // separator, "12,34x" on the rest, and a number too large for int on the read itself. Blanks
  // before a number or the comma are skipped, but one at the end is refused. A minus sign passes,
  // since the picture's size is not known here.
  if (!(in >> x >> comma >> y) || comma != ',' || in.peek() != std::char_traits<char>::eof()) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

void add_choice_option(CLI::App& cmd, Options& opt, const std::string& name,
                       imaging::ChoiceVerb verb, const std::string& help) {
  // The callback runs during the parse, after this function has returned: name and verb are
  // therefore copied, while opt is held by reference and must outlive the parse.
  cmd.add_option_function<std::string>(
         name,
         [&opt, name, verb](const std::string& text) {
           const auto point = parse_point(text);
           if (!point) {
             throw UsageError{name + ": '" + text + "' is not a point X,Y in pixels"};
           }
           // Both options fill one list: --keep-at 5,5 --remove-at 9,9 gives a keep followed by a
           // remove.
           opt.choices.push_back({point->first, point->second, verb});
         },
         help)
      ->type_name("X,Y")
      ->trigger_on_parse();  // each one as it comes, so both options keep their order
}

// The options that make and export share.
void add_shared_options(CLI::App& cmd, Options& opt, Typed& typed) {
  // A name without dashes makes this a positional argument. It is not marked as required, so an
  // empty list gets through the parse and check_values words the complaint.
  cmd.add_option("INPUT", opt.inputs,
                 "Image files to turn into icons; - reads one picture from standard input");
  cmd.add_option("--out-dir", opt.out_dir,
                 "Folder for the output files, created when missing (default: each INPUT's)")
      ->type_name("FOLDER");
  cmd.add_option("-j,--jobs", typed.jobs,
                 "Pictures made at a time, at most (default: the number of cores). Fewer run "
                 "together when their decoded pixels would need more than half of the memory "
                 "available; one always runs. Each picture's own work also uses the cores.")
      ->type_name("N");
  cmd.add_option("--size-mode", typed.size_mode,
                 "Target size: unchanged (crop and trim only), desktop (256x256, the default), ui "
                 "(48x48) or tooltip (24x24)")
      ->type_name("MODE");
  cmd.add_option("--crop", typed.crop, "Crop amount in per cent, 0 to 50 (default 0)")
      ->type_name("PERCENT");
  // The default in the help comes from the constant that check_icon_values uses, so the two cannot
  // drift apart.
  cmd.add_option("--tolerance", typed.tolerance,
                 "Near-white removal tolerance, 0 to 200 (higher removes more; default " +
                     number_text(imaging::WHITE_TOLERANCE) + ")")
      ->type_name("VALUE");
  cmd.add_option(
         "--background", opt.background,
         "Remove near-white everywhere (all, the default) or only the background connected to "
         "the border (border: white enclosed by the subject stays, also inside an \"O\")")
      ->type_name("WHERE");
  cmd.add_option("--edges", opt.edges,
                 "Cut the background off hard (the default), or smooth the edges by un-mixing "
                 "them from the background colour")
      ->type_name("hard|smooth");
  cmd.add_option("--margin", typed.margin,
                 "Space kept free around the subject in the icon square, in per cent of its "
                 "side, 0 to 40 (default 0)")
      ->type_name("PERCENT");
  cmd.add_option("--plate", typed.plate,
                 "Background plate filling the icon square behind the subject: none (the "
                 "default), square, rounded (a rounded square) or circle")
      ->type_name("SHAPE");
  cmd.add_option("--plate-colour", typed.plate_colour,
                 "The plate's colour as #RRGGBB (default #ffffff); opaque sets (iOS, touch and "
                 "maskable icons) are put on it")
      ->type_name("#RRGGBB");
  cmd.add_option("--shadows", opt.shadows,
                 "Keep shadows on the paper (keep, the default), or remove them: paper darkened "
                 "smoothly with little change of hue, joined to the background, becomes "
                 "background")
      ->type_name("keep|remove");
  // Takes effect after the parse, so its place among the other options makes no difference.
  cmd.add_flag("--photo", typed.photo,
               "A photograph on white: the same as --background border --edges smooth "
               "--shadows remove, each of which may still be given otherwise");
  cmd.add_option("--rotate", typed.rotate, "Turn clockwise by 90, 180 or 270 degrees first")
      ->type_name("DEGREES");
  cmd.add_flag("--flip-h", opt.flip_h, "Mirror left to right (after rotating)");
  cmd.add_flag("--flip-v", opt.flip_v, "Mirror top to bottom (after rotating and --flip-h)");
  add_choice_option(cmd, opt, "--remove-at", imaging::ChoiceVerb::remove,
                    "Remove the white region at pixel X,Y of the input (as it is stored, before "
                    "--rotate and --crop), also white enclosed by the subject; repeatable, "
                    "applied in order with --keep-at");
  add_choice_option(cmd, opt, "--keep-at", imaging::ChoiceVerb::keep,
                    "Keep the white region at pixel X,Y of the input as part of the subject; "
                    "repeatable, applied in order with --remove-at");
  // CLI11 is not told that this excludes --verbose; check_streams refuses the pair.
  cmd.add_flag("-q,--quiet", typed.quiet,
               "Print only failures: no written paths, no progress line, no summary");
  cmd.add_flag("-v,--verbose", typed.verbose,
               "Also print each step of each picture with its time, on standard error");
}

// Only make has -o. Given to export, it is left among the extras and check_values reports it as
// unknown.
void add_make_options(CLI::App& cmd, Options& opt) {
  cmd.add_option("-o,--output", opt.output,
                 "Output PNG for a single INPUT (default: its base name + _icon.png); - writes "
                 "the PNG to standard output")
      ->type_name("OUTPUT");
}

// Only export has these two, which is why check_set_and_name, run for both commands, has to ask
// whether --name exists at all.
void add_export_options(CLI::App& cmd, Options& opt) {
  cmd.add_option("--set", opt.set,
                 "Icon set instead of the three files: windows (NAME.ico, 16-256 px), macos "
                 "(NAME.icns), linux (hicolor/NxN/apps/NAME.png), web (web/: favicon, touch "
                 "and manifest icons, site.webmanifest), android (android/: launcher and "
                 "adaptive icons, Play Store icon), ios (ios/AppIcon.appiconset/) or all")
      ->type_name("SET");
  cmd.add_option("--name", opt.name,
                 "Application name used in the set's file names and the web manifest (default: "
                 "INPUT's base name); needs --set")
      ->type_name("NAME");
}

// The values of the icon's options (-j, size, crop, removal, framing, turns), each in its range.
void check_icon_values(Options& opt, const Typed& typed, const CLI::App& cmd) {
  if (!typed.jobs.empty()) {
    // The range test comes before the cast, so the int receives a whole number from 1 to MAX_JOBS.
    opt.jobs = static_cast<int>(checked_number("-j", typed.jobs, 1, MAX_JOBS, true));
  }
  opt.size_mode = checked_size_mode(typed.size_mode);
  opt.crop = checked_number("--crop", typed.crop, 0, 50, false);
  opt.tolerance = typed.tolerance.empty()
                      ? imaging::WHITE_TOLERANCE
                      : checked_number("--tolerance", typed.tolerance, 0, 200, false);
  check_choice("--background", opt.background, kBackgrounds);
  check_choice("--edges", opt.edges, kEdges);
  opt.framing.margin_percent =
      checked_number("--margin", typed.margin, 0, imaging::MAX_MARGIN_PERCENT, false);
  check_choice("--plate", typed.plate, kPlates);
  // value() relies on the check just above: each word in kPlates has to be one that
  // plate_shape_from_string knows.
  opt.framing.plate = imaging::plate_shape_from_string(typed.plate).value();
  if (!typed.plate_colour.empty()) {
    // The colour is stored whether or not a plate was chosen, and does not choose one by itself.
    const std::optional<imaging::Rgb> colour = imaging::parse_hex_colour(typed.plate_colour);
    if (!colour) {
      throw UsageError{"--plate-colour: '" + typed.plate_colour +
                       "' is not a colour (write it as #RRGGBB, e.g. #1e90ff)"};
    }
    opt.framing.plate_colour = *colour;
  }
  check_choice("--shadows", opt.shadows, kShadows);
  // This comes after the three words were checked, so a misspelt --edges is refused with --photo
  // too. The words put in here are not checked again and must be in the accepted lists.
  if (typed.photo) {
    // The photo settings, but for the ones named on the command line.
    auto unless_given = [&cmd](const char* option, std::string& value, const char* photo) {
      // The count tells a typed value from a default, which the text cannot: --photo --background
      // all keeps "all" and still gets "smooth" and "remove".
      const CLI::Option* given = cmd.get_option_no_throw(option);
      if (given == nullptr || given->count() == 0) {
        value = photo;
      }
    };
    unless_given("--background", opt.background, "border");
    unless_given("--edges", opt.edges, "smooth");
    unless_given("--shadows", opt.shadows, "remove");
  }
  if (!typed.rotate.empty()) {
    check_choice("--rotate", typed.rotate, kRotations);
    // The check leaves just "90", "180" and "270", so stoi cannot throw.
    opt.rotate = std::stoi(typed.rotate);
  }
}

// --set names a set, and --name a file name, given only with --set.
void check_set_and_name(const Options& opt, const CLI::App& cmd) {
  if (!opt.set.empty()) {
    check_choice("--set", opt.set, kSets);
  }
  // The count, and not the text, shows whether --name was given, so an empty name is refused below
  // instead of passing as no name.
  if (const CLI::Option* name_opt = cmd.get_option_no_throw("--name");
      name_opt != nullptr && name_opt->count() > 0) {
    if (opt.set.empty()) {
      throw UsageError{"--name: names the files of an icon set: use it with --set"};
    }
    // The name becomes a file name in the output folder: one path component, no folder.
    if (opt.name.empty() || opt.name == "." || opt.name == ".." ||
        opt.name.find('/') != std::string::npos) {
      throw UsageError{"--name: '" + opt.name +
                       "' is not a file name (no '/', not empty, '.' or '..')"};
    }
  }
}

// -q and -v, and the inputs and outputs: one INPUT for -o, standard input only where its outputs
// can be named.
void check_streams(Options& opt, const Typed& typed) {
  if (typed.quiet && typed.verbose) {
    throw UsageError{"--quiet and --verbose cannot go together"};
  }
  opt.verbosity = typed.quiet     ? Verbosity::quiet
                  : typed.verbose ? Verbosity::verbose
                                  : Verbosity::normal;
  if (!opt.output.empty() && opt.inputs.size() > 1) {
    throw UsageError{"-o: names one file: give one INPUT, or use --out-dir"};
  }
  // An input that is the standard stream is caught wherever it stands in the list, also among
  // named files.
  if (std::find(opt.inputs.begin(), opt.inputs.end(), STANDARD_STREAM) != opt.inputs.end()) {
    // A picture from standard input has no file name to name its outputs after.
    if (opt.command == Command::export_files && opt.name.empty()) {
      throw UsageError{
          "export: a picture from standard input (-) has no name for its files: give --set and "
          "--name"};
    }
    if (opt.command == Command::make && opt.output.empty()) {
      throw UsageError{
          "make: a picture from standard input (-) needs -o OUTPUT (or -o - for standard "
          "output)"};
    }
  }
}

// Every check of the values and of how the options go together, after CLI11 has sorted them.
void check_values(Options& opt, const Typed& typed, const CLI::App& cmd) {
  const char* name = opt.command == Command::make ? "make" : "export";
  // Extras are looked at before the missing INPUT, so a mistyped option is named even when no
  // input was given. Only the first one is reported.
  const std::vector<std::string> extras = cmd.remaining();
  if (!extras.empty()) {
    throw UsageError{extras.front() + ": unknown option (see glimmora-cli " + name + " --help)"};
  }
  if (opt.inputs.empty()) {
    throw UsageError{std::string(name) + ": no INPUT given"};
  }
  // The first check that throws ends the run, so one problem is reported at a time, in this order.
  check_icon_values(opt, typed, cmd);
  check_set_and_name(opt, cmd);
  check_streams(opt, typed);
}

// The first argument must be a command; CLI11's own text for its absence ("A subcommand is
// required") says too little.
void check_command_word(int argc, const char* const* argv) {
  // Without this test argv[1] below would not be an argument.
  if (argc < 2) {
    throw UsageError{"no command given: make or export"};
  }
  const std::string_view first = argv[1];
  // Help and version options are let through for CLI11 to answer; they end in the CLI::Success
  // handler.
  if (first == "make" || first == "export" || first == "-h" || first == "--help" ||
      first == "--help-all" || first == "--version") {
    return;
  }
  // For "--crop 10 make a.png" the message says that the command comes first, while a word such as
  // "mkae" is reported below as not being a command.
  if (first.starts_with('-')) {
    throw UsageError{std::string(first) +
                     ": unknown option; the command comes first: make or export"};
  }
  throw UsageError{"'" + std::string(first) + "' is not a command: make or export"};
}

}  // namespace

// The last line ends without a line break, because CLI11 adds one when it prints the version.
std::string version_text() {
  return std::string("glimmora-cli ") + GLIMMORA_VERSION +
         "\n"
         "Copyright (C) 2026 Quenwick\n"
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.";
}

// Returns the options with code 0 to go on, or no options and the code to exit with. Help and
// version text goes to out, complaints to err.
Arguments parse_arguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Named, not taken from argv[0], so that the usage line reads the same wherever it is run from.
  CLI::App app{"Glimmora's icon maker for scripts: crop, remove a white background, trim, fit.",
               "glimmora-cli"};
  app.formatter(std::make_shared<HelpFormatter>());  // before the commands, which copy it
  app.set_version_flag("--version", version_text());
  app.footer(
      "Exit status: 0 when every input was written, 1 when an input could not be opened, made "
      "or written (the others still run) or standard output failed, 2 for a usage error or "
      "outputs that would overwrite an input or each other (then nothing is written).");
  // CLI11 keeps references to the members of both, so they must stay in place until the parse is
  // over. Both commands are bound to this same pair.
  Options opt;
  Typed typed;
  CLI::App* make_cmd = app.add_subcommand("make", "Write each processed icon as one PNG file");
  add_shared_options(*make_cmd, opt, typed);
  add_make_options(*make_cmd, opt);
  CLI::App* export_cmd = app.add_subcommand(
      "export",
      "Write NAME_desktop.ico (256 px), NAME_ui.png (48 px) and NAME_tooltip.png (24 px), or "
      "an icon set");
  add_shared_options(*export_cmd, opt, typed);
  add_export_options(*export_cmd, opt);
  for (CLI::App* cmd : {make_cmd, export_cmd}) {
    // Without this, CLI11 would throw its own error for an unknown option during the parse.
    cmd->allow_extras();  // unknown options are named by check_values
  }

  try {
    check_command_word(argc, argv);
    app.parse(argc, argv);
    opt.command = make_cmd->parsed() ? Command::make : Command::export_files;
    // The values are shared, but each command has its own option objects with their own counts, so
    // the checks need the command that was parsed.
    check_values(opt, typed, opt.command == Command::make ? *make_cmd : *export_cmd);
  } catch (const CLI::Success& e) {  // help or the version

    // CLI::Success is itself a ParseError, so its handler has to stand before the next one, or
    // asking for help would end with code 2. exit prints the text and returns 0.
    return {std::nullopt, app.exit(e, out, err)};
  } catch (const CLI::ParseError& e) {
    // CLI11 says "--crop: 1 required PERCENT missing" for an option at the end without its value.
    std::string text = e.what();
    // "--crop: 1 required PERCENT missing" has the phrase at 6 and the type name at 19; 34
    // characters less 19 and the 8 of " missing" leave 7, giving "--crop: needs a value
    // (PERCENT)". A message worded otherwise is passed on as it is.
    const std::size_t required = text.find(": 1 required ");
    if (required != std::string::npos && text.ends_with(" missing")) {
      const std::size_t what = required + std::string_view(": 1 required ").size();
      text = text.substr(0, required) + ": needs a value (" +
             text.substr(what, text.size() - what - std::string_view(" missing").size()) + ")";
    }
    err << "glimmora-cli: " << text << '\n' << kUsage;
    return {std::nullopt, 2};
  } catch (const UsageError& e) {
    err << "glimmora-cli: " << e.text << '\n' << kUsage;
    return {std::nullopt, 2};
  }
  return {opt, 0};
}

}  // namespace glimmora::cli
