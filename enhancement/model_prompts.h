#pragma once

#include <QString>

namespace corvane {

// The system texts one model is driven with: the title and the enhancement instructions.
struct ModelPrompts {
    QString id;
    QString titleSystemText;
    QString enhancementSystemText;

    bool operator==(const ModelPrompts &) const = default;
};

// The prompt set for a model id. No model has a set of its own, so every id gets the default
// set, whose id is "default".
const ModelPrompts &promptsFor(const QString &modelId);

// The default set's texts (984 and 1652 characters).
const QString &enhancementSystemText();
const QString &titleSystemText();

} // namespace corvane
