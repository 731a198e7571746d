#pragma once

// Saved spectra drawn over the live one: loaded from any file dunel reads,
// shown or hidden by their tick, removed, optionally scaled to the live
// spectrum's height, each with its match score (the correlation with the
// live spectrum over the range both cover).

#include "profile_window/overlay.h"
#include "spectrum/spectrum.h"

#include <QColor>
#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCheckBox;
class QListWidget;

namespace dunel::profile_window {

class OverlaysPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit OverlaysPanel(QWidget *parent = nullptr);

    // Reads the file; false (and failed()) when it cannot be read.
    bool addFile(const QString &fileName);
    // What the window's settings keep, and the overlays they kept loaded
    // again: one line for each file that can no longer be read, which is
    // left out.
    KeptOverlays kept() const;
    QStringList restore(const KeptOverlays &kept);
    void removeSelected();
    void setNormalised(bool on);

    // The shown overlays against the live spectrum (nothing when there is
    // no calibrated one), their scores put in the list.
    std::vector<Overlay> shown(const std::optional<spectrum::Spectrum> &live);
    int count() const;
    // The list row's text, for tests: "name — match 0.998".
    QString rowText(int row) const;

signals:
    void changed();
    void failed(const QString &message);

private:
    void chooseFiles();
    // Why the file cannot be read, or nothing once it is in the list.
    std::optional<QString> load(const QString &fileName, bool shown);

    struct Loaded {
        QString file; // absolute
        QString name;
        QColor colour;
        spectrum::Spectrum spectrum;
    };
    std::vector<Loaded> loaded_;
    QListWidget *list_ = nullptr;
    QCheckBox *normalise_ = nullptr;
};

} // namespace dunel::profile_window
