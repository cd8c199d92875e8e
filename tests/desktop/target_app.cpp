// The application the desktop tests type into, select in and paste into, as a person's editor
// would be. It writes its whole text to <dir>/content.txt after every change and appends every
// paste to <dir>/pastes.txt (each followed by a 0x1e record separator), so a test can tell text
// that was typed from text that was pasted. Every key press it receives is logged to
// <dir>/keys.txt, one line each (Qt key code and modifier bits), so a test can tell that no
// keystroke reached it.
//
//   corvane-test-target DIR [--text TEXT]
// Prints "ready <window id>" once its window is shown.

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class RecordingEditor : public QPlainTextEdit {
public:
    explicit RecordingEditor(QString dir) : m_dir(std::move(dir))
    {
        connect(this, &QPlainTextEdit::textChanged, this, [this] { write(QStringLiteral("content.txt"), toPlainText().toUtf8(), false); });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        write(QStringLiteral("keys.txt"),
              QStringLiteral("key=%1 modifiers=%2\n").arg(event->key()).arg(int(event->modifiers())).toUtf8(), true);
        QPlainTextEdit::keyPressEvent(event);
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        if (source->hasText())
            write(QStringLiteral("pastes.txt"), source->text().toUtf8() + '\x1e', true);
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    void write(const QString &name, const QByteArray &bytes, bool append)
    {
        QFile file(m_dir + QLatin1Char('/') + name);
        if (file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QString m_dir;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: corvane-test-target DIR [--text TEXT]\n");
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Corvane Test Target"));
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new RecordingEditor(args.at(1));
    editor->setObjectName(QStringLiteral("editor"));
    QFont font = editor->font();
    font.setPointSize(14);
    editor->setFont(font);
    layout->addWidget(editor);
    if (const qsizetype at = args.indexOf(QStringLiteral("--text")); at > 0 && at + 1 < args.size())
        editor->setPlainText(args.at(at + 1));
    window.resize(640, 360);
    window.move(80, 80);
    window.show();
    editor->setFocus();
    QTimer::singleShot(0, &window, [&window] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
