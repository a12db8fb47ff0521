// The command-id map and the handlers bound through it.
#include "wexa/cmdids.h"

#include <wx/window.h>

// Translates 16-bit command numbers into ids wx can use, and binds, sends and builds accelerators
// through that one table. ToWx adds an entry on first use and gives the same id afterwards, so
// handlers and senders agree whichever comes first; FromWx goes back. The two maps mirror each
// other and change together under one lock.
bool CWEXACommandIdMap::Reserved(int wxId) { return wxId >= wxID_LOWEST && wxId <= wxID_HIGHEST; }

int CWEXACommandIdMap::ToWx(UINT cmd) {
  if (cmd == 0 || cmd > 0xFFFF) return kNone;
  std::lock_guard<std::mutex> g(lock_);
  if (auto it = toWx_.find(cmd); it != toWx_.end()) return it->second;
  int id = int(cmd);
  // A command keeps its own number where it can. One such as 5100 lies in wx's reserved range of
  // 4999 to 5999, so it gets a free id counted down from the top; the same happens when an earlier
  // remapping has already taken the number.
  if (id >= kLimit || Reserved(id) || fromWx_.count(id)) {
    while (nextFree_ > 0 && (Reserved(nextFree_) || fromWx_.count(nextFree_))) --nextFree_;
    if (nextFree_ <= 0) return kNone;  // every value below the limit is taken
    id = nextFree_--;
  }
  toWx_[cmd] = id;
  fromWx_[id] = cmd;
  return id;
}

UINT CWEXACommandIdMap::FromWx(int wxId) const {
  if (wxId <= 0) return 0;
  std::lock_guard<std::mutex> g(lock_);
  auto it = fromWx_.find(wxId);
  // An id without an entry, such as a stock wx id, comes back unchanged.
  return it == fromWx_.end() ? UINT(wxId) : it->second;
}

int CWEXACommandIdMap::Find(UINT cmd) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = toWx_.find(cmd);
  return it == toWx_.end() ? kNone : it->second;
}

size_t CWEXACommandIdMap::Size() const {
  std::lock_guard<std::mutex> g(lock_);
  return toWx_.size();
}

CWEXACommandIdMap& wexaCommandIds() {
  static CWEXACommandIdMap map;
  return map;
}

int wexaCommandToWx(UINT cmd) { return wexaCommandIds().ToWx(cmd); }
UINT wexaCommandFromWx(int wxId) { return wexaCommandIds().FromWx(wxId); }

void wexaOnCommand(wxEvtHandler* h, UINT cmd, std::function<void(UINT)> handler) {
  const int id = wexaCommandToWx(cmd);
  if (!h || id == CWEXACommandIdMap::kNone) return;
  // Menus send wxEVT_MENU, toolbars wxEVT_TOOL (the same type in wx 3).
  h->Bind(wxEVT_MENU, [cmd, handler](wxCommandEvent&) { handler(cmd); }, id);
}

void wexaOnCommandRange(wxEvtHandler* h, UINT first, UINT last, std::function<void(UINT)> handler) {
  // The second bound also ends the loop when last is the largest UINT, where cmd <= last alone
  // would hold for ever.
  for (UINT cmd = first; cmd <= last && cmd <= 0xFFFF; ++cmd) wexaOnCommand(h, cmd, handler);
}

void wexaOnUpdateCommand(wxEvtHandler* h, UINT cmd, std::function<void(wxUpdateUIEvent&)> handler) {
  const int id = wexaCommandToWx(cmd);
  if (!h || id == CWEXACommandIdMap::kNone) return;
  h->Bind(wxEVT_UPDATE_UI, [handler](wxUpdateUIEvent& e) { handler(e); }, id);
}

void wexaOnUpdateCommandRange(wxEvtHandler* h, UINT first, UINT last,
                              std::function<void(UINT, wxUpdateUIEvent&)> handler) {
  for (UINT cmd = first; cmd <= last && cmd <= 0xFFFF; ++cmd)
    wexaOnUpdateCommand(h, cmd, [cmd, handler](wxUpdateUIEvent& e) { handler(cmd, e); });
}

bool wexaSendCommand(wxWindow* target, UINT cmd) {
  const int id = wexaCommandToWx(cmd);
  if (!target || id == CWEXACommandIdMap::kNone) return false;
  wxCommandEvent ev(wxEVT_MENU, id);
  ev.SetEventObject(target);
  return target->GetEventHandler()->ProcessEvent(ev);
}

wxAcceleratorTable wexaCreateAcceleratorTable(const std::vector<WexaAccel>& entries) {
  std::vector<wxAcceleratorEntry> wx;
  for (const WexaAccel& a : entries) {
    const int id = wexaCommandToWx(a.cmd);
    // Commands that get no id are left out of the table.
    if (id != CWEXACommandIdMap::kNone) wx.emplace_back(a.flags, a.keyCode, id);
  }
  return wxAcceleratorTable(int(wx.size()), wx.data());
}
