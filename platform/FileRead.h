#pragma once
// Reading files the program did not just write itself (caches, settings, data): only regular
// files are opened, so that a FIFO, a device or a socket at such a path neither blocks the
// program in `open` nor feeds it endless bytes.

#include <filesystem>
#include <sstream>
#include <string>

namespace vsk {

// A descriptor of `path` for reading (close-on-exec, blocking reads), or -1 when it cannot be
// opened or is no regular file (a folder, a FIFO, a device, a socket); `Error`, when given, then
// says why. The open itself never waits: it is made non-blocking and the kind checked on the
// descriptor before any read.
int OpenRegularFile(const std::filesystem::path& path, std::string* Error = nullptr);

// The bytes of the regular file at `path`. False when it cannot be opened or read to its end:
// missing, without access, or no regular file. `bytes` is then empty.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes);

// The regular file at `path` read whole into a stream, failed (and empty) when ReadFileBytes
// fails: for the readers that parse a file as a stream.
std::istringstream RegularFileStream(const std::filesystem::path& path);

}  // namespace vsk
