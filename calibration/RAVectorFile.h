#pragma once
// The text files of reassignment vectors: 23 lines of two numbers in metres (separated by a tab,
// blanks, or quoted and separated by commas or tabs), '#' comment lines, written in exponent form
// with 7 significant digits. In memory the vectors are image pixels of a given size in nm.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/ISMTypes.h"

namespace vsk {

inline constexpr const char* kRAFileColumnsError = "Number of columns should be two.";
inline constexpr const char* kRAFileDataError = "An error has occurred, please check your data";
inline constexpr const char* kRAFileNoResolution =
    "The image has no pixel size: vectors cannot be converted.";

struct TRAVectorFileRead {
  TReassignmentVector Vectors{};  // image pixels; only what read is set
  int32_t DataLines = 0;          // every data line of the file, also those beyond the 23rd
  bool Faulty = false;            // a number that did not read
  bool TooManyColumns = false;    // reading stopped at a line of more than two columns
};

// One line as the reader sees it: its two columns joined by a tab, or empty when it holds no
// data (blank, comment, or no separator).
std::string NormalisedRAVectorLine(std::string_view line);
// Reads the lines; values in metres become x / resolution · 1e9 pixels. Stops reading vectors
// after the 23rd data line but counts them all.
TRAVectorFileRead ReadRAVectorLines(std::string_view text, double resolutionNm);
// The message of a read, empty when it passed the count and number checks: the columns error,
// "The File contains only <n> data sets", or the data error.
std::string RAVectorReadMessage(const TRAVectorFileRead& read);

// The file's text: the header line (empty when none; "# " put before it unless it is a comment
// already), "# X[m]\tY[m]", then 23 lines "x\ty" in metres, e.g. "1.234568E-07\t-9.876543E-08",
// each ending in a line break.
std::string RAVectorFileText(const std::string& header, const TReassignmentVector& vectors,
                             double resolutionNm);
// "1.234568E-07": 7 significant digits, exponent of at least two digits, '.' as separator.
std::string FormatRAVectorNumber(double value);

// The plausibility check of 23 vectors (image pixels): the grid model fitted to all of them
// stays within 46 pixels summed over the 19 pixels other than the corners, with a stretch ratio
// between 0.33 and 3.
bool RAVectorsPlausible(const TReassignmentVector& vectors);

}  // namespace vsk
