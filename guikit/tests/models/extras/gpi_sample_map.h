#pragma once
// A small event map for the GPI editor's tests: pins 1..pins, two event
// parameters, two actions, two action parameters and three rules
// (GPI 1 Rise Power On, GPI 2 Fall Power Off, GPI 4 Rise Source On).
#include "vcore/eventmap.h"

namespace wexatest {

inline CComBSTR GpiSampleMap(LONG pins = 4) {
  CEventMap m;
  m.setGPIEventRange(1, pins, 0);
  for (const char16_t* name : {u"Rise", u"Fall"}) m.addEventParam(CComBSTR(name));
  for (const char16_t* name : {u"Power", u"Source"}) m.addAction(CComBSTR(name));
  for (const char16_t* name : {u"On", u"Off"}) m.addActionParam(CComBSTR(name));
  m.addEventAction(0, 0, 0, 0);
  m.addEventAction(1, 1, 0, 1);
  m.addEventAction(3, 0, 1, 0);
  CComBSTR text;
  m.saveToString(text);
  return text;
}

}  // namespace wexatest
