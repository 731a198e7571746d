/*
 * Keeps the list of trends, measures them on the profiles handed in, and shows and saves their
 * history. New texts from the editor, the table or the caller pass through setTrends(), which
 * parses them, and rebuild() then starts the history, chart and table anew. add() only measures
 * and stores, while refresh() brings the latest values to the table and chart, so the two may be
 * called at different rates. trends_, the history's columns, the table's rows and the chart's
 * graphs share one order, and that index links them.
 */
#include "profile_window/trends_panel.h"

#include "output/profile_files.h"
#include "output/profile_lines.h"
#include "profile_window/trend_chart.h"
#include "trends/trend_values.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>

namespace dunel::profile_window {
namespace {

bool sameCalibration(const std::optional<measure::Calibration> &a, const std::optional<measure::Calibration> &b)
{
    // Once both sides agree on has_value(), an absent a means both are absent and equal, so the
    // coefficients are read only when both are there. They are compared exactly.
    return a.has_value() == b.has_value() && (!a || a->coefficients == b->coefficients);
}

} // namespace

// The chart is made a child of the panel's parent, not of the panel, so it can be placed outside
// the group box.
TrendsPanel::TrendsPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Trends"), parent)
    , chart_(new TrendChart(parent))
{
    auto *layout = new QVBoxLayout(this);
    auto *entry = new QHBoxLayout;
    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("trendText"));
    editor_->setPlaceholderText(QStringLiteral("peak:540-550"));
    editor_->setToolTip(QStringLiteral("<pre>%1</pre>").arg(trends::trendGrammar().toHtmlEscaped()));
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("addTrend"));
    entry->addWidget(editor_, 1);
    entry->addWidget(add);
    layout->addLayout(entry);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("trendProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #c0008a"));
    problem_->hide();
    layout->addWidget(problem_);
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("trendTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Trend"), QStringLiteral("Now")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    table_->setMinimumHeight(90);
    layout->addWidget(table_);
    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("removeTrend"));
    auto *save = new QPushButton(QStringLiteral("Save trends…"), this);
    save->setObjectName(QStringLiteral("saveTrends"));
    buttons->addWidget(remove);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &TrendsPanel::addFromEditor);
    connect(editor_, &QLineEdit::returnPressed, this, &TrendsPanel::addFromEditor);
    connect(remove, &QPushButton::clicked, this, &TrendsPanel::removeSelected);
    connect(save, &QPushButton::clicked, this, &TrendsPanel::saveRequested);
    // rebuild() sets items too, and filling_ keeps those changes from being taken for edits. Only
    // the row number is passed on, since the rebuild that follows an edit replaces the item that
    // sent the signal.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!filling_ && item->column() == 0)
            edited(item->row());
    });
}

bool TrendsPanel::setTrends(const QStringList &texts)
{
    // The texts are read into a list of their own, so one bad text leaves the trends and their
    // history untouched.
    std::vector<trends::Trend> read;
    for (const QString &text : texts) {
        const auto parsed = trends::parseTrend(text);
        if (!parsed.trend) {
            problem_->setText(parsed.error);
            problem_->show();
            return false;
        }
        read.push_back(*parsed.trend);
    }
    problem_->hide();
    // changed() is left to the methods that act for the user, so a list set from outside sends no
    // signal.
    trends_ = std::move(read);
    rebuild();
    return true;
}

QStringList TrendsPanel::texts() const
{
    QStringList texts;
    for (const auto &trend : trends_)
        texts << trend.text;
    return texts;
}

// Unlike in setTrends(), one unreadable text does not refuse the whole list: the rest are set, and
// each refused one comes back as a message.
QStringList TrendsPanel::restore(const QStringList &texts)
{
    QStringList kept;
    QStringList refused;
    for (const QString &text : texts) {
        const auto parsed = trends::parseTrend(text);
        if (!parsed.trend)
            refused << QStringLiteral("A trend kept from the last run is left out: %1").arg(parsed.error);
        else
            kept << parsed.trend->text;
    }
    setTrends(kept);
    return refused;
}

void TrendsPanel::addFromEditor()
{
    QStringList list = texts();
    list << editor_->text();
    // A refused text stays in the editor to be corrected, with the reason shown below it.
    if (setTrends(list)) {
        editor_->clear();
        emit changed();
    }
}

void TrendsPanel::removeSelected()
{
    const int row = table_->currentRow();
    // currentRow() is -1 when no row is current.
    if (row < 0 || row >= static_cast<int>(trends_.size()))
        return;
    trends_.erase(trends_.begin() + row);
    rebuild();
    emit changed();
}

void TrendsPanel::edited(int row)
{
    // The list starts from the texts in force, since trends_ has not taken the edit yet; only the
    // edited row is replaced.
    QStringList list = texts();
    list[row] = table_->item(row, 0)->text();
    if (setTrends(list))
        emit changed();
    else
        rebuild(); // back to the text that was there
}

// A new list starts a new history: the columns of the old one meant other
// trends.
void TrendsPanel::rebuild()
{
    history_.reset(trends_.size());
    newest_.clear();
    chart_->setTrends(trends_);
    filling_ = true;
    table_->setRowCount(static_cast<int>(trends_.size()));
    for (int row = 0; row < static_cast<int>(trends_.size()); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(trends_[static_cast<std::size_t>(row)].text));
        auto *now = new QTableWidgetItem(QStringLiteral("–"));
        // Only the trend's text in column 0 may be edited, and a double click here must not open
        // an editor.
        now->setFlags(now->flags() & ~Qt::ItemIsEditable);
        now->setForeground(TrendChart::traceColour(static_cast<std::size_t>(row)));
        table_->setItem(row, 1, now);
    }
    filling_ = false;
}

void TrendsPanel::add(const measure::MeasuredProfile &profile, bool subtractDark,
                      const std::optional<measure::Calibration> &calibration, int firstColumn, const QDateTime &time)
{
    if (trends_.empty() || profile.raw.empty())
        return;
    // The axis is rebuilt only when the calibration, the first column or the number of values has
    // changed; otherwise the one from the last profile serves again.
    if (!axis_ || axisSize_ != profile.raw.size() || axisFirstColumn_ != firstColumn
        || !sameCalibration(axisCalibration_, calibration)) {
        axis_ = calibration ? trends::TrendAxis::wavelengths(*calibration, firstColumn, profile.raw.size())
                            : trends::TrendAxis::columns(firstColumn, profile.raw.size());
        axisCalibration_ = calibration;
        axisFirstColumn_ = firstColumn;
        axisSize_ = profile.raw.size();
    }
    // A dark profile of another length cannot be subtracted value by value, so the raw profile is
    // then measured as it is.
    const bool darkHeld = subtractDark && profile.dark.size() == profile.raw.size();
    const measure::Profile signal = darkHeld ? measure::subtractDark(profile.raw, profile.dark) : profile.raw;
    const trends::AbsorbanceReference reference{profile.reference, profile.dark};
    newest_.clear();
    // Absorbance is taken from the raw profile with the reference and the dark passed beside it,
    // whatever subtractDark says; the other kinds read the signal.
    for (const auto &trend : trends_)
        newest_.push_back(trend.kind == trends::Trend::Kind::Absorbance
                              ? trends::trendValue(trend, *axis_, profile.raw, &reference)
                              : trends::trendValue(trend, *axis_, signal));
    // Seconds since 1970 with the milliseconds kept: 1500 ms becomes 1.5.
    history_.add(static_cast<double>(time.toMSecsSinceEpoch()) / 1000, newest_);
}

QString TrendsPanel::unit() const
{
    // Before the first profile there is no axis, and the answer is columns.
    return axis_ && axis_->inNanometres() ? QStringLiteral("nm") : QStringLiteral("columns");
}

void TrendsPanel::refresh()
{
    if (trends_.empty())
        return;
    for (std::size_t t = 0; t < trends_.size(); ++t) {
        const auto latest = history_.latest(t);
        if (auto *item = table_->item(static_cast<int>(t), 1))
            item->setText(latest ? QString::number(*latest, 'g', 7) : QStringLiteral("–"));
    }
    chart_->showHistory(history_);
}

std::string TrendsPanel::metadataLines() const
{
    std::string lines;
    if (!trends_.empty())
        lines += profile::csvMetadataLine("trend unit", unit());
    for (std::size_t t = 0; t < trends_.size(); ++t) {
        const auto latest = history_.latest(t);
        // 17 significant digits bring a double back exactly when read, where the table shows 7.
        // The joined name is a temporary that lives until the end of the statement, so its c_str()
        // stays valid for the call.
        lines += profile::csvMetadataLine(("trend " + trends_[t].text.toStdString()).c_str(),
                                          latest ? QString::number(*latest, 'g', 17) : QString());
    }
    return lines;
}

bool TrendsPanel::saveHistory(const QString &fileName, QString &error) const
{
    std::string text = metadataLines() + "time,trend,value\n";
    // The rows run trend by trend, not in time order across trends, so each row carries its
    // trend's text.
    for (std::size_t t = 0; t < trends_.size(); ++t)
        for (const auto &p : history_.points(t)) {
            // The stored seconds are a double, and duration_cast cuts them to the clock's own
            // tick.
            const auto when = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(p.seconds)));
            text += profile::utcTimestamp(when) + "," + trends_[t].text.toStdString() + ","
                    + QString::number(p.value, 'g', 17).toStdString() + "\n";
        }
    // The writer reports false unless the device took the whole text, so a short write is not
    // passed off as success.
    const auto problem = profile::saveThroughTemporary(fileName, [&text](QIODevice &device, QString &) {
        return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    });
    // error is written only on failure; after a success it holds what the caller put there.
    if (problem)
        error = *problem;
    return !problem;
}

} // namespace dunel::profile_window
