#pragma once

#include "models/model_catalog.h"
#include "models/model_download_service.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;

// Widgets the model screens share. They hold no state of their own beyond what they draw, and
// take their colours from the current look. UI thread only.
namespace corvane::model_pieces {

// "Downloading 42%" or "Verifying..." on the left, "1.5 MB / 3.00 GB" on the right, a thin bar
// (indeterminate while verifying), and a "Cancel" text button when `onCancel` is given.
class DownloadProgress : public QWidget {
    Q_OBJECT
public:
    explicit DownloadProgress(std::function<void()> onCancel = {}, QWidget *parent = nullptr);
    void setProgress(qint64 received, qint64 total, bool verifying);
    QString leftText() const;
    QString rightText() const;
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_left;
    QLabel *m_right;
    QProgressBar *m_bar;
    QPushButton *m_cancel = nullptr;
};

// One catalogue entry in the picker: name with chips, description, size and memory chips (dimmed
// when it does not fit), and the reason when it does not fit. Only a card that fits reacts to a
// click, Enter or Space.
class ModelCard : public QFrame {
    Q_OBJECT
public:
    ModelCard(const ModelCatalogEntry &entry, bool selected, bool fits, bool recommended,
              const QString &ineligibility, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_fits;
    std::function<void()> m_onTap;
};

// "No model fits this machine" with the smallest requirement.
// The warning icon of the application's icon set, in the secondary text colour.
QLabel *makeWarningIcon(int size, QWidget *parent);

QWidget *makeHardwareBlocker(const std::vector<ModelCatalogEntry> &entries, int machineGb, QWidget *parent = nullptr);

// The failure message by category and two buttons: "Pick a different model", "Try again".
QWidget *makeFailureBlock(FailureCategory category, std::function<void()> onRetry, std::function<void()> onPickAnother,
                          QWidget *parent = nullptr);

// A spinner for the catalogue's loading.
QWidget *makeSpinner(QWidget *parent = nullptr);

QLabel *makeLabel(const QString &text, int pointDelta = 0, bool bold = false, bool secondary = false,
                  QWidget *parent = nullptr);
QPushButton *makeTextButton(const QString &text, std::function<void()> onClick, QWidget *parent = nullptr);
// A full-width button drawn like every other button of the program: the primary look (filled)
// for the step's main action, the outlined secondary look otherwise.
QAbstractButton *makeButton(const QString &text, std::function<void()> onClick, bool primary,
                            QWidget *parent = nullptr);

// Deletes every item of the layout and the widgets in it.
void clearLayout(QLayout *layout);

} // namespace corvane::model_pieces
