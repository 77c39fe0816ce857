#pragma once
// Stands in for the measurement frame's side of storing live views until the measurement GUI
// framework lands: its tag handler (header tags on every stored object; the analysis results
// listed in the measurement entry, with the view told its index there) and the filling of the
// entry after a run (every view in order, hidden ones at 1000000 + index, the first result's
// icon as "index.png", a failing view logged and skipped).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/VarValue.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TStandInMeasEntry {
 public:
  // The tags given to every object that is not an analysis result.
  std::map<std::string, double> Tags;
  // The analysis results in the order they were listed.
  std::vector<TVMRObject*> Entries;

  TOnGetTags TagHandler();
  // Stores the views' data; returns the first view's result (null when none stored one).
  TVMRObject* FillMeasEntry(TVMRCatalog* Catalog, const std::vector<TLiveViewBase*>& Listed,
                            const std::vector<TLiveViewBase*>& Hidden, TVMRObject* ParentWJF,
                            TVMRObject* ParentSDVR, const std::string& SeriesAdd);
};

}  // namespace vsk
