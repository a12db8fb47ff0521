#pragma once
// Composing a mail with an attachment in the user's mail program.
#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

struct HWND__;
using HWND = HWND__*;

// The mail program is xdg-email, found on PATH; the environment variable
// VW_MAIL_PROGRAM names another program taking the same arguments.
inline constexpr const char* kMailProgramEnv = "VW_MAIL_PROGRAM";

class VCORE_API CVLMailer {
 public:
  // Opens a new message in the user's mail program, to `recipientAddress`
  // (may be empty), with the subject, the body and the file `attachmentPath`
  // attached; the user sees and may edit it.  The attachment path and the
  // subject are taken up to 259 characters.  The program is started with an
  // argument vector (no shell).  Returns true when the program ran and exited
  // with 0, or is still running (the user composing) after 10 seconds; false
  // for an empty attachment path, a recipient starting with '-', a program
  // that cannot be started, or a non-zero exit (the file is missing, no mail
  // program is configured...).  Whether the user sends or cancels the message
  // is not known here.  `parent` is not used.
  bool SendMail(HWND parent, const CString& attachmentPath, const CString& recipientAddress, const CString& subject,
                const CString& body);
};
