#pragma once
// The console's command line: batch options beside the framework's own
// switches and a document file name.
#include "platform/cstring.h"
#include "platform/wintypes.h"

enum BatchAction : WORD { kActionNone = 0, kActionGet = 1, kActionSet = 2, kActionInsert = 4, kActionErase = 8, kActionGetInsert = 15 };
enum PowerRequest : BYTE { kPowerNone = 0, kPowerOn = 1, kPowerOff = 2 };

class CWallConsoleCommandLineInfo {
 public:
  // One parameter; options arrive without their leading "/" or "-".
  // Keywords match case-sensitively on the parameter's beginning.
  void ParseParam(const CString& param, bool isFlag, bool isLast);
  // Whether the command line asks for a batch action.
  bool BatchPending() const;
  // Whether `word` (a parameter without its leading "/" or "-") begins with
  // one of the batch options' keywords.
  static bool IsBatchOption(const CString& word);

  LONG m_connect = 0;
  LONG m_disconnect = 0;
  WORD m_action = kActionNone;
  BYTE m_power = kPowerNone;
  CString m_plainParam;  // the document file the framework opens
  CString m_server;
  CString m_configName;
};
