// The main window as built: geometry, style sheet, every control's initial state, layout, menu,
// window icon and closing.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "tests/gui/app_fixture.h"
#include "tests/support/contrast.h"

namespace {

using app_test::AppTest;

TEST_F(AppTest, WindowGeometryAndTheme) {
  EXPECT_EQ(tcl("wm", "title", "."), "Glimmora");
  EXPECT_EQ(tcl_words("wm", "minsize", "."), (std::vector<std::string>{"920", "640"}));
  EXPECT_EQ(tcl(".", "cget", "-background"), "#1e1e2e");
  EXPECT_EQ(tcl("ttk::style", "theme", "use"), "clam");
  update();
  // 980 x 700, taller only when the substituted fonts need more room for the left panel (a few
  // pixels more than now, for the accent style a pulse leaves the save button in and a status
  // text wrapped to two lines).
  int width = 0;
  int height = 0;
  ASSERT_EQ(std::sscanf(tcl("wm", "geometry", ".").c_str(), "%dx%d", &width, &height), 2);
  EXPECT_EQ(width, 980);
  EXPECT_GE(height, 700);
  EXPECT_LE(height, std::max(700, std::stoi(tcl("winfo", "reqheight", ".")) + 48));
}

// The status line is the last row of the left panel: it must get room on screen, also after a
// pulse has left the save button in the larger accent style.
TEST_F(AppTest, StatusLineStaysVisible) {
  auto& a = app();
  auto fully_shown = [&] {
    update();
    const int bottom = std::stoi(tcl("winfo", "rooty", a.status_label)) + height_of(a.status_label);
    const int window_bottom = std::stoi(tcl("winfo", "rooty", ".")) + height_of(".");
    return tcl("winfo", "ismapped", a.status_label) == "1" && height_of(a.status_label) > 10 &&
           bottom <= window_bottom;
  };
  EXPECT_TRUE(fully_shown());
  tcl(a.save_btn, "configure", "-style", "Accent.TButton");
  EXPECT_TRUE(fully_shown());
}

// A long status text wraps within the left panel: the panel keeps its width and the preview
// keeps its room.
TEST_F(AppTest, LongStatusWrapsInsteadOfSqueezingThePreview) {
  auto& a = app();
  load("logo.png", app_test::gradient_image(300, 200));
  update();
  const std::string panel_width = tcl("winfo", "width", a.left_panel);
  const std::string canvas_width = tcl("winfo", "width", a.canvas);
  a.status_var->set("✅ Saved as PNG");
  update();
  const int one_line = height_of(a.status_label);
  interp().call(a.tolerance_scale, "set", 200);
  ASSERT_EQ(status(), "Tolerance set to 200 (higher = more aggressive white removal)");
  update();
  EXPECT_EQ(tcl("winfo", "width", a.left_panel), panel_width);
  EXPECT_EQ(tcl("winfo", "width", a.canvas), canvas_width);
  EXPECT_GT(height_of(a.status_label), one_line);  // wrapped
  // And it is still all on screen.
  const int bottom = std::stoi(tcl("winfo", "rooty", a.status_label)) + height_of(a.status_label);
  EXPECT_LE(bottom, std::stoi(tcl("winfo", "rooty", ".")) + height_of("."));
}

// The colours a field shows, read back from the widget: its style's settings for the state it
// is in, as ttk draws it.
struct FieldColours {
  std::string text, field, insert, selected_text, selection;
};

class FieldTest : public AppTest {
 protected:
  std::array<double, 3> rgb(const std::string& colour) {
    const std::vector<std::string> words = tcl_words("winfo", "rgb", ".", colour);
    return {std::stod(words.at(0)) / 65535, std::stod(words.at(1)) / 65535,
            std::stod(words.at(2)) / 65535};
  }
  double contrast(const std::string& a, const std::string& b) {
    return glimmora::fixtures::contrast_ratio(rgb(a), rgb(b));
  }
  FieldColours colours_of(const std::string& widget) {
    std::string style = tcl(widget, "cget", "-style");
    if (style.empty()) {
      style = tcl("winfo", "class", widget);
    }
    const tk::Obj state = interp().call(widget, "state");
    auto lookup = [&](const char* option) {
      return interp().call("ttk::style", "lookup", style, option, state).str();
    };
    return {lookup("-foreground"), lookup("-fieldbackground"), lookup("-insertcolor"),
            lookup("-selectforeground"), lookup("-selectbackground")};
  }
  // Text, insert cursor and selection readable on the field, in the widget's present state.
  void expect_readable(const std::string& widget, const FieldColours& c) {
    SCOPED_TRACE(widget + " in state {" + tcl(widget, "state") + "}");
    EXPECT_GE(contrast(c.text, c.field), glimmora::fixtures::READABLE_TEXT) << c.text << c.field;
    EXPECT_GE(contrast(c.selected_text, c.selection), glimmora::fixtures::READABLE_TEXT)
        << c.selected_text << " on " << c.selection;
    // The cursor is a line, not text: 3 : 1 is the least for such marks.
    EXPECT_GE(contrast(c.insert, c.field), 3.0) << c.insert << " on " << c.field;
  }
};

// Every kind of text field, in each state it can be in, shows readable text, a visible cursor and
// a selection that stands out from the field; a disabled field looks different from a live one.
TEST_F(FieldTest, EveryFieldIsReadableInEveryState) {
  glimmora::GlimmoraApp& a = app();
  tcl("ttk::entry", ".entry");
  tcl("ttk::spinbox", ".spin", "-from", 0, "-to", 10);
  tcl("pack", ".entry", ".spin");
  update();
  for (const std::string& widget : {a.size_combo, std::string(".entry"), std::string(".spin")}) {
    const bool readonly = widget == a.size_combo;
    const char* const states[] = {"!focus", "focus"};
    FieldColours live;
    for (const char* state : states) {
      tcl(widget, "state", state);
      live = colours_of(widget);
      expect_readable(widget, live);
      EXPECT_GT(contrast(live.selection, live.field), 1.4)
          << widget << ": the selection hardly differs from the field";
    }
    if (!readonly) {
      tcl(widget, "state", "disabled");
      const FieldColours disabled = colours_of(widget);
      EXPECT_GE(contrast(disabled.text, disabled.field), glimmora::fixtures::READABLE_TEXT)
          << widget;
      EXPECT_NE(rgb(disabled.text), rgb(live.text)) << widget << ": disabled looks live";
    }
  }
}

// A plain button's text stays readable under the pointer, pressed and disabled (the theme alone
// would draw light text on light grey there).
TEST_F(FieldTest, PlainButtonsStayReadableInEveryState) {
  const std::string button = app().rotate_btn;
  const std::string style = tcl("winfo", "class", button);
  std::vector<std::string> backgrounds;
  for (const char* state : {"!active !pressed !disabled", "active", "pressed", "disabled"}) {
    tcl(button, "state", "!active !pressed !disabled");
    tcl(button, "state", state);
    const tk::Obj now = interp().call(button, "state");
    const std::string text = interp().call("ttk::style", "lookup", style, "-foreground", now).str();
    const std::string ground =
        interp().call("ttk::style", "lookup", style, "-background", now).str();
    EXPECT_GE(contrast(text, ground), glimmora::fixtures::READABLE_TEXT)
        << state << ": " << text << " on " << ground;
    backgrounds.push_back(ground);
  }
  // Under the pointer it shows that it is.
  EXPECT_NE(backgrounds[1], backgrounds[0]);
  tcl(button, "state", "!active !pressed !disabled");
}

// Tk's own file dialog (the same for open, save and folders) is built from ttk widgets: its
// file-name entry is read back while the real dialog is up, then the dialog is cancelled.
TEST_F(FieldTest, TheFileDialogsNameFieldIsReadable) {
  interp().eval(R"tcl(
    proc ::probe_dialog {} {
      set entry .__tk_filedialog.contents.f2.ent
      if {![winfo exists $entry] || ![winfo ismapped $entry]} {
        after 20 ::probe_dialog
        return
      }
      set ::probed $entry
      ::probe_read $entry
      .__tk_filedialog.contents.f2.cancel invoke
    }
  )tcl");
  FieldColours seen;
  std::string probed;
  tk::Command read = interp().create_command([&](tk::CommandArgs args) {
    probed = tk::to_string(args[0]);
    tcl(probed, "state", "focus");
    seen = colours_of(probed);
    expect_readable(probed, seen);
    tcl(probed, "state", "!focus");
    expect_readable(probed, colours_of(probed));
    return tk::Obj();
  });
  interp().call("interp", "alias", "", "::probe_read", "", read.name());
  interp().eval("after 20 ::probe_dialog");
  EXPECT_EQ(interp().call("::seam::real_tk_getSaveFile", "-parent", ".").str(), "");
  EXPECT_EQ(probed, ".__tk_filedialog.contents.f2.ent");
  EXPECT_EQ(rgb(seen.field), rgb(tcl("ttk::style", "lookup", "TEntry", "-fieldbackground")));
}

TEST_F(AppTest, InitialStateOfEveryControl) {
  glimmora::GlimmoraApp& a = app();
  struct Button {
    const std::string& path;
    const char* text;
    const char* state;
    const char* style;
  };
  const Button buttons[] = {
      {a.browse_btn, "📁 Browse Image", "normal", "Accent.TButton"},
      {a.rotate_btn, "↻ Rotate 90°", "normal", ""},
      {a.flip_h_btn, "⇄ Flip H", "normal", ""},
      {a.flip_v_btn, "⇅ Flip V", "normal", ""},
      {a.reset_btn, "⟳ Reset", "normal", ""},
      {a.make_btn, "✨ Make Icon", "normal", "Accent.TButton"},
      {a.save_btn, "💾 Save Single", "disabled", ""},
      {a.all_sizes_btn, "💾 Export All Sizes", "disabled", ""},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(tcl("winfo", "class", b.path), "TButton");
    EXPECT_EQ(tcl(b.path, "cget", "-text"), b.text);  // byte for byte, emoji included
    EXPECT_EQ(state(b.path), b.state);
    EXPECT_EQ(tcl(b.path, "cget", "-style"), b.style);
  }
  // Settings and their views.
  EXPECT_EQ(a.crop_var->get(), 0.0);
  EXPECT_EQ(a.size_mode_var->get(), "Desktop Icon");
  EXPECT_EQ(a.tolerance_var->get(), 42.0);
  EXPECT_EQ(tcl(a.size_combo, "get"), "Desktop Icon");
  EXPECT_EQ(tcl(a.size_combo, "current"), "1");
  EXPECT_EQ(tcl_words(a.size_combo, "cget", "-values"),
            (std::vector<std::string>{"Unchanged", "Desktop Icon", "UI Icon", "Tooltip Icon"}));
  EXPECT_EQ(state(a.size_combo), "readonly");
  EXPECT_EQ(tcl("set", tcl(a.crop_label, "cget", "-textvariable")), "0.0");
  EXPECT_EQ(tcl("set", tcl(a.tolerance_label, "cget", "-textvariable")), "42.0");
  EXPECT_EQ(tcl(a.crop_label, "cget", "-width"), "5");
  EXPECT_EQ(tcl(a.tolerance_label, "cget", "-width"), "5");
  struct Scale {
    const std::string& path;
    const char* to;
  };
  for (const Scale& s : {Scale{a.crop_scale, "50"}, Scale{a.tolerance_scale, "200"}}) {
    EXPECT_EQ(std::stod(tcl(s.path, "cget", "-from")), 0.0);
    EXPECT_EQ(std::stod(tcl(s.path, "cget", "-to")), std::stod(s.to));
    EXPECT_EQ(tcl(s.path, "cget", "-length"), "280");
    EXPECT_EQ(tcl(s.path, "cget", "-orient"), "horizontal");
  }
  EXPECT_EQ(a.status_var->get(), "Ready — Load an image or drag & drop");
  EXPECT_EQ(tcl(a.status_label, "cget", "-foreground"), "#a0a0cc");
  EXPECT_EQ(tcl(a.canvas, "cget", "-background"), "#282828");
  EXPECT_EQ(tcl(a.canvas, "cget", "-highlightthickness"), "0");
  EXPECT_EQ(tcl(a.credit_label, "cget", "-text"), "by Quenwick");
  EXPECT_EQ(tcl(a.credit_label, "cget", "-style"), "Subtitle.TLabel");
  EXPECT_FALSE(a.loading->active);
  EXPECT_EQ(tcl(a.loading->progress, "cget", "-mode"), "indeterminate");
  EXPECT_EQ(tcl(a.loading->progress, "cget", "-length"), "300");
  EXPECT_EQ(tcl(a.loading->label, "cget", "-text"), "");
  EXPECT_EQ(tcl(a.loading->label, "cget", "-foreground"), "#a0a0cc");
  EXPECT_EQ(tcl("winfo", "parent", a.loading->frame), ".");
  EXPECT_EQ(a.preview_logic->canvas, a.canvas);
  EXPECT_EQ(tcl(a.canvas, "find", "all"), "");
  EXPECT_EQ(errors_.error_count(), 0);
}

TEST_F(AppTest, LayoutFollowsThePackingTables) {
  glimmora::GlimmoraApp& a = app();
  EXPECT_EQ(tcl_words("pack", "slaves", "."),
            (std::vector<std::string>{a.left_panel, a.right_area}));
  auto info = [&](const std::string& w) {
    std::map<std::string, std::string> m;
    const std::vector<std::string> words = tcl_words("pack", "info", w);
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      m[words[i]] = words[i + 1];
    }
    return m;
  };
  struct Packed {
    std::string widget;
    std::map<std::string, std::string> expected;
  };
  const std::string p = a.left_panel;
  const std::vector<std::string> left = tcl_words("pack", "slaves", p);
  ASSERT_EQ(left.size(), 16u);
  const std::vector<Packed> table = {
      {a.left_panel, {{"-side", "left"}, {"-fill", "y"}, {"-padx", "14"}, {"-pady", "10"}}},
      {a.right_area,
       {{"-side", "right"},
        {"-fill", "both"},
        {"-expand", "1"},
        {"-padx", "0 14"},
        {"-pady", "14"}}},
      {a.title_row, {{"-pady", "0"}}},
      {a.subtitle_row, {{"-pady", "0 10"}}},
      {a.browse_btn, {{"-fill", "x"}, {"-pady", "0 8"}}},
      {left[3], {{"-anchor", "w"}, {"-pady", "4 2"}}},
      {left[4], {{"-fill", "x"}, {"-pady", "2"}}},
      {left[5], {{"-anchor", "w"}, {"-pady", "4 2"}}},
      {a.size_combo, {{"-fill", "x"}, {"-pady", "2"}}},
      {left[7], {{"-fill", "x"}}},
      {left[8], {{"-anchor", "w"}, {"-pady", "4 2"}}},
      {left[9], {{"-fill", "x"}, {"-pady", "2"}}},
      {a.crop_scale, {{"-side", "left"}, {"-fill", "x"}, {"-expand", "1"}}},
      {a.crop_label, {{"-side", "right"}, {"-padx", "6"}}},
      {left[10], {{"-anchor", "w"}, {"-pady", "4 2"}}},
      {left[11], {{"-fill", "x"}, {"-pady", "2"}}},
      {left[12], {{"-fill", "x"}, {"-pady", "0"}}},
      {a.make_btn, {{"-fill", "x"}, {"-pady", "7"}}},
      {left[14], {{"-fill", "x"}, {"-pady", "2"}}},
      {a.status_label, {{"-pady", "6"}, {"-side", "top"}}},
      {a.canvas, {{"-fill", "both"}, {"-expand", "1"}}},
      {a.size_strip_canvas, {{"-fill", "x"}, {"-expand", "0"}, {"-pady", "8 0"}}},
      {a.credit_label, {{"-side", "left"}}},
  };
  for (const Packed& row : table) {
    SCOPED_TRACE(row.widget);
    const auto actual = info(row.widget);
    for (const auto& [option, value] : row.expected) {
      EXPECT_EQ(actual.at(option), value) << option;
    }
  }
  // Rows of the left panel, top to bottom.
  EXPECT_EQ(left[0], a.title_row);
  EXPECT_EQ(left[1], a.subtitle_row);
  EXPECT_EQ(left[2], a.browse_btn);
  EXPECT_EQ(tcl(left[3], "cget", "-text"), "Transform Image");
  EXPECT_EQ(tcl(left[5], "cget", "-text"), "Icon Size");
  EXPECT_EQ(left[6], a.size_combo);
  EXPECT_EQ(tcl("winfo", "parent", a.margin_spin), left[7]);
  EXPECT_EQ(tcl("winfo", "parent", a.plate_combo), left[7]);
  EXPECT_EQ(tcl(left[8], "cget", "-text"), "Crop Amount");
  EXPECT_EQ(tcl("winfo", "parent", a.crop_scale), left[9]);
  EXPECT_EQ(tcl(left[10], "cget", "-text"), "Tolerance");
  EXPECT_EQ(tcl("winfo", "parent", a.tolerance_scale), left[11]);
  EXPECT_EQ(tcl("winfo", "parent", a.keep_inner_white_check), left[12]);
  EXPECT_EQ(tcl("winfo", "parent", a.smooth_edges_check), left[12]);
  EXPECT_EQ(tcl("winfo", "parent", a.remove_shadows_check), left[12]);
  EXPECT_EQ(left[13], a.make_btn);
  EXPECT_EQ(tcl("winfo", "parent", a.save_btn), left[14]);
  EXPECT_EQ(tcl("winfo", "parent", a.all_sizes_btn), left[14]);
  EXPECT_EQ(left[15], a.status_label);
  // The removal's check buttons, two to a line.
  EXPECT_EQ(tcl("grid", "slaves", left[12], "-row", 0),
            a.smooth_edges_check + " " + a.keep_inner_white_check);
  EXPECT_EQ(tcl("grid", "slaves", left[12], "-row", 1), a.remove_shadows_check);
  for (const int header : {3, 5, 8, 10}) {
    EXPECT_EQ(tcl(left[header], "cget", "-style"), "Header.TLabel");
  }
  // The transform grid.
  struct Cell {
    const std::string& button;
    const char* row;
    const char* column;
  };
  for (const Cell& c : {Cell{a.rotate_btn, "0", "0"}, Cell{a.flip_h_btn, "0", "1"},
                        Cell{a.flip_v_btn, "1", "0"}, Cell{a.reset_btn, "1", "1"}}) {
    std::map<std::string, std::string> g;
    const std::vector<std::string> words = tcl_words("grid", "info", c.button);
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      g[words[i]] = words[i + 1];
    }
    EXPECT_EQ(g["-row"], c.row);
    EXPECT_EQ(g["-column"], c.column);
    EXPECT_EQ(g["-padx"], "3");
    EXPECT_EQ(g["-pady"], "2");
    EXPECT_EQ(g["-sticky"], "ew");
  }
  for (const char* column : {"0", "1"}) {
    EXPECT_EQ(tcl("grid", "columnconfigure", left[4], column, "-weight"), "1");
  }
  EXPECT_EQ(tcl(a.left_panel, "cget", "-padding"), "15 12");
  // Right-hand area.
  const std::vector<std::string> right = tcl_words("pack", "slaves", a.right_area);
  ASSERT_EQ(right.size(), 4u);
  EXPECT_EQ(tcl(right[0], "cget", "-text"), "Live Preview");
  EXPECT_EQ(tcl(right[0], "cget", "-style"), "Header.TLabel");
  EXPECT_EQ(info(right[0]).at("-anchor"), "w");
  EXPECT_EQ(info(right[0]).at("-pady"), "0 8");
  EXPECT_EQ(right[1], a.canvas);
  EXPECT_EQ(right[2], a.size_strip_canvas);
  EXPECT_EQ(info(right[3]).at("-fill"), "x");
  EXPECT_EQ(info(right[3]).at("-pady"), "12");
}

TEST_F(AppTest, HelpMenuShowsTheLicenceBox) {
  glimmora::GlimmoraApp& a = app();
  EXPECT_EQ(tcl(".", "cget", "-menu"), a.menubar);
  // File, Edit, then Help.
  EXPECT_EQ(tcl(a.menubar, "entrycget", "2", "-label"), "Help");
  EXPECT_EQ(tcl(a.menubar, "entrycget", "2", "-menu"), a.help_menu);
  EXPECT_EQ(tcl(a.help_menu, "cget", "-tearoff"), "0");
  EXPECT_EQ(tcl(a.help_menu, "index", "end"), "1");
  EXPECT_EQ(tcl(a.help_menu, "entrycget", "0", "-label"), "License & Disclaimer");

  dialogs().answer("tk_messageBox", "ok");
  interp().call(a.help_menu, "invoke", "0");
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-icon"), "info");
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-title"), "License & Agreement");
  const std::string text = gui_test::DialogSeam::option(calls[0], "-message");
  // The program and its version, who made it, the licence and the warranty, in paragraphs with
  // text in each.
  for (const std::string& part :
       {std::string("Glimmora ") + GLIMMORA_VERSION, std::string("Quenwick"),
        std::string("GNU General Public License"), std::string("version 3"),
        std::string("any later version"), std::string("WITHOUT ANY WARRANTY")}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " missing from:\n" << text;
  }
  EXPECT_FALSE(text.starts_with("\n")) << text;
  EXPECT_FALSE(text.ends_with("\n")) << text;
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << "an empty paragraph:\n" << text;
}

TEST_F(AppTest, ClosingEndsTheLoopWithoutWaitingForTheWorker) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  app().tasks().schedule("long", [&] {
    while (!release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    finished = true;
    return 0;
  });
  const std::string close_script = tcl("wm", "protocol", ".", "WM_DELETE_WINDOW");
  ASSERT_FALSE(close_script.empty());
  // The window manager's close request, as Tk delivers it, while the task is still running.
  tk::Timer close =
      interp().after(std::chrono::milliseconds(50), [&] { interp().eval(close_script.c_str()); });
  app().run();
  EXPECT_TRUE(app().closed());
  EXPECT_FALSE(finished);
  release = true;
  while (!finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class WindowIconTest : public AppTest {
 protected:
  void SetUp() override {}  // each test builds the window after preparing the icon file
  void build() { AppTest::SetUp(); }
  std::filesystem::path icon_path() const {
    return std::filesystem::path(resources_.path()) / "Glimmora_Icon.png";
  }
};

TEST_F(WindowIconTest, IconFromTheResourceFolderBecomesTheDefaultIcon) {
  app_test::write_png(icon_path(), app_test::gradient_image(64, 64));
  build();
  ASSERT_NE(app().icon_photo, nullptr);
  EXPECT_EQ(app().icon_photo->width(), 64);
  EXPECT_EQ(app().icon_photo->height(), 64);
  // Tk 8.6 cannot read the icon back; the photo must stay alive while the window uses it.
  EXPECT_EQ(tcl("image", "type", app().icon_photo->name()), "photo");
}

TEST_F(WindowIconTest, MissingOrDamagedIconIsIgnoredSilently) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    if (damaged) {
      app_test::write_text(icon_path(), "\x89PNG\r\n\x1a\n not really");
    }
    build();
    EXPECT_EQ(app().icon_photo, nullptr);
    EXPECT_EQ(errors_.error_count(), 0);
    EXPECT_TRUE(dialogs().calls().empty());
    TearDown();
  }
}

}  // namespace
