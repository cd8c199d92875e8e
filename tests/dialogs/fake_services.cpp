/*
 * Test doubles whose answers the test controls. Each generateTitle call stores a started promise
 * in requests and awaits its future, so the coroutine resumes only when the test calls resolve or
 * fail with that request's index. The enhancement factory counts its calls, keeps the arguments of
 * the last one and returns a bare focusable widget.
 */
#include "fake_services.h"

#include "inference/inference_exceptions.h"

#include <QCoro/QCoroFuture>
#include <QVBoxLayout>

namespace corvane::testing {

FakeTitleSuggester::~FakeTitleSuggester()
{
    for (qsizetype i = 0; i < requests.size(); ++i)
        if (!requests[i].answered)
            fail(int(i), std::make_exception_ptr(CancellationException()));
}

QCoro::Task<QString> FakeTitleSuggester::generateTitle(QString text, CancellationToken token)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    requests.append({text, token, promise});
    // Suspends until resolve or fail finishes the promise; an exception set by fail reaches the
    // awaiting coroutine from here.
    co_return co_await future;
}

void FakeTitleSuggester::resolve(int index, const QString &title)
{
    Request &request = requests[index];
    // Marked before finishing so the destructor does not fail this request again.
    request.answered = true;
    request.promise->addResult(title);
    request.promise->finish();
}

void FakeTitleSuggester::fail(int index, std::exception_ptr error)
{
    Request &request = requests[index];
    request.answered = true;
    request.promise->setException(error);
    request.promise->finish();
}

QWidget *FakeEnhancementViews::createEnhancementView(const QString &text, const QString &surface,
                                                     EnhancementViewCallbacks callbacks, QWidget *parent)
{
    ++created;
    lastText = text;
    lastSurface = surface;
    lastCallbacks = callbacks;
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("fakeEnhancementView"));
    view->setFocusPolicy(Qt::StrongFocus);
    return view;
}

} // namespace corvane::testing
