#pragma once
// The dark look that the companion programs share ("DVDark"): Qt's Fusion style with a dark
// palette. A program that cannot have it keeps the platform's look.

#include <string_view>

namespace vsk {

// Makes the named look the application's; false (and nothing changed) for a name it does not
// know or when no application object exists.
bool ActivateStyle(std::string_view Name);

}  // namespace vsk
