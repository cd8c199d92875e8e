/*
 * Defines the four fixed palettes and their two glow sets as function-local statics: each is built
 * once on first call, thread-safely under C++ rules, and returned as a const reference that stays
 * valid until exit. Callers read or copy them; nothing here can change them.
 */
#include "settings/theme_colors.h"

namespace corvane {

namespace {
// QRgb is 0xAARRGGBB; fromRgba keeps the alpha byte, whereas the QColor(QRgb) constructor would
// make every colour opaque, which matters for the shadow entries.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Both default palettes share one glow, as do both minimal ones.
const std::array<QColor, 4> &defaultGlow()
{
    // Each default palette copies this array into glowColors, so the two default palettes compare
    // equal in that field.
    static const std::array<QColor, 4> glow{argb(0xFFACB99A), argb(0xFFDDD8C4), argb(0xFFCDD5C2),
                                            argb(0xFFBDC7AE)};
    return glow;
}

const std::array<QColor, 4> &minimalGlow()
{
    // Copied likewise by both minimal palettes.
    static const std::array<QColor, 4> glow{argb(0xFFFFA726), argb(0xFFFF7043), argb(0xFFAB47BC),
                                            argb(0xFF42A5F5)};
    return glow;
}
} // namespace

const ThemeColors &ThemeColors::defaultLight()
{
    // Designated initialisers must follow the struct's declaration order; a role left out would
    // keep its default, an invalid QColor, or 1.0 for glowOpacity.
    static const ThemeColors colors{
        .background = argb(0xFFF6F4F1),
        .surface = argb(0xFFF6F4F1),
        .surfaceRaised = argb(0xFFFFFFFF),
        .textPrimary = argb(0xFF1A1A1A),
        .textSecondary = argb(0xFF484848),
        .textTertiary = argb(0xFF757575),
        .textHint = argb(0xFF757575),
        .iconMuted = argb(0xFFA3A3A3),
        .border = argb(0xFFD1D1D1),
        .borderSelected = argb(0xFFA3A3A3),
        .accent = argb(0xFF1A1A1A),
        .hoverBackground = argb(0xFFEEF1EB),
        .selectedBackground = argb(0xFFDEE3D7),
        .surfaceMuted = argb(0xFFEEF1EB),
        .inputFill = argb(0xFFFFFFFF),
        .buttonBackground = argb(0xFFFFFFFF),
        .buttonBorder = argb(0xFFD1D1D1),
        .shadow = argb(0x1A000000),
        .glowColors = defaultGlow(),
        .glowOpacity = 0.7,
        .primary = argb(0xFFACB99A),
        .onPrimary = argb(0xFF1A1A1A),
        .bannerBackground = argb(0xFFCDD5C2),
    };
    // The same object on every call, so callers may keep the reference.
    return colors;
}

const ThemeColors &ThemeColors::defaultDark()
{
    // Shares the glow and the primary colour with defaultLight; glowOpacity is 0.8 against the
    // light palette's 0.7, the same split the minimal pair uses.
    static const ThemeColors colors{
        .background = argb(0xFF1A1A1A),
        .surface = argb(0xFF1A1A1A),
        .surfaceRaised = argb(0xFF242424),
        .textPrimary = argb(0xFFFFFFFF),
        .textSecondary = argb(0xFFD1D1D1),
        .textTertiary = argb(0xFFA3A3A3),
        .textHint = argb(0xFFA3A3A3),
        .iconMuted = argb(0xFF757575),
        .border = argb(0xFF333333),
        .borderSelected = argb(0xFF484848),
        .accent = argb(0xFFACB99A),
        .hoverBackground = argb(0xFF2C2D29),
        .selectedBackground = argb(0xFF3A3D36),
        .surfaceMuted = argb(0xFF262724),
        .inputFill = argb(0xFF242424),
        .buttonBackground = argb(0xFF2E2E2E),
        .buttonBorder = argb(0xFF484848),
        .shadow = argb(0x66000000),
        .glowColors = defaultGlow(),
        .glowOpacity = 0.8,
        .primary = argb(0xFFACB99A),
        .onPrimary = argb(0xFF1A1A1A),
        .bannerBackground = argb(0xFFBDC7AE),
    };
    return colors;
}

const ThemeColors &ThemeColors::minimalLight()
{
    // Light half of the minimal pair; its glow comes from minimalGlow rather than the default set,
    // and its onPrimary differs from the default palettes'.
    static const ThemeColors colors{
        .background = argb(0xFFFFFFFF),
        .surface = argb(0xFFFFFFFF),
        .surfaceRaised = argb(0xFFFAFAFA),
        .textPrimary = argb(0xFF09090B),
        .textSecondary = argb(0xFF52525B),
        .textTertiary = argb(0xFF71717A),
        .textHint = argb(0xFFA1A1AA),
        .iconMuted = argb(0xFFD4D4D8),
        .border = argb(0xFFE4E4E7),
        .borderSelected = argb(0xFFD4D4D8),
        .accent = argb(0xFF0D9488),
        .hoverBackground = argb(0xFFF4F4F5),
        .selectedBackground = argb(0xFFE4E4E7),
        .surfaceMuted = argb(0xFFF4F4F5),
        .inputFill = argb(0xFFFAFAFA),
        .buttonBackground = argb(0xFFF4F4F5),
        .buttonBorder = argb(0xFFD4D4D8),
        .shadow = argb(0x1A000000),
        .glowColors = minimalGlow(),
        .glowOpacity = 0.7,
        .primary = argb(0xFF0D9488),
        .onPrimary = argb(0xFFFFFFFF),
        .bannerBackground = argb(0xFF14B8A6),
    };
    return colors;
}

const ThemeColors &ThemeColors::minimalDark()
{
    // Dark half of the minimal pair; accent, primary and bannerBackground reuse the two values
    // from minimalLight with their places swapped.
    static const ThemeColors colors{
        .background = argb(0xFF09090B),
        .surface = argb(0xFF09090B),
        .surfaceRaised = argb(0xFF18181B),
        .textPrimary = argb(0xFFFAFAFA),
        .textSecondary = argb(0xFFA1A1AA),
        .textTertiary = argb(0xFF71717A),
        .textHint = argb(0xFF52525B),
        .iconMuted = argb(0xFF3F3F46),
        .border = argb(0xFF27272A),
        .borderSelected = argb(0xFF3F3F46),
        .accent = argb(0xFF14B8A6),
        .hoverBackground = argb(0xFF27272A),
        .selectedBackground = argb(0xFF27272A),
        .surfaceMuted = argb(0xFF1E1E22),
        .inputFill = argb(0xFF18181B),
        .buttonBackground = argb(0xFF27272A),
        .buttonBorder = argb(0xFF3F3F46),
        .shadow = argb(0x66000000),
        .glowColors = minimalGlow(),
        .glowOpacity = 0.8,
        .primary = argb(0xFF14B8A6),
        .onPrimary = argb(0xFFFFFFFF),
        .bannerBackground = argb(0xFF0D9488),
    };
    return colors;
}

} // namespace corvane
