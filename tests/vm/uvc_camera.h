#pragma once

// The test VM's UVC camera (vm-run --uvc, tests/vm/uvc) as the in-process
// tests drive it: its nodes as uvcvideo made them, its program's log of what
// it received, its unplug and plug, and a restart with the test's picture.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace uvc {

inline const char *const gadgetLogPath = "/run/dunel-vm/uvc/gadget.log";

// What uvc-camera said to a command and whether it succeeded in time.
struct Answer {
    bool done = false;
    QString firstLine;
};

// Runs uvc-camera with a deadline: a camera that hangs in the kernel (an
// unbind that never returns) fails the test in a bounded time and says what
// hung (uvc-camera diagnose) instead of eating the guest's whole timeout.
inline Answer cameraCommand(const QStringList &arguments, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const char *script = std::getenv("DUNEL_UVC_CAMERA");
    if (!script)
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromLocal8Bit(script), arguments);
    const int ms = static_cast<int>(std::chrono::milliseconds(deadline).count());
    if (!process.waitForFinished(ms)) {
        std::cerr << "uvc-camera " << arguments.join(u' ').toStdString() << " did not finish within "
                  << deadline.count() << " s\n";
        QProcess::execute(QString::fromLocal8Bit(script), {QStringLiteral("diagnose")});
        // A process stuck in the kernel ignores the kill: leave it, the
        // guest powers off when the test ends.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            out.section(u'\n', 0, 0).trimmed()};
}

// uvc-camera's answer to a command: its output's first line, empty when it
// failed.
inline QString camera(const QStringList &arguments)
{
    const Answer answer = cameraCommand(arguments);
    return answer.done ? answer.firstLine : QString();
}

inline QString captureNode()
{
    return camera({QStringLiteral("node")});
}

// The metadata node beside it: uvcvideo numbers it right after.
inline QString metadataNode()
{
    const QString node = captureNode();
    qsizetype digits = node.size();
    while (digits > 0 && node[digits - 1].isDigit())
        --digits;
    return node.left(digits) + QString::number(node.mid(digits).toInt() + 1);
}

inline bool unplug()
{
    return cameraCommand({QStringLiteral("unplug")}).done;
}

// Plugs the camera in again and gives its capture node.
inline QString plug()
{
    return camera({QStringLiteral("plug")});
}

inline std::vector<std::string> gadgetLog()
{
    std::vector<std::string> lines;
    QFile file(QString::fromLatin1(gadgetLogPath));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd())
        lines.push_back(file.readLine().trimmed().toStdString());
    return lines;
}

inline std::vector<std::string> gadgetLogSince(std::size_t lines)
{
    auto all = gadgetLog();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(lines, all.size())));
    return all;
}

inline std::size_t gadgetLogCount(const std::string &prefix)
{
    std::size_t n = 0;
    for (const std::string &line : gadgetLog())
        n += line.rfind(prefix, 0) == 0;
    return n;
}

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

// What the camera shows: a picture (scaled to each size) and whether every
// Nth JPEG is cut short.
struct Camera {
    QImage picture;
    int damageEvery = 0;
};

// The picture at size as the camera scales it: the nearest source pixel,
// rounded down.
inline QImage asCameraScalesIt(const QImage &picture, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(x, y, picture.pixel(x * picture.width() / size.width(), y * picture.height() / size.height()));
    return out;
}

// Replaces the camera by one of the same formats and controls that shows
// camera's picture; true when its capture node is there.
inline bool restart(const Camera &camera)
{
    static QTemporaryDir dir;
    const QString ppm = dir.filePath(QStringLiteral("picture.ppm"));
    if (!camera.picture.convertToFormat(QImage::Format_RGB888).save(ppm, "PPM"))
        return false;
    QFile base(QString::fromLocal8Bit(std::getenv("DUNEL_UVC_CAMERA_CONF")));
    QFile description(dir.filePath(QStringLiteral("camera.conf")));
    if (!base.open(QIODevice::ReadOnly) || !description.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    while (!base.atEnd()) {
        const QByteArray line = base.readLine();
        if (!line.startsWith("picture") && !line.startsWith("damage"))
            description.write(line);
    }
    description.write("picture " + QFile::encodeName(ppm) + "\ndamage " + QByteArray::number(camera.damageEvery)
                      + "\n");
    description.close();
    return cameraCommand({QStringLiteral("stop")}).done
        && !uvc::camera({QStringLiteral("start"), description.fileName()}).isEmpty();
}

} // namespace uvc
