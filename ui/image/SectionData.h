#pragma once
// The section of the image viewer: a straight line across the images with a band half-width,
// along which every view's layers are sampled into profile curves (the mean layer value of the
// band pixels nearest to each sample point, and their mean displayed colour). GUI thread only.

#include <cstdint>

#include "ui/image/Representation.h"

namespace vsk {

// What a section samples: the viewer's views and its first image's size and pixel size.
class TSectionViewer {
 public:
  virtual ~TSectionViewer() = default;
  virtual int32_t PixX() const = 0;
  virtual int32_t PixY() const = 0;
  // Micrometres per pixel.
  virtual double PixResol() const = 0;
  virtual int32_t SectionViewCount() const = 0;
  virtual TRepresentation* SectionView(int32_t Index) const = 0;
};

class TSectionData {
 public:
  explicit TSectionData(TSectionViewer* AViewer) : Viewer(AViewer) {}
  // Copies the line, its width and direction (not the viewer).
  void Assign(const TSectionData& Src);
  // Samples every view of the viewer along the line into its section curves: N + 1 points with
  // N = Round(length / pixel size), at least 1. A line of length 0 changes nothing.
  void Update();

  TSectionViewer* Viewer = nullptr;
  // Half-width of the band in micrometres.
  double Width = 0;
  // End points in micrometres.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  // Unit direction from start to end, set by Update.
  double EX = 0, EY = 0;
};

// Samples one view along a line (micrometres) with N + 1 points; `W` × `H` pixels of size `r`.
void SampleSection(TRepresentation& View, const TSectionData& Section, int32_t N, int32_t W, int32_t H);

}  // namespace vsk

namespace vsk {

// The section part under the mouse, and the section at the press.
struct TOverSectionInfo {
  bool IsLeftBorder = false;  // end point 1 is grabbed
  int32_t DownXScreen = 0, DownYScreen = 0;
  double DownX_um = 0, DownY_um = 0;
  double DownX1_um = 0, DownY1_um = 0, DownX2_um = 0, DownY2_um = 0;
  bool IsInbetween = false;                   // the whole line is grabbed
  TRepresentation* Representation = nullptr;  // null: nothing grabbed
};

// The part of the section under screen point (X, Y) of a view.
TOverSectionInfo GetOverSectionInfo(TRepresentation& View, const TSectionData& Section, int32_t X, int32_t Y);
// Moves the section for a drag that started with `Info` to screen point (X, Y); `Zoom` is the
// viewer's zoom factor. False when the move was dropped (the section then is not updated).
bool SetNewScaleEndpoint(const TRepresentation& View, TSectionData& Section, int32_t X, int32_t Y,
                         const TOverSectionInfo& Info, double Zoom);

}  // namespace vsk
