#pragma once
// IPanelControl: the calls the console makes on the attached configuration's
// control object.  The connection adapts the service's proxy to it; tests
// give a fake.  Every call has a default of E_NOTIMPL so that a fake answers
// only what it is asked.  It is an IClientService too, so the document's
// upload and port check reach the same object.
#include <functional>

#include "platform/com/oaidl.h"
#include "wallconsole/client_doc.h"

class CControlEventSink;

class IPanelControl : public IClientService {
 public:
  HRESULT queryComPorts(std::vector<CString>&) override { return E_NOTIMPL; }
  HRESULT loadConfiguration(const CString&) override { return E_NOTIMPL; }
  HRESULT saveConfiguration(CString&) override { return E_NOTIMPL; }
  HRESULT setTitle(const CString&) override { return E_NOTIMPL; }
  virtual HRESULT getTitle(CString&) { return E_NOTIMPL; }
  virtual HRESULT getID(LONG*) { return E_NOTIMPL; }
  // The sink on the control object's event interface; the cookie undoes it.
  virtual HRESULT Advise(CControlEventSink*, DWORD* cookie) { return E_NOTIMPL; }
  virtual HRESULT Unadvise(DWORD cookie) { return E_NOTIMPL; }
  // `lost` runs once, on any thread, when the connection that carries the
  // control object ends (the service has gone); never once the object is
  // released.  An object reached without a connection never calls it.
  virtual void WatchConnection(std::function<void()> lost) {}

  // The check after every call: the connection installs its own, which
  // reports access denied and lets go of a lost server.  TRUE: go on.
  BOOL CheckServiceResult(HRESULT hr) override { return check_ ? check_(hr) : TRUE; }
  void SetResultCheck(std::function<BOOL(HRESULT)> check) { check_ = std::move(check); }

  virtual HRESULT setPower(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setState(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT Reset(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT TrackingAuto(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT osdInfo(LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT TestPattern(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT TestPatternCustom(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT setMode(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT setFactoryMode(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT setPositionMove(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT setMultiScale(LONG, LONG, BYTE, BYTE, BYTE, BYTE, LONG) { return E_NOTIMPL; }
  // The synchronisation's forms of setMultiScale and setMode.
  virtual HRESULT setMultiScaleSync(LONG, LONG, BYTE, BYTE, BYTE, BYTE, LONG) { return E_NOTIMPL; }
  virtual HRESULT setModeSync(LONG, LONG, LONG) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlGraphicsUserMode(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlGraphicsWhiteBalance(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlGraphicsRGBYUV(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlVideoUserMode(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlVideoWhiteBalance(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setPictureControlVideoComponentCompositeData(LONG, LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setTrackingManual(LONG, LONG, LONG, signed char) { return E_NOTIMPL; }
  virtual HRESULT setAutoPower(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setTx(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setAPL(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setStudioMode(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setGlobalOffset(LONG, LONG, BYTE) { return E_NOTIMPL; }
  virtual HRESULT setVideoWindowSize(LONG, LONG, BYTE) { return E_NOTIMPL; }

  virtual HRESULT getPanelInfo(LONG, LONG, LONG* mode, LONG* source, LONG* powered, LONG* pattern) { return E_NOTIMPL; }
  // Byte arrays come back as VARIANTs that the caller clears; their type
  // and length are checked before anything is taken from them.
  virtual HRESULT getFullPanelInfo(LONG, LONG, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT getSerialNumber(LONG, LONG, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT getFirmWareVersion(LONG, LONG, VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT setSerialNumber(LONG, LONG, const VARIANT&) { return E_NOTIMPL; }

  // The service's own settings (the service settings dialog).
  virtual HRESULT getPortSettings(LONG* response, LONG* reading, LONG* maxReading) { return E_NOTIMPL; }
  virtual HRESULT setPortSettings(LONG response, LONG reading, LONG maxReading) { return E_NOTIMPL; }
  virtual HRESULT getMonitoringSettings(LONG* active, LONG* passive, LONG* deactivation, LONG* notResponding,
                                        LONG* busyInterval) { return E_NOTIMPL; }
  virtual HRESULT setMonitoringSettings(LONG active, LONG passive, LONG deactivation, LONG notResponding,
                                        LONG busyInterval) { return E_NOTIMPL; }
  virtual HRESULT getAntiBurnEnable(LONG* frequency) { return E_NOTIMPL; }
  virtual HRESULT setAntiBurnEnable(LONG frequency) { return E_NOTIMPL; }
  virtual HRESULT getServerMode(LONG* mode) { return E_NOTIMPL; }
  virtual HRESULT setServerMode(LONG mode) { return E_NOTIMPL; }
  virtual HRESULT getAntiBurnInterval(LONG* days) { return E_NOTIMPL; }
  virtual HRESULT setAntiBurnInterval(LONG days) { return E_NOTIMPL; }
  virtual HRESULT getGpiEventMap(CString& config, CString& defaultMap) { return E_NOTIMPL; }
  virtual HRESULT setGpiEventMap(const CString& config) { return E_NOTIMPL; }

  // The anti-burn wizard's completion, and whether it is due.
  virtual HRESULT setAntiBurnWizComplete() { return E_NOTIMPL; }
  virtual HRESULT isAntiBurnWizNeeded(LONG*) { return E_NOTIMPL; }

 private:
  std::function<BOOL(HRESULT)> check_;
};

// The bytes of a one-dimensional byte-array VARIANT (VT_ARRAY | VT_UI1);
// false for any other type or shape.
bool BytesOfVariant(const VARIANT& v, std::vector<BYTE>& out);
