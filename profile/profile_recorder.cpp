#include "profile/profile_recorder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace dunel::profile {

ProfileRecorder::ProfileRecorder(const QString &path, const StreamDescription &description)
    : path_(path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error(
            QStringLiteral("Cannot record to %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    sink_ = std::make_unique<LineSink>(fd_);
    if (const auto problem = write(streamHeader(OutputFormat::Csv, description)))
        throw std::runtime_error(problem->toStdString());
}

ProfileRecorder::~ProfileRecorder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<QString> ProfileRecorder::append(const std::vector<std::optional<double>> &values,
                                               std::optional<std::uint64_t> sequence)
{
    if (failed_)
        return QStringLiteral("Recording to %1 has stopped").arg(path_);
    const auto now = std::chrono::steady_clock::now();
    if (!first_)
        first_ = now;
    const ProfileSample sample{std::chrono::system_clock::now(), now - *first_, sequence, values};
    if (auto problem = write(sampleLine(OutputFormat::Csv, sample)))
        return problem;
    ++written_;
    return std::nullopt;
}

std::optional<QString> ProfileRecorder::write(const std::string &text)
{
    if (sink_->write(text) == LineSink::Result::Written)
        return std::nullopt;
    failed_ = true;
    return QStringLiteral("Recording to %1 stopped: %2 (%3 profiles kept)")
        .arg(path_, sink_->error().isEmpty() ? QStringLiteral("the file went away") : sink_->error())
        .arg(written_);
}

} // namespace dunel::profile
