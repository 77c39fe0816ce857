#pragma once
// The intensity profiles of a camera image that the camera debug window shows: the sum of the
// red channel of each pixel column (horizontal profile) and of each pixel row (vertical
// profile), scaled to the range 0 to 1.

#include <QImage>

#include <string>
#include <vector>

namespace vsk {

// Element i becomes Slope × i + Offset.
void InitProf(std::vector<double>& Prof, double Slope, double Offset);

// Adds the red channel of every pixel to H[column] and V[row] (the caller zeroes them), then
// scales H and then V to 0..1. Nothing happens unless the image is set and H and V have its
// width and height. A profile whose maximum equals its minimum cannot be scaled: false, with the
// reason in Error, and that profile (and V after a flat H) is left unscaled. A picture of another
// pixel format than 32 bits is read converted.
bool CalcHVProfiles(const QImage& BP, std::vector<double>& H, std::vector<double>& V, std::string& Error);

}  // namespace vsk
