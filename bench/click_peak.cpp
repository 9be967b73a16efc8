// Peak memory of the window's work on the benchmarks' 4096 x 4096 reference photo: the photo
// loaded, an icon made with one option pair, a look-up under the pointer and two clicks, each
// remade with one more choice. Prints the peak resident size against the photo's RGBA size:
//   build/bench/glimmora_click_peak <border 0|1> <smooth 0|1>
// Run once per option pair, as each run's peak is the process's own.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "bench/reference_photo.h"
#include "glimmora/catch_error.h"
#include "glimmora/veskel.h"

int main(int argc, char** argv) {
  using namespace glimmora;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <border 0|1> <smooth 0|1>\n", argv[0]);
    return 2;
  }
  const RemovalOptions make{std::atoi(argv[1]) != 0 ? Background::border : Background::all,
                            std::atoi(argv[2]) != 0 ? Edges::smooth : Edges::hard};
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  proc.adopt_image(bench::reference_photo(), "photo.png");
  RemovalOptions click = make;
  (void)proc.process(0.0, SizeMode::desktop_icon, std::nullopt, click);
  // The white border at the icon's corner, then the same point flipped back.
  for (const ChoiceVerb verb : {ChoiceVerb::keep, ChoiceVerb::remove}) {
    const std::optional<RegionHit> hit = proc.region_at_icon(0, 0);
    click.choices.push_back(hit ? hit->choice : RemovalChoice{20, 20, verb});
    (void)VeskelProcessor::preview_image(
        proc.process(0.0, SizeMode::desktop_icon, std::nullopt, click));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double rgba_mb =
      bench::kReferenceSide * static_cast<double>(bench::kReferenceSide) * 4 / 1e6;
  const double peak_mb = usage.ru_maxrss / 1e3;
  std::printf("%s/%s peak %.1f MB, photo RGBA %.1f MB, ratio %.2f\n",
              std::string(imaging::to_string(make.background)).c_str(),
              std::string(imaging::to_string(make.edges)).c_str(), peak_mb, rgba_mb,
              peak_mb / rgba_mb);
  return 0;
}
