// The library's own resources (its five cursors) and its start and end:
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

CWEXAResourceModule& BuildLibrary() {
  static CWEXAResourceModule lib("wexa");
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
