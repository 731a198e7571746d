/*
 * Offers a source's formats through three boxes, each narrowing the next: a change of kind refills
 * the sizes, and a change of size refills the rates. The formats stay in one list, formats_, and
 * the first and last boxes carry indexes into it as item data, so the rate entry alone identifies
 * the full selection. A refill takes the previously selected format as its preference, so size and
 * rate survive where the new lists have them. done() copies the selected format into chosen_ when
 * the dialog is accepted.
 */
#include "dialogs/format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QVBoxLayout>

#include <utility>

namespace dunel::dialogs {

namespace {

bool sameKind(const capture::VideoFormat &a, const capture::VideoFormat &b)
{
    return a.media == b.media && a.pixelFormat == b.pixelFormat;
}

bool sameSize(const capture::VideoFormat &a, const capture::VideoFormat &b)
{
    return a.width == b.width && a.height == b.height;
}

bool sameRate(const capture::VideoFormat &a, const capture::VideoFormat &b)
{
    // Compares the fractions as given, without reducing them: 30/1 and 60/2 count as different
    // rates.
    return a.rateNumerator == b.rateNumerator && a.rateDenominator == b.rateDenominator;
}

} // namespace

QString FormatDialog::formatLabel(const capture::VideoFormat &format)
{
    const QString &media = format.media;
    const QString &pixel = format.pixelFormat;
    if (media == u"video/x-raw")
        return pixel.isEmpty() ? QStringLiteral("Raw") : pixel;
    if (media == u"image/jpeg")
        return QStringLiteral("MJPEG");
    if (media == u"video/x-h264")
        return QStringLiteral("H.264");
    if (media == u"video/x-h265")
        return QStringLiteral("H.265");
    if (media == u"video/x-vp8")
        return QStringLiteral("VP8");
    if (media == u"video/x-vp9")
        return QStringLiteral("VP9");
    if (media == u"video/mpeg")
        return QStringLiteral("MPEG");
    if (media == u"video/x-dv")
        return QStringLiteral("DV");
    if (media == u"video/x-bayer")
        return pixel.isEmpty() ? QStringLiteral("Bayer") : QStringLiteral("Bayer %1").arg(pixel.toUpper());
    QString shortMedia = media;
    // The longest prefix comes first: were "video/" tried before "video/x-", "video/x-foo" would
    // become "x-foo" instead of "foo".
    for (const char16_t *prefix : {u"video/x-", u"video/", u"image/"}) {
        if (shortMedia.startsWith(QStringView(prefix))) {
            shortMedia.remove(0, QStringView(prefix).size());
            break;
        }
    }
    return pixel.isEmpty() ? shortMedia : QStringLiteral("%1 %2").arg(shortMedia, pixel);
}

QString FormatDialog::sizeLabel(int width, int height)
{
    if (width <= 0 || height <= 0)
        return tr("any");
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}

QString FormatDialog::rateLabel(int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return tr("any");
    const double fps = static_cast<double>(numerator) / denominator;
    // Six significant digits, trailing zeros dropped: 30000/1001 is 29.97003 and shows as 29.97,
    // 30/1 shows as 30.
    return tr("%1 fps").arg(QString::number(fps, 'g', 6));
}

FormatDialog::FormatDialog(const QString &deviceName, capture::VideoFormats formats, int currentIndex, QWidget *parent)
    : QDialog(parent)
    , formats_(std::move(formats))
{
    setModal(true);
    setWindowTitle(tr("%1 – Format").arg(deviceName));

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    pixelFormat_ = new QComboBox(this);
    pixelFormat_->setObjectName(QStringLiteral("pixelFormat"));
    frameSize_ = new QComboBox(this);
    frameSize_->setObjectName(QStringLiteral("frameSize"));
    frameRate_ = new QComboBox(this);
    frameRate_->setObjectName(QStringLiteral("frameRate"));
    form->addRow(tr("&Format:"), pixelFormat_);
    form->addRow(tr("Frame &size:"), frameSize_);
    form->addRow(tr("Frame &rate:"), frameRate_);
    layout->addLayout(form);

    if (formats_.empty()) {
        auto *none = new QLabel(tr("This source offers no formats."), this);
        none->setObjectName(QStringLiteral("noFormats"));
        layout->addWidget(none);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // One entry per kind, labelled by its first format.
    QStringList labels;
    // Each entry's item data is the index of the first format of its kind, and that format stands
    // for the kind in later comparisons.
    for (int i = 0; i < static_cast<int>(formats_.size()); ++i) {
        bool known = false;
        for (int j = 0; j < pixelFormat_->count() && !known; ++j)
            known = sameKind(formats_[static_cast<std::size_t>(pixelFormat_->itemData(j).toInt())], formats_[static_cast<std::size_t>(i)]);
        if (!known) {
            pixelFormat_->addItem(formatLabel(formats_[static_cast<std::size_t>(i)]), i);
            labels << pixelFormat_->itemText(pixelFormat_->count() - 1);
        }
    }
    // Two kinds a short label would merge (the same name under two media types)
    // keep their media type in view.
    for (int j = 0; j < pixelFormat_->count(); ++j) {
        // labels keeps the short texts, so renaming one entry does not hide the clash from its
        // twin further down.
        if (labels.count(labels[j]) > 1) {
            const capture::VideoFormat &f = formats_[static_cast<std::size_t>(pixelFormat_->itemData(j).toInt())];
            pixelFormat_->setItemText(j, QStringLiteral("%1 (%2)").arg(labels[j], f.media));
        }
    }

    // Leaves before the signals are connected: fillSizes() and fillRates() index formats_ and need
    // at least one entry.
    if (formats_.empty()) {
        pixelFormat_->setEnabled(false);
        frameSize_->setEnabled(false);
        frameRate_->setEnabled(false);
        ok_->setEnabled(false);
        return;
    }

    // An index outside the list, such as -1 for no current format, falls back to the first format.
    const int current = currentIndex >= 0 && currentIndex < static_cast<int>(formats_.size()) ? currentIndex : 0;
    for (int j = 0; j < pixelFormat_->count(); ++j) {
        if (sameKind(formats_[static_cast<std::size_t>(pixelFormat_->itemData(j).toInt())],
                     formats_[static_cast<std::size_t>(current)])) {
            pixelFormat_->setCurrentIndex(j);
            break;
        }
    }
    // The first fill is made by hand, before the connections below exist, so choosing the initial
    // kind does not start another.
    fillSizes(current);

    // When this runs the rate box still holds the entries of the old kind, so selectedIndex()
    // gives the format selected before the change.
    connect(pixelFormat_, &QComboBox::currentIndexChanged, this, [this] { fillSizes(selectedIndex()); });
    connect(frameSize_, &QComboBox::currentIndexChanged, this, [this] { fillRates(selectedIndex()); });
}

int FormatDialog::selectedIndex() const
{
    const int i = frameRate_->currentIndex();
    // The rate box's item data is an index into formats_, not a position in the box; -1 means that
    // the box has no selection.
    return i >= 0 ? frameRate_->itemData(i).toInt() : -1;
}

void FormatDialog::fillSizes(int preferredIndex)
{
    const int kindIndex = pixelFormat_->currentData().toInt();
    const capture::VideoFormat &kind = formats_[static_cast<std::size_t>(kindIndex)];
    // Without a preference the first format of the kind serves, which selects the first size.
    const capture::VideoFormat &preferred = formats_[static_cast<std::size_t>(preferredIndex >= 0 ? preferredIndex : kindIndex)];

    // Blocked because clearing, adding and selecting would each fire fillRates() on a half-filled
    // box; it is called once at the end instead.
    const QSignalBlocker block(frameSize_);
    frameSize_->clear();
    int select = 0;
    for (const capture::VideoFormat &f : formats_) {
        if (!sameKind(f, kind))
            continue;
        const QSize size(f.width, f.height);
        if (frameSize_->findData(size) >= 0)
            continue;
        // Runs before the entry is added, so the count is the position it is about to take. If no
        // size matches, the first entry stays selected.
        if (sameSize(f, preferred))
            select = frameSize_->count();
        frameSize_->addItem(sizeLabel(f.width, f.height), size);
    }
    frameSize_->setCurrentIndex(select);
    fillRates(preferredIndex);
}

void FormatDialog::fillRates(int preferredIndex)
{
    const capture::VideoFormat &kind = formats_[static_cast<std::size_t>(pixelFormat_->currentData().toInt())];
    const QSize size = frameSize_->currentData().toSize();

    const QSignalBlocker block(frameRate_);
    frameRate_->clear();
    int exact = -1;
    int similar = -1;
    for (int i = 0; i < static_cast<int>(formats_.size()); ++i) {
        const capture::VideoFormat &f = formats_[static_cast<std::size_t>(i)];
        if (!sameKind(f, kind) || QSize(f.width, f.height) != size)
            continue;
        // A source may list the same format twice; only the first is shown, under its own index.
        bool duplicate = false;
        for (int j = 0; j < frameRate_->count() && !duplicate; ++j)
            duplicate = formats_[static_cast<std::size_t>(frameRate_->itemData(j).toInt())] == f;
        if (duplicate)
            continue;
        // The preferred format itself is the best match, then the first with its rate. Take 640 ×
        // 480 at 30 and 15 fps as formats 0 and 1, and 1280 × 720 at the same rates as 2 and 3.
        // Going from format 1 to the larger size, format 2 differs in rate and format 3 becomes
        // similar at position 1, so 15 fps stays selected.
        if (i == preferredIndex)
            exact = frameRate_->count();
        else if (similar < 0 && preferredIndex >= 0 && sameRate(f, formats_[static_cast<std::size_t>(preferredIndex)]))
            similar = frameRate_->count();
        frameRate_->addItem(rateLabel(f.rateNumerator, f.rateDenominator), i);
    }
    frameRate_->setCurrentIndex(exact >= 0 ? exact : similar >= 0 ? similar : 0);
}

void FormatDialog::done(int result)
{
    const int i = selectedIndex();
    // accept() and reject() both end here. The choice is stored before the base class emits its
    // signals, so a slot on accepted() or finished() already finds it in chosenFormat().
    if (result == QDialog::Accepted && i >= 0)
        chosen_ = formats_[static_cast<std::size_t>(i)];
    else
        chosen_.reset();
    QDialog::done(result);
}

} // namespace dunel::dialogs
