#include "liveview/gui/PreLiveFrameIntTrace.h"

#include <QPushButton>

namespace vsk {

TPreLiveFrameIntTrace::TPreLiveFrameIntTrace(QWidget* Owner) : TPreLiveBase(Owner) {
  // The trace counts whole frames: there is no analysis channel to clear.
  FClearButton->setEnabled(false);
}

void TPreLiveFrameIntTrace::CreateConfigFrames() {
  SetHasASCIIExport(true);
  TPreLiveBase::CreateConfigFrames();
}

}  // namespace vsk
