#pragma once
// The two built-in font files, registered with Qt's font database from
// memory (never from disk).
#include <span>

#include "nuvoplenk/result.hpp"

namespace nuvoplenk::views {

// Registers both files; fails when Qt refuses either.
Result<void> register_fonts(std::span<const unsigned char> regular,
                            std::span<const unsigned char> semibold);

// Registers the program's own IBM Plex Sans 400 and 600; a failure stops the
// program with "load bundled fonts". Needs the QGuiApplication.
void register_bundled_fonts();

}  // namespace nuvoplenk::views
