// The error reporter: the one way Glimmora tells the user of a failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace glimmora {

// Shows a modal error box. Implemented by the main window; returns false when the box could not
// be shown.
class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual bool show_error_box(const std::string& title, const std::string& text) = 0;
  // Shows `line` where the user looks for the outcome of what they did (the status line), for a
  // report that gets no box of its own. Does nothing by default.
  virtual void show_dropped_report(const std::string& line) { (void)line; }
};

// The class name of the failure's dynamic type, without namespaces: "LoadError",
// "invalid_argument".
[[nodiscard]] std::string failure_type_name(const std::exception& failure);

class ErrorHandler {
 public:
  static constexpr int MAX_REPORTS = 5;

  // The box that shows reports while a main window exists; nullptr when there is none.
  void set_error_box(ErrorBox* box) { box_ = box; }

  // Counts the report. The first five show the message (followed by a blank line, the failure's
  // type name, ": " and its text, when a failure is given) in the error box, or as one line
  // "ERROR [title] text" on standard output when there is no box or it fails. From the sixth on
  // no box opens: the box's status line shows "❌ title: first line of the message", and the
  // whole report goes to standard error as "title: text".
  void show_error(std::string_view title, std::string_view message,
                  const std::exception* failure = nullptr);
  void show_error(std::string_view title, std::string_view message, std::exception_ptr failure);

  int error_count() const { return error_count_; }

  // The text of a report as the box shows it.
  [[nodiscard]] static std::string report_text(std::string_view message,
                                               const std::exception* failure);

 private:
  ErrorBox* box_ = nullptr;
  int error_count_ = 0;
};

// The process-wide reporter.
extern ErrorHandler error_handler;

}  // namespace glimmora
