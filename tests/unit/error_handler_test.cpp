/*
 * Pins where ErrorHandler sends a report: to its box for the first five, to the dropped-report
 * line and standard error after that, and to standard output when the box is absent or throws. A
 * recording box handed over with set_error_box collects what the handler passes on, and gtest's
 * stream capture shows the rest. The report text itself is checked through the static report_text,
 * which needs no handler.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/error.h"

namespace glimmora {
namespace {

struct RecordingBox : ErrorBox {
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<std::string> dropped;
  bool fail = false;
  void show_dropped_report(const std::string& line) override { dropped.push_back(line); }
  bool show_error_box(const std::string& title, const std::string& text) override {
    // Throws before anything is recorded, so a failed box leaves `shown` as it was.
    if (fail) {
      throw std::runtime_error("no box");
    }
    shown.emplace_back(title, text);
    return true;
  }
};

// A type of the tests' own in an unnamed namespace: the report must still call it plain
// "CustomFailure", with no namespace in front, though it is passed as a std::exception pointer.
class CustomFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TEST(ErrorHandlerTest, ShowsAtMostFiveReportsAndKeepsCounting) {
  ErrorHandler handler;
  RecordingBox box;
  handler.set_error_box(&box);
  for (int i = 1; i <= 6; ++i) {
    handler.show_error("Title " + std::to_string(i), "Message");
  }
  ASSERT_EQ(box.shown.size(), 5u);
  EXPECT_EQ(box.shown.back().first, "Title 5");
  EXPECT_EQ(handler.error_count(), 6);

  // The sixth and later reports open no box, but the status line shows their first line and
  // standard error gets the whole report; standard output stays quiet.
  testing::internal::CaptureStdout();
  // Capture starts after the loop, so the text expected below is the seventh report's alone; the
  // sixth has already been written.
  testing::internal::CaptureStderr();
  const std::invalid_argument failure("disk full");
  handler.show_error("Seventh", "First line\nsecond line", &failure);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Seventh: First line\nsecond line\n\ninvalid_argument: disk full\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Only the text before the first newline reaches the status line: "second line" is missing here
  // but present on standard error.
  EXPECT_EQ(box.dropped, (std::vector<std::string>{"❌ Title 6: Message", "❌ Seventh: First line"}));
  EXPECT_EQ(box.shown.size(), 5u);
}

TEST(ErrorHandlerTest, ReportTextAppendsTheFailureTypeAndText) {
  const std::invalid_argument invalid("No image loaded");
  const CustomFailure custom("disk full");
  const imaging::LoadError load("/tmp/a.png", "The file is empty.");
  const imaging::ImagingError encode("encode", "", "PNG encoding failed.");
  struct Case {
    const std::exception* failure;
    std::string expected;
  } cases[] = {
      {nullptr, "Could not save the image"},
      {&invalid, "Could not save the image\n\ninvalid_argument: No image loaded"},
      {&custom, "Could not save the image\n\nCustomFailure: disk full"},
      {&load, "Could not save the image\n\nLoadError: The file is empty."},
      {&encode, "Could not save the image\n\nImagingError: PNG encoding failed."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorHandler::report_text("Could not save the image", c.failure), c.expected);
  }
}

TEST(ErrorHandlerTest, ExceptionPointerReportsTheSameTextAsTheException) {
  ErrorHandler handler;
  RecordingBox box;
  handler.set_error_box(&box);
  handler.show_error("Task Failed", "Error in process",
                     std::make_exception_ptr(std::invalid_argument("No image loaded")));
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].second, "Error in process\n\ninvalid_argument: No image loaded");
}

TEST(ErrorHandlerTest, WithoutABoxOrWhenTheBoxFailsWritesOneLineToStandardOutput) {
  for (bool with_failing_box : {false, true}) {
    ErrorHandler handler;
    RecordingBox box;
    // Set in both rounds, but it matters only in the second, where the handler knows the box.
    box.fail = true;
    if (with_failing_box) {
      handler.set_error_box(&box);
    }
    testing::internal::CaptureStdout();
    handler.show_error("Queue Overload", "Too many tasks. Please wait.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR [Queue Overload] Too many tasks. Please wait.\n");
    // The report counts even though no box showed it.
    EXPECT_EQ(handler.error_count(), 1);
  }
}

}  // namespace
}  // namespace glimmora
