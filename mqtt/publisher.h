#pragma once

#include "mqtt/broker_address.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;

namespace dunel::mqtt {

// Publishes a stream's lines to an MQTT broker: its metadata retained on
// <prefix>metadata (QoS 1, sent again after every reconnection, so a broker
// that restarted without its store has it again), each line on <prefix>line
// (QoS 0, without its '\n').
//
// A thread of its own does the network: publishLine() only queues, and
// never waits for the broker. While the broker is away, or when
// queueBound lines are still unsent, a line is dropped and counted rather
// than kept: an hour's outage costs no memory, and the lines after it are
// the current ones. The thread reconnects by itself, waiting 1 s, then
// twice as long after each failure, up to 30 s.
//
// notice() is told, from that thread, once when the broker is lost (or
// could not be reached at the start) and once when it is back.
class Publisher {
public:
    using Notice = std::function<void(const QString &)>;

    Publisher(const BrokerAddress &broker, const QString &topicPrefix, Notice notice, std::size_t queueBound = 256);
    // Sends what is queued, then disconnects.
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    void setMetadata(std::string_view metadata);
    void publishLine(std::string_view line);

    bool connected() const { return state_ == State::Connected; }
    std::uint64_t dropped() const { return dropped_; }

private:
    enum class State { Starting, Connected, Lost };
    static void connectedCallback(mosquitto *, void *self, int rc);
    static void disconnectedCallback(mosquitto *, void *self, int rc);
    static void publishedCallback(mosquitto *, void *self, int mid);
    void publishMetadata();
    void lost(const QString &why);
    // The thread: connect, serve the connection, wait, again, until stopped.
    void run();
    // Serves the connection until it ends or a stop; its end, or success.
    int serve();
    // Sends what is queued and a disconnection, for at most a moment.
    void drain();
    // False when stopped meanwhile.
    bool pause(std::chrono::seconds wait);

    struct Deleter {
        void operator()(mosquitto *m) const;
    };
    BrokerAddress broker_;
    std::string lineTopic_, metadataTopic_;
    Notice notice_;
    std::size_t queueBound_;
    std::unique_ptr<mosquitto, Deleter> client_;
    std::atomic<State> state_{State::Starting};
    std::atomic<std::size_t> unsent_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::mutex metadataMutex_;
    std::string metadata_;
    std::mutex stopMutex_;
    std::condition_variable stopRequested_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reconnected_{false};
    std::thread thread_;
};

} // namespace dunel::mqtt
