// Parsing the console's batch options.
#include "wallconsole/command_line.h"

#include <string_view>

namespace {
// Turns the console's command-line words into the connect, disconnect, action and power settings
// of a batch run. Options are recognised by how they begin, and text after the first colon
// supplies a server or configuration name, so connect:host:135 gives the server host:135. A word
// that is not a flag is kept as the plain parameter.
bool Begins(std::u16string_view text, std::u16string_view keyword) { return text.substr(0, keyword.size()) == keyword; }
// The text after the first colon; empty when there is none.
CString AfterColon(std::u16string_view text) {
  const size_t colon = text.find(u':');
  return colon == std::u16string_view::npos ? CString() : CString(text.substr(colon + 1));
}
}  // namespace

void CWallConsoleCommandLineInfo::ParseParam(const CString& param, bool isFlag, bool /*isLast*/) {
  const std::u16string_view p(param.GetString(), size_t(param.GetLength()));
  if (!isFlag || p.empty()) {
    if (!p.empty()) m_plainParam = param;
    return;
  }
  if (Begins(p, u"connect")) {
    m_connect = 1;
    const CString server = AfterColon(p);
    if (!server.IsEmpty()) m_server = server;
  }
  if (Begins(p, u"disconnect")) m_disconnect = 1;
  bool named = false;
  if (Begins(p, u"get")) m_action = kActionGet, named = true;
  // Tested after "get" because this word also begins with it: getinsert:Lobby first sets the get
  // action, then replaces it here, and takes Lobby as the name.
  if (Begins(p, u"getinsert")) m_action = kActionGetInsert, named = true;
  if (Begins(p, u"set")) m_action = kActionSet, named = true;
  if (Begins(p, u"insert")) m_action = kActionInsert;
  if (Begins(p, u"erase")) m_action = kActionErase, named = true;
  // The colon is part of the keyword here, so "power" alone changes nothing.
  if (Begins(p, u"power:on")) m_power = kPowerOn;
  if (Begins(p, u"power:off")) m_power = kPowerOff;
  if (named && m_action != kActionNone && m_action != kActionInsert) {
    const CString name = AfterColon(p);
    if (!name.IsEmpty()) m_configName = name;
  }
}

bool CWallConsoleCommandLineInfo::IsBatchOption(const CString& word) {
  const std::u16string_view w(word.GetString(), size_t(word.GetLength()));
  // "getinsert" needs no entry of its own, since "get" already matches its beginning.
  for (std::u16string_view k :
       {u"connect", u"disconnect", u"get", u"set", u"insert", u"erase", u"power:on", u"power:off"})
    if (Begins(w, k)) return true;
  return false;
}

// One batch setting is enough. The plain parameter is not looked at, so a file name alone does not
// start a batch run.
bool CWallConsoleCommandLineInfo::BatchPending() const {
  return m_power != kPowerNone || m_action != kActionNone || !m_configName.IsEmpty() || m_connect || m_disconnect;
}
