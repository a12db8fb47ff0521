// The panel state table and its result and action codes.
#include "control/panel_state.h"

namespace control {

namespace {

// New state by old state (row) and request (column); -1: ignored.
constexpr LONG kTable[5][5] = {
    /* off            */ {1, -1, -1, -1, 0},
    /* initialising   */ {1, 4, 2, 3, 0},
    /* on             */ {2, 4, 2, 3, 0},
    /* busy           */ {1, 0, 2, 3, 0},
    /* unknown        */ {1, 4, 2, 0, 0},
};

// Result code by new state.
constexpr LONG kResultOfState[5] = {kResultOff, kResultInit, kResultOn, kResultBusy, kResultUnknown};

}  // namespace

LONG StateRequestCount(int generation) { return generation == 1 ? 4 : 5; }

LONG NextPanelState(LONG oldState, LONG request, int generation) {
  if (oldState < 0 || oldState > kStateUnknown) return -1;
  if (request < 0 || request >= StateRequestCount(generation)) return -1;
  return kTable[oldState][request];
}

LONG StateResultCodeOf(LONG state) {
  return state >= 0 && state <= kStateUnknown ? kResultOfState[state] : kResultNone;
}

LONG StateActionCodeOf(LONG resultCode) {
  switch (resultCode) {
    case kResultOff: return 6;
    case kResultInit: return 7;
    case kResultOn: return 5;
    case kResultBusy: return 8;
    case kResultUnknown: return 9;
    default: return 0;
  }
}

}  // namespace control
