/*
 * Forwards each text-insertion operation to the host over one named channel and converts the
 * replies into plain values. Two helpers share the error handling: query() reduces a reply to a
 * bool, command() discards it, and both log a failure with the caller's prefix instead of
 * throwing. insertText chains the steps: clipboard, re-activation of the application recorded by
 * savePreviousApp, a fixed delay, then a simulated paste.
 */
#include "desktop/text_insertion_service.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "desktop/clipboard_service.h"
#include "desktop/host_channel.h"

namespace corvane {

namespace {

HostChannel &channel()
{
    return hostChannel(QString::fromLatin1(channels::textInsertion));
}

// A boolean query: none or a non-boolean answer counts as false; an error is logged and false.
QCoro::Task<bool> query(const char *method, const char *errorPrefix)
{
    try {
        const QVariant result = co_await channel().invokeMethod(QString::fromLatin1(method));
        // The type check comes first: a reply of the string "true" or the integer 1 would convert
        // to true with toBool(), but here it gives false.
        co_return result.typeId() == QMetaType::Bool && result.toBool();
    } catch (...) {
        logLine(QString::fromLatin1(errorPrefix) + describeError(std::current_exception()));
        co_return false;
    }
}

// The reply value, if any, is ignored; only a thrown error is noticed and logged.
QCoro::Task<void> command(const char *method, const char *errorPrefix)
{
    try {
        co_await channel().invokeMethod(QString::fromLatin1(method));
    } catch (...) {
        logLine(QString::fromLatin1(errorPrefix) + describeError(std::current_exception()));
    }
}

} // namespace

QCoro::Task<void> TextInsertionService::savePreviousApp()
{
    return command("savePreviousApp", "Error saving previous app: ");
}

QCoro::Task<bool> TextInsertionService::activatePreviousApp()
{
    return query("activatePreviousApp", "Error activating previous app: ");
}

QCoro::Task<bool> TextInsertionService::simulateCopy()
{
    return query("simulateCopy", "Error simulating copy: ");
}

QCoro::Task<bool> TextInsertionService::simulatePaste()
{
    return query("simulatePaste", "Error simulating paste: ");
}

QCoro::Task<bool> TextInsertionService::checkAccessibility()
{
    return query("checkAccessibility", "Error checking accessibility: ");
}

QCoro::Task<void> TextInsertionService::requestAccessibility()
{
    return command("requestAccessibility", "Error requesting accessibility: ");
}

QCoro::Task<std::optional<QString>> TextInsertionService::getSelectedTextFromTerminal()
{
    try {
        const QVariant result = co_await channel().invokeMethod(QStringLiteral("getSelectedTextFromTerminal"));
        // Only a string reply yields text; an empty QVariant or any other type falls through to
        // std::nullopt.
        if (result.typeId() == QMetaType::QString)
            co_return result.toString();
    } catch (const HostMethodNotImplemented &) {
        // A host without a readable selection: the callers take the copy route.
    } catch (...) {
        logLine(QStringLiteral("Error reading selected text: ") + describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TextInsertionService::readsSelectionDirectly()
{
    try {
        const QVariant result = co_await channel().invokeMethod(QStringLiteral("readsSelectionDirectly"));
        // Unlike query(), a failure here is not logged, so a host without this method quietly
        // counts as false.
        co_return result.typeId() == QMetaType::Bool && result.toBool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> TextInsertionService::insertText(QString text)
{
    // The clipboard is filled before anything else, so the text stays there even when
    // re-activation or the paste fails.
    co_await ClipboardService::copyToClipboard(text);
    // On failure the function returns at once, with no delay and no paste keystroke.
    if (!co_await activatePreviousApp()) {
        logLine(QStringLiteral("Failed to activate previous app"));
        co_return false;
    }
    // Waits pasteDelayMs (150 ms) between re-activating the application and sending the paste
    // keystroke.
    co_await delay(pasteDelayMs);
    // The result is simulatePaste's own answer, false also when the host reported an error.
    co_return co_await simulatePaste();
}

} // namespace corvane
