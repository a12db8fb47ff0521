#include "compact_style.h"

#include <dlfcn.h>

namespace palmconsole {
namespace {

// Edits, combo boxes and push buttons 20 pixels high (18 of content and a
// border of one), check boxes 16: the heights a small screen's dialog
// templates give them.
constexpr const char* kCompactCss = R"css(
entry { min-height: 18px; padding-top: 0; padding-bottom: 0; padding-left: 3px; padding-right: 3px; }
button { min-height: 18px; padding-top: 0; padding-bottom: 0; padding-left: 4px; padding-right: 4px; }
combobox button { padding-left: 2px; padding-right: 2px; }
checkbutton { min-height: 0; padding: 0; }
checkbutton check { min-height: 12px; min-width: 12px; margin: 1px 4px 1px 0; }
)css";

// The few GTK functions the style needs.  The GUI toolkit has loaded GTK
// into the program already; they are looked up there, so that the program
// needs no GTK headers of its own.
template <class F>
F Gtk(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void InstallCompactStyle() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  using NewProvider = void* (*)();
  using LoadData = int (*)(void*, const char*, long, void**);
  using DefaultScreen = void* (*)();
  using AddForScreen = void (*)(void*, void*, unsigned);
  auto newProvider = Gtk<NewProvider>("gtk_css_provider_new");
  auto loadData = Gtk<LoadData>("gtk_css_provider_load_from_data");
  auto defaultScreen = Gtk<DefaultScreen>("gdk_screen_get_default");
  auto addForScreen = Gtk<AddForScreen>("gtk_style_context_add_provider_for_screen");
  if (!newProvider || !loadData || !defaultScreen || !addForScreen) return;
  void* screen = defaultScreen();
  void* provider = newProvider();
  if (!screen || !provider) return;
  // Above the theme, below the user's own settings (GTK's "application"
  // priority).
  constexpr unsigned kApplicationPriority = 600;
  if (loadData(provider, kCompactCss, -1, nullptr)) addForScreen(screen, provider, kApplicationPriority);
  // The screen keeps the provider for the rest of the program.
}

void AcceptWheel(wxWindow* window) {
  using AddEvents = void (*)(void*, int);
  auto addEvents = Gtk<AddEvents>("gtk_widget_add_events");
  // GDK_SCROLL_MASK and GDK_SMOOTH_SCROLL_MASK.
  constexpr int kScrollEvents = (1 << 21) | (1 << 23);
  if (addEvents && window->GetHandle()) addEvents(window->GetHandle(), kScrollEvents);
}

wxSize MeasurePopupMenu(wxMenu& menu) {
  using Preferred = void (*)(void*, int*, int*);
  using Show = void (*)(void*);
  auto width = Gtk<Preferred>("gtk_widget_get_preferred_width");
  auto height = Gtk<Preferred>("gtk_widget_get_preferred_height");
  auto show = Gtk<Show>("gtk_widget_show");
  if (!width || !height || !show || !menu.m_menu) return wxDefaultSize;
  // A hidden widget asks for no room; the menu is shown anyway when it
  // opens, and its window stays unmapped until then.
  show(menu.m_menu);
  int minW = 0, natW = 0, minH = 0, natH = 0;
  width(menu.m_menu, &minW, &natW);
  height(menu.m_menu, &minH, &natH);
  return wxSize(natW, natH);
}

}  // namespace palmconsole
