#include "glimmora/veskel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/transform.h"

namespace glimmora {

VeskelProcessor processor(error_handler);

Orientation Orientation::rotated_90() const {
  // A quarter turn clockwise takes working (u, v) of a width x height image to (height - 1 - v, u).
  Orientation o = *this;
  o.xx_ = -yx_;
  o.xy_ = -yy_;
  o.tx_ = height_ - 1 - ty_;
  o.yx_ = xx_;
  o.yy_ = xy_;
  o.ty_ = tx_;
  o.width_ = height_;
  o.height_ = width_;
  return o;
}

Orientation Orientation::mirrored_left_right() const {
  Orientation o = *this;
  o.xx_ = -xx_;
  o.xy_ = -xy_;
  o.tx_ = width_ - 1 - tx_;
  return o;
}

Orientation Orientation::mirrored_top_bottom() const {
  Orientation o = *this;
  o.yx_ = -yx_;
  o.yy_ = -yy_;
  o.ty_ = height_ - 1 - ty_;
  return o;
}

std::pair<int, int> Orientation::to_working(int x, int y) const {
  return {xx_ * x + xy_ * y + tx_, yx_ * x + yy_ * y + ty_};
}

std::pair<int, int> Orientation::to_source(int x, int y) const {
  const int u = x - tx_;
  const int v = y - ty_;
  return {xx_ * u + yx_ * v, xy_ * u + yy_ * v};
}

imaging::IconSettings ProcessSettings::on_working(const Orientation& orientation) const {
  imaging::IconSettings on_working{crop_percent, size_mode, tolerance, removal};
  on_working.framing = framing;
  for (RemovalChoice& choice : on_working.removal.choices) {
    std::tie(choice.x, choice.y) = orientation.to_working(choice.x, choice.y);
  }
  return on_working;
}

std::string base_name_without_extension(std::string_view path) {
  return std::filesystem::path(path).stem().string();
}

ExportTarget ExportTarget::beside(std::string_view source_path) {
  return {std::filesystem::path(source_path).parent_path(),
          base_name_without_extension(source_path)};
}

std::vector<std::string> export_paths(const ExportTarget& target) {
  std::vector<std::string> paths;
  for (const ExportRow& row : EXPORT_TABLE) {
    paths.push_back((target.folder / (target.base_name + std::string(row.suffix))).string());
  }
  return paths;
}

// What the last make leaves for region_at_icon: the cropped picture (a view of the working
// image), where the icon's pixels come from, what the removal did, and how regions grow.
struct VeskelProcessor::RegionContext {
  Image cropped;
  imaging::IconTrace trace;
  imaging::RegionRule rule;
  Orientation orientation;
};

// The region region_at_icon found last and its overlay, so that pointer motion within one region
// costs a look-up.
struct VeskelProcessor::RegionCache {
  std::mutex lock;
  std::shared_ptr<const RegionContext> context;
  std::vector<std::uint8_t> member;  // one byte per pixel of the cropped picture, 1 in the region
  std::vector<imaging::RegionRun> region;  // the region's runs, to clear `member` when it changes
  std::optional<imaging::RegionFinder> finder;  // on context->cropped
  Image overlay;
  bool outer = false;  // the region reaches the cropped picture's edge
};

namespace {

constexpr std::array<std::uint8_t, 4> kRegionTint{40, 120, 255, 110};
constexpr std::array<std::uint8_t, 4> kRegionOutline{0, 50, 170, 255};

// The overlay of the region marked in `member` for an icon made as `trace` says: the icon pixels
// that show a pixel of the region tinted, those of them beside one that does not outlined.
Image region_overlay(const imaging::IconTrace& trace, const std::vector<std::uint8_t>& member,
                     int cropped_width) {
  const Box& placed = trace.placed;
  const Box& content = trace.content;
  // The cropped picture's column and row behind each icon column and row within `placed`.
  std::vector<int> column(static_cast<std::size_t>(placed.width()));
  for (int i = 0; i < placed.width(); ++i) {
    column[static_cast<std::size_t>(i)] =
        content.left + std::min(content.width() - 1,
                                static_cast<int>((i + 0.5) * content.width() / placed.width()));
  }
  std::vector<int> row(static_cast<std::size_t>(placed.height()));
  for (int i = 0; i < placed.height(); ++i) {
    row[static_cast<std::size_t>(i)] =
        content.top + std::min(content.height() - 1,
                               static_cast<int>((i + 0.5) * content.height() / placed.height()));
  }
  const int w = trace.icon.width;
  const int h = trace.icon.height;
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < placed.height(); ++y) {
    const std::size_t from = static_cast<std::size_t>(row[static_cast<std::size_t>(y)]) *
                             static_cast<std::size_t>(cropped_width);
    std::uint8_t* to = inside.data() + static_cast<std::size_t>(y + placed.top) * w + placed.left;
    for (int x = 0; x < placed.width(); ++x) {
      to[x] = member[from + static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
    }
  }
  imaging::ImageBuffer out(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* px = out.row(y);
    const std::uint8_t* in = inside.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x, px += 4) {
      if (in[x] == 0) {
        std::memset(px, 0, 4);
        continue;
      }
      const bool edge = x == 0 || x + 1 == w || y == 0 || y + 1 == h || in[x - 1] == 0 ||
                        in[x + 1] == 0 || in[x - w] == 0 || in[x + w] == 0;
      std::memcpy(px, edge ? kRegionOutline.data() : kRegionTint.data(), 4);
    }
  }
  return std::move(out).finish();
}

}  // namespace

VeskelProcessor::VeskelProcessor(ErrorHandler& reporter)
    : error_handler_(reporter), region_cache_(std::make_unique<RegionCache>()) {}

VeskelProcessor::~VeskelProcessor() = default;

void VeskelProcessor::forget_last_make() {
  region_context_.reset();
  last_process_.reset();
  icon_source_.reset();
  removal_memory_.clear();
}

std::optional<ProcessSettings> VeskelProcessor::last_settings() const {
  std::lock_guard lock(lock_);
  if (!last_process_) {
    return std::nullopt;
  }
  return last_process_->settings;
}

Orientation VeskelProcessor::orientation() const {
  return read_slot(orientation_);
}

std::optional<RegionHit> VeskelProcessor::region_at_icon(int icon_x, int icon_y) const {
  const std::shared_ptr<const RegionContext> context = read_slot(region_context_);
  if (!context) {
    return std::nullopt;
  }
  const imaging::IconTrace& trace = context->trace;
  const Box& placed = trace.placed;
  if (icon_x < placed.left || icon_y < placed.top || icon_x >= placed.right ||
      icon_y >= placed.bottom) {
    return std::nullopt;  // outside the icon, or on its padding
  }
  // The same sampling as region_overlay's, so the pixel under the pointer is in the overlay.
  const Box& content = trace.content;
  const int x = content.left +
                std::min(content.width() - 1, static_cast<int>((icon_x - placed.left + 0.5) *
                                                               content.width() / placed.width()));
  const int y =
      content.top +
      std::min(content.height() - 1,
               static_cast<int>((icon_y - placed.top + 0.5) * content.height() / placed.height()));
  const Image& cropped = context->cropped;
  if (!context->rule.near_white(cropped.pixel(x, y))) {
    return std::nullopt;
  }
  const std::size_t at = static_cast<std::size_t>(y) * cropped.width() + x;
  RegionCache& cache = *region_cache_;
  std::lock_guard lock(cache.lock);
  if (cache.context != context || cache.member[at] == 0) {
    if (cache.context != context) {
      cache.context = context;
      cache.member.assign(static_cast<std::size_t>(cropped.width()) * cropped.height(), 0);
      cache.region.clear();
      cache.finder.emplace(cropped, context->rule);
    }
    for (const imaging::RegionRun& run : cache.region) {
      std::fill_n(
          cache.member.begin() + static_cast<std::ptrdiff_t>(run.y) * cropped.width() + run.left,
          run.right - run.left, 0);
    }
    // The region a click here adds is the one shown: the click's make takes it from the memory.
    cache.region = *imaging::region_at(&removal_memory_, *cache.finder, x, y);
    for (const imaging::RegionRun& run : cache.region) {
      std::uint8_t* m = cache.member.data() + static_cast<std::size_t>(run.y) * cropped.width();
      const std::uint8_t* px = cropped.pixel(run.left, run.y);
      for (int i = run.left; i < run.right; ++i, px += 4) {
        m[i] = context->rule.near_white(px) ? 1 : 0;
      }
    }
    cache.overlay = region_overlay(trace, cache.member, cropped.width());
    cache.outer =
        std::any_of(cache.region.begin(), cache.region.end(), [&](const imaging::RegionRun& run) {
          return run.y == 0 || run.y + 1 == cropped.height() || run.left == 0 ||
                 run.right == cropped.width();
        });
  }
  // Without marks the removal of every near-white pixel ran, which spares what choices keep.
  const bool removed_now = trace.marks ? imaging::detail::RemovedRows::removes((*trace.marks)[at])
                                       : !(trace.kept && trace.kept->holds(x, y));
  const auto [source_x, source_y] =
      context->orientation.to_source(trace.crop.left + x, trace.crop.top + y);
  return RegionHit{{source_x, source_y, removed_now ? ChoiceVerb::keep : ChoiceVerb::remove},
                   cache.overlay,
                   cache.outer};
}

bool VeskelProcessor::load_image(const std::string& filepath) {
  imaging::Picture decoded;
  try {
    decoded = imaging::decode_picture(filepath);
  } catch (const std::exception&) {
    report_load_failure(filepath, std::current_exception());
    return false;
  }
  adopt_picture(std::move(decoded), filepath);
  return true;
}

void VeskelProcessor::report_load_failure(const std::string& filepath, std::exception_ptr failure) {
  error_handler_.show_error("Load Failed", "Cannot open image:\n" + filepath, failure);
}

void VeskelProcessor::adopt_image(Image decoded, const std::string& filepath) {
  adopt_picture({std::move(decoded), std::nullopt}, filepath);
}

void VeskelProcessor::adopt_picture(imaging::Picture picture, const std::string& filepath) {
  Image decoded = std::move(picture.image);
  std::optional<imaging::VectorOrigin> vector;
  if (picture.vector) {
    const double scale =
        imaging::scale_for_side(*picture.vector, std::max(decoded.width(), decoded.height()));
    vector = imaging::VectorOrigin{std::move(*picture.vector), scale, {}};
  }
  std::lock_guard lock(lock_);
  vector_ = std::move(vector);
  last_process_.reset();
  icon_source_.reset();
  // Images never change once stored, so the working image and the backup share the pixels.
  original_backup_ = decoded;
  original_image_ = std::move(decoded);
  processed_image_.reset();
  original_path_ = filepath;
  orientation_ = Orientation(original_image_->width(), original_image_->height());
  forget_last_make();
}

bool VeskelProcessor::replace_working(Image (*transform)(const Image&),
                                      Orientation (Orientation::*turn)() const,
                                      imaging::Turn vector_turn) {
  std::optional<Image> working = original_image();
  if (!working) {
    return false;
  }
  Image turned = transform(*working);
  std::lock_guard lock(lock_);
  original_image_ = std::move(turned);
  orientation_ = (orientation_.*turn)();
  processed_image_.reset();
  if (vector_) {
    vector_->turns.push_back(vector_turn);
  }
  forget_last_make();
  return true;
}

bool VeskelProcessor::rotate_90() {
  return replace_working(imaging::rotate_90_clockwise, &Orientation::rotated_90,
                         imaging::Turn::rotate_90);
}
bool VeskelProcessor::flip_horizontal() {
  return replace_working(imaging::mirror_left_right, &Orientation::mirrored_left_right,
                         imaging::Turn::flip_horizontal);
}
bool VeskelProcessor::flip_vertical() {
  return replace_working(imaging::mirror_top_bottom, &Orientation::mirrored_top_bottom,
                         imaging::Turn::flip_vertical);
}

bool VeskelProcessor::reset_to_original() {
  std::lock_guard lock(lock_);
  if (!original_backup_) {
    return false;
  }
  original_image_ = original_backup_;
  orientation_ = Orientation(original_image_->width(), original_image_->height());
  processed_image_.reset();
  if (vector_) {
    vector_->turns.clear();
  }
  forget_last_make();
  return true;
}

std::optional<Size> VeskelProcessor::_get_target_size(SizeMode size_mode) {
  return imaging::target_size(size_mode);
}

std::optional<Box> VeskelProcessor::_calculate_crop_dimensions(double crop_percent,
                                                               SizeMode size_mode) const {
  std::optional<Image> working = original_image();
  if (!working) {
    return std::nullopt;
  }
  return imaging::crop_rule(working->width(), working->height(), crop_percent, size_mode);
}

Image VeskelProcessor::preview_image(const Image& image, int max_size, PreviewSize size) {
  if (size == PreviewSize::actual) {
    return imaging::magnify_nearest(image,
                                    imaging::actual_size_scale(image.width(), image.height()));
  }
  return imaging::fit_within(image, max_size);
}

Image VeskelProcessor::process(double crop_percent, SizeMode size_mode,
                               std::optional<double> tolerance, RemovalOptions removal,
                               imaging::Framing framing) {
  std::optional<Image> working;
  std::optional<imaging::VectorOrigin> vector;
  Orientation orientation;
  {
    std::lock_guard lock(lock_);
    working = original_image_;
    vector = vector_;
    orientation = orientation_;
  }
  if (!working) {
    throw std::invalid_argument("No image loaded");
  }
  const ProcessSettings settings{crop_percent, size_mode, tolerance, std::move(removal), framing};
  // The working image is immutable: the pipeline reads it without the lock and builds new pixels.
  auto context = std::make_shared<RegionContext>();
  imaging::IconSettings icon_settings = settings.on_working(orientation);
  icon_settings.memory = &removal_memory_;
  Image result = imaging::make_icon(*working, icon_settings, &context->trace);
  context->cropped = working->view(context->trace.crop);
  context->rule = imaging::region_rule(tolerance, settings.removal.background,
                                       imaging::estimate_background(context->cropped));
  context->orientation = orientation;
  LastProcess last{*working, settings, orientation, std::move(vector)};
  std::lock_guard lock(lock_);
  if (!original_image_ || original_image_->buffer() != working->buffer()) {
    // A load or transform came while this make ran: what it left in memory is of no more use.
    removal_memory_.clear();
  }
  processed_image_ = result;
  region_context_ = std::move(context);
  last_process_ = std::move(last);
  icon_source_.reset();
  return result;
}

Image VeskelProcessor::_remove_white_background(const Image& image,
                                                std::optional<double> tolerance) {
  return imaging::remove_white_background(image, tolerance);
}

Image VeskelProcessor::_trim_to_content(const Image& image) {
  return imaging::trim_to_content(image);
}

bool VeskelProcessor::save_single(const std::filesystem::path& path) {
  std::optional<Image> processed = processed_image();
  if (!processed) {
    return false;
  }
  try {
    imaging::write_file_atomically(path, imaging::encode_png(*processed));
  } catch (const std::exception& e) {
    error_handler_.show_error("Save Failed", "Could not save the image", &e);
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> VeskelProcessor::save_all_sizes(
    const std::string& original_path) {
  if (original_path.empty()) {
    return std::nullopt;
  }
  return save_all_sizes_to(ExportTarget::beside(original_path));
}

std::shared_ptr<imaging::IconSource> VeskelProcessor::icon_source() const {
  std::optional<LastProcess> last;
  std::optional<Image> icon;
  {
    std::lock_guard lock(lock_);
    if (icon_source_ || !last_process_ || !processed_image_) {
      return icon_source_;
    }
    last = last_process_;
    icon = processed_image_;
  }
  // Made without the lock: finding the trim box reads the whole working picture.
  const imaging::IconSettings settings = last->settings.on_working(last->orientation);
  std::shared_ptr<imaging::IconSource> made =
      last->vector ? imaging::IconSource::from_vector(last->working, *last->vector, settings)
                   : imaging::IconSource::from_picture(last->working, settings, icon);
  std::lock_guard lock(lock_);
  if (last_process_ && last_process_->working.buffer() == last->working.buffer()) {
    icon_source_ = made;
  }
  return made;
}

std::shared_ptr<imaging::IconSource> VeskelProcessor::vector_icon_source() const {
  {
    std::lock_guard lock(lock_);
    if (!last_process_ || !last_process_->vector) {
      return nullptr;
    }
  }
  return icon_source();
}

std::optional<std::vector<std::string>> VeskelProcessor::save_all_sizes_to(
    const ExportTarget& target) {
  std::optional<Image> processed = processed_image();
  if (!processed) {
    return std::nullopt;
  }
  // A vector picture is rendered at each size; a raster one is fitted from the processed icon.
  bool vector = false;
  {
    std::lock_guard lock(lock_);
    vector = last_process_ && last_process_->vector;
  }
  const std::vector<std::string> paths = export_paths(target);
  std::vector<std::string> written;
  for (std::size_t i = 0; i < std::size(EXPORT_TABLE); ++i) {
    const ExportRow& row = EXPORT_TABLE[i];
    try {
      std::vector<std::uint8_t> bytes;
      if (vector) {
        const std::shared_ptr<imaging::IconSource> source = icon_source();
        bytes = row.format == ExportFormat::ico
                    ? imaging::encode_ico([&source](int side) { return source->square(side); })
                    : imaging::encode_png(source->square(row.size.width));
      } else {
        // The ICO writer fits each of its entries from the processed image itself.
        bytes = row.format == ExportFormat::ico
                    ? imaging::encode_ico(*processed)
                    : imaging::encode_png(imaging::fit_and_pad(*processed, row.size));
      }
      imaging::write_file_atomically(paths[i], bytes);
    } catch (const std::exception& e) {
      error_handler_.show_error("Save Failed", "Could not save " + std::string(row.name) + " size",
                                &e);
      return std::nullopt;
    }
    written.push_back(paths[i]);
  }
  return written;
}

std::string_view icon_set_label(imaging::IconSet set) {
  switch (set) {
    case imaging::IconSet::windows:
      return "Windows";
    case imaging::IconSet::macos:
      return "macOS";
    case imaging::IconSet::hicolor:
      return "Linux";
    case imaging::IconSet::web:
      return "Web";
    case imaging::IconSet::android:
      return "Android";
    case imaging::IconSet::ios:
      return "iOS";
  }
  return "";
}

std::optional<IconSetExport> VeskelProcessor::export_icon_set(imaging::IconSet set,
                                                              const ExportTarget& target) {
  if (!processed_image()) {
    return std::nullopt;
  }
  IconSetExport result;
  try {
    // Every entry from the best picture there is: the vector at that size, or the processed
    // picture at its own resolution, enlarged only when it is smaller than the entry.
    const std::shared_ptr<imaging::IconSource> source = icon_source();
    if (!source) {
      return std::nullopt;
    }
    result.longer_side = source->longer_side();
    imaging::IconSetFiles files = imaging::make_icon_set(*source, set, target.base_name);
    result.enlarged_sizes = std::move(files.enlarged_sizes);
    result.notes = std::move(files.notes);
    for (const imaging::IconSetFile& file : files.files) {
      const std::filesystem::path path = target.folder / file.relative_path;
      if (file.relative_path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
          throw std::system_error(error, "Cannot create the folder " + path.parent_path().string());
        }
      }
      result.paths.push_back(path.string());
    }
    // Side by side: each file waits for the disk to hold it before it takes its name.
    imaging::run_jobs(files.files.size(), [&](std::size_t i) {
      imaging::write_file_atomically(result.paths[i], files.files[i].bytes);
    });
  } catch (const std::exception& e) {
    // The failure's own text names the file and the reason; its class name would tell the user
    // nothing.
    error_handler_.show_error(
        "Save Failed",
        "Could not save the " + std::string(icon_set_label(set)) + " icon set:\n" + e.what());
    return std::nullopt;
  }
  return result;
}

template <class T>
T VeskelProcessor::read_slot(const T& slot) const {
  std::lock_guard lock(lock_);
  return slot;
}

std::optional<Image> VeskelProcessor::original_image() const {
  return read_slot(original_image_);
}
std::optional<Image> VeskelProcessor::original_backup() const {
  return read_slot(original_backup_);
}
std::optional<Image> VeskelProcessor::processed_image() const {
  return read_slot(processed_image_);
}
std::optional<std::string> VeskelProcessor::original_path() const {
  return read_slot(original_path_);
}

}  // namespace glimmora
