// The stored-settings sequence and generation 1's apply-settings worker.
#include "control/apply_settings.h"

#include "platform/winerror.h"

namespace control {

namespace {

constexpr LONG kSourceDvi = 24;
constexpr LONG kSourcePc = 25;
constexpr LONG kSourceDtv = 26;
constexpr LONG kSourceDvd = 27;
constexpr LONG kSourceVideo = 29;
constexpr LONG kFirstTrackingCode = 74;
// Bit 8 lies clear of the low bits, which AppliedSourceMaskBits() gives to the picture blocks.
constexpr WORD kTrackingReadBit = 0x0100;

// Sends codes first..last with the block bytes from `firstByte` on.
void SendPictureRun(panelio::VXPdpApi& api, BYTE index, const BYTE* block, LONG first, LONG last, int firstByte) {
  // The byte follows the code: with first 35 and firstByte 5, code 36 sends block[6] and code 44
  // sends block[14].
  for (LONG code = first; code <= last; ++code) api.cmdPictureValue(index, code, block[firstByte + (code - first)]);
}

}  // namespace

// Block 2 gives 0x0104. A source without a block (negative index) gives 0x0100 alone, which also
// keeps the shift count from going negative.
WORD AppliedSourceMaskBits(LONG source) {
  const int block = DA_CMD_NameTable::SourceIndex(source);
  return static_cast<WORD>(kTrackingReadBit | (block >= 0 ? (1u << block) : 0u));
}

bool SendStoredSettings(panelio::VXPdpApi& api, WorkerThreads& workers, const _OnePanelInfo1& r) {
  const BYTE index = r.index;
  const LONG source = r.source;
  api.cmdMultiScale(index, r.multiscaleCols, r.multiscaleRows, r.multiscaleIndex, source);
  // A stop during the pause ends the sequence here, so the caller gets false and must not mark the
  // settings as applied.
  if (!workers.pause(kApplyMultiScalePauseMs)) return false;
  api.cmdTestPattern(index, r.pattern);
  if (source == kSourcePc)
    for (int i = 0; i < wallmodel::kTrackingBytes; ++i) api.cmdTrackingValue(index, kFirstTrackingCode + i, r.tracking[i]);
  if (const BYTE* block = r.SourceBlock(source)) {
    if (source == kSourcePc || source == kSourceDtv) {
      api.cmdPictureValue(index, 45, block[15]);
      SendPictureRun(api, index, block, 45, 50, 15);
    }
    // Graphics sources take codes 30..44 from bytes 0..14. Video sources take 51..65 from the same
    // bytes, then 66..73 from bytes 21..28, 23 values in all.
    if (source >= kSourceDvi && source <= kSourceDtv) {
      SendPictureRun(api, index, block, 30, 34, 0);
      SendPictureRun(api, index, block, 35, 44, 5);
    } else if (source >= kSourceDvd && source <= kSourceVideo) {
      SendPictureRun(api, index, block, 51, 55, 0);
      SendPictureRun(api, index, block, 56, 65, 5);
      SendPictureRun(api, index, block, 66, 73, 21);
    }
  }
  api.cmdMode(index, r.mode);
  return true;
}

// S_OK says only that the worker has begun; the commands go out afterwards and their outcome is
// not reported here.
HRESULT ApplySettings1(WorkerThreads& workers, ControlOwner<_PanelsInfo1>& owner, const VQPdpWatch1& monitor,
                       LONG group, LONG index) {
  std::shared_ptr<panelio::VXPdpApi1> api = monitor.groupApi(group);
  std::shared_ptr<platform::Event> idle = monitor.applyIdleEvent(group);
  if (!api || !idle) return E_INVALIDARG;
  // The worker's own copy of the record: the model may change while it runs.
  auto record = std::make_shared<_OnePanelInfo1>();
  bool found = false;
  owner.withModel([&](_PanelsInfo1& m) {
    if (const _OnePanelInfo1* r = m.FindPanel(static_cast<WORD>(group), index)) {
      *record = *r;
      found = true;
    }
  });
  if (!found) return E_INVALIDARG;

  platform::WaitForSingleObject(*idle, kApplyIdleWaitMs1, workers.clock());
  auto handshake = std::make_shared<StartHandshake>();
  bool started = workers.start([handshake, api, idle, record, &workers, &owner, group, index] {
    // Reset comes before begin(), so once await() lets the caller go, the event already reads busy
    // for the next call. Every way out of the worker sets it again.
    idle->Reset();
    if (!handshake->begin()) {
      idle->Set();
      return;
    }
    owner.pollBoost(group, index, kApplyPollDelayMs);
    if (SendStoredSettings(*api, workers, *record)) {
      // The bits are set only after the full sequence, and the panel is looked up again because
      // the model may have changed meanwhile.
      const WORD bits = AppliedSourceMaskBits(record->source);
      owner.withModel([&](_PanelsInfo1& m) {
        if (_OnePanelInfo1* r = m.FindPanel(static_cast<WORD>(group), index)) r->sourceMask |= bits;
      });
    }
    idle->Set();
  });
  if (!started) return E_FAIL;
  return handshake->await(kApplyStartWaitMs, workers.clock()) ? S_OK : E_FAIL;
}

}  // namespace control
