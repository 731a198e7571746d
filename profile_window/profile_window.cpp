#include "profile_window/profile_window.h"

#include "capture/capture_error.h"
#include "capture/control_device.h"
#include "measure/calibration_store.h"
#include "profile_window/band_clipping.h"
#include "profile_window/calibration_dialog.h"
#include "profile_window/frame_view.h"
#include "profile_window/measuring_controls.h"
#include "profile_window/profile_export.h"
#include "profile_window/waterfall_view.h"
#include "profile/profile_lines.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHideEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dunel::profile_window {
namespace {

using measure::Profile;
using measure::ResultKind;
using profile::Channel;

// The plot follows the ticks, but is drawn at most this often: a 10 ms cycle
// would otherwise spend most of its time on repaints nobody can see.
constexpr int refreshMs = 100;

constexpr int maxColumns = 16384;

const char *const channelLabels[] = {"Red", "Green", "Blue", "Luma", "Max of R, G, B", "Red, green and blue"};
const char *const resultLabels[] = {"Signal", "Transmittance (%)", "Absorbance"};

QColor traceColour(Channel channel)
{
    switch (channel) {
    case Channel::Red:
        return QColor(220, 0, 0);
    case Channel::Green:
        return QColor(0, 160, 0);
    case Channel::Blue:
        return QColor(0, 60, 230);
    case Channel::Luma:
        return QColor(40, 40, 40);
    case Channel::Max:
        return QColor(120, 0, 160);
    }
    return Qt::black;
}

QString valueText(double v)
{
    return measure::hasValue(v) ? QString::number(v, 'f', 2) : QStringLiteral("–");
}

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

QString ProfileWindow::defaultSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dunel/profile-window.ini");
}

ProfileWindow::ProfileWindow(std::unique_ptr<MeasuredSource> source, const QString &settingsFile, QWidget *parent)
    : QMainWindow(parent)
    , source_(std::move(source))
    , settingsFile_(settingsFile)
{
    setObjectName(QStringLiteral("ProfileWindow"));
    setWindowTitle(QStringLiteral("Profile"));
    buildControls();
    buildMenus();
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &ProfileWindow::refresh);
    sinceRefresh_.start();
    loadSettings();
    resize(sizeHint().expandedTo(QSize(1000, 640)));
    QSettings settings(settingsFile_, QSettings::IniFormat);
    if (!restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray())) {
        // First time: beside Form1 and Form2, covering neither where the
        // screen is wide enough, else as far right as it fits.
        const QRect screen = this->screen()->availableGeometry();
        move(std::max(screen.left(), std::min(720, screen.right() + 1 - frameGeometry().width())), 30);
    }
}

ProfileWindow::~ProfileWindow() = default;

void ProfileWindow::buildControls()
{
    plot_ = new ProfilePlot(this);
    waterfallView_ = new WaterfallView(waterfall_, this);
    auto *plots = new QSplitter(Qt::Vertical, this);
    plots->addWidget(plot_);
    plots->addWidget(waterfallView_);
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 1);

    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    frameView_ = new FrameView(panel);
    panelLayout->addWidget(frameView_);
    panelLayout->addWidget(regionBox());
    panelLayout->addWidget(processingBox());
    panelLayout->addWidget(captureBox());
    panelLayout->addWidget(peaksBox(), 1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(panel->sizeHint().width() + 24);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(plots);
    split->addWidget(scroll);
    split->setStretchFactor(0, 1);
    setCentralWidget(split);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("readout"));
    clippedLabel_ = new QLabel(this);
    clippedLabel_->setObjectName(QStringLiteral("clipped"));
    calibrationLabel_ = new QLabel(QStringLiteral("uncalibrated"), this);
    calibrationLabel_->setObjectName(QStringLiteral("calibrationState"));
    statusBar()->addWidget(readout_, 1);
    statusBar()->addPermanentWidget(calibrationLabel_);
    statusBar()->addPermanentWidget(clippedLabel_);

    connect(plot_, &ProfilePlot::pointed, this, &ProfileWindow::showReadout);
    connect(plot_, &ProfilePlot::left, readout_, &QLabel::clear);
    connect(frameView_, &FrameView::regionDragged, this, &ProfileWindow::setRegion);
}

QWidget *ProfileWindow::regionBox()
{
    auto *box = new QGroupBox(QStringLiteral("Region"));
    auto *form = new QFormLayout(box);
    const auto spin = [box](const char *name, int low, int high) {
        auto *s = new QSpinBox(box);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        s->setKeyboardTracking(false);
        return s;
    };
    row_ = spin("row", 0, maxColumns);
    band_ = spin("band", 1, 1024);
    firstColumn_ = spin("firstColumn", 0, maxColumns);
    lastColumn_ = spin("lastColumn", 0, maxColumns);
    tilt_ = new QDoubleSpinBox(box);
    tilt_->setObjectName(QStringLiteral("tilt"));
    tilt_->setRange(-2, 2);
    tilt_->setDecimals(4);
    tilt_->setSingleStep(0.001);
    tilt_->setKeyboardTracking(false);
    tilt_->setToolTip(QStringLiteral("Rows per column the line descends"));
    channel_ = new QComboBox(box);
    channel_->setObjectName(QStringLiteral("channel"));
    for (const char *label : channelLabels)
        channel_->addItem(QString::fromUtf8(label));
    form->addRow(QStringLiteral("Row"), row_);
    form->addRow(QStringLiteral("Band (rows)"), band_);
    form->addRow(QStringLiteral("First column"), firstColumn_);
    form->addRow(QStringLiteral("Last column"), lastColumn_);
    form->addRow(QStringLiteral("Tilt (rows/column)"), tilt_);
    form->addRow(QStringLiteral("Channel"), channel_);
    for (QSpinBox *s : {row_, band_, firstColumn_, lastColumn_})
        connect(s, &QSpinBox::valueChanged, this, &ProfileWindow::regionEdited);
    connect(tilt_, &QDoubleSpinBox::valueChanged, this, &ProfileWindow::regionEdited);
    connect(channel_, &QComboBox::currentIndexChanged, this, &ProfileWindow::regionEdited);
    return box;
}

QWidget *ProfileWindow::processingBox()
{
    auto *box = new QGroupBox(QStringLiteral("Processing"));
    auto *form = new QFormLayout(box);
    meanCount_ = new QSpinBox(box);
    meanCount_->setObjectName(QStringLiteral("meanCount"));
    meanCount_->setRange(1, 1000);
    meanCount_->setToolTip(QStringLiteral("Running mean of the last N profiles (1: off)"));
    smoothing_ = new QDoubleSpinBox(box);
    smoothing_->setObjectName(QStringLiteral("smoothing"));
    smoothing_->setRange(0.01, 1);
    smoothing_->setSingleStep(0.05);
    smoothing_->setValue(1);
    smoothing_->setToolTip(QStringLiteral("Exponential smoothing: weight of the newest profile (1: off)"));
    peakHold_ = new QCheckBox(QStringLiteral("Peak hold"), box);
    peakHold_->setObjectName(QStringLiteral("peakHold"));
    freeze_ = new QCheckBox(QStringLiteral("Freeze"), box);
    freeze_->setObjectName(QStringLiteral("freeze"));
    subtractDark_ = new QCheckBox(QStringLiteral("Subtract dark"), box);
    subtractDark_->setObjectName(QStringLiteral("subtractDark"));
    subtractDark_->setChecked(true);
    result_ = new QComboBox(box);
    result_->setObjectName(QStringLiteral("result"));
    for (const char *label : resultLabels)
        result_->addItem(QString::fromUtf8(label));
    waterfallDepth_ = new QSpinBox(box);
    waterfallDepth_->setObjectName(QStringLiteral("waterfallDepth"));
    waterfallDepth_->setRange(10, 2000);
    waterfallDepth_->setValue(waterfall_.depth());
    auto *checks = new QHBoxLayout;
    checks->addWidget(peakHold_);
    checks->addWidget(freeze_);
    form->addRow(QStringLiteral("Mean of last"), meanCount_);
    form->addRow(QStringLiteral("Smoothing"), smoothing_);
    form->addRow(checks);
    form->addRow(subtractDark_);
    form->addRow(QStringLiteral("Show"), result_);
    form->addRow(QStringLiteral("Waterfall rows"), waterfallDepth_);
    connect(meanCount_, &QSpinBox::valueChanged, this, &ProfileWindow::processingEdited);
    connect(smoothing_, &QDoubleSpinBox::valueChanged, this, &ProfileWindow::processingEdited);
    connect(result_, &QComboBox::currentIndexChanged, this, &ProfileWindow::processingEdited);
    for (QCheckBox *c : {peakHold_, freeze_, subtractDark_})
        connect(c, &QCheckBox::toggled, this, &ProfileWindow::processingEdited);
    connect(waterfallDepth_, &QSpinBox::valueChanged, this, [this](int depth) {
        waterfall_.setDepth(depth);
        saveSettings();
        scheduleRefresh();
    });
    return box;
}

QWidget *ProfileWindow::captureBox()
{
    auto *box = new QGroupBox(QStringLiteral("Dark and reference"));
    auto *layout = new QVBoxLayout(box);
    captureFrames_ = new QSpinBox(box);
    captureFrames_->setObjectName(QStringLiteral("captureFrames"));
    captureFrames_->setRange(1, 1000);
    captureFrames_->setValue(10);
    auto *frames = new QFormLayout;
    frames->addRow(QStringLiteral("Average over frames"), captureFrames_);
    layout->addLayout(frames);
    const auto row = [&](const char *capture, const char *clear, auto onCapture, auto onClear, QLabel *&label) {
        auto *buttons = new QHBoxLayout;
        auto *take = new QPushButton(QString::fromUtf8(capture), box);
        auto *drop = new QPushButton(QString::fromUtf8(clear), box);
        buttons->addWidget(take);
        buttons->addWidget(drop);
        layout->addLayout(buttons);
        label = new QLabel(box);
        label->setWordWrap(true);
        layout->addWidget(label);
        connect(take, &QPushButton::clicked, this, onCapture);
        connect(drop, &QPushButton::clicked, this, onClear);
    };
    row("Capture dark", "Clear dark", &ProfileWindow::captureDark, &ProfileWindow::clearDark, darkLabel_);
    row("Capture reference", "Clear reference", &ProfileWindow::captureReference, &ProfileWindow::clearReference,
        referenceLabel_);
    darkLabel_->setObjectName(QStringLiteral("darkState"));
    referenceLabel_->setObjectName(QStringLiteral("referenceState"));
    updateCaptureLabels();
    return box;
}

QWidget *ProfileWindow::peaksBox()
{
    auto *box = new QGroupBox(QStringLiteral("Peaks"));
    auto *layout = new QVBoxLayout(box);
    auto *form = new QFormLayout;
    prominence_ = new QDoubleSpinBox(box);
    prominence_->setObjectName(QStringLiteral("prominence"));
    prominence_->setRange(0.01, 100000);
    prominence_->setValue(20);
    distance_ = new QSpinBox(box);
    distance_->setObjectName(QStringLiteral("distance"));
    distance_->setRange(1, 1000);
    distance_->setValue(5);
    form->addRow(QStringLiteral("Prominence at least"), prominence_);
    form->addRow(QStringLiteral("Columns apart at least"), distance_);
    layout->addLayout(form);
    peakTable_ = new QTableWidget(0, 3, box);
    peakTable_->setObjectName(QStringLiteral("peakTable"));
    peakTable_->verticalHeader()->hide();
    peakTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    peakTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peakTable_->setMinimumHeight(120);
    layout->addWidget(peakTable_);
    auto *copy = new QPushButton(QStringLiteral("Copy table"), box);
    copy->setObjectName(QStringLiteral("copyPeaks"));
    layout->addWidget(copy);
    connect(copy, &QPushButton::clicked, this, &ProfileWindow::copyPeaks);
    connect(prominence_, &QDoubleSpinBox::valueChanged, this, [this] {
        saveSettings();
        scheduleRefresh();
    });
    connect(distance_, &QSpinBox::valueChanged, this, [this] {
        saveSettings();
        scheduleRefresh();
    });
    return box;
}

void ProfileWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *csv = file->addAction(QStringLiteral("Export profile as CSV…"), this, &ProfileWindow::chooseCsv);
    csv->setObjectName(QStringLiteral("exportCsv"));
    csv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction *image = file->addAction(QStringLiteral("Save plot as PNG or SVG…"), this, &ProfileWindow::choosePlotFile);
    image->setObjectName(QStringLiteral("savePlot"));
    image->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    file->addAction(QStringLiteral("Close"), this, &QWidget::close)->setShortcut(QKeySequence::Close);

    QMenu *measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    QAction *calibrate = measure->addAction(QStringLiteral("Calibrate wavelength…"), this, &ProfileWindow::calibrate);
    calibrate->setObjectName(QStringLiteral("calibrate"));
    calibrate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    measure->addAction(QStringLiteral("Capture dark"), this, &ProfileWindow::captureDark)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    measure->addAction(QStringLiteral("Capture reference"), this, &ProfileWindow::captureReference)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    measure->addAction(QStringLiteral("Clear dark"), this, &ProfileWindow::clearDark);
    measure->addAction(QStringLiteral("Clear reference"), this, &ProfileWindow::clearReference);
    measure->addSeparator();
    QAction *freeze = measure->addAction(QStringLiteral("Freeze"));
    freeze->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(freeze, &QAction::triggered, freeze_, &QCheckBox::toggle);
    measure->addAction(QStringLiteral("Reset peak hold and averages"), this, [this] {
        for (auto &m : measurements_)
            m.restart();
        waterfall_.clear();
    });

    QMenu *camera = menuBar()->addMenu(QStringLiteral("&Camera"));
    QAction *automatics = camera->addAction(QStringLiteral("Automatic exposure, gain and white balance off"), this,
                                            &ProfileWindow::turnAutomaticsOff);
    automatics->setObjectName(QStringLiteral("automaticsOff"));
}

profile::ProfileRegion ProfileWindow::region() const
{
    return region_;
}

void ProfileWindow::setRegion(const profile::ProfileRegion &region)
{
    loading_ = true;
    row_->setValue(region.row);
    band_->setValue(region.band);
    firstColumn_->setValue(region.firstColumn);
    lastColumn_->setValue(region.lastColumn);
    tilt_->setValue(region.tilt);
    loading_ = false;
    regionEdited();
}

ChannelChoice ProfileWindow::channelChoice() const
{
    return static_cast<ChannelChoice>(channel_->currentIndex());
}

void ProfileWindow::setChannelChoice(ChannelChoice choice)
{
    channel_->setCurrentIndex(static_cast<int>(choice));
}

measure::ProcessingOptions ProfileWindow::processing() const
{
    measure::ProcessingOptions options;
    options.meanCount = meanCount_->value();
    options.smoothing = smoothing_->value();
    options.peakHold = peakHold_->isChecked();
    options.freeze = freeze_->isChecked();
    options.subtractDark = subtractDark_->isChecked();
    options.result = static_cast<ResultKind>(result_->currentIndex());
    return options;
}

void ProfileWindow::setProcessing(const measure::ProcessingOptions &options)
{
    loading_ = true;
    meanCount_->setValue(options.meanCount);
    smoothing_->setValue(options.smoothing);
    peakHold_->setChecked(options.peakHold);
    freeze_->setChecked(options.freeze);
    subtractDark_->setChecked(options.subtractDark);
    result_->setCurrentIndex(static_cast<int>(options.result));
    loading_ = false;
    processingEdited();
}

int ProfileWindow::traceCount() const
{
    return channelChoice() == ChannelChoice::RedGreenBlue ? 3 : 1;
}

Channel ProfileWindow::traceChannel(int trace) const
{
    if (channelChoice() == ChannelChoice::RedGreenBlue)
        return static_cast<Channel>(trace);
    return static_cast<Channel>(channel_->currentIndex());
}

const measure::MeasuredProfile &ProfileWindow::measured(int trace) const
{
    return measurements_[static_cast<std::size_t>(trace)].last();
}

void ProfileWindow::regionEdited()
{
    if (loading_)
        return;
    profile::ProfileRegion region;
    region.row = row_->value();
    region.band = band_->value();
    region.firstColumn = firstColumn_->value();
    region.lastColumn = std::max(firstColumn_->value(), lastColumn_->value());
    region.tilt = tilt_->value();
    region.channel = traceChannel(0);
    if (region == region_ && channelChoice() == choice_)
        return;
    choice_ = channelChoice();
    const bool sameColumns = region.firstColumn == region_.firstColumn && region.lastColumn == region_.lastColumn;
    region_ = region;
    // Captures and averages of other pixels mean nothing for these.
    for (auto &m : measurements_) {
        m.restart();
        m.dark().clear();
        m.reference().clear();
    }
    if (!sameColumns)
        plot_->followData();
    waterfall_.clear();
    frameView_->setRegion(region_);
    updateCaptureLabels();
    saveSettings();
    if (!frameView_->frame().isNull())
        showFrame(frameView_->frame());
}

void ProfileWindow::processingEdited()
{
    if (loading_)
        return;
    const measure::ProcessingOptions options = processing();
    for (auto &m : measurements_)
        m.setOptions(options);
    saveSettings();
    scheduleRefresh();
}

void ProfileWindow::frameSizeChanged(QSize size)
{
    frameSize_ = size;
    calibratedDevice_ = source_->deviceName();
    QSettings settings(settingsFile_, QSettings::IniFormat);
    const measure::CalibrationStore store(settings);
    calibration_ = store.load(calibratedDevice_, frameSize_);
    plot_->followData();
}

void ProfileWindow::setCalibration(const std::optional<measure::Calibration> &calibration)
{
    calibration_ = calibration;
    if (!frameSize_.isEmpty()) {
        QSettings settings(settingsFile_, QSettings::IniFormat);
        measure::CalibrationStore store(settings);
        if (calibration_)
            store.save(calibratedDevice_, frameSize_, *calibration_);
        else
            store.remove(calibratedDevice_, frameSize_);
    }
    plot_->followData();
    scheduleRefresh();
}

void ProfileWindow::showFrame(const QImage &frame)
{
    // A closed window waiting for its deletion has nothing to show.
    if (frame.isNull() || !isVisible())
        return; // the window holds what it has
    if (frame.size() != frameSize_)
        frameSizeChanged(frame.size());
    frameView_->setFrame(frame);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int t = 0; t < traceCount(); ++t) {
        profile::ProfileRegion region = region_;
        region.channel = traceChannel(t);
        measurements_[static_cast<std::size_t>(t)].add(measure::toProfile(profile::sampleProfile(frame, region)), now);
    }
    clipped_ = clippedInBand(frame, region_, traceCount() > 1);
    if (!processing().freeze)
        waterfall_.add(measured(0).result);
    updateCaptureLabels();
    scheduleRefresh();
}

void ProfileWindow::scheduleRefresh()
{
    dirty_ = true;
    if (refreshTimer_.isActive())
        return;
    const qint64 waited = sinceRefresh_.elapsed();
    refreshTimer_.start(waited >= refreshMs ? 0 : static_cast<int>(refreshMs - waited));
}

void ProfileWindow::refreshNow()
{
    refreshTimer_.stop();
    refresh();
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

void ProfileWindow::refresh()
{
    sinceRefresh_.restart();
    if (!dirty_)
        return;
    dirty_ = false;
    const measure::MeasuredProfile &first = measured(0);
    const std::size_t columns = first.result.size();
    std::vector<double> keys(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        const double column = region_.firstColumn + static_cast<double>(i);
        keys[i] = calibration_ ? calibration_->wavelengthAt(column) : column;
    }
    std::vector<Trace> traces;
    for (int t = 0; t < traceCount(); ++t)
        traces.push_back({QString::fromUtf8(channelLabels[static_cast<int>(traceChannel(t))]),
                          traceColour(traceChannel(t)), measured(t).result});

    peaks_ = measure::findPeaks(first.result, {prominence_->value(), distance_->value()});
    // The table, the labels and the calibration speak in frame columns; the
    // plot places a label by its index into the keys.
    std::vector<measure::Peak> plotted = peaks_;
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        peaks_[i].position += region_.firstColumn;
        peaks_[i].column += region_.firstColumn;
        plotted[i].position = peaks_[i].position;
    }
    const auto label = [this](const measure::Peak &peak) {
        return calibration_ ? QString::number(calibration_->wavelengthAt(peak.position), 'f', 2)
                            : QString::number(peak.position, 'f', 2);
    };

    const ResultKind kind = measurements_[0].resultKind();
    switch (kind) {
    case ResultKind::Signal:
        // A little below 0, so a black column is not hidden under the axis
        // line, and further once a dark is taken away.
        plot_->setValueRange(first.dark.empty() ? -5.0 : -20.0, 262);
        break;
    case ResultKind::Transmittance:
        plot_->setValueRange(-3, 120);
        break;
    case ResultKind::Absorbance:
        plot_->setValueRange(0, 0); // fit the data
        break;
    }
    plot_->setAxisLabels(calibration_ ? QStringLiteral("wavelength (nm)") : QStringLiteral("column"),
                         QString::fromUtf8(resultLabels[static_cast<int>(kind)]));
    plot_->showProfile(keys, traces, clipped_, plotted, label);

    clippedLabel_->setText(clipped_.empty() ? QStringLiteral("no column clipped")
                                            : QStringLiteral("%1 clipped").arg(clipped_.size()));
    clippedLabel_->setStyleSheet(clipped_.empty() ? QString() : QStringLiteral("color: #c0008a; font-weight: bold"));
    calibrationLabel_->setText(calibration_ ? calibration_->formula() : QStringLiteral("uncalibrated"));

    peakTable_->setHorizontalHeaderLabels({calibration_ ? QStringLiteral("Wavelength (nm)") : QStringLiteral("Column"),
                                           QStringLiteral("Value"), QStringLiteral("Prominence")});
    peakTable_->setRowCount(static_cast<int>(peaks_.size()));
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        const int r = static_cast<int>(i);
        const auto set = [&](int c, const QString &text) {
            if (auto *item = peakTable_->item(r, c))
                item->setText(text);
            else
                peakTable_->setItem(r, c, new QTableWidgetItem(text));
        };
        set(0, label(peaks_[i]));
        set(1, valueText(peaks_[i].value));
        set(2, valueText(peaks_[i].prominence));
    }

    switch (kind) {
    case ResultKind::Signal:
        waterfall_.setLevels(0, 255);
        break;
    case ResultKind::Transmittance:
        waterfall_.setLevels(0, 100);
        break;
    case ResultKind::Absorbance:
        waterfall_.setLevels(0, 2);
        break;
    }
    // Columns of the waterfall under the same columns of the plot.
    waterfallView_->setSpan(plot_->axisRect()->left(), plot_->axisRect()->right());
    waterfallView_->update();
}

void ProfileWindow::updateCaptureLabels()
{
    darkLabel_->setText(captureText("Dark", measurements_[0].dark()));
    referenceLabel_->setText(captureText("Reference", measurements_[0].reference()));
}

void ProfileWindow::captureDark()
{
    for (auto &m : measurements_)
        m.dark().start(captureFrames_->value());
    updateCaptureLabels();
}

void ProfileWindow::captureReference()
{
    for (auto &m : measurements_)
        m.reference().start(captureFrames_->value());
    updateCaptureLabels();
}

void ProfileWindow::clearDark()
{
    for (auto &m : measurements_)
        m.dark().clear();
    updateCaptureLabels();
}

void ProfileWindow::clearReference()
{
    for (auto &m : measurements_)
        m.reference().clear();
    updateCaptureLabels();
}

void ProfileWindow::showReadout(double key, double value)
{
    const measure::Profile &values = measured(0).result;
    if (values.empty())
        return;
    // The nearest column to the pointer, found through the keys the plot uses.
    std::size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double column = region_.firstColumn + static_cast<double>(i);
        const double k = calibration_ ? calibration_->wavelengthAt(column) : column;
        if (std::abs(k - key) < bestDistance) {
            bestDistance = std::abs(k - key);
            best = i;
        }
    }
    const int column = region_.firstColumn + static_cast<int>(best);
    QString text = QStringLiteral("column %1").arg(column);
    if (calibration_)
        text += QStringLiteral(" (%1 nm)").arg(calibration_->wavelengthAt(column), 0, 'f', 2);
    for (int t = 0; t < traceCount(); ++t)
        text += QStringLiteral("   %1 %2")
                    .arg(traceCount() > 1 ? profile::channelName(traceChannel(t)) : QStringLiteral("value"),
                         valueText(measured(t).result[best]));
    text += QStringLiteral("   pointer at %1").arg(value, 0, 'f', 1);
    readout_->setText(text);
}

std::string ProfileWindow::metadata() const
{
    // The lines `dunel profile` starts with, less its header of columns, then
    // what only this window adds.
    profile::StreamDescription description;
    description.deviceName = source_->deviceName();
    description.devicePath = source_->devicePath();
    description.format = source_->formatText();
    description.region = region_;
    description.region.channel = traceChannel(0);
    std::string out = profile::streamHeader(profile::OutputFormat::Csv, description);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    out.erase(out.rfind('\n') + 1);

    const auto line = [&out](const char *key, const QString &value) {
        QString clean = value;
        for (QChar &c : clean)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
        out += "# " + std::string(key) + ": " + clean.toStdString() + "\n";
    };
    if (traceCount() > 1) {
        QStringList channels;
        for (int t = 0; t < traceCount(); ++t)
            channels << profile::channelName(traceChannel(t));
        line("channels", channels.join(QLatin1Char(' ')));
    }
    line("tilt", QString::number(region_.tilt));
    const measure::ProcessingOptions o = processing();
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    line("processing", QStringLiteral("mean of %1, smoothing %2, peak hold %3, freeze %4, dark %5")
                           .arg(o.meanCount)
                           .arg(o.smoothing)
                           .arg(onOff(o.peakHold), onOff(o.freeze),
                                o.subtractDark ? QStringLiteral("subtracted") : QStringLiteral("not subtracted")));
    const auto taken = [](const measure::AveragedCapture &c) {
        return c.ready() ? QStringLiteral("%1 frames at %2").arg(c.frames()).arg(c.taken().toString(Qt::ISODateWithMs))
                         : QStringLiteral("none");
    };
    line("dark", taken(measurements_[0].dark()));
    line("reference", taken(measurements_[0].reference()));
    line("result", QString::fromUtf8(resultLabels[static_cast<int>(measurements_[0].resultKind())]));
    line("saved", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    return out;
}

bool ProfileWindow::exportCsv(const QString &fileName)
{
    std::vector<ExportedChannel> channels;
    for (int t = 0; t < traceCount(); ++t)
        channels.push_back({profile::channelName(traceChannel(t)), measured(t)});
    const std::string text = profileCsv(metadata(), region_.firstColumn, calibration_, channels);
    // Written aside and renamed: a failure leaves no half file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        emit failed(QStringLiteral("Could not save the profile to %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool ProfileWindow::savePlot(const QString &fileName)
{
    refreshNow();
    const bool svg = fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    // Both writers write in place; a temporary name beside it keeps a
    // failure from leaving half a picture under the chosen name.
    const QString temporary = fileName + QStringLiteral(".part");
    const bool written = svg ? plot_->saveSvg(temporary, plot_->width(), plot_->height())
                             : plot_->savePng(temporary, plot_->width(), plot_->height());
    if (written) {
        QFile::remove(fileName);
        if (QFile::rename(temporary, fileName))
            return true;
    }
    QFile::remove(temporary);
    emit failed(QStringLiteral("Could not save the plot to %1.").arg(fileName));
    return false;
}

QString ProfileWindow::peakTableText() const
{
    QString text = calibration_ ? QStringLiteral("wavelength_nm\tcolumn\tvalue\tprominence\n")
                                : QStringLiteral("column\tvalue\tprominence\n");
    for (const measure::Peak &peak : peaks_) {
        if (calibration_)
            text += QString::number(calibration_->wavelengthAt(peak.position), 'f', 3) + QLatin1Char('\t');
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(QString::number(peak.position, 'f', 3), QString::number(peak.value, 'f', 3),
                         QString::number(peak.prominence, 'f', 3));
    }
    return text;
}

void ProfileWindow::copyPeaks()
{
    QGuiApplication::clipboard()->setText(peakTableText());
}

void ProfileWindow::chooseCsv()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Export profile"),
                                                      QDir::home().filePath(QStringLiteral("profile.csv")),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!name.isEmpty())
        exportCsv(name);
}

void ProfileWindow::choosePlotFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save plot"),
                                                      QDir::home().filePath(QStringLiteral("profile.png")),
                                                      QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg)"));
    if (!name.isEmpty())
        savePlot(name);
}

void ProfileWindow::calibrate()
{
    refreshNow();
    if (frameSize_.isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Start the cycle first: a calibration belongs to a device and a frame "
                                                "size, known once a frame has come."));
        return;
    }
    CalibrationDialog dialog(peaks_, calibration_, this);
    if (dialog.exec() == QDialog::Accepted)
        setCalibration(dialog.calibration());
}

void ProfileWindow::turnAutomaticsOff()
{
    std::vector<ControlChange> changes;
    try {
        const auto device = source_->openControls();
        changes = profile_window::turnAutomaticsOff(*device);
    } catch (const capture::CaptureError &e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    QString text;
    if (changes.empty())
        text = QStringLiteral("%1 has no automatic exposure, gain or white balance.").arg(source_->deviceName());
    for (const ControlChange &c : changes) {
        text += c.changed ? QStringLiteral("%1: %2 → %3").arg(c.name, c.before, c.after)
                          : QStringLiteral("%1: %2 (unchanged)").arg(c.name, c.after);
        if (!c.error.isEmpty())
            text += QStringLiteral(" — refused: %1").arg(c.error);
        text += QLatin1Char('\n');
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Camera settings"), text.trimmed(),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("automaticsReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ProfileWindow::loadSettings()
{
    QSettings s(settingsFile_, QSettings::IniFormat);
    loading_ = true;
    profile::ProfileRegion defaults;
    row_->setValue(s.value(QStringLiteral("region/row"), defaults.row).toInt());
    band_->setValue(s.value(QStringLiteral("region/band"), defaults.band).toInt());
    firstColumn_->setValue(s.value(QStringLiteral("region/firstColumn"), defaults.firstColumn).toInt());
    lastColumn_->setValue(s.value(QStringLiteral("region/lastColumn"), defaults.lastColumn).toInt());
    tilt_->setValue(s.value(QStringLiteral("region/tilt"), defaults.tilt).toDouble());
    channel_->setCurrentIndex(
        std::clamp(s.value(QStringLiteral("region/channel"), 0).toInt(), 0, static_cast<int>(std::size(channelLabels)) - 1));
    const measure::ProcessingOptions o;
    meanCount_->setValue(s.value(QStringLiteral("processing/meanCount"), o.meanCount).toInt());
    smoothing_->setValue(s.value(QStringLiteral("processing/smoothing"), o.smoothing).toDouble());
    peakHold_->setChecked(s.value(QStringLiteral("processing/peakHold"), o.peakHold).toBool());
    subtractDark_->setChecked(s.value(QStringLiteral("processing/subtractDark"), o.subtractDark).toBool());
    result_->setCurrentIndex(std::clamp(s.value(QStringLiteral("processing/result"), 0).toInt(), 0, 2));
    // Freeze is not restored: a window that opens frozen looks broken.
    captureFrames_->setValue(s.value(QStringLiteral("processing/captureFrames"), 10).toInt());
    waterfallDepth_->setValue(s.value(QStringLiteral("processing/waterfallDepth"), waterfall_.depth()).toInt());
    prominence_->setValue(s.value(QStringLiteral("peaks/prominence"), 20.0).toDouble());
    distance_->setValue(s.value(QStringLiteral("peaks/distance"), 5).toInt());
    loading_ = false;
    region_ = profile::ProfileRegion{};
    region_.row = -1; // differs from anything the boxes hold, so the next line takes them
    regionEdited();
    processingEdited();
}

void ProfileWindow::saveSettings() const
{
    if (loading_)
        return;
    QSettings s(settingsFile_, QSettings::IniFormat);
    s.setValue(QStringLiteral("region/row"), region_.row);
    s.setValue(QStringLiteral("region/band"), region_.band);
    s.setValue(QStringLiteral("region/firstColumn"), region_.firstColumn);
    s.setValue(QStringLiteral("region/lastColumn"), region_.lastColumn);
    s.setValue(QStringLiteral("region/tilt"), region_.tilt);
    s.setValue(QStringLiteral("region/channel"), channel_->currentIndex());
    const measure::ProcessingOptions o = processing();
    s.setValue(QStringLiteral("processing/meanCount"), o.meanCount);
    s.setValue(QStringLiteral("processing/smoothing"), o.smoothing);
    s.setValue(QStringLiteral("processing/peakHold"), o.peakHold);
    s.setValue(QStringLiteral("processing/subtractDark"), o.subtractDark);
    s.setValue(QStringLiteral("processing/result"), static_cast<int>(o.result));
    s.setValue(QStringLiteral("processing/captureFrames"), captureFrames_->value());
    s.setValue(QStringLiteral("processing/waterfallDepth"), waterfallDepth_->value());
    s.setValue(QStringLiteral("peaks/prominence"), prominence_->value());
    s.setValue(QStringLiteral("peaks/distance"), distance_->value());
}

void ProfileWindow::hideEvent(QHideEvent *event)
{
    // Closed, or gone with the main window: either way it hides first.
    QSettings(settingsFile_, QSettings::IniFormat).setValue(QStringLiteral("window/geometry"), saveGeometry());
    QMainWindow::hideEvent(event);
}

} // namespace dunel::profile_window
