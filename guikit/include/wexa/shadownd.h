#pragma once
// CShadoWnd: a companion window directly behind its master that paints a
// gradient shade on up to four sides and a border around it.  Translucency
// of the whole window is asked of the toolkit and takes effect where a
// compositor runs; the shade's per-point alphas lay it over the window's
// background colour.
#include <wx/bitmap.h>
#include <wx/window.h>

#include "wexa/export.h"
#include "wexa/shademodel.h"

class WEXA_API CShadoWnd : public wxWindow, public CWEXAShadeModel {
 public:
  CShadoWnd();
  // FALSE without a master; the window is a child of `parent` (or of the
  // master's parent).
  BOOL Create(wxWindow* master, long style, wxWindow* parent);
  wxWindow* getMaster() const { return master_; }
  const wxBitmap& getBorderValueImage() const { return borderImage_; }
  void setBorderValueImage(LPCWSTR path);
  void safeShow(BOOL show);
  void safeInvalidate();
  void safeRecalculate();

 protected:
  void ShadeRepaint() override { safeInvalidate(); }
  void ShadeRecalculate() override { safeRecalculate(); }
  void ShadeTranslucency() override;

 private:
  void OnPaint(wxPaintEvent&);
  bool Ready() const { return GetHandle() && master_ && master_->GetHandle(); }
  wxRect MasterRect() const;
  void KeepMasterInFront();

  wxWindow* master_ = nullptr;
  wxBitmap cache_;
  wxBitmap borderImage_;
};
