#pragma once

#include "inference/cancellation_token.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

// Proposes a title for a prompt's text with the local model. The new-prompt dialog asks it; the
// enhancement subsystem provides the implementation, and without one the dialogs offer no title
// generation. UI thread only.
class TitleSuggester {
public:
    virtual ~TitleSuggester() = default;
    // Throws the inference exceptions (ModelNotAvailableException, InferenceTimeoutException,
    // CancellationException, others) when no title can be made.
    virtual QCoro::Task<QString> generateTitle(QString text, CancellationToken token) = 0;
};

} // namespace corvane
