#pragma once
// Shared pieces of the wizard tests: a control object that answers every
// panel call and keeps what it was sent, and a meter that looks at a
// document record through the analyser stand-in's light model.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "../../core/tests/core_test_util.h"
#include "colouranalyser/light_model.h"
#include "wallconsole/panel_control.h"
#include "wizards/color_analyzer.h"

namespace wiztest {

struct Call {
  const char* what;
  LONG group, index, command, data;
};

class FakeControl : public IPanelControl {
 public:
  std::vector<Call> calls;
  // Picture commands the service refuses.
  std::set<LONG> refused;
  HRESULT Record(const char* what, LONG g, LONG i, LONG c = 0, LONG d = 0) {
    calls.push_back({what, g, i, c, d});
    return S_OK;
  }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return Record("TestPattern", g, i, p); }
  HRESULT TestPatternCustom(LONG g, LONG i, LONG p) override { return Record("TestPatternCustom", g, i, p); }
  HRESULT setMultiScale(LONG g, LONG i, BYTE, BYTE, BYTE, BYTE, LONG s) override { return Record("setMultiScale", g, i, s); }
  HRESULT setPower(LONG g, LONG i, BYTE on) override { return Record("setPower", g, i, on); }
  HRESULT setState(LONG g, LONG i, LONG s) override { return Record("setState", g, i, s); }
  HRESULT setAntiBurnWizComplete() override { return Record("setAntiBurnWizComplete", 0, 0); }
  HRESULT setPictureControlGraphicsWhiteBalance(LONG g, LONG i, LONG c, BYTE d) override { return Picture(g, i, c, d); }
  HRESULT setPictureControlGraphicsRGBYUV(LONG g, LONG i, LONG c, BYTE d) override { return Picture(g, i, c, d); }
  HRESULT Picture(LONG g, LONG i, LONG c, BYTE d) {
    Record("picture", g, i, c, d);
    return refused.count(c) ? E_FAIL : S_OK;
  }
  // The patterns sent, in order.
  std::vector<LONG> Patterns() const {
    std::vector<LONG> p;
    for (const Call& c : calls)
      if (std::string(c.what) == "TestPattern") p.push_back(c.command);
    return p;
  }
  size_t Count(const char* what) const {
    size_t n = 0;
    for (const Call& c : calls) n += std::string(c.what) == what;
    return n;
  }
};

// A meter looking at `record` (which the console keeps in step with what
// the service accepted).
class ModelMeter : public IColorMeter {
 public:
  explicit ModelMeter(const _OnePanelInfo3* record) : record_(record) {}
  int measurements = 0;
  HRESULT failAfter = -1;  // measurements before the meter fails (-1 never)
  HRESULT calibrate() override { return S_OK; }
  HRESULT measure(float& Lv, float& x, float& y) override {
    if (failAfter >= 0 && measurements >= failAfter) return E_FAIL;
    ++measurements;
    const colouranalyser::LightReading r = colouranalyser::ModelReading(*record_);
    Lv = r.Lv, x = r.x, y = r.y;
    return S_OK;
  }

 private:
  const _OnePanelInfo3* record_;
};

// A 1 x 2 wall, both panels on and selected, showing `source`.
inline void PoweredWall(CClientDoc& doc, WORD source = 24) {
  cctest::MakeWall(doc.m_panels, 1, 2);
  for (DWORD c = 0; c < 2; ++c) {
    _OnePanelInfo3* p = doc.m_panels.GetPanel(0, c);
    p->state = 2;
    p->source = source;
  }
  cctest::Select(doc.m_panels, {{0, 0}, {0, 1}});
  doc.m_sendFlag = 1;
}

}  // namespace wiztest
