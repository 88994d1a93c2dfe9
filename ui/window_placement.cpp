#include "ui/window_placement.h"

#include <algorithm>

namespace {

// Keeps `x` such that a span of `length` from it lies within [low, high], as far as it can.
int Clamp(int x, int length, int low, int high) {
    return std::max(low, std::min(x, high - length));
}

}  // namespace

QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& available) {
    constexpr int kGap = 8;
    const int top = Clamp(owner.top(), size.height(), available.top(), available.bottom() + 1);
    const int left = Clamp(owner.left(), size.width(), available.left(), available.right() + 1);
    const int roomRight = available.right() - owner.right() - kGap;
    const int roomLeft = owner.left() - available.left() - kGap;
    const int roomBelow = available.bottom() - owner.bottom() - kGap;
    const int roomAbove = owner.top() - available.top() - kGap;
    if (roomRight >= size.width()) {
        return {owner.right() + 1 + kGap, top};
    }
    if (roomLeft >= size.width()) {
        return {owner.left() - kGap - size.width(), top};
    }
    if (roomBelow >= size.height()) {
        return {left, owner.bottom() + 1 + kGap};
    }
    if (roomAbove >= size.height()) {
        return {left, owner.top() - kGap - size.height()};
    }
    // Nowhere whole: against the screen's edge on the roomiest side.
    const int most = std::max({roomRight, roomLeft, roomBelow, roomAbove});
    if (most == roomRight) {
        return {available.right() + 1 - size.width(), top};
    }
    if (most == roomLeft) {
        return {available.left(), top};
    }
    if (most == roomBelow) {
        return {left, available.bottom() + 1 - size.height()};
    }
    return {left, available.top()};
}
