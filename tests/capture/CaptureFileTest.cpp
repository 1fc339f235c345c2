// The capture file as its writer makes it and its reader takes it: what is written is read back
// read for read, and a damaged line is named, with nothing from it on.
#include "capture/CaptureReader.h"
#include "capture/CaptureWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Read
{
    std::int64_t Micros;
    std::vector<std::uint8_t> Bytes;
    friend bool operator==(const Read&, const Read&) = default;
};

std::vector<Read> ReadAll(CaptureReader& reader)
{
    std::vector<Read> reads;
    while (const std::optional<CaptureReader::Read> read = reader.Next())
        reads.push_back({read->Micros, {read->Bytes, read->Bytes + read->Count}});
    return reads;
}

// The text as a stream, in chunks of `chunk` bytes.
std::unique_ptr<CaptureReader> FromText(const std::string& text, std::size_t chunk = 7)
{
    auto at = std::make_shared<std::size_t>(0);
    return std::make_unique<CaptureReader>([text, chunk, at](char* buffer, std::size_t size) {
        const std::size_t count = std::min({text.size() - *at, size, chunk});
        text.copy(buffer, count, *at);
        *at += count;
        return static_cast<long>(count);
    });
}

TEST(CaptureFile, WhatIsWrittenIsReadBackReadForRead)
{
    char folder[] = "/tmp/verbanel-capture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/capture.txt";
    const CaptureWriter::Clock::time_point start = CaptureWriter::Clock::now();
    std::string error;
    {
        const std::unique_ptr<CaptureWriter> writer = CaptureWriter::Create(path, start, error);
        ASSERT_TRUE(writer) << error;
        const std::uint8_t frame[] = {255, 0, 1, 127, 128, 239, 240, 254, 255};
        writer->Record(start + 22500us, frame, sizeof frame);
        writer->Record(start + 22500us, frame, 0); // an empty read is no line
        writer->Record(start + 1s, frame + 2, 3);
        // A time going back is written as the one before.
        writer->Record(start + 900ms, frame, 1);
        EXPECT_TRUE(writer->Close()) << writer->Error();
    }
    const std::unique_ptr<CaptureReader> reader = CaptureReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(ReadAll(*reader),
              (std::vector<Read>{{22500, {255, 0, 1, 127, 128, 239, 240, 254, 255}},
                                 {1'000'000, {1, 127, 128}},
                                 {1'000'000, {255}}}));
    EXPECT_FALSE(reader->Damaged());
    // A file can be read again from its first line, as a looping replay does.
    ASSERT_TRUE(reader->Rewind());
    EXPECT_EQ(ReadAll(*reader).size(), 3u);
    std::filesystem::remove_all(folder);
}

TEST(CaptureFile, ADamagedLineIsNamedAndNothingFromItOnIsRead)
{
    const std::string good = "verbanel-capture 1\n100 ff01\n";
    const struct
    {
        const char* Name;
        std::string Text;
        std::size_t Line; // 0: no damage
        std::size_t Reads;
    } cases[] = {
        {"Whole", good + "200 02\r\n", 0, 2},
        {"BadHex", good + "200 0g\n300 03\n", 3, 1},
        {"OddDigits", good + "200 021\n", 3, 1},
        {"TimeGoingBack", good + "50 02\n", 3, 1},
        {"NoSpace", good + "200\n", 3, 1},
        {"TruncatedLastLine", good + "200 02", 3, 1},
        {"OtherVersion", "verbanel-capture 2\n100 ff\n", 1, 0},
        {"NotACapture", "t_ms,format\n", 1, 0},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<CaptureReader> reader = FromText(c.Text);
        EXPECT_EQ(ReadAll(*reader).size(), c.Reads) << c.Name;
        ASSERT_EQ(reader->Damaged().has_value(), c.Line != 0) << c.Name;
        if (c.Line != 0) {
            EXPECT_EQ(reader->Damaged()->Line, c.Line) << c.Name;
            EXPECT_FALSE(reader->Damaged()->What.empty()) << c.Name;
        }
    }
}

} // namespace
