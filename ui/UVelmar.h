// The program's one window: the figure, the adjust keys and the GO, Show and Exit buttons.
#pragma once

#include <cstdint>
#include <string>

#include "Forms.h"
#include "Language.h"
#include "TrialState.h"

class TForm1 : public TForm {
public:
    TForm1();

    TLabel* MsgLabel = nullptr;
    TButton* GOButton = nullptr;
    TButton* ExitButton = nullptr;
    TButton* ShowButton = nullptr;

    void ExitButtonClick(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void GOButtonClick(TObject* Sender);
    void FormActivate(TObject* Sender);
    void ShowButtonClick(TObject* Sender);

    // Paints out the lower bar at the current adjustment, stores the new one, draws it again.
    void RedrawLowerBar(int32_t NewAdjustment);
};

// The whole figure, for the client size as it stands.
void DrawFigure(TForm1& Form);
// Both lengths, below the instruction line.
void DrawResult(TForm1& Form);

// The language of the texts the subject sees; chosen before the form is created.
extern TLanguage Language;

// Code page 932 texts.
extern const std::string PromptText;       // GOボタンを押して下さい
extern const std::string InstructionText;  // キーＮ --> 短くなる;  キーＭ --> 長くなる (six spaces)
extern const std::string FaceName;         // ＭＳ Ｐゴシック, the face the form is designed in
extern const std::string EnglishPromptText;       // Press the GO button
extern const std::string EnglishInstructionText;  // Key N --> shorter;  Key M --> longer (six spaces)

class TTrialLog;

extern TForm1* Form1;
// Where each trial's row goes; none when the program runs without a data file.
extern TTrialLog* TrialLog;
// The trial, held once for the run of the program.
extern TTrialState Trial;
