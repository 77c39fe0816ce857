/*
 * Turns a data object or a whole catalog into text, one property group per line, so that two
 * descriptions can be compared as strings. DescribeObject writes the identity line and the
 * sources, then offers the object to one describer after another; each probes it with dynamic_cast
 * and adds lines just for the kinds it matches. Number sequences go through List, which folds
 * repeats with TValueRuns. Links to other objects appear as GUIDs and large binary data as size
 * and checksum, which keeps the text short. The order of the sections is part of the output, so
 * moving one changes every description it occurs in.
 */
#include "tests/data/ObjectDump.h"

#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "data/TextFormats.h"
#include "data/VMRBitmap.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRTCSPCResult.h"
#include "tests/data/ResultFamilies.h"
#include "tests/data/StoredImageResults.h"

namespace vsk::test {

namespace {

// Links are shown by identity and not followed, so the description of one object does not pull in
// the contents of another. An unset link reads "none", which keeps the number of words on the line
// the same.
std::string Guid(const TVMRObject* object) {
  return object ? GUIDToString(object->GUID()) : "none";
}

// Entries are written in stored order with their index, so a header whose tags were merely
// reordered gives a different text.
void DescribeHeader(const THeaderEntries& header, std::ostringstream& out) {
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const TBaseHeaderEntry& e = *header.GetEntry(i);
    out << "  tag " << e.Ident() << "[" << e.Idx() << "] " << e.GetTypeIdent() << " = ";
    if (const auto* blob = dynamic_cast<const TBinaryBlob*>(&e)) {
      const std::vector<uint8_t>& bytes = blob->Bytes();
      // The checksum stands in for the content: blobs of equal length but different bytes can
      // still be told apart. An empty blob gives "0 bytes, crc 0".
      out << bytes.size() << " bytes, crc " << crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
    } else {
      out << e.GetAsXML();
    }
    out << "\n";
  }
}

void DescribeParam(const TFitParam& p, std::ostringstream& out) {
  out << "    param " << p.Ident << " " << FormatFloatFixed(p.Value) << " +- " << FormatFloatFixed(p.StdDev)
      << " " << p.VPrefix << p.VUnit << " oom " << FormatFloatFixed(p.OOm) << " fixed " << p.IsFixed
      << " fitted " << p.ISFitted << " global " << p.IsGlobal << " plotted " << p.ISPlotted << " low "
      << p.HasLowerRange << " " << FormatFloatFixed(p.LowerRange) << " high " << p.HasUpperRange << " "
      << FormatFloatFixed(p.UpperRange) << " color " << p.Color << "\n";
}

// Writes values as " v" each and a run of four or more equal ones as " v*n", so that a large
// field read as zeros from a short file keeps a short description.
class TValueRuns {
 public:
  // Keeps a reference, so the stream must outlive this object. Between Add and Flush the last run
  // is held back here, and anything written straight to the stream in that time would land ahead
  // of it.
  explicit TValueRuns(std::ostringstream& out) : FOut(out) {}
  // Runs are compared as formatted text, not as numbers. Two values that differ by less than the
  // format shows therefore count as equal, and NaNs that print alike form a run although NaN never
  // equals itself.
  void Add(double value) {
    std::string text = FormatFloatFixed(value);
    // The count is tested because FText still holds the previous run's text after a Flush; without
    // the test an old value could be taken up again.
    if (FCount > 0 && text == FText) {
      ++FCount;
      return;
    }
    // The finished run has to go out before FText is overwritten, as Flush prints from it.
    Flush();
    FText = std::move(text);
    FCount = 1;
  }
  // Must be called after the last Add, since no destructor does it and the final run would be
  // lost. Three equal values v come out as " v v v", four as " v*4". The count is reset, so a
  // second call writes nothing.
  void Flush() {
    if (FCount >= 4)
      FOut << " " << FText << "*" << FCount;
    else
      for (int64_t i = 0; i < FCount; ++i) FOut << " " << FText;
    FCount = 0;
  }

 private:
  std::ostringstream& FOut;
  std::string FText;
  int64_t FCount = 0;
};

// Calls `value` with 0 up to the listed count, in rising order, and accepts any result that
// converts to double. A count of zero or less calls it not at all and leaves just the name and
// colon on the line.
template <class F>
void List(std::ostringstream& out, const char* name, int32_t count, F value) {
  // A file may declare far more values than it holds (those read as 0): the listing ends after
  // the first 4 M, more than any test's object has, and says how many it left out.
  constexpr int32_t kMostListed = 1 << 22;
  // With a count of 5000000, 4194304 values are listed and the line ends in "(805696 more)".
  const int32_t listed = std::min(count, kMostListed);
  out << "  " << name << ":";
  TValueRuns runs(out);
  for (int32_t i = 0; i < listed; ++i) runs.Add(value(i));
  runs.Flush();
  if (listed < count) out << " (" << count - listed << " more)";
  out << "\n";
}

// The checks below are separate ifs, not an else chain, because a curve can match more than one of
// them, and each match adds its own section after the common points.
void DescribeCurve(TVMRCurve& c, std::ostringstream& out) {
  const int32_t n = c.NumPoints();
  out << "  points " << n << " min " << FormatFloatFixed(c.MinValue()) << " max "
      << FormatFloatFixed(c.MaxValue()) << " color " << c.Color() << "\n";
  List(out, "x", n, [&](int32_t i) { return c.GetXPoint(i); });
  List(out, "y", n, [&](int32_t i) { return c.GetCurvePoint(i); });
  if (auto* t = dynamic_cast<TVMRTCSPCCurve*>(&c)) {
    // Bin widths are asked for with one index more than there are points, so i runs from 0 to n
    // inclusive.
    List(out, "bins", n + 1, [&](int32_t i) { return t->GetBinWidthPoint(i); });
    out << "  channels " << ChannelSetToStr(t->Channels()) << " resolution "
        << FormatFloatFixed(t->Resolution()) << " smart " << t->IsSmartBinned() << "\n";
  }
  if (auto* f = dynamic_cast<TVMRFCSCurve*>(&c)) {
    List(out, "weights", n, [&](int32_t i) { return f->GetWeightPoint(i); });
    List(out, "bg", n, [&](int32_t i) { return f->GetBGFilterPoint(i); });
    out << "  type " << int(f->FCSType()) << " lag " << FormatFloatFixed(f->MaxLagTime()) << " bkgr "
        << f->UseFLCSBkgr() << " " << f->FLCSBkgr() << " nsub " << f->NSub() << "\n  groups "
        << ChannelSetToStr(f->CorrelationsChannels1(), 'x') << " "
        << ChannelSetToStr(f->CorrelationsChannels2(), 'x') << " names " << f->CorrelationsChannelName1()
        << "|" << f->CorrelationsChannelName2() << "\n";
  }
  if (auto* f = dynamic_cast<TVMRFRAPCurve*>(&c)) {
    out << "  frap " << f->BleachingPnts() << " " << f->PreBleachingPnts() << " " << f->PostBleachingPnts()
        << " " << Guid(f->WJFPreBleach()) << " " << Guid(f->WJFPostBleach()) << " "
        << Guid(f->SDVRPreBleach()) << " " << Guid(f->SDVRPostBleach()) << "\n";
  }
  if (auto* f = dynamic_cast<TVMRFittedCurve*>(&c)) {
    List(out, "residuals", n, [&](int32_t i) { return f->GetResidualPoint(i); });
    // The mask has its own length, which need not be the number of points. Writing it as 1 and 0
    // lets long masked or unmasked stretches fold into a single run.
    List(out, "mask", f->MaskPoints(), [&](int32_t i) { return f->GetMaskPoint(i) ? 1 : 0; });
    out << "  fit chi2 " << FormatFloatFixed(f->Chi2()) << " calculated " << f->IsCalculated() << " plotted "
        << f->IsPlotted() << " version " << f->FitterVersion() << " raw " << Guid(f->RawCurve()) << " class "
        << f->FitClassName() << " model " << f->ModelIdent() << " mp " << f->GetFitModelParams(0) << ","
        << f->GetFitModelParams(1) << "\n";
    for (int32_t i = 0; i < f->FitEntryCount(); ++i) DescribeParam(*f->FitEntry(i), out);
  }
  if (auto* f = dynamic_cast<TVMRFittedCurveIRF*>(&c)) {
    List(out, "irf", n, [&](int32_t i) { return f->GetIRFPoint(i); });
    // The components are listed as one flat sequence with a count of their own, not n.
    List(out, "components", f->NumPointsSingComp(), [&](int32_t i) { return f->GetSingComp(i); });
    out << "  exponents " << f->NumExponent() << " model " << f->IRFModel() << " scale "
        << FormatFloatFixed(f->IRFScale()) << " resolution " << FormatFloatFixed(f->Resolution()) << "\n";
  }
}

// Each entry carries its own length and its own fits, so the lengths are read again per entry and,
// inside it, per fit.
void DescribeFramed(TVMRFramedCurve& c, std::ostringstream& out) {
  out << "  entries " << c.NumEntries() << " resolution " << FormatFloatFixed(c.Resolution()) << "\n";
  for (int32_t e = 0; e < c.NumEntries(); ++e) {
    TFramedCurveEntry& entry = *c.Entry(e);
    const int32_t n = entry.Len();
    out << "  frame " << entry.FrameIdx() << " len " << n << " weighting " << entry.HasWeighting()
        << " smart " << entry.IsSmartbinned() << "\n";
    List(out, "x", n, [&](int32_t i) { return entry.GetCurveX(i); });
    List(out, "y", n, [&](int32_t i) { return entry.GetCurveY(i); });
    List(out, "mask", n, [&](int32_t i) { return entry.DecayMask(i) ? 1 : 0; });
    List(out, "w", n, [&](int32_t i) { return entry.Weight(i); });
    List(out, "b", n, [&](int32_t i) { return entry.BinWidth(i); });
    for (int32_t k = 0; k < entry.NumFitEntries(); ++k) {
      const TFramedFitEntry& fit = *entry.GetFitEntry(k);
      out << "   fit " << fit.FitClassname() << " " << fit.ModelIdent() << " chi2 "
          << FormatFloatFixed(fit.Chi2()) << " irf " << FormatFloatFixed(fit.IRFScale()) << " "
          << fit.IRFModel() << " mp";
      for (int32_t i = 0; i < fit.FitModelParamCount(); ++i) out << " " << fit.GetFitModelParams(i);
      out << "\n";
      // A fit's curve and residuals share the fit's length, while the two IRF lists use IRFLen;
      // neither is taken from the entry's n.
      List(out, "fx", fit.Len(), [&](int32_t i) { return fit.GetCurveX(i); });
      List(out, "fy", fit.Len(), [&](int32_t i) { return fit.GetCurveY(i); });
      List(out, "res", fit.Len(), [&](int32_t i) { return fit.Residual(i); });
      List(out, "ix", fit.IRFLen(), [&](int32_t i) { return fit.IRFX(i); });
      List(out, "iy", fit.IRFLen(), [&](int32_t i) { return fit.IRFY(i); });
      for (int32_t i = 0; i < fit.FitEntryCount(); ++i) DescribeParam(*fit.FitEntry(i), out);
    }
  }
}

void DescribePixelated(TVMRPixelatedValue& p, std::ostringstream& out) {
  out << "  values " << p.NumPixels() << " block size " << p.BlockSize() << " blocks " << p.BlockCount()
      << " scale " << FormatFloatFixed(p.ScaleMin()) << " " << FormatFloatFixed(p.ScaleMax()) << " "
      << FormatFloatFixed(p.ScaleMean()) << " " << FormatFloatFixed(p.ScaleStdDev()) << "\n  channels "
      << ChannelSetToStr(p.LogChannels()) << " analysis " << p.AnalysisChannel() << " unit " << p.Prefix()
      << p.VUnit() << " factor " << FormatFloatFixed(p.Factor()) << " decimals " << p.Decimals() << "\n";
  // Values are listed by flat index across all blocks, whatever the image shape. For a stored
  // image, asking for a value also loads the block that holds it.
  List(out, "values", static_cast<int32_t>(p.NumPixels()), [&](int32_t i) { return p.GetPPixelValue(i); });
  if (auto* image = dynamic_cast<TVMRImagePixValue*>(&p)) {
    out << "  image " << image->PixX() << " x " << image->PixY() << " frames " << image->Frames()
        << " binning " << image->PixelBinning() << " resolution "
        << FormatFloatFixed(image->PixelResolution()) << "\n";
    // The same pixels are listed again through GetFrame, which checks the second way of reading
    // them. The matrix is column first and the block row first: a 2 x 2 frame stored as 1 2 3 4 is
    // listed here as 1 3 2 4.
    for (int32_t f = 0; f < image->Frames(); ++f) {
      // A new matrix for each frame, so one that cannot be fetched shows as an empty line and not
      // as the frame before it.
      TDoubleImage frame;
      image->GetFrame(frame, f);
      out << "  frame " << f << ":";
      TValueRuns runs(out);
      for (const auto& column : frame)
        for (double v : column) runs.Add(v);
      runs.Flush();
      out << "\n";
    }
  }
  if (auto* framed = dynamic_cast<TVMRFramedImagePixValue*>(&p)) {
    out << "  framed " << framed->PixX() << " x " << framed->PixY() << ":";
    // Blocks are counted by position but binning is looked up by frame number. With frames 0, 2
    // and 5 stored, block 2 is frame 5, and 5 is what GetPixelBinning must be given.
    for (int32_t b = 0; b < p.BlockCount(); ++b)
      out << " " << framed->GetFrameNum(b) << "/" << framed->GetPixelBinning(framed->GetFrameNum(b));
    out << "\n";
  }
  if (auto* point = dynamic_cast<TVMRPointPixValue*>(&p))
    out << "  time " << FormatFloatFixed(point->TimeBinning()) << "\n";
  if (auto* lt = dynamic_cast<TVMRFastLTImage*>(&p))
    out << "  t0 " << FormatFloatFixed(lt->TimeZero()) << "\n";
  if (auto* fret = dynamic_cast<TVMRLTFRETEffImage*>(&p))
    out << "  donor " << FormatFloatFixed(fret->DonorOnlyLT()) << "\n";
  if (auto* fit = dynamic_cast<TVMRImageFitValue*>(&p))
    out << "  fit " << fit->Model() << " " << fit->ValueIdent() << "\n";
}

// Takes any object: where no cast succeeds, none of the sections here is written. As in
// DescribeCurve the checks are independent, so an object gets the lines of every kind it matches.
void DescribeResult(TVMRObject& object, std::ostringstream& out) {
  if (auto* r = dynamic_cast<TVMRAnalysisResult*>(&object)) out << "  group " << r->GroupIndex() << "\n";
  if (auto* r = dynamic_cast<TVMRTCSPCResult*>(&object)) {
    out << "  decay " << Guid(r->TCSPCCurve()) << " fit " << r->HasFit() << " selected "
        << r->SelectedFitCurve() << " fits";
    for (int32_t i = 0; i < r->NumFitCurves(); ++i) out << " " << Guid(r->FitCurves(i));
    out << "\n";
  }
  if (auto* r = dynamic_cast<TVMRFCSResult*>(&object))
    out << "  fcs " << Guid(r->FCSCurve()) << " type " << int(r->FCSCurveType()) << "\n";
  if (auto* r = dynamic_cast<TVMRFCSFitResult*>(&object)) {
    out << "  fitted " << r->FitCurveCount() << " model " << r->SelectedModelIdx() << ":";
    // The count is a stored number, not a list: the first curves show how links resolve.
    for (int32_t i = 0; i < std::min(r->FitCurveCount(), 16); ++i)
      out << " " << Guid(r->GetFittedCurve(i)) << "<" << Guid(r->RawCurve(i));
    out << "\n";
  }
  if (auto* r = dynamic_cast<TVMRFCSOfflineResult*>(&object)) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      out << "  channel " << ch << " decay " << Guid(r->GetTCSPCDecay(ch)) << " filter "
          << r->GetFilteridx(ch) << " spec " << r->GetSpec(ch) << " fits";
      for (int32_t i = 0; i < 3; ++i) out << " " << Guid(r->GetFitCurve(ch, i));
      out << "\n";
    }
  }
  if (auto* v = dynamic_cast<TVMROAImageViewer*>(&object))
    out << "  viewer " << v->ImageViewerXML() << " " << v->ReprIdxAmps() << " " << v->ReprIdxFastLT() << "\n";
  if (auto* b = dynamic_cast<TVMRBitmap*>(&object)) {
    // Pixels are reduced to a checksum over the raw bitmap bytes, with width and height beside it,
    // so that the same bytes in another shape still differ in the text.
    const TBitmap32& bitmap = b->Bitmap();
    const TFloatRect& rect = b->BitmapRect();
    out << "  bitmap " << bitmap.Width() << " x " << bitmap.Height() << " crc "
        << crc32(0, reinterpret_cast<const Bytef*>(bitmap.Bits()), static_cast<uInt>(bitmap.ByteCount()))
        << " rect " << rect.Left << " " << rect.Top << " " << rect.Right << " " << rect.Bottom << "\n";
  }
  if (auto* m = dynamic_cast<TVMRModelDataContainer*>(&object)) {
    out << "  container fixed " << m->HasFixedLT() << " binning " << m->PixelBinning() << " ana "
        << m->SmallAnaID() << " fit " << Guid(m->FitCurve()) << " mask";
    for (int32_t v : m->DecayMask()) out << " " << v;
    out << "\n";
  }
  DescribeResultFamilies(object, out);
}

}  // namespace

// The casts come on top of the identity line, so an object that matches none of them is still
// described by class, GUID, name and sources. Tags go last and can be left out, which allows
// comparing objects whose values agree but whose headers do not.
std::string DescribeObject(TVMRObject& object, bool withTags) {
  std::ostringstream out;
  out << object.ClassName() << " " << GUIDToString(object.GUID()) << " \"" << object.Name() << "\" file "
      << object.FileName() << " status " << int(object.DataStatus()) << "\n";
  for (const TVMRObject* source : object.Sources())
    out << "  source " << GUIDToString(source->GUID()) << "\n";
  if (auto* curve = dynamic_cast<TVMRCurve*>(&object)) DescribeCurve(*curve, out);
  if (auto* framed = dynamic_cast<TVMRFramedCurve*>(&object)) DescribeFramed(*framed, out);
  if (auto* values = dynamic_cast<TVMRPixelatedValue*>(&object)) DescribePixelated(*values, out);
  DescribeResult(object, out);
  DescribeImageResult(object, out);
  if (const THeaderEntries* header = object.HeaderEntries(); header && withTags) DescribeHeader(*header, out);
  return out.str();
}

// Walks the entries by position, so two catalogs with the same objects in a different order give
// different texts.
std::string DescribeCatalog(TVMRCatalog& catalog) {
  std::ostringstream out;
  out << "catalog " << GUIDToString(catalog.GUID()) << " rating " << catalog.Rating() << " comment "
      << catalog.Comment() << "\n";
  for (int32_t i = 0; i < catalog.Count(); ++i) {
    TVMRCatalogEntry* entry = catalog.CatEntry(i);
    TVMRObject* object = catalog.GetVMRObject(entry->GUID());
    // An entry whose object cannot be had still gets a line, so it shows up in a comparison
    // instead of vanishing.
    if (!object) {
      out << "entry " << GUIDToString(entry->GUID()) << " of unknown class " << entry->TypeName() << "\n";
      continue;
    }
    // An object that was never saved has nothing another process could read back, so listing it
    // would make the two sides differ.
    if (!object->IsSaved()) continue;
    // Loaded before it is described, as the header and the getters are read straight afterwards.
    object->LoadFromFile();
    out << DescribeObject(*object);
  }
  return out.str();
}

}  // namespace vsk::test
