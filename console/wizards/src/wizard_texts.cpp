// The wizards' string table.
#include "wizards/wizard_texts.h"

// Turns a text id from 120 to 133 into the wizards' wording by a plain switch, so a new text needs
// a case of its own under the id its callers use.
CString WizardText(UINT id) {
  switch (id) {
    case 120: return u"Step 1";
    case 121: return u"Step 2";
    case 122: return u"Step 3";
    case 123: return u"Step 4";
    case 124: return u"Please set the bright pattern";
    case 125: return u"Please set the dark pattern";
    case 126: return u"There is a problem occured while adjusting this panel.";
    case 127: return u"Skipping this step may badly affect on quality of adjustment!\nAre you sure?";
    case 128: return u"Fail to calibrate color analyzer. Please try again.";
    case 129: return u"Fail to connect to Color Analyzer";
    case 130: return u"Please select at least one panel";
    case 131: return u"All selected panels should be powered on";
    case 132: return u"Fail to prepare panels to adjustment";
    case 133:
      return u"The wall is no longer attached: nothing more is sent to its panels. Cancel or Finish closes the "
             u"wizard.";
    // An unknown id gives an empty string and no error, so a missing text shows up as a blank.
    default: return CString();
  }
}
