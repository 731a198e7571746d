#pragma once

#include "handles/unique_fd.h"
#include "output/line_sink.h"
#include "output/profile_lines.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dunel::profile {

// A CSV file that grows by one whole line per profile, readable while it
// grows. Unlike a save it is written in place: a failure (a full disk) keeps
// every whole line written before it.
//
// The caller's thread (the window's tick) only timestamps the values and
// queues them; a writer thread of its own formats and writes the lines, so a
// recording costs the tick next to nothing, and nothing the output does
// (a FIFO nobody opened, a reader that does not read) blocks the caller.
// The writer starts on wake(), which the caller gives once its own urgent
// work is done (waking it at once lets the scheduler run it on the caller's
// core, in the middle of the tick), and looks by itself every 100 ms; it
// also stops when the path no longer names the file it writes (removed or
// replaced).
class ProfileRecorder {
public:
    // Trends worked out from each recorded profile (by the writer, not the
    // caller), one column each after the values, as `dunel profile --trend`
    // writes them; the axis is the recorded columns'.
    struct Trends {
        std::vector<trends::Trend> trends;
        trends::TrendAxis axis;
    };

    // Creates or empties path; a FIFO no reader has opened yet is opened by
    // the writer once one does. Throws std::runtime_error with one line for
    // the user when the file cannot be opened.
    ProfileRecorder(const QString &path, const StreamDescription &description,
                    std::optional<Trends> trends = std::nullopt);
    // As stop().
    ~ProfileRecorder();

    ProfileRecorder(const ProfileRecorder &) = delete;
    ProfileRecorder &operator=(const ProfileRecorder &) = delete;

    // Queues one line; its seconds count from the first line. Returns the
    // failure, in one line, once the writer has met one; the recorder then
    // takes no more.
    std::optional<QString> append(std::vector<std::optional<double>> values,
                                  std::optional<std::uint64_t> sequence = std::nullopt);

    // Lets the writer write what is queued now.
    void wake();
    // The writer's failure, if it met one.
    std::optional<QString> failure();
    // Ends the recording without waiting for the output: what a regular file
    // takes is written, lines a pipe has no room for are dropped. Returns
    // the failure, or a line saying how many were lost, or nothing.
    std::optional<QString> stop();

    const QString &path() const { return path_; }
    // Lines on disk so far.
    std::int64_t written() const { return written_; }

private:
    void writeQueued();
    // False, with failure_ set, when the output could not be opened or
    // taken by the header.
    bool openAndWriteHeader(std::unique_lock<std::mutex> &guard);
    // The reason the path no longer names the file written, if it does not.
    std::optional<QString> fileGone() const;
    QString failureText(const QString &reason) const;

    QString path_;
    std::string header_;
    std::optional<Trends> trends_;
    capture::UniqueFd fd_;
    // Readable once stop() was called: ends every wait of the writer.
    capture::UniqueFd stopEvent_;
    std::unique_ptr<LineSink> sink_;
    std::optional<std::chrono::steady_clock::time_point> first_;

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<ProfileSample> queue_;
    bool closing_ = false;
    std::optional<QString> failure_;
    std::int64_t lost_ = 0;
    std::atomic<std::int64_t> written_{0};
    std::thread writer_;
};

} // namespace dunel::profile
