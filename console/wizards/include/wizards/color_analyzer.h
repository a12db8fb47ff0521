#pragma once
// The colour analyser client: creates and starts the outside analyser
// server, subscribes a CCaEvent sink to its event interface, configures and
// calibrates the probe and takes measurements (luminance Lv, CIE x and y).
// The server's interfaces are dual; the client calls their methods by
// vtable slot, which the COM layer maps to dispatch ids through each
// interface's type description.
#include "platform/com/connpt.h"
#include "platform/cstring.h"

inline constexpr CLSID CLSID_ColorAnalyzer = vw::com::guid("{006b0650-af9a-4ee1-b18f-b5740004d7ce}");
inline constexpr IID IID_CaApplication = vw::com::guid("{db87a8f6-faf3-433a-b7f3-31bb4d759361}");
inline constexpr IID IID_CaProbes = vw::com::guid("{5415c7c6-d982-46ee-ba22-fb6dc1ad5de0}");
inline constexpr IID IID_CaMeasure = vw::com::guid("{a930f0db-f79a-467a-8479-f8369b063b8d}");
inline constexpr IID IID_CaLookup = vw::com::guid("{3ee4760c-b9f3-47b1-953f-f5a2f83ff688}");
inline constexpr IID IID_CaResult = vw::com::guid("{b2fdd51e-cba7-45ce-af0a-dd962e46b74f}");
inline constexpr IID IID_CaEvents = vw::com::guid("{f7663750-5900-45eb-905f-78c5d5378481}");

// What the white-balance adjustment needs of a meter (the analyser, or a
// model in tests).
class IColorMeter {
 public:
  virtual ~IColorMeter() = default;
  // 0 when the calibration was made, 1 when not connected, else the failure.
  virtual HRESULT calibrate() = 0;
  // 0 with the values, 1 when not connected, else the failure.
  virtual HRESULT measure(float& Lv, float& x, float& y) = 0;
};

class CColorAnalyzer;

// The analyser's event sink: one event, ExeCalZero (dispatch id 1), which
// goes to the owner's notification.
class CCaEvent final : public IDispatch {
 public:
  explicit CCaEvent(CColorAnalyzer* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* n) override { return n ? (*n = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override;
  // The owner goes before the server lets go of the sink.
  void Detach() { owner_ = nullptr; }

  static constexpr DISPID kExeCalZero = 1;

 private:
  ~CCaEvent() = default;
  CColorAnalyzer* owner_;
  std::atomic<ULONG> refs_{1};
};

class CColorAnalyzer : public IColorMeter {
 public:
  CColorAnalyzer() = default;
  ~CColorAnalyzer() override;
  CColorAnalyzer(const CColorAnalyzer&) = delete;
  CColorAnalyzer& operator=(const CColorAnalyzer&) = delete;

  // 0 on success; non-zero with the error text set.
  LONG connect();
  HRESULT calibrate() override;
  HRESULT measure(float& Lv, float& x, float& y) override;
  LONG disconnect();
  // The event notification: accepted and ignored.
  virtual void OnEvent(DISPID id) {}

  bool IsConnected() const { return m_connected; }
  const CString& ErrorText() const { return m_error; }
  // A sink that cannot be made (tests): connect then fails.
  void FailSinkAllocationForTest() { failSink_ = true; }

 private:
  // Sets the error text of a failed COM call.
  void SetComError(HRESULT hr);
  void ReleaseAll();

  CString m_error;
  CComPtr<IDispatch> m_app;       // {db87a8f6-...}
  CComPtr<IDispatch> m_probes;    // {5415c7c6-...}
  CComPtr<IDispatch> m_measure;   // {a930f0db-...}
  CComPtr<IDispatch> m_lookup;    // {3ee4760c-...}
  CComPtr<IDispatch> m_result;    // {b2fdd51e-...}
  CComPtr<IDispatch> m_setting;
  CComPtr<IConnectionPoint> m_point;
  DWORD m_cookie = 0;
  CComPtr<CCaEvent> m_sink;
  bool m_connected = false;
  bool failSink_ = false;
};
