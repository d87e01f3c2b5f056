/*
 * Turns a form's design into real controls sized for the screen it stands on, and keeps the
 * application's forms, title and error text. ScaleDesign first scales the form's font and outer
 * size by the ratio of the screen's pixels per inch to the designed one. It then scales every
 * control's edges by the measured cell height against the designed TextHeight. MakeControls builds
 * buttons and labels from that result, in design order.
 */
#include "FormDesign.h"

#include <exception>
#include <string>

// Rounds half away from zero: MulDiv(10, 3, 4) gives (30+2)/4 = 8, and MulDiv(-10, 3, 4) gives
// (-30-2)/4 = -8.
int MulDiv(int A, int Numerator, int Denominator) {
    const long long p = static_cast<long long>(A) * Numerator;
    const long long d = Denominator;
    const long long q = (p >= 0 ? p + d / 2 : p - d / 2) / d;
    return static_cast<int>(q);
}

TFont FontFrom(const TFontDesign& Design) {
    TFont f;
    f.SetName(Design.Name);
    f.SetHeight(Design.Height);
    f.SetColor(Design.Color);
    f.SetCharset(Design.Charset);
    return f;
}

TScaledDesign ScaleDesign(const TFormDesign& Design, int PixelsPerInch,
                          const std::function<int(const TFont&)>& CellHeight) {
    TScaledDesign d;
    d.Font = FontFrom(Design.Font);
    d.Width = Design.Width;
    d.Height = Design.Height;
    if (PixelsPerInch != Design.PixelsPerInch) {
        d.Font.SetHeight(MulDiv(d.Font.Height(), PixelsPerInch, Design.PixelsPerInch));
        d.Width = MulDiv(Design.Width, PixelsPerInch, Design.PixelsPerInch);
        d.Height = MulDiv(Design.Height, PixelsPerInch, Design.PixelsPerInch);
    }
    const int measured = CellHeight(d.Font);
    // When the measured cell equals the designed one, every value passes through unchanged, so no
    // rounding creeps in.
    const bool scale = measured != Design.TextHeight;
    const auto scaled = [&](int v) { return scale ? MulDiv(v, measured, Design.TextHeight) : v; };
    for (const TControlDesign& c : Design.Controls) {
        TScaledControl s{&c, scaled(c.Left), scaled(c.Top), 0, 0, std::nullopt};
        // Width comes from scaling both edges, so controls that share an edge still meet; with
        // measured 15 against 10, Left 5 and Width 3 give Left 8 and Width 12-8 = 4, not scaled(3)
        // = 5.
        s.Width = scaled(c.Left + c.Width) - s.Left;
        s.Height = scaled(c.Top + c.Height) - s.Top;
        if (c.Font) {
            s.Font = FontFrom(*c.Font);
            s.Font->SetHeight(scaled(s.Font->Height()));
        }
        d.Controls.push_back(s);
    }
    return d;
}

void MakeControls(TForm& Form, const TScaledDesign& Design, std::vector<std::unique_ptr<TControl>>& Into,
                  const std::function<void(TButton&)>& ButtonMade) {
    for (const TScaledControl& c : Design.Controls) {
        std::unique_ptr<TControl> control;
        if (c.Design->Class == TControlClass::Button) {
            auto b = std::make_unique<TButton>(Form, c.Design->Name);
            b->SetTabOrder(c.Design->TabOrder);
            if (ButtonMade) ButtonMade(*b);
            control = std::move(b);
        } else {
            auto l = std::make_unique<TLabel>(Form, c.Design->Name);
            l->SetFont(c.Font ? *c.Font : Design.Font);
            control = std::move(l);
        }
        control->SetBounds(c.Left, c.Top, c.Width, c.Height);
        // For a label, SetCaption refits its size to the caption, so the bounds set just above
        // keep only Left and Top.
        control->SetCaption(c.Design->Caption);
        control->OnClick = c.Design->OnClick;
        Into.push_back(std::move(control));
    }
}

std::string ProgramFileName(const std::string& Argv0) {
    const size_t slash = Argv0.find_last_of('/');
    return slash == std::string::npos ? Argv0 : Argv0.substr(slash + 1);
}

std::string ApplicationTitleFor(const std::string& Argv0) {
    std::string name = ProgramFileName(Argv0);
    // Keeps the name up to its first dot, then lowers every letter after the first: "MYPROG.EXE"
    // becomes "Myprog".
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

std::string TApplication::ErrorBoxText(const std::string& Message) {
    // Adds a period unless the last byte sorts at or below '.': "Failed" gains one, while "Done."
    // and "Error!" stay as they are.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
    return Message;
}

std::string TApplication::ErrorBoxTextOf(std::exception_ptr Error) {
    std::string message;
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    return ErrorBoxText(message);
}

void TApplication::AddForm(std::unique_ptr<TForm> Form) {
    // The first form added becomes the main form.
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

// The form becomes the active form once, as it first shows; later switches between
// applications do not count.
void TApplication::ActivateMainFormOnce() {
    // No flag is set while there is no main form, so a later call can still activate one.
    if (FActivated || !FMainForm) return;
    FActivated = true;
    if (FMainForm->OnActivate) Guard([this] { FMainForm->OnActivate(FMainForm); });
}
