/*
 * Sorts a source argument into a choice, and reads the settings text of the test pattern. Settings
 * are carried in the choice unchecked, so sorting reports no errors; readPatternSettings() judges
 * them separately.
 */
#include "capture/source_choice.h"

#include <sys/stat.h>

namespace dunel::capture {

SourceChoice SourceChoice::fromArgument(const QByteArray &argument)
{
    const QByteArray t = argument.trimmed();
    if (t.compare("test", Qt::CaseInsensitive) == 0 || t.compare("testpattern", Qt::CaseInsensitive) == 0)
        return testPattern();
    if (t.size() > 5 && t.first(5).compare("test:", Qt::CaseInsensitive) == 0) {
        SourceChoice choice = testPattern();
        choice.patternSettings = QString::fromUtf8(t.mid(5));
        return choice;
    }
    if (t.isEmpty() || t.compare("default", Qt::CaseInsensitive) == 0)
        return defaultDevice();
    if (t.startsWith("spectrum:"))
        return simulated(QString::fromUtf8(t.mid(9)));
    struct stat status {};
    // A path that does not exist falls through to a device, so the node of an unplugged camera
    // still names one.
    if (::stat(t.constData(), &status) == 0 && !S_ISCHR(status.st_mode))
        return mediaFile(t);
    return device(t);
}

PatternSettingsRead readPatternSettings(const QString &settings)
{
    PatternSettingsRead read;
    const QString setting = settings.trimmed();
    if (setting.isEmpty())
        return read;
    bool number = false;
    // number stays false without the prefix and turns false for text that is no int or overflows.
    // So "restart=16" gives 16, while "restart=x" and "restart=0" are refused, the latter by the
    // range.
    const int rows = setting.startsWith(QLatin1String("restart=")) ? setting.mid(8).toInt(&number) : 0;
    if (number && rows >= 1 && rows <= 1000)
        read.restartRows = rows;
    else
        read.problem = QStringLiteral("test: \"%1\" is not a setting of the test pattern; it takes restart=N (a "
                                      "restart marker every N rows of MCUs in its JPEG frames, N from 1 to 1000)")
                           .arg(setting);
    return read;
}

} // namespace dunel::capture
