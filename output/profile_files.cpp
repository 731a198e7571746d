#include "output/profile_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <sys/stat.h>

namespace dunel::profile {
namespace {

QString failure(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot save %1: %2").arg(path, reason);
}

// Renaming over a FIFO or a device node would put a file in its place (as
// root, over /dev/null itself).
std::optional<QString> notReplaceable(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    return S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder")
                                 : QStringLiteral("it is not a regular file (a FIFO, a socket or a device), and "
                                                  "only a regular file is replaced");
}

} // namespace

std::optional<QString> saveThroughTemporary(const QString &path, const ContentWriter &write)
{
    if (const auto problem = notReplaceable(path))
        return failure(path, *problem);
    // Made in memory first, so that a fault of the content and a fault of
    // the file are told apart: an encoder writing into the file itself sees
    // a failed write as its own failure.
    QByteArray content;
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly);
    QString reason;
    if (!write(buffer, reason))
        return failure(path, reason.isEmpty() ? QStringLiteral("the content could not be made") : reason);
    QSaveFile file(path);
    // Unbuffered: through the buffer a failed write loses its reason
    // ("Unknown error").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(path, file.errorString());
    // A short write is no error yet: the next one tells why (EFBIG, ENOSPC).
    for (qsizetype done = 0; done < content.size();) {
        const qint64 n = file.write(content.constData() + done, content.size() - done);
        if (n <= 0) {
            const QString cause = file.errorString();
            file.cancelWriting();
            return failure(path, cause);
        }
        done += n;
    }
    if (!file.commit())
        return failure(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> saveProfileCsv(const QString &path, const StreamDescription &description,
                                      const ProfileSample &sample)
{
    const std::string text = streamHeader(OutputFormat::Csv, description) + sampleLine(OutputFormat::Csv, sample);
    return saveThroughTemporary(path, [&text](QIODevice &file, QString &) {
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    });
}

QStringList frameImageFormats()
{
    QStringList formats{QStringLiteral("png")};
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        if (!formats.contains(name))
            formats << name;
    }
    return formats;
}

std::optional<QString> saveFrameImage(const QString &path, const QImage &frame)
{
    if (frame.isNull())
        return QStringLiteral("Cannot save %1: there is no frame yet (start the cycle first)").arg(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString format = suffix.isEmpty() ? QStringLiteral("png") : suffix;
    if (!frameImageFormats().contains(format))
        return QStringLiteral("Cannot save %1: .%2 is not a picture format this program writes").arg(path, suffix);
    return saveThroughTemporary(path, [&frame, &format](QIODevice &file, QString &reason) {
        if (frame.save(&file, format.toLatin1().constData()))
            return true;
        reason = QStringLiteral("the frame could not be encoded as %1").arg(format.toUpper());
        return false;
    });
}

} // namespace dunel::profile
