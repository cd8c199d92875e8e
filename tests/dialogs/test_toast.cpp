/*
 * Drives the toast notification through a manual clock, so its fade schedule, colours, placement
 * and lifetime can be checked at exact milliseconds. Each test builds a fresh host window holding
 * a focused line edit and shows a toast from that field. It then advances the shared
 * ManualToastClock and reads Toast::current() and Toast::currentWidget() to observe state. The
 * clock is installed once for the whole case and removed in teardown. Apart from that teardown,
 * only realClockRemovesTheToast switches to the real clock, and it puts the manual one back
 * afterwards.
 */
#include "dialog_test_support.h"
#include "dialogs/toast.h"
#include "settings/app_theme.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

// Registering ToastType as a metatype lets the data-driven test carry it in a QTest column and
// read it back with QFETCH.
Q_DECLARE_METATYPE(corvane::ToastType)

class TestToast : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyLook(false);
        // Installed before any test, so fades and removals move only when m_clock.advance is
        // called, which makes opacity values exact.
        Toast::setClock(&m_clock);
    }
    void cleanupTestCase() { Toast::setClock(nullptr); }

    void init()
    {
        m_window = std::make_unique<HostWindow>();
        m_field = new QLineEdit;
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(m_field);
        layout->addStretch(1);
        m_window->setContent(content);
        QVERIFY(showAndActivate(m_window.get()));
        m_field->setFocus();
        QTRY_VERIFY(m_field->hasFocus());
    }

    void cleanup()
    {
        // Dismissing before the window is destroyed means the next test starts with no current
        // toast.
        Toast::dismiss();
        m_window.reset();
    }

    void eachOperationShowsItsTypeAndColours_data()
    {
        // The operation number picks the case of the switch in the test body: 0 show, 1 showError,
        // 2 showWarning, 3 showInfo.
        QTest::addColumn<int>("operation");
        QTest::addColumn<ToastType>("type");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<bool>("blackText");
        QTest::newRow("show") << 0 << ToastType::success << QRgb(0xFF34C759) << false;
        QTest::newRow("showError") << 1 << ToastType::error << QRgb(0xFFFF453A) << false;
        QTest::newRow("showWarning") << 2 << ToastType::warning << QRgb(0xFFFFCC00) << true;
        QTest::newRow("showInfo") << 3 << ToastType::info << QRgb(0xFF007AFF) << false;
    }

    void eachOperationShowsItsTypeAndColours()
    {
        QFETCH(int, operation);
        QFETCH(ToastType, type);
        QFETCH(QRgb, background);
        QFETCH(bool, blackText);
        const QString message = QStringLiteral("Something happened");
        switch (operation) {
        case 0: Toast::show(m_field, message); break;
        case 1: Toast::showError(m_field, message); break;
        case 2: Toast::showWarning(m_field, message); break;
        case 3: Toast::showInfo(m_field, message); break;
        }
        const auto toast = Toast::current();
        QVERIFY(toast);
        QCOMPARE(toast->type, type);
        QCOMPARE(toast->message, message);
        // No duration is passed, so every row expects the default visible time of 2000 ms.
        QCOMPARE(toast->visibleDurationMs, 2000);
        QVERIFY(toast->visible);
        QCOMPARE(Toast::background(type), QColor::fromRgba(background));
        const QColor text = Toast::foreground(type);
        // Only the warning row expects black text with alpha 222; the others use the theme's
        // primary text colour.
        if (blackText)
            QCOMPARE(text, QColor(0, 0, 0, 222));
        else
            QCOMPARE(text, currentColors().textPrimary);

        // Fully faded in, the box is drawn in the type's colour.
        m_clock.advance(300);
        QWidget *widget = Toast::currentWidget();
        const QImage image = widget->grab().toImage();
        // The sample is taken at the horizontal centre, two rows below the top edge. Comparing
        // rgb() ignores alpha, so only the colour channels of the drawn background must match.
        QCOMPARE(QColor(image.pixel(image.width() / 2, 2)).rgb(), QColor::fromRgba(background).rgb());
    }

    void sitsCentredAboveTheBottomEdgeWithoutTakingFocus()
    {
        Toast::showInfo(m_field, QStringLiteral("Prompt copied to clipboard"));
        QWidget *widget = Toast::currentWidget();
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), m_window.get());
        const QRect box = widget->geometry();
        // QRect::bottom() is the last pixel row, one less than top plus height, hence the extra
        // minus 1 when measuring the gap.
        QCOMPARE(m_window->height() - box.bottom() - 1, Toast::kBottomGapPx);
        // One pixel of slack allows for rounding when the window and box widths differ in parity.
        QVERIFY(qAbs(box.center().x() - m_window->width() / 2) <= 1);
        QVERIFY(m_field->hasFocus());
        QVERIFY(widget->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
        // Above every other child of the window, also ones added later.
        auto *later = new QWidget(m_window.get());
        later->setGeometry(m_window->rect());
        later->show();
        // raise() moves a widget to the end of its parent's children list, so being last shows the
        // toast was lifted above the later sibling. QTRY polls until that happens.
        QTRY_COMPARE(m_window->children().last(), static_cast<QObject *>(widget));

        m_window->resize(500, 300);
        // After the resize the toast must follow the new size: the same bottom gap, and a centre
        // near 250, half of the new width of 500.
        QTRY_COMPARE(m_window->height() - widget->geometry().bottom() - 1, Toast::kBottomGapPx);
        QVERIFY(qAbs(widget->geometry().center().x() - 250) <= 1);
    }

    void aSecondToastReplacesTheFirstAndStaysItsFullTime()
    {
        Toast::show(m_field, QStringLiteral("Saved!"));
        QPointer<QWidget> first = Toast::currentWidget();
        // At 700 ms the first toast is mid-life. The replacement must get its own full 2000 ms,
        // not the 1300 ms the first had left.
        m_clock.advance(700);
        Toast::showError(m_field, QStringLiteral("Failed to save"));
        QVERIFY(!first); // removed at once, no fade
        auto toast = Toast::current();
        QCOMPARE(toast->message, QStringLiteral("Failed to save"));

        // The first toast's removal time passes: the second one is left alone.
        m_clock.advance(1400);
        toast = Toast::current();
        QVERIFY(toast);
        QCOMPARE(toast->message, QStringLiteral("Failed to save"));
        // elapsedMs counts from the second show. At 2100 ms overall, the first toast's end time of
        // 2000 ms has already passed without effect.
        QCOMPARE(toast->elapsedMs, 1400);
        QCOMPARE(toast->opacity, 1.0);

        // 599 more reaches 1999 ms and the toast is still current. The final millisecond hits 2000
        // and removes it, along with the child widget named toast.
        m_clock.advance(599);
        QVERIFY(Toast::current());
        m_clock.advance(1);
        QVERIFY(!Toast::current());
        QCOMPARE(m_window->findChildren<QWidget *>(QStringLiteral("toast")).size(), 0);
    }

    // The fade-in runs 200 ms: 0.5 at 100 ms, full at 200 ms. The fade-out runs from 4600 to 4800
    // ms, and the toast stays current, invisible, until exactly 5000 ms.
    void fiveSecondInfoFadesFromFourPointSixAndIsGoneAtFive()
    {
        Toast::showInfo(m_field, QStringLiteral("Update available"), 5000);
        QCOMPARE(Toast::current()->opacity, 0.0);
        m_clock.advance(100);
        QCOMPARE(Toast::current()->opacity, 0.5);
        m_clock.advance(100);
        QCOMPARE(Toast::current()->opacity, 1.0);
        m_clock.advance(4400); // 4.6 s
        QCOMPARE(Toast::current()->opacity, 1.0);
        m_clock.advance(100);
        QCOMPARE(Toast::current()->opacity, 0.5);
        m_clock.advance(100); // 4.8 s: faded out, still the current toast
        QCOMPARE(Toast::current()->opacity, 0.0);
        m_clock.advance(199);
        QVERIFY(Toast::current());
        m_clock.advance(1); // 5 s
        QVERIFY(!Toast::current());
    }

    void scheduleOfShortVisibleTimes_data()
    {
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("at");
        QTest::addColumn<double>("opacity");
        // With 2000 ms, 50 ms into the 200 ms fade-in gives 0.25, and 1700 ms is halfway through a
        // fade-out that starts at 1600 ms. At or past the visible time the result is 0.
        QTest::newRow("2 s, fading in") << 2000 << 50 << 0.25;
        QTest::newRow("2 s, fade-out starts at 1.6 s") << 2000 << 1600 << 1.0;
        QTest::newRow("2 s, half faded out") << 2000 << 1700 << 0.5;
        QTest::newRow("300 ms fades out at once") << 300 << 100 << 0.5;
        QTest::newRow("after the visible time") << 2000 << 2000 << 0.0;
    }

    void scheduleOfShortVisibleTimes()
    {
        QFETCH(int, visible);
        QFETCH(int, at);
        QFETCH(double, opacity);
        // QCOMPARE on doubles is fuzzy, so values from fractional arithmetic still match these
        // literals.
        QCOMPARE(Toast::opacityAt(at, visible), opacity);
    }

    void goesOverTheRegisteredHost()
    {
        auto *frame = new QWidget(m_window.get());
        frame->setGeometry(40, 30, 400, 300);
        frame->show();
        // setHost sends toasts for this window into frame. The expected centre x of 200 is half
        // the frame's 400-pixel width, in frame coordinates. Passing nullptr restores the window
        // itself as parent.
        Toast::setHost(m_window.get(), frame);
        Toast::show(m_field, QStringLiteral("Saved!"));
        QWidget *widget = Toast::currentWidget();
        QCOMPARE(widget->parentWidget(), frame);
        QCOMPARE(frame->height() - widget->geometry().bottom() - 1, Toast::kBottomGapPx);
        QVERIFY(qAbs(widget->geometry().center().x() - 200) <= 1);
        Toast::setHost(m_window.get(), nullptr);
        Toast::show(m_field, QStringLiteral("Again"));
        QCOMPARE(Toast::currentWidget()->parentWidget(), m_window.get());
    }

    void outlivesTheDialogThatShowedIt()
    {
        // The dialog that shows the toast is not its parent, so deleting the dialog leaves the
        // toast in place until the clock reaches 2000 ms.
        auto *dialog = new QWidget(m_window->content());
        Toast::show(dialog, QStringLiteral("Deleted"));
        delete dialog;
        QVERIFY(Toast::current());
        m_clock.advance(2000);
        QVERIFY(!Toast::current());
    }

    void realClockRemovesTheToast()
    {
        // A null clock switches Toast to real time. QTRY polls for up to 5000 ms for the 300 ms
        // toast to disappear, and the manual clock is restored for the tests after it.
        Toast::setClock(nullptr);
        Toast::showInfo(m_field, QStringLiteral("Real time"), 300);
        QVERIFY(Toast::current());
        QTRY_VERIFY_WITH_TIMEOUT(!Toast::current(), 5000);
        Toast::setClock(&m_clock);
    }

private:
    // Shared by every test through the static Toast::setClock. cleanupTestCase clears that pointer
    // before this object goes away.
    ManualToastClock m_clock;
    std::unique_ptr<HostWindow> m_window;
    QLineEdit *m_field = nullptr;
};

QTEST_MAIN(TestToast)
#include "test_toast.moc"
