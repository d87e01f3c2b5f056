// What every control on a form shares: place, size, visibility, caption, focus, click event.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Graphics.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// Before a form closes (Close, the close box, the desktop): CanClose false keeps it open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm;
struct TControlImpl;

class TControl : public TObject {
public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return FName; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int Value);
    void SetTop(int Value);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    bool Visible() const;
    // Hiding or disabling the control that holds the focus hands the focus to the form.
    void SetVisible(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);

    // Code page 932 bytes.
    std::string Caption() const;
    virtual void SetCaption(const std::string& Value);

    TNotifyEvent OnClick;

    TControlImpl& Impl() const { return *FImpl; }

protected:
    TControl(TForm& Owner, std::string Name, int Class);

private:
    std::string FName;
    std::unique_ptr<TControlImpl> FImpl;
};
