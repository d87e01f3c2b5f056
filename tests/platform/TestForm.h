// A small form for the Qt backend's tests, shown under Qt's offscreen platform.
#pragma once

#include <memory>
#include <string>

#include "Designs.h"
#include "Forms.h"
#include "Offscreen.h"

struct ShownForm {
    std::unique_ptr<TForm> Form;
    explicit ShownForm(const TFormDesign& Design = SmallDesign()) : Form(std::make_unique<TForm>(Design)) {
        Form->Show();
        testing_support::WidgetOf(*Form)->activateWindow();
        testing_support::Settle();
    }
    TForm* operator->() { return Form.get(); }
    TForm& operator*() { return *Form; }
    TButton* Button(const std::string& Name) { return Form->Find<TButton>(Name); }
};
