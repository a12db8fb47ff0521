#pragma once
// Shared pieces of the console core tests: a registry identity, a service
// that answers from fields, a UI that records what it was asked, a clipboard
// in memory, and small walls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wallconsole/client_doc.h"
#include "wallconsole/clipboard.h"
#include "wallconsole/connection.h"

namespace cctest {

// A test's own object handed out as an owner hands out a counted reference;
// the test keeps the object alive.
template <class T>
std::shared_ptr<T> Unowned(T& object) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

inline const CCLRegMan& Registry() {
  static const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
  return reg;
}

struct FakeService : IClientService {
  std::vector<CString> ports{CString(u"COM1"), CString(u"COM2")};
  HRESULT loadResult = S_OK;
  HRESULT saveResult = S_OK;
  CString loaded;
  CString title;
  CString text{u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map rows=\"1\" cols=\"1\"/>"};
  HRESULT queryComPorts(std::vector<CString>& out) override {
    out = ports;
    return S_OK;
  }
  HRESULT loadConfiguration(const CString& t) override {
    loaded = t;
    return loadResult;
  }
  HRESULT saveConfiguration(CString& t) override {
    t = text;
    return saveResult;
  }
  HRESULT setTitle(const CString& t) override {
    title = t;
    return S_OK;
  }
};

// The manager a fake service hands out: each one forwards to the service,
// which keeps the state.
struct ManagerRef : IConfigManager {
  IConfigManager& s;
  explicit ManagerRef(IConfigManager& s) : s(s) {}
  HRESULT getConfigCount(LONG* n) override { return s.getConfigCount(n); }
  HRESULT getConfigDescription(LONG i, CString& a, CString& b, CString& c, LONG* id) override {
    return s.getConfigDescription(i, a, b, c, id);
  }
  HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& c) override { return s.connectToConfig(id, c); }
  HRESULT addConfig(std::shared_ptr<IPanelControl>& c) override { return s.addConfig(c); }
  HRESULT closeConfig(LONG id) override { return s.closeConfig(id); }
};

struct RecordingUi : IClientDocUi {
  std::vector<CString> errors;
  std::vector<CString> questions;
  int answer = kAnswerYes;
  int duplicateAnswer = kAnswerCancel;
  int disconnects = 0;
  std::vector<UINT> icons;  // the connection pane's icons, in order
  void ShowError(const CString& text) override { errors.push_back(text); }
  void SetPaneIcon(UINT pane, UINT icon) override {
    if (pane == kPaneConnectionIcon) icons.push_back(icon);
  }
  int AskYesNoCancel(const CString& text) override {
    questions.push_back(text);
    return answer;
  }
  int AskDuplicateAddress(const CString& text) override {
    questions.push_back(text);
    return duplicateAnswer;
  }
  void Disconnect() override { ++disconnects; }
  // View updates: full ones counted, hinted ones kept.
  int fullUpdates = 0;
  std::vector<PanelUpdateHint> hintedUpdates;
  void UpdateAllViews() override { ++fullUpdates; }
  void UpdateAllViews(const PanelUpdateHint& hint) override { hintedUpdates.push_back(hint); }
};

struct MemoryClipboard : IPanelClipboard {
  std::vector<BYTE> block;
  bool present = false;
  bool refuse = false;
  bool HasPanels() override { return present; }
  bool SetPanels(const std::vector<BYTE>& b) override {
    if (refuse) return false;
    block = b;
    present = true;
    return true;
  }
  bool GetPanels(std::vector<BYTE>& b) override {
    b = block;
    return present;
  }
};

// A wall of rows x cols; panel (r, c) gets id r * cols + c + 1 on COM1 and is
// enabled.
inline void MakeWall(_ClientPanelsInfo& m, DWORD rows, DWORD cols) {
  m.Resize(rows, cols);
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) {
      _OnePanelInfo3* p = m.GetPanel(r, c);
      p->index = BYTE(r * cols + c + 1);
      p->group = 0;
    }
  m.RebuildIndexMap();
  m.CollectSelection();
}

inline void Select(_ClientPanelsInfo& m, std::initializer_list<std::pair<DWORD, DWORD>> cells) {
  m.ClearSelection();
  for (auto [r, c] : cells) m.GetPanel(r, c)->flags |= wallmodel::kFlagSelected;
  m.CollectSelection();
}

}  // namespace cctest
