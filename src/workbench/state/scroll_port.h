#pragma once

// What a state object may ask of a scrolling list that its view shows: where it stands, how far
// it reaches, and to move. The view implements it; without a view there is no scroll position.

namespace vantrel::workbench {

class ScrollPort {
public:
    virtual ~ScrollPort() = default;
    // The list is laid out and has a position.
    virtual bool hasPosition() const = 0;
    virtual double offset() const = 0;
    // The largest offset (the list's end).
    virtual double maxExtent() const = 0;
    virtual void jumpTo(double offset) = 0;
    virtual void animateTo(double offset, int durationMs) = 0;
};

} // namespace vantrel::workbench
