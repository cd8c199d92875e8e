#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <memory>

namespace corvane {

// The text pieces of one generation as they arrive: any number of piece() signals, then exactly
// one of failed() or finished(). Fed by the engine instance that runs the generation (or by a
// test's script); lives on the UI thread.
class PieceStream : public QObject {
    Q_OBJECT
public:
    explicit PieceStream(qint64 requestId = 0, QObject *parent = nullptr)
        : QObject(parent), m_requestId(requestId)
    {
    }

    // Shared ownership that defers the deletion to the event loop: the last owner often lets
    // go from inside one of this stream's own signals.
    static std::shared_ptr<PieceStream> create(qint64 requestId = 0);

    // The engine's id of the generation, used to ask it to stop.
    qint64 requestId() const { return m_requestId; }
    bool isEnded() const { return m_ended; }

    // Feeding side. Empty pieces are dropped; everything after the end is ignored.
    void pushPiece(const QString &text);
    void fail(std::exception_ptr error);
    void finish();

signals:
    void piece(const QString &text);
    void failed(std::exception_ptr error);
    void finished();

private:
    qint64 m_requestId;
    bool m_ended = false;
};

} // namespace corvane
