#pragma once

#include "output/profile_lines.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace dunel::profile {

// Saves through a temporary file renamed into place only after a complete,
// checked write, so a failure leaves whatever was at path before, never half
// a file. Only a regular file (or a new name) is replaced: a FIFO or a
// device node is refused, never turned into a file. Each returns nothing on
// success, else one line saying what failed and why.
std::optional<QString> saveProfileCsv(const QString &path, const StreamDescription &description,
                                      const ProfileSample &sample);
// In the picture format the name's extension gives (PNG without one); a name
// whose extension is no format Qt writes is refused.
std::optional<QString> saveFrameImage(const QString &path, const QImage &frame);
// The picture formats Qt writes, by extension, PNG first.
QStringList frameImageFormats();
// The same for any content: write puts it into the device it gets and
// returns false, with the reason in words, when it could not make it.
using ContentWriter = std::function<bool(QIODevice &device, QString &reason)>;
std::optional<QString> saveThroughTemporary(const QString &path, const ContentWriter &write);

} // namespace dunel::profile
