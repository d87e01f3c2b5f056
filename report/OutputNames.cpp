/*
 * Turns participant, session and study names into file name parts and picks a numbered set of
 * output names of which no file exists yet. Stems are first made distinct across pages and
 * studies; then one numbered prefix is tried on all of them together until Taken reports every
 * name of the set free.
 */
#include "OutputNames.h"

#include <set>

namespace {

// Bytes other than ASCII letters, digits, '-' and '_' become '_'; bytes of 0x80 and above are
// kept, so UTF-8 passes through.
std::string FileNamePart(const std::string& Text, std::size_t MaxBytes) {
    std::string out;
    for (const char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          b == '-' || b == '_' || b >= 0x80;
        out += keep ? c : '_';
    }
    if (out.size() > MaxBytes) {
        std::size_t cut = MaxBytes;
        // Never leave half a UTF-8 character at the end.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out.empty() ? "_" : out;
}

}  // namespace

std::string PageStem(const std::string& Participant, const std::string& Session) {
    std::string stem = FileNamePart(Participant, 80);
    if (Session != "NA") stem += "-session-" + FileNamePart(Session, 40);
    return stem;
}

std::string StudyStem(const std::string& Study) {
    return Study == "NA" ? "no-study" : "study-" + FileNamePart(Study, 80);
}

TOutputNames ChooseOutputNames(const std::vector<std::string>& PageStems,
                               const std::function<bool(const std::string&)>& Taken,
                               const std::vector<std::string>& StudyStems) {
    std::vector<std::string> stems, studyStems;
    std::set<std::string> used;
    const auto unique = [&](const std::string& Stem) {
        std::string name = Stem;
        // Two stems "anna" become "anna" and "anna-2", a third "anna-3"; study stems are checked
        // against the page stems as well.
        for (int k = 2; used.contains(name); ++k) name = Stem + "-" + std::to_string(k);
        used.insert(name);
        return name;
    };
    for (const std::string& stem : PageStems) stems.push_back(unique(stem));
    for (const std::string& stem : StudyStems) studyStems.push_back(unique(stem));
    for (int set = 1;; ++set) {
        const std::string prefix = set == 1 ? "pvelmar-" : "pvelmar-" + std::to_string(set) + "-";
        TOutputNames names;
        names.Summary = prefix + "summary.csv";
        bool free = !Taken(names.Summary);
        for (const std::string& stem : stems) {
            names.Pages.push_back(prefix + stem + ".html");
            free = free && !Taken(names.Pages.back());
        }
        for (const std::string& stem : studyStems) {
            names.StudyPages.push_back(prefix + stem + ".html");
            names.StudyTables.push_back(prefix + stem + ".csv");
            free = free && !Taken(names.StudyPages.back()) && !Taken(names.StudyTables.back());
        }
        if (free) return names;
    }
}
