/*
 * Gathers a stored camera picture's metadata as keyword and text pairs and writes picture and
 * texts as one PNG file. CameraImageTexts builds the pairs; WritePNGWithTexts converts them to
 * Windows-1252 and lends its buffers to EncodePNG, which drives libpng and collects the output in
 * memory. The libpng callbacks reach the shared TPNGState through the error and I/O pointers.
 * WriteFileAtomically gets the bytes only after the whole picture is encoded, so an encoding error
 * does not touch the target file.
 */
#include "analysis/gui/CameraImagePNG.h"

#include <png.h>

#include <csetjmp>
#include <string_view>

#include "data/Guid.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "foundation/CommonFunctions.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace vsk {

namespace {

std::string ProgramText() {
  const TCreatorSoftware& sw = CreatorSoftware();
  return sw.Name + " " + sw.Version + "." + std::to_string(sw.Build);
}

// libpng reports errors through a long jump; the message is kept for the caller.
struct TPNGState {
  std::string Bytes;
  std::string Error;
};

// libpng requires that an error handler does not return, so this one keeps the message and jumps
// back to the setjmp in EncodePNG.
void OnPNGError(png_structp png, png_const_charp message) {
  auto* state = static_cast<TPNGState*>(png_get_error_ptr(png));
  state->Error = message ? message : "PNG error";
  png_longjmp(png, 1);
}
// Warnings are dropped: they neither stop the encoding nor reach the caller.
void OnPNGWarning(png_structp, png_const_charp) {}
void OnPNGWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<TPNGState*>(png_get_io_ptr(png))->Bytes.append(reinterpret_cast<const char*>(data), length);
}
void OnPNGFlush(png_structp) {}

// Encodes into State.Bytes; false with State.Error. Kept free of objects with destructors, as
// the long jump of an error skips them.
bool EncodePNG(TPNGState& State, const TBitmap32& Picture, std::vector<png_text>& Texts, png_bytep Row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &State, OnPNGError, OnPNGWarning);
  if (!png) {
    State.Error = "Out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the direct call and 1 after OnPNGError, so this block cleans up both for a
  // missing info struct and for each libpng error further down. The message is filled in here only
  // when OnPNGError left none.
  if (!info || setjmp(png_jmpbuf(png))) {
    if (State.Error.empty()) State.Error = "Out of memory";
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &State, OnPNGWrite, OnPNGFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Picture.Width()),
               static_cast<png_uint_32>(Picture.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!Texts.empty()) png_set_text(png, info, Texts.data(), static_cast<int>(Texts.size()));
  png_write_info(png, info);
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    const uint32_t* src = Picture.Row(y);
    for (int32_t x = 0; x < Picture.Width(); ++x) {
      const uint32_t p = src[x];
      // The top byte of the pixel is dropped, as the file has no alpha channel: 0xFF102030 becomes
      // the bytes 0x10, 0x20, 0x30.
      Row[3 * x] = static_cast<png_byte>(p >> 16);
      Row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      Row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, Row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string RealCoordinateText(float Metres) {
  return FormatFloatFixed(static_cast<double>(Metres) * 1e6, 8, 3) + " \xC2\xB5m";
}

std::vector<TPNGText> CameraImageTexts(TVMRCameraBitmap& Bitmap) {
  std::vector<TPNGText> texts;
  const TVMRCatalog* catalog = Bitmap.Catalog();
  const std::string folder = catalog ? catalog->BaseFolder() : std::string();
  texts.push_back({"Software", ProgramText()});
  texts.push_back({"Title", Bitmap.Name()});
  texts.push_back({"Description", folder});
  std::string value;
  if (Bitmap.GetParameterAsString("File_CreatingTime", value, -1, true))
    texts.push_back({"Creation Time", value});
  if (Bitmap.GetParameterAsString("VMRCamera", value, -1, true)) texts.push_back({"Source", value});
  std::string withDelimiter = folder;
  if (!withDelimiter.empty() && withDelimiter.back() != '/') withDelimiter += '/';
  texts.push_back({"Comment", "Exported camera image (Dravelund " + CreatorSoftware().Name +
                                  ")\r\nFile: " + Bitmap.FileName() + " " + GUIDToString(Bitmap.GUID()) +
                                  "\r\nMeasurement: " + withDelimiter + " " +
                                  (catalog ? GUIDToString(catalog->GUID()) : std::string()) +
                                  "\r\nComment: " + (catalog ? catalog->Comment() : std::string())});
  const TFloatRect& r = Bitmap.GetBitmapRect();
  texts.push_back({"RealLeft", RealCoordinateText(r.Left)});
  texts.push_back({"RealTop", RealCoordinateText(r.Top)});
  const float width = r.Right - r.Left, height = r.Bottom - r.Top;
  // The corner is written in any case, the size only when both sides are positive; a NaN side
  // fails the comparison as well.
  if (width > 0 && height > 0) {
    texts.push_back({"RealWidth", RealCoordinateText(width)});
    texts.push_back({"RealHeight", RealCoordinateText(height)});
  }
  return texts;
}

bool WritePNGWithTexts(const std::string& FileName, const TBitmap32& Picture,
                       const std::vector<TPNGText>& Texts, std::string& Error) {
  if (Picture.IsEmpty()) {
    Error = "The picture is empty";
    return false;
  }
  // Latin-1 text as the chunks define it: the program's Windows-1252 form.
  std::vector<std::string> keys, values;
  for (const TPNGText& t : Texts) {
    keys.push_back(Utf8ToCp1252(t.Keyword));
    values.push_back(Utf8ToCp1252(t.Text));
  }
  // The chunks only point into keys and values, so neither vector may change until EncodePNG has
  // returned.
  std::vector<png_text> chunks(Texts.size());
  for (size_t i = 0; i < Texts.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = keys[i].data();
    chunks[i].text = values[i].data();
    chunks[i].text_length = values[i].size();
  }
  // The row buffer, three bytes per pixel, is owned here and not in EncodePNG, where an error's
  // long jump would skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(Picture.Width()) * 3);
  TPNGState state;
  if (!EncodePNG(state, Picture, chunks, row.data())) {
    Error = state.Error;
    return false;
  }
  std::string why;
  if (!WriteFileAtomically(FileName, state.Bytes, &why)) {
    Error = why;
    return false;
  }
  return true;
}

}  // namespace vsk
