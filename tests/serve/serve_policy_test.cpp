/*
 * Tests the serving rules as plain functions on bytes, with no socket opened. A request's text
 * goes through readRequestHead, which asks for more, refuses with an HTTP status or hands over a
 * parsed head; admit then judges that head against the ServeRules and the number of clients.
 * Further tests cover the access token, generated or read from a file, the framing of outgoing
 * WebSocket text, and the CSV made from a JSON line.
 */
#include "serve/access_token.h"
#include "serve/page_responder.h"
#include "serve/admission.h"
#include "serve/request_head.h"
#include "serve/text_frame.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace dunel::serve;

namespace {

// The target and headers go in as given, without escaping, so a test can pass any bytes; each
// header comes without its line end, which is added here.
QByteArray request(const QByteArray &target, const QList<QByteArray> &headers = {})
{
    QByteArray text = "GET " + target + " HTTP/1.1\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    return text + "\r\n";
}

} // namespace

// The head mixes forms the reader must even out: %2B becomes a plus, header names are found in
// lower case, and blanks around a value are dropped. A key without "=" has an empty value, which
// differs from the missing key y, which has none.
TEST(RequestHead, ReadsAWholeHeadAndWaitsForAPartOne)
{
    const QByteArray whole = request("/ws?token=a%2Bb&x", {"Host: 127.0.0.1:8765", "Upgrade:  websocket "});
    const HeadReading reading = readRequestHead(whole);
    ASSERT_EQ(reading.outcome, HeadReading::Outcome::Complete);
    // length tells the caller how many bytes the head took, here the whole input, blank line
    // included.
    EXPECT_EQ(reading.length, whole.size());
    EXPECT_EQ(reading.head.path, "/ws");
    EXPECT_EQ(reading.head.queryValue("token"), QByteArray("a+b"));
    EXPECT_EQ(reading.head.queryValue("x"), QByteArray());
    EXPECT_FALSE(reading.head.queryValue("y"));
    EXPECT_EQ(reading.head.header("upgrade"), "websocket");
    EXPECT_EQ(reading.head.header("host"), "127.0.0.1:8765");
    // Every cut of it short of the blank line is not yet a head.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_EQ(readRequestHead(whole.left(cut)).outcome, HeadReading::Outcome::NeedMore) << cut;
}

// The first two inputs have no line end where one is due, yet they must be refused rather than
// answered with NeedMore, or a reader would go on buffering without bound. The limits come from
// HeadLimits, so these cases follow if its defaults change.
TEST(RequestHead, RefusesWhatIsMalformedOrTooLargeAsSoonAsItShows)
{
    const HeadLimits limits;
    const struct {
        const char *what;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"a request line beyond its bound, not yet ended", "GET /" + QByteArray(limits.requestLine, 'a'), 414},
        {"a head beyond its bound, not yet ended",
         "GET / HTTP/1.1\r\n" + QByteArray(limits.head, 'a'), 431},
        {"too many headers", request("/", QList<QByteArray>(limits.headerCount + 1, "X: 1")), 431},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"an absolute URL", "GET http://a/ HTTP/1.1\r\n\r\n", 400},
        {"a control character in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
        {"a folded header", "GET / HTTP/1.1\r\nX: 1\r\n folded\r\n\r\n", 400},
        {"a header without a colon", "GET / HTTP/1.1\r\nX 1\r\n\r\n", 400},
        {"a control character in a value", "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400},
        {"a method that is no token", "G(T / HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto &c : cases) {
        const HeadReading reading = readRequestHead(c.bytes, limits);
        EXPECT_EQ(reading.outcome, HeadReading::Outcome::Refused) << c.what;
        EXPECT_EQ(reading.status, c.status) << c.what;
    }
}

TEST(Admission, LetsThroughOnlyTheListedPathsOnTheirTerms)
{
    const AccessToken token = AccessToken::generate();
    const QByteArray t = token.text();
    // A complete WebSocket handshake; the cases below change one header at a time, so that a
    // refusal has a single cause.
    const QList<QByteArray> upgrade{"Host: 127.0.0.1:8765", "Upgrade: websocket", "Connection: keep-alive, Upgrade",
                                    "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    // Both helpers take the list by value, so the shared base lists stay as they are for the next
    // case.
    const auto with = [](QList<QByteArray> headers, const QByteArray &extra) {
        headers << extra;
        return headers;
    };
    // Used before with() to replace a header; adding alone would leave two of the same name.
    const auto without = [](QList<QByteArray> headers, const QByteArray &prefix) {
        headers.removeIf([&](const QByteArray &h) { return h.startsWith(prefix); });
        return headers;
    };
    const QList<QByteArray> host{"Host: 127.0.0.1:8765"};
    // Status 0 means admitted, anything else is the HTTP status of the refusal. clients counts
    // those already connected, so 31 lets the 32nd in and 32 turns the next away with 503. Several
    // rows fix which rule wins: a wrong token gives 401 even where none is needed, and a foreign
    // Origin gives 403 even with the right token.
    const struct {
        const char *what;
        QByteArray head;
        bool beyondLoopback;
        int clients;
        int status;
        bool hasToken;
    } cases[] = {
        {"the page", request("/", host), false, 0, 0, false},
        {"the page beyond loopback", request("/", host), true, 0, 0, false},
        {"status on loopback", request("/status", host), false, 0, 0, false},
        {"status beyond loopback without the token", request("/status", host), true, 0, 401, false},
        {"status beyond loopback with it", request("/status?token=" + t, host), true, 0, 0, true},
        {"status with it as a bearer", request("/status", with(host, "Authorization: Bearer " + t)), true, 0, 0, true},
        {"a wrong token, even on loopback", request("/status?token=" + t + "x", host), false, 0, 401, false},
        {"an unknown path", request("/etc/passwd", host), false, 0, 404, false},
        {"a traversal", request("/../status", host), false, 0, 404, false},
        {"a POST", "POST /status HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", false, 0, 405, false},
        {"no Host", request("/status"), false, 0, 400, false},
        {"another host name on loopback", request("/status", {"Host: evil.example:8765"}), false, 0, 403, false},
        {"the feed", request("/ws", upgrade), false, 0, 0, false},
        {"the feed from its own page", request("/ws", with(upgrade, "Origin: http://127.0.0.1:8765")), false, 0, 0, false},
        {"the feed from another site, with the token",
         request("/ws?token=" + t, with(upgrade, "Origin: http://evil.example")), false, 0, 403, false},
        {"the feed without an upgrade", request("/ws", host), false, 0, 426, false},
        {"the feed in version 8",
         request("/ws", with(without(upgrade, "Sec-WebSocket-Version"), "Sec-WebSocket-Version: 8")), false, 0, 426,
         false},
        {"the feed with a short key",
         request("/ws", with(without(upgrade, "Sec-WebSocket-Key"), "Sec-WebSocket-Key: c2hvcnQ=")), false, 0, 400, false},
        {"an upgrade elsewhere", request("/status", upgrade), false, 0, 400, false},
        {"the 32nd client", request("/ws", upgrade), false, 31, 0, false},
        {"the 33rd client", request("/ws", upgrade), false, 32, 503, false},
        {"the feed beyond loopback without the token", request("/ws", upgrade), true, 0, 401, false},
    };
    for (const auto &c : cases) {
        // ownHosts is filled only for loopback, where a Host outside it gives 403. Beyond loopback
        // it stays empty, and the rows show that a Host is then accepted without being listed.
        ServeRules rules{token, c.beyondLoopback, {}, 32};
        if (!c.beyondLoopback)
            rules.ownHosts = {"127.0.0.1:8765", "localhost:8765", "[::1]:8765"};
        const HeadReading reading = readRequestHead(c.head);
        // Each head must parse first, so that the status checked below comes from admit and not
        // from the reader; the POST, for one, is a well-formed head that only admission refuses.
        ASSERT_EQ(reading.outcome, HeadReading::Outcome::Complete) << c.what;
        const Admission admission = admit(reading.head, rules, c.clients);
        EXPECT_EQ(admission.status, c.status) << c.what << ": " << admission.reason.constData();
        // hasToken is compared only for admitted requests; in the refused rows its value carries
        // no expectation.
        if (c.status == 0) {
            EXPECT_EQ(admission.hasToken, c.hasToken) << c.what;
        }
    }
}

TEST(AccessToken, MatchesOnlyItselfAndIsReadFromTheFirstLineOfAFile)
{
    const AccessToken made = AccessToken::generate();
    EXPECT_EQ(made.text().size(), 43);
    EXPECT_NE(made.text(), AccessToken::generate().text());
    EXPECT_TRUE(made.matches(made.text()));
    // Near misses: nothing, one character short, one too many, and the right length with other
    // content.
    for (const QByteArray &other : {QByteArray(), made.text().left(42), made.text() + "a", QByteArray(43, 'A')})
        EXPECT_FALSE(made.matches(other)) << other.constData();

    QTemporaryDir dir;
    // Each call rewrites the same file, truncated so that no longer text from before remains, and
    // closes it so the bytes are written out before fromFile reads them. It also checks that a
    // token and an error message exclude each other.
    const auto tokenIn = [&](const QByteArray &content) {
        QFile file(dir.filePath(QStringLiteral("token")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QString error;
        const auto token = AccessToken::fromFile(file.fileName(), &error);
        EXPECT_EQ(token.has_value(), error.isEmpty());
        return token;
    };
    // Blanks around the first line are trimmed and the second line is ignored. The punctuation
    // here needs no escaping in a URL, whereas a space or a percent sign makes the token invalid.
    const auto read = tokenIn("  abcdefghijklmnop-_.~ \nsecond line\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), "abcdefghijklmnop-_.~");
    for (const QByteArray &bad : {QByteArray("short\n"), QByteArray("has a space in it\n"), QByteArray(""),
                                  QByteArray("percent%20encoded-token\n")})
        EXPECT_FALSE(tokenIn(bad)) << bad.constData();
    QString error;
    EXPECT_FALSE(AccessToken::fromFile(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The header bytes of RFC 6455's own examples (5.7: "Hello" in one unmasked
// frame; 256 bytes and 64 KiB with the 16- and 64-bit lengths, there as
// binary frames, here text) and the edges between the three length forms.
TEST(TextFrame, IsOneUnmaskedFinalTextFrameWithTheShortestLength)
{
    EXPECT_EQ(textFrame("Hello"), QByteArray::fromHex("810548656c6c6f"));
    const struct {
        // The lengths sit on both sides of each switch: 125 is the last to fit the second byte,
        // 126 to 65535 use the marker 7e and two bytes, and 65536 needs 7f and eight, high byte
        // first.
        qsizetype length;
        const char *header;
    } cases[] = {
        {0, "8100"},
        {125, "817d"},
        {126, "817e007e"},
        {256, "817e0100"},
        {65535, "817effff"},
        {65536, "817f0000000000010000"},
    };
    for (const auto &c : cases) {
        const QByteArray payload(c.length, 'x');
        const QByteArray header = QByteArray::fromHex(c.header);
        const QByteArray frame = textFrame(payload);
        EXPECT_EQ(frame.left(header.size()), header) << c.length;
        // mid() runs to the end of the frame, so this also shows that nothing follows the payload.
        EXPECT_EQ(frame.mid(header.size()), payload) << c.length;
    }
}

// /profile.csv from the newest JSON line: every number it carries is a column
// named and placed as in dunel profile's CSV (the metrics in their order, the
// trends in the metadata's), whatever the order of the JSON object.
TEST(ProfileCsv, HasAColumnForEveryNumberOfTheLine)
{
    const QByteArray metadata = R"({"program":"dunel","first_column":10,"trends":["value:11","integral:10-12"]})";
    // The nulls must become empty fields, and notes, being no number, must get no column. Both
    // objects list their keys in another order than the CSV has to.
    const QByteArray line = R"({"time":"2026-12-21T18:00:00.000Z","seconds":0.5,"sequence":7,"values":[1,2.5,null],)"
                            R"("metrics":{"cct_k":null,"notes":["flat"],"peak_nm":500.25,"x":0.31,"y":0.33},)"
                            R"("trends":{"integral:10-12":3.5,"value:11":2.5}})";
    // first_column 10 and three values name the columns 10, 11 and 12. The trends follow the
    // metadata, so value:11 comes first although the line gives integral:10-12 first.
    EXPECT_EQ(csvOfLine(metadata, line), "time,seconds,sequence,10,11,12,x,y,cct_k,peak_nm,value:11,integral:10-12\n"
                                         "2026-12-21T18:00:00.000Z,0.5,7,1,2.5,,0.31,0.33,,500.25,2.5,3.5\n");
    // Trends only: no value columns.
    EXPECT_EQ(csvOfLine(metadata, R"({"time":"t","seconds":1,"sequence":null,"trends":{"value:11":1,"integral:10-12":null}})"),
              "time,seconds,sequence,value:11,integral:10-12\nt,1,,1,\n");
}
