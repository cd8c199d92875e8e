/*
 * Feeding side of one generation's text stream; fail and finish share m_ended, so only the first
 * ending emits.
 */
#include "inference/piece_stream.h"

namespace corvane {

std::shared_ptr<PieceStream> PieceStream::create(qint64 requestId)
{
    return std::shared_ptr<PieceStream>(new PieceStream(requestId),
                                        [](PieceStream *stream) { stream->deleteLater(); });
}

void PieceStream::pushPiece(const QString &text)
{
    if (m_ended || text.isEmpty())
        return;
    emit piece(text);
}

void PieceStream::fail(std::exception_ptr error)
{
    if (m_ended)
        return;
    // Set before emitting, so a listener that ends the stream again from its handler is ignored.
    m_ended = true;
    emit failed(std::move(error));
}

void PieceStream::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished();
}

} // namespace corvane
