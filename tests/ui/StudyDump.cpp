// study_dump: the desktop's rows of a whole study for the browser's study tests
// (tests/web/study.test.mjs, jspsych.test.mjs), which run it and compare the page's rows with
// these. The study file PVELMAR_STUDY_FILE run on the headless backend, GO then Show for every
// planned trial, the rows written to the data file PVELMAR_DUMP_FILE. Everything comes from the
// environment; arguments are not read.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ProgramForm.h"
#include "StudyRun.h"
#include "TrialLog.h"
#include "TrialRecorder.h"

int main() {
    const char* studyFile = std::getenv("PVELMAR_STUDY_FILE");
    const char* dataFile = std::getenv("PVELMAR_DUMP_FILE");
    if (!studyFile || !dataFile) {
        std::fprintf(stderr, "study_dump: PVELMAR_STUDY_FILE and PVELMAR_DUMP_FILE name the files\n");
        return 2;
    }
    TStudyRead read = ReadStudy(studyFile);
    if (!read.Study) {
        std::fprintf(stderr, "study_dump: %s\n", read.Error.c_str());
        return 1;
    }
    TStudyRun run(std::move(*read.Study));
    TTrialRecorder::TOpened opened = TTrialRecorder::Open(dataFile, "desktop", std::nullopt, "dump");
    if (!opened.Recorder) {
        std::fprintf(stderr, "study_dump: %s\n", opened.Error.c_str());
        return 1;
    }
    TTrialLog log(*opened.Recorder);
    TrialLog = &log;
    StudyRun = &run;
    ProgramForm program(Headless::TScreen{1024, 705, 96, 0});
    program.Open();
    while (Form1->GOButton->Visible()) {
        ProgramForm::Click(Form1->GOButton);
        ProgramForm::Click(Form1->ShowButton);
    }
    const bool finished = run.Finished();
    program.Close();
    TrialLog = nullptr;
    StudyRun = nullptr;
    if (!finished) {
        std::fprintf(stderr, "study_dump: GO went away before the study's last trial\n");
        return 1;
    }
    return 0;
}
