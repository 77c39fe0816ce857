/*
 * Writes the overview of a workspace to one tagged header file and rebuilds the entries from it.
 * Saving walks from the file to each measurement and on to its objects, and every level puts its
 * own prefix before its tags; loading follows the same path and creates each object from its
 * stored class name. Derived entries run their base class's part first and rely on what it has
 * read. Counts and sizes from the file are checked before they size anything. False from a loader
 * drops that entry, while an exception marks the whole file as partly read.
 */
#include "overview/gui/OverviewFile.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/RatingView.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "ui/plot/Curve.h"

namespace vsk::overview {

namespace {

namespace fs = std::filesystem;

// The longest tag suffix a sub-entry writes.
constexpr size_t kLongestSubEntrySuffix = sizeof("ScaleColorEnabled") - 1;
// A sub-entry tag is "OVMeas", the measurement's index, "_", the object's index and a suffix. The
// fixed parts take 6 + 1 + 17 characters, which leaves 7 digits for the two indices together.
constexpr size_t kMaxTagLength = 31;
// The most points a stored curve may claim.
constexpr int64_t kMaxStoredCurvePoints = int64_t{1} << 24;

// Days since 30 December 1899 in local time, with the time of day as the fraction: noon on 1
// January 1900 gives 2.5.
double NowAsDateTime() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
         now.time().msecsSinceStartOfDay() / 86400000.0;
}

bool HasTag(const THeaderEntries& h, const std::string& ident, int32_t idx = -1) {
  return h.GetEntryByName(ident, idx) != nullptr;
}

// The values of a float-array tag, when it is one and holds at least `count` values.
bool ReadValues(const THeaderEntries& h, const std::string& ident, int32_t idx, int64_t count,
                std::vector<double>& out) {
  // A tag of another type gives null here and is treated like a missing one. An array longer than
  // `count` is accepted and cut to it; a shorter one is refused and leaves `out` as it was.
  const auto* a = h.GetEntryAs<TFloatArray>(ident, idx);
  if (!a) return false;
  const std::vector<double>& values = a->Values();
  if (static_cast<int64_t>(values.size()) < count) return false;
  out.assign(values.begin(), values.begin() + count);
  return true;
}

// Writes one coordinate of the curve, so a curve needs two calls with the same index, one for x
// and one for y. ReadValues later checks both arrays against the separately stored point count.
void WriteValues(THeaderEntries& h, const std::string& ident, int32_t idx, const TCurve& c, bool x) {
  auto* a = dynamic_cast<TFloatArray*>(h.AddEntryGet(ident, idx, htFloatArray));
  if (!a || c.NumPoints() <= 0) return;
  std::vector<double> values(static_cast<size_t>(c.NumPoints()));
  for (int32_t i = 0; i < c.NumPoints(); ++i) values[static_cast<size_t>(i)] = x ? c.GetX(i) : c.GetY(i);
  a->SetValues(std::move(values));
}

std::string GUIDText(const TGUID& g) {
  return GUIDToString(g);
}

// Names and folder names are stored as ANSI text where Windows-1252 holds them, as wide text
// where it does not: a name in another script comes back as it was, not as question marks.
void SetText(THeaderEntries& h, const std::string& ident, int32_t idx, const std::string& text) {
  // The text goes to Windows-1252 and back, and only an unchanged result is stored as ANSI: a name
  // with a German umlaut survives, a Cyrillic one does not and is stored wide.
  const bool ansi = Cp1252ToUtf8(Utf8ToCp1252(text)) == text;
  h.SetHeaderValue(ident, idx, ansi ? htAnsiString : htWideString, text);
}

}  // namespace

// --- object entries ------------------------------------------------------------------------

void TObjectEntry::SaveTags(THeaderEntries& H, const std::string& Q) {
  // TMeasEntry::LoadTags needs this tag to know which class to create; a sub-entry without it is
  // skipped. The derived classes call this method first, so each kind of object gets it.
  H.SetHeaderValue(Q + "Class", -1, htAnsiString, ClassName());
  H.SetHeaderValue(Q + "GUID", -1, htAnsiString, GUIDText(FVMRGUID));
  SetText(H, Q + "Name", -1, FName);
  H.SetHeaderValue(Q + "GrpIdx", -1, htInt8, FGroupIndex);
  H.SetHeaderValue(Q + "Rect.L", -1, htFloat8, static_cast<double>(FObjectRect.Left));
  H.SetHeaderValue(Q + "Rect.T", -1, htFloat8, static_cast<double>(FObjectRect.Top));
  H.SetHeaderValue(Q + "Rect.R", -1, htFloat8, static_cast<double>(FObjectRect.Right));
  H.SetHeaderValue(Q + "Rect.B", -1, htFloat8, static_cast<double>(FObjectRect.Bottom));
}

// Missing tags fall back to an empty name, group 0 and a zero rectangle, and a GUID that does not
// parse leaves the present one. The result is always true; the derived classes decide whether the
// entry is usable. They call this first because the bitmap lookup in the catalog needs FVMRGUID.
bool TObjectEntry::LoadTags(THeaderEntries& H, const std::string& Q) {
  TGUID guid{};
  if (TryStringToGUID(H.GetEntryValueAsString(Q + "GUID", -1, ""), guid)) FVMRGUID = guid;
  SetName(H.GetEntryValueAsString(Q + "Name", -1, ""));
  FGroupIndex = H.GetEntryValueAsInt(Q + "GrpIdx", -1, 0);
  FObjectRect.Left = static_cast<float>(H.GetEntryValueAsFloat(Q + "Rect.L", -1, 0));
  FObjectRect.Top = static_cast<float>(H.GetEntryValueAsFloat(Q + "Rect.T", -1, 0));
  FObjectRect.Right = static_cast<float>(H.GetEntryValueAsFloat(Q + "Rect.R", -1, 0));
  FObjectRect.Bottom = static_cast<float>(H.GetEntryValueAsFloat(Q + "Rect.B", -1, 0));
  return true;
}

void TBitmapEntry::SaveTags(THeaderEntries& H, const std::string& Q) {
  TObjectEntry::SaveTags(H, Q);
  // When this is false only the size is stored, and loading takes the pixels from the
  // measurement's catalog instead.
  H.SetHeaderValue(Q + "ImgSaved", -1, htBool8, FSaveOverView);
  // A null image stores 0 by 0, which LoadTags refuses, so such an entry does not come back.
  H.SetHeaderValue(Q + "ImgWidth", -1, htInt8, FFullBitmap.width());
  H.SetHeaderValue(Q + "ImgHeight", -1, htInt8, FFullBitmap.height());
  H.SetHeaderValue(Q + "ImgScanDir", -1, htInt8, FScanDir);
  if (!FSaveOverView) return;
  auto* blob = dynamic_cast<TBinaryBlob*>(H.AddEntryGet(Q + "Img", -1, htBinaryBlob));
  if (!blob || FFullBitmap.isNull()) return;
  // Loading assumes four bytes per pixel in this format, so each picture is converted whatever its
  // own format is.
  const QImage pixels = FFullBitmap.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8_t> bytes(static_cast<size_t>(pixels.width()) * static_cast<size_t>(pixels.height()) * 4);
  // Rows are packed without padding and copied one by one, because a QImage need not keep its rows
  // that way. A picture of 128 by 64 has rows of 512 bytes and 32768 bytes in all.
  const size_t row = static_cast<size_t>(pixels.width()) * 4;
  for (int y = 0; y < pixels.height(); ++y)
    std::copy_n(pixels.constScanLine(y), row, bytes.data() + row * static_cast<size_t>(y));
  blob->SetBinary(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool TBitmapEntry::LoadTags(THeaderEntries& H, const std::string& Q) {
  TObjectEntry::LoadTags(H, Q);
  const int64_t w = H.GetEntryValueAsInt(Q + "ImgWidth", -1, 0),
                h = H.GetEntryValueAsInt(Q + "ImgHeight", -1, 0);
  // The sides are tested before the product, so w * h is only formed from bounded numbers.
  if (w <= 0 || h <= 0 || w > kMaxStoredImageSide || h > kMaxStoredImageSide || w * h > kMaxStoredImagePixels)
    return false;
  if (HasTag(H, Q + "ImgScanDir"))
    FScanDir = static_cast<int32_t>(H.GetEntryValueAsInt(Q + "ImgScanDir", -1, 0));
  if (HasTag(H, Q + "ImgSaved")) FSaveOverView = H.GetEntryValueAsBool(Q + "ImgSaved", -1, FSaveOverView);
  const TBaseHeaderEntry* source = nullptr;
  if (FSaveOverView) {
    source = H.GetEntryByName(Q + "Img", -1);
  } else if (FMeasEntry && FMeasEntry->LoadingCatalog()) {
    if (TVMRObject* object = FMeasEntry->LoadingCatalog()->GetVMRObject(FVMRGUID))
      source = object->GetParameter("VMRBitmap", -1, false, false);
  }
  const auto* blob = dynamic_cast<const TBinaryBlob*>(source);
  if (!blob) return false;
  // The payload must hold the picture before anything is sized by the stored counts.
  const int64_t need = w * h * 4;
  if (blob->GetBinary(nullptr, 0) < need) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(need));
  if (blob->GetBinary(bytes.data(), need) < need) return false;
  FFullBitmap = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
  if (FFullBitmap.isNull()) return false;
  // Mirrors SaveTags: the rows lie packed in the payload and go one at a time into the image's own
  // scan lines.
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(bytes.data() + row * static_cast<size_t>(y), row, FFullBitmap.scanLine(y));
  return true;
}

// Stores the picture and the limits of each channel, not the channel images; those are read from
// the catalog again by LoadPixValues. The channel number serves as the tag index, so all channels
// share the same tag names.
void TScalableEntry::SaveTags(THeaderEntries& H, const std::string& Q) {
  TBitmapEntry::SaveTags(H, Q);
  H.SetHeaderValue(Q + "ScaleColorMode", -1, htInt8, static_cast<int64_t>(FColorMode));
  H.SetHeaderValue(Q + "ScaleCount", -1, htInt8, NumChannels());
  for (int32_t c = 0; c < NumChannels(); ++c) {
    const TScaleChannel& ch = FChannels[static_cast<size_t>(c)];
    H.SetHeaderValue(Q + "ScaleGUID", c, htAnsiString, GUIDText(ch.GUID));
    H.SetHeaderValue(Q + "ScaleName", c, htWideString, ch.Name);
    H.SetHeaderValue(Q + "ScaleMin", c, htFloat8, ch.MinV);
    H.SetHeaderValue(Q + "ScaleMax", c, htFloat8, ch.MaxV);
    H.SetHeaderValue(Q + "ScaleOOM", c, htFloat8, ch.OOM);
  }
  H.SetHeaderValue(Q + "ScaleColorEnabled", -1, htBool8, ColorEnabled);
}

bool TScalableEntry::LoadTags(THeaderEntries& H, const std::string& Q) {
  if (!TBitmapEntry::LoadTags(H, Q)) return false;
  if (const TBaseHeaderEntry* mode = H.GetEntryByName(Q + "ScaleColorMode", -1)) {
    // A tag of another type counts as scmFLIM, and so does a number outside 0 to 3, such as 7.
    // Without the tag the present mode is kept.
    const int64_t m = mode->Typ() == htInt8 ? mode->GetAsInt() : int64_t{scmFLIM};
    FColorMode = m >= scmGray && m <= scmRGBCMY ? static_cast<TScaleColorMode>(m) : scmFLIM;
  }
  const int64_t count = H.GetEntryValueAsInt(Q + "ScaleCount", -1, 0);
  // The count sizes the channel list, so it is bounded first; a value outside 0 to 64 refuses the
  // whole entry.
  if (count < 0 || count > 64) return false;
  // With a count of 0 the channel list and ColorEnabled keep their present values.
  if (count != 0) {
    FChannels.assign(static_cast<size_t>(count), TScaleChannel{});
    for (int32_t c = 0; c < static_cast<int32_t>(count); ++c) {
      TScaleChannel& ch = FChannels[static_cast<size_t>(c)];
      TGUID guid{};
      if (TryStringToGUID(H.GetEntryValueAsString(Q + "ScaleGUID", c, ""), guid)) ch.GUID = guid;
      ch.Name = H.GetEntryValueAsString(Q + "ScaleName", c, "");
      ch.MinV = H.GetEntryValueAsFloat(Q + "ScaleMin", c, 0);
      ch.MaxV = H.GetEntryValueAsFloat(Q + "ScaleMax", c, 0);
      ch.OOM = H.GetEntryValueAsFloat(Q + "ScaleOOM", c, 0);
      // Limits are set as displayed value times OOM, so a zero, stored or from a missing tag,
      // would turn each new limit into 0.
      if (ch.OOM == 0) ch.OOM = 1;
    }
    if (HasTag(H, Q + "ScaleColorEnabled"))
      ColorEnabled = H.GetEntryValueAsBool(Q + "ScaleColorEnabled", -1, true);
  }
  return true;
}

void TCurveEntry::SaveTags(THeaderEntries& H, const std::string& Q) {
  TObjectEntry::SaveTags(H, Q);
  H.SetHeaderValue(Q + "CurveCount", -1, htInt8, static_cast<int64_t>(FCurves.size()));
  // The position in FCurves becomes the tag index, so the curves come back in the same order.
  for (size_t k = 0; k < FCurves.size(); ++k) {
    const TCurve& c = *FCurves[k];
    const auto idx = static_cast<int32_t>(k);
    SetText(H, Q + "CurveName", idx, c.Name());
    H.SetHeaderValue(Q + "CurveColor", idx, htInt8, static_cast<int64_t>(c.Color()));
    H.SetHeaderValue(Q + "CurvePoints", idx, htInt8, c.NumPoints());
    WriteValues(H, Q + "CurveX", idx, c, true);
    WriteValues(H, Q + "CurveY", idx, c, false);
  }
  // The residual curve is kept apart from FCurves and stored under names of its own; plots without
  // one write no residual tags.
  if (const TCurve* r = ResidualCurve()) {
    SetText(H, Q + "ResidualName", -1, r->Name());
    H.SetHeaderValue(Q + "ResidualColor", -1, htInt8, static_cast<int64_t>(r->Color()));
    H.SetHeaderValue(Q + "ResidualPoints", -1, htInt8, r->NumPoints());
    WriteValues(H, Q + "ResidualX", -1, *r, true);
    WriteValues(H, Q + "ResidualY", -1, *r, false);
  }
}

bool TCurveEntry::LoadTags(THeaderEntries& H, const std::string& Q) {
  TObjectEntry::LoadTags(H, Q);
  // Without a plot there is nothing to hold curves, so the entry counts as usable with its base
  // tags alone.
  if (!FPlot) return true;
  const int64_t n = H.GetEntryValueAsInt(Q + "CurveCount", -1, 0);
  if (n < 0 || n > 256) return false;
  // These buffers are reused for each curve, and the functions given to AddPoints refer to them.
  // The points have to be taken during that call, because the next curve overwrites them.
  std::vector<double> xs, ys;
  for (int32_t k = 0; k < static_cast<int32_t>(n); ++k) {
    const std::string name = H.GetEntryValueAsString(Q + "CurveName", k, "");
    const auto colour = static_cast<uint32_t>(H.GetEntryValueAsInt(Q + "CurveColor", k, 0xFFFFFF));
    const int64_t points = H.GetEntryValueAsInt(Q + "CurvePoints", k, 0);
    if (points < 0 || points > kMaxStoredCurvePoints) return false;
    if (points > 0) {
      // A count the arrays do not hold is a broken entry, not a curve of zeros.
      if (!ReadValues(H, Q + "CurveX", k, points, xs) || !ReadValues(H, Q + "CurveY", k, points, ys))
        return false;
      AddPoints(
          colour, static_cast<int32_t>(points), [&](int32_t i) { return xs[static_cast<size_t>(i)]; },
          [&](int32_t i) { return ys[static_cast<size_t>(i)]; }, name);
    } else {
      // A curve stored without points is still created, so it keeps its place, name and colour.
      AddPoints(colour, 0, {}, {}, name);
    }
  }
  const std::string residualName = H.GetEntryValueAsString(Q + "ResidualName", -1, "");
  const int64_t residualPoints = H.GetEntryValueAsInt(Q + "ResidualPoints", -1, 0);
  // Only points the arrays hold: a count alone sizes nothing.
  if (residualPoints > 0 && residualPoints <= kMaxStoredCurvePoints && !residualName.empty() &&
      ReadValues(H, Q + "ResidualX", -1, residualPoints, xs) &&
      ReadValues(H, Q + "ResidualY", -1, residualPoints, ys)) {
    const auto colour = static_cast<uint32_t>(H.GetEntryValueAsInt(Q + "ResidualColor", -1, 0xFFFFFF));
    // Broken or missing residual data only leaves the residual out, whereas broken curve data
    // above refuses the entry. Null means that this kind of plot has no residual curve.
    if (TCurve* r = NewResidsCurve(colour)) {
      r->SetNumPoints(static_cast<int32_t>(residualPoints));
      for (int32_t i = 0; i < static_cast<int32_t>(residualPoints); ++i) {
        r->SetX(i, xs[static_cast<size_t>(i)]);
        r->SetY(i, ys[static_cast<size_t>(i)]);
      }
      // Done once, after all points are set and before the plot is rescaled below.
      r->RecalcStatistics();
    }
  }
  RescalePlot();
  // An entry that has a plot but no curve is not worth keeping, so the measurement drops it.
  return !FCurves.empty();
}

// --- measurement entries -------------------------------------------------------------------

void TMeasEntry::SaveTags(THeaderEntries& H, const std::string& P) {
  SetText(H, P + "Name", -1, FName);
  // Only the last folder name is stored, which lets the workspace be moved as a whole. The
  // trailing slashes go first because filename() is empty after one: "/ws/cell_01/" is cut to
  // "/ws/cell_01" and gives "cell_01".
  std::string folder = FPath;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  SetText(H, P + "Path", -1, fs::path(folder).filename().string());
  H.SetHeaderValue(P + "GUID", -1, htAnsiString, GUIDText(FGUID));
  H.SetHeaderValue(P + "Rating", -1, htInt8, GetRating());
  H.SetHeaderValue(P + "Count", -1, htInt8, static_cast<int64_t>(FEntries.size()));
  // The second object of measurement 0 gets the prefix "OVMeas0_1", and its class is stored as
  // "OVMeas0_1Class".
  for (size_t j = 0; j < FEntries.size(); ++j) FEntries[j]->SaveTags(H, P + "_" + std::to_string(j));
  H.SetHeaderValue(P + "Index", -1, htInt8, FItemIndex);
  H.SetHeaderValue(P + "Front", -1, htInt8, FFrontItemIndex);
}

// False means that this measurement is left out: a needed tag is missing, or its folder is not
// there as a measurement folder. BaseFolder must be set before the call, since the stored name is
// resolved against it.
bool TMeasEntry::LoadTags(THeaderEntries& H, const std::string& P) {
  if (!HasTag(H, P + "GUID") || !HasTag(H, P + "Name") || !HasTag(H, P + "Path")) return false;
  TGUID guid{};
  if (!TryStringToGUID(H.GetEntryValueAsString(P + "GUID", -1, ""), guid)) {
    LogDebug(glsError, "Overview file: " + P + "GUID is no GUID");
    // Thrown rather than answered with false, so that LoadOverviewFile reports a partial read and
    // the panel does not write over the file.
    throw std::runtime_error("the GUID of " + P + " is no GUID");
  }
  FGUID = guid;
  SetName(H.GetEntryValueAsString(P + "Name", -1, ""));
  // One folder directly inside the workspace that is a measurement folder, never a link.
  const std::string folderName = H.GetEntryValueAsString(P + "Path", -1, "");
  if (!IsPlainFileName(folderName)) return false;
  std::string base = BaseFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  const fs::path folder = fs::path(base) / folderName;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) ||
      !fs::is_regular_file(folder / kCatalogFileName, ec))
    return false;
  FPath = folder.string() + "/";
  // Held only while the sub-entries load, for pictures that were not stored in the overview file.
  // It may be null, and entries that bring their own data load all the same.
  FLoadingCatalog = LoadVMRCatalog(FPath);
  if (HasTag(H, P + "Rating"))
    SetRating(static_cast<int32_t>(std::clamp<int64_t>(H.GetEntryValueAsInt(P + "Rating", -1, 0), 0, 5)));
  // Each sub-entry has tags of its own: a count beyond the header's tags is no reason to spin.
  const int64_t count = std::clamp<int64_t>(H.GetEntryValueAsInt(P + "Count", -1, 0), 0, H.GetCount());
  for (int64_t j = 0; j < count; ++j) {
    const std::string Q = P + "_" + std::to_string(j);
    if (!HasTag(H, Q + "Class")) continue;
    TBaseEntryClass cls = FindOVEntryClass(H.GetEntryValueAsString(Q + "Class", -1, ""));
    // The class name comes from the file, so an unknown class, one that cannot be created and a
    // nested measurement are passed over.
    if (!cls || !cls->Create || cls == &TMeasEntry::StaticClass()) continue;
    std::unique_ptr<TBaseEntry> made = cls->Create();
    auto* sub = dynamic_cast<TObjectEntry*>(made.get());
    if (!sub) continue;
    // Must come before LoadTags, because a bitmap entry reaches the loading catalog through its
    // measurement entry.
    sub->SetMeasEntry(this);
    // `made` still owns the object here, so a refused one is destroyed on the way to the next.
    // Ownership moves to FEntries only after a successful load.
    if (!sub->LoadTags(H, Q)) continue;
    made.release();
    FEntries.emplace_back(sub);
  }
  if (FLoadingCatalog) ForgetVMRCatalog(FLoadingCatalog);
  FLoadingCatalog = nullptr;
  // The indices are set last, when the list they refer to is filled.
  if (HasTag(H, P + "Index")) SetItemIndex(static_cast<int32_t>(H.GetEntryValueAsInt(P + "Index", -1, -1)));
  if (HasTag(H, P + "Front"))
    SetFrontItemIndex(static_cast<int32_t>(H.GetEntryValueAsInt(P + "Front", -1, -1)));
  return true;
}

// --- the file ----------------------------------------------------------------------------------

std::string OverviewFileName(const std::string& BaseFolder) {
  return BaseFolder + kOverviewFileSuffix;
}

bool OverviewTagsFit(size_t EntryIndex, size_t SubEntryCount) {
  // Measures the highest index, not the count: 100 objects end at 99 and need two digits. For
  // measurement 12 that makes 6 + 2 + 1 + 2 + 17 = 28 characters, which fits. The maximum with 1
  // keeps an empty list from wrapping below zero.
  const size_t subDigits = std::to_string(std::max<size_t>(SubEntryCount, 1) - 1).size();
  return 6 + std::to_string(EntryIndex).size() + 1 + subDigits + kLongestSubEntrySuffix <= kMaxTagLength;
}

// Checks and serialises everything in memory before it touches the file, so a failure up to that
// point leaves an existing overview as it was. Error may be null.
bool SaveOverviewFile(const std::string& BaseFolder, const std::vector<TMeasEntry*>& Entries,
                      std::string* Error) {
  // Longer tag names would be cut to 31 characters and collide with other entries' tags.
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (!OverviewTagsFit(i, Entries[i]->Entries().size())) {
      if (Error) *Error = "too many entries for the overview file";
      LogDebug(glsError, "Overview file: too many entries, not saved");
      return false;
    }
  }
  std::error_code ec;
  // Creates only the last folder level. An error is not looked at here; a folder that is still
  // missing shows when the file is written.
  if (!BaseFolder.empty()) fs::create_directory(BaseFolder, ec);
  THeaderEntries header(OverviewFileName(BaseFolder));
  header.AddEntry("Fast_Load_End", -1, htEmpty8);
  header.AddEntry("Header_End", -1, htEmpty8);
  header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
  header.SetHeaderValue("File_CreatingTime", -1, htDateTime, TVarValue::DateTime(NowAsDateTime()));
  const TCreatorSoftware& creator = CreatorSoftware();
  header.SetHeaderValue("CreatorSW_Name", -1, htAnsiString, creator.Name);
  header.SetHeaderValue("CreatorSW_Version", -1, htAnsiString, creator.Version);
  header.SetHeaderValue("CreatorSW_SVNBuild", -1, htInt8, creator.Build);
  header.SetHeaderValue("CreatorSW_Modules", -1, htInt8, 0);
  header.SetHeaderValue("OVCount", -1, htInt8, static_cast<int64_t>(Entries.size()));
  // The prefix carries the position in Entries, which LoadOverviewFile counts through again from 0
  // up to OVCount.
  for (size_t i = 0; i < Entries.size(); ++i) Entries[i]->SaveTags(header, "OVMeas" + std::to_string(i));
  // The first call has no buffer and only gives the size, the second fills the bytes. Both must
  // give the same size, so the header may not change in between.
  const int64_t size = header.GetHeaderAsBinary(nullptr, kOverviewMagic);
  if (size < 0) {
    if (Error) *Error = "the overview cannot be serialised";
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  if (header.GetHeaderAsBinary(reinterpret_cast<uint8_t*>(bytes.data()), kOverviewMagic) != size) {
    if (Error) *Error = "the overview cannot be serialised";
    return false;
  }
  std::string error;
  if (!WriteFileAtomically(OverviewFileName(BaseFolder), bytes, &error)) {
    if (Error) *Error = error;
    LogDebug(glsError, "Overview file: " + error);
    return false;
  }
  return true;
}

// A missing file is a normal start and gives olsNoFile, while one that exists but cannot be read
// gives olsPartial, which stops the panel from saving over it.
TOverviewLoadStatus LoadOverviewFile(const std::string& BaseFolder,
                                     std::vector<std::unique_ptr<TMeasEntry>>& Entries, std::string* Error) {
  Entries.clear();
  const std::string file = OverviewFileName(BaseFolder);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return olsNoFile;
  THeaderEntries header(file);
  if (header.LoadHeader(kOverviewMagic, false) != lhOK) {
    // A file that is there but does not read must not be replaced by an empty one.
    if (Error) *Error = "the overview file cannot be read";
    LogDebug(glsError, "Overview file: " + file + " cannot be read");
    return olsPartial;
  }
  TOverviewLoadStatus status = olsOK;
  // Each measurement has tags of its own, so a count above the number of tags cannot be true and
  // is cut to it.
  const int64_t n = std::clamp<int64_t>(header.GetEntryValueAsInt("OVCount", -1, 0), 0, header.GetCount());
  for (int64_t i = 0; i < n; ++i) {
    const std::string P = "OVMeas" + std::to_string(i);
    auto entry = std::make_unique<TMeasEntry>();
    entry->BaseFolder = BaseFolder;
    try {
      // A measurement that answers false is left out without changing the status, so the next save
      // no longer contains it.
      if (entry->LoadTags(header, P)) Entries.push_back(std::move(entry));
    } catch (const std::exception& e) {
      if (Error) *Error = e.what();
      // The loop goes on, so the readable measurements are still returned; Error keeps the text of
      // the last failure.
      status = olsPartial;
    }
  }
  return status;
}

}  // namespace vsk::overview
