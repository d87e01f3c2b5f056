// The program's form, fresh for each test, shown and activated as the application does at
// start-up, with the trial state back at its start.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "Offscreen.h"
#include "UVelmar.h"

inline bool Black(const QImage& Img, int X, int Y) { return Img.valid(X, Y) && (Img.pixel(X, Y) & 0xFFFFFF) == 0; }

class ProgramForm : public testing::Test {
protected:
    void OpenForm() {
        Trial = TTrialState{};
        FForm = std::make_unique<TForm1>();
        Form1 = FForm.get();
        Form1->Show();
        testing_support::WidgetOf(*Form1)->activateWindow();
        Form1->OnActivate(Form1);  // as the application does when the form first shows
        testing_support::Settle();
    }
    void SetUp() override { OpenForm(); }
    void TearDown() override {
        FForm.reset();
        Form1 = nullptr;
    }
    static void TypeAll(const std::string& Keys) {
        for (char k : Keys) testing_support::Type(k);
    }

    std::unique_ptr<TForm1> FForm;
};
