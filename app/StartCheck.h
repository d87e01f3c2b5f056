// What OK in the start dialog does with the experimenter's choice: checks it as the command line
// checks its values, then opens the data file, so that a file that cannot be kept is refused
// while the experimenter can still choose another.
#pragma once

#include <memory>
#include <string>

#include "StartDialog.h"
#include "Study.h"
#include "TrialRecorder.h"

// "" with Recorder set to the opened data file (a new one given its header), and Study to the
// chosen study when there is one, when Choice can be used, else the one line the dialog shows;
// the study is read first, so that a study that cannot be used leaves no new file behind. The data file's folder is made first when missing,
// with its parents, as the user's umask allows: a new study's folder need not be made by hand.
std::string OpenChosenDataFile(const TStartChoice& Choice, const std::string& ProgramVersion,
                               std::unique_ptr<TTrialRecorder>& Recorder, std::optional<TStudy>& Study);
