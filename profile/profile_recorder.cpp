/*
 * Records profiles to a CSV file through a queue, so that append() does not wait for the disk. The
 * constructor writes the header itself, then starts one writer thread that takes samples in order
 * and hands them to the LineSink. lock_ guards the queue, closing_ and failure_. The first failed
 * write ends the thread, and append() returns that failure from then on; otherwise destroying the
 * recorder first writes what is still queued.
 */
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
    fd_ = capture::UniqueFd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_.isValid())
        throw std::runtime_error(
            QStringLiteral("Cannot record to %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    sink_ = std::make_unique<LineSink>(fd_.get());
    if (sink_->write(streamHeader(OutputFormat::Csv, description)) != LineSink::Result::Written) {
        const QString reason = failureText(sink_->error());
        throw std::runtime_error(reason.toStdString());
    }
    // Started last: when the constructor throws before this, no destructor runs that could join
    // the thread.
    writer_ = std::thread([this] { writeQueued(); });
}

ProfileRecorder::~ProfileRecorder()
{
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    queued_.notify_one();
    writer_.join();
}

std::optional<QString> ProfileRecorder::append(std::vector<std::optional<double>> values,
                                               std::optional<std::uint64_t> sequence)
{
    const auto now = std::chrono::steady_clock::now();
    // first_ is used outside lock_, so append() relies on one calling thread. The steady clock
    // keeps the seconds unaffected by changes of the wall clock.
    if (!first_)
        first_ = now;
    {
        std::lock_guard guard(lock_);
        if (failure_)
            return failure_;
        queue_.push_back({std::chrono::system_clock::now(), now - *first_, sequence, std::move(values)});
    }
    return std::nullopt;
}

void ProfileRecorder::wake()
{
    queued_.notify_one();
}

std::optional<QString> ProfileRecorder::failure()
{
    std::lock_guard guard(lock_);
    return failure_;
}

void ProfileRecorder::writeQueued()
{
    std::unique_lock guard(lock_);
    for (;;) {
        // append() does not notify, so without a wake() a sample waits for this timeout, about 100
        // ms at most.
        queued_.wait_for(guard, std::chrono::milliseconds(100), [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty() && !closing_)
            continue;
        if (queue_.empty())
            return; // closing, everything written
        const ProfileSample sample = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked during the write, so a slow disk does not hold up append().
        guard.unlock();
        const LineSink::Result result = sink_->write(sampleLine(OutputFormat::Csv, sample));
        guard.lock();
        if (result == LineSink::Result::Written) {
            ++written_;
            continue;
        }
        // ReaderGone leaves no error text, hence the fallback. Samples still queued are dropped.
        failure_ = failureText(sink_->error().isEmpty() ? QStringLiteral("the file went away") : sink_->error());
        queue_.clear();
        return;
    }
}

QString ProfileRecorder::failureText(const QString &reason) const
{
    return QStringLiteral("Recording to %1 stopped: %2 (%3 profiles kept)").arg(path_, reason).arg(written_.load());
}

} // namespace dunel::profile
