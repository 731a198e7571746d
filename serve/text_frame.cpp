/*
 * Writes a frame header whose size depends on the payload's length, then copies the payload behind
 * it.
 */
#include "serve/text_frame.h"

#include <cstdint>

namespace dunel::serve {

QByteArray textFrame(QByteArrayView utf8Payload)
{
    const auto length = static_cast<std::uint64_t>(utf8Payload.size());
    QByteArray frame;
    // Ten is the longest header: two bytes and an eight-byte length.
    frame.reserve(utf8Payload.size() + 10);
    frame.append(char(0x81)); // FIN, text
    if (length < 126) {
        frame.append(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        frame.append(char(126));
        // High byte first: 300 is 0x012C and goes out as 0x01, 0x2C.
        frame.append(static_cast<char>(length >> 8));
        frame.append(static_cast<char>(length & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((length >> shift) & 0xFF));
    }
    frame.append(utf8Payload);
    return frame;
}

} // namespace dunel::serve
