#pragma once
// The frame-intensity template "Frame Intensity Trace": no channels, the text export option.

#include "liveview/gui/PreLiveBase.h"

class QPushButton;

namespace vsk {

class TPreLiveFrameIntTrace : public TPreLiveBase {
  Q_OBJECT
 public:
  explicit TPreLiveFrameIntTrace(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveFrameIntTrace"; }
  void CreateConfigFrames() override;
  QPushButton* ClearButton() const { return FClearButton; }
};

}  // namespace vsk
