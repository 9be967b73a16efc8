#include "tk/variable.h"

#include <atomic>

#include "tk/ui_state.h"

namespace tk {

namespace {

constexpr int kTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

std::string fresh_variable_name() {
  static std::atomic<unsigned long> counter{0};
  return "::tklayer_var" + std::to_string(++counter);
}

}  // namespace

Variable::Variable(Interp& interp, std::string name, const Obj& initial)
    : interp_(interp), name_(name.empty() ? fresh_variable_name() : std::move(name)) {
  set_obj(initial);
  Tcl_TraceVar2(interp_.raw(), name_.c_str(), nullptr, kTraceFlags, trace_proc, this);
}

Variable::~Variable() {
  if (!interp_deleted_) {
    Tcl_UntraceVar2(interp_.raw(), name_.c_str(), nullptr, kTraceFlags, trace_proc, this);
  }
}

Obj Variable::get_obj() const {
  Tcl_Obj* value =
      Tcl_GetVar2Ex(interp_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) {
    throw TclError(to_string(Tcl_GetObjResult(interp_.raw())));
  }
  return Obj(value);
}

void Variable::set_obj(const Obj& value) {
  Tcl_Obj* obj = value ? value.get() : Tcl_NewObj();
  if (Tcl_SetVar2Ex(interp_.raw(), name_.c_str(), nullptr, obj,
                    TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw TclError(to_string(Tcl_GetObjResult(interp_.raw())));
  }
}

void Variable::on_write(std::function<void()> callback) {
  on_write_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
}

/*
 * trace_proc --
 *   Tcl's trace of the variable: a write calls the on_write callback.
 * Results:
 *   Always null (the write stands); a failure of the callback is reported in the background.
 * Side effects:
 *   Whatever the callback does. After an unset by a script the trace is set again; when the
 *   interpreter is being deleted the trace is gone and is not removed again.
 */
char* Variable::trace_proc(ClientData data, Tcl_Interp* interp, const char* /*name1*/,
                           const char* /*name2*/, int flags) {
  auto* self = static_cast<Variable*>(data);
  if ((flags & TCL_TRACE_UNSETS) != 0) {
    if ((flags & TCL_INTERP_DESTROYED) != 0) {
      self->interp_deleted_ = true;
    } else if ((flags & TCL_TRACE_DESTROYED) != 0) {
      // A script unset the variable, which removes its traces: keep watching the name, as Tk's
      // own widgets do, so a later write still calls back.
      Tcl_TraceVar2(interp, self->name_.c_str(), nullptr, kTraceFlags, trace_proc, data);
    }
    return nullptr;
  }
  // Hold the callback: it may replace itself or destroy this Variable while it runs.
  const std::shared_ptr<std::function<void()>> callback = self->on_write_;
  if (callback) {
    try {
      (*callback)();
    } catch (...) {
      detail::report_background_error(interp,
                                      detail::current_exception_message(std::current_exception()));
    }
  }
  return nullptr;
}

double DoubleVar::get() const {
  return to_double(interp_.raw(), get_obj().get());
}

long long IntVar::get() const {
  return to_int(interp_.raw(), get_obj().get());
}

bool BoolVar::get() const {
  return to_bool(interp_.raw(), get_obj().get());
}

}  // namespace tk
