#include "measure/calibration.h"
#include "profile_window/profile_window.h"
#include "profile_window/quiet_source.h"
#include "profile_window/trend_chart.h"
#include "profile_window/trends_panel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dunel;
using dunel::profile_window::ProfileWindow;
using dunel::profile_window::TrendsPanel;

namespace {

// Row 120's red: a line of sigma 3 columns centred at column centre, over a
// floor, scaled by gain (a sample in the light path takes some away).
QImage lineFrame(double centre, double gain = 1)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::black);
    for (int x = 0; x <= 320; ++x) {
        const double level = gain * (20 + 200 * std::exp(-0.5 * std::pow((x - centre) / 3, 2)));
        frame.setPixel(x, 120, qRgb(static_cast<int>(std::lround(level)), 0, 0));
    }
    return frame;
}

QString cell(const TrendsPanel &panel, int row, int column)
{
    const auto *item = panel.findChild<QTableWidget *>(QStringLiteral("trendTable"))->item(row, column);
    return item ? item->text() : QString();
}

void addTrend(TrendsPanel &panel, const QString &text)
{
    panel.findChild<QLineEdit *>(QStringLiteral("trendText"))->setText(text);
    panel.findChild<QPushButton *>(QStringLiteral("addTrend"))->click();
}

} // namespace

// Added in the panel, read on the calibration: the newest value beside each
// trend, a trace per trend in the chart, the values in the export's
// metadata and the history saved as CSV; a bad text refused with its reason,
// an edit to a bad text taken back.
TEST(TrendsPanel, FollowsAMovingLineOnTheCalibration)
{
    QTemporaryDir dir;
    ProfileWindow window(std::make_unique<QuietSource>(), dir.filePath(QStringLiteral("profile-window.ini")));
    window.show();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The first frame sets the frame size, whose calibration comes next.
    window.showFrame(lineFrame(100), start.addSecs(-1));
    window.setCalibration(*measure::fitCalibration({{0, 400}, {320, 400 + 320 * 0.5}}, 1).calibration);
    TrendsPanel &panel = *window.trendsPanel();
    EXPECT_FALSE(panel.chart()->isVisibleTo(&window)) << "no room taken without trends";
    addTrend(panel, QStringLiteral("peak:440-480"));
    addTrend(panel, QStringLiteral("integral:400-560"));
    addTrend(panel, QStringLiteral("peak:480-470"));
    const auto *problem = panel.findChild<QLabel *>(QStringLiteral("trendProblem"));
    EXPECT_TRUE(problem->isVisibleTo(&window) && problem->text().contains(QLatin1String("does not run upwards")))
        << problem->text().toStdString();
    ASSERT_EQ(panel.trends().size(), 2u);
    EXPECT_TRUE(panel.chart()->isVisibleTo(&window));

    for (int i = 0; i < 30; ++i)
        window.showFrame(lineFrame(100 + 0.1 * i), start.addMSecs(100 * i));
    window.refreshNow();
    // Column 102.9 is 451.45 nm.
    EXPECT_NEAR(cell(panel, 0, 1).toDouble(), 451.45, 0.01) << cell(panel, 0, 1).toStdString();
    // Floor 20 over 160 nm plus the line's 200·3·√(2π) columns of 0.5 nm.
    EXPECT_NEAR(cell(panel, 1, 1).toDouble(), 20 * 160 + 200 * 3 * std::sqrt(2 * M_PI) * 0.5, 5);
    ASSERT_EQ(panel.chart()->graphCount(), 2);
    // Three seconds in the bins of four hours' 20,000 points: each point the
    // mean of its bin, rising with the line.
    const auto *trace = panel.chart()->graph(0);
    const double bin = panel.history().binSeconds();
    ASSERT_EQ(trace->dataCount(), static_cast<int>(panel.history().points(0).size()));
    EXPECT_GE(trace->dataCount(), static_cast<int>(2.9 / bin));
    for (int i = 1; i < trace->dataCount(); ++i)
        EXPECT_GT(trace->data()->at(i)->value, trace->data()->at(i - 1)->value);
    EXPECT_GT(trace->data()->at(0)->value, 450 - 0.01);
    EXPECT_LT(trace->data()->at(trace->dataCount() - 1)->value, 451.45 + 0.01);

    const QString exported = dir.filePath(QStringLiteral("profile.csv"));
    ASSERT_TRUE(window.exportCsv(exported));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("# trend unit: nm\n"))) << text.left(600).toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("# trend peak:440-480: 451.4"))) << text.left(600).toStdString();

    QString why;
    const QString saved = dir.filePath(QStringLiteral("trends.csv"));
    ASSERT_TRUE(panel.saveHistory(saved, why)) << why.toStdString();
    QFile history(saved);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(history.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^2027-01-15T08:\\d\\d:\\d\\d\\.\\d{3}Z,peak:440-480,"))).size(),
              trace->dataCount())
        << lines.join(QLatin1Char('\n')).left(800).toStdString();

    auto *table = panel.findChild<QTableWidget *>(QStringLiteral("trendTable"));
    table->item(0, 0)->setText(QStringLiteral("peak:440")); // an edit that cannot be read
    EXPECT_EQ(panel.trends()[0].text, QStringLiteral("peak:440-480"));
    EXPECT_EQ(cell(panel, 0, 0), QStringLiteral("peak:440-480"));
    table->item(0, 0)->setText(QStringLiteral("centroid:440-480"));
    EXPECT_EQ(panel.trends()[0].kind, trends::Trend::Kind::Centroid);
    table->setCurrentCell(1, 0);
    panel.findChild<QPushButton *>(QStringLiteral("removeTrend"))->click();
    ASSERT_EQ(panel.trends().size(), 1u);
    EXPECT_EQ(panel.trends()[0].text, QStringLiteral("centroid:440-480"));
}

// Absorbance against the window's reference and dark: a sample that passes
// a quarter of the light above the dark reads 0.60.
TEST(TrendsPanel, AbsorbanceAgainstTheHeldReference)
{
    QTemporaryDir dir;
    ProfileWindow window(std::make_unique<QuietSource>(), dir.filePath(QStringLiteral("profile-window.ini")));
    window.show();
    TrendsPanel &panel = *window.trendsPanel();
    addTrend(panel, QStringLiteral("absorbance:100"));
    window.captureReference();
    for (int i = 0; i < 12; ++i)
        window.showFrame(lineFrame(100));
    window.showFrame(lineFrame(100, 0.25));
    window.refreshNow();
    // 55 of 220 levels at the line's top; no dark held.
    EXPECT_NEAR(cell(panel, 0, 1).toDouble(), -std::log10(55.0 / 220), 1e-4) << cell(panel, 0, 1).toStdString();
}

// The list as the user left it (added, edited, removed) comes back in the
// next window, in its order; a text in the settings file that does not read
// as a trend is left out, told once, and the others still come back.
TEST(TrendsPanel, KeptBetweenRuns)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("profile-window.ini"));
    {
        ProfileWindow window(std::make_unique<QuietSource>(), settings);
        TrendsPanel &panel = *window.trendsPanel();
        addTrend(panel, QStringLiteral("peak:440-480"));
        addTrend(panel, QStringLiteral("integral:400-560"));
        addTrend(panel, QStringLiteral("ratio:400-450/500-550"));
        panel.findChild<QTableWidget *>(QStringLiteral("trendTable"))->item(0, 0)->setText(QStringLiteral("fwhm:440-480"));
        panel.findChild<QTableWidget *>(QStringLiteral("trendTable"))->setCurrentCell(1, 0);
        panel.findChild<QPushButton *>(QStringLiteral("removeTrend"))->click();
    }
    const QStringList expected{QStringLiteral("fwhm:440-480"), QStringLiteral("ratio:400-450/500-550")};
    {
        ProfileWindow window(std::make_unique<QuietSource>(), settings);
        EXPECT_EQ(window.trendsPanel()->texts(), expected);
        EXPECT_EQ(window.trendsPanel()->chart()->graphCount(), 2);
    }

    {
        QSettings file(settings, QSettings::IniFormat);
        file.beginWriteArray(QStringLiteral("trends"), 3);
        const QStringList written{expected[0], QStringLiteral("peak:550-540"), expected[1]};
        for (int i = 0; i < 3; ++i) {
            file.setArrayIndex(i);
            file.setValue(QStringLiteral("text"), written[i]);
        }
        file.endArray();
    }
    ProfileWindow window(std::make_unique<QuietSource>(), settings);
    QSignalSpy failures(&window, &ProfileWindow::failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.trendsPanel()->texts(), expected);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0][0].toString().contains(QLatin1String("peak:550-540"))) << failures[0][0].toString().toStdString();
}
