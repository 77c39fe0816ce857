// The tool module `orvel_dvtool`: a script's plots, images, waits and log lines, on the views of
// the editor that built it.
#include <QThread>
#include <chrono>

#include "scripting/Py4DVUnit.h"
#include "scripting/PyModule.h"
#include "scripting/ScriptCall.h"
#include "scripting/gui/FrmImShow.h"
#include "scripting/gui/FrmPyEdit.h"
#include "ui/plot/plotbox/gui/FrmPlotView.h"

namespace vsk {

namespace {

// Holds the editor that last built the module, and script calls go to that one. The pointer is not
// owned, so ReleaseToolModule must run before the editor is gone.
TPyEdit*& ToolEditor() {
  static TPyEdit* editor = nullptr;
  return editor;
}

const TPythonApi* Api() { return Py4DV().Api(); }

// Runs an editor method for a module function, which has no object of its own. Once the editor has
// been released, the script gets the wrong-parameters text instead of a call through a stale
// pointer.
PyObject* Forward(PyObject* Args, PyObject* (TPyEdit::*Body)(PyObject*)) {
  const TPythonApi* api = Api();
  if (api == nullptr) return nullptr;
  TPyEdit* editor = ToolEditor();
  if (editor == nullptr) return PyStr(*api, kWrongParameters);
  return (editor->*Body)(Args);
}

PyObject* py_get_version(PyObject*, PyObject*) {
  const TPythonApi* api = Api();
  return api != nullptr ? PyStr(*api, "1.0") : nullptr;
}
PyObject* py_plot(PyObject*, PyObject* Args) { return Forward(Args, &TPyEdit::pyPlot); }
PyObject* py_show_image(PyObject*, PyObject* Args) { return Forward(Args, &TPyEdit::pyShowImage); }
PyObject* py_gui_sleep(PyObject*, PyObject* Args) { return Forward(Args, &TPyEdit::pyGuiSleep); }
PyObject* py_log_out(PyObject*, PyObject* Args) {
  const TPythonApi* api = Api();
  if (api == nullptr) return nullptr;
  TPyEdit* editor = ToolEditor();
  // Unlike the other calls, this one answers None when no editor is there, so a script can log
  // without looking at a result.
  return editor != nullptr ? editor->pyLog(Args) : api->NewNone();
}

uint32_t TickCount() {
  using namespace std::chrono;
  // Cut to 32 bits, so the count wraps after about 49.7 days; use it for differences taken in
  // uint32_t.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Fills the bitmap from the values (lowest 8 bits of each), row by row from the top. The
// channel count was checked: 0 or 1 grey, 3 RGB, 4 RGBA.
void FillBitmap(QImage& Bitmap, const std::vector<int64_t>& Values, int Width, int Height, int Channels) {
  const bool alpha = Channels == 4;
  Bitmap = QImage(Width, Height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int step = Channels <= 1 ? 1 : Channels;
  size_t k = 0;
  for (int y = 0; y < Height; ++y) {
    // Asked for row by row because QImage pads rows to four bytes: an RGB row 5 pixels wide holds
    // 15 bytes but takes 16.
    uchar* row = Bitmap.scanLine(y);
    for (int x = 0; x < Width; ++x, k += static_cast<size_t>(step)) {
      // Values outside 0 to 255 wrap instead of saturating: 300 gives 44 and -1 gives 255.
      const auto b = [&](size_t i) { return static_cast<uchar>(Values[k + i] & 0xFF); };
      if (step == 1) {
        // Grey is stored in an RGB bitmap too, so one value fills three bytes.
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b(0);
      } else {
        for (int c = 0; c < step; ++c) row[step * x + c] = b(static_cast<size_t>(c));
      }
    }
  }
}

}  // namespace

void ReleaseToolModule(TPyEdit* Editor) {
  // An editor built later may have taken the module over; releasing the older one must then leave
  // the pointer alone.
  if (ToolEditor() == Editor) ToolEditor() = nullptr;
}

std::unique_ptr<TPyModule> TPyEdit::CreatePyModule() {
  ToolEditor() = this;
  auto m = std::make_unique<TPyModule>("DVTOOLmodule", "orvel_dvtool");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvtool module");
  m->AddMethod("plot", py_plot, "Plots a graph");
  m->AddMethod("show_image", py_show_image, "Shows an image");
  m->AddMethod("gui_sleep", py_gui_sleep, "Waits a multiple of 25 ms and polls the message loop");
  m->AddMethod("log_out", py_log_out, "Adds a message tagged as info into DVs logging system");
  return m;
}

PyObject* TPyEdit::pyPlot(PyObject* Args) {
  const TPythonApi& api = *Api();
  PyObject* x = nullptr;
  PyObject* y = nullptr;
  const char* name = nullptr;
  int view = 0;
  // Stands as the answer unless the plot is reached, so the failed checks below simply fall
  // through to it.
  std::string err = kWrongParameters;
  if (api.PyArg_ParseTuple(Args, "OOsi", &x, &y, &name, &view) == 0) {
    api.PyErr_Clear();
  } else if ((x == api.Py_None || IsPyList(api, x)) && IsPyList(api, y)) {
    std::vector<double> ys;
    // Stays without a value when x is None. A given x must be as long as y: 100 against 99 is
    // refused.
    std::optional<std::vector<double>> xs;
    bool ok = ListToDoubles(api, y, ys);
    if (ok && x != api.Py_None) {
      xs.emplace();
      ok = ListToDoubles(api, x, *xs) && xs->size() == ys.size();
    }
    if (ok) err = scriptplot::PlotFromScript(FPlotViews, xs, ys, name, view);
  }
  return FinishScriptCall(api, PyStr(api, err));
}

PyObject* TPyEdit::pyShowImage(PyObject* Args) {
  const TPythonApi& api = *Api();
  PyObject* values = nullptr;
  int height = 0, width = 0, channels = 0, view = 0;
  const char* name = nullptr;
  std::string err = kWrongParameters;
  if (api.PyArg_ParseTuple(Args, "Oiiisi", &values, &height, &width, &channels, &name, &view) == 0) {
    api.PyErr_Clear();
  } else if (IsPyList(api, values) && height >= 0 && width >= 0 &&
             (channels == 0 || channels == 1 || channels == 3 || channels == 4)) {
    // Only the channel counts with a pixel layout: any other would read past the list.
    const int64_t perPixel = channels == 0 ? 1 : channels;
    // The list must match exactly: 2 rows of 3 RGB pixels need 18 items.
    const int64_t expected = static_cast<int64_t>(height) * width * channels;
    std::vector<int64_t> items;
    if (api.PyList_Size(values) == expected && ListToIntegers(api, values, items) &&
        static_cast<int64_t>(items.size()) >= static_cast<int64_t>(height) * width * perPixel) {
      FImageData->SetName(name);
      FillBitmap(FImageData->Bitmap(), items, width, height, channels);
      // View numbers below 2, negative ones included, go to the first image view, the others to
      // the second.
      FImageViews[view >= 2 ? 1 : 0]->GetData(*FImageData);
      err.clear();
    }
  }
  return FinishScriptCall(api, PyStr(api, err));
}

PyObject* TPyEdit::pyGuiSleep(PyObject* Args) {
  const TPythonApi& api = *Api();
  int ms = 0;
  std::string err;
  if (api.PyArg_ParseTuple(Args, "i", &ms) == 0) {
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (ms > 0) {
    // The unsigned difference survives a wrap of the count: from 4294967290 to 10 is 16 ms.
    const uint32_t start = TickCount();
    // Runs at least once for a positive time, so even 1 ms handles messages and sleeps 25 ms. The
    // messages come before the two tests, so an abort made while they are handled ends the wait
    // without another sleep.
    do {
      ProcessScriptMessages();
      if (!FScriptIsRunning || api.PyErr_Occurred() != nullptr) break;
      QThread::msleep(25);
    } while (static_cast<uint32_t>(TickCount() - start) <= static_cast<uint32_t>(ms));
  }
  return FinishScriptCall(api, PyStr(api, err));
}

PyObject* TPyEdit::pyLog(PyObject* Args) {
  const TPythonApi& api = *Api();
  const char* text = nullptr;
  if (api.PyArg_ParseTuple(Args, "s", &text) == 0)
    api.PyErr_Clear();
  else
    Py4DVLogOut(psInfo, text);
  return api.NewNone();
}

}  // namespace vsk
