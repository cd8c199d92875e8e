#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace corvane {

// What the host of an enhancement view is told. Callbacks left empty are not offered by the
// view (for example onboarding has no "accept and save" and no way to model settings).
struct EnhancementViewCallbacks {
    std::function<void()> onClose;
    std::function<void(const QString &enhanced)> onAccept;
    std::function<void(const QString &enhanced)> onSaveToLibrary;
    std::function<void(const QString &enhanced)> onAcceptAndSave;
    std::function<void()> onOpenModelSettings;
};

// Makes the enhancement dialog that the palette, the new and edit dialogs and onboarding embed
// in place of their own body. The enhancement subsystem sits above those screens, so they reach
// it only through this interface; until it is provided they show a placeholder view.
class EnhancementViewFactory {
public:
    virtual ~EnhancementViewFactory() = default;
    // A fresh view that enhances `text` at once; `surface` is "selection", "manual",
    // "save_modal", "edit_modal" or "onboarding". The view takes focus when shown and is owned
    // by `parent`.
    virtual QWidget *createEnhancementView(const QString &text, const QString &surface,
                                           EnhancementViewCallbacks callbacks, QWidget *parent) = 0;
};

} // namespace corvane
