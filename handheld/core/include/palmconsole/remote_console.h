#pragma once
// The main dialog's reach into the desktop console: the relay connection,
// connecting and disconnecting, the wall model, and the typed proxies that
// call the methods of the console's automation document by dispatch id.
//
// Every proxy returns S_FALSE (1) at once, sending nothing, while not
// connected; E_INVALIDARG for a bad index; otherwise the code of the
// relay exchange (a negative return value of the method is the method's
// value, not a failure of the call), except RemoteSelectConfiguration: a
// console that could not open or attach the chosen file answers with a
// negative value, and the selection has then failed.  Proxies that act on
// the selected panels send the model's selection first and stop when that
// fails.
//
// An exchange that fails ends the connection (the relay client shuts it
// down): the console is then no longer connected, the panel commands wait
// for a new selection, the wall model is kept but marked out of date, and
// the handler set with SetConnectionLostHandler learns of it.
//
// Every exchange with the relay runs through the waiter set with
// SetCallWaiter (the window keeps painting meanwhile), one at a time: a
// proxy called while another's exchange runs sends nothing and returns
// E_PENDING.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "palmconsole/relay_client.h"
#include "palmconsole/relay_socket.h"
#include "palmconsole/wall_model.h"
#include "platform/cstring.h"

namespace palmconsole {

// Dispatch ids of "wallconsole.Document".
enum AutomationDispId : DISPID {
  DISPID_Test1 = 1,
  DISPID_automGetInsert = 2,
  DISPID_automGetConfFiles = 3,
  DISPID_automGetDataDump = 4,
  DISPID_automSetSelection = 5,
  DISPID_automSetPower = 6,
  DISPID_automGetPanelInfo = 7,
  DISPID_automSetSource = 8,
  DISPID_automSetMode = 9,
  DISPID_automReset = 10,
  DISPID_automTestPattern = 11,
  DISPID_automSetPictureControl = 12,
  DISPID_automSetTrackingConrol = 13,
  DISPID_automSetWindowSize = 14,
  DISPID_automSetAutoTracking = 15,
  DISPID_automSetGlobalOffset = 16,
  DISPID_automSetPosMove = 17,
  DISPID_automSynchronize = 18,
};

inline constexpr const char16_t* kConsoleProgId = u"wallconsole.Document";
// The service machine the console uses when it has none configured.
inline constexpr const char16_t* kLocalServiceMachine = u"\\\\127.0.0.1";

// One stored configuration the console offers.
struct ConfigurationEntry {
  CString path;
  CString name;
  CString description;
};

// What the relay exchange needs: the socket, the configurations last listed
// and the lock that makes each request and reply one exchange.
struct CRelayConnection {
  CBlockingSocket socket;
  std::vector<ConfigurationEntry> entries;
  std::mutex lock;
};

class CRemoteConsole {
 public:
  CRemoteConsole() = default;
  CRemoteConsole(const CRemoteConsole&) = delete;
  CRemoteConsole& operator=(const CRemoteConsole&) = delete;

  // The relay's port (6666 unless a test or the command line says otherwise)
  // and how a relay that has gone is noticed.  A call waits for its reply
  // while the relay lives, up to the relay's own limit of a call to the
  // console and a margin for the answer (relayproto::kReplyWaitMs, unless
  // a test sets a shorter bound): the console may work on a large wall for
  // minutes, and a relay silent for longer is stopped or hung.
  void SetRelayPort(unsigned short port) { port_ = port; }
  unsigned short RelayPort() const { return port_; }
  void SetLiveness(const relayproto::PeerLiveness& liveness) { relay_.socket.SetLiveness(liveness); }
  void SetCallTimeout(DWORD ms) { relay_.socket.SetTimeout(ms); }

  // Runs one exchange with the relay, which blocks until the reply has come,
  // the connection failed or the bound passed, and returns once it has
  // ended.  `command` names the user's command the exchange serves (the
  // proxy's, also for the selection it sends first).  Without a waiter the
  // exchange runs on the calling thread.
  using CallWaiter = std::function<void(const char16_t* command, const std::function<void()>& exchange)>;
  void SetCallWaiter(CallWaiter waiter) { waiter_ = std::move(waiter); }

  // Connects to the relay at `address` (dotted IPv4 or a host name) and has
  // it create the console's document.  S_OK, or a failure with `message` set
  // to the string to show (socket, connect or automation failure).
  HRESULT ConnectToServer(const std::string& address, UINT& message);
  // Releases the document, closes the socket, clears the model.  The menu's
  // panel commands stay disabled until a configuration is selected again.
  // Does nothing while an exchange runs.
  void DisconnectFromServer();
  // Connected and the connection not lost.
  bool IsConnected();
  bool PanelCommandsEnabled() const { return commands_enabled_; }
  // The wall model no longer reflects the wall: the connection was lost or
  // the last refresh failed while a wall was loaded.  A refresh that
  // succeeds, or clearing the model, ends it.
  bool WallOutdated() const { return wall_outdated_; }
  // Called once per lost connection, with the code of the exchange that
  // failed (E_FAIL: the relay is gone or did not answer in time; another
  // code: the console's document failed or is gone).
  void SetConnectionLostHandler(std::function<void(HRESULT)> handler) { lost_handler_ = std::move(handler); }

  CHandheldWallModel& Model() { return model_; }
  const std::vector<ConfigurationEntry>& Configurations() const { return relay_.entries; }

  // The proxies, by method.
  HRESULT RemoteSelectConfiguration(LONG index);
  HRESULT RemoteLoadConfigurations();
  HRESULT RemoteRefreshModel();
  HRESULT RemoteSendSelection();
  HRESULT RemoteSetPower(LONG on);
  // On success the seven texts (the state as its name, empty when the
  // console gives none); on failure they keep what they held.
  HRESULT RemoteGetPanelInfo(CString& port, CString& id, CString& firmware, CString& date, CString& source,
                             CString& mode, CString& state);
  HRESULT RemoteSetSource(DWORD code);
  HRESULT RemoteSetMode(DWORD code);
  HRESULT RemoteReset();
  HRESULT RemoteTestPattern(DWORD code);
  HRESULT RemoteSetPictureControl(LONG item, BYTE value);
  HRESULT RemoteSetTrackingControl(LONG item, BYTE value);
  HRESULT RemoteSetWindowSize(BYTE value);
  HRESULT RemoteAutoTracking();
  HRESULT RemoteSetGlobalOffset(BYTE on);
  HRESULT RemoteMovePosition(DWORD direction);
  HRESULT RemoteSynchronize();

 private:
  // Runs `exchange` through the waiter; false, running nothing, while
  // another exchange runs.
  bool Exchange(const char16_t* command, const std::function<void()>& exchange);
  // One invoke for `command`; its code, and the method's return value in
  // `returned` when the exchange completed.  A connection lost on the way is
  // reported.
  HRESULT Call(const char16_t* command, DISPID id, const std::vector<RelayArg>& args, LONG* returned = nullptr);
  void ConnectionLost(HRESULT hr);
  void MarkOutdated() { wall_outdated_ = model_.GetRows() > 0 && model_.GetCols() > 0; }
  HRESULT SendSelection(const char16_t* command);
  HRESULT RefreshModel(const char16_t* command);
  // Sends the selection first; then the call.
  HRESULT CallOnSelection(const char16_t* command, DISPID id, const std::vector<RelayArg>& args);

  CRelayConnection relay_;
  CHandheldWallModel model_;
  bool connected_ = false;
  bool commands_enabled_ = true;
  bool wall_outdated_ = false;
  bool exchanging_ = false;
  std::function<void(HRESULT)> lost_handler_;
  CallWaiter waiter_;
  unsigned short port_ = 6666;
};

}  // namespace palmconsole
