#include "cli/make_picture.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include "cli/choice_check.h"
#include "cli/failure.h"
#include "cli/streams.h"
#include "cli/turns.h"
#include "glimmora/catch_error.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/veskel.h"

namespace glimmora::cli {

namespace {

namespace fs = std::filesystem;

// "180 px for the 512 and 1024 px entries"
std::string enlargement_text(int from, const std::vector<int>& sizes) {
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) {
      list += i + 1 == sizes.size() ? " and " : ", ";
    }
    list += std::to_string(sizes[i]);
  }
  return "enlarged from " + std::to_string(from) + " px for the " + list +
         (sizes.size() == 1 ? " px entry" : " px entries");
}

// A text on one line: its lines joined, blank lines dropped.
std::string one_line(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += out.back() == ':' ? " " : ": ";
    }
    out += line;
  }
  return out;
}

// Keeps the first report of the processor's export (the window would show it in a box) as the
// reason of the picture's failure line: its message and the failure's own text, without the
// failure's type name.
class ReportCatcher : public ErrorBox {
 public:
  bool show_error_box(const std::string&, const std::string& text) override {
    if (!reason_.empty()) {
      return true;
    }
    reason_ = one_line(text.substr(0, text.find("\n\n")));
    // The processor reports from inside its handler, so the failure is still at hand.
    if (const std::exception_ptr failure = std::current_exception()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        reason_ += std::string(": ") + e.what();
      } catch (...) {
      }
    }
    return true;
  }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The input's picture, decoded, with its choices checked. An SVG document comes with its vector,
// so that each size of a set is rendered from it.
imaging::Picture read_picture(const Options& opt, const Job& job, Console& console) {
  console.stage(Stage::reading);
  const Clock::time_point since = Clock::now();
  imaging::Picture decoded = [&] {
    try {
      return imaging::decode_picture(job.source);
    } catch (const imaging::ImagingError& e) {
      throw Failure(e.what());
    }
  }();
  console.step(job.plan.input,
               "read " + std::to_string(decoded.image.width()) + " x " +
                   std::to_string(decoded.image.height()) + " pixels",
               since);
  if (!opt.choices.empty()) {
    if (const auto problem = choice_problem(opt, decoded.image)) {
      throw ChoiceProblem(*problem);
    }
  }
  return decoded;
}

// The icon of `decoded` made by `proc` with the options' turns and settings.
imaging::Image processed_icon(const Options& opt, imaging::Picture decoded,
                              const std::string& input, VeskelProcessor& proc) {
  proc.adopt_picture(std::move(decoded), input);
  apply_turns(opt, proc);
  RemovalOptions removal{imaging::background_from_string(opt.background).value(),
                         imaging::edges_from_string(opt.edges).value(), opt.choices};
  removal.shadows = imaging::shadows_from_string(opt.shadows).value();
  try {
    return proc.process(opt.crop, opt.size_mode, opt.tolerance, removal, opt.framing);
  } catch (const std::exception& e) {
    throw Failure(std::string("cannot make the icon: ") + e.what());
  }
}

void write_png_file(const imaging::Image& icon, const fs::path& out,
                    std::vector<std::string>& written) {
  const std::vector<std::uint8_t> png = imaging::encode_png(icon);
  try {
    write_file_atomically(out, png);
  } catch (const std::exception& e) {
    throw Failure(e.what());
  }
  written.push_back(out.string());
}

// Every chosen set into the job's target, its notes on the console.
void write_icon_sets(const Options& opt, const Job& job, VeskelProcessor& proc,
                     const ReportCatcher& catcher, Console& console,
                     std::vector<std::string>& written) {
  const std::string& input = job.plan.input;
  const std::vector<imaging::IconSet> sets = chosen_sets(opt.set);
  try {
    // Every entry of every set at once, so that the threads share all the encoding.
    if (const auto source = proc.icon_source()) {
      imaging::prepare_icon_sets(*source, sets);
    }
  } catch (const std::exception&) {
    // The export below meets the same failure and reports it.
  }
  for (const imaging::IconSet set : sets) {
    const auto files = proc.export_icon_set(set, job.plan.target);
    if (!files) {
      throw Failure(catcher.reason());  // the sets written before this one stay
    }
    written.insert(written.end(), files->paths.begin(), files->paths.end());
    for (const std::string& note : files->notes) {
      console.note_line("glimmora-cli: " + input + ": " + note);
    }
    if (!files->enlarged_sizes.empty() && opt.verbosity != Verbosity::quiet) {
      console.error_line("glimmora-cli: " + input + ": " +
                         std::string(imaging::icon_set_name(set)) + ": " +
                         enlargement_text(files->longer_side, files->enlarged_sizes));
    }
  }
}

}  // namespace

void make_picture(const Options& opt, const Job& job, Console& console,
                  std::vector<std::string>& written) {
  const std::string& input = job.plan.input;
  imaging::Picture decoded = read_picture(opt, job, console);

  console.stage(Stage::making);
  Clock::time_point since = Clock::now();
  ErrorHandler reporter;
  ReportCatcher catcher;
  reporter.set_error_box(&catcher);
  VeskelProcessor proc(reporter);
  const imaging::Image icon = processed_icon(opt, std::move(decoded), input, proc);
  console.step(
      input,
      "made a " + std::to_string(icon.width()) + " x " + std::to_string(icon.height()) + " icon",
      since);

  console.stage(Stage::writing);
  since = Clock::now();
  if (opt.command == Command::make && job.plan.outputs.empty()) {
    write_standard_output(imaging::encode_png(icon));
    console.step(input, "wrote standard output", since);
    return;
  }
  if (opt.command == Command::make) {
    write_png_file(icon, job.plan.outputs.front(), written);
  } else if (opt.set.empty()) {
    const auto paths = proc.save_all_sizes_to(job.plan.target);
    if (!paths) {
      throw Failure(catcher.reason());
    }
    written = *paths;
  } else {
    write_icon_sets(opt, job, proc, catcher, console, written);
  }
  console.step(
      input, "wrote " + std::to_string(written.size()) + (written.size() == 1 ? " file" : " files"),
      since);
}

}  // namespace glimmora::cli
