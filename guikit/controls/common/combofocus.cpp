// A combo box as one Tab stop (see wexa/combofocus.h).  The toolkit calls are
// looked up at run time, as elsewhere in the library.
#include "wexa/combofocus.h"

#include <dlfcn.h>

#include <wx/combobox.h>

namespace {

struct Toolkit {
  using Callback = void (*)(void*, void*);
  using Forall = void (*)(void*, Callback, void*);
  using IsA = int (*)(void*, unsigned long);
  using TypeOf = unsigned long (*)();
  using SetCanFocus = void (*)(void*, int);
  Forall forall = reinterpret_cast<Forall>(dlsym(RTLD_DEFAULT, "gtk_container_forall"));
  IsA isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  TypeOf containerType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
  TypeOf buttonType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_button_get_type"));
  SetCanFocus setCanFocus = reinterpret_cast<SetCanFocus>(dlsym(RTLD_DEFAULT, "gtk_widget_set_can_focus"));

  bool Complete() const { return forall && isA && containerType && buttonType && setCanFocus; }
  static const Toolkit& Get() {
    static const Toolkit toolkit;
    return toolkit;
  }
};

// Takes every button inside `widget` (the combo's own, internal ones
// included) out of the focus chain.
void ButtonsOutOfChain(void* widget, void*) {
  const Toolkit& t = Toolkit::Get();
  if (t.isA(widget, t.buttonType()))
    t.setCanFocus(widget, 0);
  else if (t.isA(widget, t.containerType()))
    t.forall(widget, &ButtonsOutOfChain, nullptr);
}

}  // namespace

void wexaComboOneTabStop(wxComboBox* box) {
  const Toolkit& t = Toolkit::Get();
  if (!box || !box->GetHandle() || !t.Complete()) return;
  t.forall(box->GetHandle(), &ButtonsOutOfChain, nullptr);
}
