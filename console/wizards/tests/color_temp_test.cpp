// The colour temperature table and its selection.
#include "wizard_test_util.h"
#include "wizards/wb_wizard.h"

// Pins the colour temperature table to literal rows, then shows how a wizard manager turns a row
// index into chromaticity targets and how it treats indices that name no row.
TEST(ColorTemperature, TableRows) {
  struct Row {
    int kelvin;
    float x, y;
    BYTE r, g, b;
  };
  const Row expected[] = {{4000, 0.319f, 0.375f, 255, 211, 165}, {4500, 0.361f, 0.364f, 255, 221, 187},
                          {5000, 0.344f, 0.350f, 255, 230, 208}, {5500, 0.331f, 0.340f, 255, 237, 225},
                          {6000, 0.321f, 0.331f, 255, 243, 240}, {6500, 0.3138f, 0.331f, 255, 248, 254},
                          {7000, 0.306f, 0.315f, 244, 242, 255}, {8000, 0.295f, 0.305f, 227, 231, 255},
                          {9000, 0.285f, 0.295f, 214, 223, 255}, {10000, 0.270f, 0.285f, 205, 217, 255}};
  const VLVector<_colorTemp> t = BuildColorTemperatures();
  // Has to stop the test on a mismatch: the loop runs to t.size() and indexes expected with it, so
  // a longer table would read past the array.
  ASSERT_EQ(t.size(), std::size(expected));
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(expected[i].kelvin);
    EXPECT_EQ(t[i].kelvin, expected[i].kelvin);
    EXPECT_FLOAT_EQ(t[i].x, expected[i].x);
    EXPECT_FLOAT_EQ(t[i].y, expected[i].y);
    EXPECT_EQ(t[i].r, expected[i].r);
    EXPECT_EQ(t[i].g, expected[i].g);
    EXPECT_EQ(t[i].b, expected[i].b);
  }
  // Zero-based, so 5 is the 6500 K row.
  EXPECT_EQ(kDefaultColorTemperature, 5);
}

TEST(ColorTemperature, SelectingSetsTargetsInsideTheTableOnly) {
  CClientDoc doc(cctest::Registry());
  ManualConsoleClock clock;
  ConsoleTimerQueue timers(clock);
  CWBWizardManager m(doc, ControlLease(), timers);
  EXPECT_EQ(m.TemperatureIndex(), 5);
  // Row 8 is 9000 K, whose x and y are the 0.285 and 0.295 expected as targets.
  m.SelectTemperature(8);
  EXPECT_EQ(m.TemperatureIndex(), 8);
  EXPECT_FLOAT_EQ(m.Settings().targetX, 0.285f);
  EXPECT_FLOAT_EQ(m.Settings().targetY, 0.295f);
  EXPECT_LT(m.Settings().targetLv, 0.0f);  // the luminance is no target
  // The nearest indices outside 0..9. The index is stored even so, but the targets stay those of
  // row 8.
  for (int outside : {-1, 10}) {
    m.SelectTemperature(outside);
    EXPECT_EQ(m.TemperatureIndex(), outside);
    EXPECT_FLOAT_EQ(m.Settings().targetX, 0.285f);
    EXPECT_FLOAT_EQ(m.Settings().targetY, 0.295f);
  }
}
