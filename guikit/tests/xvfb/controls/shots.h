#pragma once
// Helpers of the control window tests: a frame to host a control, waiting
// until it is drawn, and screenshots kept in the build's screenshot folder.
#include <filesystem>
#include <string>

#include <wx/frame.h>
#include <wx/image.h>

#include "../gui_harness.h"

namespace wexatest {

inline wxFrame* HostFrame(const char* title, wxSize size) {
  auto* f = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size);
  f->Show();
  WaitFor([f] { return f->IsShownOnScreen(); });
  return f;
}

// Lets a few rounds of drawing settle, then captures the window.
inline wxImage Shot(wxWindow* w, const char* name) {
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 20; });
  const wxBitmap bmp = Capture(w);
  if (!bmp.IsOk()) return wxImage();
  std::filesystem::create_directories(WEXA_SCREENSHOT_DIR);
  bmp.SaveFile(std::string(WEXA_SCREENSHOT_DIR) + "/" + name, wxBITMAP_TYPE_PNG);
  return bmp.ConvertToImage();
}

inline bool PixelIs(const wxImage& img, int x, int y, unsigned char r, unsigned char g, unsigned char b) {
  return img.IsOk() && x < img.GetWidth() && y < img.GetHeight() && img.GetRed(x, y) == r &&
         img.GetGreen(x, y) == g && img.GetBlue(x, y) == b;
}

}  // namespace wexatest
