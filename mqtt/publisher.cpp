/*
 * Keeps one broker connection alive on a thread of its own while other threads publish through it.
 * run() connects, serves and waits in a loop; the library's callbacks, reached through
 * mosquitto_loop(), move state_ between connected and lost. publishLine() looks at that state and
 * at unsent_, which goes up before a message is handed over and down when the library reports it
 * sent. Stopping wakes the waits and, if still connected, drains the queue.
 */
#include "mqtt/publisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace dunel::mqtt {
namespace {

void initLibrary()
{
    // Once per process; its cleanup at exit would race the threads of
    // publishers still ending, so it is left to the process's end.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString reason(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc)).toLower();
}

constexpr int keepAliveSeconds = 30;

} // namespace

void Publisher::Deleter::operator()(mosquitto *m) const
{
    mosquitto_destroy(m);
}

Publisher::Publisher(const BrokerAddress &broker, const QString &topicPrefix, Notice notice, std::size_t queueBound)
    : broker_(broker)
    , lineTopic_((topicPrefix + QStringLiteral("line")).toStdString())
    , metadataTopic_((topicPrefix + QStringLiteral("metadata")).toStdString())
    , notice_(std::move(notice))
    , queueBound_(queueBound)
{
    initLibrary();
    // Without a client id the library makes one up, which it allows only with a clean session. The
    // last argument comes back to the callbacks as self.
    client_.reset(mosquitto_new(nullptr, true, this));
    if (!client_)
        throw std::runtime_error("cannot make an MQTT client: out of memory");
    // Publishing comes from other threads than the one serving the socket.
    mosquitto_threaded_set(client_.get(), true);
    mosquitto_connect_callback_set(client_.get(), &Publisher::connectedCallback);
    mosquitto_disconnect_callback_set(client_.get(), &Publisher::disconnectedCallback);
    mosquitto_publish_callback_set(client_.get(), &Publisher::publishedCallback);
    // Started last, because run() uses the client and its callbacks at once.
    thread_ = std::thread([this] { run(); });
}

Publisher::~Publisher()
{
    {
        // Setting the flag under the mutex keeps pause() from testing it, missing the notification
        // and then sleeping its full time.
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    thread_.join();
}

void Publisher::run()
{
    constexpr std::chrono::seconds firstWait{1}, longestWait{30};
    std::chrono::seconds wait = firstWait;
    const QByteArray host = broker_.host.toUtf8();
    bool first = true;
    while (!stopping_) {
        // Asynchronous: the connection is made (or refused) in serve(),
        // which a stop can end.
        const int rc = first ? mosquitto_connect_async(client_.get(), host.constData(), broker_.port, keepAliveSeconds)
                             : mosquitto_reconnect_async(client_.get());
        first = false;
        const int ended = rc == MOSQ_ERR_SUCCESS ? serve() : rc;
        // Checked before lost(), so that a requested stop is not announced as a lost broker.
        if (stopping_)
            break;
        lost(ended == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)).toLower() : reason(ended));
        // A connection made since the last failure starts the waits over at 1 s; otherwise they
        // run 1, 2, 4, 8, 16, 30 and stay there.
        if (reconnected_.exchange(false))
            wait = firstWait;
        if (!pause(wait))
            break;
        wait = std::min(2 * wait, longestWait);
    }
    if (state_ == State::Connected)
        drain();
}

int Publisher::serve()
{
    constexpr int pollMs = 200;
    int rc = MOSQ_ERR_SUCCESS;
    // A stop is noticed after one poll, about 200 ms at most when the socket is quiet; success is
    // returned only in that case.
    while (!stopping_ && rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop(client_.get(), pollMs, 1);
    return rc;
}

void Publisher::drain()
{
    mosquitto_disconnect(client_.get());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Ends when the loop reports the connection closed, or after about 2 s, so the destructor's
    // join() is not held up by a slow broker.
    while (std::chrono::steady_clock::now() < end && mosquitto_loop(client_.get(), 100, 1) == MOSQ_ERR_SUCCESS) {
    }
}

bool Publisher::pause(std::chrono::seconds wait)
{
    std::unique_lock lock(stopMutex_);
    // The predicate also covers a stop requested before the wait began, and wake-ups without
    // cause.
    return !stopRequested_.wait_for(lock, wait, [this] { return stopping_.load(); });
}

void Publisher::setMetadata(std::string_view metadata)
{
    {
        const std::lock_guard lock(metadataMutex_);
        metadata_ = metadata;
    }
    if (state_ == State::Connected)
        publishMetadata();
}

void Publisher::publishMetadata()
{
    std::string text;
    {
        // Copied out so that the lock is not held during the call into the library.
        const std::lock_guard lock(metadataMutex_);
        text = metadata_;
    }
    if (text.empty())
        return;
    // Counted before publishing: the network thread may report the message sent before
    // mosquitto_publish() returns, and that report would find nothing to subtract.
    ++unsent_;
    if (mosquitto_publish(client_.get(), nullptr, metadataTopic_.c_str(), static_cast<int>(text.size()), text.data(),
                          1, true)
        != MOSQ_ERR_SUCCESS)
        --unsent_;
}

void Publisher::publishLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    // With the default bound of 256, a line that finds 256 messages unsent is dropped. Metadata
    // counts towards the bound but is not held back by it.
    if (state_ != State::Connected || unsent_ >= queueBound_) {
        ++dropped_;
        return;
    }
    ++unsent_;
    if (mosquitto_publish(client_.get(), nullptr, lineTopic_.c_str(), static_cast<int>(line.size()), line.data(), 0,
                          false)
        != MOSQ_ERR_SUCCESS) {
        --unsent_;
        ++dropped_;
    }
}

void Publisher::lost(const QString &why)
{
    // The exchange lets one loss give one notice, though both disconnectedCallback() and run() may
    // report it; the first reason given is the one shown.
    const State was = state_.exchange(State::Lost);
    if (was == State::Connected)
        notice_(QStringLiteral("MQTT broker %1 lost (%2); reconnecting").arg(broker_.text(), why));
    else if (was == State::Starting)
        notice_(QStringLiteral("cannot reach the MQTT broker %1 (%2); retrying").arg(broker_.text(), why));
}

void Publisher::connectedCallback(mosquitto *, void *self, int rc)
{
    auto *p = static_cast<Publisher *>(self);
    if (rc != 0) {
        p->lost(QString::fromUtf8(mosquitto_connack_string(rc)).toLower());
        return;
    }
    // Lines queued on the old connection are gone with it.
    p->unsent_ = 0;
    p->reconnected_ = true;
    // Must follow the reset of unsent_, which would wipe its count, and precede the Connected
    // state, which lets lines through: the metadata is thus queued ahead of them.
    p->publishMetadata();
    if (p->state_.exchange(State::Connected) == State::Lost)
        p->notice_(QStringLiteral("MQTT broker %1 is back").arg(p->broker_.text()));
}

void Publisher::disconnectedCallback(mosquitto *, void *self, int rc)
{
    auto *p = static_cast<Publisher *>(self);
    // Zero means the disconnection was asked for, as drain() does.
    if (rc != 0)
        p->lost(reason(rc));
}

void Publisher::publishedCallback(mosquitto *, void *self, int)
{
    auto *p = static_cast<Publisher *>(self);
    // Never below zero: a message of the connection before the last
    // reconnection may still report.
    std::size_t unsent = p->unsent_;
    // A failed exchange reloads unsent, so the zero test is made afresh on each try.
    while (unsent > 0 && !p->unsent_.compare_exchange_weak(unsent, unsent - 1)) {
    }
}

} // namespace dunel::mqtt
