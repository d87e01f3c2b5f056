// The experimenter's dialog before the first trial, for a program started from the desktop's
// menu: who is tested, in which session, into which data file, in which language, and which
// study plans the session; how far the subject sits, and a card calibration of the screen.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Language.h"

struct TStartChoice {
    std::string Participant;  // UTF-8, as typed
    std::string Session;      // empty: none
    std::string DataFile;
    TLanguage Language = TLanguage::Japanese;
    std::string Study;        // the study file; empty: trials without a study
    std::optional<double> ViewingDistanceMm;  // none: not given
};

// Shows the dialog, modal, with Initial's values (the participant is always left empty). OK asks
// Check, which says why a choice cannot be used or returns "" when it can: the dialog shows the
// reason and stays open for the experimenter to correct it. Returns the accepted choice, or
// nothing when the dialog is cancelled or closed. A viewing distance that is not a number of
// millimetres above 0 and up to 10000 is refused before Check is asked. With Calibrate, a
// "Calibrate screen…" button runs it and shows the line it returns (what the card gave).
std::optional<TStartChoice> AskStart(const TStartChoice& Initial,
                                     const std::function<std::string(const TStartChoice&)>& Check,
                                     const std::function<std::string()>& Calibrate = {});
