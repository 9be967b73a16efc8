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
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) {
    return demangled.get();
  }
  return mangled;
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
  ++error_count_;
  if (error_count_ > MAX_REPORTS) {
    return;
  }
  const std::string text = report_text(message, failure);
  const std::string title_text(title);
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
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    show_error(title, message, &e);
  } catch (...) {
    const std::runtime_error unknown("unknown failure");
    show_error(title, message, &unknown);
  }
}

}  // namespace glimmora
