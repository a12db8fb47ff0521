#pragma once
// The colour temperatures the white-balance wizard offers: each row gives
// the target chromaticity of the adjustment and a preview colour.
#include "platform/wintypes.h"
#include "vcore/vlvector.h"

struct _colorTemp {
  int kelvin;
  float x;
  float y;
  BYTE r, g, b;
};

// The ten rows in ascending order of temperature.
VLVector<_colorTemp> BuildColorTemperatures();

// The row the wizard starts with (6500 K).
constexpr int kDefaultColorTemperature = 5;
