// A study file (--study FILE): how many trials a participant runs, the lower bar's starting
// adjustments and their order, with the name and digest that say in every row which study it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Start.h"

enum class TOrder { Shuffled, Fixed };
enum class TFeedback { Lengths, None };  // whether the subject sees the lengths after a trial

struct TStudy {
    std::string Name;    // the file's name without folder and extension
    std::string Digest;  // the 64-bit xor-and-multiply digest of the file's bytes (see StudyDigest), 16 hex digits
    int Trials = 0;      // recorded trials, a multiple of the number of starts
    int Practice = 0;    // trials before them, shown but not counted
    std::vector<TStart> Starts;
    TOrder Order = TOrder::Shuffled;
    // The seed a shuffled order is drawn from. Without one each session draws its own (and
    // records it), so that participants do not all get the same order.
    std::optional<uint64_t> Seed;
    TFeedback Feedback = TFeedback::Lengths;
    std::optional<int> BreakEvery;  // a pause after every so many recorded trials
};

// Either a study, or one line saying why the file cannot be used: "FILE:LINE: reason", or
// "FILE: reason" for something no line holds (a required key missing).
struct TStudyRead {
    std::optional<TStudy> Study;
    std::string Error;
};

// The most trials (and practice trials) a study may ask for: far beyond any session a subject
// sits through, and small enough that the plan of trials is never a memory problem.
constexpr int kMostTrials = 100000;

// Reads `key = value` lines: blank lines and lines whose first non-blank character is # are
// skipped, CR LF reads as LF, and a UTF-8 byte order mark at the start is passed over. Keys:
// trials (required), practice (0), starts (required: whole pixels like -20 or percentages like
// -15%, one unit for the whole list, each from -100% to 100%), order (shuffled or fixed), seed, feedback (lengths or none), break_every. FileName names the file in
// messages and gives the study its name; the digest is of Text exactly as it is.
TStudyRead ParseStudy(std::string_view Text, std::string_view FileName);

// The keys a study file holds, in the order a study written out from them lists them.
std::span<const std::string_view> StudyKeys();

// The study file at Path, or why it cannot be read or used.
TStudyRead ReadStudy(const std::string& Path);

// Bytes digested one at a time into 64 bits, each xored in and then multiplied (offset basis
// 0xcbf29ce484222325, prime 0x100000001b3), as 16 lower-case hex digits.
std::string StudyDigest(std::string_view Bytes);
