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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const measure::Waterfall &waterfall_;
};

} // namespace dunel::profile_window
