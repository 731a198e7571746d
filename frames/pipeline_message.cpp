#include "frames/pipeline_message.h"

#include "handles/gst_ptr.h"

#include <QStringList>

#include <cstring>

namespace dunel::capture {

// "Cannot identify device '/dev/video9'. (system error: No such file or
// directory)": the element's message for the user, plus the last line of its
// debug text, which is where the system's own reason usually is.
QString pipelineMessageText(GstMessage *message)
{
    GError *rawError = nullptr;
    gchar *rawDebug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &rawError, &rawDebug);
    else
        gst_message_parse_warning(message, &rawError, &rawDebug);
    const GErrorPtr error(rawError);
    const GCharPtr debug(rawDebug);
    QString text = error ? QString::fromUtf8(error->message).trimmed() : QStringLiteral("Unknown fault");
    // basesrc's words for a format the source will not take are about its
    // thread, not about the format.
    if (debug && std::strstr(debug.get(), "reason not-negotiated"))
        return QStringLiteral("The source does not offer this format.");
    if (debug) {
        const QStringList lines = QString::fromUtf8(debug.get()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString detail = lines.isEmpty() ? QString() : lines.constLast().trimmed();
        // The first debug line is only the code location.
        // v4l2src adds "(system error: Success)" where the call it made did
        // not fail by itself: no reason at all is better than that one.
        if (!detail.isEmpty() && !detail.contains(QLatin1String("): ")) && !text.contains(detail)
            && !detail.contains(QLatin1String("system error: Success")))
            text += QStringLiteral(" (%1)").arg(detail);
    }
    return text;
}

} // namespace dunel::capture
