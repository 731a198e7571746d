#pragma once

#include "measure/waterfall.h"

#include <QWidget>

namespace dunel::profile_window {

// Paints a waterfall stretched to the view, newest profile at the top.
class WaterfallView : public QWidget {
    Q_OBJECT
public:
    WaterfallView(const measure::Waterfall &waterfall, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {600, 120}; }
    // Horizontal pixels the profile spans, to line up with the plot above.
    void setSpan(int left, int right);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const measure::Waterfall &waterfall_;
    int left_ = 0;
    int right_ = -1; // up to the right edge
};

} // namespace dunel::profile_window
