#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace corvane {

// The glowing ring the palette draws around its rounded window while an enhancement is shown:
// soft layers of a sweep gradient in the look's glow colours, turning once every 3 seconds, with
// a crisp ring on top. It covers the frame and 12 pixels beyond each edge, lets every mouse event
// through, and is drawn over its siblings. Where nothing can be drawn beyond the frame (a window
// cut to the frame's shape), the same ring is mirrored to lie just inside the frame's edge,
// fading inwards. UI thread only.
class GlowBorderOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOutset = 12;
    static constexpr qreal kCornerRadius = 12.0;
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 300;
    static constexpr int kTurnMs = 3000;

    // `parent` is the widget that holds the frame (the overlay is its child).
    explicit GlowBorderOverlay(QWidget *parent);

    // Keeps the overlay around `frame`, a widget in the same parent, following its moves and
    // resizes; the overlay is raised above it.
    void surround(QWidget *frame);
    // Switched on, the ring fades in (ease-out) and turns; off, it fades out (ease-in), and once
    // invisible the turning stops and resets.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // 0 … 1.
    qreal fade() const { return m_fade; }
    // Degrees, 0 … 360.
    qreal angle() const { return m_angle; }
    bool isTurning() const;
    // Inside: the ring lies within the frame, clipped to its rounded edge.
    void setDrawnInside(bool inside);
    bool isDrawnInside() const { return m_inside; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_frame;
    bool m_active = false;
    bool m_inside = false;
    qreal m_fade = 0.0;
    qreal m_angle = 0.0;
    QVariantAnimation *m_fader;
    QVariantAnimation *m_turner;
};

} // namespace corvane
