// Push buttons and text labels.
#pragma once

#include "Controls.h"

class TButton : public TControl {
public:
    TButton(TForm& Owner, std::string Name);
    void SetFocus();
    bool Focused() const;
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);

private:
    // Starts at -1 until SetTabOrder gives the button a place; TabOrder returns this field
    // unchanged.
    int FTabOrder = -1;
};

// Sizes itself to its caption.
class TLabel : public TControl {
public:
    TLabel(TForm& Owner, std::string Name);
    void SetFont(const TFont& Value);
    const TFont& Font() const { return FFont; }
    void SetCaption(const std::string& Value) override;

private:
    void FitToCaption();
    // Font() returns a reference to this field, so it is valid only while the label lives.
    TFont FFont;
};
