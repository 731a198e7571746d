#pragma once

// The CIE 1931 xy diagram of the colour panel: the spectral locus closed by
// the purple line, the Planckian locus from 1000 to 25000 K with
// isotemperature lines, the measured point and its recent track.

#include <qcustomplot.h>

#include <deque>
#include <optional>

namespace dunel::profile_window {

class ChromaticityView : public QCustomPlot {
    Q_OBJECT
public:
    explicit ChromaticityView(QWidget *parent = nullptr);

    // The newest point (nothing: no point, the track kept); the track keeps
    // the last trackLength points.
    void showPoint(std::optional<QPointF> xy);
    void clearTrack();

    static constexpr std::size_t trackLength = 60;
    const std::deque<QPointF> &track() const { return track_; }
    QCPGraph *pointGraph() const { return point_; }

private:
    QCPGraph *point_ = nullptr;
    QCPCurve *trackCurve_ = nullptr;
    std::deque<QPointF> track_;
};

} // namespace dunel::profile_window
