#include "SimStream.h"
#include "link/FrameDecoder.h"
#include "link/GlitchWatch.h"
#include "link/LinkCheckDecoder.h"
#include "support/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double Period = 0.0225;

// Decoded frames keyed by the index of the byte whose arrival decoded them.
std::map<std::size_t, ChannelFrame> Decode(const Bytes& bytes)
{
    FrameDecoder decoder;
    std::map<std::size_t, ChannelFrame> frames;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (const FrameDecoder::Decoded& decoded : decoder.PushByte(bytes[i], false))
            frames[static_cast<std::size_t>(decoded.Offset) + 9] = decoded.Frame;
    }
    return frames;
}

SimOptions FixedOptions(FrameFormat format, int channels, const std::array<int, 8>& values)
{
    SimOptions options;
    options.Format = format;
    options.Channels = channels;
    for (std::size_t k = 0; k < 8; ++k)
        options.Motions[k] = ChannelMotion::Fixed(values[k]);
    return options;
}

const std::array<int, 8> Ramp = {10, 20, 30, 40, 50, 60, 70, 80};

struct DecodeCase
{
    const char* Name;
    FrameFormat Format;
    int Channels;
    std::array<int, 8> Fixed;
    std::array<std::uint8_t, 8> Decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SimStreamDecodes : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(SimStreamDecodes, EveryFrameDecodesAsSent)
{
    const DecodeCase& c = GetParam();
    SimStream stream(FixedOptions(c.Format, c.Channels, c.Fixed));
    // A Sync255 frame decodes on the byte after it, so one more frame than checked.
    constexpr int Checked = 5;
    Bytes bytes;
    std::vector<std::size_t> syncAt;
    for (int i = 0; i <= Checked; ++i) {
        syncAt.push_back(bytes.size());
        stream.AppendFrame(i * Period, bytes);
    }
    ASSERT_EQ(bytes.size(), syncAt.size() * stream.FrameBytes());

    const std::map<std::size_t, ChannelFrame> frames = Decode(bytes);
    const ChannelFrame expected{c.Format, c.Decoded, c.Channels};
    // The first frame is read at once when no other place in the stream could explain its bytes
    // (a Sync255 frame with channel 1 present, a Sync240 frame with all eight), else with the
    // frame after it, which confirms the place.
    for (int i = 0; i < Checked; ++i) {
        const auto found = frames.find(syncAt[static_cast<std::size_t>(i)] + 9);
        ASSERT_NE(found, frames.end()) << "frame " << i;
        EXPECT_EQ(found->second, expected) << "frame " << i;
    }
    // Nothing else: absent markers and high values inside a frame start no frame of their own.
    EXPECT_EQ(frames.size(),
              static_cast<std::size_t>(Checked + (c.Format == FrameFormat::Sync240)));
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndChannels, SimStreamDecodes,
    testing::Values(
        DecodeCase{"Sync255Eight",
                   FrameFormat::Sync255,
                   8,
                   {0, 1, 240, 254, 200, 238, 239, 150},
                   {0, 1, 240, 254, 200, 238, 239, 150}},
        DecodeCase{
            "Sync255Three", FrameFormat::Sync255, 3, Ramp, {10, 20, 30, 255, 255, 255, 255, 255}},
        DecodeCase{
            "Sync255None", FrameFormat::Sync255, 0, Ramp, {255, 255, 255, 255, 255, 255, 255, 255}},
        DecodeCase{"Sync240Eight",
                   FrameFormat::Sync240,
                   8,
                   {0, 239, 240, 254, 255, 50, 60, 70},
                   {0, 239, 239, 239, 239, 50, 60, 70}},
        DecodeCase{
            "Sync240Three", FrameFormat::Sync240, 3, Ramp, {10, 20, 30, 255, 255, 255, 255, 255}},
        DecodeCase{"Sync240None",
                   FrameFormat::Sync240,
                   0,
                   Ramp,
                   {255, 255, 255, 255, 255, 255, 255, 255}}),
    [](const testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.Name); });

class SyncInChannel : public testing::TestWithParam<FrameFormat>
{
};

// One faulty frame in a stream read in step: a sync value in a present channel breaks its form
// (an absent channel before present ones), so it is not shown, and its bytes start no frame of
// their own; every other frame is read. In channel 8 it is an absent channel's marker, and the
// frame is shown with channel 8 absent, as the bytes say.
TEST_P(SyncInChannel, FaultyFrameIsNotShownAndAddsNoFrame)
{
    const FrameFormat format = GetParam();
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SimOptions options = FixedOptions(format, 8, Ramp);
        options.Seed = seed;
        SimStream clean(options);
        options.SyncInChannelChance = 1;
        SimStream faulty(options);

        constexpr int Faulty = 3;
        constexpr int Sent = 8;
        Bytes bytes;
        for (int i = 0; i < Faulty; ++i)
            clean.AppendFrame(i * Period, bytes);
        const std::size_t faultySync = bytes.size();
        const SimFrameInfo info = faulty.AppendFrame(Faulty * Period, bytes);
        for (int i = Faulty + 1; i < Sent; ++i)
            clean.AppendFrame(i * Period, bytes);

        ASSERT_GE(info.SyncInChannel, 1);
        ASSERT_LE(info.SyncInChannel, 8);
        const std::size_t faultAt = faultySync + (faulty.FrameBytes() - 8) +
                                    static_cast<std::size_t>(info.SyncInChannel - 1);
        EXPECT_GE(bytes[faultAt], format == FrameFormat::Sync255 ? 255 : 240);
        EXPECT_LE(bytes[faultAt], format == FrameFormat::Sync255 ? 255 : 254);

        // A Sync255 stream leaves its last frame undecoded.
        const ChannelFrame expected{format, {10, 20, 30, 40, 50, 60, 70, 80}, 8};
        std::map<std::size_t, ChannelFrame> wanted;
        for (int i = 0; i < Sent - (format == FrameFormat::Sync255); ++i) {
            if (i != Faulty)
                wanted[static_cast<std::size_t>(i) * faulty.FrameBytes() + 9] = expected;
        }
        if (info.SyncInChannel == 8) {
            ChannelFrame seven = expected;
            seven.Values[7] = bytes[faultAt];
            seven.PresentCount = 7;
            wanted[Faulty * faulty.FrameBytes() + 9] = seven;
        }
        EXPECT_EQ(Decode(bytes), wanted);
    }
}

INSTANTIATE_TEST_SUITE_P(SimFormats, SyncInChannel,
                         testing::Values(FrameFormat::Sync255, FrameFormat::Sync240),
                         [](const testing::TestParamInfo<FrameFormat>& row) {
                             return FrameFormatName(row.param);
                         });

TEST(SimStream, GarbageGoesOutBeforeAnIntactFrame)
{
    SimOptions options = FixedOptions(FrameFormat::Sync255, 8, Ramp);
    SimStream clean(options);
    options.GarbageChance = 1;
    SimStream noisy(options);

    Bytes frame;
    clean.AppendFrame(0, frame);
    for (int i = 0; i < 50; ++i) {
        Bytes bytes;
        const SimFrameInfo info = noisy.AppendFrame(0, bytes);
        EXPECT_GE(info.GarbageBytes, 1u);
        EXPECT_LE(info.GarbageBytes, 18u);
        ASSERT_EQ(bytes.size(), info.GarbageBytes + frame.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(),
                               bytes.end() - static_cast<std::ptrdiff_t>(frame.size())));
    }
}

TEST(SimStream, NoiseStaysWithinItsRangeAndFollowsTheSeed)
{
    SimOptions options =
        FixedOptions(FrameFormat::Sync255, 8, {100, 0, 254, 100, 100, 100, 100, 100});
    options.Noise = 5;
    options.Seed = 42;
    const auto run = [](const SimOptions& o) {
        SimStream stream(o);
        Bytes bytes;
        for (int i = 0; i < 400; ++i)
            stream.AppendFrame(i * Period, bytes);
        return bytes;
    };
    const Bytes bytes = run(options);

    // Channel 1 spreads over all of 95..105; channels 2 and 3 are clamped at the ends.
    std::set<int> channel1;
    for (std::size_t i = 0; i < bytes.size(); i += 9) {
        channel1.insert(bytes[i + 1]);
        EXPECT_LE(bytes[i + 2], 5);
        EXPECT_GE(bytes[i + 3], 249);
        EXPECT_LE(bytes[i + 3], 254);
    }
    EXPECT_EQ(channel1.size(), 11u);
    EXPECT_EQ(*channel1.begin(), 95);
    EXPECT_EQ(*channel1.rbegin(), 105);

    EXPECT_EQ(run(options), bytes);
    options.Seed = 43;
    EXPECT_NE(run(options), bytes);
}

TEST(SimStream, DefaultMotionSwingsAcrossTheMiddleOfEachRange)
{
    for (const FrameFormat format : {FrameFormat::Sync255, FrameFormat::Sync240}) {
        SimOptions options;
        options.Format = format;
        SimStream stream(options);
        const double low = 30.0 * stream.MaxValue() / 254;
        const double high = 220.0 * stream.MaxValue() / 254;
        std::array<std::set<int>, 8> seen;
        // Longer than the slowest channel's cycle.
        for (double t = 0; t < 15; t += Period) {
            Bytes bytes;
            stream.AppendFrame(t, bytes);
            for (std::size_t k = 0; k < 8; ++k)
                seen[k].insert(bytes[bytes.size() - 8 + k]);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(*seen[k].begin(), low, 1) << "channel " << k + 1;
            EXPECT_NEAR(*seen[k].rbegin(), high, 1) << "channel " << k + 1;
        }
    }
}

TEST(SimStream, DropoutsSilenceTheirStretchOfEachCycle)
{
    SimOptions options;
    options.Dropouts = Dropout{2, 0.5};
    const SimStream stream(options);
    const std::vector<std::pair<double, std::optional<double>>> cases = {
        {0.0, std::nullopt}, {0.3, std::nullopt}, {1.99, std::nullopt}, {2.0, 2.5},
        {2.49, 2.5},         {2.5, std::nullopt}, {4.2, 4.5},           {5.9, std::nullopt},
    };
    for (const auto& [seconds, endsAt] : cases) {
        const std::optional<double> actual = stream.DropoutEndsAt(seconds);
        ASSERT_EQ(actual.has_value(), endsAt.has_value()) << "at " << seconds;
        if (endsAt) {
            EXPECT_DOUBLE_EQ(*actual, *endsAt) << "at " << seconds;
        }
    }
}

// The sender waits until a dropout's end and asks again; the answer must let it go on.
TEST(SimStream, EveryDropoutIsOverAtItsEnd)
{
    for (const Dropout dropout : {Dropout{0.3, 0.1}, Dropout{0.7, 0.25}, Dropout{1.1, 0.5}}) {
        SimOptions options;
        options.Dropouts = dropout;
        const SimStream stream(options);
        for (int cycle = 1; cycle < 2000; ++cycle) {
            const double inside = cycle * dropout.EverySeconds + dropout.LengthSeconds / 2;
            const std::optional<double> end = stream.DropoutEndsAt(inside);
            ASSERT_TRUE(end) << "at " << inside;
            ASSERT_FALSE(stream.DropoutEndsAt(*end)) << "at " << *end;
        }
    }
}

// Glitches a receiver counts in `frames` of the stream, with GlitchWatch over the decoded frames,
// as (frame, channel); and the spikes the stream made, frame by frame.
struct Watched
{
    std::set<std::pair<int, int>> Glitches;
    std::vector<int> Spikes;
};

Watched WatchStream(const SimOptions& options, int frames)
{
    SimStream stream(options);
    Bytes bytes;
    Watched watched;
    for (int i = 0; i < frames; ++i)
        watched.Spikes.push_back(stream.AppendFrame(i * Period, bytes).Spike);
    bytes.push_back(255);
    FrameDecoder decoder;
    GlitchWatch watch;
    int decoded = 0;
    std::map<LinkStats::TimePoint, int> frameAt;
    for (const std::uint8_t byte : bytes) {
        for (const FrameDecoder::Decoded& d : decoder.PushByte(byte, false)) {
            const LinkStats::TimePoint at{std::chrono::milliseconds(decoded)};
            frameAt[at] = decoded++;
            for (const ChannelIncident& incident : watch.Frame(at, d.Frame, d.Offset)) {
                if (incident.What == ChannelIncident::Kind::Glitch)
                    watched.Glitches.insert({frameAt[incident.At], incident.Channel});
            }
        }
    }
    EXPECT_EQ(decoded, frames);
    return watched;
}

// The simulator's fastest sweeps, 0 to 254 and back as a triangle and as a sine, are motion and
// never count, however fast, nor does noise of a few counts either way on its built-in motion.
TEST(SimStream, SweepsAndNoiseAreNoGlitches)
{
    const struct
    {
        const char* Name;
        std::function<ChannelMotion(int)> Motion;
        int Noise;
    } cases[] = {
        {"Triangle0.5s", [](int k) { return ChannelMotion::Sweep(0, 254, 0.5).Shifted(k * 0.13); },
         0},
        {"Triangle0.2s", [](int k) { return ChannelMotion::Sweep(0, 254, 0.2).Shifted(k * 0.13); },
         0},
        {"Sine0.25s", [](int k) { return ChannelMotion::Sine(0, 254, 0.25).Shifted(k * 0.11); }, 0},
        {"Noise4", [](int) { return ChannelMotion::Fixed(127); }, 4},
        {"BuiltInMotionWithNoise", nullptr, 3},
    };
    for (const auto& c : cases) {
        SimOptions options;
        options.Noise = c.Noise;
        options.Seed = 7;
        for (int k = 0; k < 8; ++k) {
            if (c.Motion)
                options.Motions[static_cast<std::size_t>(k)] = c.Motion(k);
        }
        EXPECT_TRUE(WatchStream(options, 8000).Glitches.empty()) << c.Name;
    }
}

// --spike: each spike on the built-in motion is a glitch a receiver counts, at its frame and
// channel, and nothing else is. The first two frames have no two neighbours before them to judge
// them by, and the last three are not told yet; spikes on one channel two frames apart or closer
// are each other's neighbours, and what the watch makes of that stretch is left out.
TEST(SimStream, SpikesAreGlitchesAReceiverCounts)
{
    SimOptions options;
    options.SpikeChance = 0.02;
    options.Seed = 11;
    const Watched watched = WatchStream(options, 5000);
    const int frames = static_cast<int>(watched.Spikes.size());
    // Another spike on the channel within two frames.
    const auto crowded = [&](int frame, int channel) {
        for (int near = std::max(0, frame - 2); near <= std::min(frames - 1, frame + 2); ++near) {
            if (near != frame && watched.Spikes[static_cast<std::size_t>(near)] == channel)
                return true;
        }
        return false;
    };
    std::set<std::pair<int, int>> spikes;
    for (int i = 2; i + 3 < frames; ++i) {
        const int channel = watched.Spikes[static_cast<std::size_t>(i)];
        if (channel > 0 && !crowded(i, channel))
            spikes.insert({i, channel});
    }
    std::set<std::pair<int, int>> found;
    for (const auto& [frame, channel] : watched.Glitches) {
        if (!crowded(frame, channel))
            found.insert({frame, channel});
    }
    EXPECT_GT(spikes.size(), 60u);
    std::vector<std::pair<int, int>> missed;
    std::vector<std::pair<int, int>> extra;
    std::set_difference(spikes.begin(), spikes.end(), found.begin(), found.end(),
                        std::back_inserter(missed));
    std::set_difference(found.begin(), found.end(), spikes.begin(), spikes.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missed.empty()) << "missed " << missed.size() << ", the first at frame "
                                << missed.front().first << " on channel " << missed.front().second;
    EXPECT_TRUE(extra.empty()) << "extra " << extra.size() << ", the first at frame "
                               << extra.front().first << " on channel " << extra.front().second;
}

} // namespace

namespace {

// --garbage alone: noise between and inside frames is the cable's or the line's, never a
// glitch; the test's advice is the cable and the line settings.
TEST(SimStream, GarbageAloneIsNoGlitch)
{
    for (const FrameFormat format : {FrameFormat::Sync255, FrameFormat::Sync240}) {
        SCOPED_TRACE(FrameFormatName(format));
        SimOptions options;
        options.Format = format;
        options.GarbageChance = 0.2;
        options.Seed = 5;
        SimStream stream(options);
        Bytes bytes;
        for (int i = 0; i < 2700; ++i)
            stream.AppendFrame(i * Period, bytes);
        bytes.push_back(format == FrameFormat::Sync255 ? 255 : 240);
        LinkCheckDecoder decoder;
        decoder.Start(TestTime::Start, std::nullopt, LinkCheck::Timing::Counted);
        decoder.Take(TestTime::Start, bytes.data(), bytes.size(), false);
        const LinkCheckResult result = decoder.Finish(TestTime::Start);
        EXPECT_EQ(result.Link.Glitches, (std::array<std::uint64_t, 8>{}));
        ASSERT_FALSE(result.Problems.empty());
        EXPECT_TRUE(result.Problems[0].starts_with("Stray bytes: ")) << result.Problems[0];
        EXPECT_NE(result.Problems[0].find("line settings"), std::string::npos);
    }
}

} // namespace
