#include "test_pattern/media_file.h"

#include "device/capture_error.h"
#include "handles/gst_ptr.h"
#include "handles/unique_fd.h"
#include "test_pattern/video_decoding.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dunel::capture {
namespace {

[[noreturn]] void refuse(const QByteArray &path, const QString &why)
{
    throw CaptureError(QStringLiteral("%1: %2").arg(QFile::decodeName(path), why).toStdString());
}

void checkIsPlainFile(const QByteArray &path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(status.st_mode))
        refuse(path, QStringLiteral("is a directory, not a picture, video or camera"));
    if (!S_ISREG(status.st_mode))
        refuse(path, QStringLiteral("is neither a camera nor a regular file (a FIFO or socket is not read)"));
    if (status.st_size == 0)
        refuse(path, QStringLiteral("is empty, not a picture or video"));
}

// Qt's PNG reader leaves libpng's own error handler in place, which writes
// "libpng error: ..." to stderr; the refusal already says it in its one
// line. Standard error goes to /dev/null while a picture is read (a probe
// runs before any stream, so no other thread is writing there).
class SilencedStderr {
public:
    SilencedStderr()
        : saved_(::dup(STDERR_FILENO))
    {
        const UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        std::fflush(stderr);
        if (saved_.get() >= 0 && nowhere.get() >= 0)
            ::dup2(nowhere.get(), STDERR_FILENO);
    }
    ~SilencedStderr()
    {
        std::fflush(stderr);
        if (saved_.get() >= 0)
            ::dup2(saved_.get(), STDERR_FILENO);
    }
    SilencedStderr(const SilencedStderr &) = delete;
    SilencedStderr &operator=(const SilencedStderr &) = delete;

private:
    UniqueFd saved_;
};

} // namespace

MediaFile probeMediaFile(const QByteArray &path)
{
    checkIsPlainFile(path);
    MediaFile file;
    file.path = path;
    file.name = QFileInfo(QFile::decodeName(path)).fileName();

    QImageReader reader(QFile::decodeName(path));
    if (reader.canRead()) {
        // A picture format Qt knows by its header: it must decode whole,
        // else it is refused rather than handed to a video decoder that
        // would show its broken half.
        QImage image;
        {
            const SilencedStderr quiet;
            image = reader.read();
        }
        if (image.isNull())
            refuse(path, QStringLiteral("cannot be read as a picture (%1)").arg(reader.errorString()));
        file.kind = MediaFile::Kind::Picture;
        file.picture = image.convertToFormat(QImage::Format_RGB32);
        file.width = file.picture.width();
        file.height = file.picture.height();
        return file;
    }

    const VideoProbe probe = probeVideo(path);
    if (!probe.error.isEmpty())
        refuse(path, probe.error);
    file.kind = MediaFile::Kind::Video;
    file.width = probe.width;
    file.height = probe.height;
    file.rateNumerator = probe.rateNumerator;
    file.rateDenominator = probe.rateDenominator;
    return file;
}

} // namespace dunel::capture
