/*
 * Drives the desktop console over the relay connection and keeps the handheld's wall model in step
 * with it. Remote methods go through Call, which runs RemoteInvoke inside Exchange, so that one
 * exchange at a time uses the socket. The usual order is ConnectToServer,
 * RemoteLoadConfigurations, then RemoteSelectConfiguration, which loads the wall and enables the
 * commands. A call that ends the connection leads to ConnectionLost, which turns the commands off
 * and marks the wall outdated. Without a connection the remote methods return S_FALSE, which
 * FAILED does not catch.
 */
#include "palmconsole/remote_console.h"

#include "palmconsole/strings.h"
#include "platform/text.h"

namespace palmconsole {

namespace {

// The commands an exchange serves, as the window names them while it waits.
constexpr const char16_t* kConnect = u"Connect";
constexpr const char16_t* kDisconnect = u"Disconnect";
constexpr const char16_t* kSelect = u"Select";
constexpr const char16_t* kConfigurations = u"Configurations";
constexpr const char16_t* kRefresh = u"Refresh";
constexpr const char16_t* kSelection = u"Selection";
constexpr const char16_t* kInfo = u"Info";

// Clears a flag when the scope ends, however it ends.
struct Lowered {
  bool& flag;
  ~Lowered() { flag = false; }
};

}  // namespace

bool CRemoteConsole::Exchange(const char16_t* command, const std::function<void()>& exchange) {
  // A waiter may let other calls in while it waits. Such a call is turned away here, before its
  // bytes can mix with those of the running exchange.
  if (exchanging_) return false;
  exchanging_ = true;
  const Lowered done{exchanging_};
  // The waiter must not return before the exchange has finished, because the callers' lambdas
  // write to their local variables by reference.
  if (waiter_)
    waiter_(command, exchange);
  else
    exchange();
  return true;
}

HRESULT CRemoteConsole::ConnectToServer(const std::string& address, UINT& message) {
  // Tested before connected_ is lowered, so a refused attempt leaves the present connection's
  // state alone.
  if (exchanging_) {
    message = IDS_CONNECT_FAILED;
    return E_PENDING;
  }
  connected_ = false;
  CBlockingSocket& socket = relay_.socket;
  UINT failed = 0;
  Exchange(kConnect, [&] {
    if (!socket.Create()) {
      failed = IDS_SOCKET_FAILED;
    } else if (!socket.Connect(address, port_)) {
      socket.Close();
      failed = IDS_CONNECT_FAILED;
    } else if (RemoteCreateObject(socket, relayproto::kCreateAction, kConsoleProgId) != S_OK) {
      socket.Close();
      failed = IDS_AUTOMATION_FAILED;
    }
  });
  if (failed) {
    message = failed;
    return E_FAIL;
  }
  connected_ = true;
  return S_OK;
}

void CRemoteConsole::DisconnectFromServer() {
  // The running exchange still needs the socket, so nothing is closed and the caller has to try
  // again later.
  if (exchanging_) return;
  commands_enabled_ = false;
  // The relay releases the document when the connection ends in any case;
  // the release is sent only while the connection still works.
  if (relay_.socket.IsConnected())
    Exchange(kDisconnect, [this] { RemoteCreateObject(relay_.socket, relayproto::kReleaseAction, u""); });
  relay_.socket.Close();
  model_.Clear();
  wall_outdated_ = false;
  connected_ = false;
}

bool CRemoteConsole::IsConnected() {
  // The socket can fail in the middle of an exchange; the flag is brought in line when somebody
  // next asks.
  if (connected_ && !relay_.socket.IsConnected()) connected_ = false;
  return connected_;
}

// Returns S_FALSE without a connection, E_PENDING while another exchange runs, and otherwise the
// result of RemoteInvoke. The value behind `returned` is left alone unless the call succeeds with
// a VT_I4 result.
HRESULT CRemoteConsole::Call(const char16_t* command, DISPID id, const std::vector<RelayArg>& args, LONG* returned) {
  if (!IsConnected()) return S_FALSE;
  CComVariant result;
  HRESULT hr = E_FAIL;
  if (!Exchange(command, [&] { hr = RemoteInvoke(relay_.lock, relay_.socket, id, &result, args); })) return E_PENDING;
  // RemoteInvoke shuts the socket down on failure, so its state tells whether the connection
  // survived. E_NOTIMPL is the failure code that can come back with the connection still up.
  if (!relay_.socket.IsConnected()) ConnectionLost(hr);
  if (returned && SUCCEEDED(hr) && result.vt == VT_I4) *returned = result.lVal;
  return hr;
}

void CRemoteConsole::ConnectionLost(HRESULT hr) {
  connected_ = false;
  commands_enabled_ = false;
  MarkOutdated();
  // Called last, when the flags are settled and the exchange is over, so the handler may itself
  // disconnect or connect again.
  if (lost_handler_) lost_handler_(hr);
}

HRESULT CRemoteConsole::CallOnSelection(const char16_t* command, DISPID id, const std::vector<RelayArg>& args) {
  if (!IsConnected()) return S_FALSE;
  // The console has to know the selection before it gets a command that acts on it; if sending it
  // fails, the command is not sent.
  const HRESULT sent = SendSelection(command);
  if (FAILED(sent)) return sent;
  return Call(command, id, args);
}

HRESULT CRemoteConsole::RemoteSelectConfiguration(LONG index) {
  if (!IsConnected()) return S_FALSE;
  if (index < 0 || size_t(index) >= relay_.entries.size()) return E_INVALIDARG;
  // A copy, because RemoteLoadConfigurations may clear the entries while this call waits, and the
  // argument needs the text until the request is written.
  const CString path = relay_.entries[size_t(index)].path;
  LONG returned = 0;
  const HRESULT hr = Call(kSelect, DISPID_automGetInsert,
                          {RelayArg::Bstr(kLocalServiceMachine), RelayArg::Bstr(path.GetString())}, &returned);
  if (FAILED(hr)) return hr;
  // The console could not open the file or attach to the service: its
  // document is not this configuration's wall, and nothing is loaded.
  if (returned < 0) return HRESULT(returned);
  // If the dump is damaged but the connection holds, the commands are still enabled and the
  // failure is returned.
  const HRESULT refreshed = RefreshModel(kSelect);
  // Not when the refresh lost the connection: the commands would do nothing.
  if (IsConnected()) commands_enabled_ = true;
  return refreshed;
}

HRESULT CRemoteConsole::RemoteLoadConfigurations() {
  // Cleared first, so a failed load leaves an empty list and not entries from an earlier one.
  relay_.entries.clear();
  if (!IsConnected()) return S_FALSE;
  CMemFile list(512);
  const HRESULT hr = Call(kConfigurations, DISPID_automGetConfFiles, {RelayArg::OutByteArray(&list)});
  if (FAILED(hr)) return hr;
  std::vector<ConfigurationEntry> entries;
  try {
    CArchive ar(&list, CArchive::load);
    DWORD count;
    ar >> count;
    // Three strings of at least one byte each per entry.
    if (count > ar.BytesLeft() / 3) return E_FAIL;
    // Checked against the bytes at hand before memory is taken: 12 bytes left allow at most 4
    // entries, so a damaged count such as 0xFFFFFFFF ends above.
    entries.resize(count);
    for (ConfigurationEntry& e : entries) ar >> e.path >> e.name >> e.description;
  } catch (const CArchiveException&) {
    return E_FAIL;
  }
  // Filled only after the whole list was read, so a list cut short never shows up in part.
  relay_.entries = std::move(entries);
  return S_OK;
}

HRESULT CRemoteConsole::RemoteRefreshModel() { return RefreshModel(kRefresh); }

HRESULT CRemoteConsole::RefreshModel(const char16_t* command) {
  if (!IsConnected()) return S_FALSE;
  CMemFile dump(512);
  const HRESULT hr = Call(command, DISPID_automGetDataDump, {RelayArg::OutByteArray(&dump)});
  if (FAILED(hr)) {
    // The old wall stays in the model and is only marked; the same holds below for a damaged dump,
    // which ReadDump rejects without changing the model.
    MarkOutdated();
    return hr;
  }
  try {
    CArchive ar(&dump, CArchive::load);
    model_.ReadDump(ar);
  } catch (const CArchiveException&) {
    MarkOutdated();
    return E_FAIL;
  }
  wall_outdated_ = false;
  return S_OK;
}

HRESULT CRemoteConsole::RemoteSendSelection() { return SendSelection(kSelection); }

HRESULT CRemoteConsole::SendSelection(const char16_t* command) {
  if (!IsConnected()) return S_FALSE;
  CMemFile selection(512);
  CArchive ar(&selection, CArchive::store);
  model_.WriteSelection(ar);
  return Call(command, DISPID_automSetSelection, {RelayArg::ByteArray(&selection)});
}

HRESULT CRemoteConsole::RemoteSetPower(LONG on) {
  return CallOnSelection(on ? u"Power On" : u"Power Off", DISPID_automSetPower, {RelayArg::I4(on)});
}

HRESULT CRemoteConsole::RemoteGetPanelInfo(CString& port, CString& id, CString& firmware, CString& date,
                                           CString& source, CString& mode, CString& state) {
  if (!IsConnected()) return S_FALSE;
  const HRESULT sent = SendSelection(kInfo);
  if (FAILED(sent)) return sent;
  CComBSTR texts[6];
  // The space remains as the text when the reply holds no string for that position.
  for (CComBSTR& t : texts) t = CComBSTR(u" ");
  // Not a panel state, so PanelStateText gives the empty string if the reply leaves it unset.
  LONG value = -1;
  std::vector<RelayArg> args;
  for (CComBSTR& t : texts) args.push_back(RelayArg::OutBstr(&t.m_str));
  args.push_back(RelayArg::OutI4(&value));
  const HRESULT hr = Call(kInfo, DISPID_automGetPanelInfo, args);
  if (FAILED(hr)) return hr;
  // Same order as the out arguments above. The caller's strings are written only after success, so
  // a failed call leaves them as they were.
  CString* outs[6] = {&port, &id, &firmware, &date, &source, &mode};
  for (int i = 0; i < 6; ++i) *outs[i] = CString(texts[i].view());
  state = PanelStateText(value);
  return S_OK;
}

HRESULT CRemoteConsole::RemoteSetSource(DWORD code) {
  return CallOnSelection(u"Source", DISPID_automSetSource, {RelayArg::UI4(code)});
}
HRESULT CRemoteConsole::RemoteSetMode(DWORD code) {
  return CallOnSelection(u"Video Mode", DISPID_automSetMode, {RelayArg::UI4(code)});
}
HRESULT CRemoteConsole::RemoteReset() { return CallOnSelection(u"Reset", DISPID_automReset, {}); }
HRESULT CRemoteConsole::RemoteTestPattern(DWORD code) {
  return CallOnSelection(u"Color testing", DISPID_automTestPattern, {RelayArg::UI4(code)});
}
// Unlike the commands that use CallOnSelection, this one and those below send no selection first.
// A changed selection must have reached the console beforehand, through RemoteSendSelection or a
// command that sends it.
HRESULT CRemoteConsole::RemoteSetPictureControl(LONG item, BYTE value) {
  return Call(u"Picture", DISPID_automSetPictureControl, {RelayArg::I4(item), RelayArg::UI1(value)});
}
HRESULT CRemoteConsole::RemoteSetTrackingControl(LONG item, BYTE value) {
  return Call(u"Tracking", DISPID_automSetTrackingConrol, {RelayArg::I4(item), RelayArg::UI1(value)});
}
HRESULT CRemoteConsole::RemoteSetWindowSize(BYTE value) {
  return Call(u"Image Window Size", DISPID_automSetWindowSize, {RelayArg::UI1(value)});
}
HRESULT CRemoteConsole::RemoteAutoTracking() { return Call(u"Auto Tracking", DISPID_automSetAutoTracking, {}); }
HRESULT CRemoteConsole::RemoteSetGlobalOffset(BYTE on) {
  return Call(u"Global Offset", DISPID_automSetGlobalOffset, {RelayArg::UI1(on)});
}
HRESULT CRemoteConsole::RemoteMovePosition(DWORD direction) {
  return Call(u"Positioning", DISPID_automSetPosMove, {RelayArg::UI4(direction)});
}
HRESULT CRemoteConsole::RemoteSynchronize() { return Call(u"Synchronize", DISPID_automSynchronize, {}); }

}  // namespace palmconsole
