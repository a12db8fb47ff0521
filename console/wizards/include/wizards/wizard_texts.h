#pragma once
// The wizards' message texts, by string-table id.
#include "platform/cstring.h"

enum WizardTextId : UINT {
  IDS_WB_STEP1 = 120,  // anti-burn step titles 120..123
  IDS_WB_BRIGHT_PATTERN = 124,
  IDS_WB_DARK_PATTERN = 125,
  IDS_WB_ADJUST_PROBLEM = 126,
  IDS_WB_SKIP_WARNING = 127,
  IDS_WB_CALIBRATION_FAILED = 128,
  IDS_WB_CONNECT_FAILED = 129,
  IDS_WB_NOTHING_SELECTED = 130,
  IDS_WB_NOT_POWERED = 131,
  IDS_WB_PREPARE_FAILED = 132,
  IDS_WIZ_WALL_GONE = 133,
};

// The text of a string-table id; empty for an unknown id.
CString WizardText(UINT id);
