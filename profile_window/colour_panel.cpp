/*
 * Turns a spectrum's colour metrics into text rows and a point in the diagram. showModel() checks
 * that the model can give a spectrum, computes the metrics and passes them to showMetrics(); when
 * a check fails, showUnavailable() blanks the rows and gives the reason in the notes label. Both
 * ways write every row, so no value of an earlier spectrum stays beside a newer one. Unchecking
 * the group hides its contents and drops the track.
 */
#include "profile_window/colour_panel.h"

#include "profile_window/chromaticity_view.h"
#include "profile_window/measured_spectrum.h"
#include "profile_window/profile_model.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dunel::profile_window {

namespace {

// Stands for a metric that has no value, and is each row's text before the first result.
const QString none = QStringLiteral("–");

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

ColourPanel::ColourPanel(QWidget *parent) : QGroupBox(QStringLiteral("Colour"), parent)
{
    setObjectName(QStringLiteral("colourPanel"));
    setCheckable(true);
    setChecked(false);
    setToolTip(QStringLiteral("The metrics of the first trace's result on the calibrated axis. Of camera counts they "
                              "tell the camera as much as the light: a measured instrument response makes them the "
                              "light's."));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    xy_ = value("colourXy");
    uv_ = value("colourUv");
    cct_ = value("colourCct");
    duv_ = value("colourDuv");
    ra_ = value("colourRa");
    special_ = value("colourSpecial");
    peak_ = value("colourPeak");
    fwhm_ = value("colourFwhm");
    dominant_ = value("colourDominant");
    form->addRow(QStringLiteral("x, y"), xy_);
    form->addRow(QStringLiteral("u′, v′"), uv_);
    form->addRow(QStringLiteral("CCT"), cct_);
    form->addRow(QStringLiteral("Duv"), duv_);
    form->addRow(QStringLiteral("CRI Ra"), ra_);
    form->addRow(QStringLiteral("R9 … R14"), special_);
    form->addRow(QStringLiteral("Peak"), peak_);
    form->addRow(QStringLiteral("FWHM"), fwhm_);
    form->addRow(QStringLiteral("Dominant"), dominant_);
    layout->addLayout(form);
    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("colourNotes"));
    notes_->setWordWrap(true);
    layout->addWidget(notes_);
    view_ = new ChromaticityView(this);
    layout->addWidget(view_, 1);
    // Unchecked, the contents are hidden as well as disabled.
    connect(this, &QGroupBox::toggled, this, [this](bool on) {
        // The captions that the form layout made are direct children of the group as well, so they
        // are hidden with the values. The search stops at direct children, leaving the insides of
        // the diagram to follow their parent.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setVisible(on);
        // Dropping the track keeps points from before the pause from being joined to those
        // measured after it.
        if (!on)
            view_->clearTrack();
    });
    // setChecked(false) ran before the connection was made, so the handler has not hidden anything
    // yet; this loop does it for the initial state.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setVisible(false);
}

// The object name lets the label be found from outside the class, and selectable text lets the
// user copy a value.
QLabel *ColourPanel::value(const char *name)
{
    auto *label = new QLabel(none, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Each metric is optional by itself, so one row may show a dash while others have numbers. CCT and
// Duv come from the same optional and appear or vanish together.
void ColourPanel::showMetrics(const colour::ColourMetrics &m)
{
    xy_->setText(m.xy ? fixed(m.xy->x, 4) + QStringLiteral(", ") + fixed(m.xy->y, 4) : none);
    uv_->setText(m.uvPrime ? fixed(m.uvPrime->u, 4) + QStringLiteral(", ") + fixed(m.uvPrime->v, 4) : none);
    cct_->setText(m.cct ? fixed(m.cct->kelvin, 0) + QStringLiteral(" K") : none);
    duv_->setText(m.cct ? fixed(m.cct->duv, 4) : none);
    ra_->setText(m.rendering ? fixed(m.rendering->ra, 1) : none);
    if (m.rendering) {
        QStringList special;
        // The indices start at zero, so index 8 is R9; the eight before it are left out of this
        // row.
        for (std::size_t i = 8; i < m.rendering->r.size(); ++i)
            special << fixed(m.rendering->r[i], 0);
        special_->setText(special.join(QLatin1Char(' ')));
    } else {
        special_->setText(none);
    }
    peak_->setText(m.peak ? fixed(m.peak->peakNm, 1) + QStringLiteral(" nm (centroid ") + fixed(m.peak->centroidNm, 1)
                                + QStringLiteral(")")
                          : none);
    // A peak can be there without a width, so both optionals are tested before the width is read.
    fwhm_->setText(m.peak && m.peak->fwhmNm ? fixed(*m.peak->fwhmNm, 1) + QStringLiteral(" nm") : none);
    dominant_->setText(m.dominant ? fixed(m.dominant->nm, 1) + QStringLiteral(" nm")
                                        + (m.dominant->complementary ? QStringLiteral(" (complementary)") : QString())
                                        + QStringLiteral(", purity ") + fixed(m.dominant->purity, 2)
                                  : none);
    QStringList notes;
    for (const auto &note : m.notes)
        notes << QString::fromStdString(note);
    notes_->setText(notes.join(QLatin1Char('\n')));
    // Without x, y the marker is removed, but the track stays.
    view_->showPoint(m.xy ? std::optional<QPointF>(QPointF(m.xy->x, m.xy->y)) : std::nullopt);
}

// The checks run in order and the first that fails gives the message, so a missing calibration is
// reported before a wrong kind of result. Only trace 0 is used, however many are shown. The work
// is done whether or not the group is checked.
void ColourPanel::showModel(const ProfileModel &model)
{
    if (!model.calibration()) {
        showUnavailable(QStringLiteral("Colour needs a wavelength calibration (Measure → Calibrate wavelength…)."));
        return;
    }
    if (model.resultKind() != measure::ResultKind::Signal) {
        showUnavailable(QStringLiteral("Colour is of a light's signal, not of a transmittance or absorbance."));
        return;
    }
    const MeasuredSpectrum measured = measuredSpectrum(model.keys(), model.measured(0).result);
    if (!measured.spectrum) {
        showUnavailable(QString::fromStdString("No spectrum: " + measured.why + "."));
        return;
    }
    showMetrics(colour::colourMetrics(*measured.spectrum));
}

// The track is kept here, so a short gap in the measurements does not wipe the recent points;
// clearTrack() is what empties it.
void ColourPanel::showUnavailable(const QString &why)
{
    for (QLabel *label : {xy_, uv_, cct_, duv_, ra_, special_, peak_, fwhm_, dominant_})
        label->setText(none);
    notes_->setText(why);
    view_->showPoint(std::nullopt);
}

} // namespace dunel::profile_window
