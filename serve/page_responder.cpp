/*
 * Answers plain HTTP requests with the page's files, the plotting library, the server's status or
 * the feed's newest line, the last as JSON or as CSV. handleRequest() picks a body and its type by
 * path, and one common ending sends them and closes the connection. Bodies are read afresh for
 * each request, so an answer reflects the feed at that moment. csvOfLine() keeps no state: it
 * builds a header and one row from the metadata and the line alone.
 */
#include "serve/page_responder.h"

#include "output/metrics_columns.h"
#include "serve/profile_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace dunel::serve {
namespace {

using Status = QHttpServerResponder::StatusCode;

// A file that cannot be opened gives the same empty result as an empty one; handleRequest() turns
// that into a 503.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A number as JSON gave it, in the shortest form that reads back the same.
QByteArray csvField(const QJsonValue &value)
{
    if (value.isDouble())
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isString()) {
        QByteArray text = value.toString().toUtf8();
        if (text.contains(',') || text.contains('"')) {
            // Inner quotes are doubled before the outer ones are added, or those would be doubled
            // too: say "hi" becomes "say ""hi""".
            text.replace("\"", "\"\"");
            return '"' + text + '"';
        }
        return text;
    }
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    // Null, a missing value, an array or an object: an empty field, so the column stays in place.
    return {};
}

} // namespace

// names and fields grow in step, one comma each per column, which keeps the header and the row the
// same length. Whatever adds a column has to extend both.
QByteArray csvOfLine(const QByteArray &metadata, const QByteArray &line)
{
    const QJsonObject meta = QJsonDocument::fromJson(metadata).object();
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    // Text that does not parse also ends up as an empty object, so it gives no CSV rather than a
    // row of blanks.
    if (object.isEmpty())
        return {};
    QByteArray names = "time,seconds,sequence";
    QByteArray fields = csvField(object.value(QStringLiteral("time"))) + ','
                        + csvField(object.value(QStringLiteral("seconds"))) + ','
                        + csvField(object.value(QStringLiteral("sequence")));
    const auto add = [&](const QString &name, const QJsonValue &value) {
        names += ',' + csvField(name);
        fields += ',' + csvField(value);
    };
    const QJsonArray values = object.value(QStringLiteral("values")).toArray();
    // Columns are numbered from the metadata's first_column: with 100 and three values the names
    // are 100, 101 and 102. Without that field the count starts at 0.
    const int first = meta.value(QStringLiteral("first_column")).toInt();
    for (qsizetype i = 0; i < values.size(); ++i) {
        names += ',' + QByteArray::number(first + i);
        fields += ',' + csvField(values[i]);
    }
    // The numbers a line carries in objects of their own (the metrics, the
    // trends) are columns by their own names, in the order of dunel
    // profile's CSV: the metrics' own, the trends' as the metadata lists
    // them (a JSON object keeps none).
    const QJsonArray trendOrder = meta.value(QStringLiteral("trends")).toArray();
    // QJsonObject goes through its keys in sorted order, not in the order of the line's text, so
    // the further fields come out alphabetically. The four keys already written above are passed
    // over.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("time") || it.key() == QLatin1String("seconds")
            || it.key() == QLatin1String("sequence") || it.key() == QLatin1String("values"))
            continue;
        if (!it.value().isObject()) {
            add(it.key(), it.value());
            continue;
        }
        const QJsonObject inner = it.value().toObject();
        QStringList keys = inner.keys();
        // The metadata's order is used only when it lists as many trends as the line carries;
        // otherwise the sorted keys stand, so that no trend is lost to a shorter list.
        if (it.key() == QLatin1String("trends") && trendOrder.size() == keys.size()) {
            keys.clear();
            for (const QJsonValue &trend : trendOrder)
                keys << trend.toString();
        } else if (it.key() == QLatin1String("metrics")) {
            // The names come from the program's list and not from the line, which fixes the order
            // of the metrics whatever the object holds.
            keys.clear();
            for (const char *metric : profile::metricColumnNames())
                keys << QString::fromLatin1(metric);
        }
        for (const QString &key : keys) {
            const QJsonValue value = inner.value(key);
            // A null keeps its column with an empty field, so a metric without a value does not
            // shift the others. A listed name that the object lacks reads as undefined, which is
            // not null, and gets no column; text is left out as well.
            if (value.isDouble() || value.isNull())
                add(key, value);
        }
    }
    return names + '\n' + fields + '\n';
}

PageResponder::PageResponder(const ProfileServer &server)
    : server_(server)
{
}

QString PageResponder::plotLibraryFolder()
{
    return QStringLiteral("/usr/share/javascript/dygraphs");
}

bool PageResponder::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The path without its query, so a "token" in the address does not disturb the comparisons.
    const QString path = request.url().path();
    QByteArray body;
    QByteArray type;
    Status status = Status::Ok;
    if (path == QLatin1String("/")) {
        body = fileBytes(QStringLiteral(":/serve/page/index.html"));
        type = "text/html; charset=utf-8";
    } else if (path == QLatin1String("/live.js")) {
        body = fileBytes(QStringLiteral(":/serve/page/live.js"));
        type = "text/javascript; charset=utf-8";
    } else if (path == QLatin1String("/dygraph.min.js")) {
        body = fileBytes(plotLibraryFolder() + QStringLiteral("/dygraph.min.js"));
        type = "text/javascript; charset=utf-8";
    } else if (path == QLatin1String("/dygraph.min.css")) {
        body = fileBytes(plotLibraryFolder() + QStringLiteral("/dygraph.min.css"));
        type = "text/css; charset=utf-8";
    } else if (path == QLatin1String("/profile.json")) {
        // The line is JSON already and goes out as it was written. Before a stream's first tick it
        // is empty, which leads to the 503 below.
        body = server_.feed().newestLine();
        type = "application/json";
    } else if (path == QLatin1String("/profile.csv")) {
        body = csvOfLine(server_.feed().metadata(), server_.feed().newestLine());
        type = "text/csv; charset=utf-8";
    } else if (path == QLatin1String("/status")) {
        body = QJsonDocument(server_.status()).toJson(QJsonDocument::Compact);
        type = "application/json";
    } else {
        missingHandler(request, socket);
        // The request has been answered; false would make Qt call missingHandler() a second time.
        return true;
    }
    if (body.isEmpty()) {
        // No line yet, or the plotting library is not installed.
        status = Status::ServiceUnavailable;
        body = "not available yet\n";
        type = "text/plain; charset=utf-8";
    }
    // no-store, because the newest line and the status change while the stream runs.
    makeResponder(request, socket)
        .write(body, {{"Content-Type", type}, {"Cache-Control", "no-store"}, {"Connection", "close"},
                      {"X-Content-Type-Options", "nosniff"}},
               status);
    // Closes only once the written answer has gone out, so it does not cut the body short.
    socket->disconnectFromHost();
    return true;
}

void PageResponder::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The gate lets through only the paths above.
    makeResponder(request, socket).write(QByteArray("no such path\n"), {{"Connection", "close"}}, Status::NotFound);
    socket->disconnectFromHost();
}

} // namespace dunel::serve
