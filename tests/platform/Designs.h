// A small form for the class library's tests: a label and three buttons in a known tab order.
#pragma once

#include <string>

#include "Forms.h"

inline TFormDesign SmallDesign(const std::string& Face = "IPAPGothic", int FontHeight = -12) {
    TFormDesign d;
    d.Name = "TestForm";
    d.Left = 0;
    d.Top = 0;
    d.Width = 400;
    d.Height = 300;
    d.Caption = "Test";
    d.Font = {Face, FontHeight, clWindowText, SHIFTJIS_CHARSET};
    d.Controls = {
        {TControlClass::Label, "Lbl", 10, 10, 50, 16, "Label", TFontDesign{Face, -16, clBlack, SHIFTJIS_CHARSET}, -1, {}},
        {TControlClass::Button, "A", 10, 40, 75, 25, "A", std::nullopt, 1, {}},
        {TControlClass::Button, "B", 100, 40, 75, 25, "B", std::nullopt, 0, {}},
        {TControlClass::Button, "C", 200, 40, 75, 25, "C", std::nullopt, 2, {}},
    };
    return d;
}

// A form with nothing on it but its canvas, wide enough for the program's longest text line.
inline TFormDesign BareDesign() {
    TFormDesign d = SmallDesign();
    d.Width = 500;
    d.Controls.clear();
    return d;
}
