// What the browser's program may ask of the page beyond the class library: full screen before a
// button's handler runs, and the page's own measures for the data rows.
#pragma once

#include "StdCtrls.h"

namespace WebPage {

// A click on Button first asks the browser for full screen (the click is the user gesture the
// browser requires) and runs the button's handler once the browser has answered and the page
// has its new size; keys typed meanwhile are held back and delivered after the handler.
// Refused, the handler runs in the page's viewport as it is.
void AskFullScreenBeforeClick(TButton& Button);

double DevicePixelRatio();
int ViewportCssWidth();
int ViewportCssHeight();

}  // namespace WebPage
