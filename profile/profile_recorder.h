#pragma once

#include "profile/line_sink.h"
#include "profile/profile_lines.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace dunel::profile {

// A CSV file that grows by one whole line per profile, readable while it
// grows. Unlike a save it is written in place: a failure (a full disk) keeps
// every whole line written before it.
class ProfileRecorder {
public:
    // Creates or empties path and writes the header. Throws std::runtime_error
    // with one line for the user when the file cannot be written.
    ProfileRecorder(const QString &path, const StreamDescription &description);
    ~ProfileRecorder();

    ProfileRecorder(const ProfileRecorder &) = delete;
    ProfileRecorder &operator=(const ProfileRecorder &) = delete;

    // Appends one line; its seconds count from the first line. Returns the
    // failure in one line; the recorder then takes no more.
    std::optional<QString> append(const std::vector<std::optional<double>> &values,
                                  std::optional<std::uint64_t> sequence = std::nullopt);

    const QString &path() const { return path_; }
    std::int64_t written() const { return written_; }
    bool failed() const { return failed_; }

private:
    std::optional<QString> write(const std::string &text);

    QString path_;
    int fd_ = -1;
    std::unique_ptr<LineSink> sink_;
    std::optional<std::chrono::steady_clock::time_point> first_;
    std::int64_t written_ = 0;
    bool failed_ = false;
};

} // namespace dunel::profile
