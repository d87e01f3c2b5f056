/*
 * Finds the hosted studies once: each NAME.study file in the folder is checked for its name, read
 * and parsed, and its exact bytes are kept for the page. Files go through in sorted path order, so
 * the Refused lines come out in the same order on every start. A file that fails any step is
 * skipped with one line in Refused, and the rest are still hosted.
 */
#include "Studies.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".study";
// Folders of the server's own at the top, which a study's address would hide.
constexpr std::string_view kOwnPaths[] = {"jspsych-pvelmar", "export"};

// A file's name as a log line may show it.
std::string Shown(const std::string& Name) {
    std::string out;
    // Control bytes become '?', so a file name holding a line break cannot split or forge a log
    // line.
    for (const char c : Name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

}  // namespace

bool IsStudyName(std::string_view Name) {
    if (Name.empty() || Name.size() > 64) return false;
    for (const char c : Name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    // A study named like one of the server's own paths would take that address from it.
    for (const std::string_view own : kOwnPaths) {
        if (Name == own) return false;
    }
    return true;
}

THostedStudies LoadStudies(const std::string& Folder) {
    THostedStudies hosted;
    std::error_code ec;
    // The error code keeps a folder that cannot be reached from throwing; it only reports "not a
    // folder".
    if (!fs::is_directory(Folder, ec)) {
        hosted.Error = "the studies folder " + Folder + " is not a folder that can be read";
        return hosted;
    }
    std::vector<fs::path> files;
    // The loop stops at the first error, and the check below turns that error into Error, so
    // nothing is hosted from a folder read only in part.
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than the extension, so a file named just ".study" is passed
        // over.
        if (name.size() > kExtension.size() && name.ends_with(kExtension)) files.push_back(it->path());
    }
    if (ec) {
        hosted.Error = "the studies folder " + Folder + " cannot be read: " + ec.message();
        return hosted;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string file = path.filename().string();
        const std::string name = file.substr(0, file.size() - kExtension.size());
        if (!IsStudyName(name)) {
            hosted.Refused.push_back(Shown(path.string()) +
                                     ": not hosted: a study's name is 1 to 64 letters, digits, _ and -, and not "
                                     "jspsych-pvelmar or export");
            continue;
        }
        // This follows symlinks, so a link to a regular file is hosted.
        if (!fs::is_regular_file(path, ec)) {
            hosted.Refused.push_back(Shown(path.string()) + ": not hosted: not a regular file");
            continue;
        }
        // The page gets the very bytes the study was checked in.
        TStudyRead read = ReadStudy(path.string());
        if (!read.Study) {
            hosted.Refused.push_back(read.Error + " (not hosted)");
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        THostedStudy study{name, text.str(), *read.Study, 0};
        // The file is read a second time, so the digest of the bytes the page will get must match
        // the digest of the text that was parsed. If the file was rewritten between the two reads,
        // it is refused.
        if (in.bad() || StudyDigest(study.Text) != study.Study.Digest) {
            hosted.Refused.push_back(path.string() + ": not hosted: the file changed while it was read");
            continue;
        }
        // Widened to 64 bits before the sum. For example, 40 trials and 4 practice trials give 40
        // + 4 + 5 = 49 rows.
        study.MaxRows = int64_t{study.Study.Trials} + study.Study.Practice + kRowMargin;
        hosted.ByName.emplace(name, std::move(study));
    }
    return hosted;
}
