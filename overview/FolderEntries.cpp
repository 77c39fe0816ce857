/*
 * Builds the entries shown for folders: it sorts a folder by the marker file in it, draws its two
 * pictures and turns the measurement's header into rows of caption and value. NewFolderEntry
 * creates the bare entry; LoadEntryPictures and ReadMeasurementFolder then fill it independently
 * of one another. For a measurement, the catalog names the data file, its header is loaded, and
 * PopulateDevEntries and AddDeviceStateEntries append the rows. Creating rows also registers their
 * captions and value types outside the entry, so reading a folder has effects beyond the entry
 * itself. A missing picture, catalog or tag leaves the matching part empty.
 */
#include "overview/FolderEntries.h"

#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "overview/SearchParams.h"
#include "platform/FileRead.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

// Decides whether a row's NumValue may be used as a number; other types are shown and registered
// as text.
bool IsNumericTag(const TBaseHeaderEntry& e) {
  switch (e.Typ()) {
    case htInt8:
    case htBitSet64:
    case htColor8:
    case htBool8:
    case htFloat8:
    case htDateTime:
      return true;
    default:
      return false;
  }
}

bool IsIntegerTag(const TBaseHeaderEntry& e) {
  return e.Typ() == htInt8 || e.Typ() == htBitSet64 || e.Typ() == htColor8 || e.Typ() == htBool8;
}

bool HasFile(const std::string& Folder, std::string_view Name) {
  // With an error code the check answers false for an unreachable folder instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(fs::path(Folder) / std::string(Name), ec);
}

// Stretches `Source` over the whole of `Target`, averaging up to 4 x 4 samples per target pixel
// where the source is larger. Done here rather than by the painter, whose scaling hands work to
// Qt's thread pool: the workers draw alone.
// `Source` is RGB32 or ARGB32.
void StretchInto(const QImage& Source, QImage& Target) {
  const int sw = Source.width(), sh = Source.height(), tw = Target.width(), th = Target.height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
  // Samples per axis are the size ratio rounded up, held between 1 and 4. A source 512 wide takes
  // 4 on a target of 128, and also 4 on one of 32, where the samples then lie 4 source pixels
  // apart.
  const int nx = std::clamp((sw + tw - 1) / tw, 1, 4), ny = std::clamp((sh + th - 1) / th, 1, 4);
  // The source columns are the same for each line, so they are worked out once. With 512 onto 128,
  // target pixel 0 samples at 0.5, 1.5, 2.5 and 3.5, which are columns 0 to 3. The min keeps
  // rounding from passing the last column.
  std::vector<int> columns(size_t(tw) * size_t(nx));
  for (int x = 0; x < tw; ++x)
    for (int i = 0; i < nx; ++i)
      columns[size_t(x * nx + i)] = std::min(sw - 1, int((double(x) + (i + 0.5) / nx) * sw / tw));
  // The top byte of an RGB32 pixel carries no alpha, so such a picture counts as fully opaque.
  const bool opaque = Source.format() == QImage::Format_RGB32;
  for (int y = 0; y < th; ++y) {
    auto* line = reinterpret_cast<QRgb*>(Target.scanLine(y));
    // These arrays hold 4 rows because ny is clamped to 4; raising that limit means enlarging
    // both.
    int rows[4];
    const QRgb* src[4] = {};
    for (int j = 0; j < ny; ++j) {
      rows[j] = std::min(sh - 1, int((double(y) + (j + 0.5) / ny) * sh / th));
      src[j] = reinterpret_cast<const QRgb*>(Source.constScanLine(rows[j]));
    }
    if (nx == 1 && ny == 1) {  // no larger than the target: one sample each
      for (int x = 0; x < tw; ++x) {
        const QRgb c = src[0][columns[size_t(x)]];
        // The target holds premultiplied colours, so colours with alpha are converted on writing.
        line[x] = opaque ? (c | 0xff000000u) : qPremultiply(c);
      }
      continue;
    }
    for (int x = 0; x < tw; ++x) {
      uint32_t a = 0, r = 0, g = 0, b = 0;
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          const int sx = columns[size_t(x * nx + i)];
          const QRgb c = src[j][sx];
          a += opaque ? 255u : uint32_t(qAlpha(c)), r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
      }
      // At most 16 samples are summed, so a channel reaches 4080 at the highest and fits easily.
      const uint32_t n = uint32_t(nx * ny);
      line[x] = qPremultiply(qRgba(int(r / n), int(g / n), int(b / n), int(a / n)));
    }
  }
}

// The picture of a folder, drawn stretched over both bitmaps; false when it cannot be read.
bool DrawPicture(TFolderEntry& Entry, const std::string& File) {
  std::string bytes;
  if (!ReadFileBytes(File, bytes)) return false;
  QImage picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"))
    return false;
  // Palette and grey pictures are read through one conversion, not pixel by pixel.
  if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
    picture = picture.convertToFormat(QImage::Format_ARGB32);
  // The bitmaps are created after decoding has succeeded, so an unreadable picture does not leave
  // the entry with blank ones.
  Entry.MakePictures();
  StretchInto(picture, Entry.FIcon);
  StretchInto(picture, Entry.FSmallIcon);
  return true;
}

// A folder symbol in place of the desktop's icon: the bitmaps are black, the folder drawn into
// the small one whole and into the large one at half its size, centred.
void DrawFolderSymbol(QImage& Target, const QRect& R) {
  QPainter p(&Target);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body(0xe8, 0xb9, 0x4a), edge(0x9a, 0x70, 0x1c);
  const double w = R.width(), h = R.height();
  // Positions are fractions of R, so one drawing serves both sizes. The tab reaches down to 0.32
  // of the height and the body starts at 0.28, so the body must be drawn second to cover the
  // overlap.
  const QRectF tab(R.left() + w * 0.08, R.top() + h * 0.18, w * 0.38, h * 0.14);
  const QRectF main(R.left() + w * 0.06, R.top() + h * 0.28, w * 0.88, h * 0.56);
  p.setPen(QPen(edge, std::max(1.0, w / 32)));
  p.setBrush(body);
  p.drawRect(tab);
  p.drawRect(main);
}

std::string DateText(double Time, bool Date) {
  const TDateTimeParts t = DecodeDateTime(Time);
  char text[32];
  if (Date)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return text;
}

}  // namespace

// Keys are lower-cased for ASCII letters, so names differing in case count as one; FNames keeps
// the spelling as added.
int32_t TNameList::IndexOf(std::string_view Name) const {
  const auto it = FIndex.find(LowerAscii(Name));
  return it == FIndex.end() ? -1 : it->second;
}

bool TNameList::Add(std::string_view Name) {
  // The size before the append is the place the new name will take. On a duplicate, emplace
  // changes nothing and the first spelling stays.
  if (!FIndex.emplace(LowerAscii(Name), int32_t(FNames.size())).second) return false;
  FNames.emplace_back(Name);
  return true;
}

bool TNameList::Remove(std::string_view Name) {
  const int32_t i = IndexOf(Name);
  if (i < 0) return false;
  FNames.erase(FNames.begin() + i);
  FIndex.erase(LowerAscii(Name));
  // Erasing shifts the later names down by one, and the index has to follow: after removing place
  // 1 of four, places 2 and 3 become 1 and 2.
  for (auto& [name, place] : FIndex)
    if (place > i) --place;
  return true;
}

TFolderEntry::TFolderEntry() {
  // Gives a new document its XML declaration. Loading a catalog replaces the whole document, this
  // node included.
  XML.append_child(pugi::node_declaration).append_attribute("version") = "1.0";
}

void TFolderEntry::MakePictures() {
  // Both bitmaps are created together, so testing one is enough, and repeated calls keep what is
  // already drawn.
  if (!FIcon.isNull()) return;
  FIcon = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels until it is filled.
  FIcon.fill(Qt::transparent);
  FSmallIcon = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
  FSmallIcon.fill(Qt::transparent);
}

TFolderEntry::~TFolderEntry() = default;

// Compares captions exactly, case included, unlike TNameList, and returns the first match. The
// entry keeps ownership of the result.
TDeviceEntry* TFolderEntry::GetDevEntryByName(std::string_view Name) const {
  for (const auto& d : DevEntries)
    if (d->Caption == Name) return d.get();
  return nullptr;
}

TEntryType FolderEntryType(const std::string& Folder) {
  // The order decides when both marker files exist: the folder then counts as a measurement.
  if (HasFile(Folder, kCatalogFileName)) return etMeasurement;
  if (HasFile(Folder, kOverviewFileName)) return etOverview;
  return etFolder;
}

std::unique_ptr<TFolderEntry> NewFolderEntry(const std::string& Parent, const std::string& Name) {
  auto e = std::make_unique<TFolderEntry>();
  e->FShortName = Name;
  // The closing slash is relied on wherever a file name is appended directly to FPathName.
  e->FPathName = (fs::path(Parent) / Name).string() + "/";
  e->EntryType = FolderEntryType(e->FPathName);
  return e;
}

std::string FormatValueNumber(double Value) {
  const char sep = LocaleDecimalSeparator();
  std::string s;
  // One decimal place is used below 1e8; larger values, infinities and NaN go to the general
  // format with 8 digits.
  if (std::isfinite(Value) && std::fabs(Value) < 1e8) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", Value);
    s = text;
    // A small negative such as -0.04 rounds to "-0.0"; the sign is dropped before the separator is
    // exchanged, since the comparison expects a point.
    if (s == "-0.0") s = "0.0";
  } else {
    s = FormatFloatGeneral(Value, 8, '.');
  }
  if (sep != '.')
    for (char& c : s)
      if (c == '.') c = sep;
  return s;
}

// Appends one row for a header tag and returns its index in List, or -1 when the tag is absent, in
// which case nothing is registered either. Callers use the index to refine the row afterwards.
int32_t HeaderEntryToDevList(const THeaderEntries& Header, std::string_view TagName, std::string_view Caption,
                             std::vector<std::unique_ptr<TDeviceEntry>>& List, std::string_view Unit,
                             float Factor, TNameList* Names) {
  const TBaseHeaderEntry* tag = Header.GetEntryByName(TagName, -1);
  if (tag == nullptr) return -1;
  auto d = std::make_unique<TDeviceEntry>();
  d->Caption = std::string(Caption);
  d->UseNumValue = IsNumericTag(*tag);
  d->NumValue = tag->GetAsFloat();
  if (!Unit.empty() && d->UseNumValue) {
    // Factor changes the text but not NumValue: 2.5e-11 with a factor of 1e12 shows "25.0 ps" and
    // keeps 2.5e-11. The factor is registered along with the unit.
    d->Value = FormatValueNumber(d->NumValue * Factor) + " " + std::string(Unit);
    RegisterParamType(Caption, IsIntegerTag(*tag) && Factor == 1 ? spInteger : spFloat, Unit, Factor);
  } else {
    // Numeric tags without a unit land here too and are registered as text; callers that need
    // another type register the caption again.
    d->Value = tag->GetAsString();
    RegisterParamType(Caption, spString);
  }
  RegisterGlobalFirst(Caption);
  if (Names) Names->Add(Caption);
  List.push_back(std::move(d));
  return int32_t(List.size() - 1);
}

double GetFolderDate(const std::string& Path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  // File systems without a birth time give the last change instead.
  const int64_t seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  const time_t t = time_t(seconds);
  // The result is in local time, and 0 stands for a date that could not be found. The tm fields
  // count years from 1900 and months from 0, hence the two additions.
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, 0);
}

// PopulateDevEntries also sets FTime, from the header; pass SetTime as false to keep that value.
void LoadEntryPictures(TFolderEntry& Entry, bool SetTime) {
  try {
    if (Entry.EntryType == etMeasurement || Entry.EntryType == etOverview) {
      const std::string file =
          Entry.FPathName +
          std::string(Entry.EntryType == etMeasurement ? kCatalogPictureName : kOverviewPictureName);
      // The date is taken only if the picture could be drawn.
      if (DrawPicture(Entry, file) && SetTime) Entry.FTime = GetFolderDate(Entry.FPathName);
    } else if (Entry.EntryType == etFolder) {
      Entry.MakePictures();
      Entry.FSmallIcon.fill(Qt::black);
      DrawFolderSymbol(Entry.FSmallIcon, Entry.FSmallIcon.rect());
      Entry.FIcon.fill(Qt::black);
      // 64 pixels centred in 128 leave a margin of 32 on either side.
      DrawFolderSymbol(Entry.FIcon, QRect(32, 32, 64, 64));
      if (SetTime) Entry.FTime = GetFolderDate(Entry.FPathName);
    }
  } catch (const std::exception&) {
    // A picture that cannot be drawn leaves the item blank.
  }
}

std::string ReadCatalogText(TFolderEntry& Entry, std::string_view Text) {
  std::string first, chosen;
  if (!Entry.XML.load_buffer(Text.data(), Text.size())) return {};
  const pugi::xml_node cat = Entry.XML.child("VMRCatalog");
  // Without the attribute the rating set by the caller stays; one that is not a number becomes 0.
  if (const pugi::xml_attribute rating = cat.attribute("Rating")) {
    int32_t r = 0;
    Entry.FRating = TryStrToInt32(rating.value(), r) ? r : 0;
  }
  const pugi::xml_node comment = cat.child("Comment");
  if (comment &&
      (comment.first_child().type() == pugi::node_pcdata || comment.first_child().type() == pugi::node_cdata))
    Entry.Comment = comment.child_value();
  bool haveFirst = false;
  for (const pugi::xml_node e : cat.child("VMRObjects").children()) {
    if (std::string_view(e.name()) != "VMREntry") continue;
    const std::string name = e.attribute("filename").value();
    // A name with a separator or ".." could make the reading leave the measurement folder.
    if (!IsPlainFileName(name)) continue;
    // Entries rejected above do not get here, so they cannot become the fallback either.
    if (!haveFirst) {
      first = name;
      haveFirst = true;
    }
    const std::string_view type = e.attribute("type").value();
    if (type == "VMRWJFFile" || type == "VMRSDVRFile") {
      chosen = name;
      // The search ends at the first VMRSDVRFile, while among several VMRWJFFile entries the last
      // one wins.
      if (type == "VMRSDVRFile") break;
    }
  }
  return chosen.empty() ? first : chosen;
}

void ReadMeasurementFolder(TFolderEntry& Entry, int32_t ResetRating, bool AddName, TNameList* Names) {
  // Set before the catalog is read, so it remains when the catalog is missing, broken or has no
  // rating.
  Entry.FRating = ResetRating;
  std::string file;
  try {
    std::string text;
    if (ReadFileBytes(Entry.FPathName + std::string(kCatalogFileName), text))
      file = ReadCatalogText(Entry, text);
  } catch (const std::exception&) {
    // What was read of a broken catalog stays.
  }
  if (file.empty()) return;
  const std::string path = Entry.FPathName + file;
  // Only a file that really lies in the folder: no link out of it.
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return;
  std::string ext = LowerAscii(fs::path(file).extension().string());
  // The extension selects the identifier the header is expected to carry; the comparison uses
  // lower case, so ".WJF" works as well.
  const std::string_view magic = ext == ".wjf" ? "DVTTTR" : ext == ".sdvr" ? "DVSDVR" : "DVDATA";
  auto header = std::make_unique<THeaderEntries>(path);
  // On failure the entry keeps its rating and comment but gets no header and no rows.
  if (header->LoadHeader(magic, false) != lhOK) return;
  Entry.FH = std::move(header);
  // The name row goes in front of the header rows and is not entered in Names.
  if (AddName) {
    auto name = std::make_unique<TDeviceEntry>();
    name->Caption = "Name";
    name->Value = Entry.FShortName;
    Entry.DevEntries.push_back(std::move(name));
  }
  Entry.PopulateDevEntries(Names);
}

void TFolderEntry::PopulateDevEntries(TNameList* Names) {
  if (!FH) return;
  const THeaderEntries& h = *FH;
  if (const TBaseHeaderEntry* t = h.GetEntryByName("File_CreatingTime", -1)) FTime = t->GetAsFloat();
  if (const TBaseHeaderEntry* count = h.GetEntryByName("ChromophoreCount", -1)) {
    auto d = std::make_unique<TDeviceEntry>();
    d->Caption = "Fluorophores";
    // The count comes from the file, so it is limited to 65536 to keep a damaged value from
    // running the loop endlessly.
    const int64_t n = std::clamp<int64_t>(count->GetAsInt(), 0, 1 << 16);
    for (int32_t i = 0; i < n; ++i)
      if (const TBaseHeaderEntry* c = h.GetEntryByName("Chromophore", i)) d->Value += c->GetAsString() + ";";
    if (Names) Names->Add(d->Caption);
    DevEntries.push_back(std::move(d));
  }
  auto add = [&](std::string_view tag, std::string_view caption, std::string_view unit, float factor) {
    return HeaderEntryToDevList(h, tag, caption, DevEntries, unit, factor, Names);
  };
  auto dateTime = [&](std::string_view caption, bool date) {
    // The date and time rows both start from the same tag; the text type that add registers is
    // replaced just below.
    const int32_t i = add("File_CreatingTime", caption, {}, 1);
    if (i < 0) return;
    TDeviceEntry& d = *DevEntries[i];
    RegisterParamType(caption, date ? spDate : spTime);
    d.UseNumValue = true;
    const double t = d.NumValue;
    // Values that are not finite or lie beyond ten million days are not decoded.
    if (!std::isfinite(t) || std::fabs(t) > 1e7) {
      d.Value = "unknown";
      return;
    }
    const TDateTimeParts p = DecodeDateTime(t);
    d.Value = DateText(t, date);
    // Each row keeps its own half of the moment: the date at midnight, the time on one fixed day,
    // so times from different days compare by the clock alone.
    d.NumValue = date ? EncodeDateTime(p.Year, p.Month, p.Day, 0, 0, 0, 0)
                      : EncodeDateTime(1899, 12, 30, p.Hour, p.Minute, p.Second, 0);
  };
  auto shifted = [&](std::string_view tag, std::string_view caption, std::string_view offsetTag) {
    const int32_t i = add(tag, caption, "\u00b5m", 1);
    if (i < 0) return;
    if (const TBaseHeaderEntry* o = h.GetEntryByName(offsetTag, -1)) {
      TDeviceEntry& d = *DevEntries[i];
      // The sample offset is added to number and text alike: 1000 with an offset of 250.5 shows
      // "1250.5 µm". Without the offset tag the plain value stays.
      d.NumValue += o->GetAsFloat();
      d.Value = FormatValueNumber(d.NumValue) + " \u00b5m";
    }
  };
  auto product = [&](std::string_view caption, int32_t pix, int32_t resol) {
    if (pix < 0 || resol < 0) return;
    const double v = DevEntries[resol]->NumValue * DevEntries[pix]->NumValue;
    // The resolution tag serves to create a row in µm, whose number and text are then overwritten:
    // 512 px at 0.2 µm/px gives "102.4 µm". It must exist, because resol was found through it.
    const int32_t i = add("ImgHdr_PixResol", caption, "\u00b5m", 1);
    DevEntries[i]->NumValue = v;
    DevEntries[i]->Value = FormatValueNumber(v) + " \u00b5m";
  };

  add("MeasDesc_Resolution", "DecayResolution", "ps", 1e12f);
  add("TTResult_SyncRate", "Sync rate", "Hz", 1);
  add("MeasurementType", "MeasurementType", {}, 1);
  dateTime("Date", true);
  dateTime("Time", false);
  if (const int32_t i = add("ImgHdr_ScanDirection", "Scan Direction", {}, 1); i >= 0) {
    TDeviceEntry& d = *DevEntries[i];
    RegisterParamType(d.Caption, spString);
    d.UseNumValue = false;
    // The tag exists, since add has just found it, so the pointer needs no test. Numbers other
    // than 1 and 2 show as "XY".
    const int64_t dir = h.GetEntryByName("ImgHdr_ScanDirection", -1)->GetAsInt();
    d.Value = dir == 1 ? "XZ" : dir == 2 ? "YZ" : "XY";
  }
  shifted("ImgHdr_X0", "X position", "ImgSamplePosX");
  shifted("ImgHdr_Y0", "Y position", "ImgSamplePosY");
  add("ImgHdr_Z0", "Z position", "\u00b5m", 1);
  const int32_t pixX = add("ImgHdr_PixX", "PixX", "px", 1);
  // Has to come before both product calls, which read its row through this index.
  const int32_t resol = add("ImgHdr_PixResol", "PixelResolution", "\u00b5m/px", 1);
  product("Width", pixX, resol);
  const int32_t pixY = add("ImgHdr_PixY", "PixY", "px", 1);
  product("Height", pixY, resol);

  if (const TBaseHeaderEntry* dev = h.GetEntryByName("VMRDevice", -1))
    AddDeviceStateEntries(*this, dev->GetAsString(), Names);
}

void AddDeviceStateEntries(TFolderEntry& Entry, std::string_view Text, TNameList* Names) {
  Entry.DevXML = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result read = Entry.DevXML->load_buffer(Text.data(), Text.size());
  // ReadMeasurementFolder does not catch this, so it reaches that function's caller; the header
  // rows added before remain in the entry.
  if (!read) throw std::runtime_error(std::string("device state: ") + read.description());
  for (const pugi::xml_node device : Entry.DevXML->child("DVAutomationValues").children("Device")) {
    std::string prefix = device.attribute("DBDeviceName").value();
    // The database name has priority over the plain one; with neither, the caption is the field
    // name without a dot.
    if (prefix.empty()) prefix = device.attribute("Name").value();
    if (!prefix.empty()) prefix += ".";
    for (const pugi::xml_node field : device.children("Field")) {
      auto d = std::make_unique<TDeviceEntry>();
      d->Caption = prefix + field.attribute("DBFieldName").value();
      const pugi::xml_attribute vs = field.attribute("ValueString");
      // ValueString wins whenever the attribute exists, even if it is empty.
      d->Value = vs ? vs.value() : field.attribute("Value").value();
      if (Names) Names->Add(d->Caption);
      RegisterParamType(d->Caption, spUnknown);
      Entry.DevEntries.push_back(std::move(d));
    }
  }
}

}  // namespace vsk
