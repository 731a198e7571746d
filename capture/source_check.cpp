/*
 * Finds out whether a source argument is usable by trying it: keywords and prefixes first, then
 * the file system. Settings are parsed and files probed only for the error they may raise, and the
 * results are dropped.
 */
#include "capture/source_check.h"
#include "capture/source_choice.h"

#include "device/capture_error.h"
#include "device/device_node.h"
#include "device/gst_runtime.h"
#include "simulator/simulator_settings.h"
#include "test_pattern/media_file.h"

#include <QFile>

#include <sys/stat.h>

namespace dunel::capture {

std::optional<QString> sourceProblem(const QByteArray &argument)
{
    if (argument == "test")
        return std::nullopt;
    if (argument.startsWith("test:"))
        return readPatternSettings(QString::fromUtf8(argument.mid(5))).problem;
    if (argument.startsWith("spectrum:")) {
        try {
            simulator::parseSimulatorSettings(QString::fromUtf8(argument.mid(9)));
            return std::nullopt;
        } catch (const simulator::SettingsError &error) {
            return QString::fromUtf8(error.what());
        }
    }
    struct stat status {};
    const bool exists = ::stat(argument.constData(), &status) == 0;
    // A missing name without a leading slash, such as "tset", is taken for a mistyped keyword. A
    // missing absolute path, such as /dev/video9, goes on to the node check, which words the
    // answer. The mode is read only when stat() succeeded.
    if (!exists && !argument.startsWith('/'))
        return QStringLiteral("unknown source '%1': use test, spectrum:LAMP, a device such as /dev/video0, "
                              "or a picture or video file")
            .arg(QFile::decodeName(argument));
    if (!exists || S_ISCHR(status.st_mode))
        return captureNodeProblem(argument);
    try {
        initGStreamer();
        probeMediaFile(argument);
        return std::nullopt;
    } catch (const CaptureError &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace dunel::capture
