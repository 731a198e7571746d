/*
 * Builds the radiometry controls and translates between their states and the values the rest of
 * the window works with. A user's change goes out as edited() or lampEdited() without data, and
 * the listener reads the getters; the availability setters work the other way, disabling choices
 * and giving the reason. Combo box indexes are cast straight to enums, so the order of the entries
 * matters. The wanted unit is held apart from the one shown, which lets a forced fallback be
 * undone later.
 */
#include "profile_window/radiometry_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace dunel::profile_window {

RadiometryPanel::RadiometryPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Radiometry"), parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    units_ = new QComboBox(this);
    units_->setObjectName(QStringLiteral("units"));
    // The entries must stay in the order of radiometry::Units, because units() and setUnits() cast
    // between index and enum.
    units_->addItems({QStringLiteral("counts"), QStringLiteral("linear"), QStringLiteral("relative irradiance")});
    form->addRow(QStringLiteral("Units"), units_);

    curve_ = new QComboBox(this);
    curve_->setObjectName(QStringLiteral("toneCurve"));
    // Same order as CurveChoice. choices() also hands out this index as a plain number, so
    // reordering the entries would change what a kept choice means.
    curve_->addItems({QStringLiteral("sRGB"), QStringLiteral("linear"), QStringLiteral("power"),
                      QStringLiteral("measured (stored)")});
    gamma_ = new QDoubleSpinBox(this);
    gamma_->setObjectName(QStringLiteral("gamma"));
    gamma_->setRange(0.2, 5);
    gamma_->setSingleStep(0.1);
    gamma_->setValue(2.2);
    // The box starts on its first entry, sRGB, which takes no gamma.
    gamma_->setEnabled(false);
    auto *curveRow = new QHBoxLayout;
    curveRow->addWidget(curve_, 1);
    curveRow->addWidget(gamma_);
    form->addRow(QStringLiteral("Tone curve"), curveRow);

    hdr_ = new QCheckBox(QStringLiteral("HDR"), this);
    hdr_->setObjectName(QStringLiteral("hdr"));
    hdrCount_ = new QSpinBox(this);
    hdrCount_->setObjectName(QStringLiteral("hdrCount"));
    // The ranges also bound what setChoices() puts in: a kept count of 1 comes back as 2.
    hdrCount_->setRange(2, radiometry::mostBracketExposures);
    hdrCount_->setValue(4);
    hdrCount_->setSuffix(QStringLiteral(" exposures"));
    hdrRatio_ = new QDoubleSpinBox(this);
    hdrRatio_->setObjectName(QStringLiteral("hdrRatio"));
    hdrRatio_->setRange(1.5, radiometry::highestBracketRatio);
    hdrRatio_->setValue(4);
    hdrRatio_->setPrefix(QStringLiteral("×"));
    auto *hdrRow = new QHBoxLayout;
    hdrRow->addWidget(hdr_);
    hdrRow->addWidget(hdrCount_);
    hdrRow->addWidget(hdrRatio_);
    layout->addLayout(hdrRow);

    lamp_ = new QComboBox(this);
    lamp_->setObjectName(QStringLiteral("lamp"));
    // Editable, so that a temperature not in the list, such as blackbody:3000, or a file's path
    // can stand as the text. The text is not checked here.
    lamp_->setEditable(true);
    lamp_->addItems({QStringLiteral("blackbody:2856"), QStringLiteral("a")});
    lamp_->setToolTip(QStringLiteral("blackbody:K (a halogen or tungsten lamp at K kelvin), a (CIE illuminant A), "
                                     "or a spectrum file"));
    auto *file = new QPushButton(QStringLiteral("File…"), this);
    auto *lampRow = new QHBoxLayout;
    lampRow->addWidget(lamp_, 1);
    lampRow->addWidget(file);
    auto *responseForm = new QFormLayout;
    responseForm->addRow(QStringLiteral("Lamp"), lampRow);
    responseFrames_ = new QSpinBox(this);
    responseFrames_->setObjectName(QStringLiteral("responseFrames"));
    responseFrames_->setRange(1, 1000);
    responseFrames_->setValue(20);
    responseForm->addRow(QStringLiteral("Average over frames"), responseFrames_);
    layout->addLayout(responseForm);

    measureResponse_ = new QPushButton(QStringLiteral("Measure response"), this);
    measureResponse_->setObjectName(QStringLiteral("measureResponse"));
    measureToneCurve_ = new QPushButton(QStringLiteral("Measure tone curve…"), this);
    measureToneCurve_->setObjectName(QStringLiteral("measureToneCurve"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(measureResponse_);
    buttons->addWidget(measureToneCurve_);
    layout->addLayout(buttons);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("radiometryState"));
    state_->setWordWrap(true);
    layout->addWidget(state_);

    // Inside this constructor the lambda's name hides the signal's, hence this->edited() wherever
    // the signal is meant.
    const auto edited = [this] { emit this->edited(); };
    // The wanted unit is recorded before the signal goes out, so a listener that calls choices()
    // already gets the new one. A setUnits() call that changes the entry with signals unblocked
    // passes through here too and counts as a choice.
    connect(units_, &QComboBox::currentIndexChanged, this, [this] {
        wantedUnits_ = units();
        emit this->edited();
    });
    connect(curve_, &QComboBox::currentIndexChanged, this, [this] {
        gamma_->setEnabled(curveChoice() == CurveChoice::Power);
        emit this->edited();
    });
    connect(gamma_, &QDoubleSpinBox::valueChanged, this, edited);
    connect(hdr_, &QCheckBox::toggled, this, edited);
    connect(hdrCount_, &QSpinBox::valueChanged, this, edited);
    connect(hdrRatio_, &QDoubleSpinBox::valueChanged, this, edited);
    connect(lamp_, &QComboBox::currentTextChanged, this, &RadiometryPanel::lampEdited);
    connect(responseFrames_, &QSpinBox::valueChanged, this, &RadiometryPanel::lampEdited);
    connect(measureResponse_, &QPushButton::clicked, this, &RadiometryPanel::measureResponse);
    connect(measureToneCurve_, &QPushButton::clicked, this, &RadiometryPanel::measureToneCurve);
    connect(file, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Lamp spectrum"));
        // Cancelling gives an empty name and keeps the lamp. A chosen path becomes the box's text
        // and is announced through lampEdited(), just like typed text.
        if (!name.isEmpty())
            lamp_->setCurrentText(name);
    });
}

// The unit shown now, which during a fallback differs from wantedUnits_.
radiometry::Units RadiometryPanel::units() const
{
    return static_cast<radiometry::Units>(units_->currentIndex());
}

void RadiometryPanel::setUnits(radiometry::Units units)
{
    units_->setCurrentIndex(static_cast<int>(units));
}

// Takes wantedUnits_ rather than units(): if irradiance has fallen back to linear for the moment,
// irradiance is still what gets kept. The values are positional and must follow the field order of
// RadiometryChoices.
RadiometryChoices RadiometryPanel::choices() const
{
    return {wantedUnits_,     curve_->currentIndex(), gamma_->value(), hdr_->isChecked(), hdrCount_->value(),
            hdrRatio_->value(), lamp(),               responseFrames_->value()};
}

void RadiometryPanel::setChoices(const RadiometryChoices &choices)
{
    // The blockers last to the end of the function, so filling the boxes announces nothing. The
    // constructor's handlers do not run either, which is why wantedUnits_ and the gamma box's
    // enabled state are set by hand below.
    const QSignalBlocker blockers[] = {QSignalBlocker(units_),    QSignalBlocker(curve_),    QSignalBlocker(gamma_),
                                       QSignalBlocker(hdr_),      QSignalBlocker(hdrCount_), QSignalBlocker(hdrRatio_),
                                       QSignalBlocker(lamp_),     QSignalBlocker(responseFrames_)};
    units_->setCurrentIndex(static_cast<int>(choices.units));
    wantedUnits_ = choices.units;
    curve_->setCurrentIndex(choices.curve);
    gamma_->setValue(choices.gamma);
    gamma_->setEnabled(curveChoice() == CurveChoice::Power);
    hdr_->setChecked(choices.hdr);
    hdrCount_->setValue(choices.hdrCount);
    hdrRatio_->setValue(choices.hdrRatio);
    lamp_->setCurrentText(choices.lamp);
    responseFrames_->setValue(choices.responseFrames);
}

// QComboBox has no call to disable one entry, so this goes through the standard item model it uses
// by default. The current entry does not move when it is disabled; the callers see to that.
void RadiometryPanel::setItemAvailable(QComboBox *box, int index, const QString &why)
{
    auto *items = qobject_cast<QStandardItemModel *>(box->model());
    QStandardItem *item = items->item(index);
    item->setEnabled(why.isEmpty());
    item->setToolTip(why);
}

// With irradiance wanted and shown, a reason moves the box to linear while wantedUnits_ stays
// irradiance; a later call with an empty reason brings irradiance back. If linear goes too, report
// irradiance first: it falls to linear, and linear's own call then moves the box to counts. No
// edited() is sent, so the caller has to read units() afterwards.
void RadiometryPanel::setUnitsAvailable(radiometry::Units units, const QString &why)
{
    setItemAvailable(units_, static_cast<int>(units), why);
    // Falling back and coming back are no choice of the user's.
    const QSignalBlocker blocker(units_);
    if (!why.isEmpty() && this->units() == units)
        setUnits(units == radiometry::Units::RelativeIrradiance ? radiometry::Units::Linear : radiometry::Units::Counts);
    else if (why.isEmpty() && wantedUnits_ == units)
        setUnits(units);
}

RadiometryPanel::CurveChoice RadiometryPanel::curveChoice() const
{
    return static_cast<CurveChoice>(curve_->currentIndex());
}

// Measured leaves the switch together with sRGB and returns the sRGB curve, so check curveChoice()
// before using this result.
radiometry::ToneCurve RadiometryPanel::chosenCurve() const
{
    switch (curveChoice()) {
    case CurveChoice::Linear:
        return {radiometry::ToneCurve::Kind::Linear, 2.2, {}, {}};
    case CurveChoice::Power:
        return {radiometry::ToneCurve::Kind::Power, gamma_->value(), {}, {}};
    case CurveChoice::Srgb:
    case CurveChoice::Measured:
        break;
    }
    return {radiometry::ToneCurve::Kind::Srgb, 2.2, {}, {}};
}

void RadiometryPanel::setMeasuredCurveAvailable(const QString &why)
{
    setItemAvailable(curve_, static_cast<int>(CurveChoice::Measured), why);
    // Unlike the units, the measured choice is not remembered: the box stays on sRGB when the
    // curve becomes available again. Blocking the handler leaves the gamma box right, since it is
    // disabled for both entries.
    if (!why.isEmpty() && curveChoice() == CurveChoice::Measured) {
        const QSignalBlocker blocker(curve_);
        curve_->setCurrentIndex(static_cast<int>(CurveChoice::Srgb));
    }
}

bool RadiometryPanel::hdr() const
{
    // A disabled check box keeps its tick, so the tick alone would report HDR while it cannot be
    // used. choices() does store the bare tick, and HDR is on again once the box is enabled.
    return hdr_->isEnabled() && hdr_->isChecked();
}

radiometry::Bracket RadiometryPanel::bracket() const
{
    return {hdrCount_->value(), hdrRatio_->value()};
}

void RadiometryPanel::setHdrAvailable(const QString &why)
{
    // Measuring the tone curve is switched with the bracket's boxes, under the same reason;
    // measuring the response is not affected.
    for (QWidget *w : std::initializer_list<QWidget *>{hdr_, hdrCount_, hdrRatio_, measureToneCurve_}) {
        w->setEnabled(why.isEmpty());
        w->setToolTip(why);
    }
}

QString RadiometryPanel::lamp() const
{
    return lamp_->currentText().trimmed();
}

int RadiometryPanel::responseFrames() const
{
    return responseFrames_->value();
}

void RadiometryPanel::showState(const QString &text)
{
    state_->setText(text);
}

} // namespace dunel::profile_window
