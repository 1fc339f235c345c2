#include "PilotMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace PilotMotion {

namespace {

constexpr double FrameSeconds = 0.0225;

// How a style moves a hand, in shares of the channel's travel and in seconds.
struct Hand
{
    double HoldLeast, HoldMost; // between one action and the next
    double Reach;               // an ordinary stick move's span around the middle
    double MoveLeast, MoveMost; // an ordinary move's time
    double FlickChance;         // of an action: to an end stop as fast as a hand goes
    double FlickLeast, FlickMost;
    double LetGoChance;        // of an action off the middle: let go, springing back
    double CutChance;          // of a move: cut short by the next, from where it got to
    double SwitchEverySeconds; // on average
    double CaughtChance;       // of a switch's step: one frame read between its positions
};

const Hand& HandOf(Style style)
{
    static const Hand calm{0.6, 3.0, 0.3, 0.5, 1.5, 0.0, 0.1, 0.1, 0.2, 0.0, 40, 0.2};
    static const Hand sport{0.2, 1.2, 0.8, 0.25, 0.8, 0.12, 0.15, 0.3, 0.25, 0.1, 12, 0.2};
    static const Hand aggressive{0.05, 0.5, 1.0, 0.12, 0.45, 0.35, 0.1, 0.2, 0.3, 0.3, 4, 0.2};
    switch (style) {
    case Style::Calm:
        return calm;
    case Style::Sport:
        return sport;
    case Style::Aggressive:
        return aggressive;
    }
    return sport;
}

// A hand's point-to-point move: the quintic from a position, speed and acceleration to rest at
// its target, which for a move from rest is the minimum-jerk move. A move cut short hands its
// speed and acceleration to the next, as a hand does.
struct Move
{
    std::array<double, 6> C{};
    double Since = 0;
    double Length = 1;

    static Move Make(double from, double speed, double acceleration, double to, double since,
                     double length)
    {
        const double h = to - from;
        const double v = speed * length;
        const double a = acceleration * length * length;
        return {{from, v, a / 2, 10 * h - 6 * v - 1.5 * a, -15 * h + 8 * v + 1.5 * a,
                 6 * h - 3 * v - 0.5 * a},
                since,
                length};
    }
    // The position at t, and its first and second derivatives in shares a second.
    std::array<double, 3> At(double t) const
    {
        const double s = std::clamp((t - Since) / Length, 0.0, 1.0);
        double x = 0, dx = 0, ddx = 0;
        for (int n = 5; n >= 0; --n) {
            ddx = ddx * s + dx * 2;
            dx = dx * s + x;
            x = x * s + C[static_cast<std::size_t>(n)];
        }
        return {x, dx / Length, ddx / (Length * Length)};
    }
};

// A gimbal's centring spring, from `from` at rest: past the middle a little, settled in about
// 0.2 s.
double SpringBack(double from, double seconds)
{
    constexpr double Omega = 2 * std::numbers::pi * 5.5;
    constexpr double Damping = 0.55;
    const double damped = Omega * std::sqrt(1 - Damping * Damping);
    const double decay = std::exp(-Damping * Omega * seconds);
    return 0.5 +
           (from - 0.5) * decay *
               (std::cos(damped * seconds) + Damping * Omega / damped * std::sin(damped * seconds));
}

// One channel's position, as a share of its travel, frame after frame.
class Mover
{
public:
    Mover(Role role, Style style, std::uint32_t seed)
        : m_role(role), m_hand(HandOf(style)), m_random(seed)
    {
        m_position = role == Role::Throttle                           ? Uniform(0.1, 0.4)
                     : role == Role::TwoWay || role == Role::ThreeWay ? (Chance(0.5) ? 0.0 : 1.0)
                                                                      : 0.5;
        m_until = Uniform(0, 1);
    }

    double At(double t)
    {
        while (t >= m_until)
            Next();
        switch (m_segment) {
        case Segment::Hold:
            return m_position;
        case Segment::Move:
            return std::clamp(m_move.At(t)[0], 0.0, 1.0);
        case Segment::Spring:
            return SpringBack(m_from, t - m_since);
        case Segment::Caught:
            return m_caughtAt;
        }
        return m_position;
    }

private:
    enum class Segment
    {
        Hold,
        Move,
        Spring,
        Caught, // a switch read between positions for a frame
    };

    double Uniform(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // The segment that ends at m_until is over: where it left the channel, and what comes next.
    void Next()
    {
        const double now = m_until;
        switch (m_segment) {
        case Segment::Move: {
            const auto [x, speed, acceleration] = m_move.At(now);
            m_position = std::clamp(x, 0.0, 1.0);
            // At an end stop the stick stands still.
            const bool stopped = m_position != x;
            m_speed = stopped ? 0 : speed;
            m_acceleration = stopped ? 0 : acceleration;
            break;
        }
        case Segment::Spring:
            m_position = SpringBack(m_from, now - m_since);
            m_speed = m_acceleration = 0;
            break;
        case Segment::Caught:
            m_position = m_to;
            m_segment = Segment::Hold;
            m_until = now + m_switchWait;
            return;
        case Segment::Hold:
            m_speed = m_acceleration = 0;
            break;
        }
        // A move cut short goes straight on into the next, from where it got to.
        const bool cut = m_segment == Segment::Move && now < m_move.Since + m_move.Length;
        if (m_segment != Segment::Hold && !cut) {
            m_segment = Segment::Hold;
            m_until =
                now + Uniform(m_hand.HoldLeast, m_hand.HoldMost) * (m_role == Role::Knob ? 8 : 1);
            return;
        }
        if (m_role == Role::TwoWay || m_role == Role::ThreeWay)
            Switch(now);
        else
            Act(now);
    }

    void Switch(double now)
    {
        // A hand flips a switch and back in a quarter of a second at the quickest.
        m_switchWait =
            0.25 + std::exponential_distribution<double>(1 / m_hand.SwitchEverySeconds)(m_random);
        double to = m_position > 0.5 ? 0.0 : 1.0;
        if (m_role == Role::ThreeWay && Chance(0.7))
            to = 0.5;
        if (m_role == Role::ThreeWay && m_position == 0.5)
            to = Chance(0.5) ? 0.0 : 1.0;
        m_to = to;
        const bool passesMiddle = m_role == Role::ThreeWay && std::abs(to - m_position) > 0.75;
        if (Chance(m_hand.CaughtChance) || (passesMiddle && Chance(0.5))) {
            m_segment = Segment::Caught;
            m_caughtAt =
                passesMiddle ? 0.5 : Uniform(std::min(m_position, to), std::max(m_position, to));
            m_until = now + FrameSeconds;
        } else {
            m_position = to;
            m_until = now + m_switchWait;
        }
    }

    void Act(double now)
    {
        m_from = m_position;
        m_since = now;
        const bool stick = m_role == Role::Stick;
        if (stick && std::abs(m_position - 0.5) > 0.05 && Chance(m_hand.LetGoChance)) {
            m_segment = Segment::Spring;
            m_until = now + 0.4;
            return;
        }
        m_segment = Segment::Move;
        double to = 0;
        double length = 0;
        if (m_role != Role::Knob && Chance(m_hand.FlickChance)) {
            // Aimed past the end stop, which stops it at speed.
            const bool high = m_role == Role::Throttle || Chance(0.5);
            to = high ? 1.15 : -0.15;
            length = Uniform(m_hand.FlickLeast, m_hand.FlickMost);
        } else {
            const double reach = m_role == Role::Stick ? m_hand.Reach : 1.0;
            to = std::clamp(0.5 + Uniform(-reach / 2, reach / 2), 0.0, 1.0);
            length = Uniform(m_hand.MoveLeast, m_hand.MoveMost) * (m_role == Role::Knob ? 3 : 1);
        }
        m_move = Move::Make(m_position, m_speed, m_acceleration, to, now, length);
        m_until = now + length * (Chance(m_hand.CutChance) ? Uniform(0.4, 0.9) : 1.0);
    }

    Role m_role;
    const Hand& m_hand;
    std::mt19937 m_random;
    Segment m_segment = Segment::Hold;
    double m_position = 0.5;
    double m_until = 0;
    // A move's, and a cut move's speed and acceleration, which the next takes on.
    Move m_move;
    double m_speed = 0;
    double m_acceleration = 0;
    // A spring's start; a switch's next position and how long it stays there.
    double m_since = 0;
    double m_from = 0.5;
    double m_to = 0.5;
    double m_switchWait = 0;
    double m_caughtAt = 0.5;
};

Doing BySpeed(double countsPerFrame)
{
    return countsPerFrame < 1    ? Doing::Still
           : countsPerFrame < 5  ? Doing::Slow
           : countsPerFrame < 10 ? Doing::Medium
                                 : Doing::Fast;
}

} // namespace

const char* DoingName(Doing doing)
{
    switch (doing) {
    case Doing::Still:
        return "still";
    case Doing::Slow:
        return "slow";
    case Doing::Medium:
        return "medium";
    case Doing::Fast:
        return "fast";
    case Doing::SwitchEdge:
        return "switch edge";
    }
    return "";
}

const char* StyleName(Style style)
{
    switch (style) {
    case Style::Calm:
        return "calm";
    case Style::Sport:
        return "sport";
    case Style::Aggressive:
        return "aggressive";
    }
    return "";
}

Role RoleOf(int channelIndex)
{
    static constexpr std::array<Role, 8> Roles{Role::Stick, Role::Stick,  Role::Throttle,
                                               Role::Stick, Role::TwoWay, Role::ThreeWay,
                                               Role::Knob,  Role::TwoWay};
    return Roles[static_cast<std::size_t>(channelIndex)];
}

Frames Fly(Style style, FrameFormat format, int channels, double seconds, std::uint32_t seed)
{
    Frames frames;
    frames.Format = format;
    frames.Channels = channels;
    const int range = Facts(format).Range;
    const auto count = static_cast<std::size_t>(seconds / FrameSeconds);
    frames.Values.assign(count, {});
    frames.Labels.assign(count, {});
    std::mt19937 jitterRandom(seed ^ 0x9e3779b9u);
    for (int k = 0; k < 8; ++k) {
        const auto channel = static_cast<std::size_t>(k);
        if (k >= channels) {
            for (std::size_t i = 0; i < count; ++i)
                frames.Values[i][channel] = 255;
            continue;
        }
        const Role role = RoleOf(k);
        Mover mover(role, style, seed * 31 + static_cast<std::uint32_t>(k) * 7919);
        std::vector<double> clean(count);
        for (std::size_t i = 0; i < count; ++i)
            clean[i] = mover.At(static_cast<double>(i) * FrameSeconds) * range;
        const int jitter = std::uniform_int_distribution<int>(1, 2)(jitterRandom);
        std::uniform_int_distribution<int> shake(-jitter, jitter);
        const bool isSwitch = role == Role::TwoWay || role == Role::ThreeWay;
        for (std::size_t i = 0; i < count; ++i) {
            const double before = clean[i > 0 ? i - 1 : i];
            const double after = clean[i + 1 < count ? i + 1 : i];
            frames.Labels[i][channel] = BySpeed(std::abs(after - before) / 2);
            const long value = std::lround(clean[i]) + shake(jitterRandom);
            frames.Values[i][channel] =
                static_cast<std::uint8_t>(std::clamp<long>(value, 0, range));
        }
        if (!isSwitch)
            continue;
        for (std::size_t i = 1; i < count; ++i) {
            if (clean[i] == clean[i - 1])
                continue;
            for (std::size_t j = i >= 2 ? i - 2 : 0; j < std::min(count, i + 2); ++j)
                frames.Labels[j][channel] = Doing::SwitchEdge;
        }
    }
    return frames;
}

} // namespace PilotMotion
