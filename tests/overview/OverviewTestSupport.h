#pragma once
// What the overview's tests share: a sample stage in memory whose reads and moves can fail, and
// the overview's log lines.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "overview/OverviewLog.h"
#include "overview/OverviewSampleStage.h"

namespace vsk::test {

// Micrometres as the map's metres.
constexpr float U(double um) {
  return float(um * 1e-6);
}

inline void ExpectRectUm(const TMapRect& r, double l, double t, double rt, double b, const char* what = "") {
  EXPECT_NEAR(r.Left * 1e6, l, 1e-3) << what;
  EXPECT_NEAR(r.Top * 1e6, t, 1e-3) << what;
  EXPECT_NEAR(r.Right * 1e6, rt, 1e-3) << what;
  EXPECT_NEAR(r.Bottom * 1e6, b, 1e-3) << what;
}

class TMemoryStage : public TOverviewSampleStage {
 public:
  bool HasSampleStage() override { return true; }
  TMapRect Range{-1.25e-3f, -1.25e-3f, 1.25e-3f, 1.25e-3f};
  TMapPoint Pos;
  bool ReadFails = false;
  bool MoveFails = false;
  std::vector<TMapPoint> Moves;

 protected:
  TMapRect DoGetMaxRange() override { return Range; }
  bool DoGetPosition(TMapPoint& P) override {
    if (ReadFails) return false;
    P = Pos;
    return true;
  }
  bool DoSetPosition(const TMapPoint& P, bool, bool) override {
    Moves.push_back(P);
    if (MoveFails) return false;
    Pos = P;
    return true;
  }
  bool DoGetIsJoystickOn() override { return false; }
};

// The overview's log lines while it lives.
class TLogLines {
 public:
  TLogLines() {
    overview::OnOverviewLog = [this](TGUILogSeverity s, std::string_view t) {
      Lines.emplace_back(s, std::string(t));
    };
  }
  ~TLogLines() { overview::OnOverviewLog = nullptr; }
  int Count(TGUILogSeverity s, const std::string& text) const {
    int n = 0;
    for (const auto& [sev, line] : Lines) n += sev == s && line.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::pair<TGUILogSeverity, std::string>> Lines;
};

}  // namespace vsk::test
