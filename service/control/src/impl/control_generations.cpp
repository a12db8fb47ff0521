// The generation-specific control implementations.
#include "control/control_generations.h"

#include "control/apply_settings.h"
#include "control/panel_state.h"
#include "control/wall_power.h"
#include "platform/winerror.h"

namespace control {

namespace {

// Code indexes of the generation-2/3 commands.
constexpr LONG kCodeAlwaysPowerOn = 21, kCodeAlwaysPowerOff = 22;
constexpr LONG kCodeAutoPowerOn = 84, kCodeAutoPowerOff = 85;
constexpr LONG kCodeGlobalOffsetOn = 86, kCodeGlobalOffsetOff = 87;
constexpr LONG kCodeFirstPositionMove = 88, kCodeLastPositionMove = 92;
constexpr LONG kCodeWindowSize = 93;
constexpr LONG kCodeCustomColour = 96;  // 96, 97, 98: the colour's bytes 0, 1, 2
constexpr LONG kCustomPatternBase = 7;
constexpr LONG kCodeTransmitterOn = 99, kCodeTransmitterOff = 100;
constexpr LONG kCodeAplOn = 101, kCodeAplOff = 102;
constexpr LONG kCodeStudioOn = 103, kCodeStudioOff = 104;
// The numbers run against the order of use: generation 3's Reset sends 106, waits, and then sends
// 105.
constexpr LONG kCodeResetSecond = 105, kCodeResetFirst = 106;
constexpr LONG kCodeOsdInfo = 107;
// TestPattern only notes these in the record and sends nothing to the panel, and it does so only
// where offersStoredPatterns() holds.
constexpr LONG kStoredPatterns[] = {10, 12, 14, 95};
// These get E_NOTIMPL where stored patterns are not offered and E_INVALIDARG where they are, so no
// generation accepts them.
constexpr LONG kRefusedPatterns[] = {9, 11, 13};

constexpr DWORD kApplyIdleWaitMs2 = 20000;
constexpr DWORD kCustomPatternPauseMs = 250;
constexpr DWORD kResetPauseMs = 3000;
constexpr LONG kLogSource = 2;

// Takes the array by reference so that N is deduced from the list; a pattern added to a list needs
// no count changed elsewhere.
template <std::size_t N>
bool OneOf(LONG v, const LONG (&list)[N]) {
  for (LONG x : list)
    if (x == v) return true;
  return false;
}

// Sets or clears one flag bit and leaves the others as they are. With flags 0x05 and bit 0x04, off
// gives 0x01 and on gives 0x05 again. The cast is needed because the bit operators work in int.
void SetFlag(SHORT& flags, SHORT bit, bool on) { flags = static_cast<SHORT>(on ? (flags | bit) : (flags & ~bit)); }

// Builds and sends one frame that carries a data byte along with the code, where SendPlainCode
// sends the code alone. The result is that of the send.
LONG SendValue(panelio::VXPdpApi& api, BYTE index, LONG codeIndex, BYTE value, LONG mode) {
  panelio::PanelFrame frame;
  api.buildValueFrame(index, frame, codeIndex, value);
  return api.sendFrame(frame, mode);
}

}  // namespace

// ---- generation 1 ----

CVQControlImplementation1::CVQControlImplementation1(const Environment& env, ControlEvents* events)
    : CVQControlImplementationBase1(env, events, 1) {}

CVQControlImplementation1::~CVQControlImplementation1() {
  // The workers and the monitor's threads call this object's overrides:
  // they end before any part of it goes.
  workers_.stopAll();
  // Comes after the workers are joined: the watch thread waits up to 10000 ms for running
  // apply-settings workers before it ends, and by now none is left to wait for.
  stopMonitoring();
}

// Without a monitor there is no port to send on, hence E_INVALIDARG. The local shared_ptr keeps
// the monitor alive for the length of the call, even if the object lets go of it meanwhile.
HRESULT CVQControlImplementation1::applySettings(LONG group, LONG index) {
  std::shared_ptr<VQPdpWatch1> m = monitor();
  return m ? ApplySettings1(workers_, *this, *m, group, index) : E_INVALIDARG;
}

// ---- generations 2 and 3 ----

template <class Base>
CVQControlImplementation23<Base>::CVQControlImplementation23(const typename Base::Environment& env,
                                                             ControlEvents* events, int generation)
    : Base(env, events, generation) {
  // The switch is read for the record only: the log stays off.
  this->store().GetCUParameter(kConfigurationSection, kRegLogging, DWORD{0});
  loggingOn = 0;
  reportText(kActionStart, 0, 0, 0, CComBSTR(u"Starting "));
}

template <class Base>
CVQControlImplementation23<Base>::~CVQControlImplementation23() {
  // The destructors of generations 2 and 3 have already stopped both by the time this body runs,
  // because their overrides are gone from here on. A further class derived from this one must do
  // the same in its own destructor.
  this->workers_.stopAll();
  this->stopMonitoring();
  // Has to come before the sink is released, since reportAction returns at once without a sink.
  reportAction(kActionDestroy, 0, 0, 0);
  actionSink.reset();
}

// An exception from the sink is swallowed, so a failing log can neither change the result of the
// command being logged nor escape from the destructor, where it would end the process.
template <class Base>
void CVQControlImplementation23<Base>::reportAction(LONG action, LONG group, LONG index, LONG result) {
  if (!loggingOn || !actionSink) return;
  try {
    actionSink->logAction(kLogSource, action, group, index, result);
  } catch (...) {
  }
}

template <class Base>
void CVQControlImplementation23<Base>::reportText(LONG action, LONG group, LONG index, LONG result,
                                                  const CComBSTR& text) {
  if (!loggingOn || !actionSink) return;
  try {
    actionSink->logActionText(kLogSource, action, group, index, result, text);
  } catch (...) {
  }
}

template <class Base>
LONG CVQControlImplementation23<Base>::sendCode(Api& api, BYTE index, LONG codeIndex) const {
  return SendPlainCode(api, index, codeIndex, plainMode());
}

// Common body of the on/off commands. Any non-zero state counts as on. The first lambda builds and
// sends the frame; the second brings the record into line by setting or clearing the flag and
// dropping the mask bits that the command makes out of date. withLead puts the lead in front of
// the frame, which has to be appended before the code.
template <class Base>
HRESULT CVQControlImplementation23<Base>::switchCommand(LONG group, LONG index, BYTE state, LONG boostMs,
                                                       LONG codeOn, LONG codeOff, SHORT flag, bool withLead) {
  const bool on = state != 0;
  const WORD clear = changedPanelBits();
  return this->runSetter(
      group, index, true, boostMs,
      [&](Api& api, BYTE i) {
        panelio::PanelFrame frame;
        if (withLead) api.appendLead(frame);
        api.buildCodeFrame(i, frame, on ? codeOn : codeOff);
        return api.sendFrame(frame, plainMode());
      },
      [&](Record& r) {
        SetFlag(r.flags, flag, on);
        // The complement is computed in int, so it is cut back to 16 bits. If clear is 0x0004, the
        // mask is ANDed with 0xFFFB and only that bit is lost.
        r.sourceMask &= static_cast<WORD>(~clear);
      });
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setPower(LONG group, LONG index, LONG state) {
  // The empty lambda makes withRecord a pure existence test. A command for all panels at once is
  // refused here; switching the whole wall goes panel by panel through setVideoWallPower.
  if (index == kAllPanels || !this->withRecord(group, index, [](Record&) {})) return E_INVALIDARG;
  // Done before the command is sent and whatever its result, so values read before the power
  // change are not taken as current afterwards.
  this->clearMaskBits(group, index, changedPanelBits());
  HRESULT hr = Base::setPower(group, index, state);
  reportAction(state != 0 ? kActionPowerOn : kActionPowerOff, group, index, hr);
  return hr;
}

// Sorts the command into groups. 4 to 8 go to the panel and are recorded only if the send returned
// 0. 10, 12, 14 and 95 are recorded without any port traffic, or answered with E_NOTIMPL. For
// example, 6 is sent, 12 is only stored, and 3 falls through to E_INVALIDARG.
template <class Base>
HRESULT CVQControlImplementation23<Base>::TestPattern(LONG group, LONG index, LONG command) {
  HRESULT hr = this->checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  // Comes before the command is examined, so a command that is refused further down has also
  // restarted active polling and delayed the panel's next poll.
  this->pollBoost(group, index, 3000);
  auto store = [command](Record& r) { r.pattern = command; };
  if (command >= 4 && command <= 8) {
    std::shared_ptr<Api> api = this->groupApi(group);
    if (!api) return E_INVALIDARG;
    const LONG r = api->cmdTestPattern(static_cast<BYTE>(index), command);
    if (r != 0) return r;
    this->updateRecords(group, index, store);
    return S_OK;
  }
  if (OneOf(command, kStoredPatterns)) {
    if (!offersStoredPatterns()) return E_NOTIMPL;
    this->updateRecords(group, index, store);
    return S_OK;
  }
  if (OneOf(command, kRefusedPatterns) && !offersStoredPatterns()) return E_NOTIMPL;
  return E_INVALIDARG;
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setMode(LONG group, LONG index, LONG command) {
  HRESULT hr = this->checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  // The mode change can alter what the panel reports as its status, so the status bit is dropped
  // before the base sends anything.
  this->clearMaskBits(group, index, kMaskPanelStatus);
  return Base::setMode(group, index, command);
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setFactoryMode(LONG group, LONG index, LONG command) {
  HRESULT hr = this->checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  this->clearMaskBits(group, index, kMaskPanelStatus);
  hr = Base::setFactoryMode(group, index, command);
  // Command 19 is logged under an action code of its own; the other commands share one.
  reportAction(command == 19 ? kActionFactoryMode19 : kActionFactoryMode, group, index, hr);
  return hr;
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setMultiScale(LONG group, LONG index, BYTE width, BYTE height,
                                                        BYTE position, BYTE msgroup, LONG source) {
  // Only a valid single panel has its status bit dropped here. A call for all panels, or one with
  // a bad address, goes on to the base unchanged, and the base decides the result.
  if (index != kAllPanels && this->checkPanelAddress(group, index) == S_OK)
    this->clearMaskBits(group, index, kMaskPanelStatus);
  return Base::setMultiScale(group, index, width, height, position, msgroup, source);
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setState(LONG group, LONG index, LONG state, LONG* code) {
  // The base writes to a local because the caller may pass a null pointer, while the log needs the
  // code in either case. It starts at 0, so a request that changes nothing logs nothing.
  LONG c = kResultNone;
  HRESULT hr = Base::setState(group, index, state, &c);
  if (code) *code = c;
  if (const LONG action = StateActionCodeOf(c)) reportAction(action, group, index, hr);
  return hr;
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::failOpenPort(const CString& port) {
  reportAction(kActionPortFailure, 0, 0, S_OK);
  return Base::failOpenPort(port);
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setAutoPower(LONG group, LONG index, BYTE state) {
  return switchCommand(group, index, state, 1000, kCodeAutoPowerOn, kCodeAutoPowerOff, kFlagAutoPower);
}

template <class Base>
HRESULT CVQControlImplementation23<Base>::setVideoWallPower(BYTE state) {
  // The worker holds a reference to this object and calls its setPower and setState, so the
  // destructors must join it first. S_OK says only that the sequence has begun: switching on four
  // enabled panels takes at least 4 x 1000 ms plus 6500 ms before the first init request is made.
  return StartWallPower<Model>(this->workers_, *this, state != 0);
}

// Reads the picture settings that belong to the panel's current source, unless the mask says they
// are already known. The source is looked up first, as it decides which mask bit stands for the
// block.
template <class Base>
LONG CVQControlImplementation23<Base>::readPictureBlock(LONG group, BYTE index) {
  WORD bit = 0;
  this->withRecord(group, index, [&](Record& r) {
    // Each source index has its own bit: index 3 gives 1 << 3, which is 0x0008. A negative index
    // leaves the bit 0, as does a panel that is not found, and the method then returns 0 without
    // using the port.
    const int block = DA_CMD_NameTable::SourceIndex(r.source);
    bit = block >= 0 ? static_cast<WORD>(1u << block) : 0;
  });
  // A source without a picture block has nothing to read.
  if (bit == 0) return 0;
  auto read = this->readerOf(this, &CVQControlImplementation23::readStatusBlock, group);
  return this->readUnlessCached(group, index, bit, 1500, read, false);
}

// The member bodies are defined in this source file, so other sources can link only against the
// instantiations made here. A new base class needs a line of its own.
template class CVQControlImplementation23<CVQControlImplementationBase2>;
template class CVQControlImplementation23<CVQControlImplementationBase3>;

// ---- generation 2 ----

CVQControlImplementation2::CVQControlImplementation2(const Environment& env, ControlEvents* events)
    : CVQControlImplementation23(env, events, 2) {}

CVQControlImplementation2::~CVQControlImplementation2() {
  // The workers and the monitor's threads call this object's overrides:
  // they end before any part of it goes.
  workers_.stopAll();
  stopMonitoring();
}

// Sends the stored settings of one panel from a worker thread. S_OK means that the worker has
// begun, not that the panel has taken the settings. The call itself can block for the idle wait
// and then for the start of the worker.
HRESULT CVQControlImplementation2::applySettings(LONG group, LONG index) {
  if (index == kAllPanels) return E_INVALIDARG;
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  std::shared_ptr<VQPdpWatch2> m = monitor();
  std::shared_ptr<Api> api = m ? m->groupApi(group) : nullptr;
  std::shared_ptr<platform::Event> idle = m ? m->applyIdleEvent(group) : nullptr;
  auto record = std::make_shared<_OnePanelInfo2>();
  // The worker gets its own copy of the record, so it sends one consistent set of values even if a
  // client changes the panel meanwhile. The API and the event are held by shared_ptr for the same
  // span, independent of the monitor.
  if (!api || !idle || !withRecord(group, index, [&](Record& r) { *record = r; })) return E_INVALIDARG;

  // Panels of a group share one serial port, so this waits up to 20 seconds for a worker already
  // busy on the group.
  platform::WaitForSingleObject(*idle, kApplyIdleWaitMs2, clock());
  auto handshake = std::make_shared<StartHandshake>();
  bool started = workers_.start([this, handshake, api, idle, record, group, index] {
    // Cleared before the handshake, so that by the time the starter sees S_OK the group already
    // shows as busy.
    idle->Reset();
    if (!handshake->begin()) {
      // The starter has given up and reported E_FAIL, so nothing may be sent. The event has to be
      // set again, or the group would go on looking busy.
      idle->Set();
      return;
    }
    pollBoost(group, index, kApplyPollDelayMs);
    if (SendStoredSettings(*api, workers_, *record)) {
      // Reached only when the stored settings went through. The mask bits tell later reads that
      // the record matches the panel, so they must not be set after a failed send.
      const WORD bits = AppliedSourceMaskBits(record->source);
      // Changes the live record, not the worker's copy, and ORs the bits in so that those already
      // set there survive.
      withRecord(group, index, [bits](Record& r) { r.sourceMask |= bits; });
      const BYTE i = record->index;
      const SHORT flags = record->flags;
      // Each switch is sent in either position, because the panel may be on where the record says
      // off.
      sendCode(*api, i, (flags & kFlagAutoPower) ? kCodeAutoPowerOn : kCodeAutoPowerOff);
      sendCode(*api, i, (flags & kFlagAlwaysPower) ? kCodeAlwaysPowerOn : kCodeAlwaysPowerOff);
      sendCode(*api, i, (flags & kFlagGlobalOffset) ? kCodeGlobalOffsetOn : kCodeGlobalOffsetOff);
      SendValue(*api, i, kCodeWindowSize, record->extByte, plainMode());
    }
    // Set on the success and the failure path alike. The next call for this group waits on this
    // event, and so does the monitor when it stops.
    idle->Set();
  });
  // Only the worker clears the idle event, so there is nothing to restore when no thread was
  // started.
  if (!started) return E_FAIL;
  return handshake->await(kApplyStartWaitMs, clock()) ? S_OK : E_FAIL;
}

HRESULT CVQControlImplementation2::Reset(LONG group, LONG index) {
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  // A reset can change the reported status, so the known one is given up before the command goes
  // out.
  clearMaskBits(group, index, kMaskPanelStatus);
  hr = CVQControlImplementationBase2::Reset(group, index);
  reportAction(kActionReset, group, index, hr);
  return hr;
}

HRESULT CVQControlImplementation2::setSerialNumber(LONG group, LONG index, const ByteArrayArgument& sn) {
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  // Accepts only a one-dimensional array of bytes. A longer array is allowed and its surplus
  // ignored; a shorter one is refused, since the copy below reads a fixed number of bytes.
  if (sn.variantType != (VT_ARRAY | VT_UI1) || sn.dimensions != 1 ||
      sn.elements.size() < panelio::kSerialNumberBytes)
    return E_INVALIDARG;
  BYTE serial[panelio::kSerialNumberBytes];
  std::copy(sn.elements.begin(), sn.elements.begin() + panelio::kSerialNumberBytes, serial);
  pollBoost(group, index, 2000);
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  const LONG r = api->writeSerialNumber(static_cast<BYTE>(index), serial);
  // The record keeps the first 10 bytes, and only once the panel has taken the number.
  // kSerialNumberBytes must therefore not drop below 10.
  if (r == 0) updateRecords(group, index, [&](Record& rec) { std::copy(serial, serial + 10, rec.ext10); });
  if (serverModeNow() == 1) clearMaskBits(group, index, kMaskSerialNumber);
  return r;
}

// Reader handed to the cached reads. It stores into the record instead of returning the bytes, and
// only on success, so a failed query leaves the last known number in place.
LONG CVQControlImplementation2::readSerialNumber(Api& api, LONG group, BYTE index) {
  BYTE serial[panelio::kSerialNumberBytes];
  const LONG r = api.querySerialNumber(index, serial);
  if (r == 0) withRecord(group, index, [&](Record& rec) { std::copy(serial, serial + 10, rec.ext10); });
  return r;
}

// Works as readSerialNumber does, for the first 9 status bytes; kPanelStatusBytes must not be
// smaller than that.
LONG CVQControlImplementation2::readPanelStatus(Api& api, LONG group, BYTE index) {
  BYTE status[panelio::kPanelStatusBytes];
  const LONG r = api.queryPanelStatus(index, status);
  if (r == 0) withRecord(group, index, [&](Record& rec) { std::copy(status, status + 9, rec.ext9); });
  return r;
}

HRESULT CVQControlImplementation2::getSerialNumber(LONG group, LONG index, std::vector<BYTE>& sn) {
  HRESULT hr = cachedRead(group, index, kMaskSerialNumber, 4000,
                          readerOf(this, &CVQControlImplementation2::readSerialNumber, group));
  // The answer is taken from the record whether the panel was asked just now or the value was
  // already known. On failure the caller's vector is left as it was.
  if (hr == S_OK) withRecord(group, index, [&](Record& r) { sn.assign(r.ext10, r.ext10 + 10); });
  return hr;
}

HRESULT CVQControlImplementation2::getPanelStatus(LONG group, LONG index, std::vector<BYTE>& ps) {
  HRESULT hr = cachedRead(group, index, kMaskPanelStatus, 4000,
                          readerOf(this, &CVQControlImplementation2::readPanelStatus, group));
  if (hr == S_OK) withRecord(group, index, [&](Record& r) { ps.assign(r.ext9, r.ext9 + 9); });
  return hr;
}

HRESULT CVQControlImplementation2::setAlwaysPower(LONG group, LONG index, BYTE state) {
  return switchCommand(group, index, state, 1000, kCodeAlwaysPowerOn, kCodeAlwaysPowerOff, kFlagAlwaysPower);
}

// The next poll is held back for 2000 ms here, against 1000 ms for the two power switches.
HRESULT CVQControlImplementation2::setGlobalOffset(LONG group, LONG index, BYTE state) {
  return switchCommand(group, index, state, 2000, kCodeGlobalOffsetOn, kCodeGlobalOffsetOff, kFlagGlobalOffset);
}

HRESULT CVQControlImplementation2::setVideoWindowSize(LONG group, LONG index, BYTE size) {
  return runSetter(
      group, index, true, 2000, [&](Api& a, BYTE i) { return SendValue(a, i, kCodeWindowSize, size, plainMode()); },
      [size](Record& r) { r.extByte = size; });
}

// Asks the panel on each call and does not consult the mask. The caller must pass a valid pointer:
// it is set to 0 once the address has passed and stays 0 if the query fails.
HRESULT CVQControlImplementation2::getVideoWindowSize(LONG group, LONG index, BYTE* size) {
  if (index == kAllPanels) return E_INVALIDARG;
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  *size = 0;
  pollBoost(group, index, 2000);
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  BYTE value = 0;
  const LONG r = api->queryWindowSize(static_cast<BYTE>(index), value);
  if (r != 0) return r;
  // The record follows the panel, so a later applySettings sends the size last read.
  withRecord(group, index, [value](Record& rec) { rec.extByte = value; });
  *size = value;
  return S_OK;
}

HRESULT CVQControlImplementation2::setPositionMove(LONG group, LONG index, LONG command) {
  // The command is itself the code index, so the range test 88 to 92 is what keeps other codes
  // from being sent by this road. It is passed to runSetter as the validity of the argument. No
  // record update is given, as a move leaves no value to store.
  return runSetter(group, index, command >= kCodeFirstPositionMove && command <= kCodeLastPositionMove, 2000,
                   [command](Api& a, BYTE i) { return a.cmdMode(i, command); }, nullptr);
}

// Selects base pattern 7 and then sends the colour one byte at a time, lowest first. The four
// pauses of 250 ms hold the caller for at least a second per panel.
HRESULT CVQControlImplementation2::TestPatternCustom(LONG group, LONG index, LONG pattern) {
  return runSetter(
      group, index, true, 2000,
      [&](Api& a, BYTE i) {
        a.cmdTestPattern(i, kCustomPatternBase);
        LONG r = 0;
        for (int b = 0; b < 3; ++b) {
          clock().Sleep(kCustomPatternPauseMs);
          // For pattern 0x00332211 the loop sends 0x11 with code 96, 0x22 with 97 and 0x33 with
          // 98. The top byte is not sent. The cast to DWORD keeps the shift free of sign
          // extension.
          r = SendValue(a, i, kCodeCustomColour + b, static_cast<BYTE>(DWORD(pattern) >> (8 * b)), plainMode());
        }
        clock().Sleep(kCustomPatternPauseMs);
        return r;
      },
      [pattern](Record& r) { r.extColor = static_cast<DWORD>(pattern); });
}

HRESULT CVQControlImplementation2::getFullPanelInfo(LONG group, LONG index, std::vector<BYTE>& opi) {
  if (index == kAllPanels) return E_INVALIDARG;
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  using Self = CVQControlImplementation2;
  // The reads are held as functions so that none runs before its turn and the loop can stop at the
  // first one that fails. Each fills the record, from which the blob is written at the end.
  const std::function<LONG()> steps[] = {
      [&] { return readUnlessCached(group, index, kMaskSerialNumber, 4000,
                                    readerOf(this, &Self::readSerialNumber, group)); },
      [&] { return readUnlessCached(group, index, kMaskPanelStatus, 4000,
                                    readerOf(this, &Self::readPanelStatus, group)); },
      [&] { return readPictureBlock(group, static_cast<BYTE>(index)); },
      [&] { return readUnlessCached(group, index, kMaskTracking, 1500, readerOf(this, &Self::readTracking, group)); },
      [&] { return readUnlessCached(group, index, kMaskFirmware, 1500, readerOf(this, &Self::readFirmware, group)); },
  };
  // A non-zero result goes straight to the caller and leaves opi untouched. A source without a
  // picture block returns 0 and so does not end the sequence.
  for (const auto& step : steps)
    if (const LONG r = step()) return r;
  withRecord(group, index, [&](Record& r) { hr = r.WritePanelBlob(opi); });
  return hr;
}

// ---- generation 3 ----

CVQControlImplementation3::CVQControlImplementation3(const Environment& env, ControlEvents* events)
    : CVQControlImplementation23(env, events, 3) {}

CVQControlImplementation3::~CVQControlImplementation3() {
  // The workers and the monitor's threads call this object's overrides:
  // they end before any part of it goes.
  workers_.stopAll();
  stopMonitoring();
}

// The reset takes two commands with a 3000 ms pause between them, during which the caller is
// blocked. The result returned and logged is that of the second.
HRESULT CVQControlImplementation3::Reset(LONG group, LONG index) {
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  const BYTE i = static_cast<BYTE>(index);
  pollBoost(group, index, 5000);
  sendCode(*api, i, kCodeResetFirst);
  clock().Sleep(kResetPauseMs);
  // The pause has used up part of the first delay, so the panel is given more time before the
  // monitor polls it again.
  pollBoost(group, index, 5000);
  const LONG r = sendCode(*api, i, kCodeResetSecond);
  reportAction(kActionReset, group, index, r);
  return r;
}

HRESULT CVQControlImplementation3::setTx(LONG group, LONG index, BYTE state) {
  return switchCommand(group, index, state, 500, kCodeTransmitterOn, kCodeTransmitterOff, kFlagTransmitter);
}

HRESULT CVQControlImplementation3::setAPL(LONG group, LONG index, BYTE state) {
  // APL and studio mode frames go out with the lead in front, unlike the transmitter switch.
  return switchCommand(group, index, state, 3000, kCodeAplOn, kCodeAplOff, kFlagApl, true);
}

HRESULT CVQControlImplementation3::setStudioMode(LONG group, LONG index, BYTE state) {
  return switchCommand(group, index, state, 3000, kCodeStudioOn, kCodeStudioOff, kFlagStudioMode, true);
}

HRESULT CVQControlImplementation3::osdInfo(LONG group, LONG index) {
  return runSetter(group, index, true, 3000, [this](Api& a, BYTE i) { return sendCode(a, i, kCodeOsdInfo); },
                   nullptr);
}

// Switches the panel's transmitter on for the length of one read. It is switched off again even
// when the read failed, and the caller gets the result of the read, not of the switching.
LONG CVQControlImplementation3::framedRead(Api& api, BYTE index, const std::function<LONG(Api&, BYTE)>& read) {
  sendCode(api, index, kCodeTransmitterOn);
  const LONG r = read(api, index);
  sendCode(api, index, kCodeTransmitterOff);
  return r;
}

// Unlike generation 2, a failed read does not end the sequence: the blob is written from whatever
// the record holds, so it may contain older values.
HRESULT CVQControlImplementation3::getFullPanelInfo(LONG group, LONG index, std::vector<BYTE>& opi) {
  if (index == kAllPanels) return E_INVALIDARG;
  HRESULT hr = checkPanelAddress(group, index);
  if (hr != S_OK) return hr;
  std::shared_ptr<Api> api = groupApi(group);
  if (!api) return E_INVALIDARG;
  const BYTE i = static_cast<BYTE>(index);
  bool pc = false;
  // The source is noted before any traffic, because tracking is read only for a panel showing the
  // PC source.
  withRecord(group, index, [&](Record& r) { pc = r.source == kSourcePc; });
  // One on/off pair encloses all the reads. There must be no return between here and the matching
  // off command, or the panel's transmitter would stay on.
  sendCode(*api, i, kCodeTransmitterOn);
  readPictureBlock(group, i);
  using Self = CVQControlImplementation3;
  if (pc) readUnlessCached(group, index, kMaskTracking, 1500, readerOf(this, &Self::readTracking, group), false);
  readUnlessCached(group, index, kMaskFirmware, 1500, readerOf(this, &Self::readFirmware, group), false);
  sendCode(*api, i, kCodeTransmitterOff);
  withRecord(group, index, [&](Record& r) { hr = r.WritePanelBlob(opi); });
  return hr;
}

}  // namespace control
