#pragma once
// Process-wide drawing resources: the colour-scale strips under image scale bars, the badges,
// drag handle and list arrows compiled into the program, and the scroll-arrow bitmaps. They are
// made by StartUpDrawingResources before the first window and only read afterwards.

#include <QImage>

#include <cstdint>

namespace vsk {

enum TLockStyle : uint8_t { lsLock, lsEye, lsPin, lsPinDisabled, lsClose, lsSettings };

// Link colour, the user's registry settings, the colour tables of the chosen scheme, the images,
// the colour-scale strips and the list of exporting controls (foundation/ExportItems.h), in
// this order.
void StartUpDrawingResources();
// Saves the user's registry settings and frees everything StartUpDrawingResources made.
void ShutDownDrawingResources();

// Every image object, loaded from the PNG data compiled into the program; false when one of
// them does not decode.
bool LoadImages();
void DestroyImages();
// The eight 256 × 1 colour-scale strips; the rainbow strip samples the colour tables, so
// MakeColors runs first.
void InitBitmaps();

// Scale strips: pixel i is grey (i, i, i), red (i, 0, 0) ... and the rainbow sample i.
const QImage& GrayScaleBitmap();
const QImage& RedScaleBitmap();
const QImage& GreenScaleBitmap();
const QImage& BlueScaleBitmap();
const QImage& CyanScaleBitmap();
const QImage& MagentaScaleBitmap();
const QImage& YellowScaleBitmap();
const QImage& RainbowScaleBitmap();

// The badge of a lock style: the first image for state true, the second for false (close and
// settings have one image for both). 64 × 64 pixels with transparency.
const QImage& LockStyleImage(TLockStyle style, bool state);
const QImage& DragDropBitmap();  // 32 × 32
const QImage& AddArrBitmap();    // 32 × 32
const QImage& RemArrBitmap();    // 32 × 32

// The scroll-arrow bitmaps (left and right 10 × 7, up and down 7 × 10), drawn on first use.
enum TScrollArrow : uint8_t { saLeft, saRight, saUp, saDown };
QImage& ScrollArrowBitmap(TScrollArrow arrow);

}  // namespace vsk
