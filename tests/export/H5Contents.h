#pragma once
// What h5py reads of an HDF5 file, as tests/export/h5contents.py prints it: "objects" and
// "attributes" by path, "problems" (the rules of Photon-HDF5 the file breaks) and, given the raw
// photon file and its header size, "check" (its photons against an independent decoding).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace vsk::test {

// The reader runs as a child spawned by the C library, not by QProcess: the thread sanitizer
// loses the order of the threads a process starts after a QProcess child (its start runs
// intercepted calls in the parent's memory), and then reports their hand-overs as races.
inline QJsonObject ReadH5Contents(const std::string& file, const QStringList& raw = {}) {
  // Its output goes to files of its own, beside none of the test's.
  static int calls = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("vsk_h5contents_" + std::to_string(::getpid()) + "_" + std::to_string(++calls)))
                               .string();
  const std::string out = stem + ".json", err = stem + ".err";
  std::vector<std::string> args = {"/usr/bin/python3", std::string(VSK_SOURCE_DIR) + "/tests/export/h5contents.py",
                                   file};
  for (const QString& a : raw) args.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  if (spawned != 0) return {};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(err);
  const QJsonObject contents = QJsonDocument::fromJson(QByteArray::fromStdString(read(out))).object();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::filesystem::remove(err, ec);
  return contents;
}

}  // namespace vsk::test
