// glimmora-cli: the icon processor without a window, for scripts and CI.
//
//   glimmora-cli make INPUT... [-o OUT | --out-dir DIR] [options]     one PNG icon per input
//   glimmora-cli export INPUT... [--set SET] [--out-dir DIR] [options]
//       without --set: NAME_desktop.ico, NAME_ui.png and NAME_tooltip.png per input
//
// Many inputs run -j at a time. Exit status: 0 on success, 1 when any input cannot be opened,
// processed or written (the others still run), 2 on a usage error or when two inputs would write
// the same file (then nothing is written).
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/pixel_ops.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/white_removal.h"
#include "glimmora/version.h"
#include "glimmora/veskel.h"

namespace {

namespace fs = std::filesystem;
using glimmora::ErrorHandler;
using glimmora::ExportTarget;
using glimmora::VeskelProcessor;
using glimmora::imaging::IconSet;

// Printed after the message of a parse error, before exit status 2.
constexpr const char* kUsage =
    "usage: glimmora-cli make|export INPUT... [options]  (see glimmora-cli --help)\n";

// The command line's values. CLI11 writes them through references while parsing, and the workers
// only read them afterwards. The initialisers are also the defaults that --help shows, through
// capture_default_str.
struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::string out_dir;
  std::string set;   // empty: the three export files
  std::string name;  // --name: the application name in a set's file names (default: INPUT's stem)
  int jobs = 0;      // 0: one per core
  std::string size_mode = "desktop";
  double crop = 0.0;
  double tolerance = glimmora::WHITE_TOLERANCE;
  int rotate = 0;
  bool flip_h = false;
  bool flip_v = false;
  std::string background = "all";
  std::string edges = "hard";
  // --remove-at and --keep-at in the order given, in the input's own pixel coordinates.
  std::vector<glimmora::RemovalChoice> choices;
};

// "X,Y" as two whole numbers; none for anything else.
std::optional<std::pair<int, int>> parse_point(const std::string& text) {
  std::istringstream in(text);
  int x = 0;
  int y = 0;
  char comma = 0;
  // The peek rejects anything left over: "12,34" gives (12, 34), while "12,34x", "12;34" and "12"
  // give none.
  if (!(in >> x >> comma >> y) || comma != ',' || in.peek() != std::char_traits<char>::eof()) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

// Registers one repeatable point option. The callback runs later, during parsing, so it copies
// name and verb but refers to opt, which must outlive the parse.
void add_choice_option(CLI::App& cmd, Options& opt, const std::string& name,
                       glimmora::ChoiceVerb verb, const std::string& help) {
  cmd.add_option_function<std::string>(
         name,
         [&opt, name, verb](const std::string& text) {
           const auto point = parse_point(text);
           if (!point) {
             // A ValidationError is a ParseError, so main prints it with the usage line and
             // returns 2.
             throw CLI::ValidationError(name, "takes a point X,Y in pixels, not \"" + text + "\"");
           }
           // Both options append to the same list, which is what preserves their order relative to
           // each other.
           opt.choices.push_back({point->first, point->second, verb});
         },
         help)
      ->type_name("X,Y")
      ->trigger_on_parse();  // each one as it comes, so both options keep their order
}

enum class Command { make, export_files };

// Translates the option's keyword into the mode name that process() and crop_rule take. Both
// callers must use this same translation, or the check of the points would assume another crop
// than the run. A key other than the first three gives the desktop mode.
std::string size_mode_name(const std::string& key) {
  if (key == "unchanged")
    return "Unchanged";
  if (key == "ui")
    return "UI Icon";
  if (key == "tooltip")
    return "Tooltip Icon";
  return "Desktop Icon";
}

// Turns the value of --set into the sets to write. A name that matches no set gives an empty list,
// so the values allowed by --set must agree with icon_set_name.
std::vector<IconSet> chosen_sets(const std::string& name) {
  if (name == "all") {
    return {std::begin(glimmora::imaging::ALL_ICON_SETS),
            std::end(glimmora::imaging::ALL_ICON_SETS)};
  }
  for (const IconSet set : glimmora::imaging::ALL_ICON_SETS) {
    if (glimmora::imaging::icon_set_name(set) == name) {
      return {set};
    }
  }
  return {};
}

// An application name becomes a file name in the output folder: one path component, no folder.
CLI::Validator icon_set_name_check() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        // The length of 2 is needed because the literal contains a NUL character, at which a plain
        // string constructor would stop. An empty return below means that the name is accepted.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
          return "a name without '/', not empty, '.' or '..'";
        }
        return {};
      },
      "NAME");
}

// Called once for each subcommand with the same Options, so make and export fill the same fields.
// The range and membership checks here are what later code relies on when it converts the strings
// and turns the picture.
void add_shared_options(CLI::App& cmd, Options& opt) {
  cmd.add_option("INPUT", opt.inputs, "Image files to turn into icons")->required();
  cmd.add_option("--out-dir", opt.out_dir,
                 "Folder for the output files, created when missing (default: each INPUT's)");
  cmd.add_option("-j,--jobs", opt.jobs, "Pictures made at a time (default: the number of cores)")
      ->check(CLI::PositiveNumber);
  cmd.add_option("--size-mode", opt.size_mode,
                 "Target size: unchanged (crop and trim only), desktop (256x256), ui (48x48) or "
                 "tooltip (24x24)")
      ->check(CLI::IsMember({"unchanged", "desktop", "ui", "tooltip"}))
      ->capture_default_str();
  cmd.add_option("--crop", opt.crop, "Crop amount in per cent, 0 to 50")
      ->check(CLI::Range(0.0, 50.0))
      ->capture_default_str();
  cmd.add_option("--tolerance", opt.tolerance,
                 "Near-white removal tolerance, 0 to 200 (higher removes more)")
      ->check(CLI::Range(0.0, 200.0))
      ->capture_default_str();
  cmd.add_option(
         "--background", opt.background,
         "Remove near-white everywhere (all) or only the background connected to the border "
         "(border: white enclosed by the subject stays, also inside an \"O\")")
      ->check(CLI::IsMember({"all", "border"}))
      ->capture_default_str();
  cmd.add_option("--edges", opt.edges,
                 "Cut the background off hard, or smooth the edges by un-mixing them from the "
                 "background colour")
      ->check(CLI::IsMember({"hard", "smooth"}))
      ->capture_default_str();
  // Only multiples of 90 may pass, since the picture is turned in steps of 90 until the angle is
  // reached.
  cmd.add_option("--rotate", opt.rotate, "Turn clockwise by 90, 180 or 270 degrees first")
      ->check(CLI::IsMember({90, 180, 270}));
  cmd.add_flag("--flip-h", opt.flip_h, "Mirror left to right (after rotating)");
  cmd.add_flag("--flip-v", opt.flip_v, "Mirror top to bottom (after rotating and --flip-h)");
  add_choice_option(cmd, opt, "--remove-at", glimmora::ChoiceVerb::remove,
                    "Remove the white region at pixel X,Y of the input (as it is stored, before "
                    "--rotate and --crop), also white enclosed by the subject; repeatable, "
                    "applied in order with --keep-at");
  add_choice_option(cmd, opt, "--keep-at", glimmora::ChoiceVerb::keep,
                    "Keep the white region at pixel X,Y of the input as part of the subject; "
                    "repeatable, applied in order with --remove-at");
}

// Why a --remove-at or --keep-at point of `input` chooses nothing: outside the picture, cut off
// by the crop, or on a pixel that is not near-white; none when every point picks a region.
std::optional<std::string> choice_problem(const Options& opt, const std::string& input) {
  // Decodes the input in full to look at its pixels; the run decodes it again.
  glimmora::imaging::Image picture;
  try {
    picture = glimmora::imaging::decode_file(input);
  } catch (const std::exception&) {
    return std::nullopt;  // the run reports it as it reports any input it cannot open
  }
  // Repeats the turns and flips in the order run_one applies them, but only on the coordinates.
  // The decoded picture itself stays as stored, which is how the user counts pixels.
  glimmora::Orientation orientation(picture.width(), picture.height());
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    orientation = orientation.rotated_90();
  }
  if (opt.flip_h)
    orientation = orientation.mirrored_left_right();
  if (opt.flip_v)
    orientation = orientation.mirrored_top_bottom();
  // Cropping follows turning, so the crop is computed from the turned size: a 300 x 200 picture
  // turned by 90 degrees is cropped as 200 x 300.
  const auto crop = glimmora::imaging::crop_rule(orientation.width(), orientation.height(),
                                                 opt.crop, size_mode_name(opt.size_mode));
  for (const glimmora::RemovalChoice& c : opt.choices) {
    const std::string point =
        std::string(c.verb == glimmora::ChoiceVerb::keep ? "--keep-at " : "--remove-at ") +
        std::to_string(c.x) + "," + std::to_string(c.y);
    // Must come before the pixel is read below, as the point may lie anywhere. Valid columns run
    // from 0 to width - 1, so x = 300 is outside a picture 300 wide.
    if (c.x < 0 || c.y < 0 || c.x >= picture.width() || c.y >= picture.height()) {
      return point + " is outside the " + std::to_string(picture.width()) + " x " +
             std::to_string(picture.height()) + " picture";
    }
    const auto [wx, wy] = orientation.to_working(c.x, c.y);
    // The right and bottom edges are exclusive: with left 10 and right 90, columns 10 to 89
    // remain. Without a crop rectangle no point is cut off.
    if (crop && (wx < crop->left || wy < crop->top || wx >= crop->right || wy >= crop->bottom)) {
      return point + " is cut off by --crop";
    }
    const std::uint8_t* px = picture.pixel(c.x, c.y);
    // Compares squared distances; one equal to the limit still counts as near-white.
    if (glimmora::imaging::detail::distance_to_white_squared(px) >
        glimmora::imaging::detail::white_limit(opt.tolerance)) {
      std::ostringstream tolerance;
      // Streamed rather than passed to std::to_string, which would show 30 as 30.000000.
      tolerance << opt.tolerance;
      return point + " is on a pixel that is not near-white (" + std::to_string(px[0]) + ", " +
             std::to_string(px[1]) + ", " + std::to_string(px[2]) + ") for tolerance " +
             tolerance.str();
    }
  }
  return std::nullopt;
}

// What one input writes, known before anything runs.
struct Plan {
  std::string input;
  ExportTarget target;
  // What the clash check compares. For make, run_one writes to the first entry; for export it
  // passes target on instead, so this list must name the same files as the export functions write.
  std::vector<fs::path> outputs;
};

// Works out the paths without writing anything, so that run can refuse the whole command before
// the first file is made.
Plan plan_for(Command command, const Options& opt, const std::string& input) {
  Plan plan{input, ExportTarget::beside(input), {}};
  // Replaces the folder only; the base name still comes from the input unless --name is given.
  if (!opt.out_dir.empty()) {
    plan.target.folder = opt.out_dir;
  }
  if (!opt.name.empty()) {
    plan.target.base_name = opt.name;
  }
  if (command == Command::make) {
    // An explicit -o is used as it stands, without the output folder. Otherwise folder "icons" and
    // base name "cat" give icons/cat_icon.png.
    plan.outputs.push_back(opt.output.empty()
                               ? plan.target.folder / (plan.target.base_name + "_icon.png")
                               : fs::path(opt.output));
  } else if (opt.set.empty()) {
    for (const std::string& path : glimmora::export_paths(plan.target)) {
      plan.outputs.emplace_back(path);
    }
  } else {
    for (const IconSet set : chosen_sets(opt.set)) {
      for (const fs::path& relative :
           glimmora::imaging::icon_set_paths(set, plan.target.base_name)) {
        plan.outputs.push_back(plan.target.folder / relative);
      }
    }
  }
  return plan;
}

// The first output that two inputs share, as a message; none when every output is distinct.
std::optional<std::string> find_clash(const std::vector<Plan>& plans) {
  // Maps each output path to the index of the first plan that writes it.
  std::map<fs::path, std::size_t> owner;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    for (const fs::path& out : plans[i].outputs) {
      std::error_code ec;
      // Resolves links and dots in the part of the path that exists, so that two spellings of one
      // file, such as a.png and x/../a.png, get the same key even before the file exists.
      fs::path key = fs::weakly_canonical(fs::absolute(out, ec), ec);
      if (ec) {
        key = fs::absolute(out).lexically_normal();
      }
      const auto [it, fresh] = owner.emplace(key, i);
      // emplace keeps the first owner, so the message names the earlier input first. One plan
      // repeating its own path is no clash, but the same input given twice is, since its two plans
      // have different indexes.
      if (!fresh && it->second != i) {
        return plans[it->second].input + " and " + plans[i].input + " would both write " +
               out.string();
      }
    }
  }
  return std::nullopt;
}

// "180 px for the 512 and 1024 px entries"
std::string enlargement_text(int from, const std::vector<int>& sizes) {
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) {
      // The last size is joined with "and", the others with commas: 256, 512 and 1024.
      list += i + 1 == sizes.size() ? " and " : ", ";
    }
    list += std::to_string(sizes[i]);
  }
  return "enlarged from " + std::to_string(from) + " px for the " + list +
         (sizes.size() == 1 ? " px entry" : " px entries");
}

// A report's text on one line: its lines joined, blank lines dropped.
std::string one_line(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    if (!out.empty()) {
      // A line that already ends in a colon gets only a space, so "Could not save:" followed by
      // "disk full" reads "Could not save: disk full", and other lines are joined with a colon.
      out += out.back() == ':' ? " " : ": ";
    }
    out += line;
  }
  return out;
}

// Everything written to the terminal goes through here, so that lines from parallel pictures
// never mix and the progress line is cleared before anything else is printed.
class Console {
 public:
  Console(std::size_t total, bool show_progress)
      : total_(total), progress_(show_progress), start_(std::chrono::steady_clock::now()) {}

  void error_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_progress();
    std::cerr << line << '\n';
    // Redrawn under the same lock, so no other thread's output can fall between the message and
    // the progress line.
    draw_progress();
  }
  // Takes a whole list under one lock, so the paths from one call stay together in the output.
  void paths(const std::vector<std::string>& written) {
    std::lock_guard lock(mutex_);
    clear_progress();
    for (const std::string& path : written) {
      std::cout << path << '\n';
    }
    // Paths go to standard output and the progress line to standard error. Flushing here puts the
    // paths on a shared terminal before the line is redrawn.
    std::cout.flush();
    draw_progress();
  }
  void started(const std::string& name) {
    std::lock_guard lock(mutex_);
    // With several workers this is the picture started last, not the only one running.
    current_ = name;
    draw_progress();
  }
  void finished(bool ok) {
    std::lock_guard lock(mutex_);
    ++done_;
    // done_ counts failures too, so the summary subtracts failed_ from it: 10 finished with 2
    // failed shows 8 done.
    failed_ += ok ? 0 : 1;
    draw_progress();
  }
  void summary() {
    std::lock_guard lock(mutex_);
    clear_progress();
    std::cerr << "glimmora-cli: " << total_ << " pictures, " << done_ - failed_ << " done, "
              << failed_ << " failed, " << seconds() << " s\n";
  }
  // Reads without the lock, so it is for use after the workers have been joined, as run does.
  int failed() const { return failed_; }

 private:
  std::string seconds() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", elapsed.count());
    return text;
  }
  // Returns to the start of the line and erases to its end. Without a progress line nothing is
  // sent, which keeps escape codes out of a redirected standard error. The caller holds mutex_.
  void clear_progress() {
    if (progress_) {
      std::cerr << "\r\033[K";
    }
  }
  void draw_progress() {
    if (progress_) {
      // Ends without a newline so that the next clear can erase it, and therefore needs the
      // explicit flush. The caller holds mutex_, which is not recursive.
      std::cerr << "\r\033[K" << done_ << "/" << total_ << "  " << current_ << "  " << seconds()
                << " s" << std::flush;
    }
  }

  std::mutex mutex_;
  std::size_t total_;
  bool progress_;
  std::chrono::steady_clock::time_point start_;
  std::size_t done_ = 0;
  int failed_ = 0;
  std::string current_;
};

// Collects a picture's reports: with one input they go to standard error as the window's texts
// ("title: text"); with many, the first becomes the picture's one failure line.
class JobBox : public glimmora::ErrorBox {
 public:
  JobBox(Console& console, bool whole_reports) : console_(console), whole_(whole_reports) {}
  bool show_error_box(const std::string& title, const std::string& text) override {
    if (whole_) {
      console_.error_line(title + ": " + text);
    } else if (first_.empty()) {
      first_ = one_line(text);
    }
    return true;
  }
  const std::string& first() const { return first_; }

 private:
  // Held by reference: the console must outlive the box.
  Console& console_;
  bool whole_;
  std::string first_;
};

// Makes one picture and writes its files; false when anything failed (reported).
bool run_one(Command command, const Options& opt, const Plan& plan, ErrorHandler& reporter,
             Console& console) {
  VeskelProcessor proc(reporter);
  if (!proc.load_image(plan.input)) {
    return false;
  }
  // An angle of 270 makes three quarter turns, and 0 makes none. The flips come after the turns
  // because the two do not commute, and choice_problem relies on this order.
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    proc.rotate_90();
  }
  if (opt.flip_h)
    proc.flip_horizontal();
  if (opt.flip_v)
    proc.flip_vertical();
  try {
    // The conversions are inside the try because value() throws when a name is unknown.
    const glimmora::RemovalOptions removal{
        glimmora::imaging::background_from_string(opt.background).value(),
        glimmora::imaging::edges_from_string(opt.edges).value(), opt.choices};
    (void)proc.process(opt.crop, size_mode_name(opt.size_mode), opt.tolerance, removal);
  } catch (const std::exception& e) {
    reporter.show_error("Task Failed", "Error in process", &e);
    return false;
  }

  if (command == Command::make) {
    const fs::path& out = plan.outputs.front();
    try {
      // The PNG is encoded in full before the write is called, so a failed encoding leaves an
      // existing output file untouched.
      glimmora::imaging::write_file_atomically(
          out, glimmora::imaging::encode_png(*proc.processed_image()));
    } catch (const std::exception& e) {
      reporter.show_error("Save Failed", "Could not save the image", &e);
      return false;
    }
    // Reached only after the write returned, so a printed path stands for a finished file.
    console.paths({out.string()});
    return true;
  }
  if (opt.set.empty()) {
    const auto paths = proc.save_all_sizes_to(plan.target);
    if (paths) {
      console.paths(*paths);
    }
    return paths.has_value();
  }
  for (const IconSet set : chosen_sets(opt.set)) {
    const auto written = proc.export_icon_set(set, plan.target);
    if (!written) {
      // Stops at the first set that fails. Sets finished before it stay on disk and their paths
      // have already been printed.
      return false;
    }
    console.paths(written->paths);
    // Enlargement is told on standard error but does not make the picture fail.
    if (!written->enlarged_sizes.empty()) {
      console.error_line("glimmora-cli: " + plan.input + ": " +
                         std::string(glimmora::imaging::icon_set_name(set)) + ": " +
                         enlargement_text(written->longer_side, written->enlarged_sizes));
    }
  }
  return true;
}

// Runs the command in two phases. The checks for clashing outputs and for points that pick nothing
// cover every input before any picture is made and return 2; then the workers run, and one failed
// input makes the result 1 without stopping the others.
int run(Command command, const Options& opt) {
  std::vector<Plan> plans;
  for (const std::string& input : opt.inputs) {
    plans.push_back(plan_for(command, opt, input));
  }
  if (const auto clash = find_clash(plans)) {
    std::cerr << "glimmora-cli: " << *clash << "; nothing was written\n";
    return 2;
  }
  // A point that would choose nothing is a mistake in the command: nothing is written then.
  if (!opt.choices.empty()) {
    for (const Plan& plan : plans) {
      if (const auto problem = choice_problem(opt, plan.input)) {
        std::cerr << "glimmora-cli: " << plan.input << ": " << *problem
                  << "; nothing was written\n";
        return 2;
      }
    }
  }
  if (!opt.out_dir.empty()) {
    std::error_code ec;
    fs::create_directories(opt.out_dir, ec);
    // Tests the result as well as the error code, since a path that exists as something other than
    // a folder need not set the code; the message then has its own text.
    if (ec || !fs::is_directory(opt.out_dir)) {
      std::cerr << "glimmora-cli: cannot create the folder " << opt.out_dir << ": "
                << (ec ? ec.message() : "a file of that name is in the way") << '\n';
      return 1;
    }
  }

  // A single input gets its reports in full, with no progress line or summary.
  const bool single = plans.size() == 1;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // More workers than inputs would have nothing to do. INPUT is required, so there is at least one
  // plan and the division below is never by zero.
  const int jobs = std::min<int>(opt.jobs > 0 ? opt.jobs : cores, static_cast<int>(plans.size()));
  // The pictures running side by side share the cores between their own threads.
  glimmora::imaging::set_threads_per_image(std::max(1, cores / jobs));

  Console console(plans.size(), !single && ::isatty(STDERR_FILENO) == 1);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment hands each index to exactly one worker, so a free worker takes the next
    // input and no fixed division of the list is needed.
    for (std::size_t i = next++; i < plans.size(); i = next++) {
      console.started(fs::path(plans[i].input).filename().string());
      // Each picture has its own box and reporter, so reports from parallel pictures are kept
      // apart. The box is declared before the reporter that points to it and is thus destroyed
      // after it.
      JobBox box(console, single);
      ErrorHandler reporter;
      reporter.set_error_box(&box);
      bool ok = false;
      try {
        ok = run_one(command, opt, plans[i], reporter, console);
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so it is turned
        // into this picture's failure here.
        reporter.show_error("Failed", "Unexpected failure", &e);
      }
      // A single input has already shown its reports through the box.
      if (!ok && !single) {
        console.error_line("glimmora-cli: " + plans[i].input + ": " + box.first());
      }
      console.finished(ok);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works as well: 4 jobs make 3 extra threads.
  for (int j = 1; j < jobs; ++j) {
    pool.emplace_back(worker);
  }
  worker();
  for (std::thread& t : pool) {
    // The joins come before the summary and the exit status, which need the final counts.
    t.join();
  }
  if (!single) {
    console.summary();
  }
  return console.failed() > 0 ? 1 : 0;
}

}  // namespace

// Parses the arguments, settles help, version and usage errors, and only then starts the imaging
// code and run().
int main(int argc, char** argv) {
  CLI::App app{"Glimmora's icon maker for scripts: crop, remove a white background, trim, fit."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("glimmora-cli ") + GLIMMORA_VERSION);
  // Declared before the subcommands that keep references to its fields, and shared by both;
  // exactly one subcommand is accepted, so their values cannot mix.
  Options opt;
  CLI::App* make_cmd = app.add_subcommand("make", "Write each processed icon as one PNG file");
  add_shared_options(*make_cmd, opt);
  make_cmd->add_option("-o,--output", opt.output,
                       "Output PNG for a single INPUT (default: its base name + _icon.png)");
  CLI::App* export_cmd = app.add_subcommand(
      "export",
      "Write NAME_desktop.ico (256 px), NAME_ui.png (48 px) and NAME_tooltip.png (24 px), or "
      "an icon set");
  add_shared_options(*export_cmd, opt);
  // These two options exist for export only. With make, set and name stay empty, and plan_for then
  // uses the input's base name.
  export_cmd
      ->add_option("--set", opt.set,
                   "Icon set instead of the three files: windows (NAME.ico, 16-256 px), macos "
                   "(NAME.icns), linux (hicolor/NxN/apps/NAME.png), web (web/: favicon, touch "
                   "and manifest icons, site.webmanifest) or all")
      ->check(CLI::IsMember({"windows", "macos", "linux", "web", "all"}));
  export_cmd
      ->add_option("--name", opt.name,
                   "Application name used in the set's file names and the web manifest "
                   "(default: INPUT's base name)")
      ->needs("--set")
      ->check(icon_set_name_check());

  try {
    app.parse(argc, argv);
    // Checked after parsing, when the number of inputs is known; throwing sends it through the
    // same usage error path as CLI11's own checks.
    if (!opt.output.empty() && opt.inputs.size() > 1) {
      throw CLI::ValidationError("-o,--output", "names one file: give one INPUT, or --out-dir");
    }
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors too, so their handlers must stand before the
    // general one. exit() prints the text and gives the status for success.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "glimmora-cli: " << e.what() << '\n' << kUsage;
    // Returned in place of CLI11's own error codes, so that usage errors have a single status.
    return 2;
  }

  // Runs after parsing, so help, version and usage errors return without it, and before run, which
  // decodes pictures.
  glimmora::imaging::init_imaging(argv[0]);
  return run(make_cmd->parsed() ? Command::make : Command::export_files, opt);
}
