// glimmora-cli's command line: every option, its check and its message, in one place.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::cli {

// The input and the output name that stand for standard input and standard output.
inline constexpr const char* STANDARD_STREAM = "-";

// The most pictures -j lets run at a time.
inline constexpr int MAX_JOBS = 256;

enum class Command { make, export_files };

enum class Verbosity {
  quiet,    // failures only
  normal,   // the written paths, a progress line on a terminal, a summary for many inputs
  verbose,  // also each step of each picture with its time
};

struct Options {
  Command command = Command::make;
  std::vector<std::string> inputs;
  std::string output;   // make's -o; STANDARD_STREAM: the PNG goes to standard output
  std::string out_dir;  // empty: each input's folder
  std::string set;      // empty: the three export files
  std::string name;     // --name: the application name in a set's file names; empty: INPUT's stem
  int jobs = 0;         // 0: one per core
  imaging::SizeMode size_mode = imaging::SizeMode::desktop_icon;
  double crop = 0.0;
  double tolerance = 0.0;
  int rotate = 0;
  bool flip_h = false;
  bool flip_v = false;
  std::string background = "all";
  std::string edges = "hard";
  std::string shadows = "keep";
  Verbosity verbosity = Verbosity::normal;
  // --margin, --plate and --plate-colour: the default adds neither margin nor plate.
  imaging::Framing framing;
  // --remove-at and --keep-at in the order given, in the input's own pixel coordinates.
  std::vector<imaging::RemovalChoice> choices;
};

// What the command line asks for: options to run with, or an exit status when it was answered
// already (help, version) or refused (a usage error, its message written to `err`).
struct Arguments {
  std::optional<Options> options;
  int exit_code = 0;
};

// What --version prints: the program and its version, the copyright, the licence and that there
// is no warranty, as GNU programs say it.
std::string version_text();

// Reads argv. Help and the version go to `out`; usage errors to `err` as
// "glimmora-cli: what is wrong" and a usage line, with exit status 2.
Arguments parse_arguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace glimmora::cli
