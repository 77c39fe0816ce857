/*
 * Gathers the frame entries, target layers and bitmap buffers of one load and tests whether the
 * mandatory ones are there. Setup mistakes do not throw: they leave a text in the job's last
 * error, which the settings check clears before it lists what is missing. The ISM check runs the
 * base check first and extends its text.
 */
#include "ui/image/FLIMLoaderJob.h"

#include <new>

#include "ui/image/ImageLayer.h"

namespace vsk {

void TFLIMLoaderJob::AddFrSDVR(int32_t frNr, TVMRSDVRFile* sdvrFile) {
  // Every entry has its own heap block, so a pointer handed out by GetFrSDVR survives later
  // additions to the list.
  auto entry = std::make_unique<TFrameNrSDVR>();
  entry->FrameNr = frNr;
  entry->SDVRFile = sdvrFile;
  FFrSDVRList.push_back(std::move(entry));
}

TFrameNrSDVR* TFLIMLoaderJob::GetFrSDVR(int32_t idx) const {
  if (idx < 0 || idx >= GetNumFrSDVR()) return nullptr;
  return FFrSDVRList[static_cast<size_t>(idx)].get();
}

void TFLIMLoaderJob::SetImgLayer(TImageLayer* intLayer, TImageLayer* fastLTLayer, bool createBmps) {
  if (!intLayer || !fastLTLayer) {
    FLastError = "TFLIMLoaderJob.SetImgLayer: Image layer parameters must not be nil.";
    return;
  }
  if (FIntImgLayer || FFastLTImgLayer)
    FLastError =
        "TFLIMLoaderJob.SetImgLayer: Image layer already set. Overwriting pointers to previous layers.";
  // Cleared first, so a repeated call without bitmaps drops the task an earlier call had set.
  FJobTasks.Exclude(fltMakeBmp);
  FIntImgLayer = intLayer;
  FFastLTImgLayer = fastLTLayer;
  if (createBmps) {
    FJobTasks.Include(fltMakeBmp);
    FBmpHeight = intLayer->Height();
    FBmpWidth = intLayer->Width();
  }
}

bool TFLIMLoaderJob::CreateBmpMemory() {
  FIntBmpPntr.reset();
  FFastLTBmpPntr.reset();
  if (FBmpHeight < 1 || FBmpWidth < 1) return false;
  // Widened before multiplying: 50000 x 50000 is 2.5e9 pixels, too many for int32_t.
  const size_t pixels = static_cast<size_t>(FBmpWidth) * static_cast<size_t>(FBmpHeight);
  FIntBmpPntr.reset(new (std::nothrow) uint32_t[pixels]());
  FFastLTBmpPntr.reset(new (std::nothrow) uint32_t[pixels]());
  // Both buffers or neither: one failed allocation frees the other too.
  if (FIntBmpPntr && FFastLTBmpPntr) return true;
  FIntBmpPntr.reset();
  FFastLTBmpPntr.reset();
  return false;
}

bool TFLIMLoaderJob::CheckSettings() {
  FLastError.clear();
  bool ok = true;
  if (FFrSDVRList.empty()) {
    FLastError += "Missing mandatory frame numbers and sdvr files.\r\n";
    ok = false;
  }
  if (!FIntImgLayer || !FFastLTImgLayer) {
    FLastError += "Missing mandatory image layers.\r\n";
    ok = false;
  }
  return ok;
}

bool TFLJobISM::CheckSettings() {
  bool ok = TFLIMLoaderJob::CheckSettings();
  // A copy, since the base keeps its text private; the longer text goes back through SetLastError.
  std::string error = LastError();
  if (!FConfImgLayer) {
    error += "Missing image layer for confocal data.\r\n";
    ok = false;
  }
  if (FFirstISMChannel < 0) {
    error += "Invalid first tcspc channel.\r\n";
    ok = false;
  }
  SetLastError(std::move(error));
  return ok;
}

}  // namespace vsk
