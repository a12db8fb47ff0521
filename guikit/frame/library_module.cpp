// The library's own resources (its five cursors, the zoom bar's pictures)
// and its start and end:
// wexaData is filled once the GUI is up and released before it goes down.
#include <wx/image.h>
#include <wx/module.h>

#include "wexa/data.h"
#include "wexa/resources.h"

namespace {

// A 16x16 cursor from rows of '#' (black), '.' (white) and ' ' (clear), with
// its hot spot in the middle.
wxCursor CursorFromArt(const char* const rows[16]) {
  wxImage img(16, 16);
  img.InitAlpha();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const char c = rows[y][x];
      const unsigned char v = c == '.' ? 255 : 0;
      img.SetRGB(x, y, v, v, v);
      img.SetAlpha(x, y, c == ' ' ? 0 : 255);
    }
  img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 7);
  img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 7);
  return wxCursor(img);
}

const char* const kRowSplit[16] = {  // two bars with arrows up and down
    "       #        ", "      ###       ", "     #####      ", "       #        ", "       #        ",
    "################", "................", "                ", "................", "################",
    "       #        ", "       #        ", "     #####      ", "      ###       ", "       #        ",
    "                "};
const char* const kColumnSplit[16] = {  // two bars with arrows left and right
    "     #.  .#     ", "     #.  .#     ", "     #.  .#     ", "     #.  .#     ", "  #  #.  .#  #  ",
    " ##  #.  .#  ## ", "#######.  .#####", " ##  #.  .#  ## ", "  #  #.  .#  #  ", "     #.  .#     ",
    "     #.  .#     ", "     #.  .#     ", "     #.  .#     ", "     #.  .#     ", "     #.  .#     ",
    "                "};
const char* const kMove[16] = {
    "       #        ", "      ###       ", "     #####      ", "       #        ", "   #   #   #    ",
    "  ##   #   ##   ", " ############## ", "  ##   #   ##   ", "   #   #   #    ", "       #        ",
    "     #####      ", "      ###       ", "       #        ", "                ", "                ",
    "                "};
const char* const kNoDrop[16] = {
    "     ######     ", "   ##......##   ", "  #..######..#  ", " #.##      ##.# ", " #.#.#      #.# ",
    "#.#  #.#     #.#", "#.#   #.#    #.#", "#.#    #.#   #.#", "#.#     #.#  #.#", "#.#      #.# #.#",
    " #.#      #.#.# ", " #.##      ##.# ", "  #..######..#  ", "   ##......##   ", "     ######     ",
    "                "};
const char* const kHand[16] = {
    "     ##         ", "    #..#        ", "    #..#        ", "    #..###      ", "    #..#..###   ",
    "    #..#..#..## ", " ## #..#..#..#.#", "#..##........#.#", "#...#.........#.", " #............#.",
    "  #...........# ", "  #..........#  ", "   #.........#  ", "    #.......#   ", "    #########   ",
    "                "};

// The zoom bar's button pictures: a 24 x 12 strip of a minus and a plus sign
// on magenta (the transparent colour), in the ink of one state.
wxBitmap ZoomStrip(unsigned char r, unsigned char g, unsigned char b) {
  wxImage img(24, 12);
  img.SetRGB(wxRect(0, 0, 24, 12), 255, 0, 255);
  img.SetRGB(wxRect(2, 5, 8, 2), r, g, b);       // minus
  img.SetRGB(wxRect(14, 5, 8, 2), r, g, b);      // plus: the bar ...
  img.SetRGB(wxRect(17, 2, 2, 8), r, g, b);      // ... and the stem
  return wxBitmap(img);
}

CWEXAResourceModule& BuildLibrary() {
  static CWEXAResourceModule lib("wexa");
  lib.AddBitmap(305, [] { return ZoomStrip(0, 0, 0); });        // normal
  lib.AddBitmap(306, [] { return ZoomStrip(0, 0, 255); });      // hot
  lib.AddBitmap(307, [] { return ZoomStrip(128, 128, 128); });  // disabled
  lib.AddCursor(3003, [] { return CursorFromArt(kRowSplit); });
  lib.AddCursor(3000, [] { return CursorFromArt(kColumnSplit); });
  lib.AddCursor(3001, [] { return CursorFromArt(kMove); });
  lib.AddCursor(3002, [] { return CursorFromArt(kNoDrop); });
  lib.AddCursor(3004, [] { return CursorFromArt(kHand); });
  return lib;
}

// Fills the shared values when the GUI starts and releases them at its end.
class CwexaModule : public wxModule {
 public:
  bool OnInit() override {
    wexaData.UpdateAll();
    return true;
  }
  void OnExit() override { wexaData.DeleteAll(); }

 private:
  wxDECLARE_DYNAMIC_CLASS(CwexaModule);
};
wxIMPLEMENT_DYNAMIC_CLASS(CwexaModule, wxModule);

}  // namespace

CWEXAResourceModule& CWEXAResourceModule::Library() {
  static CWEXAResourceModule& lib = BuildLibrary();
  return lib;
}
