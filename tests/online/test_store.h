#pragma once

#include "online/secure_store.h"

#include <QHash>

namespace corvane::testing {

// The secure store's double: working, absent (every call fails), or locked (reads find nothing,
// writes and removals fail), as the desktop keyring behaves.
class TestStore : public SecureStore {
public:
    enum class Mode { working, absent, locked };
    Mode mode = Mode::working;
    QHash<QString, QString> values;
    int calls = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++calls;
        if (mode == Mode::absent)
            throw SecureStoreError("no keyring on this desktop");
        if (mode == Mode::locked || !values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        ++calls;
        if (mode != Mode::working)
            throw SecureStoreError("the keyring refused the write");
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        ++calls;
        if (mode != Mode::working)
            throw SecureStoreError("the keyring refused the removal");
        values.remove(key);
        co_return;
    }
};

} // namespace corvane::testing
