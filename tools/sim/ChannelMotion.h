#pragma once

// How one channel's stick or switch moves over time, before noise and clamping.
class ChannelMotion
{
public:
    static ChannelMotion Fixed(double value) { return {Shape::Fixed, value, value, 1.0}; }
    static ChannelMotion Sweep(double low, double high, double seconds)
    {
        return {Shape::Sweep, low, high, seconds};
    }
    static ChannelMotion Sine(double low, double high, double seconds)
    {
        return {Shape::Sine, low, high, seconds};
    }

    // Shifts the cycle by that many cycles, so that channels sharing a shape do not move
    // in step.
    ChannelMotion Shifted(double cycleFraction) const;

    double ValueAt(double seconds) const;

    friend bool operator==(const ChannelMotion&, const ChannelMotion&) = default;

private:
    enum class Shape
    {
        Fixed,
        Sweep, // triangle: low to high in half the cycle, back in the other half
        Sine,  // starts at low like Sweep, so the two line up
    };

    ChannelMotion(Shape shape, double low, double high, double seconds)
        : m_shape(shape), m_low(low), m_high(high), m_seconds(seconds)
    {
    }

    Shape m_shape;
    double m_low;
    double m_high;
    double m_seconds;
    double m_phase = 0;
};
