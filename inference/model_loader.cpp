#include "inference/model_loader.h"

namespace corvane {

DefaultModelLoader::DefaultModelLoader(ActiveRecordSource activeRecordSource, Filesystem *filesystem,
                                       ModelEngine *engine)
    : m_activeRecordSource(std::move(activeRecordSource)), m_filesystem(filesystem), m_engine(engine)
{
}

void DefaultModelLoader::verify(const InstalledModel &record) const
{
    if (!m_filesystem->fileExists(record.installPath))
        throw ModelNotAvailableException(ModelNotAvailableCause::missing, record);
    if (m_filesystem->fileSize(record.installPath) != record.bytes)
        throw ModelNotAvailableException(ModelNotAvailableCause::sizeMismatch, record);
}

QCoro::Task<LoadedModel> DefaultModelLoader::requireLoaded()
{
    dropDeadCurrent();
    // A copy: QCoro 0.8's co_return moves from any non-const lvalue it is given.
    if (m_current)
        co_return LoadedModel(*m_current);
    auto pending = m_loading;
    if (!pending) {
        pending = m_loading = Completion<LoadedModel>::create();
        // Runs on by itself and lands its outcome in `pending`; it may even finish right here.
        load(pending);
    }
    co_return co_await *pending;
}

void DefaultModelLoader::dropDeadCurrent()
{
    if (!m_current || m_current->handle->isRunning())
        return;
    // Its helper ended (out of memory, a crash, killed): the model is gone with it, so the next
    // use loads afresh. Work still leasing it fails on its own; the instance is freed after that.
    retire(std::exchange(m_current, std::nullopt)->handle);
}

QCoro::Task<void> DefaultModelLoader::load(std::shared_ptr<Completion<LoadedModel>> pending)
{
    const int epoch = m_epoch;
    std::exception_ptr failure;
    std::optional<InstalledModel> record;
    EngineHandle instance;
    try {
        record = co_await m_activeRecordSource();
        if (!record)
            throw ModelNotAvailableException(ModelNotAvailableCause::notInstalled, std::nullopt);
        verify(*record);
        instance = co_await m_engine->load(*record);
    } catch (...) {
        failure = std::current_exception();
    }

    EngineHandle late;
    if (!failure && (m_epoch == epoch || !m_current))
        m_current = LoadedModel{*record, instance};
    else if (!failure)
        late = instance; // a swap made another model current while this one loaded

    // Settled before anything is awaited: the current model can change (or go, when its helper
    // dies) while the late instance is freed.
    if (m_loading == pending)
        m_loading.reset();
    if (failure && !(m_epoch != epoch && m_current))
        pending->reject(failure);
    else
        pending->resolve(*m_current);
    if (late)
        co_await unloadQuietly(std::move(late));
}

QCoro::Task<void> DefaultModelLoader::swap(InstalledModel record)
{
    verify(record);
    EngineHandle instance = co_await m_engine->load(record);
    std::optional<LoadedModel> previous = std::exchange(m_current, LoadedModel{record, instance});
    ++m_epoch;
    if (!previous)
        co_return;
    auto retired = retire(previous->handle);
    co_await waitWithin(retired, m_retireLimit);
}

std::shared_ptr<Latch> DefaultModelLoader::retire(EngineHandle instance)
{
    auto done = Latch::create();
    const EngineInstance *key = instance.get();
    if (m_leases.count(key) == 0)
        unloadQuietly(std::move(instance), done);
    else
        m_pendingRetirements[key] = Retirement{std::move(instance), done};
    return done;
}

QCoro::Task<void> DefaultModelLoader::unloadQuietly(EngineHandle instance, std::shared_ptr<Latch> done)
{
    try {
        co_await m_engine->unload(std::move(instance));
    } catch (...) {
        // Freeing a model that is no longer used has nobody to report to.
    }
    if (done)
        done->fire();
}

QCoro::Task<LoadedModel> DefaultModelLoader::leaseCurrent()
{
    for (;;) {
        LoadedModel model = co_await requireLoaded();
        if (m_current && m_current->handle == model.handle) {
            ++m_leases[model.handle.get()];
            co_return model;
        }
    }
}

void DefaultModelLoader::releaseLease(const EngineHandle &instance)
{
    auto lease = m_leases.find(instance.get());
    if (lease != m_leases.end() && lease->second > 1) {
        --lease->second;
        return;
    }
    if (lease != m_leases.end())
        m_leases.erase(lease);
    auto retirement = m_pendingRetirements.find(instance.get());
    if (retirement == m_pendingRetirements.end())
        return;
    Retirement pending = std::move(retirement->second);
    m_pendingRetirements.erase(retirement);
    unloadQuietly(std::move(pending.instance), std::move(pending.done));
}

} // namespace corvane
