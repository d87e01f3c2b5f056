// The end-to-end tests' X session: the private session that the benchmarks use too
// (xsession::Session), with keys named as xdotool names them ("alt+F4") and screen images saved
// as PNG for the README's picture.
#pragma once

#include <string>
#include <vector>

#include "xsession/Session.h"

namespace e2e {

using Image = xsession::Image;

// Writes image to path as a PNG file; false if it cannot.
bool SavePng(const Image& image, const std::string& path);

// The keysyms of a key as xdotool names it: modifiers first and the key last, joined by '+'
// ("Return", "n", "M", "alt+F4", "ctrl+shift+Tab"); the modifiers alt, ctrl, shift and super in
// any case, or keysym names. Throws std::invalid_argument for a name X does not know.
std::vector<unsigned long> KeysymsOf(const std::string& keys);

class XSession : public xsession::Session {
  public:
    using Rect = xsession::Rect;
    using Session::Session;

    using Session::Key;
    // Keys as KeysymsOf reads them: the modifiers held while the last one is pressed.
    void Key(const std::string& keys);
};

}  // namespace e2e
