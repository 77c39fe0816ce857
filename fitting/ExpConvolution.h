#pragma once
// The decay model of the fitting kernels on the processor: fitting/kernels/CalcFuncTCSPC.cl (an
// exponential decay excited once per period, convolved with an IRF spread evenly over each point,
// integrated over every point of a smart-binned axis) and the modelled IRF of
// fitting/kernels/calc_IRF_from_para.cl, compiled here from the kernels' own source: in single
// precision (namespace tcspc_float), so that the curves shown and the patterns handed to the
// kernels are the ones the kernels fit, and in double precision (tcspc_double).

#include <cmath>
#include <cstddef>

// What the OpenCL C sources take from their built-in functions.
namespace vsk::opencl_c {
inline int min(int a, int b) {
  return a < b ? a : b;
}
inline int max(int a, int b) {
  return a > b ? a : b;
}
inline float exp(float x) {
  return std::exp(x);
}
inline double exp(double x) {
  return std::exp(x);
}
inline float expm1(float x) {
  return std::expm1(x);
}
inline double expm1(double x) {
  return std::expm1(x);
}
inline float erf(float x) {
  return std::erf(x);
}
inline float ceil(float x) {
  return std::ceil(x);
}
inline float fmax(float a, float b) {
  return std::fmax(a, b);
}
inline double fmax(double a, double b) {
  return std::fmax(a, b);
}
inline float fmin(float a, float b) {
  return std::fmin(a, b);
}
inline bool signbit(float x) {
  return std::signbit(x);
}
}  // namespace vsk::opencl_c

#define TCSPC_FN inline
namespace vsk::tcspc_float {
using namespace vsk::opencl_c;
#define TCSPC_REAL float
#include "fitting/kernels/CalcFuncTCSPC.cl"
#include "fitting/kernels/calc_IRF_from_para.cl"
#undef TCSPC_REAL
}  // namespace vsk::tcspc_float

#undef CALCFUNCTCSPC_CL
#undef CALC_IRF_FROM_PARA_CL
namespace vsk::tcspc_double {
using namespace vsk::opencl_c;
#define TCSPC_REAL double
#include "fitting/kernels/CalcFuncTCSPC.cl"
#undef TCSPC_REAL
}  // namespace vsk::tcspc_double
#undef TCSPC_FN
#undef TCSPC_WINDOW

namespace vsk {

// The period of an axis whose points span one excitation period, as the models take it.
inline constexpr float kPeriodOfTheWindow = 0;

// Adds a times the component of lifetime tau (in bins) over n equal bins to out: the IRF gives
// its share of every bin (bins 0 and 1 take none, as on the kernels' axes), the decay is excited
// once per `period` bins (the n bins when 0). `width` holds n ones.
inline void AddExpConvolution(const double* irf, const double* width, size_t n, double tau, double a,
                              double* out, double period = 0) {
  tcspc_double::tcspc_component(irf, width, static_cast<int>(n), period, a, tau, out, true, 0.0, nullptr);
}

}  // namespace vsk
