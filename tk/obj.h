// Tcl_Obj values for C++: reference-counted handles, conversions both ways, and the error types of
// the toolkit layer.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#endif

namespace tk {

// A Tcl command failed; what() is Tcl's result message.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The UI thread's event loop has ended: nothing posted to it will run any more.
class UiGone : public std::runtime_error {
 public:
  UiGone() : std::runtime_error("the UI event loop has ended") {}
};

// Owns one reference to a Tcl_Obj (or none). Copying shares the object, as Tcl does. A Tcl_Obj
// belongs to the thread that made it: Obj values must stay on the UI thread.
class Obj {
 public:
  Obj() = default;
  // Takes a new reference to `obj` (which may be null, or a fresh object with refcount 0).
  explicit Obj(Tcl_Obj* obj);
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  [[nodiscard]] Tcl_Obj* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

  // The value as UTF-8 (characters outside the BMP come back as 4-byte sequences). Empty for null.
  [[nodiscard]] std::string str() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

// The value of any Tcl_Obj as UTF-8, through Tcl's utf-8 encoding (never the raw internal bytes).
[[nodiscard]] std::string to_string(Tcl_Obj* obj);

// Fresh values. Strings are taken as UTF-8.
[[nodiscard]] Obj make_obj(std::string_view text);
[[nodiscard]] inline Obj make_obj(const char* text) {
  return make_obj(std::string_view(text));
}
[[nodiscard]] inline Obj make_obj(const std::string& text) {
  return make_obj(std::string_view(text));
}
[[nodiscard]] Obj make_obj(int value);
[[nodiscard]] Obj make_obj(long value);
[[nodiscard]] Obj make_obj(long long value);
[[nodiscard]] Obj make_obj(double value);
[[nodiscard]] Obj make_obj(bool value);
[[nodiscard]] inline Obj make_obj(const Obj& value) {
  return value;
}
[[nodiscard]] inline Obj make_obj(Tcl_Obj* value) {
  return Obj(value);
}
[[nodiscard]] Obj make_list(std::span<const Obj> items);
[[nodiscard]] inline Obj make_list(const std::vector<Obj>& items) {
  return make_list(std::span<const Obj>(items));
}

// A Tcl list of the arguments, each converted by make_obj: the safe way to build a `-command`
// value or any script that carries data, for example make_list(cmd.name(), path).
template <class... A>
[[nodiscard]] Obj make_list(const A&... items) {
  const Obj objs[] = {Obj(), make_obj(items)...};
  return make_list(std::span<const Obj>(objs + 1, sizeof...(A)));
}

// Reading values back. Failures throw TclError with Tcl's message; `interp` may be null.
[[nodiscard]] long long to_int(Tcl_Interp* interp, Tcl_Obj* obj);
[[nodiscard]] double to_double(Tcl_Interp* interp, Tcl_Obj* obj);
[[nodiscard]] bool to_bool(Tcl_Interp* interp, Tcl_Obj* obj);
// The elements of a Tcl list; throws TclError when `obj` is not a well-formed list.
[[nodiscard]] std::vector<Obj> list_elements(Tcl_Interp* interp, Tcl_Obj* obj);

}  // namespace tk
