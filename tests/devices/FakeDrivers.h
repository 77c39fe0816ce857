#pragma once
// Small in-process drivers for the tests of the device bases: they record what the base asks of
// them and answer as each test sets them up.

#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"

namespace vsk::test {

// Collects the lines of the TCSPC and scanner log outputs while it lives.
class LogCapture {
 public:
  struct Line {
    int Sev;
    std::string Text;
  };
  LogCapture() {
    RegisterTCSPCLogOutput([this](TTCSPCSev s, const std::string& m) { Lines.push_back({s, m}); });
    RegisterScanLogOutput([this](TScanSev s, const std::string& m) { Lines.push_back({s, m}); });
  }
  ~LogCapture() {
    RegisterTCSPCLogOutput(nullptr);
    RegisterScanLogOutput(nullptr);
  }
  bool Has(const std::string& text) const {
    for (const Line& l : Lines)
      if (l.Text == text) return true;
    return false;
  }
  std::vector<Line> Lines;
};

class FakeTCSPC : public TTCSPCDevice {
 public:
  static std::string GetTCSPCTypeIdent() { return "Fake"; }
  static std::string GetLibVersion() { return "1.0"; }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode, std::string&) { return {}; }
  TTCSPCDeviceClass ClassType() const override { return TCSPCClassOf<FakeTCSPC>(); }
  ~FakeTCSPC() override { Disconnect(); }

  // Set up before Connect.
  int Inputs = 4;
  TChannelProperties Props{cpHasCFD, cpHasOffset};
  // Answers.
  std::vector<int32_t> Rates{40000000, 1000, 2000, 3000, 4000};
  int FailRateAt = -1;
  bool Running = true;
  bool AcceptValues = true;
  int64_t ValueCorrection = 0;
  TValueRange BinningRange{0, 7};
  TValueRange SyncDivRange{1, 16};
  bool PrepareResult = true;

  std::vector<std::string> Calls;
  bool MarkerArgs[4] = {};

 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override {
    Calls.push_back("Connect");
    FDevIdx = ADevIdx;
    FMeasMode = AMeasMode;
    FTCSPCType = Zentavosk;
    FBaseResolution = 5e-12;
    for (int i = 0; i <= Inputs; ++i) AddChannel(i, Props);
    return true;
  }
  void DoDisconnect() override {
    Calls.push_back("Disconnect");
    FDevIdx = -1;
  }
  bool DoReInitMeasMode(TTCSPCMeasMode) override { return Record("ReInit"); }
  std::string DoGetSerialNumber() override { return "SN1"; }
  std::string DoGetSupportText() override { return "support"; }
  std::string DoGetDebugText() override { return "debug"; }
  double DoGetResolution() override { return FBaseResolution * double(1 << FDeviceValues[dpBinning]); }
  bool DoSetDeviceValue(TDevParameter p, int64_t& v) override {
    Calls.push_back(std::string("SetDevice ") + DevParameterName(p) + " " + std::to_string(v));
    v += ValueCorrection;
    if (!AcceptValues) FLastError = "refused";
    return AcceptValues;
  }
  TValueRange DoGetValueRange(TDevParameter p) override {
    if (p == dpBinning) return BinningRange;
    if (p == dpSyncDiv) return SyncDivRange;
    return {};
  }
  bool DoSetChannelValue(int32_t c, TChanParameter p, int64_t& v) override {
    Calls.push_back("SetChannel " + std::to_string(c) + " " + ChanParameterName(p) + " " + std::to_string(v));
    v += ValueCorrection;
    return AcceptValues;
  }
  TValueRange DoGetChannelValueRange(int32_t, TChanParameter) override { return {-5, 5}; }
  bool DoPrepareMeasurement(const TOnAddHeaderEntry&) override { return PrepareResult; }
  bool DoStartMeasurement() override { return Record("Start"); }
  bool DoEndMeasurement() override { return Record("End"); }
  double DoGetElapsedMeasurementTime() override { return 1.5; }
  bool DoGetIsRunning() override {
    Calls.push_back("IsRunning");
    return Running;
  }
  bool DoGetCountRate(int32_t c, int32_t& rate) override {
    Calls.push_back("Rate " + std::to_string(c));
    if (c == FailRateAt || c >= static_cast<int32_t>(Rates.size())) {
      FLastError = "rate failed";
      return false;
    }
    rate = Rates[c];
    return true;
  }
  TTCSPCFeatures DoGetFeatures() override { return {feDLL, feMarker}; }
  TTCSPCWarnings DoGetWarnings() override { return {waSyncZero}; }
  TTCSPCFlags DoGetFlags() override { return {flSysError, flEventsLost}; }
  bool DoClearHistogramMemory() override { return Record("Clear"); }
  bool DoGetHistogram(int32_t, uint32_t*, int32_t&) override { return Record("Histogram"); }
  bool DoSetMarkerEnabled(bool a, bool b, bool c, bool d) override {
    return Markers("MarkerEnabled", a, b, c, d);
  }
  bool DoSetMarkerEdgeRising(bool a, bool b, bool c, bool d) override {
    return Markers("MarkerEdge", a, b, c, d);
  }
  bool DoGetTTTRData(uint32_t*, int32_t& count) override {
    count = 0;
    return Record("TTTR");
  }
  uint32_t DoGetTTTRRecType() override { return TTTRRecTypeOf(FMeasMode); }

 private:
  bool Record(const char* call) {
    Calls.push_back(call);
    return true;
  }
  bool Markers(const char* call, bool a, bool b, bool c, bool d) {
    Calls.push_back(call);
    MarkerArgs[0] = a, MarkerArgs[1] = b, MarkerArgs[2] = c, MarkerArgs[3] = d;
    return true;
  }
};

class FakeScanner : public TScanner {
 public:
  static std::string GetScannerTypeIdent() { return "FakeScan"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {"A", "", "B"}; }
  TScannerClass ClassType() const override { return ScannerClassOf<FakeScanner>("TFakeTestScanner"); }
  ~FakeScanner() override {
    if (IsConnected()) Disconnect();
  }

  void SetProperties(TScannerProperties p) { FScannerProperties = p; }
  bool Scanning = false;
  bool PrepareResult = true;
  std::vector<std::string> Calls;
  float Pos[3] = {};
  std::vector<bool> LaserAtPrepare;

  std::string GetDebugText() override { return "fake"; }
  bool GetIsScanning() override { return Scanning; }

 protected:
  bool DoConnect(const std::string&) override {
    FScannerHandle = 7;
    FScanRange = {{-50e-6, 50e-6}, {-50e-6, 50e-6}, {0, 20e-6}};
    return true;
  }
  void DoDisconnect() override { FScannerHandle = kNoScannerHandle; }
  bool DoGotoPos(float x, float y, float z) override {
    Pos[0] = x, Pos[1] = y, Pos[2] = z;
    return true;
  }
  bool DoGoToPos1(TAxisIdent a, float v) override {
    if (a == aiNone) {
      FLastError = "No axis given";
      return false;
    }
    Pos[a - 1] = v;
    return true;
  }
  bool DoGetPos(float& x, float& y, float& z) override {
    x = Pos[0], y = Pos[1], z = Pos[2];
    return true;
  }
  bool DoCheckScanParameter() override {
    Calls.push_back("Check");
    return true;
  }
  bool DoPrepareScan(const TOnAddHeaderEntry& onAdd) override {
    Calls.push_back("Prepare");
    LaserAtPrepare.push_back(FLaserEnabled);
    if (onAdd) onAdd(this, "DriverTag", -1, vtBoolean, true);
    if (!PrepareResult) FLastError = "driver refused";
    return PrepareResult;
  }
  bool DoGetMarkerConfig(TMarkerConfig& c) override {
    c = {1, 1, 2, 0, 3, 0};
    return true;
  }
  bool DoScanStart() override {
    Scanning = true;
    return true;
  }
  bool DoScanStop() override {
    Scanning = false;
    return true;
  }
  void DoLaserEnabled(bool v) override {
    Calls.push_back(std::string("Laser ") + (v ? "on" : "off"));
    TScanner::DoLaserEnabled(v);
  }
};

// A header callback that keeps every tag in order.
struct Tag {
  std::string Name;
  int32_t Index;
  TValueType Type;
  THeaderValue Value;
};
struct TagList {
  std::vector<Tag> Tags;
  TOnAddHeaderEntry Callback() {
    return [this](const void*, const std::string& n, int32_t i, TValueType t, const THeaderValue& v) {
      Tags.push_back({n, i, t, v});
    };
  }
  const Tag* Find(const std::string& name, int32_t index = -1) const {
    for (const Tag& t : Tags)
      if (t.Name == name && t.Index == index) return &t;
    return nullptr;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const Tag& t : Tags) n.push_back(t.Name);
    return n;
  }
};

}  // namespace vsk::test
