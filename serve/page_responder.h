#pragma once

#include <QAbstractHttpServer>

namespace dunel::serve {

class ProfileServer;

// Answers the requests the gate let through (one per connection, each
// closed after its answer): the page and its scripts from the program's
// resources, the plotting library from Debian's libjs-dygraphs, and the
// newest line and the summary.
class PageResponder : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit PageResponder(const ProfileServer &server);

    // Where libjs-dygraphs installs its files.
    static QString plotLibraryFolder();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    const ProfileServer &server_;
};

// The newest JSON line as CSV: the column header of `dunel profile`
// ("time,seconds,sequence,<columns>", then any further fields by name)
// and the line. Empty without a line.
QByteArray csvOfLine(const QByteArray &metadata, const QByteArray &line);

} // namespace dunel::serve
