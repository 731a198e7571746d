/*
 * Drives a profile window's network feed from outside, through a real WebSocket on the loopback
 * address. A ServingWindow writes the listen address to a settings file and builds the window on
 * it; triggering the serve action starts the server, and the port is read back from the status
 * label. Frames given to showFrame then return as JSON in FeedClient::messages. The tests pick
 * messages by arrival position, so the counts they wait for are running totals, and an extra
 * message earlier in a test shifts the later indices.
 */
#include "controls/control_device.h"
#include "device/capture_error.h"
#include "measure/calibration.h"
#include "radiometry/radiometric_chain.h"
#include "profile_window/profile_window.h"
#include "profile_window/trends_panel.h"
#include "profile_window/window_settings.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using dunel::profile_window::ProfileWindow;

namespace {

struct QuietSource : profile_window::MeasuredSource {
    QString deviceName() override { return QStringLiteral("Spectrometer"); }
    QString devicePath() override { return QStringLiteral("/dev/video9"); }
    QString formatText() override { return QStringLiteral("YUY2 640×480 at 30 fps"); }
    // The reply to a "control" command is expected to contain this text.
    std::unique_ptr<capture::ControlDevice> openControls() override { throw capture::CaptureError("no controls"); }
};

// Row 120's red: level (7·x + shift) mod 256 at column x, so that each
// frame's line differs and every column is told apart.
QImage rampFrame(int shift)
{
    // In Format_RGB32 setPixel takes the qRgb value itself, not an index into a colour table.
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // With shift 0, column 4 holds 28 and column 19 holds 133; column 37 wraps from 259 to 3. As 7
    // and 256 share no factor, a level comes back only after 256 columns.
    for (int x = 0; x < 640; ++x)
        frame.setPixel(x, 120, qRgb((7 * x + shift) % 256, 0, 0));
    return frame;
}

// A line of sigma 2 columns centred at centre, over a floor of 10.
QImage lineFrame(double centre)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // Levels are rounded to whole 8-bit steps: with centre 11.3, column 11 gets 208 and column 12
    // gets 198. The top cannot pass 210, so nothing saturates.
    for (int x = 0; x < 640; ++x)
        frame.setPixel(x, 120, qRgb(static_cast<int>(std::lround(10 + 200 * std::exp(-0.5 * std::pow((x - centre) / 2, 2)))), 0, 0));
    return frame;
}

// A client of the window's feed, gathering every message as JSON.
struct FeedClient {
    QWebSocket socket;
    // In order of arrival. Growing the vector moves its elements, so a reference into it holds
    // only until the event loop runs again.
    std::vector<QJsonObject> messages;

    explicit FeedClient(const QUrl &url)
    {
        // Connected before the socket opens, so that no early message is missed. Text that is not
        // a JSON object is still counted, as an empty object.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            messages.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        // The spy has to exist before open(); wait() then runs the event loop until the handshake
        // is done or 5 s have passed.
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(url);
        EXPECT_TRUE(connected.wait(5000)) << socket.errorString().toStdString();
    }
    // The count is the total since connecting, not the number still to come. More than count also
    // passes, and false means 5 s went by.
    bool waitFor(std::size_t count) { return QTest::qWaitFor([&] { return messages.size() >= count; }, 5000); }
};

QAction *serveAction(ProfileWindow &window)
{
    return window.findChild<QAction *>(QStringLiteral("serveOnNetwork"));
}

// Holds the address while serving, the reason after a refusal, and nothing once serving is toggled
// off.
QString serveStatus(ProfileWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("serveStatus"))->text();
}

// The port the status line says the window listens on; 0 when it does not.
quint16 listeningPort(ProfileWindow &window)
{
    static const QRegularExpression shape(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
    const auto match = shape.match(serveStatus(window));
    return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
}

// A line without "values" gives an empty vector, and an entry that is not a number reads as 0, so
// either shows up in the caller's comparison.
std::vector<double> values(const QJsonObject &line)
{
    std::vector<double> out;
    for (const QJsonValue &v : line.value(QStringLiteral("values")).toArray())
        out.push_back(v.toDouble());
    return out;
}

// The directory is declared before the window, so it is destroyed after it and the settings file's
// folder outlasts the window using it.
struct ServingWindow {
    QTemporaryDir dir;
    std::unique_ptr<ProfileWindow> window;

    // The serve settings must be in the file before the window is built on that same path. The
    // window is shown because a hidden one takes no frames.
    explicit ServingWindow(const profile_window::ServeSettings &serve)
    {
        const QString ini = dir.filePath(QStringLiteral("profile-window.ini"));
        profile_window::WindowSettingsFile(ini).setServe(serve);
        window = std::make_unique<ProfileWindow>(std::make_unique<QuietSource>(), ini);
        window->show();
        // Both ends count: columns 4 to 19 are 16 values. They lie on the row the test frames
        // paint and enclose the line at 11.3.
        profile::ProfileRegion region;
        region.row = 120;
        region.firstColumn = 4;
        region.lastColumn = 19;
        window->setRegion(region);
    }
};

} // namespace

// Toggled on, the window serves its own samples: a client gets the metadata
// (device, format, region), then a line per frame with its sequence and the
// values of the region's columns; trends added in the window bring a new
// metadata object naming them, and each line their values. Toggled off, the
// client is closed and the port no longer answers.
TEST(ServeOnTheNetwork, SendsWhatTheWindowSamplesAndClosesWhenToggledOff)
{
    // Port 0 lets the system choose a free port, so the test cannot collide with another listener.
    // The second member, the token file, stays empty.
    ServingWindow serving({QStringLiteral("127.0.0.1:0"), {}});
    ProfileWindow &window = *serving.window;
    serveAction(window)->trigger();
    ASSERT_TRUE(serveAction(window)->isChecked()) << serveStatus(window).toStdString();
    const quint16 port = listeningPort(window);
    ASSERT_NE(port, 0) << serveStatus(window).toStdString();

    FeedClient client(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    for (int i = 0; i < 3; ++i)
        window.showFrame(rampFrame(i), QDateTime::currentDateTimeUtc(), 41 + i);
    // One metadata object and three lines.
    ASSERT_TRUE(client.waitFor(4)) << client.messages.size();
    const QJsonObject &metadata = client.messages[0];
    EXPECT_EQ(metadata.value(QStringLiteral("device")).toString(), QStringLiteral("Spectrometer"));
    EXPECT_EQ(metadata.value(QStringLiteral("node")).toString(), QStringLiteral("/dev/video9"));
    EXPECT_EQ(metadata.value(QStringLiteral("format")).toString(), QStringLiteral("YUY2 640×480 at 30 fps"));
    EXPECT_EQ(metadata.value(QStringLiteral("row")).toInt(), 120);
    EXPECT_EQ(metadata.value(QStringLiteral("first_column")).toInt(), 4);
    EXPECT_EQ(metadata.value(QStringLiteral("last_column")).toInt(), 19);
    EXPECT_EQ(metadata.value(QStringLiteral("channel")).toString(), QStringLiteral("red"));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject &line = client.messages[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(line.value(QStringLiteral("sequence")).toInt(), 41 + i);
        std::vector<double> expected;
        // For the first frame this runs from 28 to 133 and for the third from 30 to 135. Whole
        // numbers this small pass through JSON unchanged, so they are compared exactly.
        for (int x = 4; x <= 19; ++x)
            expected.push_back((7 * x + i) % 256);
        EXPECT_EQ(values(line), expected) << i;
    }

    window.trendsPanel()->findChild<QLineEdit *>(QStringLiteral("trendText"))->setText(QStringLiteral("peak:8-16"));
    window.trendsPanel()->findChild<QPushButton *>(QStringLiteral("addTrend"))->click();
    window.showFrame(lineFrame(11.3), QDateTime::currentDateTimeUtc(), 44);
    // The four messages before, then the new metadata at index 4 and its line at index 5.
    ASSERT_TRUE(client.waitFor(6)) << client.messages.size();
    EXPECT_EQ(client.messages[4].value(QStringLiteral("trends")).toArray(), QJsonArray{QStringLiteral("peak:8-16")});
    EXPECT_EQ(client.messages[4].value(QStringLiteral("trend_unit")).toString(), QStringLiteral("columns"));
    // The brightest whole column is 11, which is 0.3 off; only a peak placed between columns meets
    // the 0.05 tolerance.
    EXPECT_NEAR(client.messages[5].value(QStringLiteral("trends")).toObject().value(QStringLiteral("peak:8-16")).toDouble(),
                11.3, 0.05);

    // Calibrated, the metadata gives each column's wavelength, and the
    // trends are read in nm.
    window.setCalibration(*measure::fitCalibration({{0, 400}, {320, 400 + 320 * 0.5}}, 1).calibration);
    window.showFrame(lineFrame(11.3), QDateTime::currentDateTimeUtc(), 45);
    ASSERT_TRUE(client.waitFor(8)) << client.messages.size();
    const QJsonArray nm = client.messages[6].value(QStringLiteral("wavelength_nm")).toArray();
    ASSERT_EQ(nm.size(), 16);
    // Entry i belongs to column 4 + i. The two calibration points give 0.5 nm per column from 400,
    // so the entries run from 402 to 409.5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(nm[i].toDouble(), 400 + 0.5 * (4 + i), 1e-9) << i;
    EXPECT_EQ(client.messages[6].value(QStringLiteral("trend_unit")).toString(), QStringLiteral("nm"));
    EXPECT_EQ(client.messages[7].value(QStringLiteral("sequence")).toInt(), 45);

    // In linear units the lines carry the linear signal (sRGB undone), and
    // the metadata says so.
    window.findChild<QComboBox *>(QStringLiteral("units"))->setCurrentIndex(static_cast<int>(radiometry::Units::Linear));
    // The units were chosen by using the enum value as the combo box index, so the box's order has
    // to follow radiometry::Units.
    window.showFrame(lineFrame(11.3), QDateTime::currentDateTimeUtc(), 46);
    ASSERT_TRUE(client.waitFor(10)) << client.messages.size();
    EXPECT_EQ(client.messages[8].value(QStringLiteral("units")).toString(), QStringLiteral("linear (fraction of full scale)"));
    EXPECT_EQ(client.messages[8].value(QStringLiteral("tone_curve")).toString(), QStringLiteral("srgb"));
    const std::vector<double> linear = values(client.messages[9]);
    ASSERT_EQ(linear.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Repeats lineFrame's rounding before undoing sRGB, as the window sees only whole codes.
        // Both branches are used: the floor's 10/255 = 0.0392 is divided by 12.92 to about 0.0030,
        // while column 11's 208/255 goes through the power to about 0.631.
        const double code = std::round(10 + 200 * std::exp(-0.5 * std::pow((4 + i - 11.3) / 2, 2))) / 255;
        const double expected = code <= 0.04045 ? code / 12.92 : std::pow((code + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(linear[static_cast<std::size_t>(i)], expected, 1e-4) << i;
    }

    // Set up before the toggle, so that a disconnection during the trigger would also be recorded.
    QSignalSpy closed(&client.socket, &QWebSocket::disconnected);
    serveAction(window)->trigger();
    EXPECT_FALSE(serveAction(window)->isChecked());
    EXPECT_TRUE(serveStatus(window).isEmpty()) << serveStatus(window).toStdString();
    EXPECT_TRUE(closed.wait(5000));
    // A refused connection on the old port shows that the listening socket itself is gone, not
    // just the client's.
    QTcpSocket late;
    QSignalSpy refused(&late, &QTcpSocket::errorOccurred);
    late.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(refused.wait(5000));
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

// Commands need the token (the window's own, copied with the address);
// with it the lines stop, and start again with a new metadata object; the
// interval is the main window's and a control needs the camera.
TEST(ServeOnTheNetwork, CommandsWithTheToken)
{
    ServingWindow serving({QStringLiteral("127.0.0.1:0"), {}});
    ProfileWindow &window = *serving.window;
    serveAction(window)->trigger();
    const quint16 port = listeningPort(window);
    ASSERT_NE(port, 0) << serveStatus(window).toStdString();
    // With no token file given, the copied address is where the test learns the token. It stands
    // after "#", a part of the address that browsers do not send to the server.
    window.findChild<QAction *>(QStringLiteral("copyServeUrl"))->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    const QString prefix = QStringLiteral("http://127.0.0.1:%1/#token=").arg(port);
    ASSERT_TRUE(copied.startsWith(prefix)) << copied.toStdString();
    const QString token = copied.mid(prefix.size());

    FeedClient client(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    // Takes the next message to arrive as the reply, so no frame may be shown between sending and
    // waiting, or its line could be mistaken for it. The reply is returned as a copy, which later
    // messages cannot disturb.
    const auto command = [&](QJsonObject message) {
        const std::size_t before = client.messages.size();
        client.socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        EXPECT_TRUE(client.waitFor(before + 1));
        return client.messages.back();
    };
    // Sent without a token. Besides the 401 reply, the frame shown next still has to arrive, which
    // proves that the stop was not obeyed.
    const QJsonObject unauthorised = command({{QStringLiteral("command"), QStringLiteral("stop")}});
    EXPECT_TRUE(unauthorised.value(QStringLiteral("error")).toString().startsWith(QLatin1String("401")));
    window.showFrame(rampFrame(0), QDateTime::currentDateTimeUtc(), 1);
    ASSERT_TRUE(client.waitFor(3)); // the reply, the metadata, the line

    const QJsonObject stopped =
        command({{QStringLiteral("command"), QStringLiteral("stop")}, {QStringLiteral("token"), token}});
    EXPECT_TRUE(stopped.value(QStringLiteral("ok")).toBool()) << QJsonDocument(stopped).toJson().toStdString();
    window.showFrame(rampFrame(1), QDateTime::currentDateTimeUtc(), 2);
    // Absence cannot be waited for, so the event loop runs for a fixed 200 ms in which a stray
    // line could arrive. The four messages are the refusal, the metadata, one line and the reply
    // to stop.
    QTest::qWait(200);
    EXPECT_EQ(client.messages.size(), 4u) << "a line while stopped";

    EXPECT_TRUE(command({{QStringLiteral("command"), QStringLiteral("start")}, {QStringLiteral("token"), token}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    window.showFrame(rampFrame(3), QDateTime::currentDateTimeUtc(), 3);
    // The reply to start is message 4, followed by fresh metadata and the line. That line has
    // sequence 3: the frame shown while stopped is not sent afterwards.
    ASSERT_TRUE(client.waitFor(7));
    EXPECT_EQ(client.messages[5].value(QStringLiteral("program")).toString(), QStringLiteral("dunel"));
    EXPECT_EQ(client.messages[6].value(QStringLiteral("sequence")).toInt(), 3);

    // The token is right here, so the error is about the command itself and not about permission.
    const QJsonObject interval = command(
        {{QStringLiteral("command"), QStringLiteral("interval")}, {QStringLiteral("ms"), 50}, {QStringLiteral("token"), token}});
    EXPECT_TRUE(interval.value(QStringLiteral("error")).toString().contains(QLatin1String("main window")));
    const QJsonObject control = command({{QStringLiteral("command"), QStringLiteral("control")},
                                         {QStringLiteral("name"), QStringLiteral("gain")},
                                         {QStringLiteral("value"), 3},
                                         {QStringLiteral("token"), token}});
    EXPECT_TRUE(control.value(QStringLiteral("error")).toString().contains(QLatin1String("no controls")));
}

// Where it cannot serve, it says why and the toggle stays off.
TEST(ServeOnTheNetwork, RefusedWithTheReasonAndTheToggleOff)
{
    // Keeps its port for the whole test, so that the first case finds the address taken.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    // In turn: a port in use, all interfaces without a token file, a host name in place of an
    // address, and a token file that does not exist. The reason is a fragment matched without
    // regard to case.
    const struct {
        QString listen;
        QString tokenFile;
        const char *reason;
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort()), {}, "address is already in use"},
        {QStringLiteral("0.0.0.0:0"), {}, "needs a token file"},
        {QStringLiteral("localhost:8765"), {}, "is not ADDRESS:PORT"},
        {QStringLiteral("127.0.0.1:0"), QStringLiteral("/nonexistent/token"), "/nonexistent/token"},
    };
    for (const auto &c : cases) {
        ServingWindow serving({c.listen, c.tokenFile});
        ProfileWindow &window = *serving.window;
        // The size is checked right after the trigger with no event loop run between, so the
        // failure has to be signalled during the trigger itself. A new window per case starts the
        // count at zero.
        QSignalSpy failures(&window, &ProfileWindow::failed);
        serveAction(window)->trigger();
        EXPECT_FALSE(serveAction(window)->isChecked()) << c.listen.toStdString();
        ASSERT_EQ(failures.size(), 1) << c.listen.toStdString();
        const QString message = failures[0][0].toString();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_EQ(serveStatus(window), message);
    }
}
