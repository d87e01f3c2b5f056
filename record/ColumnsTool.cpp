// pvelmar-columns: what the column table gives to files that cannot include it.
//   pvelmar-columns plugin FILE.js      the plugin's typed columns and panel IDs (web/jspsych)
//   pvelmar-columns docs [--check] FILE.md
//                                       the list of columns in docs/columns.md, rewritten in
//                                       place between its markers; --check only compares
//   pvelmar-columns table               every column on a line: name, type, layout, rows,
//                                       and for a panel ID its option and address key
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "Columns.h"

namespace {

// Both markers are found by exact text, trailing newline included, so a change to either string
// leaves existing docs files without a list that Docs can find.
constexpr std::string_view kBegin =
    "<!-- Made by pvelmar-columns from the column table in record/Columns.cpp: edit the table, not this list. -->\n";
constexpr std::string_view kEnd = "<!-- End of the list. -->\n";

// Maps a column's type to the name the plugin file uses for it; String is handled after the
// switch, so it is also the result for any other value.
std::string_view PluginType(TColumnType Type) {
    switch (Type) {
        case TColumnType::Number: return "P.FLOAT";
        case TColumnType::Integer: return "P.INT";
        case TColumnType::Boolean: return "P.BOOL";
        case TColumnType::String: break;
    }
    return "P.STRING";
}

// The lower-case type word shared by the docs table and the tab-separated listing.
std::string_view TypeWord(TColumnType Type) {
    switch (Type) {
        case TColumnType::Number: return "number";
        case TColumnType::Integer: return "integer";
        case TColumnType::Boolean: return "boolean";
        case TColumnType::String: break;
    }
    return "string";
}

// Builds the plugin's JavaScript as text: one typed entry per column of the table, page-only
// columns included, then one triple per panel ID in kPanelIds' order.
std::string Plugin() {
    std::ostringstream js;
    js << "  // Written by pvelmar-columns.\n"
          "  const columns = {\n";
    for (const TColumn& c : ColumnTable()) js << "    " << c.Name << ": " << PluginType(c.Type) << ",\n";
    js << "  };\n"
          "  // Each panel ID's name in the address, the plugin's parameter and the program's option.\n"
          "  const panels = [\n";
    for (const TPanelId& p : kPanelIds) {
        // substr(2) drops the leading two dashes, so --mturk-hit-id is written as mturk-hit-id;
        // every Option in kPanelIds starts with them.
        js << "    ['" << p.AddressKey << "', '" << p.Column << "', '" << p.Option.substr(2) << "'],\n";
    }
    js << "  ];\n";
    return js.str();
}

// The whole block Docs puts in the file, both markers included, so the rewritten file still has
// the markers for the next run.
std::string DocsList() {
    std::ostringstream md;
    md << kBegin << "\n"
       << "| column | type | layout | rows | meaning |\n"
       << "|---|---|---|---|---|\n";
    for (const TColumn& c : ColumnTable()) {
        md << "| `" << c.Name << "` | " << TypeWord(c.Type) << " | " << c.Since << " | "
           << (c.PageOnly ? "page" : "every") << " | " << c.Meaning;
        // A panel ID's column gets its address key and option appended to its meaning, inside the
        // same table cell.
        if (const auto panel = PanelOf(c.Name)) {
            const TPanelId& p = kPanelIds[*panel];
            md << " ID, from the address's `" << p.AddressKey << "` (`" << p.Option << "`)";
        }
        md << " |\n";
    }
    md << "\n" << kEnd;
    return md.str();
}

// One tab-separated line per column; only panel-ID lines have the two extra fields.
std::string Table() {
    std::ostringstream out;
    for (const TColumn& c : ColumnTable()) {
        out << c.Name << '\t' << TypeWord(c.Type) << '\t' << c.Since << '\t' << (c.PageOnly ? "page" : "every");
        if (const auto panel = PanelOf(c.Name)) out << '\t' << kPanelIds[*panel].Option << '\t' << kPanelIds[*panel].AddressKey;
        out << '\n';
    }
    return out.str();
}

// Reads the file's bytes unchanged (binary, so no line-ending translation); false only when it
// cannot be opened.
bool Read(const std::string& Path, std::string& Text) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Text = bytes.str();
    return true;
}

bool Write(const std::string& Path, const std::string& Text) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Text;
    out.close();
    // Closing flushes the stream, so a write that fails only at the flush still shows in the
    // returned state.
    return static_cast<bool>(out);
}

int Docs(const std::string& Self, const std::string& Path, bool Check) {
    std::string text;
    if (!Read(Path, text)) {
        std::cerr << "pvelmar-columns: cannot read " << Path << "\n";
        return 1;
    }
    const size_t begin = text.find(kBegin);
    // The end marker is sought only after the begin marker; a missing begin leaves end at npos, so
    // both cases give the same error.
    const size_t end = begin == std::string::npos ? begin : text.find(kEnd, begin);
    if (end == std::string::npos) {
        std::cerr << "pvelmar-columns: " << Path << " has no list of columns between the lines\n"
                  << kBegin << kEnd;
        return 1;
    }
    // Keeps everything before the begin marker and after the end marker, and puts a fresh list
    // with both markers between them.
    const std::string made = text.substr(0, begin) + DocsList() + text.substr(end + kEnd.size());
    // An unchanged list ends with 0 in either mode, and the file is not rewritten.
    if (made == text) return 0;
    if (Check) {
        std::cerr << Path << " does not list the columns the column table gives; regenerate it with\n  " << Self
                  << " docs " << Path << "\n(or cmake --build BUILD --target columns-docs)\n";
        return 1;
    }
    if (!Write(Path, made)) {
        std::cerr << "pvelmar-columns: cannot write " << Path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The name the program was run by, used in the messages; argc can be 0, and then argv[0] is
    // not a name.
    const std::string self = argc > 0 ? argv[0] : "pvelmar-columns";
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "plugin" && argc == 3) {
        // Rewritten only when it changes, so that the page's build does not start over each time.
        std::string old;
        const std::string made = Plugin();
        // A missing or unreadable file simply counts as changed and is written.
        if (Read(argv[2], old) && old == made) return 0;
        if (Write(argv[2], made)) return 0;
        std::cerr << "pvelmar-columns: cannot write " << argv[2] << "\n";
        return 1;
    }
    if (what == "docs" && argc == 3) return Docs(self, argv[2], false);
    // --check is only recognised in second place, before the file name.
    if (what == "docs" && argc == 4 && std::string_view(argv[2]) == "--check") return Docs(self, argv[3], true);
    if (what == "table" && argc == 2) {
        std::cout << Table();
        return 0;
    }
    // Any other command line, including a known word with the wrong number of arguments, ends with
    // status 2.
    std::cerr << "Usage: " << self << " plugin FILE.js | docs [--check] FILE.md | table\n";
    return 2;
}
