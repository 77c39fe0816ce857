/*
 * Writes small measurement folders to disk so that tests can work on real files. WriteMeasurement
 * ties the parts together: it makes the folder, writes a data file that consists of a header
 * alone, then a catalog that names this file. The other functions also work alone, for a folder
 * with just a catalog, a text or a picture. No state is kept between calls and nothing is deleted,
 * so the caller has to remove the folder.
 */
#pragma once
// Folders as the data browser meets them, written straight to disk: tag headers of data files,
// catalogs ("index.dvcat") with a chosen rating, comment and objects, pictures, overview files.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/FileIO.h"
#include "data/HeaderEntries.h"

namespace vsk::test {

struct TTag {
  std::string Ident;
  THeaderTypes Type;
  TVarValue Value;
  int32_t Idx = -1;
};

// The two end entries must follow the caller's tags, as they close the header. A failed ASSERT
// leaves only this function, and the caller runs on.
inline void WriteHeaderFile(const std::filesystem::path& Path, std::string_view Magic,
                            const std::vector<TTag>& Tags) {
  THeaderEntries h;
  for (const TTag& t : Tags) ASSERT_TRUE(h.SetHeaderValue(t.Ident, t.Idx, t.Type, t.Value)) << t.Ident;
  h.AddEntry(kFastLoadEnd, -1, htEmpty8);
  h.AddEntry(kHeaderEnd, -1, htEmpty8);
  TFile file;
  ASSERT_TRUE(file.CreateNew(Path.string())) << Path;
  ASSERT_GT(h.WriteHeaderToFile(file.Fd(), Magic, false), 0);
}

struct TCatalogObject {
  std::string FileName;
  std::string Type;
};

// Without a rating the attribute is left out, which differs from a rating of 0. The strings go in
// unescaped, so they must already be valid XML text.
inline std::string CatalogText(std::optional<std::string> Rating, const std::string& Comment,
                               const std::vector<TCatalogObject>& Objects) {
  std::string s = "<?xml version=\"1.0\"?>\n<VMRCatalog GUID=\"{6B1A0C52-0D57-4E43-9D0A-0A3D1F5E9A10}\"";
  if (Rating) s += " Rating=\"" + *Rating + "\"";
  s += ">\n";
  if (!Comment.empty()) s += "  <Comment>" + Comment + "</Comment>\n";
  s += "  <VMRObjects>\n";
  for (const TCatalogObject& o : Objects)
    s += "    <VMREntry filename=\"" + o.FileName + "\" type=\"" + o.Type +
         "\" GUID=\"{00000000-0000-0000-0000-000000000001}\"/>\n";
  s += "  </VMRObjects>\n</VMRCatalog>\n";
  return s;
}

inline void WriteText(const std::filesystem::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A picture of one colour.
inline void WritePicture(const std::filesystem::path& Path, QRgb Colour, int Size = 64) {
  QImage image(Size, Size, QImage::Format_RGB32);
  image.fill(Colour);
  ASSERT_TRUE(image.save(QString::fromStdString(Path.string()), "PNG"));
}

// A measurement folder whose catalog lists one per-pixel photon file with these tags.
inline std::filesystem::path WriteMeasurement(const std::filesystem::path& Folder, int Rating,
                                              const std::vector<TTag>& Tags,
                                              const std::string& Comment = {}) {
  // Comes first because the writers below create files but no folders.
  std::filesystem::create_directories(Folder);
  WriteHeaderFile(Folder / "RawImage.sdvr", "DVSDVR", Tags);
  WriteText(Folder / "index.dvcat",
            CatalogText(std::to_string(Rating), Comment, {{"RawImage.sdvr", "VMRSDVRFile"}}));
  return Folder;
}

}  // namespace vsk::test
