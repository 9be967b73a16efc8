// The drag source that the window's drop tests use, checked against a plain wish drop target: a
// real XDND drag between two X clients carries percent-encoded file:// URIs, and tkdnd on the
// receiving side hands over one list element per file, blanks and list-special characters intact.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/x_session.h"
#include "tests/support/requirements.h"

namespace glimmora::test {
namespace {

using namespace std::chrono_literals;

// A window filled by one drop-target label; every drop prints its element count and elements.
constexpr char kDropTarget[] = R"tcl(
package require tkdnd
wm title . "drop target"
wm geometry . 400x300+0+0
label .t -text target -background #00ff00
pack .t -fill both -expand 1
tkdnd::drop_target register .t DND_Files
proc report {data} {
  puts "drop [llength $data]"
  foreach f $data { puts "file <$f>" }
  flush stdout
  return copy
}
bind .t <<Drop>> {report %D}
)tcl";

TEST(DragSource, DeliversEachEncodedFileUriAsOneListElement) {
  GLIMMORA_NEEDS_X_TOOLS();
  GLIMMORA_NEEDS(fixtures::program_on_path("wish") && fixtures::tkdnd_installed(),
                 "wish and tkdnd are not installed (packages tk8.6, tkdnd)");
  XSession x;
  ASSERT_TRUE(x.ok()) << x.error();
  const std::filesystem::path target_script = x.scratch() / "target.tcl";
  std::ofstream(target_script) << kDropTarget;
  const std::vector<std::string> paths = {
      "/tmp/dnd test/my photo.png", "/tmp/{odd} name.png", "/tmp/[exec touch x].png",
      "/tmp/$HOME 100%.png",        "/tmp/say \"hi\".png",
  };
  std::vector<std::string> source_argv = {"wish", GLIMMORA_SOURCE_DIR "/tests/e2e/xdnd_source.tcl",
                                          "160x120+1100+880"};
  for (const std::string& p : paths)
    source_argv.push_back(file_uri(p));

  Child& target = x.start({"wish", target_script.string()}, "target.log");
  Child& source = x.start(source_argv, "source.log");
  ASSERT_TRUE(x.wait_for_window("--name", "^drop target$", 30s)) << target.output();
  ASSERT_TRUE(x.wait_for_window("--name", "^xdnd source$", 30s)) << source.output();

  x.drag(1180, 940, 200, 150, [&] { return source.wait_output("accepted", 30s); });
  ASSERT_TRUE(target.wait_output("drop ", 30s)) << source.output();
  EXPECT_TRUE(source.wait_output("drag-end", 30s));
  std::string expected = "drop 5\n";
  for (const std::string& p : paths)
    expected += "file <" + p + ">\n";
  EXPECT_TRUE(target.wait_output(expected, 30s)) << target.output();
}

TEST(DragSource, FileUriEncodesAsFileManagersDo) {
  EXPECT_EQ(file_uri("/a b/{c}[d]$e%f\"g.png"), "file:///a%20b/%7Bc%7D%5Bd%5D$e%25f%22g.png");
  EXPECT_EQ(file_uri("/caf\xc3\xa9/\xf0\x9f\x93\x81.png"), "file:///caf%C3%A9/%F0%9F%93%81.png");
}

}  // namespace
}  // namespace glimmora::test
