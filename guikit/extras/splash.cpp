// The splash screen and its progress overlay.
#include "wexa/splash.h"

#include <algorithm>
#include <memory>

#include <wx/dcbuffer.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/image.h>
#include <wx/log.h>

#include "extras_internal.h"
#include "wexa/images.h"
#include "wexa/data.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

namespace {
WexaSplashSettings g_settings;
CWEXASplashWnd* g_splash = nullptr;

void Repaint() {
  if (!g_splash) return;
  g_splash->Refresh(true);
  g_splash->Update();
}
}  // namespace

WexaSplashBar wexaSplashProgressRects(LONG x, LONG y, LONG w, UINT percent) {
  const LONG p = LONG(std::min<UINT>(percent, 100));
  WexaSplashBar r;
  r.outer = {x, y + 13, x + w, y + 19};
  r.frame = {x + 1, y + 14, x + w - 1, y + 18};
  r.bar = {x + 2, y + 15, x + 2 + (w - 4) * p / 100, y + 17};
  return r;
}

const WexaSplashSettings& wexaSplashSettings() { return g_settings; }

void setBMP(UINT nID) { g_settings.bitmapId = nID; }
void setBMP(const CString& strFile) { g_settings.imageFile = strFile; }
void setTopLeft(LONG x, LONG y) {
  g_settings.x = x;
  g_settings.y = y;
}
void setWidth(LONG w) { g_settings.width = w; }
void EnableSplashScreen(BOOL bEnable) { g_settings.enabled = bEnable; }
void ShowProgress(BOOL bShow) { g_settings.showProgress = bShow; }

void SetProgress(UINT nPercent) {
  g_settings.percent = nPercent;
  Repaint();
}
void SetProgress(const CString& strText) {
  g_settings.text = strText;
  Repaint();
}

CWEXASplashWnd* wexaGetSplashWnd() { return g_splash; }

bool CWEXASplashWnd::Create(wxWindow* parent, const wxBitmap& picture) {
  picture_ = picture;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxFrame::Create(parent, wxID_ANY, wxString(), wxPoint(0, 0), picture.GetSize(),
                       wxBORDER_NONE | wxFRAME_NO_TASKBAR | (parent ? wxFRAME_FLOAT_ON_PARENT : 0)))
    return false;
  SetClientSize(picture.GetSize());
  SetCursor(wexaData.cursor[WEXA_CUR_ARROW]);
  Bind(wxEVT_PAINT, &CWEXASplashWnd::OnPaint, this);
  CentreOnParent();
  return true;
}

CWEXASplashWnd::~CWEXASplashWnd() {
  if (g_splash == this) g_splash = nullptr;
}

void CWEXASplashWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  painted_ = true;
  dc.DrawBitmap(picture_, 0, 0);
  const WexaSplashSettings& s = g_settings;
  if (!s.showProgress) return;
  dc.SetFont(wexaExtrasFont(u"Verdana", 10, true));
  dc.SetTextForeground(*wxBLACK);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(wexaToWx(s.text), s.x, s.y);
  const WexaSplashBar r = wexaSplashProgressRects(s.x, s.y, s.width, s.percent);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  wexaExtrasFillRect(dc, r.outer, RGB(255, 255, 255), RGB(0, 0, 0));
  wexaDraw3dRect(dc, wexaWxRect(r.frame), wexaData.clr[WEXA_CLR_BTNSHADOW], wexaData.clr[WEXA_CLR_BTNHIGHLIGHT]);
  wexaExtrasFillRect(dc, r.bar, wexaData.clr[WEXA_CLR_BTNFACE]);
}

void ShowSplashScreen(wxWindow* pParent) {
  if (!g_settings.enabled || g_splash) return;
  wxBitmap picture;
  if (g_settings.imageFile.IsEmpty()) {
    if (g_settings.bitmapId == 0xFFFFFFFFu) return;
    CWEXAManageState state(CWEXAResourceModule::Library());
    picture = wexaLoadBitmap(g_settings.bitmapId);
  } else {
    wxLogNull quiet;  // an unreadable file shows nothing, without a message
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();  // every format wx reads
    wxImage image;
    if (image.LoadFile(wexaToWx(g_settings.imageFile))) picture = wxBitmap(image);
  }
  if (!picture.IsOk()) return;
  auto* wnd = new CWEXASplashWnd;
  g_splash = wnd;
  if (!wnd->Create(pParent, picture)) {
    delete wnd;
    return;
  }
  wnd->Show();
  // GTK maps an undecorated frame without children at its natural size: the picture's size again.
  wnd->SetClientSize(wnd->GetPicture().GetSize());
  wnd->CentreOnParent();
  wnd->PaintNow();
}

void CWEXASplashWnd::PaintNow() {
  // The X server maps the window some time after Show, and a program often
  // blocks right after ShowSplashScreen: the picture is put on the screen
  // here.  Only window events (map, expose, paint) are handled meanwhile,
  // for at most two seconds.
  std::unique_ptr<wxEventLoopBase> own;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop && wxTheApp) own.reset(loop = wxTheApp->GetTraits()->CreateEventLoop());
  if (!loop) return;
  std::unique_ptr<wxEventLoopActivator> activate(own ? new wxEventLoopActivator(loop) : nullptr);
  const wxLongLong deadline = wxGetLocalTimeMillis() + 2000;
  while (!painted_ && wxGetLocalTimeMillis() < deadline) {
    if (IsShownOnScreen()) {
      Refresh(false);
      Update();
    }
    if (!painted_) loop->YieldFor(wxEVT_CATEGORY_UI);
    if (!painted_) wxMilliSleep(1);  // the server has not mapped the window yet
  }
  loop->YieldFor(wxEVT_CATEGORY_UI);
  // What was drawn goes to the server now, not at the next turn of the loop.
  wexaFlushDisplay();
}

void HideSplashScreen() {
  if (!g_splash) return;
  CWEXASplashWnd* wnd = g_splash;
  g_splash = nullptr;
  wnd->Destroy();
}
