#pragma once
// What h5py reads of an HDF5 file, as tests/export/h5contents.py prints it: "objects" and
// "attributes" by path, "problems" (the rules of Photon-HDF5 the file breaks) and, given the raw
// photon file and its header size, "check" (its photons against an independent decoding); and
// the Photon-HDF5 export of a run's raw file, held to the format.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "export/HDF5Exporter.h"
#include "export/HDF5Import.h"
#include "tests/platform/Spawn.h"

namespace vsk::test {

// The reader runs as a child spawned by the C library, not by QProcess: the thread sanitizer
// loses the order of the threads a process starts after a QProcess child, and then reports their
// hand-overs as races.
inline QJsonObject ReadH5Contents(const std::string& file, const QStringList& raw = {}) {
  // Its output goes to files of its own, beside none of the test's.
  static int calls = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("vsk_h5contents_" + std::to_string(::getpid()) + "_" + std::to_string(++calls)))
                               .string();
  const std::string out = stem + ".json", err = stem + ".err";
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(VSK_SOURCE_DIR) + "/tests/export/h5contents.py", file};
  for (const QString& a : raw) args.push_back(a.toStdString());
  const pid_t pid = SpawnWithFiles(args, out, err);
  EXPECT_GE(pid, 0) << "cannot start " << args[0];
  if (pid < 0) return {};
  int status = 0;
  // The reader gets minutes; one that hangs is ended and fails the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << args[1] << " did not end within minutes";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

// The raw file exported as Photon-HDF5 to `path` and read back; every rule of the format the file
// breaks is a failure of the test.
inline QJsonObject ExportPhotonHDF5(TVMRWJFFile& wjf, const std::string& path) {
  if (!hdf5::HDF5Available()) hdf5::OpenDLL();
  EXPECT_TRUE(hdf5::HDF5Available());
  THDF5Exporter exporter;
  exporter.SetVMRWJFFile(&wjf);
  EXPECT_TRUE(exporter.SaveHDF5(path)) << exporter.LastError();
  const QJsonObject root = ReadH5Contents(path);
  for (const QJsonValue& problem : root.value("problems").toArray())
    ADD_FAILURE() << path << ": " << problem.toString().toStdString();
  return root;
}

// A text field of the file, as ReadH5Contents gives it.
inline std::string H5Text(const QJsonObject& root, const char* path) {
  const QJsonObject field = root.value("objects").toObject().value(path).toObject();
  return field.value("value").toObject().value("utf8").toString().toStdString();
}

}  // namespace vsk::test
