#include "classic/clipboard_image.h"

#include "device/capture_error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QtGui/qpa/qplatformnativeinterface.h>

#include <cstdint>

namespace dunel::classic {
namespace {

// On X11, Qt takes the selection with the time of the last event it has
// seen. A timer-driven grab sees no input for long stretches, so that time
// is stale; when another program has taken the clipboard since, the server
// ignores the older request (ICCCM's rule for SetSelectionOwner) and the
// grab would silently leave the other program's content in place. A server
// timestamp fetched right now, through Qt's own round trip, is never older
// than the last change of the selection.
void useCurrentX11Time()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return;
    using SetAppTime = void (*)(QScreen *, std::uint32_t);
    // The plugin hands out its setter under the generic signature.
    const auto setAppTime = reinterpret_cast<SetAppTime>(
        reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime")));
    const auto now = reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen));
    if (setAppTime && now)
        setAppTime(screen, static_cast<std::uint32_t>(now));
}

} // namespace

void putImageOnClipboard(const QImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Another program may still take the selection between our timestamp and
    // our request; it then did so later, and rightly wins that round.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        useCurrentX11Time();
        auto *mime = new QMimeData;
        mime->setImageData(QVariant::fromValue(image));
        // Clipboard managers that honour this keep no history of the frame;
        // pasting works as usual.
        mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        clipboard->setMimeData(mime);
        // The clipboard answers with our own data only while we own it (on
        // X11 this asks the server who owns the selection).
        if (clipboard->mimeData() == mime)
            return;
    }
    throw capture::CaptureError("The frame could not be put on the clipboard: another program keeps taking it.");
}

} // namespace dunel::classic
