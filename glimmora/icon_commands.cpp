// Making the icon and writing it: Save Single, Export All Sizes and the icon sets.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "glimmora/UIstyle.h"
#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/platform_preview.h"
#include "glimmora/imaging/preview.h"

namespace glimmora {

namespace fs = std::filesystem;

void GlimmoraApp::_make_icon() {
  // While a load runs, the make queues behind it and takes the image it delivers.
  if (!session_.busy() && !processor_.original_image()) {
    tk::message_box(root, tk::MessageIcon::warning, "No Image", "Please load an image first.");
    return;
  }
  loading->show("Processing icon...");
  set_state(make_btn, "disabled");
  set_state(save_btn, "disabled");
  set_state(all_sizes_btn, "disabled");
  // Only the newest settings need making: while a make waits for the worker, these replace its
  // settings and no task is added, so clicks as fast as the user can make them never fill the
  // queue, and this thread never waits for room in it.
  if (!make_requests_->offer(MakeRequest{crop_var->get(), chosen_size_mode(), tolerance_var->get(),
                                         removal_options(), framing()})) {
    return;
  }
  ++pending_makes_;
  if (!schedule_make()) {
    // The queue was full and has said so: nothing will take these settings.
    (void)make_requests_->take();
    --pending_makes_;
    if (pending_makes_ == 0) {
      loading->hide();
      set_state(make_btn, "normal");
      if (icon_shown() && processor_.processed_image()) {
        set_state(save_btn, "normal");
        set_state(all_sizes_btn, "normal");
      }
    }
  }
}

namespace {

// The size strip and the platform views of `icon`, made with `settings`; what could not be made
// stays empty.
MadeStrip strip_of(VeskelProcessor& processor, imaging::Image icon, const MakeRequest& settings,
                   std::uint64_t number) {
  MadeStrip strip{std::move(icon), {}, number, {}};
  try {
    // A vector picture is rendered at each size, as its exports are; a raster one is fitted from
    // the icon.
    const std::shared_ptr<imaging::IconSource> vector = processor.vector_icon_source();
    strip.sizes = vector ? strip_icons(*vector) : strip_icons(strip.icon);
    // With a margin or a plate the views need the picture without them, which the export's
    // source holds; without, the icon itself serves.
    const std::shared_ptr<imaging::IconSource> source =
        vector                      ? vector
        : settings.framing.active() ? processor.icon_source()
                                    : imaging::IconSource::from_icon(strip.icon);
    if (source) {
      strip.platforms = imaging::platform_previews(*source);
    }
  } catch (const std::exception&) {
    // The icon is made and shown; only its strip stays empty.
  }
  return strip;
}

}  // namespace

bool GlimmoraApp::schedule_make() {
  std::shared_ptr<NewestRequest<MakeRequest>> requests = make_requests_;
  VeskelProcessor* processor = &processor_;
  tk::Poster poster = root.poster();
  std::weak_ptr<bool> alive = alive_;
  const int limit = preview_limit();
  // The worker makes the icon and the pixels of its preview; the photo is made here, on the UI
  // thread, when they arrive, so the worker never waits for this thread. The size strip's fits
  // follow as the task's result: shown after the icon, they never hold it up (from a large
  // "Unchanged" icon, or rendered from a vector, they take longer than the make itself).
  return task_queue_->schedule(
      "process",
      [requests, processor, poster, alive, limit, this] {
        // The settings are taken when the make starts: the newest ones offered until then.
        std::optional<NewestRequest<MakeRequest>::Taken> taken = requests->take();
        if (!taken) {
          throw std::logic_error("a make was scheduled without settings");
        }
        const MakeRequest& settings = taken->request;
        imaging::Image icon =
            processor->process(settings.crop_percent, settings.size_mode, settings.tolerance,
                               settings.removal, settings.framing);
        MadeIcon made{icon,
                      photo_pixels(imaging::magnify_nearest(
                          icon, icon_preview_scale(icon.width(), icon.height(), limit))),
                      taken->number};
        poster.post([this, alive, made = std::move(made)] {
          if (!alive.expired()) {
            on_icon_made(made);
          }
        });
        if (taken->number != requests->newest()) {
          // Superseded: the newer make brings the strip to show.
          return MadeStrip{std::move(icon), {}, taken->number, {}};
        }
        return strip_of(*processor, std::move(icon), settings, taken->number);
      },
      [this, alive](std::optional<MadeStrip> strip) {
        if (alive.expired()) {
          return;
        }
        --pending_makes_;
        if (strip) {
          on_strip_made(*strip);
        } else if (pending_makes_ == 0) {
          // A newer make still under way reports its own outcome.
          _on_processing_complete(std::nullopt);
        }
      });
}

void GlimmoraApp::on_icon_made(const MadeIcon& made) {
  current_photo_ = std::make_shared<Photo>(root, made.preview);
  if (made.number == make_requests_->newest()) {
    _on_processing_complete(made.icon);
    return;
  }
  // Newer settings are being made: this icon is what the processor holds now, so it is shown
  // (the outline and the clicks on it map through it), but the window stays busy until the
  // newest one is there.
  shown_icon_ = made.icon;
  size_strip->clear();  // the strip was the icon's before; the newest make brings its own
  preview_logic->display(current_photo(), 0.0, chosen_size_mode());
  hover_again();
}

void GlimmoraApp::_on_processing_complete(const std::optional<imaging::Image>& result) {
  loading->hide();
  set_state(make_btn, "normal");
  // The strip of an icon made before goes; this icon's follows from the worker.
  size_strip->clear();
  platform_row->clear();
  if (!result) {
    status_line_->set("❌ Processing failed");
    return;
  }
  shown_icon_ = result;
  preview_logic->display(current_photo(), 0.0, chosen_size_mode());
  // A load or transform during the run may have cleared the icon again: nothing to save then.
  if (processor_.processed_image()) {
    set_state(save_btn, "normal");
    set_state(all_sizes_btn, "normal");
  }
  status_line_->set("✅ Icon ready! Choose Save or Export All Sizes");
  region_picker_->show_click_hint(current_photo_);
  photo_hint_->after_make(session_.photograph(), removal_options(), current_photo_);
  anim->success_pulse(save_btn);
  // The new icon replaced the outline with the rest of the canvas: outline the region under
  // the pointer again, as this icon has it.
  hover_again();
}

void GlimmoraApp::on_strip_made(const MadeStrip& strip) {
  // Only for the icon that is still the one to save (a later make or a load may have replaced
  // it); kept also while saving is off, for a refused open that turns it on again.
  const std::optional<imaging::Image> processed = processor_.processed_image();
  if (strip.sizes.empty() || !processed || !same_image(*processed, strip.icon)) {
    return;
  }
  strip_icons_ = strip.sizes;
  platform_views_ = strip.platforms;
  if (root.call(save_btn, "cget", "-state").str() == "normal") {
    size_strip->show(strip_icons_);
    if (!platform_views_.empty()) {
      platform_row->show(platform_views_);
    }
  }
}

void GlimmoraApp::_save_image() {
  if (!processor_.processed_image()) {
    return;
  }
  tk::FileDialogOptions options;
  options.default_extension = ".png";
  options.initial_file =
      base_name_without_extension(processor_.original_path().value_or("")) + "_icon.png";
  options.file_types = {{"PNG Image", {"*.png"}}};
  // Beside the source image, where the export writes too.
  options.initial_dir = source_folder().value_or("");
  const std::optional<std::string> path = tk::get_save_file(root, options);
  if (!path) {
    return;
  }
  if (!processor_.save_single(*path)) {
    return;
  }
  status_line_->set("✅ Saved as PNG");
  info_box("Saved!", "Icon successfully saved as PNG to:\n" + *path);
}

void GlimmoraApp::_save_all_sizes() {
  if (!processor_.processed_image()) {
    return;
  }
  const std::optional<std::vector<std::string>> paths =
      processor_.save_all_sizes(processor_.original_path().value_or(""));
  if (!paths || paths->empty()) {
    status_line_->set("❌ Export failed");
    return;
  }
  status_line_->set("✅ Exported " + std::to_string(paths->size()) + " icon sizes");
  std::string listing = "Successfully saved:";
  for (const std::string& path : *paths) {
    listing += "\n" + path;
  }
  info_box("All Sizes Exported", listing);
  anim->success_pulse(all_sizes_btn);
}

std::string icon_set_name_problem(const std::string& name) {
  if (name.find_first_not_of(" \t") == std::string::npos) {
    return "Please enter a name: the files are named after it.";
  }
  if (name == "." || name == ".." || name.find('/') != std::string::npos) {
    return "\"" + name + "\" cannot name a file: it may not contain \"/\" or be \".\" or \"..\".";
  }
  return {};
}

void open_folder_in_file_manager(const std::string& folder) {
  // The folder is one argument of xdg-open: no shell and no script ever sees it. A relative name
  // that starts with "-" is made "./-..." so that it cannot pass for an option.
  const std::string argument = folder.starts_with('-') ? "./" + folder : folder;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file manager's own messages are not ours to show.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::system_error(failed, std::generic_category(), "Cannot start xdg-open");
  }
  // xdg-open returns once the file manager has the request; reap it without holding up the
  // window.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

namespace {

// Asks for the application name the set's files are named after, the picture's name to start
// with; the dialog says what is wrong with a name it cannot take and stays open. None when the
// user cancels.
std::optional<std::string> ask_icon_set_name(tk::Interp& root, const std::string& source) {
  const tk::Command validate = root.create_command([](tk::CommandArgs args) {
    return tk::make_obj(icon_set_name_problem(args.empty() ? "" : tk::to_string(args[0])));
  });
  tk::AskTextOptions ask;
  ask.title = "Export Icon Set";
  ask.message = "Application name (used in the file names):";
  ask.initial = base_name_without_extension(source);
  ask.parent = ".";
  ask.validate = &validate;
  return tk::ask_text(root, ask);
}

}  // namespace

void GlimmoraApp::export_icon_sets(const std::vector<imaging::IconSet>& sets) {
  if (!processor_.processed_image()) {
    return;
  }
  tk::DirectoryDialogOptions options;
  options.title = "Export Icon Set";
  options.initial_dir = source_folder().value_or("");
  const std::optional<std::string> folder = tk::choose_directory(root, options);
  if (!folder) {
    return;
  }
  const std::optional<std::string> name =
      ask_icon_set_name(root, processor_.original_path().value_or(""));
  if (!name) {
    return;
  }
  if (const std::string problem = icon_set_name_problem(*name); !problem.empty()) {
    status_line_->set("❌ Export failed");
    info_box("Export Icon Set", problem);
    return;
  }
  const std::optional<std::vector<std::string>> written =
      write_icon_sets(sets, ExportTarget{*folder, *name});
  if (!written) {
    return;
  }
  status_line_->set("✅ Exported icon set: " + std::to_string(written->size()) + " files");
  show_exported_files(*folder, *written);
  anim->success_pulse(all_sizes_btn);
}

std::optional<std::vector<std::string>> GlimmoraApp::write_icon_sets(
    const std::vector<imaging::IconSet>& sets, const ExportTarget& target) {
  // A folder that does not exist yet is made, as glimmora-cli makes it.
  std::error_code error;
  fs::create_directories(target.folder, error);
  if (error) {
    status_line_->set("❌ Export failed");
    errors_.show_error("Save Failed", "Could not create the folder " + target.folder.string() +
                                          ":\n" + error.message());
    return std::nullopt;
  }
  std::vector<std::string> written;
  for (const imaging::IconSet set : sets) {
    const std::optional<IconSetExport> files = processor_.export_icon_set(set, target);
    if (!files) {
      status_line_->set("❌ Export failed");
      return std::nullopt;
    }
    written.insert(written.end(), files->paths.begin(), files->paths.end());
  }
  return written;
}

void GlimmoraApp::show_exported_files(const std::string& folder,
                                      const std::vector<std::string>& written) {
  // The folder and the count up front; the files, named within the folder, in a list below.
  std::vector<std::string> listed;
  for (const std::string& path : written) {
    listed.push_back(fs::path(path).lexically_relative(folder).string());
  }
  const tk::Command open = root.create_command([this, folder](tk::CommandArgs) {
    try {
      open_folder_(folder);
    } catch (const std::exception& e) {
      errors_.show_error("Open Folder", "Could not open the folder " + folder + ":\n" + e.what());
    }
    return tk::Obj();
  });
  tk::ShowFilesOptions shown;
  shown.title = "Icon Set Exported";
  shown.message = "Wrote " + std::to_string(written.size()) +
                  (written.size() == 1 ? " file" : " files") + " to " + folder;
  shown.files = std::move(listed);
  shown.parent = ".";
  shown.open_command = &open;
  tk::show_files(root, shown);
}

}  // namespace glimmora
