// The decay fit's Jacobian rows of the modelled IRF's parameters, worked out exactly in one pass:
// they are the curve's central differences, on plain and smart-binned axes, for IRFs narrower
// than a point (taken in parts) and wider ones, with and without a decay carried over into the
// next period; an IRF beyond the exact rows' inputs is left to the stepped sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// The exact rows of one parameter set (NUMPARMAX values each) per work item, on the axis of the
// given widths, and their central differences.
constexpr const char* kRowsKernel = R"CL(
__kernel void irf_rows_both(__global const float* widths, const int histl, const int numexp,
                            __global const float* pars, __global float* exact, __global float* fine,
                            __global int* took) {
  const int id = get_global_id(0);
  TFitFlimInPut s;
  s.HistLength = histl;
  s.NumExp = numexp;
  s.NumParExp = 2 * numexp + 1;
  s.IRFModel = 1;
  s.NumIRFPara = NUMIRFPARMAX;
  s.NumParActive = s.NumParExp + NUMIRFPARMAX;
  s.Period = TCSPC_WINDOW;
  s.IRFOf[0].Valid = 0;
  s.IRFOf[1].Valid = 0;
  s.IRFNow = 0;
  for (int i = 0; i < histl; ++i) {
    s.width[i] = widths[i];
    s.IRF[i] = 0.0f;
    s.Fit[i] = 0.0f;
  }
  for (int p = 0; p < NUMPARMAX; ++p) s.Parameters.Fit_Param[p] = pars[NUMPARMAX * id + p];
  const TIRFOfParams* m = irf_current(&s);
  float rows[NUMIRFPARMAX * SIZE];
  took[id] = m && irf_param_rows(&s, m, rows) ? 1 : 0;
  for (int j = 0; j < NUMIRFPARMAX; ++j)
    for (int i = 0; i < histl; ++i) exact[(id * NUMIRFPARMAX + j) * histl + i] = took[id] ? rows[j * SIZE + i] : 0.0f;
  // Central differences of steps far finer than the stepped sets' (1 % of the value, a third of
  // a narrow IRF's width at a centre of 20), on the IRF and curve worked out afresh.
  const float d = 1e-2f;
  float q[NUMIRFPARMAX], irf[SIZE], up[SIZE], down[SIZE];
  for (int j = 0; j < NUMIRFPARMAX; ++j) {
    for (int side = 0; side < 2; ++side) {
      for (int t = 0; t < NUMIRFPARMAX; ++t) q[t] = s.Parameters.Fit_Param[NUMPAREXPMAX + t];
      q[j] += side == 0 ? d : -d;
      calc_IRF_from_para(q, s.width, histl, irf);
      tcspc_curve(irf, s.width, histl, s.Period, s.Parameters.Fit_Param, numexp, side == 0 ? up : down, q);
    }
    for (int i = 0; i < histl; ++i)
      fine[(id * NUMIRFPARMAX + j) * histl + i] = i < 2 ? 0.0f : (up[i] - down[i]) / (2.0f * d);
  }
}
)CL";

constexpr int kParams = 18;
constexpr int kIRFParams = 5;

struct TRowsCase {
  const char* Name;
  std::vector<float> Widths;
  std::vector<float> Taus;  // unit bins, amplitude 1 each
  float Center, Left, Right, SatCenter, SatHeight;
};

std::vector<float> Plain(int n) {
  return std::vector<float>(static_cast<size_t>(n), 1.0f);
}

// 64 points of width 2, then each run of 32 twice as wide as the last, up to `n` points.
std::vector<float> Doubling(int n) {
  std::vector<float> w;
  for (int i = 0; i < n; ++i) w.push_back(2.0f * static_cast<float>(1 << std::max(0, (i - 32) / 32)));
  return w;
}

class ModelledIRFRows : public test::GPUFitTest {
 protected:
  // The exact rows of each case's parameter set, whether they were taken, and their central
  // differences; false when the program cannot be built.
  bool Rows(const std::vector<float>& widths, const std::vector<float>& taus, const std::vector<float>& irfs,
            std::vector<float>& exact, std::vector<float>& fine, std::vector<int>& took) {
    TCLDevice* device = OpenCLDevice();
    std::string source;
    for (int32_t i = 0; i < GPUProgs().Count(); ++i)
      if (GPUProgs().ProgEntry(i).Ident == PROG_INITSEARCH) source = GPUProgs().ProgEntry(i).IncludesResolved;
    if (!device || source.empty()) return false;
    const auto program = device->CreateProgram(device->DefaultContext(), source + kRowsKernel);
    if (!program || program->Status != CL_SUCCESS) {
      ADD_FAILURE() << (program ? program->BuildLog : std::string("no program"));
      return false;
    }
    const auto kernel = program->CreateKernel("irf_rows_both");
    const auto queue = device->CreateCommandQueue(device->DefaultContext());
    const size_t sets = irfs.size() / kIRFParams;
    std::vector<float> pars(sets * kParams, 0.0f);
    for (size_t k = 0; k < sets; ++k) {
      for (size_t e = 0; e < taus.size(); ++e) {
        pars[k * kParams + 2 * e + 1] = 1.0f;
        pars[k * kParams + 2 * e + 2] = taus[e];
      }
      std::copy_n(irfs.begin() + static_cast<std::ptrdiff_t>(k * kIRFParams), kIRFParams,
                  pars.begin() + static_cast<std::ptrdiff_t>(k * kParams + 13));
    }
    const int histl = static_cast<int>(widths.size());
    const int numexp = static_cast<int>(taus.size());
    const size_t rows = sets * kIRFParams * widths.size();
    exact.assign(rows, 0.0f);
    fine.assign(rows, 0.0f);
    took.assign(sets, 0);
    const auto input = [&](const std::vector<float>& v) {
      return device->CreateBuffer(device->DefaultContext(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                  v.size() * sizeof(float), const_cast<float*>(v.data()));
    };
    const auto w = input(widths), p = input(pars);
    const auto e = device->CreateBuffer(device->DefaultContext(), CL_MEM_WRITE_ONLY, rows * sizeof(float));
    const auto s = device->CreateBuffer(device->DefaultContext(), CL_MEM_WRITE_ONLY, rows * sizeof(float));
    const auto t = device->CreateBuffer(device->DefaultContext(), CL_MEM_WRITE_ONLY, sets * sizeof(int));
    const bool set = kernel->SetArg(0, *w) && kernel->SetArg(1, sizeof(int), &histl) &&
                     kernel->SetArg(2, sizeof(int), &numexp) && kernel->SetArg(3, *p) &&
                     kernel->SetArg(4, *e) && kernel->SetArg(5, *s) && kernel->SetArg(6, *t);
    return set && queue->Execute(*kernel, {sets}, {1}) &&
           queue->Read(*e, exact.data(), rows * sizeof(float)) &&
           queue->Read(*s, fine.data(), rows * sizeof(float)) &&
           queue->Read(*t, took.data(), sets * sizeof(int));
  }
};

TEST_F(ModelledIRFRows, TheExactRowsAreTheCurvesCentralDifferences) {
  const TRowsCase cases[] = {
      // Narrower than a point: every point of the peak in four parts; a lifetime of 80 on 200
      // points carries a tenth of its decay over into the next period.
      {"narrow, wrapping", Plain(200), {3.0f, 80.0f}, 20.3f, 0.6f, 0.9f, 21.1f, 0.3f},
      // Two to three points wide: parts of two and three.
      {"wide", Plain(300), {12.0f}, 40.5f, 1.7f, 2.6f, 42.0f, 0.1f},
      {"three components", Plain(150), {1.5f, 6.0f, 25.0f}, 10.2f, 0.8f, 1.4f, 10.9f, 0.6f},
      // The IRF past the points of the unit width, where they double.
      {"smart-binned", Doubling(180), {4.0f, 30.0f}, 75.0f, 1.1f, 1.9f, 77.0f, 0.2f},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<float> exact, fine;
    std::vector<int> took;
    ASSERT_TRUE(
        Rows(c.Widths, c.Taus, {c.Center, c.Left, c.Right, c.SatCenter, c.SatHeight}, exact, fine, took));
    ASSERT_EQ(took[0], 1);
    const size_t n = c.Widths.size();
    for (int j = 0; j < kIRFParams; ++j) {
      SCOPED_TRACE("parameter " + std::to_string(j));
      float largest = 0.0f, off = 0.0f;
      for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(fine[j * n + i]));
      for (size_t i = 0; i < n; ++i) off = std::max(off, std::fabs(exact[j * n + i] - fine[j * n + i]));
      ASSERT_GT(largest, 0.0f);
      EXPECT_LT(off, 1e-3f * largest);
      EXPECT_EQ(exact[j * n], 0.0f);
      EXPECT_EQ(exact[j * n + 1], 0.0f);
    }
  }
}

TEST_F(ModelledIRFRows, AnIRFBeyondTheExactRowsInputsIsLeftToTheSteppedSets) {
  // A steep rise and a fall over hundreds of points: each point of the fall is narrower than a
  // quarter of the rise, and so taken in four parts.
  std::vector<float> exact, fine;
  std::vector<int> took;
  ASSERT_TRUE(Rows(Plain(700), {20.0f}, {100.0f, 0.5f, 100.0f, 100.5f, 0.1f}, exact, fine, took));
  EXPECT_EQ(took[0], 0);
  EXPECT_TRUE(std::all_of(exact.begin(), exact.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::any_of(fine.begin(), fine.end(), [](float v) { return v != 0.0f; }));
}

}  // namespace
}  // namespace vsk
