#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

// The signal half of an observable value. Readers connect to changed() and read the value
// again; values live on the UI thread and are only touched there.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// A plain settable value (e.g. the palette's active folder). Readers are told only when the
// value really changes.
template <typename T>
class Cell : public Observable {
public:
    explicit Cell(T initial = T{}, QObject *parent = nullptr)
        : Observable(parent), m_value(std::move(initial))
    {
    }
    const T &get() const { return m_value; }
    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};

// A value fed by an asynchronous source (a live query): loading until the first result,
// then the latest data, or the error of the source. An error keeps no stale data visible
// to readers that only look at the data.
template <typename T>
class AsyncValue : public Observable {
public:
    using Observable::Observable;

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error != nullptr; }
    // Only valid while hasValue().
    const T &value() const { return *m_value; }
    std::exception_ptr error() const { return m_error; }

    void setValue(T value)
    {
        m_error = nullptr;
        m_value = std::move(value);
        emit changed();
    }
    void setError(std::exception_ptr error)
    {
        m_value.reset();
        m_error = std::move(error);
        emit changed();
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace corvane
