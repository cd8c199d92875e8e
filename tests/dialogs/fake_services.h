#pragma once

#include "dialogs/enhancement_view.h"
#include "dialogs/title_suggester.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QPushButton>

#include <exception>
#include <memory>

namespace corvane::testing {

// A title suggester the test answers by hand: every request waits until the test resolves or
// fails it, so the order in which answers arrive is the test's choice.
class FakeTitleSuggester : public TitleSuggester {
public:
    struct Request {
        QString text;
        CancellationToken token;
        std::shared_ptr<QPromise<QString>> promise;
        bool answered = false;
    };

    // Requests nobody answered fail as cancelled, so no coroutine waits on a dead promise.
    ~FakeTitleSuggester() override;
    QCoro::Task<QString> generateTitle(QString text, CancellationToken token) override;

    void resolve(int index, const QString &title);
    void fail(int index, std::exception_ptr error);

    QList<Request> requests;
};

// Makes a stand-in enhancement view whose buttons call the host's callbacks with a fixed
// enhanced text, so the dialogs' accept and save-to-library handling can be driven.
class FakeEnhancementViews : public EnhancementViewFactory {
public:
    QWidget *createEnhancementView(const QString &text, const QString &surface, EnhancementViewCallbacks callbacks,
                                   QWidget *parent) override;

    QString enhancedText = QStringLiteral("You are an editor. Rewrite the text below in plain English.");
    QString lastText;
    QString lastSurface;
    EnhancementViewCallbacks lastCallbacks;
    int created = 0;
};

} // namespace corvane::testing
