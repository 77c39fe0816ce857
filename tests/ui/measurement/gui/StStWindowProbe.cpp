/*
 * Builds the FRET or anisotropy window, loads the result into it and copies what the tests compare
 * into plain values, since the window is destroyed on return.
 */
#include "tests/ui/measurement/gui/StStWindowProbe.h"

#include <memory>

#include "ui/image/gui/StStAnisoAnalysisWin.h"
#include "ui/image/gui/StStFRETAnalysisWin.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"

namespace vsk {

TStStProbe ProbeStStWindow(TVMRObject* Result, bool FRET) {
  std::unique_ptr<TStStAnalysisWin> w;
  if (FRET)
    w = std::make_unique<TStStFRETAnalysisWin>();
  else
    w = std::make_unique<TStStAnisoAnalysisWin>();
  TStStProbe p;
  // A failed load says so in a message box, which no one would answer here.
  auto& show = TAnalysisImagingBaseForm::ShowMessage();
  const auto shown = show;
  show = [&p](const std::string& Text) { p.LastError += (p.LastError.empty() ? "" : "; ") + Text; };
  p.Loaded = w->LoadByVMR(Result);
  // The handler is shared and outlives this call, while the lambda refers to the local p, so the
  // earlier handler goes back before p is returned.
  show = shown;
  // The window's own error leads and the message texts follow: error "A" with messages "B" and "C"
  // gives "A (B; C)".
  if (!w->LastError().empty()) p.LastError = w->LastError() + (p.LastError.empty() ? "" : " (" + p.LastError + ")");
  p.Caption = w->windowTitle().toStdString();
  p.RolesRestored = w->FRolesRestored;
  if (!w->FAvailableAnas.empty())
    for (int32_t k = 0; k < w->FAvailableAnas.front()->NumAnaCh(); ++k)
      p.Roles.push_back(w->FAvailableAnas.front()->GetAnaCh(k)->FAnaChIdx);
  if (TImgAnaITF* itf = w->ActiveStStInterface(); itf && itf->LayerIndex())
    if (const TImageLayer* main = GetParLayer(itf->LayerIndex(), 0)) {
      p.Width = main->Width();
      p.Height = main->Height();
      for (int32_t x = 0; x < p.Width; ++x)
        for (int32_t y = 0; y < p.Height; ++y)
          p.Main.push_back(main->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)]);
    }
  return p;
}

}  // namespace vsk
