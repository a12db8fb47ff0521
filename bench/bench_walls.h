#pragma once
// Walls for the wall model benchmarks: side x side generation-3 panels, the
// cells spread over `ports` ports row by row, each panel its own address.
#include "wallmodel/panels_info.h"

inline _PanelsInfo3 BenchWall(DWORD side, DWORD ports) {
  _PanelsInfo3 m;
  m.Resize(side, side);
  for (DWORD r = 0; r < side; ++r)
    for (DWORD c = 0; c < side; ++c) {
      const DWORD cell = r * side + c;
      _OnePanelInfo3* p = m.GetPanel(r, c);
      p->port = u"COM";
      p->port += char16_t(u'A' + cell % ports);
      p->index = static_cast<BYTE>(cell / ports % 250 + 1);
    }
  m.Resize(side, side);  // the index follows the addresses
  return m;
}
