// The page's files and the jsPsych package, served from their folders and from nowhere else:
// no path leaves its folder, by .. or by a link pointing out of it, and only the kinds of file a
// page is made of go out, each with its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TSiteFile {
    std::string Body;
    std::string ContentType;
};

// The Content-Type a file named Name goes out with, or "" when files of its kind are not served.
std::string ContentTypeOf(std::string_view Name);

class TSiteFolder {
public:
    // Root: the folder; a folder that does not exist serves nothing.
    explicit TSiteFolder(const std::string& Root);

    bool Exists() const { return !Root.empty(); }

    // The file at Relative ("page.js", "examples/experiment.html"; one ending in / means its
    // index.html), or nothing: not there, outside the folder, not a regular file, or not of a
    // kind that is served.
    std::optional<TSiteFile> Read(std::string_view Relative) const;

private:
    std::string Root;  // the folder's real path, or empty
};
