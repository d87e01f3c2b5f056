#include "PhysicalSize.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct TFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

std::optional<QSizeF> Known(const QSizeF& Mm) {
    if (Mm.width() > 0 && Mm.height() > 0) return Mm;
    return std::nullopt;
}

// The root window of the X screen the program's windows open on: the one $DISPLAY names, as Qt
// connects to it.
xcb_window_t ProgramRoot(xcb_connection_t* C) {
    char* host = nullptr;  // xcb_parse_display writes through every pointer it is given
    int display = 0, wanted = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &wanted)) wanted = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(C));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == wanted) return it.data->root;
    return xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
}

// The millimetres of the first output with a size on a CRTC that shows all of Screen's area.
std::optional<QSizeF> RandrSizeMm(const QScreen& Screen) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return std::nullopt;

    // The screen in the X server's pixels: Qt keeps a screen's corner there and divides only
    // its size by the scale.
    const QRect g = Screen.geometry();
    const qreal ratio = Screen.devicePixelRatio();
    const QRect area(g.topLeft(), QSize(static_cast<int>(std::lround(g.width() * ratio)),
                                        static_cast<int>(std::lround(g.height() * ratio))));

    const TReply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, ProgramRoot(c)), nullptr));
    if (!resources) return std::nullopt;
    const xcb_timestamp_t when = resources->config_timestamp;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    for (int i = 0; i < crtcCount; ++i) {
        const TReply<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, crtcs[i], when), nullptr));
        if (!crtc || crtc->mode == XCB_NONE) continue;
        if (!QRect(crtc->x, crtc->y, crtc->width, crtc->height).contains(area)) continue;
        const bool turned = crtc->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
        const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(crtc.get());
        const int outputCount = xcb_randr_get_crtc_info_outputs_length(crtc.get());
        for (int k = 0; k < outputCount; ++k) {
            const TReply<xcb_randr_get_output_info_reply_t> output(
                xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[k], when), nullptr));
            if (!output) continue;
            // A panel's millimetres are its own; turned, its width runs down the screen.
            const QSizeF mm(output->mm_width, output->mm_height);
            if (const std::optional<QSizeF> known = Known(mm)) return turned ? known->transposed() : *known;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QSizeF> PhysicalSizeMm(const QScreen& Screen) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return RandrSizeMm(Screen);
    return Known(Screen.physicalSize());
}
