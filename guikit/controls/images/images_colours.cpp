// The library's colours for the image helpers, from the shared GUI values.
#include "wexa/data.h"
#include "wexa/images.h"

WexaImageColours wexaImageColours() {
  return {wexaData.clr[WEXA_CLR_BTNHIGHLIGHT], wexaData.clr[WEXA_CLR_BTNSHADOW], wexaData.clr[WEXA_CLR_WINDOWFRAME]};
}
