// The names a report gives its files in the output folder. Nothing is ever overwritten: when
// any name of the set is taken, the whole set is numbered (pvelmar-2-…, pvelmar-3-…) so that a
// summary and its pages always share a number.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TOutputNames {
    std::string Summary;             // pvelmar-summary.csv or pvelmar-N-summary.csv
    std::vector<std::string> Pages;  // one per participant and session, in the order given
    // One page and one CSV per study: pvelmar-study-NAME.html and .csv, numbered with the set.
    std::vector<std::string> StudyPages, StudyTables;
};

// A study's name as a file name part, "study-NAME" ("no-study" for trials without one).
std::string StudyStem(const std::string& Study);

// Participant and session as a file name part: letters, digits, '-' and '_' and UTF-8 kept,
// anything else '_'; the session is left out when there was none ("NA").
std::string PageStem(const std::string& Participant, const std::string& Session);

// Names for the stems (duplicates told apart, a study's from a participant's too), numbered from
// the first set of which Taken says no name exists.
TOutputNames ChooseOutputNames(const std::vector<std::string>& PageStems,
                               const std::function<bool(const std::string&)>& Taken,
                               const std::vector<std::string>& StudyStems = {});
