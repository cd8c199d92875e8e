#pragma once

#include "library/folder.h"

#include <QWidget>

namespace corvane {

// A small rounded chip with the folder icon (text size + 2 pixels) and a folder's name in the
// given text size (pixels). Never takes focus. UI thread only.
class FolderNameChip : public QWidget {
public:
    explicit FolderNameChip(const QString &name, int textSize = 11, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    int textSize() const { return m_textSize; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For list views that paint their rows: the chip's natural size, and drawing it in `rect`
    // (the name is cut with an ellipsis when the rect is narrower than the natural width).
    static QSize sizeFor(const QString &name, int textSize);
    static void paint(QPainter &painter, const QRect &rect, const QString &name, int textSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_name;
    int m_textSize;
};

// The chip of a folder record: its name.
class FolderChip : public FolderNameChip {
public:
    explicit FolderChip(const Folder &folder, int textSize = 11, QWidget *parent = nullptr);
    const Folder &folder() const { return m_folder; }

private:
    Folder m_folder;
};

} // namespace corvane
