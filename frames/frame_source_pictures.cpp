// FrameSource's pictures of its newest frame: converted whole, for an area,
// or as a band of rows, each only when asked and shared between the asks
// where one conversion serves another.

#include "frames/frame_source.h"

#include "frames/frame_band.h"
#include "frames/frame_conversion.h"
#include "frames/preview_plan.h"

#include <gst/gst.h>

namespace dunel::capture {

namespace {

// The picture's size as the caps give it, raw or compressed.
QSize deliveredSize(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    int width = 0, height = 0;
    if (!caps || gst_caps_is_empty(caps))
        return {};
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height))
        return {};
    return {width, height};
}

} // namespace

FrameSource::Converted FrameSource::newestImage()
{
    grabs_.noteGrab(SteadyClock::now());
    auto newest = this->newest();
    if (!newest.sample)
        return {};
    if (newest.sequence == convertedFrame_.number)
        return {converted_, newest.sequence};
    ++conversions_;
    QImage image = converter_.fullSize(newest.sample);
    if (!image.isNull()) {
        converted_ = image;
        convertedFrame_ = {newest.sequence, newest.arrived};
    } else {
        noteUndecodable(newest.sample, newest.sequence);
    }
    return {std::move(image), newest.sequence};
}

QImage FrameSource::newestPreview(QSize area, SteadyClock::duration oldestShown)
{
    prepareForGrab();
    auto newest = this->newest();
    if (!newest.sample)
        return {};
    if (previewSharesConversion({.newest = {newest.sequence, newest.arrived},
                                 .converted = convertedFrame_,
                                 .lastShown = lastPreviewed_,
                                 .now = SteadyClock::now(),
                                 .oldestShown = oldestShown})) {
        lastPreviewed_ = convertedFrame_.number;
        return converted_;
    }
    ++conversions_;
    QImage image = converter_.forArea(newest.sample, area);
    if (image.isNull()) {
        noteUndecodable(newest.sample, newest.sequence);
        return image;
    }
    lastPreviewed_ = newest.sequence;
    // A frame no larger than the area is converted whole, which is what a
    // grab of it would do: the grab shares it.
    if (image.size() == deliveredSize(newest.sample.get())) {
        converted_ = image;
        convertedFrame_ = {newest.sequence, newest.arrived};
    }
    return image;
}

FrameBand FrameSource::newestBand(const BandRows &rows)
{
    auto newest = this->newest();
    if (!newest.sample)
        return {};
    if (newest.sequence == convertedFrame_.number) {
        FrameBand shared = bandOfImage(converted_, rows(converted_.size()));
        shared.sequence = newest.sequence;
        return shared;
    }
    const auto standIn = [&] {
        if (band_.isValid() && band_.holds(rows(band_.frameSize)))
            return band_;
        FrameBand none;
        none.undecodable = true;
        return none;
    };
    if (newest.sequence == undecodable_)
        return standIn();
    if (band_.isValid() && band_.sequence == newest.sequence && band_.holds(rows(band_.frameSize)))
        return band_;
    ++conversions_;
    FrameBand band = converter_.band(newest.sample, rows);
    if (!band.isValid() && !FrameConverter::isCompressed(newest.sample))
        return band;
    if (!band.isValid()) {
        noteUndecodable(newest.sample, newest.sequence);
        return standIn();
    }
    band.sequence = newest.sequence;
    band_ = band;
    return band;
}

void FrameSource::prepareForGrab()
{
    auto newest = this->newest();
    if (!newest.sample || newest.sequence == convertedFrame_.number)
        return;
    // Only a compressed frame gains: its preview costs two thirds of its
    // whole decode, which is then shared. A raw frame's preview costs a
    // fraction of its conversion, and a grab that comes after one more frame
    // than foreseen would waste a whole one.
    if (!FrameConverter::isCompressed(newest.sample))
        return;
    if (!grabs_.dueWithin(SteadyClock::now(), newest.arrived + newest.sincePrevious))
        return;
    ++conversions_;
    QImage image = converter_.fullSize(newest.sample, FrameConverter::Ahead);
    if (!image.isNull()) {
        converted_ = std::move(image);
        convertedFrame_ = {newest.sequence, newest.arrived};
    } else {
        noteUndecodable(newest.sample, newest.sequence);
    }
}

void FrameSource::noteUndecodable(const GstSamplePtr &sample, std::uint64_t sequence)
{
    if (!FrameConverter::isCompressed(sample) || sequence == undecodable_)
        return;
    undecodable_ = sequence;
    {
        const std::lock_guard lock(frameLock_);
        ++damaged_;
    }
    emit damagedFrame(FrameDamage::Undecodable);
}

} // namespace dunel::capture
