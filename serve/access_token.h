#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace dunel::serve {

// The secret a client shows to command the server (and, beyond loopback,
// to read from it at all).
class AccessToken {
public:
    // 32 random bytes from the system's generator, as 43 URL-safe characters.
    static AccessToken generate();
    // The file's first line, without surrounding blanks. Refused (with the
    // reason in error): a file that cannot be read, a token shorter than 16
    // characters or one with characters that cannot travel in a URL.
    static std::optional<AccessToken> fromFile(const QString &path, QString *error);

    // In time that depends only on the length of given, never on where it
    // differs from the token.
    bool matches(QByteArrayView given) const;
    const QByteArray &text() const { return text_; }

private:
    explicit AccessToken(QByteArray text)
        : text_(std::move(text))
    {
    }
    QByteArray text_;
};

} // namespace dunel::serve
