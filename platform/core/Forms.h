// The application object and the form: a window built from a design table, with a canvas.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Graphics.h"
#include "StdCtrls.h"

// Full screen: the window covers its whole screen, without title bar and above the desktop's
// panels; maximised: the screen's room the desktop leaves to windows.
enum TWindowState { wsNormal, wsMinimized, wsMaximized, wsFullScreen };

// The pointer over the form's client area. crNone hides it there but never over the form's
// controls: a subject who cannot see the pointer on the figure must still see it on a button.
enum TCursor { crNone = -1, crDefault = 0 };

struct TFontDesign {
    std::string Name;  // code page 932
    int Height = 0;
    TColor Color = clWindowText;
    TFontCharset Charset = DEFAULT_CHARSET;
};

enum class TControlClass { Label, Button };

struct TControlDesign {
    TControlClass Class;
    std::string Name;
    int Left, Top, Width, Height;
    std::string Caption;                // code page 932
    std::optional<TFontDesign> Font;    // none: the control uses the form's font
    int TabOrder = -1;
    TNotifyEvent OnClick;
};

struct TFormDesign {
    std::string Name;
    int Left, Top, Width, Height;  // outer size of the window
    std::string Caption;           // code page 932
    TColor Color = clBtnFace;
    TFontDesign Font;
    int PixelsPerInch = 96;
    int TextHeight = 12;           // the height of "0" in the form's font at design time
    TNotifyEvent OnActivate;
    TKeyPressEvent OnKeyPress;
    TCloseQueryEvent OnCloseQuery;
    std::vector<TControlDesign> Controls;
};

// A question in a box of its own over the main form, modal: nothing else in the program takes
// input until it is answered. Answers are the box's buttons, in order; Default is the one that
// Return, Space and Escape choose, and closing the box too. Texts are code page 932.
struct TQuestion {
    std::string Text;
    std::vector<std::string> Answers;
    int Default = 0;
};

// Scaling at creation: a × numerator / denominator, rounded half away from zero.
int MulDiv(int A, int Numerator, int Denominator);

struct TFormImpl;

// The screen a form stands on: its own pixels, and millimetres where the system knows them.
struct TScreenInfo {
    std::string Name;      // the system's name for the screen (HDMI-1); "" when it gives none
    std::string Platform;  // "x11", "wayland", or the toolkit's name for another
    double Scale = 1;      // the scale the desktop applies to programs (1.25, 2, ...)
    int Width = 0;
    int Height = 0;
    std::optional<int> WidthMm;
    std::optional<int> HeightMm;
    bool Primary = false;  // the screen the desktop calls primary (its panel, new windows)
};

class TForm : public TObject {
public:
    explicit TForm(const TFormDesign& Design);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    TCanvas& Canvas();

    int ClientWidth() const;
    int ClientHeight() const;

    TWindowState WindowState() const;
    // Maximising and going full screen return once the new client size is in place and the
    // desktop has repainted: ClientWidth and ClientHeight then read the new size.
    void SetWindowState(TWindowState Value);

    // crNone hides the pointer over the client area (and its labels), never over the buttons
    // and scroll bars; crDefault is the desktop's pointer everywhere.
    TCursor Cursor() const;
    void SetCursor(TCursor Value);

    // Carries out the repaints that are pending, now.
    void Update();
    void Close();
    void Show();

    TScreenInfo Screen() const;

    // The form window itself holds the keyboard focus (no control has it).
    bool Focused() const;

    TControl* FindComponent(const std::string& Name) const;
    template <class T>
    T* Find(const std::string& Name) const {
        return dynamic_cast<T*>(FindComponent(Name));
    }
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }

    TNotifyEvent OnActivate;
    TKeyPressEvent OnKeyPress;
    TCloseQueryEvent OnCloseQuery;

    TFormImpl& Impl() const { return *FImpl; }

private:
    std::unique_ptr<TFormImpl> FImpl;
    std::unique_ptr<TCanvas> FCanvas;
    std::vector<std::unique_ptr<TControl>> FControls;
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Opens the display. Without one the program says so on standard error and ends with
    // status 1.
    void Initialize(int& argc, char** argv);

    // The screens the desktop has, after Initialize, in the system's order.
    std::vector<TScreenInfo> Screens() const;
    // Forms made from now on open on the screen of that name (TScreenInfo::Name), and maximise
    // and go full screen there; "" leaves the choice to the system again. False, and nothing
    // changes, when no screen has the name. On Wayland the compositor places a window itself and
    // maximises it where it stands: with several screens, a form maximised on a named one goes
    // full screen there instead, the only way a program can name a Wayland output.
    bool SetScreen(const std::string& Name);
    const std::string& Screen() const { return FScreen; }

    template <class T>
    void CreateForm(T*& Reference) {
        auto form = std::make_unique<T>();
        Reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the message loop until it closes; returns the exit status.
    int Run();
    void Terminate();

    // The program file's name up to its first ".", letters after the first in lower case.
    const std::string& Title() const { return FTitle; }
    // The program file's name without its folder, as the program's lines on standard error begin.
    const std::string& ExeName() const { return FExeName; }
    void SetTitle(const std::string& Value) { FTitle = Value; }

    // Shows what an exception escaping a handler says, in a modal error box.
    void ShowException(std::exception_ptr Error);
    // The text the error box shows for Message: a full stop added after a last character
    // that sorts after ".".
    static std::string ErrorBoxText(const std::string& Message);

    // Asks Question in a box with the application's title; Answered gets the index of the answer
    // chosen, once, and only after the handler that asked has returned (so that it may close the
    // form that asked, as a close of its own). An exception from Answered is shown as from any
    // handler.
    void Ask(const TQuestion& Question, std::function<void(int Answer)> Answered);

    // Runs a handler; an exception ends it and is shown, and the program goes on.
    template <class F>
    void Guard(F&& Handler) {
        try {
            Handler();
        } catch (...) {
            ShowException(std::current_exception());
        }
    }

private:
    void AddForm(std::unique_ptr<TForm> Form);
    // Runs the main form's OnActivate the first time it becomes the active form, never again.
    void ActivateMainFormOnce();
    // The error box's text for what escaped a handler.
    static std::string ErrorBoxTextOf(std::exception_ptr Error);

    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    bool FActivated = false;
    std::string FTitle;
    std::string FExeName = "PVelmar";
    std::string FScreen;
};

extern TApplication* Application;

// The program file's name without its folder, as messages on standard error begin.
std::string ProgramFileName(const std::string& Argv0);

// The title the error box carries for a program started as Argv0.
std::string ApplicationTitleFor(const std::string& Argv0);
