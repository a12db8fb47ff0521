// HTML colour names and the colour-picker palette.
#include "vcore/html_colors.h"

#include "platform/text.h"

namespace {

// Looks up HTML colours by name or by value in one table, and hands out a colour-picker palette as
// two parallel arrays of names and values. Both name lookups go through find_name, and the
// COLORREF reverse lookup splits its value into channels and uses the RGB one. The palette is
// separate from the lookup table: some of its entries carry "#rrggbb" text that the lookups do not
// know.
struct NamedColor {
  const WCHAR* name;
  BYTE red, green, blue;
};

constexpr NamedColor kNamed[kHtmlNamedColorCount] = {
    {u"black", 0, 0, 0},       {u"green", 0, 128, 0},    {u"silver", 192, 192, 192}, {u"lime", 0, 255, 0},
    {u"gray", 128, 128, 128},  {u"olive", 128, 128, 0},  {u"white", 255, 255, 255},  {u"yellow", 255, 255, 0},
    {u"maroon", 128, 0, 0},    {u"navy", 0, 0, 128},     {u"red", 255, 0, 0},        {u"blue", 0, 0, 255},
    {u"purple", 128, 0, 128},  {u"teal", 0, 128, 128},   {u"fuchsia", 255, 0, 255},  {u"aqua", 0, 255, 255},
    {u"orange", 255, 160, 0},
};

// Names are held in writable arrays because the palette hands out WCHAR**.
WCHAR g_paletteNames[kHtmlPaletteSize][8] = {
    u"black",  u"#a04000", u"#404000", u"#004000", u"#004064", u"navy",    u"#4040a0", u"#404040",
    u"maroon", u"#00a500", u"olive",   u"green",   u"teal",    u"blue",    u"#6464a0", u"gray",
    u"red",    u"orange",  u"#a0d000", u"#40a064", u"#40d0d0", u"#4064ff", u"purple",  u"#969696",
    u"fuchsia", u"#ffd000", u"yellow", u"lime",    u"aqua",    u"#00d0ff", u"#a04064", u"silver",
    u"#ffa0d0", u"#ffd0a0", u"#ffffa0", u"#d0ffd0", u"#d0ffff", u"#a0d0ff", u"#d0a0ff", u"white",
};

// Entry i is the colour of g_paletteNames[i], so the two arrays must change together: "#a04000" at
// index 1 pairs with RGB(160, 64, 0).
DWORD g_paletteValues[kHtmlPaletteSize] = {
    RGB(0, 0, 0),       RGB(160, 64, 0),    RGB(64, 64, 0),     RGB(0, 64, 0),      RGB(0, 64, 100),
    RGB(0, 0, 128),     RGB(64, 64, 160),   RGB(64, 64, 64),    RGB(128, 0, 0),     RGB(0, 165, 0),
    RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(100, 100, 160),
    RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 160, 0),   RGB(160, 208, 0),   RGB(64, 160, 100),
    RGB(64, 208, 208),  RGB(64, 100, 255),  RGB(128, 0, 128),   RGB(150, 150, 150), RGB(255, 0, 255),
    RGB(255, 208, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 208, 255),
    RGB(160, 64, 100),  RGB(192, 192, 192), RGB(255, 160, 208), RGB(255, 208, 160), RGB(255, 255, 160),
    RGB(208, 255, 208), RGB(208, 255, 255), RGB(160, 208, 255), RGB(208, 160, 255), RGB(255, 255, 255),
};

WCHAR** palette_name_pointers() {
  static WCHAR* pointers[kHtmlPaletteSize] = {};
  // The static initialiser runs once, even when several threads come here first, so no caller sees
  // a half-filled table.
  static const bool filled = [] {
    for (int i = 0; i < kHtmlPaletteSize; ++i) pointers[i] = g_paletteNames[i];
    return true;
  }();
  (void)filled;
  return pointers;
}

const NamedColor* find_name(const WCHAR* name) {
  if (!name) return nullptr;
  for (const auto& c : kNamed)
    if (platform::wcsicmp16(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace

// An unknown or null name returns -1 and leaves the three outputs as they were.
int html_color_name2rgb(const WCHAR* name, USHORT& red, USHORT& green, USHORT& blue) {
  const NamedColor* c = find_name(name);
  if (!c) return -1;
  red = c->red;
  green = c->green;
  blue = c->blue;
  return 0;
}

// Only an exact match of all three channels counts. The result points to a constant in kNamed, so
// the caller must not free it.
const WCHAR* html_rgb2color_name(USHORT& red, USHORT& green, USHORT& blue) {
  for (const auto& c : kNamed)
    if (c.red == red && c.green == green && c.blue == blue) return c.name;
  return nullptr;
}

// A failed lookup sets colorref to 0, which is also the value of black, so only the return value
// tells the two apart.
int html_color_name2colorref(const WCHAR* name, DWORD& colorref) {
  const NamedColor* c = find_name(name);
  colorref = c ? RGB(c->red, c->green, c->blue) : 0;
  return c ? 0 : -1;
}

const WCHAR* html_colorref2color_name(DWORD& colorref) {
  // A COLORREF keeps red in its low byte: 0x000000FF splits into 255, 0, 0 and gives "red".
  USHORT r = GetRValue(colorref), g = GetGValue(colorref), b = GetBValue(colorref);
  return html_rgb2color_name(r, g, b);
}

DWORD* get_htmlColorValue_Ex() { return g_paletteValues; }

WCHAR** get_hk_htmlColorName_Ex() { return palette_name_pointers(); }
