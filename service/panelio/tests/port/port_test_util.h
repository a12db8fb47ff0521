#pragma once
// Frames as text and simulated panels on a terminal, for the port tests.
#include <memory>
#include <string>
#include <vector>

#include "panelio/port.h"
#include "panelsim/panelsim.h"
#include "platform/text.h"

namespace porttest {

inline panelio::PanelFrame frameOf(const std::string& s) {
  panelio::PanelFrame f;
  f.assign(reinterpret_cast<const BYTE*>(s.data()), s.size());
  return f;
}

inline std::string text(const panelio::PanelFrame& f) {
  return std::string(reinterpret_cast<const char*>(f.data), f.length);
}

// Simulated panels on a pseudo-terminal, and port options that reach them.
struct PtyPanels {
  std::shared_ptr<panelsim::PanelSimulator> sim;
  panelsim::PtyPanelLine line;
  bool started;
  PtyPanels(int generation, const std::vector<int>& addresses)
      : sim(std::make_shared<panelsim::PanelSimulator>(generation, addresses)), line(sim), started(line.start()) {}
  panelio::PortOptions options() const {
    panelio::PortOptions o;
    o.portName = CString(platform::utf8_to_utf16(line.devicePath()));
    return o;
  }
};

}  // namespace porttest
