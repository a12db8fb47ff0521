// The frame's part for a console without windows.
#include "wallconsole/headless_host.h"

#include <utility>

#include "wallconsole/doc_commands.h"

void HeadlessHost::ApplyServiceEvent(ServiceEventPtr record) {
  if (!doc_ || !connection_) return;
  // Held while the record is applied: a lost service may detach the
  // document meanwhile.
  const std::shared_ptr<IPanelControl> control = connection_->Control();
  ::ApplyServiceEvent(*doc_, control.get(), *this, std::move(record));
}

void HeadlessHost::ConnectionLost(const CString& text) {
  if (doc_) doc_->ui().ShowError(text);
}

void HeadlessHost::RunCommands() {
  if (std::exchange(closeAttached_, false) && connection_) connection_->CloseAttachedConfiguration();
  std::vector<UINT> now;
  now.swap(commands_);
  for (UINT id : now)
    if (id == ID_DISCONNECT && connection_) connection_->DisconnectFromService(FALSE);
}
