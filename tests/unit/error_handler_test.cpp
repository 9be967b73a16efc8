#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "glimmora/catch_error.h"

namespace glimmora {
namespace {

struct RecordingBox : ErrorBox {
  std::vector<std::pair<std::string, std::string>> shown;
  bool fail = false;
  bool show_error_box(const std::string& title, const std::string& text) override {
    if (fail) {
      throw std::runtime_error("no box");
    }
    shown.emplace_back(title, text);
    return true;
  }
};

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

  // The sixth and later reports leave no trace on standard output either.
  testing::internal::CaptureStdout();
  handler.show_error("Seventh", "Message");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrorHandlerTest, ReportTextAppendsTheFailureTypeAndText) {
  const std::invalid_argument invalid("No image loaded");
  const CustomFailure custom("disk full");
  struct Case {
    const std::exception* failure;
    std::string expected;
  } cases[] = {
      {nullptr, "Could not save the image"},
      {&invalid, "Could not save the image\n\nstd::invalid_argument: No image loaded"},
      {&custom,
       "Could not save the image\n\nglimmora::(anonymous namespace)::CustomFailure: disk full"},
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
  EXPECT_EQ(box.shown[0].second, "Error in process\n\nstd::invalid_argument: No image loaded");
}

TEST(ErrorHandlerTest, WithoutABoxOrWhenTheBoxFailsWritesOneLineToStandardOutput) {
  for (bool with_failing_box : {false, true}) {
    ErrorHandler handler;
    RecordingBox box;
    box.fail = true;
    if (with_failing_box) {
      handler.set_error_box(&box);
    }
    testing::internal::CaptureStdout();
    handler.show_error("Queue Overload", "Too many tasks. Please wait.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR [Queue Overload] Too many tasks. Please wait.\n");
    EXPECT_EQ(handler.error_count(), 1);
  }
}

}  // namespace
}  // namespace glimmora
