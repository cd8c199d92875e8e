// Writes the mascot's pictures scaled ahead of time for the sizes the palette draws on a
// returning user's first frame (the empty state's moods and the error state's, at 64 logical
// pixels, for pixel ratios 1 and 2) into the given folder, normally assets/buddy/scaled. Run it
// again after changing an original picture; the mascot test fails while they differ.
#include "settings/mascot.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

using namespace corvane;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: buddy-pictures FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (BuddyMood mood : {BuddyMood::sleepy, BuddyMood::neutral, BuddyMood::oops}) {
        for (qreal ratio : {1.0, 2.0}) {
            // The box of a 64-pixel mascot: 64 wide, 616/600 of that high.
            const QSize pixels = (QSizeF(64, 64 * 616.0 / 600.0) * ratio).toSize();
            const QString name = QFileInfo(scaledBuddyPicturePath(mood, pixels)).fileName();
            const QString path = QDir(folder).filePath(name);
            if (!scaleBuddyPicture(mood, pixels).save(path)) {
                std::fprintf(stderr, "buddy-pictures: cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}
