#include "capture/source_choice.h"

#include <sys/stat.h>

namespace dunel::capture {

SourceChoice SourceChoice::fromArgument(const QByteArray &argument)
{
    const QByteArray t = argument.trimmed();
    if (t.compare("test", Qt::CaseInsensitive) == 0 || t.compare("testpattern", Qt::CaseInsensitive) == 0)
        return testPattern();
    if (t.isEmpty() || t.compare("default", Qt::CaseInsensitive) == 0)
        return defaultDevice();
    if (t.startsWith("spectrum:"))
        return simulated(QString::fromUtf8(t.mid(9)));
    struct stat status {};
    if (::stat(t.constData(), &status) == 0 && !S_ISCHR(status.st_mode))
        return mediaFile(t);
    return device(t);
}

} // namespace dunel::capture
