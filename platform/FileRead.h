#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <string>

namespace vsk {

// The bytes of the file at `path`. False when it cannot be opened or read to its end: missing,
// without access, or a folder (which opens like a file but fails on the first read). `bytes`
// is then empty.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace vsk
