// What the alignment cameras see on the bench: each shining laser's spot where its input channel's tilt
// mirror (pinhole camera) or beam displacer (laser-beam and focus cameras) puts it against the planted
// centre, as bright as the laser's light, and the pinhole lit by its LED while no laser shines; and the
// sample instrument's nodes that steer and light them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/PowerBenchReset.h"
#include "tests/libs/simbench/SampleBusNodes.h"

namespace vsk {
namespace {

constexpr int kPinholeCamera = 4, kBeamCamera = 5, kFocusCamera = 6;

// A camera's picture: 0.1 µm pixels over 40 µm around the field's centre.
struct Picture {
  static constexpr int kSize = 400;
  static constexpr double kUm = 0.1;
  std::vector<float> Values = std::vector<float>(size_t(kSize) * kSize);
  double At(double xUm, double yUm) const {
    const int i = int(std::lround(xUm / kUm + kSize / 2.0)), j = int(std::lround(yUm / kUm + kSize / 2.0));
    return Values[size_t(j) * kSize + size_t(i)];
  }
  // The light's sum and barycentre (µm).
  double Sum = 0, X = 0, Y = 0;
};

Picture Snap(int kind) {
  Picture p;
  const double origin = -Picture::kSize / 2.0 * Picture::kUm;
  EXPECT_EQ(SimBench_View(kind, origin, origin, Picture::kUm, Picture::kUm, Picture::kSize, Picture::kSize,
                          p.Values.data()),
            0);
  for (int j = 0; j < Picture::kSize; ++j)
    for (int i = 0; i < Picture::kSize; ++i) {
      const double v = p.Values[size_t(j) * Picture::kSize + size_t(i)];
      p.Sum += v;
      p.X += v * (origin + i * Picture::kUm);
      p.Y += v * (origin + j * Picture::kUm);
    }
  if (p.Sum > 0) p.X /= p.Sum, p.Y /= p.Sum;
  return p;
}

class AlignmentOptics : public ::testing::Test {
 protected:
  void SetUp() override {
    char error[256];
    // Laser 1's tilt mirror centres it at (30, -20) steps, its displacer at (1.5, -0.5) units.
    ASSERT_EQ(SimBench_LoadSampleText(
                  "[bench]\nspot_radius_um = 0.5\nspot_rayleigh_um = 2\n"
                  "tilt_um_per_step = 0.2\ndisplacer_um_per_unit = 0.5\nrings_um_per_unit = 0.25\n"
                  "tilt_centre = 1 30 -20\ndisplacer_centre = 1 1.5 -0.5\nslip_z_um = 3\n",
                  error, sizeof error),
              0)
        << error;
    Reset();
  }
  void TearDown() override {
    Reset();
    SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  }
  static void Reset() {
    test::ResetPowerBench();
    for (int l = 0; l < 8; ++l) {
      SimBench_SetLaser(l, 0, 40e6, 0, 485, 1);
      SimBench_SetAttenuator(l, 1);
      for (int e = 0; e < 4; ++e) SimBench_SetSteering(l, e, 0);
    }
    SimBench_SetPinhole(1);
    SimBench_SetFocus(0);
    SimBench_SetBeam(0, 0, 0);
  }
};

// The spot's barycentre follows the laser's own tilt mirror on the pinhole camera and its beam
// displacer on the laser-beam camera, each against its planted centre, and the tilt mirror moves
// nothing on the laser-beam camera nor the displacer on the pinhole camera.
TEST_F(AlignmentOptics, EachCameraSeesTheSpotWhereItsSteeringPutsIt) {
  SimBench_SetLaser(1, 1, 40e6, 0, 485, 1);
  const struct {
    const char* Name;
    double TiltX, TiltY, DispX, DispY;
    double PinholeX, PinholeY, BeamX, BeamY;  // µm
  } cases[] = {
      {"tilt mirror and displacer at their centres", 30, -20, 1.5, -0.5, 0, 0, 0, 0},
      {"both at 0: the planted misalignment", 0, 0, 0, 0, 6, 4, 0.75, -0.25},
      {"five steps off in X, two units off in Y", 35, -20, 1.5, 1.5, -1, 0, 0, -1},
      {"the tilt mirror off alone", 20, -10, 1.5, -0.5, 2, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetSteering(1, 0, c.TiltX);
    SimBench_SetSteering(1, 1, c.TiltY);
    SimBench_SetSteering(1, 2, c.DispX);
    SimBench_SetSteering(1, 3, c.DispY);
    const Picture pinhole = Snap(kPinholeCamera), beam = Snap(kBeamCamera);
    EXPECT_NEAR(pinhole.X, c.PinholeX, 1e-3);
    EXPECT_NEAR(pinhole.Y, c.PinholeY, 1e-3);
    EXPECT_NEAR(beam.X, c.BeamX, 1e-3);
    EXPECT_NEAR(beam.Y, c.BeamY, 1e-3);
    EXPECT_NEAR(pinhole.At(pinhole.X, pinhole.Y), 1, 0.05) << "a laser at full power peaks at 1";
  }
  // Another laser's steering moves nothing of laser 1.
  SimBench_SetSteering(0, 0, 100);
  EXPECT_NEAR(Snap(kPinholeCamera).X, 2, 1e-3);
}

// What shines on the cameras: the lasers that are on, with their shutter open, as bright as their
// power and attenuators let them; the pinhole camera shows the LED's disc while none does.
TEST_F(AlignmentOptics, TheCamerasSeeTheLightThatReachesThem) {
  // A centred spot of peak 1 and radius w holds pi w² / 2 µm², in pixels of 0.01 µm².
  const double spot = M_PI * 0.25 / 2 / 0.01;
  // The LED's disc: 1.5 spot radii per Airy unit of the pinhole, its edge a ramp a spot radius
  // wide (which adds pi w² / 12).
  const auto disc = [](double r) { return M_PI * (r * r + 0.25 / 12) / 0.01; };
  const struct {
    const char* Name;
    bool On;
    double Power, Attenuator;
    bool Shutter;
    double Laser;  // the laser's light that reaches the cameras
  } cases[] = {
      {"the laser off: the LED lights the pinhole", false, 1, 1, true, 0},
      {"on at full power", true, 1, 1, true, 1},
      {"at half power through a quarter", true, 0.5, 0.25, true, 0.125},
      {"behind its closed shutter", true, 1, 1, false, 0},
      {"at its open shutter, its attenuator closed: dark without the LED", true, 1, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetLaser(1, c.On ? 1 : 0, 40e6, 0, 485, c.Power);
    SimBench_SetAttenuator(1, c.Attenuator);
    SimBench_SetShutter(1, c.Shutter ? 1 : 0);
    SimBench_SetSteering(1, 0, 30);
    SimBench_SetSteering(1, 1, -20);
    SimBench_SetSteering(1, 2, 1.5);
    SimBench_SetSteering(1, 3, -0.5);
    const Picture pinhole = Snap(kPinholeCamera), beam = Snap(kBeamCamera);
    const bool shines = c.On && c.Shutter;
    EXPECT_NEAR(pinhole.Sum, shines ? c.Laser * spot : disc(0.75), 0.01 * (spot + disc(0.75)));
    EXPECT_NEAR(beam.Sum, c.Laser * spot, 0.01 * spot) << "the LED lights the pinhole alone";
  }
  // A pinhole of two Airy units shows a disc twice as wide.
  SimBench_SetLaser(1, 0, 40e6, 0, 485, 1);
  SimBench_SetPinhole(2);
  const Picture wide = Snap(kPinholeCamera);
  EXPECT_NEAR(wide.At(1.2, 0), 1, 1e-6);
  EXPECT_NEAR(wide.At(0, 1.9), 0, 1e-6);
  EXPECT_NEAR(wide.Sum, disc(1.5), 0.01 * disc(1.5));
}

// The focus camera sees the laser's rings sharp when the focus (the beam's z and the objective's
// focus) lies on the cover slip's surface, fainter and wider the farther it is from it, and moved
// by the displacer's tilt of the beam the more, the farther.
TEST_F(AlignmentOptics, TheFocusCameraSeesTheRingsSharpOnTheCoverSlip) {
  SimBench_SetLaser(1, 1, 40e6, 0, 485, 1);
  SimBench_SetSteering(1, 2, 1.5);
  SimBench_SetSteering(1, 3, -0.5);
  const struct {
    const char* Name;
    double BeamZ, Focus;
    double Peak;
  } cases[] = {
      {"the beam on the slip", 3, 0, 1},
      {"the focus makes up the beam's height", 1, 2, 1},
      {"a Rayleigh length above", 5, 0, 0.5},
      {"two below", -1, 0, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetBeam(0, 0, c.BeamZ);
    SimBench_SetFocus(c.Focus);
    const Picture p = Snap(kFocusCamera);
    EXPECT_NEAR(p.At(0, 0), c.Peak, 1e-3);
    EXPECT_NEAR(p.X, 0, 1e-3);
    EXPECT_NEAR(p.Y, 0, 1e-3);
  }
  // The first dark ring, at two spot radii in focus.
  SimBench_SetBeam(0, 0, 3);
  SimBench_SetFocus(0);
  EXPECT_LT(Snap(kFocusCamera).At(1.0, 0), 1e-3);
  // Two displacer units off its centre tilt the beam: the rings stay in focus and move out of it,
  // a quarter µm per unit and Rayleigh length against X, and along -Y likewise.
  SimBench_SetSteering(1, 2, 3.5);
  SimBench_SetSteering(1, 3, -2.5);
  const Picture focused = Snap(kFocusCamera);
  EXPECT_NEAR(focused.At(0, 0), 1, 1e-3);
  EXPECT_NEAR(focused.X, 0, 1e-3);
  SimBench_SetBeam(0, 0, 5);
  const Picture moved = Snap(kFocusCamera);
  EXPECT_NEAR(moved.At(-0.5, 0.5), 0.5, 1e-3);
  EXPECT_NEAR(moved.X, -0.5, 0.01) << "the rings cut at the picture's edge";
  EXPECT_NEAR(moved.Y, 0.5, 0.01);
  SimBench_SetBeam(0, 0, -1);
  EXPECT_NEAR(Snap(kFocusCamera).At(1, -1), 0.2, 1e-3) << "below the slip the other way";
}

// The sample instrument's nodes of the excitation path publish what they are set to: the shutter
// of laser unit 1 in front of lasers 0 and 1, its input channel's tilt mirror and displacer
// steering both, and that of unit 2 laser 2 alone.
TEST_F(AlignmentOptics, TheInstrumentsNodesSteerAndLightWhatTheCamerasSee) {
  // The laser shutters, tilt mirror 1, beam displacer 1, tilt mirror 2 and beam displacer 2.
  test::SampleBusNodes nodes({52070, 52071, 52072, 52073, 52074}, 20);
  ASSERT_TRUE(nodes.Ok());
  const auto set = [&](size_t device, uint16_t parameter, int32_t value) {
    nodes.Set(device, parameter, value);
  };
  // The nodes joined with the shutters closed: no laser reaches the cameras.
  SimBench_SetLaser(1, 1, 40e6, 0, 485, 1);
  SimBench_SetLaser(2, 1, 40e6, 0, 561, 1);
  EXPECT_EQ(Snap(kBeamCamera).Sum, 0);
  set(0, 100, 1);  // unit 1's shutter open: laser 1 (laser 0 is off)
  Picture p = Snap(kPinholeCamera);
  EXPECT_NEAR(p.X, 6, 1e-3) << "laser 1's planted misalignment";
  set(1, 100, 25);
  set(1, 101, -15);
  p = Snap(kPinholeCamera);
  EXPECT_NEAR(p.X, 1, 1e-3);
  EXPECT_NEAR(p.Y, 1, 1e-3);
  set(2, 100, 250);  // 2.5 displacer units
  EXPECT_NEAR(Snap(kBeamCamera).X, -0.5, 1e-3);
  set(0, 101, 1);  // unit 2's shutter: laser 2 joins, steered by channel 2's devices
  set(3, 100, 10);
  set(4, 101, -100);
  SimBench_SetLaser(1, 0, 40e6, 0, 485, 1);
  p = Snap(kPinholeCamera);
  EXPECT_NEAR(p.X, -2, 1e-3);
  EXPECT_NEAR(p.Y, 0, 1e-3);
  EXPECT_NEAR(Snap(kBeamCamera).Y, 0.5, 1e-3);
}

}  // namespace
}  // namespace vsk
