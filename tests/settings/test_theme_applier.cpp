// The look stays in effect through desktop palette changes, and a theme change cross-fades, on
// real widgets drawn on the test X server.

#include "settings/app_theme.h"
#include "settings/theme_applier.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;

namespace {
QPalette desktopPalette(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window);
    return palette;
}
const QPalette lightDesktop = desktopPalette(QColor(0xef, 0xef, 0xef), QColor(0x10, 0x10, 0x10));

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A window whose background is the look's window colour, with a text field (style-sheet fill).
struct Window {
    Window()
    {
        widget.setAutoFillBackground(true);
        widget.resize(200, 120);
        auto *column = new QVBoxLayout(&widget);
        column->addStretch(1);
        field = new QLineEdit(&widget);
        column->addWidget(field);
        widget.show();
    }
    QColor background() { return widget.grab().toImage().pixelColor(10, 10); }
    QColor fieldFill() { return widget.grab().toImage().pixelColor(field->geometry().center()); }

    QWidget widget;
    QLineEdit *field = nullptr;
};
} // namespace

class TestThemeApplier : public QObject {
    Q_OBJECT
private slots:
    void init() { QApplication::setPalette(lightDesktop); }
    void cleanup() { qApp->setStyleSheet(QString()); }

    // Each change reaches the applier as the application's palette notice; the look must be put
    // back exactly once, without the applier's own notices setting it off again.
    void keepsTheLookThroughPaletteChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("desktop palette of the same brightness") << "light";
        QTest::newRow("desktop switches brightness") << "dark";
        QTest::newRow("platform palette notice") << "notice";
    }
    void keepsTheLookThroughPaletteChanges()
    {
        QFETCH(QString, change);
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        int applied = 0;
        ThemeApplier applier([&applied](const ThemeLook &look) {
            ++applied;
            applyToApplication(look);
        });
        const ThemeLook look = AppTheme::darkFor(AppThemeOption::darkMinimal);
        const ThemeColors &c = colors(look);
        applier.setLook(look);
        QCOMPARE(applied, 1);
        QCOMPARE(window.background(), c.background);

        if (change == "light")
            QApplication::setPalette(desktopPalette(QColor(0xfa, 0xf0, 0xe0), QColor(0x20, 0x20, 0x20)));
        else if (change == "dark")
            QApplication::setPalette(desktopPalette(QColor(0x30, 0x30, 0x30), QColor(0xee, 0xee, 0xee)));
        else {
            QEvent notice(QEvent::ApplicationPaletteChange);
            QCoreApplication::sendEvent(qApp, &notice);
        }
        // Qt re-resolves the windows' palettes on a later turn of the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(window.widget.palette().color(QPalette::Window), c.background);
        QCOMPARE(window.background(), c.background);
        QCOMPARE(window.fieldFill(), c.inputFill);
        // A screen opened after the change, such as a dialog.
        QWidget later;
        later.ensurePolished();
        QCOMPARE(later.palette().color(QPalette::Window), c.background);
        QCOMPARE(currentColors(), c);
        QCOMPARE(applied, 2);
    }

    void firstLookAtOnceLaterOnesCrossFade()
    {
        const ThemeLook light = AppTheme::lightFor(AppThemeOption::light);
        const ThemeLook dark = AppTheme::darkFor(AppThemeOption::dark);
        const ThemeColors &from = colors(light);
        const ThemeColors &to = colors(dark);
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        ThemeApplier applier;

        applier.setLook(light);
        QCOMPARE(applier.transition().state(), QAbstractAnimation::Stopped);
        QCOMPARE(window.background(), from.background);

        applier.setLook(dark);
        QCOMPARE(applier.transition().state(), QAbstractAnimation::Running);
        QCOMPARE(applier.transition().duration(), 200);
        applier.transition().pause();
        QVector<QColor> frames;
        for (int ms : {50, 100, 150}) {
            applier.transition().setCurrentTime(ms);
            frames.append(window.background());
        }
        // Every frame lies between the two looks and moves towards the new one.
        const int span = distance(from.background, to.background);
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(distance(frames[i], from.background) > 0 && distance(frames[i], to.background) > 0,
                     qPrintable(frames[i].name()));
            QVERIFY(distance(frames[i], from.background) + distance(frames[i], to.background) <= span + 6);
            if (i > 0)
                QVERIFY(distance(frames[i], to.background) < distance(frames[i - 1], to.background));
        }
        QCOMPARE(applier.shown().brightness, ThemeBrightness::dark); // past half-way
        QVERIFY(currentColors().textPrimary != from.textPrimary && currentColors().textPrimary != to.textPrimary);

        // A desktop palette change mid-way keeps the frame on screen, not either end.
        QApplication::setPalette(desktopPalette(QColor(0xfa, 0xf0, 0xe0), QColor(0x20, 0x20, 0x20)));
        QCoreApplication::processEvents();
        QCOMPARE(window.background(), frames.last());

        applier.transition().resume();
        QTRY_COMPARE(applier.transition().state(), QAbstractAnimation::Stopped);
        QCOMPARE(window.background(), to.background);
        QCOMPARE(window.fieldFill(), to.inputFill);
        QCOMPARE(currentColors(), to);
        QCOMPARE(currentLook().brightness, ThemeBrightness::dark);

        // With no window on screen there is nothing to fade.
        window.widget.hide();
        applier.setLook(light);
        QCOMPARE(applier.transition().state(), QAbstractAnimation::Stopped);
        QCOMPARE(currentColors(), from);
    }
};

QTEST_MAIN(TestThemeApplier)
#include "test_theme_applier.moc"
