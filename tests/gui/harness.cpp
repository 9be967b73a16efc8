#include "tests/gui/harness.h"

#include <tk.h>

#include <cstdlib>
#include <string_view>

namespace gui_test {

namespace {

// The recording procs. Literal code: the answers and the recorded arguments only ever travel as
// Tcl values, never as script text.
constexpr const char* kInstallSeam = R"tcl(
namespace eval ::seam {
  variable calls {}
  variable answers
  array set answers {}
  variable dialogs {tk_messageBox tk_getOpenFile tk_getSaveFile tk_chooseDirectory glimmora_askText
    glimmora_showFiles}
  proc record {name args} {
    variable calls
    variable answers
    lappend calls [list $name {*}$args]
    if {![info exists answers($name)] || [llength $answers($name)] == 0} {
      return -code error "no answer queued for $name"
    }
    set answer [lindex $answers($name) 0]
    set answers($name) [lrange $answers($name) 1 end]
    return $answer
  }
  proc install {} {
    variable dialogs
    foreach name $dialogs {
      if {[info commands ::seam::real_$name] eq "" && [info commands ::$name] ne ""} {
        rename ::$name ::seam::real_$name
      }
      proc ::$name {args} "::seam::record $name {*}\$args"
    }
  }
  proc restore {} {
    variable dialogs
    foreach name $dialogs {
      catch {rename ::$name {}}
      if {[info commands ::seam::real_$name] ne ""} {
        rename ::seam::real_$name ::$name
      }
    }
  }
}
::seam::install
)tcl";

// True when DISPLAY names the X display that scripts/with-display started for the tests (and
// so no one's desktop): only there may the tests move the real pointer.
bool display_is_ours(Display* display) {
  const char* own = std::getenv("GLIMMORA_OWN_DISPLAY");
  const char* name = DisplayString(display);
  return own != nullptr && name != nullptr && *own != '\0' && std::string_view(own) == name;
}

void park_pointer(Tcl_Interp* interp) {
  // The tests share one X display and their windows open at its top left, smaller than the
  // screen (TearDown checks that). With the real pointer in the bottom right corner, windows that
  // other tests map and unmap never pass under it, and so send no <Enter> or <Leave> to the
  // window under test, whose pointer events the tests generate themselves.
  Tk_Window main = Tk_MainWindow(interp);
  if (main == nullptr) {
    return;
  }
  Display* display = Tk_Display(main);
  if (!display_is_ours(display)) {
    return;
  }
  const int screen = Tk_ScreenNumber(main);
  XWarpPointer(display, None, RootWindow(display, screen), 0, 0, 0, 0,
               DisplayWidth(display, screen) - 1, DisplayHeight(display, screen) - 1);
  XFlush(display);
}

}  // namespace

DialogSeam::DialogSeam(tk::Interp& interp) : interp_(interp) {
  interp_.eval(kInstallSeam);
}

DialogSeam::~DialogSeam() {
  try {
    interp_.eval("::seam::restore; namespace delete ::seam");
  } catch (const tk::TclError&) {
    // The interpreter is going away anyway.
  }
}

void DialogSeam::answer(std::string_view dialog, std::string_view answer) {
  const tk::Obj value = tk::make_obj(answer);
  const std::string dialog_name(dialog);
  if (Tcl_SetVar2Ex(interp_.raw(), "::seam::answers", dialog_name.c_str(), value.get(),
                    TCL_GLOBAL_ONLY | TCL_LIST_ELEMENT | TCL_APPEND_VALUE | TCL_LEAVE_ERR_MSG) ==
      nullptr) {
    throw tk::TclError(tk::to_string(Tcl_GetObjResult(interp_.raw())));
  }
}

std::vector<std::vector<std::string>> DialogSeam::calls() const {
  std::vector<std::vector<std::string>> result;
  const tk::Obj calls = interp_.call("set", "::seam::calls");
  for (const tk::Obj& call : tk::list_elements(interp_.raw(), calls.get())) {
    std::vector<std::string> words;
    for (const tk::Obj& word : tk::list_elements(interp_.raw(), call.get())) {
      words.push_back(word.str());
    }
    result.push_back(std::move(words));
  }
  return result;
}

std::vector<std::vector<std::string>> DialogSeam::calls_of(std::string_view dialog) const {
  std::vector<std::vector<std::string>> result;
  for (auto& call : calls()) {
    if (!call.empty() && call.front() == dialog) {
      call.erase(call.begin());
      result.push_back(std::move(call));
    }
  }
  return result;
}

std::string DialogSeam::option(const std::vector<std::string>& call, std::string_view option) {
  for (std::size_t i = 0; i + 1 < call.size(); ++i) {
    if (call[i] == option) {
      return call[i + 1];
    }
  }
  return {};
}

void DialogSeam::clear() {
  interp_.eval("set ::seam::calls {}; array unset ::seam::answers");
}

tk::InterpOptions test_interp_options() {
  tk::InterpOptions options;
  options.app_name = "glimmora_test";
  options.class_name = "glimmora_test";
  options.load_tkdnd = true;
  return options;
}

void TkTest::SetUp() {
  interp_ = std::make_unique<tk::Interp>(interp_options());
  interp_->set_background_error_handler([this](const std::string& message, const std::string&) {
    background_errors_.push_back(message);
  });
  dialogs_ = std::make_unique<DialogSeam>(*interp_);
  park_pointer(interp_->raw());
}

void TkTest::TearDown() {
  // The parked pointer stays outside the main window only while the window lies at the top left
  // and ends short of the screen's bottom right corner.
  try {
    if (interp_ && interp_->has_main_window() &&
        interp_->call("winfo", "ismapped", ".").str() == "1") {
      const auto number = [&](const char* what) {
        return std::stoll(interp_->call("winfo", what, ".").str());
      };
      EXPECT_LT(number("rootx") + number("width"), number("screenwidth"))
          << "the main window reaches the screen's right edge, where the pointer is parked";
      EXPECT_LT(number("rooty") + number("height"), number("screenheight"))
          << "the main window reaches the screen's bottom edge, where the pointer is parked";
    }
  } catch (const tk::TclError&) {
    // The test has taken the window apart itself.
  }
  dialogs_.reset();
  interp_.reset();
}

bool TkTest::pump_until(const std::function<bool()>& done, int timeout_ms) {
  return interp_->pump_until(done, std::chrono::milliseconds(timeout_ms));
}

void TkTest::update() {
  interp_->update();
}

}  // namespace gui_test
