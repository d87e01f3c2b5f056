/*
 * Adds two things to the shared session: a PNG writer and xdotool-style key names. KeysymsOf
 * splits a '+'-joined name into keysyms, modifiers before the key. Key(string) presses the last
 * keysym through the session's own Key while holding the ones before it.
 */
#include "XSession.h"

// Qt before Xlib: Xlib defines macros (Status, Bool, None) that break Qt's headers.
#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace e2e {

bool SavePng(const Image& image, const std::string& path) {
    // Rejects an empty size, and a pixel vector whose length is not exactly width times height, so
    // the copy loop below stays inside the vector; the size_t casts keep the product from
    // overflowing int.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return false;
    QImage png(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(png.scanLine(y));
        // The image's pixels hold 0xRRGGBB in their low bytes, and Format_RGB32 wants the top byte
        // set to 0xFF.
        for (int x = 0; x < image.width; ++x) line[x] = 0xFF000000u | image.At(x, y);
    }
    return png.save(QString::fromStdString(path), "PNG");
}

std::vector<unsigned long> KeysymsOf(const std::string& keys) {
    std::vector<unsigned long> syms;
    // Using <= makes a trailing '+' produce one more, empty name, which throws, so "alt+" fails
    // instead of returning Alt alone; "+n" and "alt++n" fail the same way on their empty piece.
    for (size_t start = 0; start <= keys.size();) {
        const size_t end = std::min(keys.find('+', start), keys.size());
        const std::string name = keys.substr(start, end - start);
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The left-hand modifier keys, as xdotool takes them.
        const bool modifier = end < keys.size();
        KeySym sym = NoSymbol;
        if (modifier && lower == "alt") sym = XK_Alt_L;
        else if (modifier && (lower == "ctrl" || lower == "control")) sym = XK_Control_L;
        else if (modifier && lower == "shift") sym = XK_Shift_L;
        else if (modifier && lower == "super") sym = XK_Super_L;
        else if (!name.empty()) sym = XStringToKeysym(name.c_str());
        // A lone "alt" is the last piece and so is not a modifier; it goes to XStringToKeysym like
        // any other name.
        if (sym == NoSymbol)
            throw std::invalid_argument("no key named \"" + name + "\" in \"" + keys + "\"");
        syms.push_back(sym);
        start = end + 1;
    }
    return syms;
}

void XSession::Key(const std::string& keys) {
    std::vector<unsigned long> held = KeysymsOf(keys);
    // KeysymsOf either throws or returns at least one keysym, so back() always has an element.
    const unsigned long key = held.back();
    held.pop_back();
    Key(key, held);
}

}  // namespace e2e
