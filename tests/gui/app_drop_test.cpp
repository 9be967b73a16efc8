// Dropping files on the window: the drop's data is a Tcl list; exactly one existing regular file
// is opened, names are taken literally, and tkdnd's mis-decoded UTF-8 is repaired.
#include <unistd.h>

#include <filesystem>

#include "glimmora/drop_data.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
namespace fs = std::filesystem;

// How tkdnd runs a widget's <<Drop>> binding: %D becomes [list $data] in the script text.
constexpr const char* kDeliverDrop = R"tcl(
proc ::deliver_drop {widget data} {
  set script [bind $widget <<Drop>>]
  if {$script eq ""} { return -code error "no <<Drop>> binding on $widget" }
  set script [string map [list %W $widget %D [list $data] %% %] $script]
  return [uplevel #0 $script]
}
)tcl";

// The UTF-8 bytes of `text` each turned into the character U+00XX, as tkdnd 2.6 decodes a
// percent-encoded file URI.
std::string as_tkdnd_mojibake(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

class DropTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    interp().eval(kDeliverDrop);
  }
  std::string drop_on(const std::string& widget, const tk::Obj& data) {
    return interp().call("::deliver_drop", widget, data).str();
  }
  std::string loaded() { return processor_.original_path().value_or(""); }
};

TEST(DropData, MojibakeRepairTable) {
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {as_tkdnd_mojibake("/p/café📁.png"), "/p/café📁.png"},
      {as_tkdnd_mojibake("/p/Ünïcødé/ß.jpg"), "/p/Ünïcødé/ß.jpg"},
      {"/p/plain ascii.png", "/p/plain ascii.png"},
      // Real Latin-1-range names whose codes are not UTF-8 as bytes stay as they are.
      {"/p/café.png", "/p/café.png"},
      {"/p/Ã.png", "/p/Ã.png"},
      // Characters above U+00FF cannot come from the mis-decoding.
      {"/p/café📁.png", "/p/café📁.png"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glimmora::repair_latin1_mojibake(c.given), c.expected) << c.given;
  }
  EXPECT_TRUE(glimmora::is_valid_utf8("café📁"));
  EXPECT_FALSE(glimmora::is_valid_utf8("\xC3"));
  EXPECT_FALSE(glimmora::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(glimmora::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(glimmora::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST_F(DropTest, EveryWidgetOfTheWindowTakesDrops) {
  std::vector<std::string> pending{"."};
  std::vector<std::string> widgets;
  while (!pending.empty()) {
    const std::string w = pending.back();
    pending.pop_back();
    if (tcl("winfo", "class", w) == "Menu") {
      continue;
    }
    widgets.push_back(w);
    for (const std::string& child : tcl_words("winfo", "children", w)) {
      pending.push_back(child);
    }
  }
  EXPECT_GT(widgets.size(), 40u);
  for (const std::string& w : widgets) {
    EXPECT_NE(tcl("bind", w, "<<Drop>>"), "") << w;
    EXPECT_NE(tcl("bind", w, "<<DropTargetTypes>>"), "") << w;
  }
  EXPECT_EQ(app().drop_targets.size(), widgets.size());
}

TEST_F(DropTest, OneFileIsOpenedWhateverItsNameHolds) {
  const std::string cwd = fs::current_path().string();
  const std::vector<std::string> names = {
      "my photo.png",
      "{odd} back\\slash.png",
      "$HOME [exec touch pwned] {x}.png",
      "100% sure %D %W %%.png",
      "quote\"d ; $(touch pwned2).png",
      "café📁.png",
  };
  const std::vector<std::string> widgets = {
      app().canvas,     ".",           app().anim->gradient_labels[2], app().status_label,
      app().left_panel, app().make_btn};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string path =
        image_file(names[i], app_test::gradient_image(30 + static_cast<int>(i), 20));
    app().status_var->set("before");
    EXPECT_EQ(drop_on(widgets[i], tk::make_list(path)), "copy");
    wait_for_image();
    EXPECT_EQ(loaded(), path);
    EXPECT_EQ(status(), "✅ Image loaded — adjust settings and click Make Icon");
    EXPECT_FALSE(shown_image().empty());
  }
  // As file managers send it: percent-encoded UTF-8 that tkdnd decodes into Latin-1 characters.
  const std::string path = image_file("naïve 📁 ünïcode.png", app_test::gradient_image(9, 9));
  EXPECT_EQ(drop_on(app().canvas, tk::make_list(as_tkdnd_mojibake(path))), "copy");
  wait_for_image();
  EXPECT_EQ(loaded(), path);
  // Nothing in any name was run.
  for (const char* victim : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(fs::path(cwd) / victim));
    EXPECT_FALSE(fs::exists(fs::path(files_.path()) / victim));
  }
  EXPECT_TRUE(dialogs().calls().empty());
  EXPECT_EQ(errors_.error_count(), 0);
}

TEST_F(DropTest, AnythingButOneExistingRegularFileIsIgnored) {
  const std::string first = load("first.png", app_test::gradient_image(12, 12));
  const std::string shown = shown_image();
  const std::string a = image_file("a.png", app_test::gradient_image(5, 5));
  const std::string b = image_file("b c.png", app_test::gradient_image(6, 6));
  const std::string vanished = image_file("vanished.png", app_test::gradient_image(7, 7));
  fs::remove(vanished);
  const std::string folder = (fs::path(files_.path()) / "folder.png").string();
  fs::create_directory(folder);
  const std::string fifo = (fs::path(files_.path()) / "pipe.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  app().status_var->set("unchanged");

  struct Case {
    const char* what;
    tk::Obj data;
  };
  const Case cases[] = {
      {"two files", tk::make_list(a, b)},
      {"a folder", tk::make_list(folder)},
      {"a vanished file", tk::make_list(vanished)},
      {"a named pipe", tk::make_list(fifo)},
      {"nothing", tk::make_list()},
      {"braces stripped by hand would name b c.png", tk::make_obj("{" + b + "} {" + a + "}")},
      {"not a list", tk::make_obj("{" + b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(drop_on(app().canvas, c.data), "refuse_drop");
    EXPECT_EQ(loaded(), first);
    EXPECT_EQ(shown_image(), shown);
    EXPECT_EQ(status(), "unchanged");
  }
  EXPECT_TRUE(dialogs().calls().empty());
  EXPECT_EQ(errors_.error_count(), 0);
}

TEST_F(DropTest, ADroppedFileThatIsNoImageIsReportedAndKeepsThePicture) {
  const std::string first = load("first.png", app_test::gradient_image(12, 12));
  const std::string shown = shown_image();
  const std::string text = (fs::path(files_.path()) / "notes.png").string();
  app_test::write_text(text, "just text");
  dialogs().answer("tk_messageBox", "ok");
  drop_on(app().canvas, tk::make_list(text));
  wait_for_image();
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-title"), "Load Failed");
  EXPECT_TRUE(gui_test::DialogSeam::option(calls[0], "-message")
                  .starts_with("Cannot open image:\n" + text));
  EXPECT_EQ(loaded(), first);
  EXPECT_EQ(shown_image(), shown);
}

// The window on an interpreter without tkdnd, as on a system that lacks the package: it is built
// whole, says once on the status line that drops need tkdnd, registers no drop target, and opens
// and makes icons as usual.
class WithoutTkdndTest : public AppTest {
 protected:
  [[nodiscard]] tk::InterpOptions interp_options() const override {
    tk::InterpOptions options = gui_test::test_interp_options();
    options.load_tkdnd = false;
    return options;
  }
};

TEST_F(WithoutTkdndTest, TheWindowWorksAndTheStatusLineSaysDropsNeedTkdnd) {
  ASSERT_FALSE(interp().has_tkdnd());
  EXPECT_EQ(status(), glimmora::GlimmoraApp::NO_DROP_STATUS);
  EXPECT_TRUE(app().drop_targets.empty());
  EXPECT_EQ(tcl("bind", app().canvas, "<<Drop>>"), "");
  EXPECT_EQ(tcl("namespace", "exists", "::tkdnd"), "0");

  load("logo.png", app_test::bar_image(60, 40));
  EXPECT_EQ(status(), "✅ Image loaded — adjust settings and click Make Icon");
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(status(), "✅ Icon ready! Choose Save or Export All Sizes");
  EXPECT_EQ(state(app().save_btn), "normal");
  EXPECT_TRUE(background_errors().empty());
}

}  // namespace
