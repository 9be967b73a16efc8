// Typed C++ views of global Tcl variables, for widget options such as -variable and
// -textvariable, with a write trace that calls back into C++.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.h"
#include "tk/obj.h"

namespace tk {

// A global Tcl variable. Neither copyable nor movable (Tcl holds its address for the trace). Must
// be destroyed on the UI thread; the Tcl variable itself stays. After its Interp is gone only
// destruction is allowed.
class Variable {
 public:
  // Sets the variable to `initial` (without calling any callback: none is set yet). An empty
  // `name` picks a fresh unique one.
  Variable(Interp& interp, std::string name, const Obj& initial);
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
  ~Variable();

  // The global name, for -variable and -textvariable options.
  [[nodiscard]] const std::string& name() const { return name_; }
  // The current value; throws TclError when the variable no longer exists.
  [[nodiscard]] Obj get_obj() const;
  // Sets the value like Tcl's `set`: write traces run, on_write's callback included.
  void set_obj(const Obj& value);

  // Calls `callback` after every write, from C++, a script or a widget. An exception from it is
  // reported as a background error; the value stays written. An empty function removes it.
  void on_write(std::function<void()> callback);

 protected:
  Interp& interp_;

 private:
  static char* trace_proc(ClientData data, Tcl_Interp* interp, const char* name1, const char* name2,
                          int flags);
  std::string name_;
  std::shared_ptr<std::function<void()>> on_write_;
  bool interp_deleted_ = false;
};

class StringVar : public Variable {
 public:
  StringVar(Interp& interp, std::string name = {}, std::string_view initial = {})
      : Variable(interp, std::move(name), make_obj(initial)) {}
  [[nodiscard]] std::string get() const { return get_obj().str(); }
  void set(std::string_view value) { set_obj(make_obj(value)); }
};

class DoubleVar : public Variable {
 public:
  DoubleVar(Interp& interp, std::string name = {}, double initial = 0.0)
      : Variable(interp, std::move(name), make_obj(initial)) {}
  // Throws TclError when the value is not a number (for example text typed into an entry).
  [[nodiscard]] double get() const;
  void set(double value) { set_obj(make_obj(value)); }
};

class IntVar : public Variable {
 public:
  IntVar(Interp& interp, std::string name = {}, long long initial = 0)
      : Variable(interp, std::move(name), make_obj(initial)) {}
  // Throws TclError when the value is not an integer.
  [[nodiscard]] long long get() const;
  void set(long long value) { set_obj(make_obj(value)); }
};

class BoolVar : public Variable {
 public:
  BoolVar(Interp& interp, std::string name = {}, bool initial = false)
      : Variable(interp, std::move(name), make_obj(initial)) {}
  // Accepts every Tcl boolean (1/0, true/false, yes/no, on/off); throws TclError otherwise.
  [[nodiscard]] bool get() const;
  void set(bool value) { set_obj(make_obj(value)); }
};

}  // namespace tk
