/*
 * Draws a measured tone curve with the sweep behind it and offers to store it or cancel. The
 * constructor does nearly all the work: it plots the curve as code over linear signal, brings the
 * sweep's exposures to that signal axis with one factor, and puts the linearity in words below.
 * The dialog stores nothing itself; its caller learns the choice from the dialog's result.
 */
#include "profile_window/tone_curve_dialog.h"

#include <qcustomplot.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace dunel::profile_window {

QString ToneCurveDialog::linearityText(const radiometry::Linearity &linearity)
{
    // The deviations are fractions, turned to percent here: 0.0123 reads as 1.23 %.
    return QStringLiteral("Through this curve the sweep is proportional to the exposure within %1 % RMS "
                          "(worst %2 %, %3 points).")
        .arg(100 * linearity.rmsDeviation, 0, 'f', 2)
        .arg(100 * linearity.worstDeviation, 0, 'f', 2)
        .arg(linearity.points);
}

ToneCurveDialog::ToneCurveDialog(const acquisition::MeasuredToneCurve &measured, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("toneCurveDialog"));
    setWindowTitle(QStringLiteral("Measured tone curve"));
    auto *layout = new QVBoxLayout(this);
    plot_ = new QCustomPlot(this);
    plot_->setMinimumSize(480, 320);
    layout->addWidget(plot_, 1);

    // The curve: code against the linear signal it stands for (a fraction
    // of full scale), every whole code.
    QVector<double> signal, code;
    for (int c = 0; c <= 255; ++c) {
        signal << measured.curve.linearise(c);
        code << c;
    }
    // A QCPCurve joins its points in the order given, where a QCPGraph would sort them by signal.
    QCPCurve *curve = new QCPCurve(plot_->xAxis, plot_->yAxis);
    curve->setName(QStringLiteral("fitted curve"));
    curve->setData(signal, code);
    curve->setPen(QPen(QColor(0, 60, 230), 2));

    // The sweep's points on the same axis: exposure scaled as the fit
    // scales it (the first unclipped point's signal over its exposure).
    double scale = 0;
    // The factor puts one point exactly on the curve: a code whose signal is 0.03 at exposure 10
    // gives 0.003, and exposure 100 then lands at 0.3. Points with codes of 2 or less are passed
    // over. When no point qualifies, scale stays 0 and the sweep is not drawn.
    for (const auto &p : measured.sweep)
        if (!p.clipped && p.code > 2 && p.exposure > 0) {
            scale = measured.curve.linearise(p.code) / p.exposure;
            break;
        }
    QCPGraph *points = plot_->addGraph();
    points->setName(QStringLiteral("sweep (code at each exposure)"));
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QColor(220, 0, 0), 6));
    for (const auto &p : measured.sweep)
        if (!p.clipped && scale > 0)
            points->addData(p.exposure * scale, p.code);
    plot_->xAxis->setLabel(QStringLiteral("linear signal (fraction of full scale)"));
    plot_->yAxis->setLabel(QStringLiteral("code"));
    // Both ranges go a little past the full-scale values, 1 and 255, which keeps the topmost
    // points clear of the frame.
    plot_->xAxis->setRange(0, 1.02);
    plot_->yAxis->setRange(0, 260);
    plot_->legend->setVisible(true);
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);

    auto *text = new QLabel(QStringLiteral("Read at column %1 (%2). ")
                                .arg(measured.place.column)
                                .arg(profile::channelName(measured.place.channel))
                                + linearityText(measured.linearity),
                            this);
    text->setObjectName(QStringLiteral("linearity"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Store"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace dunel::profile_window
