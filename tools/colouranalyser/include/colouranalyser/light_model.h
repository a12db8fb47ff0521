#pragma once
// The simulated meter's view of one panel: the light a panel gives with its
// white-balance and picture values, as luminance Lv (cd/m2) and CIE x, y.
// Additive: each primary's luminance follows its white-balance gain, its
// RGB-YUV gain (a larger value gives less light) and offset, the contrast
// scales all of it and the brightness adds a black level.
#include "wallmodel/panel_info.h"

namespace colouranalyser {

struct LightReading {
  float Lv = 0, x = 0, y = 0;
};

// The reading of `record` showing its current source (a source without a
// picture block gives darkness at the white point).
LightReading ModelReading(const _OnePanelInfo3& record);

}  // namespace colouranalyser
