#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of `size` goes beside `owner` (a window's frame) on a screen whose free area is
// `available`: to its right where it fits, else to its left, else below, else above; where none
// fits, the side with the most room, kept on the screen, so that it covers as little of the
// owner as it can. UI thread (any thread: plain arithmetic).
QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& available);
