#pragma once
// Replacing a file so that a reader or a crash never sees it half written.

#include <filesystem>
#include <string>
#include <string_view>

namespace vsk {

// Writes `contents` to a temporary file beside `path`, flushes it to the disk and renames it
// into place. On failure the old file is untouched, the temporary file is removed, the reason
// goes to `error` (when not null) and the result is false.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, std::string* error);

}  // namespace vsk
