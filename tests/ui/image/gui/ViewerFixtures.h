#pragma once
// Image sets for the viewer's tests: one frame of ramp layers, named and grouped by analysis.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include "tests/ui/image/LayerFixtures.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk::test {

struct TLayerSpec {
  TImageLayerKind Kind;
  std::string Analysis;  // the analysis display name
  std::string Name;
  std::string Unit;
  bool Integer = false;
};

// An image set of one frame whose layers are ramps; by default an intensity and a lifetime layer.
struct TTestImage {
  TTestImage(int32_t w, int32_t h, double resol, TOutputParam* param = nullptr,
             const std::vector<TLayerSpec>& layers = {{ilkIntensity, "0@Intensity", "Intensity", "Cnts",
                                                       true},
                                                      {ilkRainbow, "1@FLIM", "Tau", "s", false}})
      : Data(w, h, resol) {
    auto frame = std::make_unique<TImageFrame>();
    for (const TLayerSpec& spec : layers) {
      auto layer = std::make_unique<TImageLayer>();
      FillRamp(*layer, w, h);
      layer->SetImageLayerKind(spec.Kind);
      layer->SetAnaDispName(spec.Analysis);
      layer->SetName(spec.Name);
      layer->SetDataUnit(spec.Unit);
      layer->SetIsInteger(spec.Integer);
      layer->SetAnalysisParam(param);
      frame->Add(std::move(layer));
    }
    frame->UpdateLayer();
    Frames.Add(std::move(frame));
    Frames.SetActiveFrame(0);
    Data.SetFrames(&Frames);
  }
  TImageLayer* Layer(int32_t i) { return Frames.Items(0)->Items(i); }
  TImageFrames Frames;
  TImageData Data;
};

// Moves the mouse to `at` of the widget, as a hover the control sees.
inline void Hover(QWidget* w, QPoint at) {
  QTest::mouseMove(w, at);
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &move);
}

// Hovers and clicks with the left button.
inline void Click(QWidget* w, QPoint at) {
  Hover(w, at);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace vsk::test
