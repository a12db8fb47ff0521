#pragma once
// The control implementations of the three panel generations: what each
// changes against the shared template (control/control_implementation.h).
//
// Generation 1 is the template with its apply-settings worker.  Generations
// 2 and 3 share CVQControlImplementation23: the action log, the power, mode,
// factory-mode, multi-screen and test-pattern overrides, and the extra
// operations (serial number, auto and always power, panel status, global
// offset, video window size, position move, custom test pattern), which a
// generation that does not offer them answers with E_NOTIMPL.  Generation 2
// caches panel status and serial number in the record and re-sends more
// settings; generation 3 switches a panel's transmitter on around every
// query and adds setTx, setAPL, setStudioMode and osdInfo.
#include <memory>
#include <vector>

#include "control/control_implementation.h"
#include "panelio/pdp_api.h"
#include "platform/com/oaidl.h"
#include "platform/winerror.h"
#include "wallmodel/panels_info.h"

namespace control {

// Flag-word bits of the generation-2/3 records.
constexpr SHORT kFlagAutoPower = 0x0004;
constexpr SHORT kFlagAlwaysPower = 0x0008;
constexpr SHORT kFlagGlobalOffset = 0x0010;
constexpr SHORT kFlagStudioMode = 0x0020;
constexpr SHORT kFlagApl = 0x0040;
constexpr SHORT kFlagTransmitter = 0x0080;

// Action-log codes.
enum ActionCode : LONG {
  kActionStart = 1,
  kActionDestroy = 2,
  kActionPowerOn = 3,
  kActionPowerOff = 4,
  kActionReset = 10,
  kActionFactoryMode19 = 11,
  kActionFactoryMode = 12,
  kActionPortFailure = 13,
};

// Where the action log goes.  Nothing in the service attaches one, so the
// log stays silent; the two calls are all a sink has to offer.
class ActionLogSink {
 public:
  virtual ~ActionLogSink() = default;
  virtual void logAction(LONG source, LONG action, LONG group, LONG index, LONG result) = 0;
  virtual void logActionText(LONG source, LONG action, LONG group, LONG index, LONG result,
                             const CComBSTR& text) = 0;
};

// What the COM layer finds in the VARIANT of setSerialNumber.
struct ByteArrayArgument {
  VARTYPE variantType = VT_EMPTY;  // the VARIANT's type word; VT_ARRAY | VT_UI1 expected
  UINT dimensions = 0;   // of its SAFEARRAY; 1 expected
  std::vector<BYTE> elements;
};

using CVQControlImplementationBase1 =
    CVQControlImplementation<VQPdpWatch1, _PanelsInfo1, _OnePanelInfo1, panelio::VXPdpApi1>;
using CVQControlImplementationBase2 =
    CVQControlImplementation<VQPdpWatch2, _PanelsInfo2, _OnePanelInfo2, panelio::VXPdpApi2>;
using CVQControlImplementationBase3 =
    CVQControlImplementation<VQPdpWatch3, _PanelsInfo3, _OnePanelInfo3, panelio::VXPdpApi3>;

extern template class CVQControlImplementation<VQPdpWatch1, _PanelsInfo1, _OnePanelInfo1, panelio::VXPdpApi1>;
extern template class CVQControlImplementation<VQPdpWatch2, _PanelsInfo2, _OnePanelInfo2, panelio::VXPdpApi2>;
extern template class CVQControlImplementation<VQPdpWatch3, _PanelsInfo3, _OnePanelInfo3, panelio::VXPdpApi3>;

class CVQControlImplementation1 : public CVQControlImplementationBase1 {
 public:
  CVQControlImplementation1(const Environment& env, ControlEvents* events);
  ~CVQControlImplementation1() override;

  // Starts the apply-settings worker for the panel.
  HRESULT applySettings(LONG group, LONG index) override;
};

// What generations 2 and 3 share.
template <class Base>
class CVQControlImplementation23 : public Base {
 public:
  using Api = typename Base::ApiType;
  using Record = typename Base::RecordType;
  using Model = typename Base::ModelType;

  CVQControlImplementation23(const typename Base::Environment& env, ControlEvents* events, int generation);
  ~CVQControlImplementation23() override;

  HRESULT setPower(LONG group, LONG index, LONG state) override;
  HRESULT TestPattern(LONG group, LONG index, LONG command) override;
  HRESULT setMode(LONG group, LONG index, LONG command) override;
  HRESULT setFactoryMode(LONG group, LONG index, LONG command) override;
  HRESULT setMultiScale(LONG group, LONG index, BYTE width, BYTE height, BYTE position, BYTE msgroup,
                        LONG source) override;
  using Base::setState;
  HRESULT setState(LONG group, LONG index, LONG state, LONG* code) override;
  HRESULT failOpenPort(const CString& port) override;

  // The extra operations; E_NOTIMPL unless the generation offers them
  // (both offer setAutoPower).
  virtual HRESULT setSerialNumber(LONG, LONG, const ByteArrayArgument&) { return E_NOTIMPL; }
  virtual HRESULT getSerialNumber(LONG, LONG, std::vector<BYTE>&) { return E_NOTIMPL; }
  virtual HRESULT setAutoPower(LONG group, LONG index, BYTE state);
  virtual HRESULT setAlwaysPower(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT getPanelStatus(LONG, LONG, std::vector<BYTE>&) { return E_NOTIMPL; }
  virtual HRESULT setGlobalOffset(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setVideoWindowSize(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT getVideoWindowSize(LONG, LONG, BYTE*) { return E_NOTIMPL; }
  virtual HRESULT setPositionMove(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT TestPatternCustom(LONG, LONG, LONG) { return E_NOTIMPL; }

  // Switches every enabled panel of the wall on or off, one a second, on a
  // worker; S_OK once the worker runs.
  HRESULT setVideoWallPower(BYTE state);

 protected:
  // The send mode of the generation's plain commands (1 or 7).
  virtual LONG plainMode() const = 0;
  // The sourceMask bits a command that changes the panel clears (generation
  // 2: the panel status).
  virtual WORD changedPanelBits() const = 0;
  // Whether test patterns 10, 12, 14 and 95 are kept without a send
  // (generation 2) or not offered (generation 3).
  virtual bool offersStoredPatterns() const = 0;

  // Sends the command at `codeIndex` (mode of the generation).
  LONG sendCode(Api& api, BYTE index, LONG codeIndex) const;
  // A command with an on and an off code that sets or clears a flag bit.
  HRESULT switchCommand(LONG group, LONG index, BYTE state, LONG boostMs, LONG codeOn, LONG codeOff, SHORT flag,
                        bool withLead = false);
  // The picture block of the current source, read when its bit is clear.
  LONG readPictureBlock(LONG group, BYTE index);

  void reportAction(LONG action, LONG group, LONG index, LONG result);
  void reportText(LONG action, LONG group, LONG index, LONG result, const CComBSTR& text);

  std::shared_ptr<ActionLogSink> actionSink;
  LONG loggingOn = 0;
};

extern template class CVQControlImplementation23<CVQControlImplementationBase2>;
extern template class CVQControlImplementation23<CVQControlImplementationBase3>;

class CVQControlImplementation2 : public CVQControlImplementation23<CVQControlImplementationBase2> {
 public:
  CVQControlImplementation2(const Environment& env, ControlEvents* events);
  ~CVQControlImplementation2() override;

  HRESULT applySettings(LONG group, LONG index) override;
  HRESULT Reset(LONG group, LONG index) override;

  HRESULT setSerialNumber(LONG group, LONG index, const ByteArrayArgument& sn) override;
  HRESULT getSerialNumber(LONG group, LONG index, std::vector<BYTE>& sn) override;
  HRESULT setAlwaysPower(LONG group, LONG index, BYTE state) override;
  HRESULT getPanelStatus(LONG group, LONG index, std::vector<BYTE>& ps) override;
  HRESULT setGlobalOffset(LONG group, LONG index, BYTE state) override;
  HRESULT setVideoWindowSize(LONG group, LONG index, BYTE size) override;
  HRESULT getVideoWindowSize(LONG group, LONG index, BYTE* size) override;
  HRESULT setPositionMove(LONG group, LONG index, LONG command) override;
  HRESULT TestPatternCustom(LONG group, LONG index, LONG pattern) override;
  // Serial number, panel status, picture block, tracking and firmware as
  // far as the record does not hold them, then the record blob; the first
  // failed read is returned.
  HRESULT getFullPanelInfo(LONG group, LONG index, std::vector<BYTE>& opi);

 protected:
  LONG plainMode() const override { return 1; }
  WORD changedPanelBits() const override { return kMaskPanelStatus; }
  bool offersStoredPatterns() const override { return true; }

 private:
  LONG readSerialNumber(Api& api, LONG group, BYTE index);
  LONG readPanelStatus(Api& api, LONG group, BYTE index);
};

class CVQControlImplementation3 : public CVQControlImplementation23<CVQControlImplementationBase3> {
 public:
  CVQControlImplementation3(const Environment& env, ControlEvents* events);
  ~CVQControlImplementation3() override;

  // Two resets 3000 ms apart; the second one's result counts.
  HRESULT Reset(LONG group, LONG index) override;
  HRESULT setTx(LONG group, LONG index, BYTE state);
  HRESULT setAPL(LONG group, LONG index, BYTE state);
  HRESULT setStudioMode(LONG group, LONG index, BYTE state);
  HRESULT osdInfo(LONG group, LONG index);
  // With the transmitter on: picture block, tracking (source PC only) and
  // firmware as far as the record does not hold them, failures passed over;
  // then the record blob.
  HRESULT getFullPanelInfo(LONG group, LONG index, std::vector<BYTE>& opi);

 protected:
  LONG plainMode() const override { return 7; }
  WORD changedPanelBits() const override { return 0; }
  bool offersStoredPatterns() const override { return false; }
  LONG framedRead(Api& api, BYTE index, const std::function<LONG(Api&, BYTE)>& read) override;
};

}  // namespace control
