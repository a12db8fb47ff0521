#pragma once
// The control service over DCOM: the configuration manager created with
// CoCreateInstanceEx in the remote-server context with the machine name
// (also "localhost"), asking for exactly one interface.
#include "wallconsole/connection.h"

class DcomServiceFactory : public IServiceFactory {
 public:
  HRESULT CreateConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out) override;
};
