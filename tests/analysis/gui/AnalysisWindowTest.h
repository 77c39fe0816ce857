#pragma once
// What the tests of the analysis windows share: the OpenCL device with the program table loaded
// once per test program, and a saved analysis reopened by a test of its own in a new process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/Guid.h"
#include "data/VMRCatalog.h"

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

// The device chosen and the programs loaded (built on first use, cached in a folder of the
// test program's own).
inline void StartFitGPU() {
  StartOpenCL();
  static TempFolder cache;  // removed when the test program ends
  static const bool loaded = [] {
    GPUProgs().SetUseProgCache(true);
    GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
    return GPUProgs().Refresh(true, "no product");
  }();
  (void)loaded;
}

// Runs the test `filter` (with `Args` after it) in a fresh process of this test program with
// `Vars` added to the environment (on the offscreen platform unless they name another); the
// child's test skips itself without them. Expects one passed test; `Context` heads a failure's
// output.
inline void RunTestInChild(const std::vector<std::pair<const char*, std::string>>& Vars, const char* filter,
                           int TimeoutMs = 120000, const std::string& Context = {},
                           const QStringList& Args = {}) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [var, value] : Vars) env.insert(var, QString::fromStdString(value));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList{QString("--gtest_filter=") + filter} + Args);
  ASSERT_TRUE(child.waitForFinished(TimeoutMs)) << Context;
  const QString out = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << Context << "\n" << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << Context << "\n" << out.toStdString();
}

// The same with one variable.
inline void RunReopenedInChild(const char* var, const std::string& value, const char* filter) {
  RunTestInChild({{var, value}}, filter);
}

// Runs the test `filter` in a fresh process on the smallest screen (its description written into
// `Folder`), with `Spec` in the variable `Var`.
inline void RunOnASmallScreen(const char* Var, const std::string& Spec, const std::filesystem::path& Folder,
                              const char* filter) {
  RunTestInChild({{Var, Spec}, {"QT_QPA_PLATFORM", SmallScreenPlatform(Folder)}}, filter, 600000);
}

// In the child: the catalog and the object of the parent's "folder|GUID|..." text, with catalog
// writing on; the parts after the two in Rest. Null (a test failure) when they cannot be loaded.
template <class T>
T* LoadReopened(const char* spec, TVMRCatalog*& catalog, QStringList& Rest) {
  catalog = nullptr;
  const QStringList parts = QString(spec).split('|');
  EXPECT_GE(parts.size(), 2);
  if (parts.size() < 2) return nullptr;
  Rest = parts.mid(2);
  SetCatalogWriting(true);
  catalog = LoadVMRCatalog(parts[0].toStdString());
  EXPECT_NE(catalog, nullptr);
  TGUID guid;
  EXPECT_TRUE(TryStringToGUID(parts[1].toStdString(), guid));
  T* object = catalog ? catalog->GetVMRObjectAs<T>(guid) : nullptr;
  EXPECT_NE(object, nullptr);
  return object;
}

}  // namespace vsk::test
