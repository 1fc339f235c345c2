#include "SyncFigures.h"

#include "link/FrameDecoder.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

int Worse(int a, int b)
{
    return a < 0 || b < 0 ? -1 : std::max(a, b);
}

// Frames [first, end) of a stretch between faults: how many from its start until every frame
// after is read (1 when all are), -1 when its last frame is not read.
int FramesToStep(const std::vector<bool>& read, std::size_t first, std::size_t end)
{
    if (first >= end)
        return 0;
    std::size_t from = end;
    while (from > first && read[from - 1])
        --from;
    return from == end ? -1 : static_cast<int>(from - first) + 1;
}

} // namespace

void SyncFigures::Add(const SyncFigures& other)
{
    Counted += other.Counted;
    Read += other.Read;
    Misreads += other.Misreads;
    LateMisreads += other.LateMisreads;
    StartFrames = Worse(StartFrames, other.StartFrames);
    FaultFrames = Worse(FaultFrames, other.FaultFrames);
    LostPerFault.insert(LostPerFault.end(), other.LostPerFault.begin(), other.LostPerFault.end());
    UnusualCounted += other.UnusualCounted;
    UnusualRead += other.UnusualRead;
}

int SyncFigures::MedianLost() const
{
    if (LostPerFault.empty())
        return 0;
    std::vector<int> sorted = LostPerFault;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

int SyncFigures::MostLost() const
{
    return LostPerFault.empty() ? 0 : *std::max_element(LostPerFault.begin(), LostPerFault.end());
}

SyncFigures JudgeDecoding(const SentStream& stream, std::size_t start)
{
    const std::vector<std::uint8_t>& bytes = stream.Bytes();
    const std::vector<SentStream::Frame>& frames = stream.Frames();
    const auto firstFrom = [&frames](std::size_t offset) {
        return static_cast<std::size_t>(
            std::lower_bound(
                frames.begin(), frames.end(), offset,
                [](const SentStream::Frame& f, std::size_t o) { return f.Offset < o; }) -
            frames.begin());
    };

    // Rows starting in a fault's frames or in the two frames after them may be damaged.
    struct Excuse
    {
        std::size_t From;
        std::size_t Until;
    };
    std::vector<Excuse> excuses;
    for (const SentStream::Fault& fault : stream.Faults()) {
        const std::size_t from =
            fault.FirstOwn < fault.FirstFree ? frames[fault.FirstOwn].Offset : fault.At;
        const std::size_t until = fault.FirstFree + 2 < frames.size()
                                      ? frames[fault.FirstFree + 2].Offset
                                      : std::numeric_limits<std::size_t>::max();
        excuses.push_back({from, until});
    }

    SyncFigures figures;
    std::vector<bool> read(frames.size(), false);
    FrameDecoder decoder;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        for (const FrameDecoder::Decoded& decoded : decoder.PushByte(bytes[i], stream.Mode2())) {
            const std::size_t offset = static_cast<std::size_t>(decoded.Offset) + start;
            const std::size_t sent = firstFrom(offset);
            if (sent < frames.size() && frames[sent].Offset == offset &&
                frames[sent].Decoded == decoded.Frame) {
                read[sent] = true;
                continue;
            }
            ++figures.Misreads;
            const bool excused = std::any_of(excuses.begin(), excuses.end(), [&](const Excuse& e) {
                return offset + 10 > e.From && offset < e.Until;
            });
            figures.LateMisreads += excused ? 0 : 1;
        }
    }

    // The frames that count: not the first two seen, not a fault's own or the two after it, not
    // the last two (a Sync255 frame is read on the byte after it, and a frame with other
    // channels present on the tenth byte of the frame after it).
    const std::size_t firstSeen = firstFrom(start);
    const std::size_t last = frames.size() < 2 ? 0 : frames.size() - 2;
    std::vector<bool> counts(frames.size(), false);
    for (std::size_t f = firstSeen + 2; f < last; ++f)
        counts[f] = frames[f].Whole;
    for (const SentStream::Fault& fault : stream.Faults()) {
        for (std::size_t f = fault.FirstOwn; f < fault.FirstFree + 2 && f < frames.size(); ++f)
            counts[f] = false;
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        figures.Counted += counts[f] ? 1 : 0;
        figures.Read += counts[f] && read[f] ? 1 : 0;
        const bool unusual = counts[f] && frames[f].Unusual;
        figures.UnusualCounted += unusual ? 1 : 0;
        figures.UnusualRead += unusual && read[f] ? 1 : 0;
    }

    // What each fault cost: its frames reach from the one before it to the one before the next
    // fault's; those it left as sent should be read.
    const std::vector<SentStream::Fault>& faultList = stream.Faults();
    for (std::size_t k = 0; k < faultList.size(); ++k) {
        if (faultList[k].FirstOwn < firstSeen + 3)
            continue;
        const std::size_t from = faultList[k].FirstOwn - 1;
        const std::size_t until =
            k + 1 < faultList.size() ? std::min(faultList[k + 1].FirstOwn - 1, last) : last;
        int lost = 0;
        for (std::size_t f = from; f < until; ++f)
            lost += frames[f].Intact && !read[f] ? 1 : 0;
        figures.LostPerFault.push_back(lost);
    }

    // Frames to get in step: from the start to the first fault, and from each fault to the next.
    std::size_t stretchEnd = last;
    for (const SentStream::Fault& fault : stream.Faults()) {
        if (fault.FirstOwn >= firstSeen) {
            stretchEnd = std::min(stretchEnd, fault.FirstOwn);
            break;
        }
    }
    figures.StartFrames = FramesToStep(read, firstSeen, stretchEnd);
    const std::vector<SentStream::Fault>& faults = stream.Faults();
    for (std::size_t k = 0; k < faults.size(); ++k) {
        if (faults[k].FirstOwn < firstSeen)
            continue;
        const std::size_t end =
            k + 1 < faults.size() ? std::min(faults[k + 1].FirstOwn, last) : last;
        figures.FaultFrames =
            Worse(figures.FaultFrames, FramesToStep(read, faults[k].FirstFree, end));
    }
    return figures;
}
