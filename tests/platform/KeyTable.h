// The key cases every backend runs (keys.tsv beside this file): read once, the same for all.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Backend.h"

struct TKeyCase {
    std::string Case;
    std::string Focus;   // "form" or a button's name
    std::string Key;     // the key's name as a page gives it ("" for text an input method composed)
    std::string Ime;     // the composed text
    unsigned Held = 0;   // Platform::TModifier
    std::vector<unsigned char> Bytes;
    std::string Clicked;  // "" for none
    std::string After;
    bool Taken = false;
};

inline std::vector<TKeyCase> KeyCases() {
    std::ifstream in(PVELMAR_KEY_TABLE);
    if (!in) throw std::runtime_error("cannot read " PVELMAR_KEY_TABLE);
    std::vector<TKeyCase> cases;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (std::exchange(header, false)) continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string s; std::getline(fields, s, '\t');) f.push_back(s == "-" ? "" : s);
        if (f.size() != 8) throw std::runtime_error("a key case needs 8 fields: " + line);
        TKeyCase c;
        c.Case = f[0];
        c.Focus = f[1];
        if (f[2].starts_with("ime:")) c.Ime = f[2].substr(4);
        else c.Key = f[2] == "Space" ? " " : f[2];
        std::stringstream held(f[3]);
        for (std::string m; std::getline(held, m, '+');) {
            if (m == "shift") c.Held |= Platform::kShift;
            else if (m == "ctrl") c.Held |= Platform::kControl;
            else if (m == "alt") c.Held |= Platform::kAlt;
            else if (!m.empty()) throw std::runtime_error("unknown modifier " + m);
        }
        std::stringstream bytes(f[4]);
        for (std::string b; bytes >> b;) c.Bytes.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
        c.Clicked = f[5];
        c.After = f[6];
        c.Taken = f[7] == "yes";
        cases.push_back(c);
    }
    if (cases.empty()) throw std::runtime_error("no key cases in " PVELMAR_KEY_TABLE);
    return cases;
}
