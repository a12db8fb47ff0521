// Window tests of the animated progress control, the wait window and the
// double-buffered and scaled scroll windows.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "../gui_harness.h"
#include "wexa/animprogress.h"
#include "wexa/data.h"
#include "wexa/resources.h"
#include "wexa/scrollwnd.h"

namespace wexatest {
namespace {

constexpr UINT kBackground = 7101, kFrameA = 7102, kFrameB = 7103;

// A bitmap of one colour with a magenta (see-through) square in its middle.
wxBitmap Swatch(int w, int h, const wxColour& c) {
  wxBitmap b(w, h, 24);
  wxMemoryDC dc(b);
  dc.SetBackground(wxBrush(c));
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(255, 0, 255)));
  dc.DrawRectangle(w / 4, h / 4, w / 2, h / 2);
  dc.SelectObject(wxNullBitmap);
  return b;
}

wxColour At(const wxImage& img, int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); }

TEST(WaitWindow, AnimatesItsFramesOverTheBackgroundAndHides) {
  CWEXAResourceModule::App().AddBitmap(kBackground, [] {
    wxBitmap b(234, 113, 24);
    wxMemoryDC dc(b);
    dc.SetBackground(wxBrush(wxColour(0, 0, 200)));
    dc.Clear();
    return b;
  });
  CWEXAResourceModule::App().AddBitmap(kFrameA, [] { return Swatch(40, 40, wxColour(200, 0, 0)); });
  CWEXAResourceModule::App().AddBitmap(kFrameB, [] { return Swatch(40, 40, wxColour(0, 160, 0)); });

  auto* wait = new CWEXAWaitDlg;
  ASSERT_TRUE(wait->Create(u"Please wait", nullptr));
  const UINT ids[] = {kFrameA, 0, kFrameB, 9999};  // an empty frame, and one that is not there
  EXPECT_FALSE(wait->SetAnimProgressParams(0, 2, nullptr, {}, 100));
  EXPECT_EQ(wait->GetAnimation().GetImagePosition(), 0u);
  EXPECT_EQ(wait->GetAnimation().GetProgressImage(0), nullptr);
  ASSERT_TRUE(wait->SetAnimProgressParams(kBackground, 4, ids, {20, 30}, 150));
  CAnimProgressCtrl& anim = wait->GetAnimation();
  EXPECT_EQ(anim.GetTimerElapse(), 150u);
  EXPECT_EQ(anim.GetOriginPoint(), (WEXA_POINT{20, 30}));
  EXPECT_EQ(anim.GetProgressImage(1), nullptr);  // the empty frame counts but paints nothing
  ASSERT_NE(anim.GetProgressImage(2), nullptr);
  EXPECT_EQ(anim.GetProgressImage(3), nullptr);  // skipped: three frames

  ASSERT_TRUE(wait->Show());
  ASSERT_TRUE(WaitFor([wait] { return wait->IsShownOnScreen(); }));
  EXPECT_TRUE(anim.IsRunning());
  EXPECT_TRUE(wait->HasCapture());
  anim.Stop();  // ticks are driven by hand from here
  wait->SetProgressRange(10, 20);
  wait->SetProgressValue(15);
  EXPECT_EQ(wait->GetProgress().GetValue(), 5);

  auto shot = [&anim] {
    int rounds = 0;
    WaitFor([&rounds] { return ++rounds > 5; });
    return Capture(&anim).ConvertToImage();
  };
  wxImage img = shot();
  EXPECT_EQ(At(img, 22, 32), wxColour(200, 0, 0));   // the first frame at the origin
  EXPECT_EQ(At(img, 40, 50), wxColour(0, 0, 200));   // its magenta middle lets the background through
  EXPECT_EQ(At(img, 100, 90), wxColour(0, 0, 200));  // the background elsewhere
  anim.OnTick();
  EXPECT_EQ(anim.GetImagePosition(), 1u);
  img = shot();
  EXPECT_EQ(At(img, 22, 32), wxColour(0, 0, 200));  // the empty frame: only the background
  anim.OnTick();
  img = shot();
  EXPECT_EQ(At(img, 22, 32), wxColour(0, 160, 0));
  anim.OnTick();
  EXPECT_EQ(anim.GetImagePosition(), 0u);

  ASSERT_TRUE(wait->Hide());
  EXPECT_FALSE(wait->HasCapture());
  EXPECT_FALSE(anim.IsRunning());
  EXPECT_TRUE(WaitFor([wait] { return !wait->IsShown(); }));
  // Without the progress bar the window is shorter by the bar's strip.
  const int tall = wait->GetSize().y;
  wait->SetShowProgress(FALSE);
  wait->Show();
  EXPECT_FALSE(wait->GetProgress().IsShown());
  EXPECT_EQ(wait->GetSize().y, tall - WEXA_WAIT_NO_PROGRESS_SHRINK);
  wait->Hide();
  wait->Destroy();
  Pump();
}

// A document of 800 x 600 with a red square at 100,100 (100 x 100).
class Document : public CWEXAScrollWindow {
 protected:
  void OnDraw(wxDC& dc) override {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(255, 255, 255)));
    dc.DrawRectangle(0, 0, 800, 600);
    dc.SetBrush(wxBrush(wxColour(220, 0, 0)));
    dc.DrawRectangle(100, 100, 100, 100);
  }
};

class Swatches : public CWEXADoubleBufferWnd {
 protected:
  void DrawContent(wxDC& dc, const wxRect& rect) override {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0, 0, 160)));
    dc.DrawRectangle(0, 0, rect.width / 2, rect.height);
  }
};

TEST(ScrollWindow, ScalesFitsZoomsAndScrollsByDrag) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Scroll", wxPoint(0, 0), wxSize(600, 400));
  auto* doc = new Document;
  ASSERT_TRUE(doc->Create(0, wxRect(0, 0, 400, 300), frame, 100));
  auto* buffered = new Swatches;
  ASSERT_TRUE(buffered->Create(0, wxRect(420, 0, 100, 50), frame, 101));
  frame->Show();
  ASSERT_TRUE(WaitFor([frame] { return frame->IsShownOnScreen(); }));
  doc->SetSize(0, 0, 400, 300);
  doc->SetScrollSizes(0, {800, 600});

  // Fit: the document twice as large as the window shows at half size.
  doc->SetScaleModeToFit();
  EXPECT_DOUBLE_EQ(doc->GetScaleDouble(), 0.5);
  EXPECT_EQ(doc->GetScale(), 50);
  EXPECT_EQ(doc->GetOriginPos(), (WEXA_POINT{0, 0}));
  int rounds = 0;
  WaitFor([&rounds] { return ++rounds > 10; });
  wxImage img = Capture(doc).ConvertToImage();
  EXPECT_EQ(At(img, 75, 75), wxColour(220, 0, 0));     // the square at 50..100
  EXPECT_EQ(At(img, 110, 110), wxColour(255, 255, 255));

  // Ctrl+wheel: back to the scale mode, 5 percent per notch, held to the range.
  doc->SetScaleModeToScale();
  doc->SetScale(100);
  EXPECT_TRUE(doc->DoMouseWheel(CWEXAScrollWindow::MK_CONTROL, 120, {}));
  EXPECT_EQ(doc->GetScale(), 105);
  doc->SetScaleRange(10, 105);
  doc->DoMouseWheel(CWEXAScrollWindow::MK_CONTROL, 120, {});
  EXPECT_EQ(doc->GetScale(), 105);
  doc->SetScaleModeToFit();
  doc->DoMouseWheel(CWEXAScrollWindow::MK_CONTROL, -120, {});
  EXPECT_EQ(doc->GetScaleMode(), WEXA_SCALE);
  EXPECT_EQ(doc->GetScale(), 45);
  EXPECT_FALSE(doc->DoMouseWheel(CWEXAScrollWindow::MK_SHIFT, 120, {}));

  // A small document is centred.
  doc->SetScale(25);  // 200 x 150
  const wxSize client = doc->GetClientSize();
  EXPECT_EQ(doc->GetOriginPos(), (WEXA_POINT{(client.x - 200) / 2, (client.y - 150) / 2}));

  // Dragging over the left border strip scrolls left after the delay.
  doc->SetScale(100);
  doc->ScrollToPosition({200, 100});
  ASSERT_EQ(doc->GetScrollPosition(), (WEXA_POINT{200, 100}));
  CWEXAOleDropTarget* target = doc->GetOleDropTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(target->OnDragScroll(4, 150, 1000));
  EXPECT_TRUE(target->OnDragScroll(4, 150, 1050));
  EXPECT_EQ(doc->GetScrollPosition().x, 200 - doc->Model().line.cx);
  EXPECT_EQ(doc->GetScrollPosition().y, 100);
  EXPECT_FALSE(target->OnDragScroll(200, 150, 1200));  // the middle does not scroll

  // The double-buffered window paints what its hook draws.
  img = Capture(buffered).ConvertToImage();
  EXPECT_EQ(At(img, 10, 10), wxColour(0, 0, 160));
  EXPECT_EQ(At(img, 90, 10), wexaColour(buffered->GetBkColor()));
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
