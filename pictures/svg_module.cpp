#include "pictures/svg_module.h"
#include "pictures/svg_render.h"

extern "C" Q_DECL_EXPORT bool corvane_svg_render(const QString *path, int side, QImage *out)
{
    *out = corvane::pictures::renderSvgSquare(*path, side);
    return !out->isNull();
}

// The entry's type is the one the program calls through.
static_assert(std::is_same_v<decltype(&corvane_svg_render), corvane::pictures::SvgRenderEntry>);
