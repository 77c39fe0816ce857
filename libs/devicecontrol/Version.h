#pragma once
// Version of the device-control library: major 1, minor 0, release 0, build 2561. Hosts accept
// the library only when the text begins with "1.0.".

namespace dvdc {
inline constexpr char LibraryVersionText[] = "1.0.0.2561";
}
