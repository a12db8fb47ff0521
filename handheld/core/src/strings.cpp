/*
 * Turns numeric ids into fixed UTF-16 literals and maps the panel states 0 to 4 onto five
 * consecutive ids. The literals have static storage, so callers never free them, and an id without
 * a case gives an empty string, not null.
 */
#include "palmconsole/strings.h"

namespace palmconsole {

const char16_t* LoadHandheldString(UINT id) {
  switch (id) {
    case 103: return u"Windows sockets initialization failed.";
    case 104: return u"Name";
    case 105: return u"Off";
    case 106: return u"Initialization";
    case 107: return u"On";
    case 108: return u"Not responding";
    case 109: return u"Unknown";
    case 110: return u"Connect";
    case 111: return u"Control";
    case 112: return u"Picture";
    case 113: return u"Info";
    case 114: return u"Source";
    case 115: return u"Tracking";
    case 116: return u"Advanced";
    case 118: return u"Description";
    case 119: return u"Server address is not valid";
    case 120: return u"Fail to connect to server";
    case 121: return u"Fail to create socket";
    case 123: return u"Fail to start automation server";
    case 124: return u"Connection to the console was lost";
    default: return u"";
  }
}

// The state is an offset from IDS_STATE_OFF, so the five state texts must keep consecutive ids in
// state order.
const char16_t* PanelStateText(LONG state) {
  if (state < 0 || state > 4) return u"";
  return LoadHandheldString(IDS_STATE_OFF + UINT(state));
}

}  // namespace palmconsole
