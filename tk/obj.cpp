/*
 * Moves values between C++ and Tcl. An Obj holds one reference for as long as it points at a
 * value, so the make functions wrap fresh Tcl objects at once and an early exit still frees them.
 * Reading back uses Tcl's own parsers; a refusal becomes a TclError whose text interp_message
 * picks.
 */
#include "tk/obj.h"

#include <utility>

namespace tk {

namespace {

// Tcl's utf-8 encoding, looked up once and kept for the life of the process.
Tcl_Encoding utf8_encoding() {
  static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Without an interpreter Tcl has nowhere to leave its message, so the fallback stands in, as it
// does for an empty result.
std::string interp_message(Tcl_Interp* interp, const char* fallback) {
  if (interp == nullptr) {
    return fallback;
  }
  std::string message = to_string(Tcl_GetObjResult(interp));
  return message.empty() ? std::string(fallback) : message;
}

}  // namespace

Obj::Obj(Tcl_Obj* obj) : obj_(obj) {
  if (obj_ != nullptr) {
    Tcl_IncrRefCount(obj_);
  }
}

Obj::Obj(const Obj& other) : Obj(other.obj_) {}

Obj::Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}

// `other` is already a separate handle, so self-assignment works, and the old object loses its
// reference when `other` is destroyed.
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}

Obj::~Obj() {
  if (obj_ != nullptr) {
    Tcl_DecrRefCount(obj_);
  }
}

std::string Obj::str() const {
  return obj_ == nullptr ? std::string() : to_string(obj_);
}

std::string to_string(Tcl_Obj* obj) {
  if (obj == nullptr) {
    return {};
  }
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj, &length);
  Tcl_DString ds;
  Tcl_DStringInit(&ds);
  // Tcl stores a NUL character as the two bytes C0 80; this turns it back into one. The DString's
  // length keeps what follows: "a", NUL, "b" is 4 bytes inside and 3 in the result.
  Tcl_UtfToExternalDString(utf8_encoding(), bytes, length, &ds);
  std::string result(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return result;
}

Obj make_obj(std::string_view text) {
  return Obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

Obj make_obj(int value) {
  return Obj(Tcl_NewIntObj(value));
}
Obj make_obj(long value) {
  return Obj(Tcl_NewLongObj(value));
}
Obj make_obj(long long value) {
  return Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
}
Obj make_obj(double value) {
  return Obj(Tcl_NewDoubleObj(value));
}
Obj make_obj(bool value) {
  return Obj(Tcl_NewBooleanObj(value ? 1 : 0));
}

Obj make_list(std::span<const Obj> items) {
  Obj list(Tcl_NewListObj(0, nullptr));
  for (const Obj& item : items) {
    // Tcl appends only to an unshared list, and `list` holds the sole reference. A null item
    // becomes an empty element, so later ones keep their index.
    Tcl_ListObjAppendElement(nullptr, list.get(), item ? item.get() : Tcl_NewObj());
  }
  return list;
}

long long to_int(Tcl_Interp* interp, Tcl_Obj* obj) {
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(interp, obj, &value) != TCL_OK) {
    throw TclError(interp_message(interp, "expected integer"));
  }
  return static_cast<long long>(value);
}

double to_double(Tcl_Interp* interp, Tcl_Obj* obj) {
  double value = 0;
  if (Tcl_GetDoubleFromObj(interp, obj, &value) != TCL_OK) {
    throw TclError(interp_message(interp, "expected floating-point number"));
  }
  return value;
}

bool to_bool(Tcl_Interp* interp, Tcl_Obj* obj) {
  int value = 0;
  if (Tcl_GetBooleanFromObj(interp, obj, &value) != TCL_OK) {
    throw TclError(interp_message(interp, "expected boolean value"));
  }
  return value != 0;
}

std::vector<Obj> list_elements(Tcl_Interp* interp, Tcl_Obj* obj) {
  Tcl_Size count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, obj, &count, &items) != TCL_OK) {
    throw TclError(interp_message(interp, "malformed list"));
  }
  // The array belongs to the list; each Obj takes its own reference, so the elements can outlive
  // it.
  return std::vector<Obj>(items, items + count);
}

}  // namespace tk
