// Operations on the selected panels, and the power operation on the UI
// loop's timers.
#include "wallconsole/panel_operations.h"

#include <algorithm>
#include <map>

using wallmodel::kFlagEnabled;
using wallmodel::kFlagSelected;

namespace panelops {

// Applies operations to the selected panels, in the model and, while attached, through the
// service's control. Most of them hand Walk two functions: one changes the record, the other sends
// the call for a group and index. The results of calls go through CountAndCheck, where true means
// stop, so such a result ends the walk and later panels stay as they were. PowerOperation spreads
// its calls over timers, and therefore holds a lease and asks it for the control anew for each
// panel. Numbering and group selection touch the model alone.
bool CountAndCheck(CClientDoc& doc, IPanelControl* control, HRESULT hr) {
  doc.CountResult(hr);
  doc.UpdateBatchPane();
  return !control->CheckServiceResult(hr);
}

namespace {

using Record = _OnePanelInfo3;
using Qualifies = bool (*)(const Record&);

bool Powered(const Record& r) { return _ClientPanelsInfo::IsPowered(r); }
bool Anyone(const Record&) { return true; }

// kNo addresses the panel by its own index, kFirst sends one call for the whole port, and kDone
// means that call has already gone out in this walk.
enum class PortClaim { kNo, kFirst, kDone };

// Whole-port addressing for the record's port: only when the wall is wider
// than one column, every panel of the port is selected and every one of them
// qualifies; the first panel of such a port sends to index 254, the others
// send nothing.
PortClaim ClaimWholePort(_ClientPanelsInfo& m, const Record& rec, Qualifies qualifies) {
  PortTallyEntry* entry = nullptr;
  for (DWORD i = 0; i < m.PortTally.size(); ++i)
    if (m.PortTally[i].port == rec.port) entry = &m.PortTally[i];
  if (!entry) return PortClaim::kNo;
  if (m.GetCols() == 1 && m.GetRows() >= 1) return PortClaim::kNo;
  // A port selected in part must not be addressed as a whole, or its unselected panels would obey
  // too.
  if (entry->selected != entry->panels) return PortClaim::kNo;
  if (entry->wholePort == 1) return PortClaim::kDone;
  // The counts say nothing of group or state, so the port's panels are checked one by one. If one
  // of four selected panels fails to qualify, the other three are called by their own index.
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) {
      const Record* p = m.GetPanel(r, c);
      if (p && p->port == rec.port && (p->group != rec.group || !qualifies(*p))) return PortClaim::kNo;
    }
  entry->wholePort = 1;
  return PortClaim::kFirst;
}

// The common walk: `change` updates the record (its result, S_OK or
// E_INVALIDARG, is the running result); `call` sends to (group, index).
template <class Change, class Call>
HRESULT Walk(CClientDoc& doc, IPanelControl* control, bool send, bool wholePort, Qualifies qualifies, Change change,
             Call call) {
  _ClientPanelsInfo& m = doc.m_panels;
  const DWORD n = m.GetSelectionCount();
  // A mark left from an earlier walk would make ClaimWholePort answer kDone, and the port would
  // get no call.
  for (DWORD i = 0; i < m.PortTally.size(); ++i) m.PortTally[i].wholePort = 0;
  HRESULT result = S_OK;
  for (DWORD i = 0; i < n; ++i) {
    Record* rec = m.SelectedRecord(i);
    if (!rec || !qualifies(*rec)) continue;
    const HRESULT changed = change(*rec);
    if (!control || !send) {
      // Without a call the caller gets the result of the last qualifying panel, or S_OK if there
      // was none. While attached, changed is dropped: the call goes out even when the record
      // refused the value, and its own result counts.
      result = changed;
      continue;
    }
    LONG index = rec->index;
    if (wholePort && doc.m_broadcast) {
      const PortClaim claim = ClaimWholePort(m, *rec, qualifies);
      // Skipped only after change has updated the record, so the model follows for a panel that
      // the port's one call has already covered.
      if (claim == PortClaim::kDone) continue;
      // Address gives out 1 to 253 only, so automatic numbering doesn't produce this index.
      if (claim == PortClaim::kFirst) index = 254;
    }
    result = call(*rec, LONG(rec->group), index);
    if (CountAndCheck(doc, control, result)) return result;
  }
  return result;
}

// Operations that always call the service while attached.
template <class Change, class Call>
HRESULT Unconditional(CClientDoc& doc, IPanelControl* control, Change change, Call call) {
  return Walk(doc, control, true, true, Powered, change, call);
}
// Operations that call it only while the send flag is set.
template <class Change, class Call>
HRESULT WithSendFlag(CClientDoc& doc, IPanelControl* control, Change change, Call call) {
  return Walk(doc, control, doc.m_sendFlag != 0, true, Powered, change, call);
}

// For commands that leave nothing in the record; without a control such an operation does nothing
// and returns S_OK.
const auto kNoChange = [](Record&) { return S_OK; };

HRESULT SetFlagBit(Record& r, SHORT bit, LONG on) {
  // The bit operations work in int, hence the cast back to SHORT.
  r.flags = SHORT(on ? (r.flags | bit) : (r.flags & ~bit));
  return S_OK;
}

// Sources 27 to 29 are those of the DVD, S-Video and Video commands; others use the graphics
// commands.
bool IsVideoSource(WORD source) { return source >= 27 && source <= 29; }

// A picture value into the block of the record's source; E_INVALIDARG and
// nothing changed for a command outside 30..73 or a source without a block.
HRESULT StorePicture(Record& r, LONG command, BYTE data) {
  if (command < 30 || command > 73) return E_INVALIDARG;
  return r.SetSetting(command, data);
}

}  // namespace

// Here and below, c may be null: Walk then runs only the change, and the function that uses c is
// not called.
HRESULT testPatternSelected(CClientDoc& doc, IPanelControl* c, LONG pattern) {
  return Unconditional(
      doc, c, [&](Record& r) { r.pattern = pattern; return S_OK; },
      [&](Record&, LONG g, LONG i) { return c->TestPattern(g, i, pattern); });
}

bool testPatternLeased(CClientDoc& doc, const ControlLease& lease, LONG pattern) {
  const HRESULT hr =
      RunLeased(doc, lease, [&](IPanelControl* control) { return testPatternSelected(doc, control, pattern); });
  // False once the attachment is gone. The lease is asked as well, because it may end during the
  // calls while hr holds another result; other failures still give true.
  return hr != RPC_E_DISCONNECTED && !lease.Ended();
}

// With the send flag clear the records take the mode although nothing is sent, even while
// attached.
HRESULT setModeSelected(CClientDoc& doc, IPanelControl* c, LONG mode) {
  return WithSendFlag(
      doc, c, [&](Record& r) { r.mode = mode; return S_OK; },
      [&](Record&, LONG g, LONG i) { return c->setMode(g, i, mode); });
}

HRESULT resetSelected(CClientDoc& doc, IPanelControl* c) {
  return Unconditional(doc, c, kNoChange, [&](Record&, LONG g, LONG i) { return c->Reset(g, i); });
}

HRESULT setFactoryModeSelected(CClientDoc& doc, IPanelControl* c, LONG command) {
  return Unconditional(doc, c, kNoChange, [&](Record&, LONG g, LONG i) { return c->setFactoryMode(g, i, command); });
}

HRESULT trackingAutoSelected(CClientDoc& doc, IPanelControl* c) {
  return Unconditional(doc, c, kNoChange, [&](Record&, LONG g, LONG i) { return c->TrackingAuto(g, i); });
}

HRESULT setTrackingManualSelected(CClientDoc& doc, IPanelControl* c, LONG command, signed char data) {
  return Unconditional(
      doc, c,
      [&](Record& r) { return command >= 74 && command <= 77 ? r.SetSetting(command, BYTE(data)) : E_INVALIDARG; },
      [&](Record&, LONG g, LONG i) { return c->setTrackingManual(g, i, command, data); });
}

HRESULT setUserModeSelected(CClientDoc& doc, IPanelControl* c, LONG item, BYTE data) {
  // Items 0 to 4 become commands 30 to 34 for graphics sources and 51 to 55 for video. Item 2 is
  // 32 for source 25 and 53 for source 28.
  const auto command = [item](const Record& r) { return (IsVideoSource(r.source) ? 51 : 30) + item; };
  // StorePicture's range alone is too wide: item 5 would become 35, the first white balance
  // command, and be stored there.
  const bool valid = item >= 0 && item <= 4;
  return Unconditional(
      doc, c, [&](Record& r) { return valid ? StorePicture(r, command(r), data) : E_INVALIDARG; },
      [&](Record& r, LONG g, LONG i) {
        return IsVideoSource(r.source) ? c->setPictureControlVideoUserMode(g, i, command(r), data)
                                       : c->setPictureControlGraphicsUserMode(g, i, command(r), data);
      });
}

HRESULT setWhiteBalanceSelected(CClientDoc& doc, IPanelControl* c, LONG item, BYTE data) {
  // Items 0 to 9 follow directly on the user mode commands: 35 to 44 for graphics and 56 to 65 for
  // video.
  const auto command = [item](const Record& r) { return (IsVideoSource(r.source) ? 56 : 35) + item; };
  const bool valid = item >= 0 && item <= 9;
  return Unconditional(
      doc, c, [&](Record& r) { return valid ? StorePicture(r, command(r), data) : E_INVALIDARG; },
      [&](Record& r, LONG g, LONG i) {
        return IsVideoSource(r.source) ? c->setPictureControlVideoWhiteBalance(g, i, command(r), data)
                                       : c->setPictureControlGraphicsWhiteBalance(g, i, command(r), data);
      });
}

// The command comes ready-made and is the same for each panel, so StorePicture's own range check
// is the only one.
HRESULT setRgbYuvSelected(CClientDoc& doc, IPanelControl* c, LONG command, BYTE data) {
  return Unconditional(
      doc, c, [&](Record& r) { return StorePicture(r, command, data); },
      [&](Record&, LONG g, LONG i) { return c->setPictureControlGraphicsRGBYUV(g, i, command, data); });
}

HRESULT setComponentDataSelected(CClientDoc& doc, IPanelControl* c, LONG command, BYTE data) {
  return Unconditional(
      doc, c, [&](Record& r) { return StorePicture(r, command, data); },
      [&](Record&, LONG g, LONG i) { return c->setPictureControlVideoComponentCompositeData(g, i, command, data); });
}

HRESULT setAutoPowerSelected(CClientDoc& doc, IPanelControl* c, LONG on) {
  return WithSendFlag(
      doc, c, [&](Record& r) { return SetFlagBit(r, kFlagAutoPower, on); },
      [&](Record&, LONG g, LONG i) { return c->setAutoPower(g, i, BYTE(on != 0)); });
}

HRESULT setTxSelected(CClientDoc& doc, IPanelControl* c, LONG on) {
  return WithSendFlag(
      doc, c, [&](Record& r) { return SetFlagBit(r, kFlagTx, on); },
      [&](Record&, LONG g, LONG i) { return c->setTx(g, i, BYTE(on != 0)); });
}

HRESULT setAplSelected(CClientDoc& doc, IPanelControl* c, LONG on) {
  return WithSendFlag(
      doc, c, [&](Record& r) { return SetFlagBit(r, kFlagApl, on); },
      [&](Record&, LONG g, LONG i) { return c->setAPL(g, i, BYTE(on != 0)); });
}

HRESULT setStudioModeSelected(CClientDoc& doc, IPanelControl* c, LONG on) {
  return WithSendFlag(
      doc, c, [&](Record& r) { return SetFlagBit(r, kFlagStudioMode, on); },
      [&](Record&, LONG g, LONG i) { return c->setStudioMode(g, i, BYTE(on != 0)); });
}

HRESULT setGlobalOffsetSelected(CClientDoc& doc, IPanelControl* c, LONG on) {
  return WithSendFlag(
      doc, c,
      [&](Record& r) {
        // Cleared together with the new flag value, also when nothing is sent.
        r.sourceMask = WORD(r.sourceMask & ~kStatusGlobalOffsetRead);
        return SetFlagBit(r, kFlagGlobalOffset, on);
      },
      [&](Record&, LONG g, LONG i) { return c->setGlobalOffset(g, i, BYTE(on != 0)); });
}

HRESULT osdInfoSelected(CClientDoc& doc, IPanelControl* c) {
  return WithSendFlag(doc, c, kNoChange, [&](Record&, LONG g, LONG i) { return c->osdInfo(g, i); });
}

HRESULT setPositionMoveSelected(CClientDoc& doc, IPanelControl* c, LONG command) {
  return WithSendFlag(doc, c, kNoChange, [&](Record&, LONG g, LONG i) { return c->setPositionMove(g, i, command); });
}

HRESULT testPatternCustomSelected(CClientDoc& doc, IPanelControl* c, LONG pattern) {
  // The panel then shows the custom pattern, as the service's event of it
  // also records.
  return WithSendFlag(
      doc, c,
      [&](Record& r) {
        r.extColor = DWORD(pattern);
        r.pattern = kCustomTestPattern;
        return S_OK;
      },
      [&](Record&, LONG g, LONG i) { return c->TestPatternCustom(g, i, pattern); });
}

HRESULT setVideoWindowSizeSelected(CClientDoc& doc, IPanelControl* c, BYTE size) {
  return WithSendFlag(
      doc, c, [&](Record& r) { r.extByte = size; return S_OK; },
      [&](Record&, LONG g, LONG i) { return c->setVideoWindowSize(g, i, size); });
}

HRESULT makeMultiscaleSelected(CClientDoc& doc, IPanelControl* c, WORD source) {
  _ClientPanelsInfo& m = doc.m_panels;
  const LONG n = LONG(m.GetSelectionCount());
  // The minimums start past the last row and column and the maximums at 0, so the first record
  // sets all four.
  DWORD minRow = m.GetRows(), minCol = m.GetCols(), maxRow = 0, maxCol = 0;
  for (LONG i = 0; i < n; ++i)
    if (const Record* r = m.SelectedRecord(DWORD(i))) {
      minRow = std::min<DWORD>(minRow, r->row), maxRow = std::max<DWORD>(maxRow, r->row);
      minCol = std::min<DWORD>(minCol, r->col), maxCol = std::max<DWORD>(maxCol, r->col);
    }
  // With nothing selected these unsigned values are meaningless, but then the loop below doesn't
  // run and they go unused.
  const DWORD width = maxCol - minCol + 1, height = maxRow - minRow + 1;
  // The smallest group number from 1 up that no unselected panel uses.
  BYTE group = 0;
  // A single panel forms no group and gets 0, the number cancelMultiscaleSelected also writes.
  if (n > 1) {
    group = 1;
    for (bool restart = true; restart;) {
      restart = false;
      for (const Record& r : m.panels.items())
        if (!(r.flags & kFlagSelected) && r.multiscaleGroup == group) {
          ++group;
          // Records come in no order of group, so a new number is checked from the start. With
          // groups 2 and 1 in that order, 1 is taken at the second record, and the new pass then
          // finds 2 taken and gives 3.
          restart = true;
          break;
        }
    }
  }
  HRESULT result = S_OK;
  for (LONG i = 0; i < n; ++i) {
    Record* r = m.SelectedRecord(DWORD(i));
    if (!r) continue;
    // Places count from 1, row by row, within the rectangle around the selection. For rows 1 to 2
    // and columns 2 to 4 the width is 3, and the panel at (2, 3) gets 1 * 3 + 1 + 1 = 5.
    r->multiscaleIndex = BYTE((r->row - minRow) * width + (r->col - minCol) + 1);
    r->multiscaleRows = BYTE(height);
    r->multiscaleCols = BYTE(width);
    r->multiscaleGroup = group;
    r->source = source;
    // The layout is stored for each selected record, powered or not; only the call is left out.
    // Each panel has its own place number, so a whole port can't share one call.
    if (!c || !doc.m_sendFlag || !Powered(*r)) continue;
    result = c->setMultiScale(r->group, r->index, BYTE(width), BYTE(height), r->multiscaleIndex, group, source);
    if (CountAndCheck(doc, c, result)) return result;
  }
  return result;
}

HRESULT cancelMultiscaleSelected(CClientDoc& doc, IPanelControl* c) {
  // Whole-port addressing is off because the call carries the panel's own source. Only panels that
  // pass Powered are reset, whereas making a multiscale changes each selected record.
  return Walk(
      doc, c, doc.m_sendFlag != 0, false, Powered,
      [](Record& r) {
        r.multiscaleCols = r.multiscaleRows = r.multiscaleIndex = 1;
        r.multiscaleGroup = 0;
        return S_OK;
      },
      [&](Record& r, LONG g, LONG i) { return c->setMultiScale(g, i, 1, 1, 1, 0, r.source); });
}

void enableSelected(CClientDoc& doc, LONG on) {
  // Anyone qualifies, since a disabled panel must be reachable to be enabled. The null control
  // keeps this in the model.
  Walk(doc, nullptr, false, false, Anyone, [on](Record& r) { return SetFlagBit(r, kFlagEnabled, on); },
       [](Record&, LONG, LONG) { return S_OK; });
}

// ---- address numbering ----

namespace {
// Wraps within 1 to 253: n = 252 gives 253 and n = 253 gives 1 again, so walls of more than 253
// panels repeat addresses.
BYTE Address(DWORD n) { return BYTE(n % 253 + 1); }
template <class F>
void ForSelected(_ClientPanelsInfo& m, F f) {
  for (DWORD i = 0; i < m.GetSelectionCount(); ++i)
    if (Record* r = m.SelectedRecord(i)) f(*r);
}
}  // namespace

void autofillIdHorizontal(_ClientPanelsInfo& m) {
  // The place is counted over the whole wall, not the selection. With 3 columns, row 1 and column
  // 2 give 5 and address 6, whatever else is selected.
  ForSelected(m, [&](Record& r) { r.index = Address(DWORD(r.row) * m.GetCols() + r.col); });
  m.RebuildIndexMap();
}

void autofillIdVertical(_ClientPanelsInfo& m) {
  // Counts down the columns: with 4 rows, row 2 of column 1 gives 1 * 4 + 2 = 6 and address 7.
  ForSelected(m, [&](Record& r) { r.index = Address(DWORD(r.col) * m.GetRows() + r.row); });
  m.RebuildIndexMap();
}

void autofillIdHorizontalAll(_ClientPanelsInfo& m) {
  for (Record& r : m.panels.items()) r.index = Address(DWORD(r.row) * m.GetCols() + r.col);
  m.RebuildIndexMap();
}

void autofillIdByPort(_ClientPanelsInfo& m) {
  // Per port: r0 its first row, c0 its smallest column, and s the step from one row to the next.
  struct Span {
    DWORD r0, c0, s;
  };
  std::map<std::u16string, Span> spans;
  // Covers the whole wall, so a panel's address doesn't depend on what else is selected. Rows come
  // in rising order, so r0 from a port's first panel needs no update.
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c) {
      const Record* p = m.GetPanel(r, c);
      if (!p) continue;
      auto [it, fresh] = spans.try_emplace(std::u16string(p->port.GetString()), Span{r, c, 1});
      Span& s = it->second;
      if (fresh) continue;
      s.c0 = std::min(s.c0, c);
      s.s = std::max(s.s, c - s.c0 + 1);
    }
  ForSelected(m, [&](Record& r) {
    const Span& s = spans.at(std::u16string(r.port.GetString()));
    // Counting starts anew for each port. One on rows 2 to 3 and columns 4 to 5 has r0 = 2, c0 = 4
    // and s = 2, so (3, 5) gives 1 * 2 + 5 - 4 = 3 and address 4.
    r.index = Address((DWORD(r.row) - s.r0) * s.s + DWORD(r.col) - s.c0);
  });
  m.RebuildIndexMap();
}

void selectMultiscaleGroup(_ClientPanelsInfo& m, BYTE group) {
  // The loop only adds flags, so the old selection has to go first. Group 0 selects the panels
  // that belong to no group.
  m.ClearSelection();
  for (Record& r : m.panels.items())
    if (r.multiscaleGroup == group) r.flags |= kFlagSelected;
  m.CollectSelection();
}

// In order of first appearance, row by row and without repeats; 0 is listed too when a panel has
// it.
std::vector<BYTE> listMultiscaleGroups(const _ClientPanelsInfo& m) {
  std::vector<BYTE> groups;
  for (DWORD r = 0; r < m.GetRows(); ++r)
    for (DWORD c = 0; c < m.GetCols(); ++c)
      if (const Record* p = m.GetPanel(r, c))
        if (std::find(groups.begin(), groups.end(), p->multiscaleGroup) == groups.end())
          groups.push_back(p->multiscaleGroup);
  return groups;
}

}  // namespace panelops

// ---- power ----

PowerOperation::PowerOperation(CClientDoc& doc, ControlLease lease, ConsoleTimerQueue& timers, LONG on, Done done)
    : doc_(doc), lease_(std::move(lease)), timers_(timers), on_(on), done_(std::move(done)) {}

PowerOperation::~PowerOperation() {
  // The timer's function holds this, so it must not fire after the object is gone. done_ is not
  // called here.
  if (timer_) timers_.KillTimer(timer_);
}

void PowerOperation::Start() {
  running_ = true;
  result_ = S_OK;
  if (!lease_.Attached()) {
    // Offline: the model alone, every selected panel.
    _ClientPanelsInfo& m = doc_.m_panels;
    for (DWORD i = 0; i < m.GetSelectionCount(); ++i)
      if (_OnePanelInfo3* r = m.SelectedRecord(i)) r->state = on_ ? 2 : 0;
    Finish();
    return;
  }
  // An ended attachment is not the same as offline: it is reported as disconnected and the model
  // stays unchanged.
  if (lease_.Ended()) {
    result_ = RPC_E_DISCONNECTED;
    return Finish();
  }
  // With the send flag clear the operation ends with S_OK and changes neither the panels nor the
  // model.
  if (!doc_.m_sendFlag) {
    Finish();
    return;
  }
  next_ = 0;
  sent_.clear();
  FirstPass();
}

void PowerOperation::Stop() {
  if (!running_) return;
  // Goes through Finish, so done_ still runs, with the result reached so far.
  Finish();
}

void PowerOperation::FirstPass() {
  // The timer that led here has fired, so Finish must not kill its number.
  timer_ = 0;
  _ClientPanelsInfo& m = doc_.m_panels;
  const DWORD block = std::max<DWORD>(doc_.m_settings.powerOnBlock, 1);  // 0 is taken as 1
  // Both conditions are read on each turn, because the operation may be stopped during a call and
  // the selection may change between blocks.
  while (running_ && next_ < m.GetSelectionCount()) {
    // Held for this panel's calls only; none once the attachment has ended.
    const std::shared_ptr<IPanelControl> control = lease_.Get();
    if (!control) {
      result_ = RPC_E_DISCONNECTED;
      return Finish();
    }
    // Advanced before the calls, so a skipped panel isn't met again and the next block starts at
    // the right one.
    const DWORD i = next_++;
    _OnePanelInfo3* r = m.SelectedRecord(i);
    if (!r || !(r->flags & kFlagEnabled) || r->state == 1) continue;
    // Copied so that the record isn't needed after the call, during which the model may change.
    const LONG group = r->group, index = r->index;
    result_ = control->setPower(group, index, BYTE(on_ ? 1 : 0));
    if (panelops::CountAndCheck(doc_, control.get(), result_)) return Finish();
    if (result_ == S_OK) {
      if (on_) {
        sent_.push_back({group, index});
      } else {
        // Switching off sets state 1 right after the power call; switching on waits for SecondPass
        // to set state 0.
        result_ = control->setState(group, index, 1);
        if (panelops::CountAndCheck(doc_, control.get(), result_)) return Finish();
      }
    }
    // Counted by place in the selection, not by calls sent. With a block of 4 the pause follows
    // the fourth and eighth panels, unless that panel was skipped, and none follows the last.
    if ((i + 1) % block == 0 && next_ < m.GetSelectionCount()) {
      timer_ = timers_.SetTimer(doc_.m_settings.powerOnBlockFrequency, [this] { FirstPass(); });
      return;
    }
  }
  // A stop during the calls has already gone through Finish, so no second timer may be set.
  if (!running_) return;
  if (!on_) return Finish();
  if (lease_.Ended()) {
    result_ = RPC_E_DISCONNECTED;
    return Finish();
  }
  timer_ = timers_.SetTimer(doc_.m_settings.powerOnInterval, [this] { SecondPass(); });
}

void PowerOperation::SecondPass() {
  timer_ = 0;
  for (const Target& t : sent_) {
    if (!running_) break;
    const std::shared_ptr<IPanelControl> control = lease_.Get();
    if (!control) {
      result_ = RPC_E_DISCONNECTED;
      break;
    }
    // Looked up anew by address, since the wait may have removed, disabled or changed the panel;
    // such a panel is passed over.
    const _OnePanelInfo3* r = doc_.m_panels.FindPanel(WORD(t.group), t.index);
    if (!r || !(r->flags & kFlagEnabled) || r->state == 1) continue;
    result_ = control->setState(t.group, t.index, 0);
    if (panelops::CountAndCheck(doc_, control.get(), result_)) break;
  }
  // After a stop inside the loop running_ is already false, so this call doesn't report a second
  // time.
  Finish();
}

void PowerOperation::Finish() {
  if (timer_) timers_.KillTimer(timer_);
  timer_ = 0;
  if (!running_) return;
  // Cleared before done_ is called, so a Stop from within it returns at once and the end is
  // reported once per start.
  running_ = false;
  if (done_) done_(result_);
}
