/*
 * Derives the model screens' state from the providers. ModelScreenSource joins four providers'
 * changed signals into one changed() signal; the picker and recovery state objects each own one
 * source and compute what to show from it on each read. Once the catalogue has loaded, the picker
 * tries to auto-adopt a model, and reports the picker to telemetry if nothing was adopted; each of
 * these happens at most once per instance. The picker moves the onboarding on once the install
 * state is Installed. The recovery state clears the provider's recovery state once an install
 * finishes, and that turns its view into none.
 */
#include "models/model_screen_states.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/telemetry.h"
#include "models/model_providers.h"
#include "models/model_screen_logic.h"

#include <QStringList>
#include <QTimer>

namespace corvane {

ModelScreenSource::ModelScreenSource(ModelProviders &models, QObject *parent) : QObject(parent), m_models(models)
{
    // Reading each provider here creates it if needed, so building a source also starts the
    // catalogue's background load.
    connect(&models.modelCatalogProvider(), &Observable::changed, this, &ModelScreenSource::changed);
    connect(&models.modelInstallProvider(), &Observable::changed, this, &ModelScreenSource::changed);
    connect(&models.installedModelProvider(), &Observable::changed, this, &ModelScreenSource::changed);
    connect(&models.recoveryStateProvider(), &Observable::changed, this, &ModelScreenSource::changed);
}

bool ModelScreenSource::catalogLoading() const
{
    return m_models.modelCatalogProvider().isLoading();
}

QString ModelScreenSource::catalogError() const
{
    auto &catalog = m_models.modelCatalogProvider();
    if (!catalog.hasError())
        return {};
    // The error text is the fixed prefix followed by describeError's text for the stored error.
    return QString::fromLatin1(model_screens::catalogErrorPrefix) + describeError(catalog.error());
}

const ModelCatalog &ModelScreenSource::catalog() const
{
    return m_models.modelCatalogProvider().value();
}

int ModelScreenSource::machineGb() const
{
    return m_models.hardwareCheckerProvider().totalRamGb();
}

bool ModelScreenSource::fits(const ModelCatalogEntry &entry) const
{
    return m_models.hardwareCheckerProvider().fits(entry);
}

QString ModelScreenSource::ineligibilityMessage(const ModelCatalogEntry &entry) const
{
    const auto reason = m_models.hardwareCheckerProvider().reasonNotEligible(entry);
    // Empty when the checker gives no reason, for example for an entry that fits.
    return reason ? reason->message() : QString();
}

const OnboardingModelState &ModelScreenSource::installState() const
{
    return m_models.modelInstallProvider().state();
}

ModelInstallController &ModelScreenSource::controller() const
{
    return m_models.modelInstallProvider();
}

ModelPickerStepState::ModelPickerStepState(ModelProviders &models, std::function<void()> nextStep, QObject *parent)
    : QObject(parent), m_source(models), m_nextStep(std::move(nextStep))
{
    connect(&m_source, &ModelScreenSource::changed, this, &ModelPickerStepState::onChanged);
    // The first look at the catalogue may find it loaded already.
    QTimer::singleShot(0, this, &ModelPickerStepState::onChanged);
}

void ModelPickerStepState::onChanged()
{
    // Waits until the catalogue is loaded without an error. The flag is set before the call is
    // scheduled, so later changes don't schedule it again.
    if (!m_autoAdoptTried && !m_source.catalogLoading() && m_source.catalogError().isEmpty()) {
        m_autoAdoptTried = true;
        QTimer::singleShot(0, this, &ModelPickerStepState::autoAdoptOrReport);
    }
    // m_movedOn is set at once, even if the step is hidden by the time the deferred call runs, so
    // nextStep runs at most once.
    if (std::holds_alternative<install_state::Installed>(m_source.installState()) && !m_movedOn) {
        m_movedOn = true;
        QTimer::singleShot(0, this, [this] {
            if (m_shown && m_nextStep)
                m_nextStep();
        });
    }
    emit changed();
}

void ModelPickerStepState::autoAdoptOrReport()
{
    // The state may be destroyed while the coroutine is suspended. The QPointer is checked after
    // the co_await, before any member is touched.
    QPointer<ModelPickerStepState> self(this);
    startDetached([](QPointer<ModelPickerStepState> self) -> QCoro::Task<void> {
        // Copied, so the coroutine keeps its own catalogue across the suspension.
        const ModelCatalog catalog = self->m_source.catalog();
        const auto adopted = co_await self->m_source.controller().tryAutoAdopt(catalog);
        if (!self)
            co_return;
        if (adopted) {
            // Moves on only while the step is shown and has not yet moved on, which keeps the
            // at-most-once rule shared with onChanged.
            if (self->m_shown && !self->m_movedOn && self->m_nextStep) {
                self->m_movedOn = true;
                self->m_nextStep();
            }
            co_return;
        }
        // Reports the picker once per instance, and only when nothing was adopted.
        if (self->m_pickerReported)
            co_return;
        self->m_pickerReported = true;
        QStringList ids;
        for (const auto &entry : self->visibleEntries())
            ids << entry.id;
        if (TelemetrySink *telemetry = self->m_source.models().telemetry())
            telemetry->track(QStringLiteral("model_picker_shown"),
                             {{QStringLiteral("available_models"), ids},
                              {QStringLiteral("hardware_blocker"), !self->recommendedEntry().has_value()}});
    }(self));
}

ModelPickerStepState::Body ModelPickerStepState::body() const
{
    // The catalogue's status comes before the install state. Only an idle-like state reaches the
    // last line, where for example a loaded catalogue with no fitting visible entry gives the
    // blocker.
    if (m_source.catalogLoading())
        return Body::catalogLoading;
    if (!m_source.catalogError().isEmpty())
        return Body::catalogError;
    const auto &state = m_source.installState();
    if (std::holds_alternative<install_state::Downloading>(state))
        return Body::downloading;
    if (std::holds_alternative<install_state::Verifying>(state))
        return Body::verifying;
    if (std::holds_alternative<install_state::InstallFailed>(state))
        return Body::failed;
    return recommendedEntry() ? Body::list : Body::blocker;
}

std::vector<ModelCatalogEntry> ModelPickerStepState::visibleEntries() const
{
    // Empty while loading or on an error, so recommendedEntry() and currentChoice() are none then.
    if (m_source.catalogLoading() || !m_source.catalogError().isEmpty())
        return {};
    return model_screens::platformVisibleEntries(m_source.catalog());
}

std::optional<ModelCatalogEntry> ModelPickerStepState::recommendedEntry() const
{
    return model_screens::recommended(visibleEntries(), m_source.models().hardwareCheckerProvider());
}

std::optional<ModelCatalogEntry> ModelPickerStepState::currentChoice() const
{
    // An explicit PickerIdle selection takes precedence. Any other state, or no selection, falls
    // back to the recommended entry.
    if (const auto *idle = std::get_if<install_state::PickerIdle>(&m_source.installState()); idle && idle->selected)
        return idle->selected;
    return recommendedEntry();
}

bool ModelPickerStepState::canInstall() const
{
    const auto choice = currentChoice();
    // The fit is checked again even for a selected entry, so an install never starts for an entry
    // that doesn't fit.
    return choice && m_source.fits(*choice);
}

void ModelPickerStepState::tapCard(const ModelCatalogEntry &entry)
{
    // Taps on entries that don't fit are ignored, and the selection stays as it was.
    if (m_source.fits(entry))
        m_source.controller().select(entry);
}

void ModelPickerStepState::installChoice()
{
    if (canInstall())
        startDetached(m_source.controller().install(*currentChoice()));
}

void ModelPickerStepState::retryFailed()
{
    // Reinstalls the entry that failed. In any other install state this does nothing.
    if (const auto *failed = std::get_if<install_state::InstallFailed>(&m_source.installState()))
        startDetached(m_source.controller().install(failed->entry));
}

void ModelPickerStepState::pickAnother()
{
    // Puts the failed entry back as the selection, so the controller returns to the picker.
    if (const auto *failed = std::get_if<install_state::InstallFailed>(&m_source.installState()))
        m_source.controller().select(failed->entry);
}

void ModelPickerStepState::cancel()
{
    m_source.controller().cancel();
}

ModelRecoveryScreenState::ModelRecoveryScreenState(ModelProviders &models, QObject *parent)
    : QObject(parent), m_source(models)
{
    connect(&m_source, &ModelScreenSource::changed, this, [this] {
        // Cleared before emitting, so listeners already see the cleared recovery state when
        // changed() fires.
        clearRecoveryWhenInstalled();
        emit changed();
    });
}

void ModelRecoveryScreenState::clearRecoveryWhenInstalled()
{
    // Setting the recovery state re-enters this path through the provider's changed signal. The
    // second pass finds no recovery state and stops.
    if (std::holds_alternative<install_state::Installed>(m_source.installState()) && recovery())
        m_source.models().recoveryStateProvider().set(std::nullopt);
}

std::optional<RecoveryState> ModelRecoveryScreenState::recovery() const
{
    return m_source.models().recoveryStateProvider().get();
}

ModelRecoveryScreenState::View ModelRecoveryScreenState::view() const
{
    // Without a recovery state the view is none, whatever the install state.
    if (!recovery())
        return View::none;
    const auto &state = m_source.installState();
    // Progress is shown during any download or verification, even one started from the list.
    // m_pickDifferent is kept, so a failed install returns to the view it came from.
    if (std::holds_alternative<install_state::Downloading>(state) || std::holds_alternative<install_state::Verifying>(state))
        return View::progress;
    return m_pickDifferent ? View::pickDifferent : View::main;
}

QString ModelRecoveryScreenState::causeText() const
{
    const auto state = recovery();
    if (!state)
        return {};
    // For example, a missing file for model abc gives: We couldn't find the model file for "abc".
    // It may have been deleted or moved.
    const QString id = QLatin1Char('"') + state->installedModel.modelId + QLatin1Char('"');
    if (state->cause == RecoveryCause::missing)
        return QStringLiteral("We couldn't find the model file for ") + id
            + QStringLiteral(". It may have been deleted or moved.");
    return QStringLiteral("The model file for ") + id
        + QStringLiteral(" is the wrong size. It may have been replaced or corrupted.");
}

bool ModelRecoveryScreenState::lastAttemptFailed() const
{
    return std::holds_alternative<install_state::InstallFailed>(m_source.installState());
}

void ModelRecoveryScreenState::reportShown()
{
    const auto state = recovery();
    // Reports only once, and only while a recovery state exists.
    if (m_reported || !state)
        return;
    m_reported = true;
    m_source.controller().notifyRecoveryShown(state->cause);
}

QCoro::Task<void> ModelRecoveryScreenState::retry()
{
    // Guards the members read after each co_await, in case this state is destroyed while the
    // coroutine is suspended.
    QPointer<ModelRecoveryScreenState> self(this);
    const auto state = recovery();
    if (!state)
        co_return;
    std::optional<ModelCatalogEntry> entry;
    try {
        // catalog() throws the load's error. Any failure ends the retry silently.
        const ModelCatalog catalog = co_await m_source.models().catalog();
        entry = catalog.findById(state->installedModel.modelId);
    } catch (...) {
        co_return; // the catalogue failed: the main view stays as it was
    }
    if (!self)
        co_return;
    // When the entry has left the catalogue or no longer fits, the list view opens instead of an
    // install that cannot work.
    if (!entry || !m_source.fits(*entry)) {
        showPickDifferent();
        co_return;
    }
    // The recovery state is cleared only if the install ended as Installed. After a failure it
    // stays, and the main view shows the failed line.
    co_await m_source.controller().install(*entry);
    if (self)
        clearRecoveryWhenInstalled();
}

void ModelRecoveryScreenState::showPickDifferent()
{
    m_pickDifferent = true;
    emit changed();
}

void ModelRecoveryScreenState::back()
{
    m_pickDifferent = false;
    emit changed();
}

QCoro::Task<void> ModelRecoveryScreenState::pickTile(ModelCatalogEntry entry)
{
    QPointer<ModelRecoveryScreenState> self(this);
    // Checks the fit again, so an entry that no longer fits starts no install.
    if (!m_source.fits(entry))
        co_return;
    co_await m_source.controller().install(entry);
    if (self)
        clearRecoveryWhenInstalled();
}

} // namespace corvane
