// Shadow window settings and placement.
#include "wexa/shademodel.h"

#include "wexa/ctlmodels.h"

CWEXAShadeModel::CWEXAShadeModel(COLORREF shadeDefault) { colors_.fill(shadeDefault); }

void CWEXAShadeModel::setBackgroundColor(COLORREF c) {
  if (c == backgroundColor_) return;
  backgroundColor_ = c;
  Repaint();
}

void CWEXAShadeModel::setTransparentAlpha(BYTE a) {
  transparentType_ = 2;
  transparentAlpha_ = a;
  ShadeTranslucency();
}

void CWEXAShadeModel::setTransparentColor(COLORREF c) {
  transparentType_ = 1;
  transparentColor_ = c;
  ShadeTranslucency();
}

void CWEXAShadeModel::SetShade(int side, LONG v) {
  if (shade_[side] == v) return;
  shade_[side] = v;
  ShadeRecalculate();
}

// One diagonal: points `first` and first + 4 take `a`, first + 2 and first + 6
// take `b`; the other four take their average.
template <typename T>
void CWEXAShadeModel::Diagonal(std::array<T, 8>& pts, int first, T a, T b) {
  T mid;
  if constexpr (sizeof(T) == sizeof(COLORREF))
    mid = wexaAverageColor(a, b);
  else
    mid = T((a + b) / 2);
  for (int i = 0; i < 8; ++i) pts[i] = (i % 2 != first % 2) ? mid : ((i % 4) == first ? a : b);
}

void CWEXAShadeModel::setShadeColor(int index, COLORREF c) {
  colors_.at(index) = c;
  shadeColorMode_ = 4;
  Repaint();
}
void CWEXAShadeModel::setShadeColor1234(COLORREF c) {
  colors_.fill(c);
  shadeColorMode_ = 0;
  Repaint();
}
void CWEXAShadeModel::setShadeColor13(COLORREF c1, COLORREF c3) {
  Diagonal(colors_, 0, c1, c3);
  shadeColorMode_ = 1;
  Repaint();
}
void CWEXAShadeModel::setShadeColor24(COLORREF c2, COLORREF c4) {
  Diagonal(colors_, 1, c2, c4);
  shadeColorMode_ = 2;
  Repaint();
}
void CWEXAShadeModel::setShadeColor(COLORREF c1, COLORREF c2, COLORREF c3, COLORREF c4) {
  colors_ = {c1, c2, c3, c4, c1, c2, c3, c4};
  shadeColorMode_ = 3;
  Repaint();
}
void CWEXAShadeModel::setShadeColors(int mode, const COLORREF* eight) {
  for (int i = 0; i < 8; ++i) colors_[i] = eight[i];
  shadeColorMode_ = mode;
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha(int index, WORD a) {
  alphas_.at(index) = a;
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha1234(WORD a) {
  alphas_.fill(a);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha13(WORD a1, WORD a3) {
  Diagonal(alphas_, 0, a1, a3);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha24(WORD a2, WORD a4) {
  Diagonal(alphas_, 1, a2, a4);
  Repaint();
}
void CWEXAShadeModel::setShadeAlpha(WORD a1, WORD a2, WORD a3, WORD a4) {
  alphas_ = {a1, a2, a3, a4, a1, a2, a3, a4};
  Repaint();
}
void CWEXAShadeModel::setShadeAlphas(const WORD* eight) {
  for (int i = 0; i < 8; ++i) alphas_[i] = eight[i];
  Repaint();
}

void CWEXAShadeModel::setBorderType(LONG v) {
  if (v == borderType_) return;
  borderType_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderThickness(LONG v) {
  v = v < 0 ? 0 : v;
  if (v == borderThickness_) return;
  borderThickness_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderValueSimple(LONG v) {
  if (v == borderValueSimple_) return;
  borderValueSimple_ = v;
  ShadeRecalculate();
}
void CWEXAShadeModel::setBorderColor(COLORREF c) {
  if (c == borderColor_) return;
  borderColor_ = c;
  Repaint();
}
void CWEXAShadeModel::setBorderColorShade(COLORREF c) {
  if (c == borderColorShade_) return;
  borderColorShade_ = c;
  Repaint();
}
void CWEXAShadeModel::setBorderValue(const CString& path) { borderValue_ = path; }
void CWEXAShadeModel::setScale(const double& s) {
  scale_ = s;
  ShadeRecalculate();
}

LONG CWEXAShadeModel::EffectiveBorder() const {
  if (!borderType_ && !borderValueSimple_) return 0;
  return LONG(borderThickness_ * scale_);
}

void CWEXAShadeModel::GetVisibleSides(WEXA_RECT& sides) const {
  const LONG b = (borderType_ || borderValueSimple_) ? borderThickness_ : 0;
  auto side = [&](int i) { return b + (shade_[i] > 0 ? shade_[i] : 0); };
  sides = {side(0), side(1), side(2), side(3)};
}

WEXA_RECT CWEXAShadeModel::ShadowRect(const WEXA_RECT& m) const {
  const LONG b = EffectiveBorder();
  auto grow = [&](int i) { return b + (shade_[i] > 0 ? LONG(shade_[i] * scale_) : 0); };
  return {m.left - grow(0), m.top - grow(1), m.right + grow(2), m.bottom + grow(3)};
}
