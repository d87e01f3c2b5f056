// The desktop's rows of a whole study for the browser's study test (tests/web/study.test.mjs):
// the study file PVELMAR_STUDY_FILE run on the headless backend, GO then Show for every planned
// trial, the rows written to the data file PVELMAR_DUMP_FILE. Not a test of its own: the browser
// test runs it and compares the page's rows with these.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ProgramForm.h"
#include "StudyRun.h"
#include "TrialLog.h"
#include "TrialRecorder.h"

namespace {

TEST(StudyDump, WritesTheRowsOfEveryPlannedTrial) {
    const char* studyFile = std::getenv("PVELMAR_STUDY_FILE");
    const char* dataFile = std::getenv("PVELMAR_DUMP_FILE");
    ASSERT_TRUE(studyFile && dataFile) << "PVELMAR_STUDY_FILE and PVELMAR_DUMP_FILE name the files";
    TStudyRead read = ReadStudy(studyFile);
    ASSERT_TRUE(read.Study) << read.Error;
    TStudyRun run(std::move(*read.Study));
    TTrialRecorder::TOpened opened = TTrialRecorder::Open(dataFile, "desktop", std::nullopt, "dump");
    ASSERT_TRUE(opened.Recorder) << opened.Error;
    TTrialLog log(*opened.Recorder);
    TrialLog = &log;
    StudyRun = &run;
    ProgramForm program(Headless::TScreen{1024, 705, 96, 0});
    program.Open();
    while (Form1->GOButton->Visible()) {
        ProgramForm::Click(Form1->GOButton);
        ProgramForm::Click(Form1->ShowButton);
    }
    EXPECT_TRUE(run.Finished());
    program.Close();
    TrialLog = nullptr;
    StudyRun = nullptr;
}

}  // namespace
