/*
 * Turns a failure into readable text and picks where the user sees it. Both show_error forms meet
 * in the one taking a pointer, which counts the report, builds its text and tries the error box,
 * with standard output as the fallback. Exceptions thrown by the box are caught here.
 */
#include "glimmora/catch_error.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>

namespace glimmora {

ErrorHandler error_handler;

std::string failure_type_name(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter; if it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // The class name alone: namespaces mean nothing to the person reading the report.
  if (const auto colons = name.rfind("::"); colons != std::string::npos) {
    // "std::invalid_argument" has its last "::" at 3, so five characters go and "invalid_argument"
    // stays.
    name.erase(0, colons + 2);
  }
  return name;
}

std::string ErrorHandler::report_text(std::string_view message, const std::exception* failure) {
  std::string text(message);
  if (failure != nullptr) {
    text += "\n\n";
    text += failure_type_name(*failure);
    text += ": ";
    text += failure->what();
  }
  return text;
}

void ErrorHandler::show_error(std::string_view title, std::string_view message,
                              const std::exception* failure) {
  // Counted before the comparison, so the fifth report still gets a box (5 > 5 is false) and the
  // sixth does not.
  ++error_count_;
  const std::string text = report_text(message, failure);
  const std::string title_text(title);
  if (error_count_ > MAX_REPORTS) {
    // No more boxes, but never silence: one line where the user looks, all of it on stderr.
    std::cerr << title_text << ": " << text << std::endl;
    if (box_ != nullptr) {
      const std::string first_line = text.substr(0, text.find('\n'));
      try {
        box_->show_dropped_report("❌ " + title_text + ": " + first_line);
      } catch (...) {
        // The report is on standard error already.
      }
    }
    return;
  }
  bool shown = false;
  if (box_ != nullptr) {
    try {
      shown = box_->show_error_box(title_text, text);
    } catch (...) {
      shown = false;
    }
  }
  if (!shown) {
    std::cout << "ERROR [" << title_text << "] " << text << std::endl;
  }
}

void ErrorHandler::show_error(std::string_view title, std::string_view message,
                              std::exception_ptr failure) {
  if (!failure) {
    show_error(title, message, static_cast<const std::exception*>(nullptr));
    return;
  }
  try {
    // An exception_ptr gives no direct access to its object; rethrowing recovers it with its
    // dynamic type, which the report names.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    show_error(title, message, &e);
  } catch (...) {
    const std::runtime_error unknown("unknown failure");
    show_error(title, message, &unknown);
  }
}

}  // namespace glimmora
