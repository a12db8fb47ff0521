#pragma once
// The shadow window's settings without a window: shade sizes, the eight
// corner colours and alphas, border, translucency and scale, and where the
// window goes around its master.  CShadoWnd overrides the hooks to repaint,
// move and set its translucency.
#include <array>

#include "platform/cstring.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"

class WEXA_API CWEXAShadeModel {
 public:
  explicit CWEXAShadeModel(COLORREF shadeDefault = RGB(128, 128, 128));
  virtual ~CWEXAShadeModel() = default;

  COLORREF getBackgroundColor() const { return backgroundColor_; }
  BYTE getTransparentAlpha() const { return transparentAlpha_; }
  COLORREF getTransparentColor() const { return transparentColor_; }
  int getTransparentType() const { return transparentType_; }
  int getShadeColorMode() const { return shadeColorMode_; }
  LONG getShadeLeft() const { return shade_[0]; }
  LONG getShadeTop() const { return shade_[1]; }
  LONG getShadeRight() const { return shade_[2]; }
  LONG getShadeBottom() const { return shade_[3]; }
  COLORREF getShadeColor(int i) const { return colors_.at(i); }
  const std::array<COLORREF, 8>& getShadeColors() const { return colors_; }
  WORD getShadeAlpha(int i) const { return alphas_.at(i); }
  LONG getBorderType() const { return borderType_; }
  LONG getBorderThickness() const { return borderThickness_; }
  COLORREF getBorderColor() const { return borderColor_; }
  COLORREF getBorderColorShade() const { return borderColorShade_; }
  const CString& getBorderValue() const { return borderValue_; }
  LONG getBorderValueSimple() const { return borderValueSimple_; }
  double getScale() const { return scale_; }
  int isRedrawDb() const { return redrawDb_; }
  void clearRedrawDb() { redrawDb_ = 0; }

  void setBackgroundColor(COLORREF c);
  void setTransparentAlpha(BYTE a);
  void setTransparentColor(COLORREF c);
  void setShadeLeft(LONG v) { SetShade(0, v); }
  void setShadeTop(LONG v) { SetShade(1, v); }
  void setShadeRight(LONG v) { SetShade(2, v); }
  void setShadeBottom(LONG v) { SetShade(3, v); }
  void setShadeColor(int index, COLORREF c);
  void setShadeColor1234(COLORREF c);
  void setShadeColor13(COLORREF c1, COLORREF c3);
  void setShadeColor24(COLORREF c2, COLORREF c4);
  void setShadeColor(COLORREF c1, COLORREF c2, COLORREF c3, COLORREF c4);
  void setShadeColors(int mode, const COLORREF* eight);
  void setShadeAlpha(int index, WORD a);
  void setShadeAlpha1234(WORD a);
  void setShadeAlpha13(WORD a1, WORD a3);
  void setShadeAlpha24(WORD a2, WORD a4);
  void setShadeAlpha(WORD a1, WORD a2, WORD a3, WORD a4);
  void setShadeAlphas(const WORD* eight);
  void setBorderType(LONG v);
  void setBorderThickness(LONG v);
  void setBorderValueSimple(LONG v);
  void setBorderColor(COLORREF c);
  void setBorderColorShade(COLORREF c);
  void setBorderValue(const CString& path);
  void setScale(const double& s);

  // Border thickness in effect (0 without a border), scaled.
  LONG EffectiveBorder() const;
  // Each side: the border plus that side's shade when positive (unscaled).
  void GetVisibleSides(WEXA_RECT& sides) const;
  // The window's rectangle around a master rectangle.
  WEXA_RECT ShadowRect(const WEXA_RECT& master) const;
  // Colour of the shade at `p` between the outer rectangle and the inner one
  // (the master grown by the border): each side is a quadrilateral from its
  // outer corners to its inner corners, mitred at the corners, filled between
  // the colours of its four corner points.  false inside the inner rectangle
  // or outside the outer one.
  bool ShadeColorAt(const WEXA_RECT& outer, const WEXA_RECT& inner, WEXA_POINT p, COLORREF& color) const;
  // The shade's opacity at `p` the same way, from the eight points' alphas
  // (0 clear to 0xFF00 solid, as 16-bit colour channels carry them) to
  // 0..255.
  bool ShadeAlphaAt(const WEXA_RECT& outer, const WEXA_RECT& inner, WEXA_POINT p, BYTE& alpha) const;
  // Whether any point has an alpha (all 0, the start value, draws the shade solid).
  bool HasShadeAlphas() const;
  // What the window shows at `p`: the shade colour laid over the background
  // colour with the shade's opacity there, once alphas are given.
  bool ShownColorAt(const WEXA_RECT& outer, const WEXA_RECT& inner, WEXA_POINT p, COLORREF& color) const;

 protected:
  // Window work; empty without a window.
  virtual void ShadeRepaint() {}
  virtual void ShadeRecalculate() {}
  // Translucency: type 2 alpha (255 = opaque, no layering); type 1 colour key
  // (0xFFFFFFFF = none).
  virtual void ShadeTranslucency() {}
  void Repaint() {
    redrawDb_ = 1;
    ShadeRepaint();
  }

 private:
  // Where a point of the shade lies: its side's four corner points (outer
  // start, outer end, inner start, inner end), the share along the side and
  // towards the outer edge.
  struct Weights {
    const int* points = nullptr;
    double along = 0, toOuter = 0;
  };
  bool ShadeWeights(const WEXA_RECT& outer, const WEXA_RECT& inner, WEXA_POINT p, Weights& w) const;
  void SetShade(int side, LONG v);
  template <typename T>
  static void Diagonal(std::array<T, 8>& pts, int first, T a, T b);

  COLORREF backgroundColor_ = 0xFFFFFF;
  int transparentType_ = 2;
  BYTE transparentAlpha_ = 255;
  COLORREF transparentColor_ = 0xFFFFFF;
  int shadeColorMode_ = 4;
  std::array<LONG, 4> shade_{11, 11, 11, 11};
  std::array<COLORREF, 8> colors_;
  std::array<WORD, 8> alphas_{};
  LONG borderType_ = 0;
  LONG borderThickness_ = 13;
  COLORREF borderColor_ = 0x40C0FF;
  COLORREF borderColorShade_ = 0x006080;
  CString borderValue_;
  LONG borderValueSimple_ = 1;
  double scale_ = 1.0;
  int redrawDb_ = 1;
};
