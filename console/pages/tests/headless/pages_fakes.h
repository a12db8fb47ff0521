/*
 * Lets the presenters run without a window or a service and records what they ask for. PagesTest
 * builds the wall, hands one CallLog to both the document and FakeHost, and detaches the document
 * again when the test ends. A command to the control becomes one line of name and numbers, such as
 * "TestPattern 0 1 3", and returns S_OK unless the test has put another result in answers.
 * Refreshes, redraws, synchronisations and reports are counted or collected in the host, so a test
 * acts first and then compares the records.
 */
#pragma once
// The pages' tests: a control object that logs every call as text, a host
// around a document, and a wall whose panels are on and selected.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "wallpages/pages_host.h"

namespace pagestest {

struct CallLog : IPanelControl {
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> answers;  // call name -> result
  // The lookup uses the bare name, so a result in answers holds for that method whatever panel is
  // addressed. The call is logged before that, even if it then fails.
  HRESULT Log(const std::string& name, std::initializer_list<LONG> args) {
    std::string s = name;
    for (LONG a : args) s += " " + std::to_string(a);
    calls.push_back(s);
    auto it = answers.find(name);
    return it == answers.end() ? S_OK : it->second;
  }
#define PAGESTEST_CALL4(name) \
  HRESULT name(LONG g, LONG i, LONG c, BYTE d) override { return Log(#name, {g, i, c, d}); }
  PAGESTEST_CALL4(setPictureControlGraphicsUserMode)
  PAGESTEST_CALL4(setPictureControlVideoUserMode)
  PAGESTEST_CALL4(setPictureControlGraphicsWhiteBalance)
  PAGESTEST_CALL4(setPictureControlVideoWhiteBalance)
  PAGESTEST_CALL4(setPictureControlGraphicsRGBYUV)
  PAGESTEST_CALL4(setPictureControlVideoComponentCompositeData)
#undef PAGESTEST_CALL4
  HRESULT setTrackingManual(LONG g, LONG i, LONG c, signed char d) override { return Log("setTrackingManual", {g, i, c, d}); }
  HRESULT setVideoWindowSize(LONG g, LONG i, BYTE s) override { return Log("setVideoWindowSize", {g, i, s}); }
  HRESULT setGlobalOffset(LONG g, LONG i, BYTE s) override { return Log("setGlobalOffset", {g, i, s}); }
  HRESULT setPositionMove(LONG g, LONG i, LONG c) override { return Log("setPositionMove", {g, i, c}); }
  HRESULT TrackingAuto(LONG g, LONG i) override { return Log("TrackingAuto", {g, i}); }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return Log("TestPattern", {g, i, p}); }
  HRESULT TestPatternCustom(LONG g, LONG i, LONG p) override { return Log("TestPatternCustom", {g, i, p}); }
  HRESULT setFactoryMode(LONG g, LONG i, LONG c) override { return Log("setFactoryMode", {g, i, c}); }
  HRESULT Reset(LONG g, LONG i) override { return Log("Reset", {g, i}); }
  HRESULT setMultiScale(LONG g, LONG i, BYTE w, BYTE h, BYTE p, BYTE m, LONG s) override {
    return Log("setMultiScale", {g, i, w, h, p, m, s});
  }
};

struct FakeHost : IPagesHost {
  CClientDoc* doc = nullptr;
  // Not kept alive: Control() wraps it around an empty shared_ptr, which points here but deletes
  // nothing. Null gives a null result, and that is how a test goes offline.
  IPanelControl* control = nullptr;
  int refreshes = 0, redraws = 0;
  std::vector<int> syncs;
  std::vector<HRESULT> reports;
  CClientDoc* ActiveDocument() override { return doc; }
  // The test's control, not owned.
  std::shared_ptr<IPanelControl> Control() override { return {std::shared_ptr<void>(), control}; }
  void RefreshAllPages() override { ++refreshes; }
  void UpdateAllViews() override { ++redraws; }
  void ReportHResult(HRESULT hr) override { reports.push_back(hr); }
  void StartSynchronisation(int mode) override { syncs.push_back(mode); }
};

// A document attached to the logging control, with a 1 x n wall of panels
// on group 0 (ids 1..n), all on and selected.
struct PagesTest : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  CallLog control;
  FakeHost host;
  void SetUp() override {
    cctest::MakeWall(doc.m_panels, 1, 2);
    for (auto& r : doc.m_panels.panels.items()) r.state = 2, r.flags |= wallmodel::kFlagSelected;
    doc.m_panels.CollectSelection();
    doc.m_sendFlag = 1;
    doc.SetControl(cctest::Unowned(control));
    host.doc = &doc;
    host.control = &control;
  }
  // Members are destroyed in reverse order, so control dies before doc; without this the document
  // would still point to it.
  void TearDown() override { doc.SetControl(nullptr); }
  _OnePanelInfo3& Panel(DWORD col) { return *doc.m_panels.GetPanel(0, col); }
};

}  // namespace pagestest
