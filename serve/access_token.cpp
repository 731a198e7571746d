/*
 * Makes, loads and compares the secret token. The constructor is private, so a new token's text
 * comes from generate or from fromFile, which checks length and characters; matches then compares
 * a client's bytes with that text through their SHA-256 digests.
 */
#include "serve/access_token.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <array>
#include <cctype>

namespace dunel::serve {
namespace {

constexpr qsizetype shortestToken = 16;
constexpr qsizetype longestToken = 1024;

bool travelsInUrl(const QByteArray &text)
{
    for (const char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~'))
            return false;
    return true;
}

} // namespace

AccessToken AccessToken::generate()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof words);
    return AccessToken(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// error must point to a string: it is written on each refusal and left alone on success.
std::optional<AccessToken> AccessToken::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The 2 extra bytes leave room for a line ending, so a 1024-character token followed by CR LF
    // still fits. A longer token is cut at 1026 characters, still above the limit, and refused
    // below.
    const QByteArray text = file.readLine(longestToken + 2).trimmed();
    if (text.size() < shortestToken || text.size() > longestToken || !travelsInUrl(text)) {
        *error = QStringLiteral("the token in %1 must be %2 to %3 characters of A-Z, a-z, 0-9, '-', '_', '.', '~'")
                     .arg(path)
                     .arg(shortestToken)
                     .arg(longestToken);
        return std::nullopt;
    }
    return AccessToken(text);
}

bool AccessToken::matches(QByteArrayView given) const
{
    // Digests of equal length, compared in full: neither the length of the
    // token nor the first differing byte shows in the time taken.
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(text_, QCryptographicHash::Sha256);
    // Collects the differing bits of every byte pair, so one mismatch leaves it nonzero and the
    // loop needs no early exit.
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

} // namespace dunel::serve
