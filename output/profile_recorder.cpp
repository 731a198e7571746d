/*
 * Records profiles to a CSV output using two threads. The caller's thread stamps each profile and
 * queues it, while the writer thread opens the output if needed, writes the header and then turns
 * queued samples into lines one at a time. The queue, closing flag, failure and lost count are
 * shared under one mutex, which the writer releases during file work so that the caller does not
 * wait for the output. Stopping sets the flag, signals an event descriptor and joins the writer.
 */
#include "output/profile_recorder.h"

#include "output/output_file.h"
#include "output/trend_columns.h"
#include "trends/trend_values.h"

#include <QFile>

#include <sys/eventfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace dunel::profile {
namespace {

// A reader that does not read would otherwise let the queue grow without
// end: beyond this many lines waiting, new ones are dropped and counted.
constexpr std::size_t mostQueued = 10'000;
// How often the writer looks whether the path still names its file.
constexpr auto fileCheckInterval = std::chrono::milliseconds(500);

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// header_ reads trends before trends_ takes them by move, which holds only because header_ is
// declared first in the class. With the two members swapped, the header would be built from
// moved-from trends.
ProfileRecorder::ProfileRecorder(const QString &path, const StreamDescription &description,
                                 std::optional<Trends> trends)
    : path_(path)
    , header_(trends ? withTrendColumns(OutputFormat::Csv, streamHeader(OutputFormat::Csv, description), trends->trends,
                                        trends->axis)
                     : streamHeader(OutputFormat::Csv, description))
    , trends_(std::move(trends))
    , stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!stopEvent_.isValid())
        throw std::runtime_error(QStringLiteral("Cannot record to %1: %2").arg(path, systemError(errno)).toStdString());
    // Non-blocking: a FIFO without a reader is ENXIO here instead of an
    // open() that holds the window until someone reads.
    fd_ = capture::UniqueFd(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644));
    struct stat info {};
    // ENXIO alone does not prove a FIFO, as open() also gives it for a socket, so the path's type
    // decides. An fd_ left invalid here tells the writer to open the FIFO itself.
    const bool waitsForReader = !fd_.isValid() && errno == ENXIO
                                && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    if (!fd_.isValid() && !waitsForReader)
        throw std::runtime_error(QStringLiteral("Cannot record to %1: %2").arg(path, systemError(errno)).toStdString());
    // Started last because the writer uses the other members at once; a throw above leaves no
    // thread to join.
    writer_ = std::thread([this] { writeQueued(); });
}

ProfileRecorder::~ProfileRecorder()
{
    stop();
}

// A second call, such as the destructor's after an explicit stop, finds the writer joined and only
// works out the result again. The lock must be free during join(), as the writer takes it again
// before it ends.
std::optional<QString> ProfileRecorder::stop()
{
    if (writer_.joinable()) {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
        }
        // The condition variable reaches the writer only in its queue wait; the event is for the
        // waits inside openOutput() and the sink.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopEvent_.get(), &one, sizeof one);
        queued_.notify_one();
        writer_.join();
    }
    std::lock_guard guard(lock_);
    if (failure_)
        return failure_;
    if (lost_ > 0)
        return QStringLiteral("Recording to %1 stopped: %2 profiles written, %3 still queued were lost (the "
                              "reader did not take them)")
            .arg(path_)
            .arg(written_.load())
            .arg(lost_);
    return std::nullopt;
}

std::optional<QString> ProfileRecorder::append(std::vector<std::optional<double>> values,
                                               std::optional<std::uint64_t> sequence)
{
    const auto now = std::chrono::steady_clock::now();
    if (!first_)
        first_ = now;
    {
        std::lock_guard guard(lock_);
        if (failure_)
            return failure_;
        // With 10,000 samples waiting, the new one is dropped and the older ones stay. The caller
        // gets no error for it here; lost_ is reported by stop().
        if (queue_.size() >= mostQueued)
            ++lost_;
        else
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

// Entered and left with guard locked on each path, but the opening and writing run unlocked, so
// append() can queue while a FIFO has no reader.
bool ProfileRecorder::openAndWriteHeader(std::unique_lock<std::mutex> &guard)
{
    guard.unlock();
    if (!fd_.isValid()) {
        OpenedOutput opened = openOutput(QFile::encodeName(path_), stopEvent_.get());
        guard.lock();
        if (!opened.fd.isValid()) {
            // Stopped before a reader came: nothing was recorded, nothing lost.
            if (opened.error != 0)
                failure_ = failureText(systemError(opened.error));
            return false;
        }
        fd_ = std::move(opened.fd);
        guard.unlock();
    }
    sink_ = std::make_unique<LineSink>(fd_.get(), stopEvent_.get());
    const LineSink::Result result = sink_->write(header_);
    guard.lock();
    if (result == LineSink::Result::Written)
        return true;
    if (result != LineSink::Result::Interrupted)
        failure_ = failureText(result == LineSink::Result::ReaderGone ? QStringLiteral("the reader closed the pipe")
                                                                      : sink_->error());
    return false;
}

std::optional<QString> ProfileRecorder::fileGone() const
{
    // An open descriptor keeps working after its file is deleted or renamed over, so writes would
    // succeed without reaching the file at this path. Device and inode number together identify a
    // file; a differing pair means the name now leads elsewhere.
    struct stat named {}, open {};
    if (::fstat(fd_.get(), &open) != 0)
        return systemError(errno);
    if (::stat(QFile::encodeName(path_).constData(), &named) != 0)
        return QStringLiteral("the file was removed");
    if (named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return QStringLiteral("the file was replaced by another");
    return std::nullopt;
}

void ProfileRecorder::writeQueued()
{
    std::unique_lock guard(lock_);
    if (!openAndWriteHeader(guard)) {
        lost_ += static_cast<std::int64_t>(queue_.size());
        queue_.clear();
        return;
    }
    auto lastCheck = std::chrono::steady_clock::now();
    for (;;) {
        // The predicate is tested before waiting, so a backlog drains without further wake()
        // calls. The 100 ms limit also brings an idle writer to the file check below.
        queued_.wait_for(guard, std::chrono::milliseconds(100), [this] { return closing_ || !queue_.empty(); });
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck >= fileCheckInterval) {
            lastCheck = now;
            guard.unlock();
            const auto gone = fileGone();
            guard.lock();
            if (gone) {
                failure_ = failureText(*gone);
                lost_ += static_cast<std::int64_t>(queue_.size());
                queue_.clear();
                return;
            }
        }
        if (queue_.empty() && !closing_)
            continue;
        if (queue_.empty())
            return; // closing, everything written
        const ProfileSample sample = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        std::string line = sampleLine(OutputFormat::Csv, sample);
        if (trends_)
            line = withTrends(OutputFormat::Csv, std::move(line), trends_->trends,
                              trends::trendValues(trends_->trends, trends_->axis, measure::toProfile(sample.values)));
        const LineSink::Result result = sink_->write(line);
        guard.lock();
        if (result == LineSink::Result::Written) {
            ++written_;
            continue;
        }
        // With 4 samples still queued, lost_ grows by 5, as the line in hand has already left the
        // queue.
        if (result == LineSink::Result::Interrupted) {
            // Stopped while the reader takes nothing: this line and the rest
            // are not written.
            lost_ += 1 + static_cast<std::int64_t>(queue_.size());
        } else {
            failure_ = failureText(result == LineSink::Result::ReaderGone ? QStringLiteral("the reader closed the pipe")
                                                                          : sink_->error());
        }
        queue_.clear();
        return;
    }
}

QString ProfileRecorder::failureText(const QString &reason) const
{
    return QStringLiteral("Recording to %1 stopped: %2 (%3 profiles written)").arg(path_, reason).arg(written_.load());
}

} // namespace dunel::profile
