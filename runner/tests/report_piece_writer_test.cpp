#include "report/piece_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_buffer.hpp"
#include "report_channel.hpp"

namespace tarnwick::runner {
namespace {

constexpr std::size_t LIMIT = PieceWriter::BUFFER_SIZE;

// Small pieces gather into one write; a piece that would overflow the gathered text sends it
// first; a piece as large as the buffer goes out on its own, from where it lies.
TEST(PieceWriter, GathersSmallPiecesAndWritesLargeOnesWhole) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> writes;
    };
    const std::string big(LIMIT + 1000, 'z');
    const std::string most(LIMIT - 1, 'a');
    const Case cases[] = {
        {"nothing", {}, {}},
        {"small pieces", {"ab", "", "c"}, {"abc"}},
        {"exactly the buffer", {most, "b"}, {most + "b"}},
        {"one byte over", {most, "bc"}, {most, "bc"}},
        {"a large piece between small ones", {"head", big, "tail"}, {"head", big, "tail"}},
        {"a large piece first", {big, "tail"}, {big, "tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_test::RecordingChannel channel;
        PieceWriter writer(channel);
        for (const std::string& piece : c.pieces) {
            writer += piece;
        }
        EXPECT_FALSE(writer.finish().has_value());
        EXPECT_EQ(channel.writes, c.writes);
        EXPECT_FALSE(channel.unflushed);
    }
}

TEST(PieceWriter, StopsAtTheFirstFailedWriteAndReportsIt) {
    report_test::RecordingChannel channel;
    channel.fail_from_write = 1;
    PieceWriter writer(channel);
    writer += "head";
    writer += std::string(LIMIT, 'z');
    writer += "tail";
    const MaybeIoError status = writer.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->raw_os_error(), EPIPE);
    EXPECT_EQ(channel.writes, std::vector<std::string>{"head"});
}

TEST(ByteBuffer, GrowsKeepsItsBytesAndMovesWithoutThem) {
    ByteBuffer buffer;
    std::string expected;
    const std::string line(99, 'x');
    for (int i = 0; i < 20000; ++i) {
        buffer += line;
        buffer += "\n";
        expected += line + "\n";
    }
    EXPECT_EQ(buffer, expected);
    // Its own bytes, appended while the block they lie in grows.
    buffer += buffer.view();
    expected += expected;
    EXPECT_EQ(buffer, expected);

    ByteBuffer copy = buffer;
    ByteBuffer moved = std::move(buffer);
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(buffer.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    copy = moved;
    EXPECT_EQ(copy, expected);
}

}  // namespace
}  // namespace tarnwick::runner
