// Apart from the customized mode's test: the FLIM window's headers and the live views' headers
// cannot share one translation unit.

#include <QTest>

#include <cstdlib>
#include <string>

#include "data/VMRCatalog.h"
#include "foundation/ProgressThread.h"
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

}  // namespace vsk::test
