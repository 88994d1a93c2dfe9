#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// Renders a window into PNG files at 100 % and 200 % scale, for a person to look at, in
// $QX_SCREENSHOT_DIR (the build folder's screenshots/ under CTest; qx-screenshots in the temporary
// directory when a test binary runs by hand, never the source tree): NAME-100.png, NAME-200.png
// and NAME-screen.png as the screen shows it (run with QT_SCALE_FACTOR=2 to see a real high-density
// screen). True when all were written.
inline bool SaveScreenshots(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable(
        "QX_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("qx-screenshots")));
    QDir().mkpath(dir);
    bool saved = true;
    for (const int scale : {1, 2}) {
        QImage image(window.size() * scale, QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        window.render(&image);
        saved = image.save(QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(scale * 100)) && saved;
    }
    saved = window.grab().save(QStringLiteral("%1/%2-screen.png").arg(dir, name)) && saved;
    return saved;
}
