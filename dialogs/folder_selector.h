#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;

namespace corvane {

class FolderSuggestionList;

// The folder field of the new and edit dialogs: a line with a folder icon, the hint
// "No folder (Uncategorised)" and a clear button, and a list of up to five matching folder names
// under it. A name that matches no folder is simply reported; the save flow creates it. Text is
// kept to 100 user-perceived characters. The list lies over the window 4 pixels below the field
// (above it when the window has no room below), never takes focus, and disappears when the field
// loses focus. UI thread only.
class FolderSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSuggestions = 5;
    static constexpr int kMaxGraphemes = 100;
    static constexpr int kListGap = 4;

    // `initial` is taken only here; later changes of the dialog's folder name do not change the
    // text. `onChanged` receives the trimmed text, or none when it is empty, on every change.
    FolderSelector(std::optional<QString> initial, std::function<void(std::optional<QString>)> onChanged,
                   QStringList folderNames, QWidget *parent = nullptr);
    ~FolderSelector() override;

    // The names to suggest from, in the order of the folder list.
    void setFolderNames(QStringList names);

    QLineEdit *field() const { return m_field; }
    QString text() const;
    // The trimmed text, none when empty.
    std::optional<QString> currentName() const;

    QStringList suggestions() const { return m_suggestions; }
    bool suggestionsVisible() const;
    // The list widget while it exists (for geometry checks), else null.
    QWidget *suggestionList() const;
    // Puts the name into the field, closes the list, reports it, keeps the focus in the field.
    void selectSuggestion(int index);
    // Empties the field, closes the list, reports none.
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The list lies on the window, outside this widget: it goes when the field does.
    void hideEvent(QHideEvent *event) override;

private:
    void onTextChanged(const QString &text);
    void updateSuggestions(const QString &trimmed);
    void showList();
    void hideList();
    void placeList();
    void report();
    void refreshIcons();

    QLineEdit *m_field = nullptr;
    QAction *m_folderIcon = nullptr;
    QAction *m_clear = nullptr;
    std::function<void(std::optional<QString>)> m_onChanged;
    QStringList m_names;
    QStringList m_suggestions;
    QPointer<FolderSuggestionList> m_list;
    bool m_cutting = false;
};

} // namespace corvane
