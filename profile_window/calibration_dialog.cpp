/*
 * Lets the user pair columns with wavelengths in a table and fits a calibration to the pairs. The
 * table holds the points: points() reads them back from the cells, and refit() turns them into
 * fit_, the residual cells, the message and the state of the save button. Adding, removing or
 * editing a point and changing the degree all end in refit(). An automatic proposal fills the same
 * table, while beforeProposal_ keeps what was there so that it can be refused. filling_ marks the
 * dialog's own cell changes, which must not start a fit.
 */
#include "profile_window/calibration_dialog.h"

#include "measure/lamp_lines.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dunel::profile_window {
namespace {

// Positions in the table, in the order of the header labels set in the constructor; the two must
// change together.
enum Column { ColumnColumn, WavelengthColumn, ResidualColumn };

QString number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

CalibrationDialog::CalibrationDialog(const std::vector<measure::Peak> &peaks,
                                     const std::optional<measure::Calibration> &current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("calibrationDialog"));
    setWindowTitle(QStringLiteral("Wavelength calibration"));

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("calibrationPoints"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Wavelength (nm)"),
                                       QStringLiteral("Residual (nm)")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->hide();

    peakChoice_ = new QComboBox(this);
    peakChoice_->setObjectName(QStringLiteral("peakChoice"));
    peakChoice_->setEditable(true); // a column can be typed as well as picked
    // addChosen() reads the text of an entry and not its data, so the number has to come first
    // with a space after it.
    for (const measure::Peak &peak : peaks)
        peakChoice_->addItem(QStringLiteral("%1  (value %2)").arg(number(peak.position, 2), number(peak.value, 1)),
                             peak.position);
    wavelengthChoice_ = new QComboBox(this);
    wavelengthChoice_->setObjectName(QStringLiteral("wavelengthChoice"));
    wavelengthChoice_->setEditable(true);
    for (const measure::LampLine &line : measure::fluorescentLampLines())
        wavelengthChoice_->addItem(QStringLiteral("%1  %2").arg(number(line.wavelength, 2), line.source),
                                   line.wavelength);
    auto *add = new QPushButton(QStringLiteral("Add point"), this);
    add->setObjectName(QStringLiteral("addPoint"));
    auto *remove = new QPushButton(QStringLiteral("Remove point"), this);
    degree_ = new QSpinBox(this);
    degree_->setObjectName(QStringLiteral("degree"));
    degree_->setRange(1, measure::maxCalibrationDegree);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("fitResult"));
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lampChoice_ = new QComboBox(this);
    lampChoice_->setObjectName(QStringLiteral("lampChoice"));
    // The label may differ from the lamp's name, so the name goes along as item data, which is
    // what the automatic calibration is given.
    for (const QString &lamp : wavelength::proposalLampNames())
        lampChoice_->addItem(lamp == QLatin1String("cfl") ? QStringLiteral("cfl (fluorescent lamp)") : lamp, lamp);
    automatic_ = new QPushButton(QStringLiteral("Calibrate automatically"), this);
    automatic_->setObjectName(QStringLiteral("calibrateAutomatically"));
    refuse_ = new QPushButton(QStringLiteral("Refuse proposal"), this);
    refuse_->setObjectName(QStringLiteral("refuseProposal"));
    // Enabled only while there is a proposal to take back; calibrateAutomatically() and
    // refuseProposal() switch it together with beforeProposal_.
    refuse_->setEnabled(false);
    proposal_ = new QLabel(this);
    proposal_->setObjectName(QStringLiteral("proposal"));
    proposal_->setWordWrap(true);
    proposal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Until a profile is given there is nothing to read the lines from.
    lampChoice_->setEnabled(false);
    automatic_->setEnabled(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    save_ = buttons->addButton(QStringLiteral("Use and save"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("saveCalibration"));
    auto *clear = buttons->addButton(QStringLiteral("Remove calibration"), QDialogButtonBox::DestructiveRole);

    auto *pick = new QFormLayout;
    pick->addRow(QStringLiteral("Peak at column"), peakChoice_);
    pick->addRow(QStringLiteral("Wavelength (nm)"), wavelengthChoice_);
    auto *row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("Degree"), this));
    row->addWidget(degree_);
    auto *automatic = new QHBoxLayout;
    automatic->addWidget(new QLabel(QStringLiteral("Lamp"), this));
    automatic->addWidget(lampChoice_);
    automatic->addWidget(automatic_);
    automatic->addWidget(refuse_);
    automatic->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(automatic);
    layout->addWidget(proposal_);
    layout->addLayout(pick);
    layout->addLayout(row);
    layout->addWidget(table_);
    layout->addWidget(result_);
    layout->addWidget(buttons);

    connect(automatic_, &QPushButton::clicked, this,
            [this] { calibrateAutomatically(lampChoice_->currentData().toString()); });
    connect(refuse_, &QPushButton::clicked, this, &CalibrationDialog::refuseProposal);
    connect(add, &QPushButton::clicked, this, &CalibrationDialog::addChosen);
    connect(remove, &QPushButton::clicked, this, &CalibrationDialog::removeSelected);
    connect(degree_, &QSpinBox::valueChanged, this, &CalibrationDialog::refit);
    // refit() writes the residual cells, which emits itemChanged again; without the check each fit
    // would start another.
    connect(table_, &QTableWidget::itemChanged, this, [this] {
        if (!filling_)
            refit();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button of the destructive role triggers neither accepted nor rejected, so it needs its own
    // connection. The dialog then ends accepted but without a fit, which tells removal apart from
    // Cancel; saving cannot look the same, as its button is enabled only while there is a fit.
    connect(clear, &QPushButton::clicked, this, [this] {
        fit_.reset();
        accept();
    });

    if (current) {
        for (const auto &p : current->points)
            addPoint(p.column, p.wavelength);
        setDegree(current->degree);
    }
    // Without a current calibration nothing has been fitted yet, and this call brings the message
    // and the save button in line with the empty table.
    refit();
    resize(480, 420);
}

// Only stores the profile and switches the automatic controls; points and any proposal already in
// the table stay. An empty profile or a frame width of zero turns the controls off again.
void CalibrationDialog::setLampProfile(const measure::Profile &profile, int firstColumn, int frameWidth)
{
    lampProfile_ = profile;
    firstColumn_ = firstColumn;
    frameWidth_ = frameWidth;
    const bool usable = !profile.empty() && frameWidth > 0;
    lampChoice_->setEnabled(usable);
    automatic_->setEnabled(usable);
}

bool CalibrationDialog::calibrateAutomatically(const QString &lamp)
{
    const auto proposal = wavelength::proposeCalibration(lampProfile_, firstColumn_, frameWidth_, lamp);
    if (!proposal.accepted()) {
        // The points, and any proposal in them before, stay as they were.
        proposal_->setText(QStringLiteral("Refused: %1.").arg(proposal.refusal));
        return false;
    }
    // Must come before setPoints(), which empties the table. Only the first of several proposals
    // in a row saves the state: with three own points, a proposal for one lamp and then one for
    // another, refusing still brings back the three points and their degree.
    if (!beforeProposal_)
        beforeProposal_ = std::make_pair(points(), degree_->value());
    setPoints(proposal.calibration->points, proposal.calibration->degree);
    shownProposal_ = proposal;
    QStringList lines;
    for (const auto &m : proposal.matched)
        lines << QStringLiteral("%1 %2").arg(m.emitter, number(m.nm, 2));
    proposal_->setText(QStringLiteral("Proposed from %1 lines of %2, RMS %3 nm: %4. Use it, edit it, or refuse it.")
                           .arg(proposal.matched.size())
                           .arg(proposal.lamp, number(proposal.rms, 3), lines.join(QStringLiteral(", "))));
    refuse_->setEnabled(true);
    emit proposed(proposal.matched);
    return true;
}

void CalibrationDialog::refuseProposal()
{
    if (!beforeProposal_)
        return;
    setPoints(beforeProposal_->first, beforeProposal_->second);
    beforeProposal_.reset();
    shownProposal_.reset();
    refuse_->setEnabled(false);
    proposal_->setText(QStringLiteral("Proposal refused; the points are as they were."));
    emit proposalWithdrawn();
}

// Gives the proposal only while the fit still rests on it: same degree, same number of points, and
// each point matching in order. Any real edit to the table makes the result nullopt, though
// shownProposal_ itself stays until it is refused or replaced.
std::optional<wavelength::CalibrationProposal> CalibrationDialog::usedProposal() const
{
    if (!shownProposal_ || !fit_ || fit_->degree != shownProposal_->calibration->degree)
        return std::nullopt;
    // The table holds the points as text to a thousandth.
    const auto &proposed = shownProposal_->calibration->points;
    const auto &used = fit_->points;
    const bool same = std::equal(proposed.begin(), proposed.end(), used.begin(), used.end(),
                                 [](const measure::CalibrationPoint &a, const measure::CalibrationPoint &b) {
                                     // Rounding to three decimals moves a number by at most
                                     // 0.0005, so 546.0746 shown as 546.075 still matches, while
                                     // an edit to 546.08 does not.
                                     return std::abs(a.column - b.column) <= 1e-3
                                            && std::abs(a.wavelength - b.wavelength) <= 1e-3;
                                 });
    return same ? shownProposal_ : std::nullopt;
}

QString CalibrationDialog::proposalText() const
{
    return proposal_->text();
}

// Replaces the whole table. Each addPoint() fits the points so far under the old degree, so the
// message and fit_ pass through interim states; only the fit in setDegree() at the end counts.
void CalibrationDialog::setPoints(const std::vector<measure::CalibrationPoint> &list, int degree)
{
    filling_ = true;
    table_->setRowCount(0);
    filling_ = false;
    for (const auto &p : list)
        addPoint(p.column, p.wavelength);
    setDegree(degree);
}

void CalibrationDialog::addPoint(double column, double wavelength)
{
    // Held up until the row is complete, as setting the first cell would otherwise start a fit on
    // a row that lacks the others. addPoint() lowers the flag itself, so a caller cannot keep it
    // raised across the call.
    filling_ = true;
    const int r = table_->rowCount();
    table_->insertRow(r);
    table_->setItem(r, ColumnColumn, new QTableWidgetItem(number(column, 3)));
    table_->setItem(r, WavelengthColumn, new QTableWidgetItem(number(wavelength, 3)));
    auto *residual = new QTableWidgetItem;
    // refit() computes this cell and overwrites it, so it is closed to typing; its other flags
    // stay.
    residual->setFlags(residual->flags() & ~Qt::ItemIsEditable);
    table_->setItem(r, ResidualColumn, residual);
    filling_ = false;
    // Linear until there are points enough for more: most gratings are close
    // to linear, and a curve through few points invents what it cannot see.
    refit();
}

void CalibrationDialog::setDegree(int degree)
{
    // The spin box limits the value to its range of 1 to maxCalibrationDegree, and it signals only
    // a real change. The refit() below covers the case where the degree was already set; after a
    // change it merely repeats the same fit.
    degree_->setValue(degree);
    refit();
}

QString CalibrationDialog::fitText() const
{
    return result_->text();
}

void CalibrationDialog::addChosen()
{
    // Both lists start each entry with its number, and a typed entry is one.
    const auto leadingNumber = [](const QComboBox *box, bool *ok) {
        // Cuts at the first space: "412.35  (value 87.0)" gives 412.35. Empty text or a decimal
        // comma such as "546,1" does not parse and leaves ok false.
        return box->currentText().trimmed().section(QLatin1Char(' '), 0, 0).toDouble(ok);
    };
    bool columnOk = false;
    bool wavelengthOk = false;
    const double column = leadingNumber(peakChoice_, &columnOk);
    const double wavelength = leadingNumber(wavelengthChoice_, &wavelengthOk);
    // The message takes the place of the fit text until the next refit(); the table, fit_ and the
    // save button stay as they were.
    if (!columnOk || !wavelengthOk) {
        result_->setText(QStringLiteral("Pick or type a column and a wavelength in nm."));
        return;
    }
    addPoint(column, wavelength);
}

void CalibrationDialog::removeSelected()
{
    // currentRow() is -1 when no cell is current, and then no row goes. Removing a row does not
    // emit itemChanged, so the fit has to be asked for here.
    const int r = table_->currentRow();
    if (r >= 0)
        table_->removeRow(r);
    refit();
}

// Yields one point per row, even for a row that cannot be read, so that an index in the list is
// also a table row. Cells reading "100" and "abc" give a column of 100 and a wavelength of
// noValue.
std::vector<measure::CalibrationPoint> CalibrationDialog::points() const
{
    std::vector<measure::CalibrationPoint> list;
    for (int r = 0; r < table_->rowCount(); ++r) {
        bool a = false;
        bool b = false;
        const double column = table_->item(r, ColumnColumn) ? table_->item(r, ColumnColumn)->text().toDouble(&a) : 0;
        const double wavelength =
            table_->item(r, WavelengthColumn) ? table_->item(r, WavelengthColumn)->text().toDouble(&b) : 0;
        list.push_back({a ? column : measure::noValue, b ? wavelength : measure::noValue});
    }
    return list;
}

// Brings everything that depends on the points up to date. When the fit fails, fit_ is empty,
// saving is disabled, the residual cells are cleared and the error takes the place of the formula.
void CalibrationDialog::refit()
{
    const auto list = points();
    const measure::CalibrationFit fit = fitCalibration(list, degree_->value());
    fit_ = fit.calibration;
    save_->setEnabled(fit_.has_value());
    filling_ = true;
    // Row r takes residual r, which relies on points() skipping no row and on the fit giving one
    // residual per point.
    for (int r = 0; r < table_->rowCount(); ++r)
        if (auto *item = table_->item(r, ResidualColumn))
            item->setText(fit_ ? number(fit_->residuals[static_cast<std::size_t>(r)], 3) : QString());
    filling_ = false;
    if (!fit_) {
        result_->setText(fit.error);
        return;
    }
    QString text = QStringLiteral("%1\nR² = %2").arg(fit_->formula(), QString::number(fit_->rSquared, 'f', 6));
    // Usable, but not silently: the warning stands where the fit is read.
    if (const auto warning = measure::poorFitWarning(*fit_))
        text += QStringLiteral("\n⚠ ") + *warning;
    result_->setText(text);
}

} // namespace dunel::profile_window
