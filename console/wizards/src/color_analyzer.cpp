// The colour analyser client.
#include "wizards/color_analyzer.h"

#include <new>

#include "platform/com/objbase.h"
#include "platform/text.h"

using vw::com::invoke_slot;

// ---- CCaEvent ----

HRESULT CCaEvent::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // One pointer answers for all three interfaces, as the events arrive through IDispatch::Invoke;
  // *ppv is already null when another interface is refused.
  if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_CaEvents) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

ULONG CCaEvent::Release() {
  const ULONG n = --refs_;
  // The count is held in n because refs_ is gone once the object has deleted itself.
  if (n == 0) delete this;
  return n;
}

HRESULT CCaEvent::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // The ids are set to DISPID_UNKNOWN before the name is looked at, so a refused lookup leaves no
  // stale ids behind. More than one name is refused: those after the first would name arguments,
  // and the event has none.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count != 1 || !names[0] || platform::wcsicmp16(names[0], u"ExeCalZero") != 0) return DISP_E_UNKNOWNNAME;
  ids[0] = kExeCalZero;
  return S_OK;
}

HRESULT CCaEvent::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) {
  if (id != kExeCalZero) return DISP_E_MEMBERNOTFOUND;
  if (dp && dp->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  // With owner_ empty the event is accepted and dropped, and the caller still gets S_OK.
  if (owner_) owner_->OnEvent(id);
  return S_OK;
}

// ---- CColorAnalyzer ----

CColorAnalyzer::~CColorAnalyzer() {
  // disconnect needs m_point and m_measure, so it runs before ReleaseAll drops them.
  disconnect();
  ReleaseAll();
}

void CColorAnalyzer::ReleaseAll() {
  // Releasing m_sink need not destroy the sink while the connection point holds a reference, so it
  // is detached from this object first.
  if (m_sink) m_sink->Detach();
  m_sink.Release();
  m_point.Release();
  m_setting.Release();
  m_result.Release();
  m_lookup.Release();
  m_measure.Release();
  m_probes.Release();
  m_app.Release();
}

void CColorAnalyzer::SetComError(HRESULT hr) {
  const std::u16string msg = platform::utf8_to_utf16(win_error_message(static_cast<std::uint32_t>(hr)));
  m_error.Format(u"HR:0x%08x\nMSG:%s", static_cast<unsigned>(hr), msg.c_str());
}

LONG CColorAnalyzer::connect() {
  if (m_connected) {
    m_error = u"Disconnect first!";
    return 1;
  }
  // Whatever an earlier failed attempt left behind goes first.
  ReleaseAll();
  m_cookie = 0;
  HRESULT hr = S_OK;
  // Each step stops the connect with its failure; a missing object is
  // E_POINTER, as a call through an empty pointer would be.
  auto step = [&](HRESULT r) {
    // Keeps the first failure: after a failed CoCreateInstance the empty m_app would add
    // E_POINTER, yet the earlier code is what SetComError reports.
    if (SUCCEEDED(hr) && FAILED(r)) hr = r;
    return SUCCEEDED(hr);
  };
  auto need = [&](const CComPtr<IDispatch>& p) { return step(p ? S_OK : E_POINTER); };

  CComPtr<IUnknown> unknown;
  if (step(CoCreateInstance(CLSID_ColorAnalyzer, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown.p))) &&
      step(OleRun(unknown))) {
    const HRESULT q = unknown->QueryInterface(IID_CaApplication, reinterpret_cast<void**>(&m_app.p));
    // E_NOINTERFACE is not recorded here; m_app stays empty and the next need turns that into
    // E_POINTER.
    if (q != E_NOINTERFACE) step(q);
  }
  if (need(m_app)) step(invoke_slot(m_app, 8, 1, u"1"));
  if (SUCCEEDED(hr)) step(invoke_slot(m_app, 7, &m_probes.p));
  if (need(m_probes)) step(invoke_slot(m_probes, 12, &m_measure.p));
  if (need(m_measure)) step(invoke_slot(m_measure, 8, &m_lookup.p));
  if (need(m_lookup)) step(invoke_slot(m_lookup, 14));
  if (SUCCEEDED(hr)) step(invoke_slot(m_lookup, 10, u"P1"));
  if (SUCCEEDED(hr)) step(invoke_slot(m_lookup, 7, CComVariant(u"P1"), &m_result.p));
  // An empty m_setting passes at this point and stops the connect only at need(m_setting) in the
  // probe's configuration.
  if (need(m_result)) step(invoke_slot(m_measure, 9, &m_setting.p));
  if (FAILED(hr)) {
    SetComError(hr);
    ReleaseAll();
    return hr;
  }

  // The event sink.  A sink that cannot be made is a failure: without it the
  // analyser's events would go nowhere.
  CCaEvent* sink = failSink_ ? nullptr : new (std::nothrow) CCaEvent(this);
  if (!sink) {
    SetComError(E_OUTOFMEMORY);
    ReleaseAll();
    return E_OUTOFMEMORY;
  }
  m_sink.Attach(sink);
  CComPtr<IConnectionPointContainer> container = com_query<IConnectionPointContainer>(m_app.p);
  hr = container ? container->FindConnectionPoint(IID_CaEvents, &m_point.p) : E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = m_point->Advise(static_cast<IDispatch*>(m_sink.p), &m_cookie);
  if (FAILED(hr)) {
    // A failed Advise stops the connect: nothing is configured.
    m_error = u"Create CA Error";
    m_cookie = 0;
    ReleaseAll();
    return hr;
  }
  // Set before the configuration, since disconnect returns at once while it is false and a failed
  // configuration relies on disconnect to call Unadvise.
  m_connected = true;

  // The probe's configuration.
  if (step(invoke_slot(m_measure, 14)) && step(invoke_slot(m_measure, 20, 1)) &&
      step(invoke_slot(m_measure, 33, 2.5f, 2.5f)) && step(invoke_slot(m_measure, 16, 0)) &&
      step(invoke_slot(m_measure, 18, 1)) && need(m_setting))
    step(invoke_slot(m_setting, 8, 0));
  if (FAILED(hr)) {
    SetComError(hr);
    disconnect();
    ReleaseAll();
    return hr;
  }
  return 0;
}

HRESULT CColorAnalyzer::calibrate() {
  if (!m_connected) return 1;
  return invoke_slot(m_measure, 29);
}

// Returns 1 when not connected, which FAILED does not catch, so callers must test for it. Lv, x
// and y are written together once the three reads have succeeded; on failure they keep their old
// values.
HRESULT CColorAnalyzer::measure(float& Lv, float& x, float& y) {
  if (!m_connected) return 1;
  HRESULT hr = invoke_slot(m_measure, 30, 0);
  if (FAILED(hr)) return hr;
  if (!m_result) return E_POINTER;
  FLOAT lv = 0, cx = 0, cy = 0;
  if (FAILED(hr = invoke_slot(m_result, 15, &lv)) || FAILED(hr = invoke_slot(m_result, 22, &cx)) ||
      FAILED(hr = invoke_slot(m_result, 21, &cy)))
    return hr;
  Lv = lv, x = cx, y = cy;
  return S_OK;
}

LONG CColorAnalyzer::disconnect() {
  if (!m_connected) return 1;
  // Cleared first, so a second call returns 1 and does nothing. m_app and the objects under it
  // stay held until ReleaseAll runs, from the destructor or the next connect.
  m_connected = false;
  if (m_point && m_cookie) m_point->Unadvise(m_cookie);
  m_cookie = 0;
  if (m_sink) m_sink->Detach();
  m_sink.Release();
  if (m_measure) invoke_slot(m_measure, 43, 0);
  return 0;
}
