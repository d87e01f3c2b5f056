// The physical size of the screen a window is on, only when the system measured it: a size made
// up from an assumed resolution would go into the data file as if it were the monitor's.
#pragma once

#include <QSizeF>

#include <optional>

class QScreen;

// Width and height in millimetres, as the screen shows them (a turned monitor's swapped), or
// nothing when unknown. On X11 from RandR's output under the screen, whose 0 mm means no size
// (Qt would pass on the X server's 96 dpi guess); elsewhere Qt's size, 0 meaning unknown.
std::optional<QSizeF> PhysicalSizeMm(const QScreen& Screen);
