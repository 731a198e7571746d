/*
 * Checks the parsing of broker addresses and topic prefixes, then runs the Publisher against a
 * real mosquitto process on the loopback address. Broker supplies a port that stays the same while
 * the process is killed and restarted, Subscriber collects what arrives on its own network thread,
 * and Notices collects what the publisher reports from its thread. Because these run concurrently,
 * the tests wait for conditions with a deadline and read the shared lists under a mutex. A test
 * must see the publisher connected before it counts on a line arriving, since lines published
 * while disconnected are dropped.
 */
#include "mqtt/broker_address.h"
#include "mqtt/publisher.h"

#include <gtest/gtest.h>

#include <mosquitto.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dunel::mqtt {
namespace {

using namespace std::chrono_literals;

TEST(BrokerAddress, ReadsHostAndPort)
{
    const struct {
        const char *text, *host;
        int port;
    } good[] = {
        {"localhost", "localhost", 1883},
        {"127.0.0.1:18830", "127.0.0.1", 18830},
        {"broker.lab-2.example", "broker.lab-2.example", 1883},
        {"[::1]:1884", "::1", 1884},
    };
    for (const auto &c : good) {
        const auto read = parseBrokerAddress(QLatin1String(c.text));
        // Has to be an ASSERT, because the next lines dereference the address.
        ASSERT_TRUE(read.address) << c.text << ": " << read.error.toStdString();
        EXPECT_EQ(read.address->host, QLatin1String(c.host));
        EXPECT_EQ(read.address->port, c.port);
    }
    // text() puts the brackets back around an IPv6 host, so what it returns can be parsed again.
    EXPECT_EQ(parseBrokerAddress(QStringLiteral("[::1]:1884")).address->text(), QStringLiteral("[::1]:1884"));
    // A port must lie in 1 to 65535, so 0 and 65536 are the nearest values refused. A bare ::1 is
    // refused because its colons cannot be told from the one before a port; it needs brackets.
    for (const char *bad : {"", ":1883", "host:", "host:0", "host:65536", "host:12a", "::1", "a b", "host:1:2",
                            "mqtt://host"})
        EXPECT_FALSE(parseBrokerAddress(QLatin1String(bad)).address) << bad;
}

TEST(BrokerAddress, TopicPrefixes)
{
    EXPECT_EQ(defaultTopicPrefix(QStringLiteral("UVC Camera (046d:0825)")), QStringLiteral("dunel/UVC Camera (046d:0825)/"));
    // A slash would add a topic level and + and # are MQTT wildcards, so each of them, like the
    // newline, becomes one underscore and the device name stays a single level.
    EXPECT_EQ(defaultTopicPrefix(QStringLiteral("a/b+c#d\n")), QStringLiteral("dunel/a_b_c_d_/"));
    // No value means the prefix is usable; otherwise the returned value holds the problem.
    EXPECT_FALSE(topicPrefixProblem(QStringLiteral("lab/bench-1/")));
    for (const char *bad : {"", "lab/+/", "lab/#"})
        EXPECT_TRUE(topicPrefixProblem(QLatin1String(bad))) << bad;
}

// A mosquitto broker of the test's own on 127.0.0.1, on a port found free,
// kept across a kill and a restart.
class Broker {
public:
    // Only picks the port and writes the configuration; nothing listens until start(). A test can
    // therefore give a publisher the address of a broker that is not running yet.
    Broker()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port_ = probe.serverPort();
        // The probe must let go of the port before mosquitto can bind it.
        probe.close();
        QFile config(dir_.filePath(QStringLiteral("mosquitto.conf")));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        // No persistence is configured, so retained messages are lost with the process, and a
        // restarted broker has the metadata only if the publisher sends it again.
        config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nlog_type error\nlog_type warning\n")
                         .arg(port_)
                         .toUtf8());
    }
    ~Broker() { kill(); }

    // A started process does not accept connections at once, so this connects repeatedly until one
    // succeeds. Each of the 100 rounds waits at most 100 ms and then sleeps 50 ms, about 15 s in
    // total. A failed ASSERT or FAIL returns from here but does not stop the calling test.
    void start()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        ASSERT_TRUE(process_.waitForStarted(5000)) << "mosquitto: " << process_.errorString().toStdString();
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100))
                return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "mosquitto does not listen on " << port_;
    }
    // Ends the process without a clean shutdown, so clients just lose their connection. Waiting
    // for the exit frees the port for the next start(). Calling it on a broker that is not running
    // does nothing, which lets the destructor call it after a test already has.
    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// Everything published under a prefix, as a subscriber sees it.
class Subscriber {
public:
    struct Message {
        std::string topic, payload;
        // The broker sets this on a stored message sent because of a new subscription, not on one
        // passed on live, which is how a late joiner tells the two apart.
        bool retained;
    };

    // Returns once the broker has confirmed the subscription, so a message published afterwards is
    // not missed. The callbacks are set before the connection and the network thread start, or an
    // early event could pass unseen. Subscribing inside the connect callback also renews the
    // subscription after a reconnection.
    Subscriber(int port, const std::string &pattern)
        : pattern_(pattern)
    {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(client_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber *>(self)->pattern_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto *, void *self, int, int, const int *) {
            auto *s = static_cast<Subscriber *>(self);
            const std::lock_guard lock(s->mutex_);
            s->subscribed_ = true;
            s->changed_.notify_all();
        });
        mosquitto_message_callback_set(client_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *s = static_cast<Subscriber *>(self);
            const std::lock_guard lock(s->mutex_);
            // The payload carries a length and no terminating zero, and the library frees the
            // message after the callback, so both strings are copied here.
            s->messages_.push_back({m->topic, std::string(static_cast<const char *>(m->payload),
                                                          static_cast<std::size_t>(m->payloadlen)),
                                    m->retain});
            s->changed_.notify_all();
        });
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        EXPECT_EQ(mosquitto_connect(client_, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
        mosquitto_loop_start(client_);
        EXPECT_TRUE(waitFor([this] { return subscribed_; }));
    }
    ~Subscriber()
    {
        // The order matters: loop_stop without force waits for the network thread, which ends only
        // after the disconnect, and the client may be destroyed only when that thread no longer
        // uses it.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }

    // The condition runs with mutex_ held, so it can read the members directly but must not call
    // messages(), which would lock the same mutex again. Returns false if the condition still
    // fails at the timeout.
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, done);
    }
    // The lambda's parameter list picks the overload: one that takes the messages lands here, one
    // without parameters goes to the version above.
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &done, std::chrono::milliseconds timeout = 10s)
    {
        return waitFor([&] { return done(messages_); }, timeout);
    }
    // Returns a copy, so the caller can examine it while the network thread goes on appending.
    std::vector<Message> messages()
    {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::string pattern_;
    mosquitto *client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Message> messages_;
};

// What the publisher said, from its thread.
struct Notices {
    std::mutex mutex;
    std::vector<QString> said;
    Publisher::Notice sink()
    {
        // The returned function keeps a pointer to this object, so Notices has to be declared
        // before the Publisher that uses it and so outlive it.
        return [this](const QString &notice) {
            const std::lock_guard lock(mutex);
            said.push_back(notice);
        };
    }
    std::vector<QString> all()
    {
        const std::lock_guard lock(mutex);
        return said;
    }
};

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 20s)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline, in case the condition came true during the final sleep.
    return done();
}

std::vector<std::string> linesOf(const std::vector<Subscriber::Message> &messages)
{
    std::vector<std::string> lines;
    for (const auto &m : messages)
        if (m.topic == "lab/one/line")
            lines.push_back(m.payload);
    return lines;
}

TEST(Publisher, LinesArriveInOrderAndTheMetadataIsRetained)
{
    Broker broker;
    broker.start();
    Notices notices;
    {
        // The inner scope destroys the publisher before the late subscriber joins, so what that
        // one receives comes from the broker's store.
        Publisher publisher({QStringLiteral("127.0.0.1"), broker.port()}, QStringLiteral("lab/one/"), notices.sink());
        ASSERT_TRUE(waitUntil([&] { return publisher.connected(); }));
        Subscriber live(broker.port(), "lab/one/#");
        publisher.setMetadata("{\"device\":\"Test pattern\"}\n");
        for (int i = 0; i < 200; ++i)
            publisher.publishLine("line " + std::to_string(i) + "\n");
        std::vector<std::string> expected;
        // Lines arrive without the newline they were published with, whereas the metadata payload
        // keeps its own.
        for (int i = 0; i < 200; ++i)
            expected.push_back("line " + std::to_string(i));
        // Waiting for at least 200 and then comparing the whole list also catches duplicates and a
        // changed order.
        EXPECT_TRUE(live.waitFor([&](const auto &m) { return linesOf(m).size() >= 200; }));
        EXPECT_EQ(linesOf(live.messages()), expected);
        EXPECT_EQ(publisher.dropped(), 0u);
    }
    // Joining later: the metadata is there, retained; lines are not.
    Subscriber late(broker.port(), "lab/one/#");
    ASSERT_TRUE(late.waitFor([](const auto &m) { return !m.empty(); }));
    const auto messages = late.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].topic, "lab/one/metadata");
    EXPECT_EQ(messages[0].payload, "{\"device\":\"Test pattern\"}\n");
    EXPECT_TRUE(messages[0].retained);
    EXPECT_TRUE(notices.all().empty());
}

// The broker killed and started again: one notice of the loss and one of the
// return, publishing never waits in between, and lines flow again, after the
// metadata (the restarted broker kept none).
TEST(Publisher, ResumesAfterTheBrokerRestarts)
{
    Broker broker;
    broker.start();
    Notices notices;
    Publisher publisher({QStringLiteral("127.0.0.1"), broker.port()}, QStringLiteral("lab/one/"), notices.sink());
    publisher.setMetadata("# device: Test pattern\n");
    ASSERT_TRUE(waitUntil([&] { return publisher.connected(); }));

    broker.kill();
    // The loss must be noticed before publishing, or some of the 1000 lines might not count as
    // dropped.
    ASSERT_TRUE(waitUntil([&] { return !publisher.connected(); }));
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        publisher.publishLine("while away\n");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_EQ(publisher.dropped(), 1000u);
    // Two reconnections fail meanwhile, and are not told again.
    std::this_thread::sleep_for(2500ms);

    broker.start();
    ASSERT_TRUE(waitUntil([&] { return publisher.connected(); }, 40s));
    Subscriber after(broker.port(), "lab/one/#");
    EXPECT_TRUE(after.waitFor([](const auto &m) { return !m.empty() && m[0].topic == "lab/one/metadata"; }));
    publisher.publishLine("again\n");
    // Equality with a single line also shows that none of the lines dropped during the outage was
    // delivered late.
    EXPECT_TRUE(after.waitFor([](const auto &m) { return linesOf(m) == std::vector<std::string>{"again"}; }));

    const auto said = notices.all();
    ASSERT_EQ(said.size(), 2u);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("MQTT broker %1 lost").arg(address))) << said[0].toStdString();
    EXPECT_EQ(said[1], QStringLiteral("MQTT broker %1 is back").arg(address));
}

// No broker at the start: said once, and the publisher connects when one
// comes.
TEST(Publisher, WaitsForABrokerNotYetThere)
{
    Broker broker;
    Notices notices;
    Publisher publisher({QStringLiteral("127.0.0.1"), broker.port()}, QStringLiteral("lab/one/"), notices.sink());
    ASSERT_TRUE(waitUntil([&] { return !notices.all().empty(); }, 5s));
    std::this_thread::sleep_for(1500ms);
    broker.start();
    ASSERT_TRUE(waitUntil([&] { return publisher.connected(); }, 40s));
    // The publisher counts as connected a moment before it says so.
    ASSERT_TRUE(waitUntil([&] { return notices.all().size() >= 2; }, 5s));
    // Leaves time for a surplus notice to turn up before the count is checked.
    std::this_thread::sleep_for(200ms);
    const auto said = notices.all();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("cannot reach the MQTT broker 127.0.0.1:%1").arg(broker.port())))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].endsWith(QLatin1String("is back")));
}

} // namespace
} // namespace dunel::mqtt
