#pragma once
// What h5py reads of an HDF5 file, as tests/export/h5contents.py prints it: "objects" and
// "attributes" by path, "problems" (the rules of Photon-HDF5 the file breaks) and, given the raw
// photon file and its header size, "check" (its photons against an independent decoding).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <string>

namespace vsk::test {

inline QJsonObject ReadH5Contents(const std::string& file, const QStringList& raw = {}) {
  QProcess p;
  p.start("/usr/bin/python3",
          QStringList{QString(VSK_SOURCE_DIR) + "/tests/export/h5contents.py", QString::fromStdString(file)} +
              raw);
  EXPECT_TRUE(p.waitForFinished(600000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace vsk::test
