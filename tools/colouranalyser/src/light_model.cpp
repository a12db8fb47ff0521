// The simulated panel's light.
#include "colouranalyser/light_model.h"

namespace colouranalyser {
namespace {

struct Primary {
  double x, y, maxLuminance;
};
// Phosphor chromaticities of a plasma panel and their luminance at full drive.
constexpr Primary kPrimaries[3] = {{0.64, 0.33, 42.0}, {0.30, 0.60, 152.0}, {0.15, 0.06, 17.0}};

// Picture block places (setting number - 30).
constexpr int kContrast = 0, kBrightness = 1, kWhiteBalance = 5, kRgbGain = 15, kRgbOffset = 18;
constexpr LightReading kDark{0.0f, 0.3127f, 0.3290f};

}  // namespace

LightReading ModelReading(const _OnePanelInfo3& record) {
  const BYTE* block = record.SourceBlock(record.source);
  if (!block) return kDark;
  const double contrast = (block[kContrast] + 85) / 100.0;      // 1 at the default 15
  const double black = (block[kBrightness] - 20) * 0.02 + 0.4;  // cd/m2 over all primaries
  double X = 0, Y = 0, Z = 0;
  for (int c = 0; c < 3; ++c) {
    const Primary& p = kPrimaries[c];
    const double wb = (block[kWhiteBalance + c] + 64) / 320.0;
    const double gain = (319 - block[kRgbGain + c]) / 243.0;    // 1 at the default 76
    const double offset = (block[kRgbOffset + c] - 64) * 0.01;  // a little light per step
    double lum = p.maxLuminance * wb * gain * contrast + offset + black * p.maxLuminance / 211.0;
    if (lum < 0) lum = 0;
    X += lum * p.x / p.y;
    Y += lum;
    Z += lum * (1 - p.x - p.y) / p.y;
  }
  const double sum = X + Y + Z;
  if (sum <= 0) return kDark;
  return LightReading{float(Y), float(X / sum), float(Y / sum)};
}

}  // namespace colouranalyser
