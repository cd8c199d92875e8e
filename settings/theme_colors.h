#pragma once

#include <QColor>

#include <array>

namespace corvane {

// The named colour roles every screen draws with, so that a theme change recolours everything
// at once. A plain value, copied freely.
struct ThemeColors {
    QColor background;         // window background
    QColor surface;            // dialogs, cards, window frames; label on inverted primary buttons
    QColor surfaceRaised;      // selected entry of selection lists, suggestion lists
    QColor textPrimary;        // main text and icons; fill of inverted primary buttons
    QColor textSecondary;      // secondary text, small titles
    QColor textTertiary;       // captions, notes, section headers, close icons
    QColor textHint;           // hints, placeholders, keyboard hints
    QColor iconMuted;          // muted icons, inactive page indicators, empty-state pictures
    QColor border;             // outlines, dividers, input borders
    QColor borderSelected;     // outline of the selected list row
    QColor accent;             // focused input border, highlighted icons
    QColor hoverBackground;    // rows and buttons under the pointer
    QColor selectedBackground; // selected rows, key chips, footer separators
    QColor surfaceMuted;       // cards on a surface, hovered entry of selection lists
    QColor inputFill;          // text field fill
    QColor buttonBackground;   // secondary buttons and drop-downs
    QColor buttonBorder;       // outline of secondary buttons and drop-downs
    QColor shadow;             // drop shadows, with their own alpha
    std::array<QColor, 4> glowColors; // the enhancement glow
    double glowOpacity = 1.0;  // 0..1, applied to the whole glow
    QColor primary;            // sign-in button, badges
    QColor onPrimary;          // text and icons on primary and on banners
    QColor bannerBackground;   // update and usage-data banners

    bool operator==(const ThemeColors &other) const = default;

    // The four palettes the five theme options are built from.
    static const ThemeColors &defaultLight();
    static const ThemeColors &defaultDark();
    static const ThemeColors &minimalLight();
    static const ThemeColors &minimalDark();
};

} // namespace corvane
