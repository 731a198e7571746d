/*
 * Writes a profile as CSV or a frame as PNG into a QSaveFile, which replaces the target only when
 * commit() succeeds; an early return drops the temporary file along with the object.
 */
#include "profile/profile_files.h"

#include <QSaveFile>

namespace dunel::profile {
namespace {

QString failure(const QString &path, const QSaveFile &file)
{
    return QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
}

} // namespace

std::optional<QString> saveProfileCsv(const QString &path, const StreamDescription &description,
                                      const ProfileSample &sample)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file);
    const std::string text = streamHeader(OutputFormat::Csv, description) + sampleLine(OutputFormat::Csv, sample);
    // A short write counts as a failure too, and || then keeps commit() from running, so the old
    // file stays.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit())
        return failure(path, file);
    return std::nullopt;
}

std::optional<QString> saveFramePng(const QString &path, const QImage &frame)
{
    if (frame.isNull())
        return QStringLiteral("Cannot save %1: there is no frame yet (start the cycle first)").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file);
    if (!frame.save(&file, "PNG")) {
        // Part of the image may already be in the temporary file; after cancelling, it can no
        // longer be committed.
        file.cancelWriting();
        return QStringLiteral("Cannot save %1: the frame could not be encoded as PNG").arg(path);
    }
    if (!file.commit())
        return failure(path, file);
    return std::nullopt;
}

} // namespace dunel::profile
