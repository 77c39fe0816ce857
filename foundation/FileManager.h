#pragma once
// Shows a folder in the desktop's file manager: the file manager is asked over D-Bus to show it,
// else the desktop's handler for folders opens it. The path travels as one argument, never
// through a shell.

#include <functional>
#include <string>

namespace vsk {

// True when a file manager or handler was asked to show the folder.
bool ShowFolderInFileManager(const std::string& folder);
// Takes the place of the desktop (tests, a program without a desktop); null: the desktop.
extern std::function<bool(const std::string& folder)> OnShowFolderInFileManager;

}  // namespace vsk
