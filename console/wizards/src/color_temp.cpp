// The colour temperature table of the white-balance wizard.
#include "wizards/color_temp.h"

// Lists ten colour temperatures in ascending order, each with its chromaticity and three values up
// to 255. SelectTemperature picks a row by its position, so moving a row changes what an index
// means.
VLVector<_colorTemp> BuildColorTemperatures() {
  VLVector<_colorTemp> t;
  t.push_back({4000, 0.319f, 0.375f, 255, 211, 165});
  t.push_back({4500, 0.361f, 0.364f, 255, 221, 187});
  t.push_back({5000, 0.344f, 0.350f, 255, 230, 208});
  t.push_back({5500, 0.331f, 0.340f, 255, 237, 225});
  t.push_back({6000, 0.321f, 0.331f, 255, 243, 240});
  t.push_back({6500, 0.3138f, 0.331f, 255, 248, 254});
  t.push_back({7000, 0.306f, 0.315f, 244, 242, 255});
  t.push_back({8000, 0.295f, 0.305f, 227, 231, 255});
  t.push_back({9000, 0.285f, 0.295f, 214, 223, 255});
  t.push_back({10000, 0.270f, 0.285f, 205, 217, 255});
  return t;
}
