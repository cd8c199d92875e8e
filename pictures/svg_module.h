#pragma once

class QImage;
class QString;

namespace corvane::pictures {

// The SVG module (libcorvane-svg.so): Qt Svg, linked only here, draws a picture at a side that was
// not drawn when the program was built. Loaded at the first such request and kept; it links
// nothing of the program (-z defs proves it at build time).
constexpr char svgModuleFile[] = "libcorvane-svg.so";
constexpr char svgModuleEntry[] = "corvane_svg_render";

// The entry: renderSvgSquare(*path, side) into *out; false when that gives a null image.
using SvgRenderEntry = bool (*)(const QString *path, int side, QImage *out);

} // namespace corvane::pictures
