#pragma once
// The one place the board feeds every site link from. The loop hands over a copy of each record and
// of the latest board, and never waits: each link reads on a thread of its own, through a bounded
// queue of records (full: the record is dropped and counted for that link) and the single latest
// board snapshot. A link that follows the points' states one by one (MQTT) asks for them: its queue
// then also carries each point's and channel's change, in the order the board went, each after the
// record that caused it. Links that act (a remote acknowledge) leave a key here that the loop takes
// at its key step.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/clock.hpp"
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
    // A fault of the panel itself (NOSOUND: no sound device), its text in `legend`: only for the
    // readers that ask for notes.
    bool panelNote = false;
};

struct PointView {
    bool input = false;  // inputActive
    int16_t light = 1;   // LightState 1 to 5
    Text code = "NO";    // the light's two letters (lightCode), never read off the screen
    Text legend;         // CP437
    bool operator==(const PointView&) const = default;
};

// A light state's two letters as the board paints it: NO (1, and 5: a reset light is painted
// normal), AL (2), AA (3), RN (4).
Text lightCode(int16_t light);

// One step of the board for a reader that follows states: a record, a point's new state or a
// channel's line fault coming or going.
struct SiteItem {
    enum class Kind : uint8_t { record, point, line };
    Kind kind = Kind::record;
    SiteRecord record;   // Kind::record
    int index = 0;       // Kind::point: 1 to 8; Kind::line: 0 for channel A, 1 for B
    PointView point;     // Kind::point
    bool fault = false;  // Kind::line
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
        // The same for a reader that follows states: the next record or state, in order.
        bool next(SiteItem& out, double waitMs);
        uint64_t dropped() const;  // records only
        // True once (then false again) when a state did not fit and was dropped: the hub's latest
        // states are then the ones to go by.
        bool takeStatesLost();
        // Readable when a record or a board change waits (for poll loops); drained by next()/board().
        int wakeFd() const { return wakeFd_; }
        // Ends the waits of next() once what waits is read: the reader's own end (the hub's close
        // ends every reader's).
        void close();
        bool closed() const;
        ~Reader();

    private:
        friend class SiteHub;
        Reader(size_t capacity, bool states);
        void push(SiteItem&& item);
        void wake();
        void drainWake();
        mutable std::mutex mutex_;
        std::condition_variable cv_;
        std::deque<SiteItem> queue_;
        size_t capacity_;      // records waiting, at most
        size_t stateCapacity_; // states waiting, at most
        bool states_;
        bool notes_ = false;
        size_t records_ = 0, stateCount_ = 0;
        bool statesLost_ = false;
        uint64_t dropped_ = 0;
        bool closed_ = false;
        int wakeFd_ = -1;
    };

    SiteHub();
    ~SiteHub();
    SiteHub(const SiteHub&) = delete;
    SiteHub& operator=(const SiteHub&) = delete;

    // Loop side; neither waits for a link. record() gives the record its sequence number and returns it.
    uint32_t record(SiteRecord r);
    // Hands over the board when it differs from the last one handed over.
    void board(const BoardView& v);
    // A point's (1 to 8) new state, or a channel's (0: A, 1: B) line fault, for the readers that
    // follow states: in order with the records.
    void pointState(int point, const PointView& p);
    void lineState(int channel, bool fault);
    bool hasReaders() const;
    bool hasStateReaders() const;
    // A panel note, numbered elsewhere (nextSequence), for the readers that asked for notes.
    void note(SiteRecord r);
    bool hasNoteReaders() const;

    // Link side. A reader with `states` also gets every point's and channel's change, in order with
    // the records: `capacity` records and four times as many states wait at most.
    std::shared_ptr<Reader> openReader(size_t capacity = 256, bool states = false, bool notes = false);
    BoardView latest() const;
    // The last state handed over for each point (known: one was handed over) and each channel.
    struct States {
        std::array<PointView, 8> points{};
        std::array<bool, 8> known{};
        std::array<bool, 2> lineFault{};
        std::array<bool, 2> lineKnown{};
    };
    States latestStates() const;
    // Waits up to waitMs for a board newer than `seenVersion`; true with it in `out`.
    bool waitBoard(uint64_t seenVersion, double waitMs, BoardView& out);
    // A key from afar ('A' or 'R'), acted on as the board's own key at the next key step.
    void command(uint8_t key);
    bool takeCommand(uint8_t& key);
    // Readable while a command waits: a loop asleep on it wakes for the command at once.
    int commandFd() const { return commandFd_; }
    // A link that takes commands says so, so the loop's idle looks for them often enough.
    void setCommandsOn(bool on);
    bool commandsOn() const;
    // The sequence number of the last record handed over (0 before the first).
    uint32_t lastSequence() const;
    // A number of the same count for a message that is no record (a panel note to the system log).
    uint32_t nextSequence();
    // A link's state in a word or two ("connected", "connection refused"), for the web view.
    void setLinkState(const std::string& link, const std::string& state);
    std::vector<std::pair<std::string, std::string>> linkStates() const;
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
    States states_;
    uint32_t sequence_ = 0;
    std::deque<uint8_t> commands_;
    int commandFd_ = -1;
    std::vector<std::pair<std::string, std::string>> linkStates_;
    bool commandsOn_ = false;
    bool logFailed_ = false;
    bool logFailedTold_ = false;
    bool closed_ = false;
};

}  // namespace vex
