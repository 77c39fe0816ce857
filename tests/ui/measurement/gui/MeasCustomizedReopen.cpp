// Apart from the customized mode's test: the FLIM window's headers and the live views' headers
// cannot share one translation unit.

#include <QTest>

#include <cstdlib>
#include <string>

#include "data/VMRCatalog.h"
#include "foundation/ProgressThread.h"
#include "analysis/gui/BurstFRETAnalysisWin.h"
#include "analysis/gui/FCSAnalysisWin.h"
#include "ui/image/gui/FLIMAnalysisWin.h"

namespace vsk::test {

bool ReopensInFLIMWindow(TVMRCatalog& Catalog, const std::string& RenderName) {
  TVMRObject* result = nullptr;
  for (int32_t i = 0; i < Catalog.Count() && result == nullptr; ++i) {
    TVMRObject* o = Catalog.GetVMRObject(Catalog.CatEntry(i)->GUID());
    if (o != nullptr && TFLIMAnalysisWin::CanHandleThisType(o)) result = o;
  }
  if (result == nullptr) return false;
  TFLIMAnalysisWin window;
  // The window's fit runs on in a thread of the program's list: it ends, and is waited for,
  // before the window goes (the program does so at its end).
  struct TEndThreads {
    ~TEndThreads() { FreeAllProgressThreads(); }
  } endThreads;
  window.resize(1200, 800);
  // Shown only to be looked at: once an earlier test of the program started OpenCL, the
  // viewer's colouring on the graphics device fails on this window's maps.
  const char* dir = std::getenv("VSK_SAVE_RENDERS");
  if (dir != nullptr) window.show();
  if (!window.LoadByVMR(result)) return false;
  if (dir == nullptr) return true;
  QTest::qWait(200);
  window.grab().save(QString::fromStdString(std::string(dir) + "/" + RenderName));
  return true;
}

namespace {

template <class TWin>
TVMRObject* FirstResultFor(TVMRCatalog& Catalog) {
  for (int32_t i = 0; i < Catalog.Count(); ++i) {
    TVMRObject* o = Catalog.GetVMRObject(Catalog.CatEntry(i)->GUID());
    if (o != nullptr && TWin::CanHandleThisType(o)) return o;
  }
  return nullptr;
}

template <class TWin>
bool ReopensIn(TVMRCatalog& Catalog) {
  TVMRObject* result = FirstResultFor<TWin>(Catalog);
  if (result == nullptr) return false;
  TWin window;
  window.show();
  const bool loaded = window.LoadByVMR(result);
  window.close();
  return loaded;
}

}  // namespace

bool ReopensInFCSWindow(TVMRCatalog& Catalog) { return ReopensIn<TFCSAnalysisWin>(Catalog); }
bool ReopensInBurstFRETWindow(TVMRCatalog& Catalog) { return ReopensIn<TBurstFRETAnalysisWin>(Catalog); }

}  // namespace vsk::test
