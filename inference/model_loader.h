#pragma once

#include "core/installed_model.h"
#include "inference/filesystem.h"
#include "inference/inference_exceptions.h"
#include "inference/latch.h"
#include "inference/llama_engine.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

namespace detail {
template <typename T>
struct TaskResult;
template <typename T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// Keeps the one local model in memory and lends it out. UI thread only.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    // The current model, loading it first when there is none (one shared load for every caller
    // meanwhile); a current model whose engine has ended counts as none. Throws
    // ModelNotAvailableException or the engine's load error.
    virtual QCoro::Task<LoadedModel> requireLoaded() = 0;

    // Loads the record's model, makes it current, and frees the previous one once its last
    // lease has ended, waiting for that at most the retire limit. Throws when the record does not
    // verify or the load fails; then nothing changes.
    virtual QCoro::Task<void> swap(InstalledModel record) = 0;

    // Runs `action(LoadedModel)` (a callable giving a QCoro::Task) on the current model while
    // holding a lease on its engine instance, so a swap never frees the model under it. The lease
    // ends whether the action succeeds or fails.
    //
    // An action whose generation failed because the helper ended before it gave any text (it
    // waited behind a generation that would not stop, and the helper was killed for it) has done
    // nothing yet: it runs once more, on a freshly loaded model.
    template <typename Action>
        requires std::invocable<Action &, LoadedModel>
    auto withLoaded(Action action) -> std::invoke_result_t<Action &, LoadedModel>
    {
        using Value = typename detail::TaskResult<std::invoke_result_t<Action &, LoadedModel>>::type;
        for (int round = 0;; ++round) {
            LoadedModel model = co_await leaseCurrent();
            std::exception_ptr failure;
            bool runAgain = false;
            [[maybe_unused]] std::conditional_t<std::is_void_v<Value>, bool, std::optional<Value>> value{};
            try {
                if constexpr (std::is_void_v<Value>)
                    co_await action(model);
                else
                    value = co_await action(model);
            } catch (const EngineProcessException &error) {
                failure = std::current_exception();
                runAgain = round == 0 && error.reply() == EngineProcessException::Reply::none
                    && model.handle && !model.handle->isRunning();
            } catch (...) {
                failure = std::current_exception();
            }
            releaseLease(model.handle);
            if (runAgain)
                continue;
            if (failure)
                std::rethrow_exception(failure);
            if constexpr (std::is_void_v<Value>)
                co_return;
            else
                co_return std::move(*value);
        }
    }

protected:
    // Waits until requireLoaded gives the model that is current, and takes a lease on it.
    virtual QCoro::Task<LoadedModel> leaseCurrent() = 0;
    virtual void releaseLease(const EngineHandle &instance) = 0;
};

// Gives the persisted installed-model record, or none; read afresh at every load.
using ActiveRecordSource = std::function<QCoro::Task<std::optional<InstalledModel>>()>;

class DefaultModelLoader : public ModelLoader {
public:
    static constexpr std::chrono::milliseconds defaultRetireLimit{30000};

    // `filesystem` and `engine` are not owned and must outlive the loader.
    DefaultModelLoader(ActiveRecordSource activeRecordSource, Filesystem *filesystem, ModelEngine *engine);

    QCoro::Task<LoadedModel> requireLoaded() override;
    QCoro::Task<void> swap(InstalledModel record) override;

    // How long swap waits for the previous instance to be freed (30 s).
    void setRetireLimit(std::chrono::milliseconds limit) { m_retireLimit = limit; }
    // Incremented by every successful swap.
    int epoch() const { return m_epoch; }

protected:
    QCoro::Task<LoadedModel> leaseCurrent() override;
    void releaseLease(const EngineHandle &instance) override;

private:
    struct Retirement {
        EngineHandle instance;
        std::shared_ptr<Latch> done;
    };

    void verify(const InstalledModel &record) const;
    void dropDeadCurrent();
    QCoro::Task<void> load(std::shared_ptr<Completion<LoadedModel>> pending);
    std::shared_ptr<Latch> retire(EngineHandle instance);
    QCoro::Task<void> unloadQuietly(EngineHandle instance, std::shared_ptr<Latch> done = nullptr);

    ActiveRecordSource m_activeRecordSource;
    Filesystem *m_filesystem;
    ModelEngine *m_engine;
    std::optional<LoadedModel> m_current;
    std::shared_ptr<Completion<LoadedModel>> m_loading;
    int m_epoch = 0;
    // Keyed by instance identity, never by model id: a reinstall of the same model gives a
    // second instance that must stay apart.
    std::map<const EngineInstance *, int> m_leases;
    std::map<const EngineInstance *, Retirement> m_pendingRetirements;
    std::chrono::milliseconds m_retireLimit = defaultRetireLimit;
};

} // namespace corvane
