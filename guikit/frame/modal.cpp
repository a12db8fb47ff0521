// Modal windows kept above the windows they belong to (see wexa/modal.h).
// The toolkit calls are looked up at run time, as elsewhere in the library,
// so that the library builds against wx's headers alone.
#include "wexa/modal.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace {

// The few GTK and GDK calls this needs, on a top-level window's widget.
struct Toolkit {
  using WidgetFn = void* (*)(void*);
  using BoolFn = int (*)(void*);
  using VoidFn = void (*)(void*);
  using PairFn = void (*)(void*, void*);
  BoolFn visible = reinterpret_cast<BoolFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
  WidgetFn gdkWindow = reinterpret_cast<WidgetFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  VoidFn raise = reinterpret_cast<VoidFn>(dlsym(RTLD_DEFAULT, "gdk_window_raise"));
  PairFn transientFor = reinterpret_cast<PairFn>(dlsym(RTLD_DEFAULT, "gtk_window_set_transient_for"));

  static const Toolkit& Get() {
    static const Toolkit toolkit;
    return toolkit;
  }
};

// Shown on the screen: a toolkit message box is a wx dialog only by name,
// and its own shown flag stays unset.
bool Up(wxTopLevelWindow* w) {
  const Toolkit& t = Toolkit::Get();
  if (w->GetHandle() && t.visible) return t.visible(w->GetHandle()) != 0;
  return w->IsShown();
}

// To the top of the stack of windows, without taking the focus.
void RaiseOnly(wxTopLevelWindow* w) {
  const Toolkit& t = Toolkit::Get();
  void* gdk = w->GetHandle() && t.gdkWindow ? t.gdkWindow(w->GetHandle()) : nullptr;
  if (gdk && t.raise) t.raise(gdk);
}

class ModalOrder : public wxModalDialogHook, public wxEventFilter {
 public:
  static ModalOrder& Get() {
    // Lives as long as the process: the toolkit's hooks and filters are
    // looked at until the very end.
    static ModalOrder* order = new ModalOrder;
    return *order;
  }

  wxDialog* Innermost() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (*it && Up(*it)) return *it;
    return nullptr;
  }

 protected:
  int Enter(wxDialog* d) override {
    // It belongs to the modal dialog that is up, if any; otherwise the
    // toolkit's choice (its parent's window) stands.
    const wxWeakRef<wxDialog> owner(Innermost());
    const wxWeakRef<wxDialog> dialog(d);
    stack_.push_back(d);
    // Once its loop runs, the dialog is shown: on top, with the focus.
    wxTheApp->CallAfter([this, dialog, owner] {
      if (!dialog || !Up(dialog.get())) return;
      const Toolkit& t = Toolkit::Get();
      if (owner && owner->GetHandle() && dialog->GetHandle() && t.transientFor)
        t.transientFor(dialog->GetHandle(), owner->GetHandle());
      Restack();
    });
    return wxID_NONE;
  }

  void Exit(wxDialog* d) override {
    // The window it belonged to: its parent's, else the one the toolkit made
    // it transient for (a dialog made without a parent).
    wxWindow* parent = d->GetParent() ? wxGetTopLevelParent(d->GetParent()) : TransientOwner(d);
    const wxWeakRef<wxTopLevelWindow> belongs(dynamic_cast<wxTopLevelWindow*>(parent));
    stack_.erase(std::remove_if(stack_.begin(), stack_.end(), [d](const wxWeakRef<wxDialog>& w) { return !w || w.get() == d; }),
                 stack_.end());
    // The top and the focus go back to the modal dialog under it, or to the
    // window it belonged to.
    wxTheApp->CallAfter([this, belongs] {
      if (Innermost())
        Restack();
      else if (belongs && Up(belongs.get()))
        belongs->Raise();
    });
  }

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_ACTIVATE || !static_cast<wxActivateEvent&>(event).GetActive())
      return Event_Skip;
    auto* w = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    wxDialog* top = Innermost();
    // Windows that stay on top by design (progress and wait windows) are
    // left there.
    if (!w || !top || w == top || w->HasFlag(wxSTAY_ON_TOP)) return Event_Skip;
    wxTheApp->CallAfter([this] { Restack(); });
    return Event_Skip;
  }

 private:
  ModalOrder() {
    wxModalDialogHook::Register();
    wxEvtHandler::AddFilter(this);
  }

  static wxWindow* TransientOwner(wxDialog* d) {
    using GetTransient = void* (*)(void*);
    static const auto transient = reinterpret_cast<GetTransient>(dlsym(RTLD_DEFAULT, "gtk_window_get_transient_for"));
    void* owner = d->GetHandle() && transient ? transient(d->GetHandle()) : nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (owner && w->GetHandle() == owner) return w;
    return nullptr;
  }

  // The modal dialogs over every other window, the innermost on top with the
  // focus.
  void Restack() {
    wxDialog* top = Innermost();
    if (!top) return;
    for (wxWeakRef<wxDialog>& d : stack_)
      if (d && d.get() != top && Up(d.get())) RaiseOnly(d.get());
    top->Raise();
  }

  std::vector<wxWeakRef<wxDialog>> stack_;
};

}  // namespace

void wexaKeepModalOnTop() { ModalOrder::Get(); }

wxDialog* wexaInnermostModal() { return ModalOrder::Get().Innermost(); }
