#pragma once

#include "core/app_exception.h"

#include <QString>

#include <concepts>
#include <memory>
#include <utility>
#include <variant>

namespace corvane {

// Value of a Result that carries nothing.
struct Unit {
    bool operator==(const Unit &) const = default;
};

// Text of a value inside "Success(...)": records provide toString(), numbers and text print as
// they are, Unit prints as "null".
template <typename T>
QString valueText(const T &value)
{
    if constexpr (std::same_as<T, Unit>)
        return QStringLiteral("null");
    else if constexpr (std::same_as<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::integral<T> || std::floating_point<T>)
        return QString::number(value);
    else if constexpr (std::convertible_to<T, QString>)
        return QString(value);
    else
        return value.toString();
}

// The outcome of an operation that can fail in an expected way; never thrown.
// Success holds a value; Failure holds one AppException (shared, so copies of a Failure are
// "the very same exception object" and compare equal, while two separately made failures do not).
template <typename T>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(std::shared_ptr<const AppException> error)
    {
        return Result(std::in_place_index<1>, std::move(error));
    }
    template <typename E>
        requires std::derived_from<E, AppException>
    static Result failure(E error)
    {
        return failure(std::shared_ptr<const AppException>(std::make_shared<E>(std::move(error))));
    }

    bool isSuccess() const { return m_state.index() == 0; }
    bool isFailure() const { return m_state.index() == 1; }
    const T &value() const { return std::get<0>(m_state); }
    const AppException &error() const { return *std::get<1>(m_state); }
    const std::shared_ptr<const AppException> &errorPtr() const { return std::get<1>(m_state); }

    // Runs exactly one of the callbacks, the one matching the case.
    template <typename OnFailure, typename OnSuccess>
    void fold(OnFailure &&onFailure, OnSuccess &&onSuccess) const
    {
        if (isSuccess())
            std::forward<OnSuccess>(onSuccess)(value());
        else
            std::forward<OnFailure>(onFailure)(error());
    }

    bool operator==(const Result &other) const
    {
        if (m_state.index() != other.m_state.index())
            return false;
        if (isSuccess())
            return value() == other.value();
        return errorPtr() == other.errorPtr();
    }

    QString toString() const
    {
        if (isSuccess())
            return QStringLiteral("Success(") + valueText(value()) + QLatin1Char(')');
        return QStringLiteral("Failure(") + error().toString() + QLatin1Char(')');
    }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V &&v) : m_state(tag, std::forward<V>(v))
    {
    }

    std::variant<T, std::shared_ptr<const AppException>> m_state;
};

using VoidResult = Result<Unit>;

} // namespace corvane
