/*
 * Turns a study file's text into a TStudy. ParseStudy checks one line at a time and stops at the
 * first line it cannot use, leaving Study empty and Error set to a "FILE:LINE: reason" message.
 * Only after the last line does it check what no single line shows: whether the required keys are
 * there and whether trials divides evenly among the starts. ReadStudy reads the file with a size
 * limit and hands its bytes to ParseStudy.
 */
#include "Study.h"

#include <charconv>
#include <iterator>

#include "ShownText.h"
#include "SmallFile.h"

namespace {

// Only spaces and tabs are removed; a CR at a line's end has already been dropped before this is
// called.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits, a minus sign allowed before them where T is signed; nothing else, not even
// blanks or a plus sign, so that a typing slip is refused rather than read as something else.
template <typename T>
std::optional<T> Whole(std::string_view s) {
    // from_chars takes no leading blank or '+', and an unsigned T takes no '-'; a value outside
    // T's range gives an error, and stop != end refuses trailing text such as "20px".
    T v{};
    const char* end = s.data() + s.size();
    const auto [stop, err] = std::from_chars(s.data(), end, v);
    if (s.empty() || err != std::errc() || stop != end) return std::nullopt;
    return v;
}

// Accepts Least up to kMostTrials, both included: trials and break_every start at 1, practice at
// 0.
std::optional<int> Count(std::string_view s, int Least) {
    const std::optional<int> v = Whole<int>(s);
    if (!v || *v < Least || *v > kMostTrials) return std::nullopt;
    return v;
}

// "dir/a.b.study" gives "a.b", because only the last dot is cut; ".study" stays ".study", because
// a dot in front is not taken as an extension.
std::string StudyName(std::string_view FileName) {
    const size_t slash = FileName.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
    // A leading dot begins a hidden file's name, not its extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// Each key's index here is its slot in ParseStudy's given array, and StudyKeys hands out the keys
// in this order.
constexpr std::string_view kKeys[] = {"trials", "practice", "starts", "order", "seed", "feedback", "break_every"};

}  // namespace

std::span<const std::string_view> StudyKeys() { return kKeys; }

std::string StudyDigest(std::string_view Bytes) {
    // The arithmetic is unsigned, so the multiplication wraps modulo 2^64, and the result depends
    // on every byte and on their order.
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : Bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // The low nibble goes into the last place and the loop works backwards, so the digits read
    // most significant first and leading zeros stay, which always gives 16 digits.
    for (int i = 15; i >= 0; --i, h >>= 4) out[i] = kHex[h & 0xF];
    return out;
}

TStudyRead ParseStudy(std::string_view Text, std::string_view FileName) {
    TStudyRead r;
    TStudy s;
    s.Name = StudyName(FileName);
    // The digest covers Text exactly as it is, with any byte order mark and CRs, so two files that
    // parse the same way but differ in bytes get different digests.
    s.Digest = StudyDigest(Text);
    const std::string file = ShownText(FileName);
    int lineNumber = 0;
    // The message uses lineNumber as it is when this is called; the copy of r it returns has no
    // Study.
    const auto refuse = [&](const std::string& Reason) {
        r.Error = file + ":" + std::to_string(lineNumber) + ": " + Reason;
        return r;
    };

    int given[std::size(kKeys)] = {};  // the line each key is on, 0 while not given
    const auto lineOf = [&](std::string_view Key) {
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            if (Key == kKeys[k]) return given[k];
        }
        return 0;
    };

    std::string_view rest = Text;
    // The UTF-8 byte order mark is passed over only here, at the very start of the text.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = Trimmed(line);
        // A '#' counts only when it comes first after trimming, so "trials = 40 # note" is refused
        // because its value is not a number.
        if (line.empty() || line.front() == '#') continue;

        // Splits at the first '='; whatever comes after it is the value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return refuse("expected key = value, not " + QuotedText(line));
        const std::string_view key = Trimmed(line.substr(0, eq)), value = Trimmed(line.substr(eq + 1));
        size_t k = 0;
        while (k < std::size(kKeys) && key != kKeys[k]) ++k;
        if (k == std::size(kKeys)) return refuse("unknown key " + QuotedText(key));
        // A second line with the same key is refused even when it repeats the same value.
        if (given[k]) return refuse(std::string(key) + " is given twice (first on line " + std::to_string(given[k]) + ")");
        given[k] = lineNumber;
        const std::string shown = QuotedText(value);

        if (key == "trials") {
            const std::optional<int> v = Count(value, 1);
            if (!v) return refuse("trials must be a whole number from 1 to " + std::to_string(kMostTrials) + ", not " + shown);
            s.Trials = *v;
        } else if (key == "practice") {
            const std::optional<int> v = Count(value, 0);
            if (!v) return refuse("practice must be a whole number from 0 to " + std::to_string(kMostTrials) + ", not " + shown);
            s.Practice = *v;
        } else if (key == "break_every") {
            const std::optional<int> v = Count(value, 1);
            if (!v) return refuse("break_every must be a whole number from 1 to " + std::to_string(kMostTrials) + ", not " + shown);
            s.BreakEvery = *v;
        } else if (key == "seed") {
            const std::optional<uint64_t> v = Whole<uint64_t>(value);
            // Whole<uint64_t> takes no minus sign, so "-1" is refused rather than wrapped around.
            if (!v) return refuse("seed must be a whole number from 0 to 18446744073709551615, not " + shown);
            s.Seed = *v;
        } else if (key == "order") {
            if (value == "shuffled") s.Order = TOrder::Shuffled;
            else if (value == "fixed") s.Order = TOrder::Fixed;
            else return refuse("order must be shuffled or fixed, not " + shown);
        } else if (key == "feedback") {
            if (value == "lengths") s.Feedback = TFeedback::Lengths;
            else if (value == "none") s.Feedback = TFeedback::None;
            else return refuse("feedback must be lengths or none, not " + shown);
        } else {  // starts
            if (value.empty()) return refuse("starts is empty");
            std::string_view list = value;
            for (;;) {
                const size_t comma = list.find(',');
                // Each entry is trimmed by itself, so an empty entry such as the middle one in
                // "-20,,10", or one left by a trailing comma, fails Whole and is refused.
                const std::string_view entry = Trimmed(list.substr(0, comma));
                const bool percent = entry.ends_with('%');
                // Only the '%' is cut off, so "15 %" leaves "15 " with a blank in it and is
                // refused; starts in pixels are not bounded beyond int32.
                const std::optional<int32_t> v = Whole<int32_t>(percent ? entry.substr(0, entry.size() - 1) : entry);
                if (!v) {
                    return refuse("a start must be whole pixels such as -20 or a percentage such as -15%, not " +
                                  QuotedText(entry));
                }
                // Below -100% the lower bar would have to be shorter than nothing.
                if (percent && (*v < -100 || *v > 100))
                    return refuse("a start in percent must be from -100% to 100%, not " + ShownText(entry));
                // Each entry's unit is checked against the first entry's, so a list cannot mix
                // pixels and percentages.
                if (!s.Starts.empty() && s.Starts.front().Percent != percent)
                    return refuse("starts mixes pixels and percentages; give them all in one unit");
                s.Starts.push_back({*v, percent});
                if (comma == std::string_view::npos) break;
                list = list.substr(comma + 1);
            }
        }
    }

    const auto refuseFile = [&](const std::string& Reason) {
        r.Error = file + ": " + Reason;
        return r;
    };
    // lineOf gives the line a key was on, 0 when it was not given, so a missing key can be caught
    // only after the whole text has been read.
    if (!lineOf("trials")) return refuseFile("the study gives no trials");
    if (!lineOf("starts")) return refuseFile("the study gives no starts");
    // Starts cannot be empty at this point, because starts was given, was not empty, and pushed at
    // least one entry; so trials = 30 with 4 starts leaves 2 and is refused.
    if (s.Trials % static_cast<int>(s.Starts.size()) != 0) {
        // The message points at the trials line, not at the last line read.
        lineNumber = lineOf("trials");
        return refuse("trials (" + std::to_string(s.Trials) + ") is not a multiple of the " +
                      std::to_string(s.Starts.size()) + " starts");
    }
    r.Study = std::move(s);
    return r;
}

TStudyRead ReadStudy(const std::string& Path) {
    // A study file is a few lines; anything much larger was named by mistake.
    const TSmallFile file = ReadSmallFile(Path, 1 << 20);
    if (!file.Error.empty()) {
        TStudyRead r;
        // TooLarge gets its own message, since the reader's error alone does not say the file was
        // too big for a study file.
        r.Error = ShownText(Path) + ": " + (file.TooLarge ? "is too large for a study file" : file.Error);
        return r;
    }
    return ParseStudy(file.Text, Path);
}
