// Calibration curves: reading a "Property", evaluating both forms in both directions, writing
// them back in the file's number format, the lists of one calibration type with their
// interpolation between wavelengths, and the calibration file itself.

#include "instrument/devices/CalibCurve.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <sstream>

#include "tests/instrument/devices/CalibrationFixture.h"

namespace vsk {
namespace {

using test::CalibrationTest;
using test::ReadFileText;

// A curve read from the text of one "Property" element.
template <class T = TCalibCurve>
T CurveOf(const std::string& property) {
  // The document ends with this function, so the curve must hold its own copy of everything it
  // read.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(property.c_str())) << property;
  T curve;
  // Hands over the first element whatever its name, which lets a test offer something other than a
  // "Property".
  curve.GetFromXML(doc.first_child());
  return curve;
}

std::string Compact(pugi::xml_node node) {
  // The raw format adds no indentation or line breaks, so each CR LF in an expected text comes
  // from the curve's own writer.
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// The curve written into a fresh "Property" element, as text; empty when the writer refused.
std::string Written(const TCalibCurve& curve) {
  pugi::xml_document doc;
  pugi::xml_node property = doc.append_child("Property");
  // The two classes write through different methods: an XY curve writes pairs, a plain one its y
  // values only. The cast finds the real class behind the reference.
  const auto* xy = dynamic_cast<const TCalibCurveXY*>(&curve);
  if (!(xy != nullptr ? xy->PutDataToXML(property) : curve.PutYDataToXML(property))) return "";
  return Compact(property);
}

const std::string kFiveSteps =
    "<Property Wavelength='488' PosMin='0' PosDelta='1'><Data>\n 10\n 11\n 12\n 13\n 14\n</Data></Property>";

TEST(CalibCurve, StartAndStepFormTakesTheNearestStepWithoutInterpolation) {
  const TCalibCurve curve = CurveOf(kFiveSteps);
  ASSERT_FALSE(curve.HasError());
  EXPECT_FALSE(curve.IsPointForm());
  EXPECT_EQ(curve.PosCount(), 5);
  // The position is rounded to the nearest step, and halves go to the even one: 2.5 becomes 2 and
  // gives 12, while 3.5 becomes 4 and gives 14. So 4.4 still belongs to the last step, but 4.6
  // becomes 5 and -0.6 becomes -1, both outside the table, and the answer is NaN.
  const struct {
    float X;
    float Y;
  } cases[] = {{2.6f, 13}, {2.5f, 12},   {3.5f, 14},  {0, 10},
               {4.4f, 14}, {-0.6f, NAN}, {4.6f, NAN}, {NAN, NAN}};
  for (const auto& c : cases) {
    // NaN is not equal to itself, so it needs a check of its own.
    if (std::isnan(c.Y))
      EXPECT_TRUE(std::isnan(curve.YValue(c.X))) << c.X;
    else
      EXPECT_EQ(curve.YValue(c.X), c.Y) << c.X;
  }
  EXPECT_EQ(curve.XValue(12.000005f), 2.0f);  // within 1e-5 of a stored value
  // The reverse direction does not interpolate either: 12.5 lies between two stored values and
  // matches none.
  EXPECT_TRUE(std::isnan(curve.XValue(12.5f)));
  const TCalibCurve shifted =
      CurveOf("<Property Wavelength='1' PosMin='100' PosDelta='-20'><Data>5\n6\n7</Data></Property>");
  // With a negative step the positions are 100, 80 and 60. (61 - 100) / -20 = 1.95 rounds to step
  // 2, which holds 7.
  EXPECT_EQ(shifted.YValue(61), 7.0f);
  EXPECT_EQ(shifted.XValue(6), 80.0f);
}

TEST(CalibCurve, PointFormInterpolatesAndExtrapolatesTheEndSegments) {
  // Lines of a plain curve hold y, then x.
  const TCalibCurve curve =
      CurveOf("<Property Wavelength='488'><Data>\r\n 0, 0\r\n 1, 10\r\n 4, 20\r\n</Data></Property>");
  ASSERT_FALSE(curve.HasError());
  ASSERT_TRUE(curve.IsPointForm());
  // The points are (0, 0), (10, 1) and (20, 4). At 15 the second segment gives 1 + 0.3 * 5 = 2.5.
  // Beyond the end its slope goes on: 4 + 0.3 * 5 = 5.5 at 25. Before the start the first slope,
  // 0.1, gives -0.5 at -5.
  const struct {
    float X;
    float Y;
  } cases[] = {{5, 0.5f}, {25, 5.5f}, {-5, -0.5f}, {10, 1}, {15, 2.5f}, {20.000001f, 4}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(curve.YValue(c.X), c.Y) << c.X;
  EXPECT_FLOAT_EQ(curve.XValue(0.5f), 5);
  EXPECT_FLOAT_EQ(curve.XValue(2.5f), 15);
  // The reverse of the extrapolation above: 20 + (5.5 - 4) / 0.3 = 25.
  EXPECT_FLOAT_EQ(curve.XValue(5.5f), 25);

  // Points that share an x (or a y) give no slope: the nearest point's value, never a division
  // by zero.
  const TCalibCurve steep = CurveOf("<Property Wavelength='1'><Data>0,0\n1,10\n3,10</Data></Property>");
  // The two points nearest to 14 are (10, 1) and (10, 3), which share their x.
  EXPECT_EQ(steep.YValue(14), 1.0f);  // the first of the two nearest points
  EXPECT_EQ(steep.YValue(10), 1.0f);
  EXPECT_FLOAT_EQ(steep.YValue(5), 0.5f);
  const TCalibCurve flat = CurveOf("<Property Wavelength='1'><Data>2,0\n2,10</Data></Property>");
  // Both points have y = 2, so no x can be worked out for 3, and the first point's x is returned.
  EXPECT_EQ(flat.XValue(3), 0.0f);
  // In this direction the same curve is well defined: slope 0 keeps the value at 2.
  EXPECT_EQ(flat.YValue(30), 2.0f);
}

TEST(CalibCurve, ReadingAPropertyTable) {
  // A curve in error falls back to wavelength -1, channel -1 and no points, even if the element
  // named a wavelength. A missing wavelength gives 0, an unreadable one -1, and neither is an
  // error. Start and step are checked only for a single column, so pairs may have step 0.
  const struct {
    const char* Name;
    std::string Xml;
    bool Error;
    int32_t Wavelength;
    int32_t Index;
    int32_t Count;
  } cases[] = {
      {"five steps", kFiveSteps, false, 488, -1, 5},
      {"not a Property", "<Curve Wavelength='1'><Data>1</Data></Curve>", true, -1, -1, 0},
      {"no Data", "<Property Wavelength='1'/>", true, -1, -1, 0},
      {"empty Data", "<Property Wavelength='1'><Data>  </Data></Property>", true, -1, -1, 0},
      {"no wavelength", "<Property><Data>1</Data></Property>", false, 0, -1, 1},
      {"wavelength not a number", "<Property Wavelength='blue'><Data>1</Data></Property>", false, -1, -1, 1},
      {"channel", "<Property Wavelength='2' Index='3'><Data>1</Data></Property>", false, 2, 3, 1},
      {"channel not a number", "<Property Wavelength='2' Index='x'><Data>1</Data></Property>", false, 2, -1,
       1},
      {"a line that is not a number", "<Property Wavelength='2'><Data>1\n1.5x\n2\n,\n3</Data></Property>",
       false, 2, -1, 3},
      {"one item of a pair not a number", "<Property Wavelength='2'><Data>1,2\n3,y\n5,6</Data></Property>",
       false, 2, -1, 2},
      {"step zero", "<Property Wavelength='2' PosDelta='0'><Data>1\n2</Data></Property>", true, -1, -1, 0},
      {"step almost zero", "<Property Wavelength='2' PosDelta='1e-6'><Data>1</Data></Property>", true, -1, -1,
       0},
      {"step not a number", "<Property Wavelength='2' PosDelta='wide'><Data>1</Data></Property>", true, -1,
       -1, 0},
      {"start not a number", "<Property Wavelength='2' PosMin='low'><Data>1</Data></Property>", true, -1, -1,
       0},
      {"pairs need no step", "<Property Wavelength='2' PosDelta='0'><Data>1,2\n3,4</Data></Property>", false,
       2, -1, 2},
  };
  for (const auto& c : cases) {
    const TCalibCurve curve = CurveOf(c.Xml);
    EXPECT_EQ(curve.HasError(), c.Error) << c.Name;
    EXPECT_EQ(curve.Wavelength(), c.Wavelength) << c.Name;
    EXPECT_EQ(curve.InputChanIdx(), c.Index) << c.Name;
    EXPECT_EQ(curve.PosCount(), c.Count) << c.Name;
  }
  // Unreadable lines are dropped without leaving a gap, so the values after them move up: 2 is now
  // at step 1 and 3 at step 2.
  const TCalibCurve mixed = CurveOf("<Property Wavelength='2'><Data>1\n1.5x\n2\n,\n3</Data></Property>");
  EXPECT_EQ(mixed.YData(), (std::vector<float>{1, 2, 3}));
}

TEST(CalibCurve, AnXYCurveReadsXFirstAndKeepsItsDate) {
  // The same text read as a plain curve would take 0.5 and 1.5 as y. The class decides the order
  // of the columns.
  const auto curve = CurveOf<TCalibCurveXY>(
      "<Property Wavelength='640' Index='1' Date='2024-01-02T03:04:05.006+01:00'><Data>\n 0.5, 2\n 1.5, 4\n"
      "</Data></Property>");
  ASSERT_FALSE(curve.HasError());
  EXPECT_EQ(curve.Epsilon(), 5e-7f);
  EXPECT_EQ(curve.XData(), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(curve.YData(), (std::vector<float>{2, 4}));
  EXPECT_EQ(curve.DateStr(), "2024-01-02T03:04:05.006+01:00");
  // Half-way between x = 0.5 and 1.5, so half-way between 2 and 4.
  EXPECT_FLOAT_EQ(curve.YValue(1), 3);
  // A single column stays a start-and-step curve.
  const auto steps = CurveOf<TCalibCurveXY>(
      "<Property Wavelength='640' PosMin='1' PosDelta='2'><Data>7\n8</Data></Property>");
  EXPECT_EQ(steps.YData(), (std::vector<float>{7, 8}));
  // The steps lie at 1 and 3, so x = 3 is the second value. The order of columns plays no part
  // here.
  EXPECT_EQ(steps.YValue(3), 8.0f);
}

TEST(CalibCurve, NumberFormatOfTheFile) {
  // The mantissa has four decimals, and the exponent a sign and at least three digits. 99999.9
  // would round to a mantissa of 10.0000, so it must carry over into the exponent and become
  // 1.0000E+005.
  const struct {
    float Value;
    const char* Text;
  } cases[] = {{0.8512f, "8.5120E-001"}, {0, "0.0000E+000"},     {-1234.5f, "-1.2345E+003"},
               {1e-12f, "1.0000E-012"},  {3e38f, "3.0000E+038"}, {NAN, "NAN"},
               {INFINITY, "INF"},        {-INFINITY, "-INF"},    {99999.9f, "1.0000E+005"}};
  for (const auto& c : cases) EXPECT_EQ(FormatCalibFloat(c.Value), c.Text) << c.Value;
  const std::string date = CalibDateNow();
  // The length is asserted first, as the checks below index into the text.
  ASSERT_EQ(date.size(), 29u) << date;  // 2024-01-02T03:04:05.006+01:00
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date[19], '.');
  // The offset is written with sign and digits even at zero, since a bare Z would change the
  // length.
  EXPECT_TRUE(date[23] == '+' || date[23] == '-') << date;
  EXPECT_EQ(date[26], ':');
}

TEST(CalibCurve, WritesBothFormsAsTheFileHasThem) {
  TCalibCurve plain = CurveOf(
      "<Property Wavelength='488' Index='2' PosMin='0.5' PosDelta='0.25' Date='d1'>"
      "<Data>0.8512\n1</Data></Property>");
  // The comparison includes the order of the attributes and the white space inside Data. Index and
  // Date appear because this curve has them.
  EXPECT_EQ(
      Written(plain),
      "<Property Wavelength=\"488\" PosMin=\"5.0000E-001\" PosDelta=\"2.5000E-001\" Index=\"2\" Date=\"d1\">"
      "<Data>\r\n        8.5120E-001\r\n        1.0000E+000\r\n</Data></Property>");
  // A plain curve in point form is written in the start-and-step form: its x values go.
  TCalibCurve points = CurveOf("<Property Wavelength='5'><Data>1,10\n2,20</Data></Property>");
  // Lines of a plain curve start with y, so 1 and 2 remain and 10 and 20 are lost. Start 0 and
  // step 1 take their place. No Index or Date is written, as the curve has neither.
  EXPECT_EQ(Written(points),
            "<Property Wavelength=\"5\" PosMin=\"0.0000E+000\" PosDelta=\"1.0000E+000\">"
            "<Data>\r\n        1.0000E+000\r\n        2.0000E+000\r\n</Data></Property>");

  // Channel 0 is a real channel and must be written; only -1 leaves the attribute out.
  TCalibCurveXY pairs =
      CurveOf<TCalibCurveXY>("<Property Wavelength='640' Index='0'><Data>1,2\n3,4</Data></Property>");
  EXPECT_EQ(Written(pairs),
            "<Property Wavelength=\"640\" Index=\"0\"><Data>\r\n        1.0000E+000, 2.0000E+000\r\n        "
            "3.0000E+000, 4.0000E+000\r\n      </Data></Property>");

  // A bare list of values (infinite step) has no start and step and reads back at x = i.
  TCalibCurve list;
  list.SetWavelength(0);
  // An infinite step marks the values as a bare list. It is written without start and step, and on
  // reading the default start 0 and step 1 put value i at x = i.
  list.SetXDelta(INFINITY);
  list.SetYData({3, 4, 5});
  // No date was read or set by the test, yet the curve has one by now.
  EXPECT_FALSE(list.DateStr().empty());
  const std::string text = Written(list);
  EXPECT_EQ(text.find("PosMin"), std::string::npos) << text;
  const TCalibCurve back = CurveOf(text);
  EXPECT_EQ(back.YValue(2), 5.0f);

  // Nothing to write, or nothing usable: refused, the element untouched.
  TCalibCurve empty;
  EXPECT_EQ(Written(empty), "");
  TCalibCurve noStep;
  noStep.SetYData({1});
  // A step of 0 is refused on writing just as on reading, so no table is stored that could not be
  // read back.
  noStep.SetXDelta(0);
  EXPECT_EQ(Written(noStep), "");
  TCalibCurveXY uneven;
  uneven.SetXData({1, 2});
  uneven.SetYData({1});
  // Two x values and one y value form no list of pairs.
  EXPECT_EQ(Written(uneven), "");
  pugi::xml_document doc;
  // The curve itself is writable, as shown above; only the element's name is wrong.
  EXPECT_FALSE(plain.PutYDataToXML(doc.append_child("Curve")));
}

class CalibCurveLists : public CalibrationTest {};

// Start-and-step curves from 0 with step 1, values given per wavelength (and channel).
std::string Steps(int32_t wl, const std::string& values, int32_t index = -1) {
  std::string out = "<Property Wavelength='" + std::to_string(wl) + "'";
  // A negative index leaves the attribute out, which the reader then reports as channel -1.
  if (index >= 0) out += " Index='" + std::to_string(index) + "'";
  return out + " PosMin='0' PosDelta='1'><Data>" + values + "</Data></Property>";
}

TEST_F(CalibCurveLists, LoadingPicksTheTypeWavelengthAndChannel) {
  // The type appears in two sections with another type between them. Loading has to go through
  // both, as the 561 nm curve stands in the second one.
  Load("<Calibration Type='LaserAttenuatorTrans'>" + Steps(488, "1\n2") + Steps(0, "9") +
       Steps(640, "3\n4", 1) + "<Property PosMin='0' PosDelta='1'><Data>5</Data></Property>" +
       "</Calibration>"
       "<Calibration Type='PinholePos'>" +
       Steps(0, "7") +
       "</Calibration>"
       "<Calibration Type='LaserAttenuatorTrans'>" +
       Steps(561, "bad") + "</Calibration>");
  EXPECT_TRUE(Messages.empty());

  TCalibCurveList all("LaserAttenuatorTrans");
  // -1 as wavelength or channel means no restriction.
  EXPECT_TRUE(all.LoadCalib(-1, -1, false));
  ASSERT_EQ(all.Count(), 3);  // wavelength 0 and the element without one are not loaded
  EXPECT_EQ(all.Items(0)->Wavelength(), 488);
  EXPECT_EQ(all.Items(1)->InputChanIdx(), 1);
  EXPECT_TRUE(all.Items(2)->HasError());  // kept, and ignored where it counts
  // The 561 nm curve is still in the list but in error, so its wavelength is not reported.
  EXPECT_EQ(all.GetAllWavelength(), (std::vector<int32_t>{488, 640}));

  TCalibCurveList pinhole("PinholePos");
  EXPECT_TRUE(pinhole.LoadCalib(-1, -1, false));
  ASSERT_EQ(pinhole.Count(), 1);
  // The wavelength 0 skipped for the other type is accepted for this one.
  EXPECT_EQ(pinhole.Items(0)->Wavelength(), 0);

  TCalibCurveList channel("LaserAttenuatorTrans");
  EXPECT_TRUE(channel.LoadCalib(-1, 1, false));  // curves without a channel are left out
  ASSERT_EQ(channel.Count(), 1);
  EXPECT_EQ(channel.Items(0)->Wavelength(), 640);

  TCalibCurveList one("LaserAttenuatorTrans");
  EXPECT_TRUE(one.LoadCalib(488, -1, false));
  // A curve with the same wavelength and channel is replaced, so loading can be repeated.
  EXPECT_TRUE(one.LoadCalib(488, -1, false));  // loaded again, not twice
  EXPECT_EQ(one.Count(), 1);
  // Loading a single wavelength differs from loading all: there the curve in error stayed in the
  // list, here it is dropped and the call fails.
  EXPECT_FALSE(one.LoadCalib(561, -1, false));  // in error: not kept
  EXPECT_EQ(one.Count(), 1);
  EXPECT_FALSE(one.LoadCalib(405, -1, false));
  TCalibCurveList other("MainAttenuatorTrans");
  EXPECT_FALSE(other.LoadCalib(-1, -1, false));
}

TEST_F(CalibCurveLists, WavelengthsBetweenAndBeyondTheCurvesAreInterpolatedAtTheSameX) {
  Load("<Calibration Type='MajorDichroicRefl'>" + Steps(488, "0.2\n0.4") + Steps(640, "0.6\n1.0") +
       "</Calibration>");
  TCalibCurveList list("MajorDichroicRefl");
  ASSERT_TRUE(list.LoadCalib(-1, -1, false));
  // The curves are 152 nm apart. 564 lies half-way, so x = 0 gives (0.2 + 0.6) / 2 = 0.4. 792 is
  // one more distance above: 0.6 + 0.4 = 1.0. 336 is one below: 0.2 - 0.4 = -0.2. The results are
  // not limited to the range 0 to 1. The wavelength -2 asks for the smallest one, 488.
  const struct {
    int32_t WL;
    float X;
    float Y;
  } cases[] = {
      {488, 1, 0.4f},  {640, 0, 0.6f},   // stored
      {564, 0, 0.4f},  {564, 1, 0.7f},   // half-way
      {792, 0, 1.0f},  {792, 1, 1.6f},   // above, from the line through both
      {336, 0, -0.2f}, {336, 1, -0.2f},  // below
      {-2, 1, 0.4f},                     // the smallest wavelength
  };
  for (const auto& c : cases) EXPECT_NEAR(list.GetYValue(c.X, c.WL, -1), c.Y, 1e-5) << c.WL << " " << c.X;
  // Between wavelengths x must still exist in the curves; it is not extrapolated.
  EXPECT_TRUE(std::isnan(list.GetYValue(5, 564, -1)));  // beyond the stored x
  EXPECT_FLOAT_EQ(list.GetXValue(0.6f, 640, -1), 0);
  EXPECT_FLOAT_EQ(list.GetXValue(0.4f, -2, -1), 1);        // the first curve
  EXPECT_TRUE(std::isnan(list.GetXValue(0.6f, 561, -1)));  // no interpolation in x
  EXPECT_FALSE(list.HasError(488, -1));
  EXPECT_TRUE(list.HasError(561, -1));
  // Without a given wavelength, usable curves in the list are enough.
  EXPECT_FALSE(list.HasError(-1, -1));
}

TEST_F(CalibCurveLists, ChannelsSharingAWavelengthNeverDivideByZero) {
  // 640 nm appears once for each channel. Taken as neighbours, these two would have a distance of
  // 0 nm, by which the slope must not be divided.
  Load("<Calibration Type='ExtLaserAttenuatorTrans'>" + Steps(488, "1\n2", 0) + Steps(640, "3\n4", 0) +
       Steps(640, "5\n6", 1) + "</Calibration>");
  TCalibCurveList list("ExtLaserAttenuatorTrans");
  ASSERT_TRUE(list.LoadCalib(-1, -1, false));
  // The wavelength is listed once per curve, so it repeats when channels share it.
  EXPECT_EQ(list.GetAllWavelength(), (std::vector<int32_t>{488, 640, 640}));
  ASSERT_TRUE(list.LoadCalib(-1, -1, false));  // loaded again: each curve replaces its own
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FLOAT_EQ(list.GetYValue(0, 792, 0), 5);  // 3 + (3 - 1) / 152 * 152
  EXPECT_FLOAT_EQ(list.GetYValue(0, 640, 1), 5);
  EXPECT_TRUE(std::isnan(list.GetYValue(0, 792, 1)));  // channel 1 has no second wavelength
  // Without a channel, and below the smallest wavelength, the result may be a number or NaN, but
  // not infinite, which is what a division by zero would leave.
  const std::vector<float> values = {list.GetYValue(0, 792, -1), list.GetYValue(1, 336, 0)};
  for (float v : values) EXPECT_FALSE(std::isinf(v));
  TCalibCurveList single("ExtLaserAttenuatorTrans");
  single.Add(std::make_unique<TCalibCurve>(CurveOf(Steps(640, "1", 0))));
  single.Add(std::make_unique<TCalibCurve>(CurveOf(Steps(640, "2", 1))));
  // Channel 0 has a curve at 640 nm only, and the second curve of that wavelength belongs to
  // channel 1, so there is no line to follow to 700.
  EXPECT_TRUE(std::isnan(single.GetYValue(0, 700, 0)));  // one wavelength only
}

TEST_F(CalibCurveLists, EmptyListsAnswerNothing) {
  // No file was loaded in this test, so both the list and the document behind it are missing.
  // Loading and saving have to report false in that state.
  TCalibCurveList list("PowerDiode");
  EXPECT_TRUE(std::isnan(list.GetYValue(0, 488, -1)));
  EXPECT_TRUE(std::isnan(list.GetXValue(0, -2, -1)));
  EXPECT_TRUE(list.HasError(-1, -1));
  EXPECT_FALSE(list.LoadCalib(-1, -1, false));  // no calibration file
  EXPECT_FALSE(list.SaveCalib());
  EXPECT_FALSE(SaveCalibrationFile());
}

TEST_F(CalibCurveLists, SavingReplacesTheStoredCurvesOfItsWavelengthsOnly) {
  Load("<Calibration Type='LaserAttenuatorTrans'>" + Steps(488, "1") + Steps(561, "2") + Steps(640, "3", 0) +
       Steps(640, "4", 1) + Steps(0, "5") + "</Calibration>");
  TCalibCurveList list("LaserAttenuatorTrans");
  // Two single loads add up in the list, in the order of the calls: 488 first, then channel 1 of
  // 640.
  ASSERT_TRUE(list.LoadCalib(488, -1, false));
  ASSERT_TRUE(list.LoadCalib(640, 1, false));
  list.Items(0)->SetYData({10});
  list.Items(1)->SetYData({40});
  // Changes the document in memory. Only the curves with the same wavelength and channel as those
  // in the list are replaced.
  ASSERT_TRUE(list.SaveCalib());

  TCalibCurveList back("LaserAttenuatorTrans");
  ASSERT_TRUE(back.LoadCalib(-1, -1, false));
  std::vector<std::string> stored;
  for (int32_t i = 0; i < back.Count(); ++i)
    stored.push_back(std::to_string(back.Items(i)->Wavelength()) + "/" +
                     std::to_string(back.Items(i)->InputChanIdx()) + "=" +
                     std::to_string(static_cast<int>(back.Items(i)->YData().at(0))));
  // The other channel of 640 and the other wavelengths stay; the saved curves come last.
  EXPECT_EQ(stored, (std::vector<std::string>{"561/-1=2", "640/0=3", "488/-1=10", "640/1=40"}));
  // Loading skips wavelength 0 for this type, so its survival shows only in the XML itself.
  EXPECT_NE(Compact(CalibrationRoot()).find("Wavelength=\"0\""), std::string::npos);  // wavelength 0 stays

  // A type without a section gets one.
  TCalibCurveList diode("PowerDiode");
  // The list takes over ownership of the added curve.
  diode.Add(std::make_unique<TCalibCurve>(CurveOf(Steps(0, "1\n2"))));
  ASSERT_TRUE(diode.SaveCalib());
  TCalibCurveList diodeBack("PowerDiode");
  EXPECT_FALSE(diodeBack.LoadCalib(-1, -1, false));  // wavelength 0 is read for "PinholePos" only
  // The stored curve cannot be loaded for this type, so the document is searched for it.
  EXPECT_NE(Compact(CalibrationRoot()).find("<Calibration Type=\"PowerDiode\"><Property Wavelength=\"0\""),
            std::string::npos);
}

TEST_F(CalibCurveLists, ACurveThatCannotBeWrittenLosesNoStoredCurve) {
  Load("<Calibration Type='TovaselTrans'>" + Steps(488, "1") + Steps(561, "2") + Steps(640, "3") +
       "</Calibration>");
  TCalibCurveList list("TovaselTrans");
  for (int32_t wl : {488, 561, 640}) ASSERT_TRUE(list.LoadCalib(wl, -1, false));
  list.Items(0)->SetYData({10});
  // The bad curve stands between two good ones, so the test sees both the saving before it and the
  // saving after it.
  list.Items(1)->SetXDelta(0);  // no longer writable
  list.Items(2)->SetYData({30});
  // The result is false as soon as one curve fails, even though the others have been stored.
  EXPECT_FALSE(list.SaveCalib());
  TCalibCurveList back("TovaselTrans");
  ASSERT_TRUE(back.LoadCalib(-1, -1, false));
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetYValue(0, 488, -1), 10);
  // The old curve may be removed only once the new one has been written, or 561 nm would be gone
  // from the document.
  EXPECT_EQ(back.GetYValue(0, 561, -1), 2);  // the stored curve, as it was
  EXPECT_EQ(back.GetYValue(0, 640, -1), 30);
}

TEST_F(CalibCurveLists, TheFileIsReadOnceAndWrittenWhole) {
  Load("<Calibration Type='PinholePos'>" + Steps(0, "7") + "</Calibration>");
  TCalibCurveList list("PinholePos");
  ASSERT_TRUE(list.LoadCalib(-1, -1, false));
  list.Items(0)->SetYData({8, 9});
  ASSERT_TRUE(list.SaveCalib());
  // SaveCalib has already changed the document, so the old content here shows that it does not
  // touch the file.
  const std::string before = ReadFileText(File());
  EXPECT_EQ(before.find("8.0000E+000"), std::string::npos);  // only SaveCalibrationFile writes
  ASSERT_TRUE(SaveCalibrationFile());
  const std::string after = ReadFileText(File());
  // Searching backwards from position 0 can match only at the start, so the declaration must be
  // the very first text.
  EXPECT_EQ(after.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << after;
  EXPECT_NE(after.find("\n  <Calibration Type=\"PinholePos\">\n    <Property"), std::string::npos) << after;

  // Read back at the next start.
  InitCalibrationFile(Folder());
  TCalibCurveList again("PinholePos");
  ASSERT_TRUE(again.LoadCalib(-1, -1, false));
  // The second value had no place in the old curve, so the number of points is taken from the file
  // anew.
  EXPECT_EQ(again.Items(0)->YData(), (std::vector<float>{8, 9}));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(CalibCurveLists, AFailedWriteKeepsTheOldFile) {
  Load("<Calibration Type='PinholePos'>" + Steps(0, "7") + "</Calibration>");
  const std::string old = ReadFileText(File());
  TCalibCurveList list("PinholePos");
  ASSERT_TRUE(list.LoadCalib(-1, -1, false));
  // 200 values make the new document far larger than the limit set below, so writing cannot
  // finish.
  list.Items(0)->SetYData(std::vector<float>(200, 1.5f));
  ASSERT_TRUE(list.SaveCalib());

  // Files may grow only to a few bytes: the write of the larger document fails part-way.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. When ignored, the
  // write fails with an error that the code can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without special rights.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later: the limit holds for the whole process, so it is lifted
  // before anything else writes to a file, the test's own output included.
  const bool saved64 = SaveCalibrationFile();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved64);
  EXPECT_EQ(ReadFileText(File()), old);
  // The folder may hold the calibration file and nothing else.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(FData.Path())) ++entries;
  EXPECT_EQ(entries, 1u);              // no temporary file left behind
  EXPECT_TRUE(SaveCalibrationFile());  // the document is still there for the next try
  EXPECT_NE(ReadFileText(File()).find("1.5000E+000"), std::string::npos);
}

TEST_F(CalibCurveLists, DamagedFiles) {
  // The version differs from the expected one. This is reported, but the content is still used.
  Load("<Calibration Type='PinholePos'>" + Steps(0, "7") + "</Calibration>", "2.0");
  EXPECT_EQ(Messages, (std::vector<std::string>{"Could not load calibration file."}));
  TCalibCurveList list("PinholePos");
  EXPECT_TRUE(list.LoadCalib(-1, -1, false));  // used all the same

  Messages.clear();
  // The temporary stream closes the file at the end of the statement, before it is read again.
  std::ofstream(File()) << "<Other Version='1.0'/>";
  InitCalibrationFile(Folder());
  EXPECT_EQ(Messages.size(), 1u);
  // The text is well-formed XML, so the document exists despite the wrong root, but no curves are
  // found in it.
  EXPECT_NE(DVCalibrationFile(), nullptr);
  EXPECT_FALSE(list.LoadCalib(-1, -1, false));

  // A file that does not parse is reported and never overwritten.
  Messages.clear();
  // Both elements are left open, so the parser fails.
  const std::string broken = "<DVCalibrationFile Version='1.0'><Calibration Type='PinholePos'>";
  std::ofstream(File()) << broken;
  InitCalibrationFile(Folder());
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(DVCalibrationFile(), nullptr);
  // Without a document there is nothing to write, and that is what keeps the damaged file as it
  // is.
  EXPECT_FALSE(SaveCalibrationFile());
  EXPECT_EQ(ReadFileText(File()), broken);

  // No file: silence.
  Messages.clear();
  std::filesystem::remove(File());
  InitCalibrationFile(Folder());
  // A missing file leads to the same null document as a damaged one, but it is no error and brings
  // no message.
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(DVCalibrationFile(), nullptr);
}

}  // namespace
}  // namespace vsk
