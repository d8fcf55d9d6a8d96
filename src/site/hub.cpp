/*
 * Carries records, point and line states, board pictures and commands between the panel and the
 * threads of the site links. Records and states are copied into a bounded queue for each reader
 * that takes them; the board is kept only as its latest version, and commands wait in a small
 * queue of their own. The hub's mutex guards the shared state and is released before the readers'
 * queues, each with its own mutex, are filled. Eventfds stand beside the condition variables, so a
 * thread that polls descriptors can wait for the same news. After close, readers can still take
 * what was queued.
 */
#include "site/hub.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace vex {

std::string_view recordKindName(RecordKind k) {
    switch (k) {
    case RecordKind::alarm: return "ALARM";
    case RecordKind::acknowledged: return "ACKNOWLEDGED";
    case RecordKind::returned: return "RETURN";
    case RecordKind::fault: return "FAULT";
    case RecordKind::restore: return "RESTORE";
    }
    // A value outside the cases above goes out as an alarm rather than without a name.
    return "ALARM";
}

Text lightCode(int16_t light) {
    switch (light) {
    case 2: return "AL";
    case 3: return "AA";
    case 4: return "RN";
    default: return "NO";
    }
}

namespace {
// A negative wait counts as zero, so the condition is tested without sleeping.
auto waitFor(double ms) { return std::chrono::duration<double, std::milli>(ms < 0 ? 0 : ms); }
}  // namespace

// Zero capacity becomes 1, since a queue of none would drop every record. A capacity of 100 gives
// room for 100 records and 400 states. stateCapacity_ is worked out from the corrected capacity_,
// which therefore must be declared before it in the class.
SiteHub::Reader::Reader(size_t capacity, bool states)
    : capacity_(capacity == 0 ? 1 : capacity),
      stateCapacity_(4 * capacity_),
      states_(states),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SiteHub::Reader::~Reader() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Adds 1 to the eventfd's counter, which makes it readable. The result can be ignored: a write
// refused because the counter is full leaves the descriptor readable anyway.
void SiteHub::Reader::wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// One read sets the counter back to zero however many wakes it holds; being non-blocking, it also
// returns at once when there were none.
void SiteHub::Reader::drainWake() {
    if (wakeFd_ < 0) return;
    uint64_t v = 0;
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
}

// Records and states are counted apart, so a burst of states cannot use up the room for records.
// When its count is full the new item is dropped, not an old one, and the loss is kept as a number
// for records and a flag for states.
void SiteHub::Reader::push(SiteItem&& item) {
    const bool record = item.kind == SiteItem::Kind::record;
    {
        std::lock_guard lock(mutex_);
        if (record ? records_ >= capacity_ : stateCount_ >= stateCapacity_) {
            if (record) ++dropped_;
            else statesLost_ = true;
            return;
        }
        ++(record ? records_ : stateCount_);
        queue_.push_back(std::move(item));
    }
    // The item is queued before either signal. A reader that takes it in between is left with one
    // idle wake, which next answers with false if it does not wait.
    cv_.notify_one();
    wake();
}

bool SiteHub::Reader::next(SiteItem& out, double waitMs) {
    std::unique_lock lock(mutex_);
    // A look that may not wait takes no timed wait either: that would be a sleep of its own.
    if (waitMs > 0) cv_.wait_for(lock, waitFor(waitMs), [&] { return !queue_.empty() || closed_; });
    // Drained under the mutex before the queue is looked at: push adds under the same mutex and
    // wakes afterwards, so a later item makes the descriptor readable again.
    drainWake();
    // The queue decides, not closed_, so items left at closing are still handed out.
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    --(out.kind == SiteItem::Kind::record ? records_ : stateCount_);
    if (!queue_.empty()) wake();  // the descriptor stays readable while items wait
    return true;
}

bool SiteHub::Reader::next(SiteRecord& out, double waitMs) {
    SiteItem item;
    // A reader that follows states is read item by item; this one only ever holds records.
    while (next(item, waitMs)) {
        if (item.kind != SiteItem::Kind::record) continue;
        out = std::move(item.record);
        return true;
    }
    return false;
}

void SiteHub::Reader::close() {
    {
        // Set under the mutex, or a reader could test closed_ just before the change, miss the
        // notify and sleep out its full wait.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
    wake();
}

bool SiteHub::Reader::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Tells of a loss once and clears the flag; the reader can then catch up from latestStates.
bool SiteHub::Reader::takeStatesLost() {
    std::lock_guard lock(mutex_);
    const bool lost = statesLost_;
    statesLost_ = false;
    return lost;
}

uint64_t SiteHub::Reader::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

uint32_t SiteHub::record(SiteRecord r) {
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        // Numbered under the lock, so no two records share a number. Delivery happens outside it,
        // so records from two threads may reach a queue out of order.
        r.sequence = ++sequence_;
        // The copied shared pointers keep the readers alive through the loop below.
        readers = readers_;
    }
    for (auto& reader : readers) {
        SiteItem item;
        item.record = r;
        reader->push(std::move(item));
    }
    return r.sequence;
}

// Gives no number of its own: the caller must have put one from nextSequence into the record.
void SiteHub::note(SiteRecord r) {
    r.panelNote = true;
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        readers = readers_;
    }
    for (auto& reader : readers) {
        if (!reader->notes_) continue;
        SiteItem item;
        item.record = r;
        reader->push(std::move(item));
    }
}

bool SiteHub::hasNoteReaders() const {
    std::lock_guard lock(mutex_);
    for (const auto& r : readers_)
        if (r->notes_) return true;
    return false;
}

void SiteHub::pointState(int point, const PointView& p) {
    if (point < 1 || point > 8) return;
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        // Points count from 1 and the array from 0, so point 8 goes to slot 7. Storing comes
        // before queueing, so a state dropped by a full reader can still be found here.
        states_.points[static_cast<size_t>(point - 1)] = p;
        states_.known[static_cast<size_t>(point - 1)] = true;
        readers = readers_;
    }
    for (auto& reader : readers) {
        if (!reader->states_) continue;
        SiteItem item;
        item.kind = SiteItem::Kind::point;
        item.index = point;
        item.point = p;
        reader->push(std::move(item));
    }
}

void SiteHub::lineState(int channel, bool fault) {
    if (channel < 0 || channel > 1) return;
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        states_.lineFault[static_cast<size_t>(channel)] = fault;
        states_.lineKnown[static_cast<size_t>(channel)] = true;
        readers = readers_;
    }
    for (auto& reader : readers) {
        if (!reader->states_) continue;
        SiteItem item;
        item.kind = SiteItem::Kind::line;
        item.index = channel;
        item.fault = fault;
        reader->push(std::move(item));
    }
}

SiteHub::States SiteHub::latestStates() const {
    std::lock_guard lock(mutex_);
    return states_;
}

void SiteHub::board(const BoardView& v) {
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        const BoardView& b = board_;
        // An unchanged board wakes nobody. Version 0 means none has been stored, so the first is
        // taken whatever it holds.
        if (b.version != 0 && b.cells == v.cells && b.cursorX == v.cursorX && b.cursorY == v.cursorY &&
            b.shape == v.shape && b.points == v.points && b.lineFault == v.lineFault && b.monitoring == v.monitoring)
            return;
        // Worked out before the assignment overwrites it; the version that came with `v` is not
        // used.
        const uint64_t version = board_.version + 1;
        board_ = v;
        board_.version = version;
        readers = readers_;
    }
    boardCv_.notify_all();
    // No item is queued for a board, so a reader woken by this finds its queue unchanged and has
    // to fetch the board itself.
    for (auto& reader : readers) reader->wake();
}

bool SiteHub::hasReaders() const {
    std::lock_guard lock(mutex_);
    return !readers_.empty();
}

bool SiteHub::hasStateReaders() const {
    std::lock_guard lock(mutex_);
    for (const auto& r : readers_)
        if (r->states_) return true;
    return false;
}

std::shared_ptr<SiteHub::Reader> SiteHub::openReader(size_t capacity, bool states, bool notes) {
    std::shared_ptr<Reader> reader(new Reader(capacity, states));
    // Set before the reader joins the list, where other threads can see it.
    reader->notes_ = notes;
    std::lock_guard lock(mutex_);
    if (closed_) reader->closed_ = true;
    readers_.push_back(reader);
    return reader;
}

BoardView SiteHub::latest() const {
    std::lock_guard lock(mutex_);
    return board_;
}

// With version 5 seen and 7 stored, the caller gets 7 at once and 6 is skipped. False means
// nothing newer came before the time ran out or the hub closed.
bool SiteHub::waitBoard(uint64_t seenVersion, double waitMs, BoardView& out) {
    std::unique_lock lock(mutex_);
    boardCv_.wait_for(lock, waitFor(waitMs), [&] { return board_.version > seenVersion || closed_; });
    if (board_.version <= seenVersion) return false;
    out = board_;
    return true;
}

SiteHub::SiteHub() : commandFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SiteHub::~SiteHub() {
    if (commandFd_ >= 0) ::close(commandFd_);
}

void SiteHub::command(uint8_t key) {
    std::lock_guard lock(mutex_);
    // Sixteen keys may wait; further ones are dropped until takeCommand makes room.
    if (commands_.size() >= 16) return;
    commands_.push_back(key);
    if (commandFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(commandFd_, &one, sizeof one);
    }
}

bool SiteHub::takeCommand(uint8_t& key) {
    std::lock_guard lock(mutex_);
    if (commands_.empty()) return false;
    key = commands_.front();
    commands_.pop_front();
    // Reset only with the last key, so the descriptor stays readable while keys wait. The mutex
    // keeps a new key's wake from being swallowed here.
    if (commands_.empty() && commandFd_ >= 0) {
        uint64_t v = 0;
        [[maybe_unused]] ssize_t n = ::read(commandFd_, &v, sizeof v);
    }
    return true;
}

void SiteHub::setLinkState(const std::string& link, const std::string& state) {
    std::lock_guard lock(mutex_);
    // A known link's state is replaced in place, so links keep the order in which they first
    // reported.
    for (auto& [name, now] : linkStates_)
        if (name == link) {
            now = state;
            return;
        }
    linkStates_.emplace_back(link, state);
}

std::vector<std::pair<std::string, std::string>> SiteHub::linkStates() const {
    std::lock_guard lock(mutex_);
    return linkStates_;
}

void SiteHub::setCommandsOn(bool on) {
    std::lock_guard lock(mutex_);
    commandsOn_ = on;
}

bool SiteHub::commandsOn() const {
    std::lock_guard lock(mutex_);
    return commandsOn_;
}

uint32_t SiteHub::lastSequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

uint32_t SiteHub::nextSequence() {
    std::lock_guard lock(mutex_);
    return ++sequence_;
}

void SiteHub::logFailed() {
    std::lock_guard lock(mutex_);
    logFailed_ = true;
}

// Later failures do not make this true again, because logFailedTold_ stays set once the first has
// been told.
bool SiteHub::takeLogFailed() {
    std::lock_guard lock(mutex_);
    if (!logFailed_ || logFailedTold_) return false;
    logFailedTold_ = true;
    return true;
}

void SiteHub::close() {
    std::vector<std::shared_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        // Closing and copying the list share one lock with openReader, so a new reader is either
        // in the copy or starts closed.
        closed_ = true;
        readers = readers_;
    }
    boardCv_.notify_all();
    for (auto& reader : readers) reader->close();
}

}  // namespace vex
