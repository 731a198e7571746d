#pragma once

#include "measure/calibration.h"
#include "measure/measurement.h"
#include "trends/trend.h"
#include "trends/trend_axis.h"
#include "trends/trend_history.h"

#include <QDateTime>
#include <QGroupBox>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace dunel::profile_window {

class TrendChart;

// The trends the window follows: added, edited (a double click on one's
// text) and removed here, each with its newest value; their strip chart
// (chart(), which the window places under the plot); and the last hours of
// their values, saved as CSV on request.
//
// The trends read each profile as sampled, less the dark when one is held
// and taken off; absorbance reads it against the held reference and dark.
class TrendsPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TrendsPanel(QWidget *parent = nullptr);

    TrendChart *chart() const { return chart_; }
    const std::vector<trends::Trend> &trends() const { return trends_; }
    // Each replaces the list; false with the reason shown when one is bad.
    bool setTrends(const QStringList &texts);
    QStringList texts() const;
    // The list kept from an earlier run: the texts that read as trends are
    // followed, and each that does not (a hand-edited settings file) is
    // left out with one line why, returned.
    QStringList restore(const QStringList &texts);
    const trends::TrendHistory &history() const { return history_; }
    // Of the last profile add() took, one per trend; the axis they were
    // read on (none before the first profile).
    const std::vector<std::optional<double>> &newestValues() const { return newest_; }
    const std::optional<trends::TrendAxis> &axis() const { return axis_; }

    // One profile of the window, measured at time.
    void add(const measure::MeasuredProfile &profile, bool subtractDark,
             const std::optional<measure::Calibration> &calibration, int firstColumn, const QDateTime &time);
    // Shows what add() gathered (at the window's refresh).
    void refresh();
    // "# trend peak:540-550: 545.21 nm\n" per trend, its newest value, for
    // an export's metadata.
    std::string metadataLines() const;
    // The history as CSV: the metadata lines, then "time,trend,value"
    // lines, oldest first per trend. The failure in words, or nothing.
    bool saveHistory(const QString &fileName, QString &error) const;

signals:
    void saveRequested();
    // The user added, edited or removed a trend.
    void changed();

private:
    void addFromEditor();
    void removeSelected();
    void edited(int row);
    void rebuild();
    QString unit() const;

    QLineEdit *editor_ = nullptr;
    QTableWidget *table_ = nullptr;
    QLabel *problem_ = nullptr;
    TrendChart *chart_ = nullptr;
    std::vector<trends::Trend> trends_;
    trends::TrendHistory history_;
    std::vector<std::optional<double>> newest_;
    std::optional<trends::TrendAxis> axis_;
    // What axis_ was made for.
    std::optional<measure::Calibration> axisCalibration_;
    int axisFirstColumn_ = 0;
    std::size_t axisSize_ = 0;
    bool filling_ = false;
};

} // namespace dunel::profile_window
