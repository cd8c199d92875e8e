#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

// Reads an X11 selection (PRIMARY or CLIPBOARD) as text without ever blocking the UI thread: each
// read runs on a thread and an X connection of its own and gives up at its time limit. The owner
// of a selection is another client and may never answer; such an owner costs the limit once:
// later reads of the same owner answer at once until the selection changes hands.
class X11SelectionReader {
public:
    enum class Outcome {
        text,           // `text` holds the selection
        noOwner,        // nothing is selected
        otherClient,    // the owner does not belong to the window the read was asked for
        noText,         // the owner offers no text form
        tooLarge,       // the owner announced more than the read accepts
        timedOut,       // the owner did not answer within the limit (now, or on an earlier read)
        failed,         // no display, or the owner broke the protocol
    };

    struct Request {
        // "PRIMARY" or "CLIPBOARD".
        QByteArray selection = "PRIMARY";
        // When set, the text is taken only if the owner belongs to the same client (X connection
        // or process) as this window: text selected earlier in another application is not taken.
        std::uint32_t frontWindow = 0;
        int limitMs = 250;
        // Larger selections are refused before their text is transferred.
        qint64 maxBytes = 4 * 1024 * 1024;
    };

    struct Result {
        Outcome outcome = Outcome::failed;
        QString text;
        std::uint32_t owner = 0;
        // Timed out on an earlier read: answered at once, without asking the owner again.
        bool remembered = false;
    };

    // Starts the read at once; the future completes on the reading thread.
    static QFuture<Result> read(Request request);
};

} // namespace corvane
