#pragma once

// How far apart two pictures of one size are, for the cameras' pictures
// against the test's own: the largest channel difference of each pixel, as
// its mean, at the 99th and the 99.9th percentile, and the largest.

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <vector>

struct PictureDifference {
    double mean = 0;
    int within99 = 0;
    int within999 = 0;
    int worst = 0;
};

inline PictureDifference comparePictures(const QImage &a, const QImage &b)
{
    std::vector<int> each;
    each.reserve(static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height()));
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            each.push_back(std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                     std::abs(qBlue(p) - qBlue(q))}));
        }
    PictureDifference d;
    if (each.empty())
        return d;
    double sum = 0;
    for (const int v : each)
        sum += v;
    d.mean = sum / static_cast<double>(each.size());
    std::sort(each.begin(), each.end());
    d.within99 = each[each.size() * 99 / 100];
    d.within999 = each[each.size() * 999 / 1000];
    d.worst = each.back();
    return d;
}
