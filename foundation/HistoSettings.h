#pragma once
// The binning of the cells of parameter histograms: per parameter its identifier, range and
// number of bins, for the x and the y parameter of one cell.

#include <cstdint>

namespace vsk {

struct THistoParSettings {
  int32_t ParIndex = -1;  // the parameter's identifier, −1 for none
  double ParFrom = 0;
  double ParTo = 0;
  int32_t ParNumBins = 0;
};

struct THistoCellSettings {
  THistoParSettings X;
  THistoParSettings Y;
};

}  // namespace vsk
