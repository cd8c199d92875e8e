#pragma once

#include <QString>
#include <QVariantMap>

namespace corvane {

// The "enhance_result_saved" event: a prompt holding an accepted enhancement was saved.
struct EnhanceResultSaved {
    QString modelId;
    QString surface;
    QString editSize; // "none", "light" or "heavy"

    static QString name() { return QStringLiteral("enhance_result_saved"); }
    // "model_id", "surface", "edit_size".
    QVariantMap properties() const;
    bool operator==(const EnhanceResultSaved &other) const = default;
};

// The enhanced text that a new or edit dialog received and where it came from ("save_modal",
// "edit_modal", or the surface the new dialog was opened with: "manual" or "selection"). A value.
struct EnhancedBaseline {
    QString text;
    QString surface;

    // The event for saving `savedText` with the model `modelId`: how far the saved text moved
    // away from the enhanced one.
    EnhanceResultSaved savedAs(const QString &savedText, const QString &modelId) const;
    bool operator==(const EnhancedBaseline &other) const = default;
};

} // namespace corvane
