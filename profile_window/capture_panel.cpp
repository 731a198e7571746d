/*
 * Builds the controls for averaged dark and reference captures and shows the state of both. The
 * panel keeps no capture itself: button clicks leave as its signals, and the state comes back
 * through showState(), which rewrites both labels from the captures passed in. The frame count is
 * held in the spin box alone.
 */
#include "profile_window/capture_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dunel::profile_window {
namespace {

// The test for collecting comes first, so a running capture shows its progress, such as "Dark:
// collecting 3 of 10 frames…", whatever ready() says. The time is read only once the capture is
// ready.
QString captureText(const char *what, const measure::AveragedCapture &capture)
{
    if (capture.collecting())
        return QStringLiteral("%1: collecting %2 of %3 frames…")
            .arg(QLatin1String(what))
            .arg(capture.collected())
            .arg(capture.wanted());
    if (!capture.ready())
        return QStringLiteral("%1: none").arg(QLatin1String(what));
    return QStringLiteral("%1: %2 frames, %3")
        .arg(QLatin1String(what))
        .arg(capture.frames())
        .arg(capture.taken().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

} // namespace

CapturePanel::CapturePanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Dark and reference"), parent)
{
    auto *layout = new QVBoxLayout(this);
    frames_ = new QSpinBox(this);
    frames_->setObjectName(QStringLiteral("captureFrames"));
    frames_->setRange(1, 1000);
    frames_->setValue(10);
    auto *frames = new QFormLayout;
    frames->addRow(QStringLiteral("Average over frames"), frames_);
    layout->addLayout(frames);
    // Makes one capture's buttons and state label. The callbacks passed in are signals of this
    // panel, so a click is forwarded signal to signal with no slot between. The label is returned
    // because showState() must reach it later.
    const auto row = [&](const char *capture, const char *clear, auto onCapture, auto onClear) {
        auto *buttons = new QHBoxLayout;
        auto *take = new QPushButton(QString::fromUtf8(capture), this);
        auto *drop = new QPushButton(QString::fromUtf8(clear), this);
        buttons->addWidget(take);
        buttons->addWidget(drop);
        layout->addLayout(buttons);
        auto *label = new QLabel(this);
        label->setWordWrap(true);
        layout->addWidget(label);
        connect(take, &QPushButton::clicked, this, onCapture);
        connect(drop, &QPushButton::clicked, this, onClear);
        return label;
    };
    darkLabel_ = row("Capture dark", "Clear dark", &CapturePanel::captureDark, &CapturePanel::clearDark);
    referenceLabel_ = row("Capture reference", "Clear reference", &CapturePanel::captureReference,
                          &CapturePanel::clearReference);
    darkLabel_->setObjectName(QStringLiteral("darkState"));
    referenceLabel_->setObjectName(QStringLiteral("referenceState"));
    // Default-constructed captures give the labels their first text; both labels must exist by
    // now.
    showState({}, {});
}

int CapturePanel::frames() const
{
    return frames_->value();
}

void CapturePanel::setFrames(int frames)
{
    frames_->setValue(frames);
}

void CapturePanel::showState(const measure::AveragedCapture &dark, const measure::AveragedCapture &reference)
{
    darkLabel_->setText(captureText("Dark", dark));
    referenceLabel_->setText(captureText("Reference", reference));
}

} // namespace dunel::profile_window
