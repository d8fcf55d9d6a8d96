#pragma once
// The one place the board feeds every site link from. The loop hands over a copy of each record and
// of the latest board, and never waits: each link reads on a thread of its own, through a bounded
// queue of records (full: the record is dropped and counted for that link) and the single latest
// board snapshot. Links that act (a remote acknowledge) leave a key here that the loop takes at its
// key step.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/files/clock.hpp"
#include "platform/terminal/screen.hpp"

namespace vex {

enum class RecordKind : uint8_t { alarm, acknowledged, returned, fault, restore };
// ALARM, ACKNOWLEDGED, RETURN, FAULT, RESTORE: the kind's word in every link.
std::string_view recordKindName(RecordKind k);

struct SiteRecord {
    RecordKind kind = RecordKind::alarm;
    int point = 0;      // 1 to 8 for a point's record, 0 for a channel's
    char channel = 0;   // 'A' or 'B' for a channel's record
    Text legend;        // CP437, as printed
    DateTime when;      // local wall time of the record
    int utcOffsetMinutes = 0;
    uint32_t sequence = 0;  // given by the hub: one count for every link
};

struct PointView {
    int16_t input = 0;   // inputActive
    int16_t light = 1;   // LightState 1 to 5
    Text code = "NO";    // the two letters on the board
    Text legend;         // CP437
    bool operator==(const PointView&) const = default;
};

struct BoardView {
    uint64_t version = 0;  // given by the hub; moves on with every change handed over
    Screen::Cells cells{};
    int cursorX = 1, cursorY = 1;
    CursorShape shape = CursorShape::underline;
    std::array<PointView, 8> points{};  // points 1 to 8
    std::array<bool, 2> lineFault{};    // channels A and B
    bool monitoring = false;            // false in MENU and before the loop starts
    double platformMs = 0;              // when the copy was handed over
};

class SiteHub {
public:
    class Reader {
    public:
        // Waits up to waitMs for the next record; false when none came (or the hub closed).
        bool next(SiteRecord& out, double waitMs);
        uint64_t dropped() const;
        // Readable when a record or a board change waits (for poll loops); drained by next()/board().
        int wakeFd() const { return wakeFd_; }
        ~Reader();

    private:
        friend class SiteHub;
        explicit Reader(size_t capacity);
        void push(const SiteRecord& r);
        void wake();
        void drainWake();
        mutable std::mutex mutex_;
        std::condition_variable cv_;
        std::deque<SiteRecord> queue_;
        size_t capacity_;
        uint64_t dropped_ = 0;
        bool closed_ = false;
        int wakeFd_ = -1;
    };

    SiteHub() = default;
    SiteHub(const SiteHub&) = delete;
    SiteHub& operator=(const SiteHub&) = delete;

    // Loop side; neither waits for a link. record() gives the record its sequence number and returns it.
    uint32_t record(SiteRecord r);
    // Hands over the board when it differs from the last one handed over.
    void board(const BoardView& v);
    bool hasReaders() const;

    // Link side.
    std::shared_ptr<Reader> openReader(size_t capacity = 256);
    BoardView latest() const;
    // Waits up to waitMs for a board newer than `seenVersion`; true with it in `out`.
    bool waitBoard(uint64_t seenVersion, double waitMs, BoardView& out);
    // A key from afar ('A' or 'R'), acted on as the board's own key at the next key step.
    void command(uint8_t key);
    bool takeCommand(uint8_t& key);
    // A link that takes commands says so, so the loop's idle looks for them often enough.
    void setCommandsOn(bool on);
    bool commandsOn() const;
    // The sequence number of the last record handed over (0 before the first).
    uint32_t lastSequence() const;
    // A number of the same count for a message that is no record (a panel note to the system log).
    uint32_t nextSequence();
    // The system log link's first lost record, for the board's note: told once.
    void logFailed();
    bool takeLogFailed();
    // Wakes every waiting reader for the end of the run.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable boardCv_;
    std::vector<std::shared_ptr<Reader>> readers_;
    BoardView board_;
    uint32_t sequence_ = 0;
    std::deque<uint8_t> commands_;
    bool commandsOn_ = false;
    bool logFailed_ = false;
    bool logFailedTold_ = false;
    bool closed_ = false;
};

}  // namespace vex
