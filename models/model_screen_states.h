#pragma once

#include "models/model_catalog.h"
#include "models/model_install_controller.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class ModelProviders;

// What every model screen reads from the providers: the catalogue's progress, the machine's fit,
// the install state. Tells readers through changed() when any of them changes. UI thread only.
class ModelScreenSource : public QObject {
    Q_OBJECT
public:
    explicit ModelScreenSource(ModelProviders &models, QObject *parent = nullptr);

    ModelProviders &models() const { return m_models; }
    bool catalogLoading() const;
    // "Could not load the model catalog: " + the error; empty without an error.
    QString catalogError() const;
    // Only while the catalogue is loaded.
    const ModelCatalog &catalog() const;
    int machineGb() const;
    bool fits(const ModelCatalogEntry &entry) const;
    QString ineligibilityMessage(const ModelCatalogEntry &entry) const;
    const OnboardingModelState &installState() const;
    ModelInstallController &controller() const;

signals:
    void changed();

private:
    ModelProviders &m_models;
};

// The onboarding's picker step: which body to show and what each control does. The two
// once-per-instance flags live here (auto-adopt tried, picker reported).
class ModelPickerStepState : public QObject {
    Q_OBJECT
public:
    enum class Body { catalogLoading, catalogError, downloading, verifying, failed, blocker, list };

    // `nextStep` moves the onboarding on; called at most once, after the frame.
    ModelPickerStepState(ModelProviders &models, std::function<void()> nextStep, QObject *parent = nullptr);

    ModelScreenSource &source() { return m_source; }
    const ModelScreenSource &source() const { return m_source; }
    Body body() const;
    // Visible entries (this platform, best score first) and the recommended one.
    std::vector<ModelCatalogEntry> visibleEntries() const;
    std::optional<ModelCatalogEntry> recommendedEntry() const;
    // The entry selected in PickerIdle, else the recommended one.
    std::optional<ModelCatalogEntry> currentChoice() const;
    bool canInstall() const;

    void tapCard(const ModelCatalogEntry &entry);
    void installChoice();
    void retryFailed();
    void pickAnother();
    void cancel();
    // Marks the step as hidden: late results no longer move the onboarding on.
    void setShown(bool shown) { m_shown = shown; }

signals:
    void changed();

private:
    void onChanged();
    void autoAdoptOrReport();

    ModelScreenSource m_source;
    std::function<void()> m_nextStep;
    bool m_autoAdoptTried = false;
    bool m_pickerReported = false;
    bool m_movedOn = false;
    bool m_shown = true;
};

// The recovery screen: the view it shows and its two paths back to a working model.
class ModelRecoveryScreenState : public QObject {
    Q_OBJECT
public:
    enum class View { none, progress, main, pickDifferent };

    explicit ModelRecoveryScreenState(ModelProviders &models, QObject *parent = nullptr);

    ModelScreenSource &source() { return m_source; }
    const ModelScreenSource &source() const { return m_source; }
    View view() const;
    std::optional<RecoveryState> recovery() const;
    // "We couldn't find the model file for "id". It may have been deleted or moved." or the
    // size-mismatch text.
    QString causeText() const;
    bool lastAttemptFailed() const;

    // Reports the screen once, when a recovery state exists.
    void reportShown();
    // Installs the recovery state's model again, or opens the pick-different view when it is no
    // longer in the catalogue or no longer fits. Does nothing without a recovery state.
    QCoro::Task<void> retry();
    void showPickDifferent();
    void back();
    QCoro::Task<void> pickTile(ModelCatalogEntry entry);

signals:
    void changed();

private:
    void clearRecoveryWhenInstalled();

    ModelScreenSource m_source;
    bool m_pickDifferent = false;
    bool m_reported = false;
};

} // namespace corvane
