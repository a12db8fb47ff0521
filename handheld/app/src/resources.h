#pragma once
// The handheld's pictures, drawn once when first asked for: tab images,
// panel state pictures, page backgrounds and push-button pictures.  Parts
// meant to be transparent are magenta (255, 0, 255).
#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "platform/wintypes.h"

namespace palmconsole {

enum : UINT {
  IDB_TABS_DISABLED = 154,  // seven tab images side by side, 17 pixels each
  IDB_TABS_HOT = 155,
  IDB_TABS_NORMAL = 156,
  IDB_STATE_ON = 136,  // state pictures: 137 off, 139 initialising, 136 on,
  IDB_STATE_OFF = 137,  // 140 not responding, 138 unknown
  IDB_STATE_UNKNOWN = 138,
  IDB_STATE_INIT = 139,
  IDB_STATE_BUSY = 140,
  IDB_BACKGROUND_PORTRAIT = 250,
  IDB_BACKGROUND_LANDSCAPE = 251,
};

inline constexpr int kTabImageWidth = 17;
inline constexpr int kStatePictureSize = 24;
inline constexpr UINT kStatePictures[5] = {IDB_STATE_OFF, IDB_STATE_INIT, IDB_STATE_ON, IDB_STATE_BUSY,
                                           IDB_STATE_UNKNOWN};

// A picture by its resource number; an invalid bitmap for an unknown one.
const wxBitmap& HandheldBitmap(UINT id);

// What a push button's picture shows.
enum class ButtonGlyph { kText, kArrowUp, kArrowDown, kArrowLeft, kArrowRight, kCentre };
// The picture of a push button of `size` showing `label` (or a glyph), in
// its enabled or disabled look; `tint` colours the face (0xRRGGBB).
wxBitmap ButtonPicture(const wxSize& size, const wxString& label, bool enabled, uint32_t tint = 0x3B7FE0,
                       ButtonGlyph glyph = ButtonGlyph::kText);

}  // namespace palmconsole
