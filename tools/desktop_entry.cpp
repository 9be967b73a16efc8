// Build-time helper: the package's desktop entry, made from the same lines as the one setup
// writes, so that the two differ only in where they find the program and its icon.
//
// Usage: desktop_entry OUT EXEC TRY_EXEC ICON
// writes OUT with the given Exec, TryExec and Icon values.
#include <exception>
#include <fstream>
#include <iostream>

#include "setup/installation.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: desktop_entry OUT EXEC TRY_EXEC ICON\n";
    return 2;
  }
  try {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << glimmora::setup::desktop_entry_lines(argv[2], argv[3], argv[4]);
    out.close();
    if (!out) {
      std::cerr << "desktop_entry: could not write " << argv[1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "desktop_entry: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
