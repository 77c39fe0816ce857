// The measurement grid's CSV point lists: whatever a file holds, the points that load write out
// again as a text that loads back to the same points within the file's 3 decimals (and single precision's
// step at 10 mm), and nothing escapes as an exception.

#include <cmath>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "overview/MeasurementGrid.h"
#include "overview/OverviewMap.h"

namespace vsk::fuzz {

int FuzzGridCSV(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  NoThrow("grid CSV", [&] {
    ParseGridCSV(text);
    TOverviewMap map;
    map.SetMaxRect({-1e-2f, -1e-2f, 1e-2f, 1e-2f});
    const TGridResult first = LoadGridPoints(map, text);
    Check(first.Added == map.PointSelections().Count() || first.Added == 0,
          "the points loaded are the selections");
    if (first.Added == 0) return;
    const std::string written = GridCSVText(map.PointSelections());
    TOverviewMap again;
    again.SetMaxRect({-1.1e-2f, -1.1e-2f, 1.1e-2f, 1.1e-2f});
    const TGridResult second = LoadGridPoints(again, written);
    Check(second.Added == first.Added && second.Ignored == 0, "a written list loads back whole");
    for (int32_t i = 0; i < first.Added; ++i) {
      const TMapRect& a = map.PointSelections()[i]->SelectionRect;
      const TMapRect& b = again.PointSelections()[i]->SelectionRect;
      Check(std::abs(a.Left - b.Left) * 1e6 <= 0.002 && std::abs(a.Top - b.Top) * 1e6 <= 0.002,
            "a point survives the round trip");
    }
  });
  return 0;
}

}  // namespace vsk::fuzz
