#pragma once
// What the adjustment pages and the console's dialogs need of the program:
// the active document (none while no document is open), the control object of
// the configuration it is attached to (none offline) for one action, held
// while that action runs (never kept beyond it), the frame's refresh of
// its pages, the views, the document's HRESULT report and the
// synchronisation.  The main frame implements it; tests give a fake.
#include "wallconsole/client_doc.h"
#include "wallconsole/panel_control.h"

class IPagesHost {
 public:
  virtual ~IPagesHost() = default;
  virtual CClientDoc* ActiveDocument() = 0;
  virtual std::shared_ptr<IPanelControl> Control() = 0;
  // Refreshes every adjustment page (and the quick-command bar).
  virtual void RefreshAllPages() {}
  virtual void UpdateAllViews() {}
  // The document's report of a failed service call (a message box with the
  // code's system text).
  virtual void ReportHResult(HRESULT hr) {}
  // Starts the document's synchronisation with the service: mode 0 sends
  // the selected panels' settings, mode 1 gets them.
  virtual void StartSynchronisation(int mode) {}
};

// Holds the document's send flag at 0 while the pages set their controls
// from the model, so that the controls' own notifications send nothing;
// restores the flag it found.
class SendFlagOff {
 public:
  explicit SendFlagOff(CClientDoc* doc) : doc_(doc), saved_(doc ? doc->m_sendFlag : 0) {
    if (doc_) doc_->m_sendFlag = 0;
  }
  ~SendFlagOff() {
    if (doc_) doc_->m_sendFlag = saved_;
  }
  SendFlagOff(const SendFlagOff&) = delete;
  SendFlagOff& operator=(const SendFlagOff&) = delete;

 private:
  CClientDoc* doc_;
  LONG saved_;
};

// Runs one operation on the selected panels of the active document through
// the document's wrapper: `op(doc, control)`.  S_FALSE when there is no
// document; the wrapper's 1 (S_FALSE) when its send flag is off.
template <class Op>
HRESULT RunDocOperation(IPagesHost& host, Op&& op) {
  CClientDoc* doc = host.ActiveDocument();
  if (!doc) return S_FALSE;
  const std::shared_ptr<IPanelControl> control = host.Control();
  return doc->WrapOperation([&]() -> LONG { return op(*doc, control.get()); });
}
