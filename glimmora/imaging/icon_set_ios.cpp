// The iOS set: Xcode's asset catalogue of opaque icons.
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/icon_set_builder.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

// The pixel sizes of the iOS catalogue's files, largest first, each once.
std::vector<int> ios_pixel_sizes() {
  std::vector<int> sizes;
  for (const IosIcon& icon : IOS_ICONS) {
    sizes.push_back(icon.pixels);
  }
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

const std::filesystem::path kIosCatalogue = std::filesystem::path("ios") / "AppIcon.appiconset";

std::string ios_file_name(int pixels) {
  return "Icon-" + std::to_string(pixels) + ".png";
}

// Xcode's Contents.json: the single 1024 px icon that current Xcode makes every size from, then
// the classic entries for each device, size and scale.
std::string ios_contents_json() {
  std::string json = "{\n  \"images\" : [\n";
  json += "    {\n      \"filename\" : \"" + ios_file_name(IOS_SINGLE_SIZE) +
          "\",\n      \"idiom\" : \"universal\",\n      \"platform\" : \"ios\",\n"
          "      \"size\" : \"1024x1024\"\n    }";
  for (const IosIcon& icon : IOS_ICONS) {
    json += ",\n    {\n      \"filename\" : \"" + ios_file_name(icon.pixels) +
            "\",\n      \"idiom\" : \"" + icon.idiom + "\",\n      \"scale\" : \"" +
            std::to_string(icon.scale) + "x\",\n      \"size\" : \"" + icon.size + "\"\n    }";
  }
  json += "\n  ],\n  \"info\" : {\n    \"author\" : \"xcode\",\n    \"version\" : 1\n  }\n}\n";
  return json;
}

}  // namespace

std::vector<std::filesystem::path> ios_paths() {
  std::vector<std::filesystem::path> paths;
  for (const int pixels : ios_pixel_sizes()) {
    paths.push_back(kIosCatalogue / ios_file_name(pixels));
  }
  paths.push_back(kIosCatalogue / "Contents.json");
  return paths;
}

// Every file opaque: iOS fills transparency with black.
void add_ios(SetBuilder& set) {
  prepare(set, IconSet::ios);
  const IconSource& source = set.source();
  const std::vector<int> sizes = ios_pixel_sizes();
  std::vector<std::vector<std::uint8_t>> files(sizes.size());
  run_jobs(sizes.size(), [&](std::size_t i) {
    files[i] = encode_png(flatten_on(source.square(sizes[i]), source.framing().backdrop()));
  });
  const std::vector<std::filesystem::path> paths = ios_paths();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    set.note_size(sizes[i], sizes[i]);
    set.add(paths[i], std::move(files[i]));
  }
  const std::string contents = ios_contents_json();
  set.add(paths.back(), std::vector<std::uint8_t>(contents.begin(), contents.end()));
  note_backdrop(source, set.files(), "iOS icons");
}

}  // namespace glimmora::imaging::detail
