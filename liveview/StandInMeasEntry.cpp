/*
 * Passes each view a callback that sorts what the view stores: analysis results go into Entries,
 * other objects get the Tags as parameters. Entries is appended to and not cleared here, so a
 * second fill on the same object continues the numbering. Once the views have run, the icon of the
 * first non-null result may become the folder's picture.
 */
#include "liveview/StandInMeasEntry.h"

#include <QImage>

#include <filesystem>

#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "foundation/Logging.h"

namespace vsk {

TOnGetTags TStandInMeasEntry::TagHandler() {
  // The handler holds a pointer to this object, which must outlive it.
  return [this](TLiveViewBase* Sender, TVMRObject* Object) {
    if (!Object) return;
    if (Object->InheritsFrom(TVMRAnalysisResult::StaticClass())) {
      Entries.push_back(Object);
      // The index is zero-based: the first result listed gets 0.
      if (Sender) Sender->SetMeasEntrySaveIdx(static_cast<int32_t>(Entries.size()) - 1);
      return;
    }
    for (const auto& [name, value] : Tags) Object->SetParameter(name, -1, htFloat8, value);
  };
}

TVMRObject* TStandInMeasEntry::FillMeasEntry(TVMRCatalog* Catalog, const std::vector<TLiveViewBase*>& Listed,
                                              const std::vector<TLiveViewBase*>& Hidden, TVMRObject* ParentWJF,
                                              TVMRObject* ParentSDVR, const std::string& SeriesAdd) {
  TVMRObject* first = nullptr;
  auto store = [&](TLiveViewBase* v, int32_t idx, const char* what) {
    try {
      TVMRObject* r = v->AddDataToCatalog(Catalog, idx, TagHandler(), ParentWJF, ParentSDVR, SeriesAdd);
      if (r && !first) first = r;
    } catch (const std::exception& e) {
      LogError(LVLogSource(), v->Name() + what + e.what());
    }
  };
  for (size_t i = 0; i < Listed.size(); ++i) store(Listed[i], static_cast<int32_t>(i) + 1, " AddToCatalog ");
  for (size_t i = 0; i < Hidden.size(); ++i)
    store(Hidden[i], 1000000 + static_cast<int32_t>(i), " (Hidden) AddToCatalog ");
  if (first && Catalog && !first->IconBitmap().IsEmpty()) {
    const std::string png = Catalog->BaseFolder() + "index.png";
    std::error_code ec;
    // An existing picture is kept.
    if (!std::filesystem::exists(png, ec)) {
      const TBitmap32& b = first->IconBitmap();
      // QImage uses the bitmap's pixels in place, so the bitmap must stay unchanged until the
      // save.
      QImage img(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4, QImage::Format_ARGB32);
      img.save(QString::fromStdString(png), "PNG");
    }
  }
  return first;
}

}  // namespace vsk
