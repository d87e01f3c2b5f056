// How a form's design meets the screen when the form is created, the same on every platform:
// the form's font first follows the screen's pixels per inch, then every control's edges (and a
// label's own font) follow the height the font's "0" really has against the designed one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Forms.h"

struct TScaledControl {
    const TControlDesign* Design;
    int Left, Top, Width, Height;
    std::optional<TFont> Font;  // a label's own font, scaled; none: the form's font
};

struct TScaledDesign {
    TFont Font;  // the form's font
    // The window's outer size: it follows the screen's pixels per inch as the font does, so that
    // on a high-resolution screen the grown controls still fit in it.
    int Width = 0, Height = 0;
    std::vector<TScaledControl> Controls;
};

TFont FontFrom(const TFontDesign& Design);

// Makes Form's controls from the scaled design, in the design's order, into Into. A label takes
// its own font or else the form's; ButtonMade sees each button once it is made (a platform
// whose buttons do not take the form's font by themselves sets it there).
void MakeControls(TForm& Form, const TScaledDesign& Design, std::vector<std::unique_ptr<TControl>>& Into,
                  const std::function<void(TButton&)>& ButtonMade = {});

// CellHeight measures the height of "0" in a font, as the platform draws it.
TScaledDesign ScaleDesign(const TFormDesign& Design, int PixelsPerInch,
                          const std::function<int(const TFont&)>& CellHeight);
