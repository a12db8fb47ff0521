// The rights manager's ACL editor: the platform's dialog or page over the
// object's CoSecurityInformation.
#include "platform/aclui/aclui_wx.h"
#include "vguard/rightman.h"

LONG CCheckRights::editSD(HWND parent, CComBSTR objectName) {
  CComPtr<ISecurityInformation> info;
  if (FAILED(createSecurityInformation(std::move(objectName), &info))) return E_FAIL;
  // No lock is held while the dialog runs: the checks go on meanwhile.
  return EditSecurity(parent, info) ? S_OK : E_FAIL;
}

HPROPSHEETPAGE CCheckRights::EditPageSD(CComBSTR objectName) {
  CComPtr<ISecurityInformation> info;
  if (FAILED(createSecurityInformation(std::move(objectName), &info))) return nullptr;
  return CreateSecurityPage(info);
}
