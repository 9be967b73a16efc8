// The icon commands: transforms, Make Icon on the worker, Save Single and Export All Sizes, and
// the states of the three action buttons.
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/pipeline.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
using gui_test::DialogSeam;
namespace fs = std::filesystem;

class CommandsTest : public AppTest {
 protected:
  // The action buttons' states: make, save, export.
  std::vector<std::string> buttons() {
    return {state(app().make_btn), state(app().save_btn), state(app().all_sizes_btn)};
  }
  glimmora::imaging::Image decode(const std::string& path) {
    return glimmora::imaging::decode_file(path);
  }
  bool is_png(const std::string& path) {
    const auto bytes = app_test::read_bytes(path);
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() > 8 && std::equal(signature.begin(), signature.end(), bytes.begin());
  }
};

using States = std::vector<std::string>;

TEST_F(CommandsTest, TransformsResetTheCropAndRedrawWithoutGuide) {
  struct Case {
    const std::string& button;
    const char* status;
    int shown_w, shown_h;
  };
  load("logo.png", app_test::gradient_image(300, 200));
  const Case cases[] = {
      {app().rotate_btn, "✅ Rotated 90° clockwise", 200, 300},
      {app().flip_h_btn, "✅ Flipped horizontally", 200, 300},
      {app().flip_v_btn, "✅ Flipped vertically", 200, 300},
      {app().reset_btn, "✅ Reset to original image", 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    interp().call(app().crop_scale, "set", 20);
    ASSERT_EQ(app().preview_logic->crop_overlay_ids.size(), 4u);
    interp().call(c.button, "invoke");
    EXPECT_EQ(app().crop_var->get(), 0.0);
    EXPECT_EQ(std::stod(tcl(app().crop_scale, "get")), 0.0);
    EXPECT_TRUE(app().preview_logic->crop_overlay_ids.empty());
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(tcl("image", "width", shown_image()), std::to_string(c.shown_w));
    EXPECT_EQ(tcl("image", "height", shown_image()), std::to_string(c.shown_h));
    EXPECT_EQ(tcl(app().make_btn, "cget", "-style"), "Accent.TButton");
  }
  // The pixels really turned: a rotate then a reset gives back the loaded image.
  EXPECT_EQ(processor_.original_image()->to_vector(), processor_.original_backup()->to_vector());
}

TEST_F(CommandsTest, TransformsWithoutAnImageChangeNothing) {
  for (const std::string* button :
       {&app().rotate_btn, &app().flip_h_btn, &app().flip_v_btn, &app().reset_btn}) {
    interp().call(*button, "invoke");
  }
  EXPECT_EQ(status(), glimmora::GlimmoraApp::READY_STATUS);
  EXPECT_EQ(tcl(app().canvas, "find", "all"), "");
  EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));
}

TEST_F(CommandsTest, MakeWithoutAnImageWarnsAndChangesNothing) {
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().make_btn, "invoke");
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(DialogSeam::option(calls[0], "-icon"), "warning");
  EXPECT_EQ(DialogSeam::option(calls[0], "-title"), "No Image");
  EXPECT_EQ(DialogSeam::option(calls[0], "-message"), "Please load an image first.");
  EXPECT_FALSE(app().loading->active);
  EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));
  EXPECT_EQ(status(), glimmora::GlimmoraApp::READY_STATUS);
  EXPECT_EQ(app().tasks().waiting(), 0u);
}

TEST_F(CommandsTest, ButtonStateTableHoldsInEveryRow) {
  EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));  // window built
  load("bar.png", app_test::bar_image(300, 100));
  EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));  // image loaded

  app()._make_icon();  // make started
  EXPECT_EQ(buttons(), (States{"disabled", "disabled", "disabled"}));
  EXPECT_TRUE(app().loading->active);
  EXPECT_EQ(tcl(app().loading->label, "cget", "-text"), "Processing icon...");
  ASSERT_TRUE(pump_until([&] { return !app().loading->active; }, 60000));
  EXPECT_EQ(buttons(), (States{"normal", "normal", "normal"}));  // finished with an icon
  EXPECT_EQ(status(), "✅ Icon ready! Choose Save or Export All Sizes");
  EXPECT_EQ(shown_image(), photo_name(app().current_photo()));
  EXPECT_EQ(tcl("image", "width", shown_image()), "256");
  EXPECT_TRUE(app().preview_logic->crop_overlay_ids.empty());
  EXPECT_EQ(tcl(app().save_btn, "cget", "-style"), "Accent.TButton");  // pulsed

  // A transform or a load clears the icon: the save buttons and their menu entries go off, so no
  // click can silently do nothing; Make Icon turns them on again.
  const auto menu_state = [&](const char* label) {
    return tcl(app().file_menu, "entrycget", tcl(app().file_menu, "index", label), "-state");
  };
  for (const std::string step : {"transform", "load"}) {
    SCOPED_TRACE(step);
    if (step == "transform") {
      interp().call(app().rotate_btn, "invoke");
    } else {
      load("other.png", app_test::bar_image(120, 90));
    }
    EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));
    EXPECT_EQ(menu_state("Save Single…"), "disabled");
    ASSERT_TRUE(make_and_wait());
    EXPECT_EQ(buttons(), (States{"normal", "normal", "normal"}));
    EXPECT_EQ(menu_state("Save Single…"), "normal");
  }

  // Make failed: "Unchanged" at 50 % keeps no pixel.
  app().size_mode_var->set("Unchanged");
  interp().call(app().crop_scale, "set", 50);
  dialogs().answer("tk_messageBox", "ok");
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(buttons(), (States{"normal", "disabled", "disabled"}));
  EXPECT_EQ(status(), "❌ Processing failed");
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(DialogSeam::option(calls[0], "-title"), "Task Failed");
  EXPECT_TRUE(DialogSeam::option(calls[0], "-message").starts_with("Error in process\n\n"));
}

TEST_F(CommandsTest, MadeIconIsShownAtItsActualSize) {
  using glimmora::imaging::SizeMode;
  struct Case {
    const char* label;  // as the combo box shows it
    SizeMode mode;
    int shown;
  };
  load("bar.png", app_test::bar_image(300, 100));
  for (const Case c :
       {Case{"UI Icon", SizeMode::ui_icon, 384}, Case{"Tooltip Icon", SizeMode::tooltip_icon, 192},
        Case{"Desktop Icon", SizeMode::desktop_icon, 256}}) {
    app().size_mode_var->set(c.label);
    ASSERT_TRUE(make_and_wait());
    EXPECT_EQ(tcl("image", "width", shown_image()), std::to_string(c.shown)) << c.label;
    EXPECT_EQ(app().preview_logic->size_mode, c.mode) << c.label;
    EXPECT_EQ(app().preview_logic->crop_percent, 0.0);
  }
}

TEST_F(CommandsTest, SaveSingleProposesBaseIconPngAndWritesPngWhateverTheName) {
  load("photo.jpg", app_test::bar_image(300, 100));  // PNG data behind a .jpg name
  ASSERT_TRUE(make_and_wait());
  const std::string target = (fs::path(files_.path()) / "chosen name.jpg").string();
  dialogs().answer("tk_getSaveFile", target);
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().save_btn, "invoke");

  const auto save_calls = dialogs().calls_of("tk_getSaveFile");
  ASSERT_EQ(save_calls.size(), 1u);
  EXPECT_EQ(DialogSeam::option(save_calls[0], "-initialfile"), "photo_icon.png");
  EXPECT_EQ(DialogSeam::option(save_calls[0], "-defaultextension"), ".png");
  // It starts beside the source image.
  EXPECT_EQ(DialogSeam::option(save_calls[0], "-initialdir"), files_.path());
  const tk::Obj types = tk::make_obj(DialogSeam::option(save_calls[0], "-filetypes"));
  const auto filters = tk::list_elements(interp().raw(), types.get());
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(tcl_list(filters[0]), (std::vector<std::string>{"PNG Image", "*.png"}));

  ASSERT_TRUE(is_png(target));
  const auto saved = decode(target);
  EXPECT_EQ(saved.to_vector(), processor_.processed_image()->to_vector());
  EXPECT_EQ(status(), "✅ Saved as PNG");
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(DialogSeam::option(boxes[0], "-icon"), "info");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "Saved!");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-message"),
            "Icon successfully saved as PNG to:\n" + target);
  EXPECT_EQ(std::distance(fs::directory_iterator(files_.path()), fs::directory_iterator()), 2);
}

TEST_F(CommandsTest, SaveSingleCancelledOrFailedLeavesTheStatus) {
  load("logo.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  app().status_var->set("kept");
  dialogs().answer("tk_getSaveFile", "");
  interp().call(app().save_btn, "invoke");
  EXPECT_EQ(status(), "kept");
  EXPECT_TRUE(dialogs().calls_of("tk_messageBox").empty());

  // A folder that cannot exist: its parent is a regular file.
  const std::string file = (fs::path(files_.path()) / "plain file").string();
  app_test::write_text(file, "x");
  dialogs().answer("tk_getSaveFile", file + "/icon.png");
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().save_btn, "invoke");
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "Save Failed");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-icon"), "error");
  EXPECT_TRUE(DialogSeam::option(boxes[0], "-message").starts_with("Could not save the image\n\n"));
  EXPECT_EQ(status(), "kept");
}

TEST_F(CommandsTest, ExportAllSizesListsTheThreeFiles) {
  const std::string source = load("logo.final.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().all_sizes_btn, "invoke");
  EXPECT_EQ(status(), "✅ Exported 3 icon sizes");
  const fs::path dir = fs::path(source).parent_path();
  const std::vector<std::string> expected = {(dir / "logo.final_desktop.ico").string(),
                                             (dir / "logo.final_ui.png").string(),
                                             (dir / "logo.final_tooltip.png").string()};
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "All Sizes Exported");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-icon"), "info");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-message"),
            "Successfully saved:\n" + expected[0] + "\n" + expected[1] + "\n" + expected[2]);
  for (const std::string& path : expected) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
  EXPECT_EQ(decode(expected[1]).width(), 48);
  EXPECT_EQ(decode(expected[2]).width(), 24);
  EXPECT_EQ(tcl(app().all_sizes_btn, "cget", "-style"), "Accent.TButton");  // pulsed
}

TEST_F(CommandsTest, ExportIconSetAsksForAFolderBesideTheSourceAndListsTheFiles) {
  const std::string source = load("logo.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  // A folder that does not exist yet, two levels deep: the export makes it.
  const fs::path out = fs::path(files_.path()) / "icons" / "app";
  // The files dialog's stand-in also presses its "Open Folder", while the dialog is up.
  interp().eval(R"tcl(
    proc ::glimmora_showFiles {args} {
      set answer [::seam::record glimmora_showFiles {*}$args]
      array set option $args
      uplevel #0 $option(-opencommand)
      return $answer
    }
  )tcl");
  const auto files_of = [](const std::vector<glimmora::imaging::IconSet>& sets,
                           const std::string& name) {
    std::vector<std::string> files;
    for (const glimmora::imaging::IconSet set : sets) {
      for (const fs::path& path : glimmora::imaging::icon_set_paths(set, name)) {
        files.push_back(path.string());
      }
    }
    return files;
  };
  struct Case {
    int entry;         // in the Export Icon Set menu
    std::string name;  // typed into the name dialog, which offers the picture's name
    std::vector<std::string> files;
  } cases[] = {
      {1, "logo", {"logo.icns"}},
      {2,
       "Star Map",
       {"hicolor/16x16/apps/Star Map.png", "hicolor/22x22/apps/Star Map.png",
        "hicolor/24x24/apps/Star Map.png", "hicolor/32x32/apps/Star Map.png",
        "hicolor/48x48/apps/Star Map.png", "hicolor/64x64/apps/Star Map.png",
        "hicolor/128x128/apps/Star Map.png", "hicolor/256x256/apps/Star Map.png",
        "hicolor/512x512/apps/Star Map.png"}},
      // The phone set and all sets: every file the sets hold, in their order.
      {5, "app", files_of({glimmora::imaging::IconSet::ios}, "app")},
      {6, "logo",
       files_of({std::begin(glimmora::imaging::ALL_ICON_SETS),
                 std::end(glimmora::imaging::ALL_ICON_SETS)},
                "logo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    dialogs().clear();
    dialogs().answer("tk_chooseDirectory", out.string());
    dialogs().answer("glimmora_askText", c.name);
    dialogs().answer("glimmora_showFiles", "");
    interp().call(app().icon_set_menu, "invoke", c.entry);
    const auto asked = dialogs().calls_of("tk_chooseDirectory");
    ASSERT_EQ(asked.size(), 1u);
    const auto named = dialogs().calls_of("glimmora_askText");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(DialogSeam::option(named[0], "-initial"), "logo");
    EXPECT_EQ(DialogSeam::option(asked[0], "-initialdir"), fs::path(source).parent_path().string());
    for (const std::string& file : c.files) {
      EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
    }
    // The box names the folder and the count; the files, within the folder, are listed below.
    EXPECT_TRUE(dialogs().calls_of("tk_messageBox").empty());
    const auto boxes = dialogs().calls_of("glimmora_showFiles");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "Icon Set Exported");
    EXPECT_EQ(DialogSeam::option(boxes[0], "-message"),
              "Wrote " + std::to_string(c.files.size()) +
                  (c.files.size() == 1 ? " file to " : " files to ") + out.string());
    EXPECT_EQ(tcl_list(tk::make_obj(DialogSeam::option(boxes[0], "-files"))), c.files);
    EXPECT_EQ(DialogSeam::option(boxes[0], "-parent"), ".");
    EXPECT_EQ(status(), "✅ Exported icon set: " + std::to_string(c.files.size()) + " files");
    // Its "Open Folder" shows the folder written to.
    EXPECT_EQ(opened_folders_, std::vector<std::string>{out.string()});
    opened_folders_.clear();
  }
  // Cancelled: nothing written, the status kept.
  fs::remove_all(out);
  app().status_var->set("kept");
  dialogs().clear();
  dialogs().answer("tk_chooseDirectory", "");
  interp().call(app().icon_set_menu, "invoke", 0);
  EXPECT_EQ(status(), "kept");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(dialogs().calls_of("glimmora_askText").empty());
  // The name dialog cancelled: nothing written either.
  fs::create_directory(out);
  dialogs().clear();
  dialogs().answer("tk_chooseDirectory", out.string());
  dialogs().answer("glimmora_askText", "");
  interp().call(app().icon_set_menu, "invoke", 0);
  EXPECT_EQ(status(), "kept");
  EXPECT_TRUE(fs::is_empty(out));
  // A name that is not one file name is refused with a message.
  dialogs().clear();
  dialogs().answer("tk_chooseDirectory", out.string());
  dialogs().answer("glimmora_askText", "../elsewhere");
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().icon_set_menu, "invoke", 0);
  EXPECT_EQ(status(), "❌ Export failed");
  EXPECT_EQ(dialogs().calls_of("tk_messageBox").size(), 1u);
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(CommandsTest, ExportIntoAFolderThatCannotBeWrittenFails) {
  // Root ignores file modes, so the source's folder is replaced by a regular file after the
  // load: no file can be created "in" it, whoever runs the test.
  const fs::path folder = fs::path(files_.path()) / "gone";
  fs::create_directory(folder);
  const std::string source = (folder / "logo.png").string();
  app_test::write_png(source, app_test::bar_image(300, 100));
  app()._load_image(source);
  wait_for_image();
  ASSERT_TRUE(make_and_wait());
  fs::remove_all(folder);
  app_test::write_text(folder, "now a file");
  app().status_var->set("before");
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().all_sizes_btn, "invoke");
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "Save Failed");
  EXPECT_TRUE(
      DialogSeam::option(boxes[0], "-message").starts_with("Could not save desktop size\n\n"));
  EXPECT_EQ(status(), "❌ Export failed");
  EXPECT_EQ(std::distance(fs::directory_iterator(files_.path()), fs::directory_iterator()), 1);
}

// The two save buttons share their row in equal halves, whatever their state or look: disabled,
// enabled, or pulsed into the larger accent style after a make.
TEST_F(CommandsTest, SaveButtonsKeepTheirWidthInEveryState) {
  const auto widths = [&] {
    update();
    return std::vector<int>{width_of(app().save_btn), width_of(app().all_sizes_btn)};
  };
  const std::vector<int> at_start = widths();
  EXPECT_LE(std::abs(at_start[0] - at_start[1]), 1);  // an odd pixel goes to one of them
  load("logo.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  ASSERT_TRUE(pump_until([&] { return app().anim->pulses_running() == 0; }));
  ASSERT_EQ(tcl(app().save_btn, "cget", "-style"), "Accent.TButton");
  EXPECT_EQ(state(app().save_btn), "normal");
  EXPECT_EQ(widths(), at_start);
  interp().call(app().rotate_btn, "invoke");  // disables both again, the accent look stays
  EXPECT_EQ(state(app().save_btn), "disabled");
  EXPECT_EQ(widths(), at_start);
}

// The real name dialog: it opens centred on the main window, says in itself why an empty or
// impossible name is refused and stays open, and takes the next good name.
TEST_F(CommandsTest, TheNameDialogRefusesBadNamesInItselfAndOpensOverTheWindow) {
  load("logo.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  tcl("wm", "geometry", ".", "+40+30");
  update();
  interp().eval("rename ::glimmora_askText {}");
  tk::install_ask_text(interp());
  const fs::path out = fs::path(files_.path()) / "named";
  struct Try {
    const char* typed;
    bool refused;
  };
  const Try tries[] = {{"", true}, {"   ", true}, {"..", true}, {"a/b", true}, {"Star", false}};
  // One step per try, each once the dialog is up: the text typed, OK pressed, and what the
  // dialog showed afterwards.
  std::vector<std::string> problems;
  std::vector<int> centre_offsets;
  std::size_t step = 0;
  tk::Command drive = interp().create_command([&](tk::CommandArgs) {
    const std::string w = ".glimmora_askText";
    if (interp().call("winfo", "exists", w).str() != "1" ||
        interp().call("winfo", "ismapped", w).str() != "1") {
      interp().call("after", 20, tk::make_list(drive.name()));
      return tk::Obj();
    }
    if (step == 0) {
      const auto number = [&](const char* what, const std::string& widget) {
        return std::stoi(tcl("winfo", what, widget));
      };
      centre_offsets = {number("rootx", w) + number("width", w) / 2 - number("rootx", ".") -
                            number("width", ".") / 2,
                        number("rooty", w) + number("height", w) / 2 - number("rooty", ".") -
                            number("height", ".") / 2};
    } else {
      problems.push_back(tcl(w + ".f.problem", "cget", "-text"));
    }
    if (step < std::size(tries)) {
      tcl("set", "::glimmora_askText_value", tries[step].typed);
      ++step;
      // The next look once the dialog has taken this try (the last one closes it).
      if (step < std::size(tries)) {
        interp().call("after", 20, tk::make_list(drive.name()));
      }
      tcl(w + ".f.buttons.ok", "invoke");
    }
    return tk::Obj();
  });
  dialogs().answer("tk_chooseDirectory", out.string());
  dialogs().answer("glimmora_showFiles", "");
  interp().call("after", 20, tk::make_list(drive.name()));
  interp().call(app().icon_set_menu, "invoke", 0);  // Windows
  EXPECT_EQ(step, std::size(tries));
  ASSERT_EQ(centre_offsets.size(), 2u);
  EXPECT_LE(std::abs(centre_offsets[0]), 2) << "not centred across the window";
  EXPECT_LE(std::abs(centre_offsets[1]), 2) << "not centred down the window";
  // After each refused try the dialog was still there, saying why.
  ASSERT_GE(problems.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(tries[i].typed);
    EXPECT_FALSE(problems[i].empty());
  }
  EXPECT_NE(problems[0].find("enter a name"), std::string::npos) << problems[0];
  EXPECT_NE(problems[2].find("cannot name a file"), std::string::npos) << problems[2];
  EXPECT_TRUE(fs::is_regular_file(out / "Star.ico"));
  EXPECT_EQ(tcl("winfo", "exists", ".glimmora_askText"), "0");
}

// A folder that cannot be made is reported with its name and the reason in words.
TEST_F(CommandsTest, ExportIconSetWhereNoFolderCanBeMadeSaysWhy) {
  load("logo.png", app_test::bar_image(300, 100));
  ASSERT_TRUE(make_and_wait());
  const fs::path file = fs::path(files_.path()) / "plain.txt";
  app_test::write_text(file, "not a folder");
  const fs::path folder = file / "icons";
  dialogs().answer("tk_chooseDirectory", folder.string());
  dialogs().answer("glimmora_askText", "logo");
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().icon_set_menu, "invoke", 0);
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  const std::string message = DialogSeam::option(boxes[0], "-message");
  EXPECT_EQ(DialogSeam::option(boxes[0], "-title"), "Save Failed");
  EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
  EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
  for (const char* jargon : {"system_error", "filesystem", "std::", "::"}) {
    EXPECT_EQ(message.find(jargon), std::string::npos) << message;
  }
  EXPECT_EQ(status(), "❌ Export failed");
  EXPECT_TRUE(dialogs().calls_of("glimmora_showFiles").empty());
}

TEST_F(CommandsTest, MovingTheSliderAfterMakeKeepsTheMadeIconForSaveSingle) {
  load("logo.png", app_test::gradient_image(400, 300));
  interp().call(app().crop_scale, "set", 30);
  ASSERT_TRUE(make_and_wait());
  const auto made = processor_.processed_image()->to_vector();
  const std::string icon_photo = shown_image();

  interp().call(app().crop_scale, "set", 10);
  // The preview is the working image with its guide again ...
  EXPECT_NE(shown_image(), icon_photo);
  EXPECT_EQ(tcl("image", "width", shown_image()), "400");
  EXPECT_EQ(app().preview_logic->crop_overlay_ids.size(), 4u);
  // ... and Save Single still writes the icon made at 30 %.
  const std::string target = (fs::path(files_.path()) / "saved.png").string();
  dialogs().answer("tk_getSaveFile", target);
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().save_btn, "invoke");
  EXPECT_EQ(decode(target).to_vector(), made);
}

TEST_F(CommandsTest, LoadAndTransformDuringARunDoNotDisturbIt) {
  load("big.png", app_test::bar_image(2000, 1500));
  app()._make_icon();
  // The UI stays usable while the worker runs; the load and the turn queue behind the make.
  app()._load_image(image_file("small.png", app_test::gradient_image(50, 40)));
  interp().call(app().rotate_btn, "invoke");
  interp().call(app().crop_scale, "set", 12);
  EXPECT_EQ(state(app().rotate_btn), "normal");
  EXPECT_EQ(state(app().crop_scale), "normal");
  ASSERT_TRUE(
      pump_until([&] { return !app().loading->active && !app().busy_with_image(); }, 60000));
  // The make worked on the image it took at its start: its icon is the big bar's.
  ASSERT_NE(app().current_photo(), nullptr);
  EXPECT_EQ(app().current_photo()->width(), 256);
  // The load and the turn came after it: the window shows the small image turned, and there
  // is no icon left to save.
  EXPECT_EQ(status(), "✅ Rotated 90° clockwise");
  EXPECT_EQ(tcl("image", "width", shown_image()), "40");
  EXPECT_EQ(tcl("image", "height", shown_image()), "50");
  EXPECT_EQ(processor_.original_image()->width(), 40);
  EXPECT_FALSE(processor_.processed_image().has_value());
  EXPECT_EQ(state(app().save_btn), "disabled");
  EXPECT_EQ(state(app().all_sizes_btn), "disabled");
  EXPECT_TRUE(app().size_strip->empty());
}

glimmora::RemovalOptions removing_shadows() {
  glimmora::RemovalOptions options;
  options.shadows = glimmora::imaging::Shadows::remove;
  return options;
}

TEST_F(CommandsTest, RemovalCheckButtonsStartOffAndTheirSettingsReachTheProcessor) {
  const glimmora::RemovalOptions plain{};
  EXPECT_EQ(app().removal_options(), plain);
  EXPECT_EQ(tcl(app().keep_inner_white_check, "cget", "-text"), "Keep inner white");
  EXPECT_EQ(tcl(app().smooth_edges_check, "cget", "-text"), "Smooth edges");
  EXPECT_EQ(tcl(app().remove_shadows_check, "cget", "-text"), "Remove shadows");
  for (const std::string& check :
       {app().keep_inner_white_check, app().smooth_edges_check, app().remove_shadows_check}) {
    EXPECT_EQ(tcl(check, "instate", "selected"), "0") << check;
  }
  // Styled like the panel, also under the pointer.
  EXPECT_EQ(tcl("ttk::style", "lookup", "TCheckbutton", "-background"), "#2a2a40");
  EXPECT_EQ(tcl("ttk::style", "lookup", "TCheckbutton", "-background", "active"), "#2a2a40");
  EXPECT_EQ(tcl("ttk::style", "lookup", "TCheckbutton", "-foreground", "active"), "#e0e0ff");

  // A white page with a faint outline: only "Keep inner white" keeps the page.
  const auto page = glimmora::fixtures::make_image(40, 30, [](int x, int y) {
    const bool inside = x >= 5 && x < 35 && y >= 5 && y < 25;
    const bool edge = inside && (x == 5 || x == 34 || y == 5 || y == 24);
    return edge ? glimmora::fixtures::Rgba{238, 238, 238, 255}
                : glimmora::fixtures::Rgba{255, 255, 255, 255};
  });
  load("page.png", page);
  struct Step {
    const std::string& check;
    const char* status;
    glimmora::RemovalOptions options;
  };
  const Step steps[] = {
      {app().keep_inner_white_check, "Keep inner white: on", {glimmora::Background::border}},
      {app().smooth_edges_check,
       "Smooth edges: on",
       {glimmora::Background::border, glimmora::Edges::smooth}},
      {app().keep_inner_white_check,
       "Keep inner white: off",
       {glimmora::Background::all, glimmora::Edges::smooth}},
      {app().smooth_edges_check, "Smooth edges: off", plain},
      {app().remove_shadows_check, "Remove shadows: on", removing_shadows()},
      {app().remove_shadows_check, "Remove shadows: off", plain},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    tcl(step.check, "invoke");
    EXPECT_EQ(status(), step.status);
    ASSERT_TRUE(make_and_wait());
    const auto made = processor_.processed_image();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->to_vector(),
              glimmora::imaging::make_icon(
                  page, {0.0, glimmora::imaging::SizeMode::desktop_icon, 42.0, step.options})
                  .to_vector());
  }
}

}  // namespace
