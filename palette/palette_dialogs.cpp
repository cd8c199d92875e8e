#include "palette/palette_dialogs.h"

#include "palette/palette_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int folderNameMaxLength = 100;

QWidget *placeholder(const QString &title, const QString &message, std::function<void()> onClose, QWidget *parent)
{
    return new PlaceholderView(title, message, std::move(onClose), parent);
}
} // namespace

QWidget *createPaletteDialog(PaletteView view, CommandPaletteScreenState &state, const PaletteViews &views,
                             QWidget *parent)
{
    Q_UNUSED(views);
    switch (view) {
    case PaletteView::settings:
        return placeholder(QStringLiteral("Settings"),
                           QStringLiteral("Settings are not available in this version of Corvane yet."),
                           [&state] { state.hideSettingsModal(); }, parent);
    case PaletteView::about:
        return placeholder(QStringLiteral("About Corvane"),
                           QStringLiteral("The About screen is not available in this version of Corvane yet."),
                           [&state] { state.hideAboutModal(); }, parent);
    case PaletteView::importLibrary:
        return placeholder(QStringLiteral("Import"), QStringLiteral("Importing prompts is not available yet."),
                           [&state] { state.hideImportModal(); }, parent);
    case PaletteView::exportLibrary:
        return placeholder(QStringLiteral("Export"), QStringLiteral("Exporting prompts is not available yet."),
                           [&state] { state.hideExportModal(); }, parent);
    case PaletteView::enhancement:
        return placeholder(QStringLiteral("Enhance Prompt"),
                           QStringLiteral("Prompt enhancement is not available in this version of Corvane yet."),
                           [&state] {
                               state.enhancementManual() ? state.handleEnhancementCloseInManualMode()
                                                         : state.hideEnhancementModal();
                           },
                           parent);
    case PaletteView::newPrompt:
        return placeholder(QStringLiteral("New Prompt"), QStringLiteral("Not available yet."),
                           [&state] { state.hideSaveModal(); }, parent);
    case PaletteView::editPrompt:
        return placeholder(QStringLiteral("Edit Prompt"), QStringLiteral("Not available yet."),
                           [&state] { state.hideEditModal(); }, parent);
    case PaletteView::preview:
        return placeholder(QStringLiteral("Preview"), QStringLiteral("Not available yet."),
                           [&state] { state.hidePreviewModal(); }, parent);
    case PaletteView::deletePrompt:
        return placeholder(QStringLiteral("Delete Prompt?"), QStringLiteral("Not available yet."),
                           [&state] { state.hideDeleteModal(); }, parent);
    case PaletteView::manualInput:
    case PaletteView::main:
        break;
    }
    return new QWidget(parent);
}

void showFeedbackPlaceholder(QWidget *over)
{
    auto *dialog = new QDialog(over->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Send Feedback"));
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(new QLabel(QStringLiteral("Sending feedback is not available in this version of Corvane yet."),
                                 dialog));
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    dialog->open();
}

RenameFolderDialog::RenameFolderDialog(const QString &currentName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("renameFolderDialog"));
    setWindowTitle(QStringLiteral("Rename folder"));
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Rename folder"), this);
    QFont f = title->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    m_field = new QLineEdit(currentName, this);
    m_field->setObjectName(QStringLiteral("folderNameField"));
    m_field->setPlaceholderText(QStringLiteral("Folder name"));
    m_field->setMaxLength(folderNameMaxLength);
    m_field->selectAll();
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *rename = new QPushButton(QStringLiteral("Rename"), this);
    rename->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(rename);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rename, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    m_field->setFocus();
}

QString RenameFolderDialog::name() const
{
    return m_field->text();
}

DeleteFolderDialog::DeleteFolderDialog(const QString &name, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("deleteFolderDialog"));
    const QString heading = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
    setWindowTitle(heading);
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(heading, this);
    QFont f = title->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    column->addWidget(
        new QLabel(QStringLiteral("Prompts in this folder will move to Uncategorised. They will not be deleted."), this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("confirmDeleteFolder"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    cancel->setDefault(true);
}

} // namespace corvane
