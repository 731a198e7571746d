#pragma once

#include <QRect>
#include <QSize>

#include <vector>

namespace dunel::profile_window {

// Where a window of size `wanted` (its frame), no smaller than `smallest`,
// goes on `screen` so that it covers none of `others` (Form1 and Form2):
// beside them to the right, else below them, else right of one and below
// the other, shrunk to the free room where that fits it; where none does,
// the largest room, overlapping as little as its smallest size allows.
QRect placeApart(const QRect &screen, QSize wanted, QSize smallest, const std::vector<QRect> &others);

} // namespace dunel::profile_window
