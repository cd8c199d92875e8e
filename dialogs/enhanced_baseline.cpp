/*
 * Turns a saved text and a model id into the enhance_result_saved event, grading the edit against
 * the baseline's text and carrying over the baseline's surface.
 */
#include "dialogs/enhanced_baseline.h"

#include "dialogs/edit_size.h"

namespace corvane {

QVariantMap EnhanceResultSaved::properties() const
{
    return {
        {QStringLiteral("model_id"), modelId},
        {QStringLiteral("surface"), surface},
        {QStringLiteral("edit_size"), editSize},
    };
}

EnhanceResultSaved EnhancedBaseline::savedAs(const QString &savedText, const QString &modelId) const
{
    return {.modelId = modelId, .surface = surface, .editSize = classifyEditSize(text, savedText)};
}

} // namespace corvane
