#pragma once

// The program's version, shown in the start-up banner and the window title.
namespace orvane {
inline constexpr const char* VERSION = "1.0.0";
}
