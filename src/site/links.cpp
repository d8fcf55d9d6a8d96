/*
 * Builds and starts the links whose settings are filled in, stops them in a set order and gathers
 * what they have to tell. Trouble comes in on a link's thread through tellTrouble(): it goes to
 * stderr at once or waits in notes_ under a mutex, and logNote() puts it in the system log too.
 * report() joins the waiting lines with the links' own counts for the end of the run.
 */
#include "site/links.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/system_log.hpp"

#include "site/modbus_link.hpp"
#include "site/mqtt_link.hpp"
#include "site/notify_link.hpp"
#include "site/syslog_link.hpp"

namespace vex {

namespace {

// A panel note in the system log (MSGID `kind`), numbered with the records. The board's clock is the
// loop's own: a link's thread stamps its note with the system's time.
void logNote(SiteHub& hub, Platform& pf, LogSeverity severity, std::string_view kind, const std::string& line,
             bool loopThread) {
    SystemLog* log = pf.systemLog.get();
    if (!log) return;
    LogEvent e;
    e.severity = severity;
    e.panelNote = true;
    e.kind = kind;
    e.legend = Text(line);
    e.when = loopThread ? pf.clock->now() : localDateTime(static_cast<int64_t>(::time(nullptr)));
    e.utcOffsetMinutes = utcOffsetMinutes(e.when);
    // A refused event still uses up its number; the hub is told of the loss.
    if (!log->record(e, hub.nextSequence())) hub.logFailed();
}

}  // namespace

// Zero takes the plural words: 0 gives "0 records were".
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void tellListening(SiteHub& hub, Platform& pf, std::string_view setting, const std::string& address, int port) {
    const std::string line =
        std::string(setting) + ": listening on " + escapedForMessage(address) + " port " + std::to_string(port);
    // endNotes is filled without a lock and the log note reads the loop's clock, so this belongs
    // on the loop's thread.
    if (::isatty(STDERR_FILENO)) {
        pf.endNotes.push_back(line);
    } else {
        std::fprintf(stderr, "thevexv1: %s\n", line.c_str());
        std::fflush(stderr);
    }
    logNote(hub, pf, LogSeverity::notice, "LISTEN", line, true);
}

void SiteLinks::tellTrouble(const std::string& line) {
    // From a link's thread: the board's terminal takes no line until the run ends.
    if (::isatty(STDERR_FILENO)) {
        // report() may copy the notes while a link's thread adds one.
        std::lock_guard lock(notesMutex_);
        notes_.push_back(line);
    } else {
        std::fprintf(stderr, "thevexv1: %s\n", line.c_str());
        std::fflush(stderr);
    }
    logNote(hub_, pf_, LogSeverity::warning, "LINK", line, false);
}

SiteLinks::SiteLinks(SiteHub& hub, Platform& platform, SiteSettings& settings)
    : hub_(hub), pf_(platform), settings_(settings) {}

SiteLinks::~SiteLinks() { stop(); }

// The first failure ends the start: links already running stay up until stop(), and the later ones
// are not made.
Expected<void> SiteLinks::start() {
    if (pf_.systemLog) syslog_ = std::make_unique<SyslogLink>(hub_, *pf_.systemLog);
    if (!settings_.mqtt.host.empty()) {
        mqtt_ = std::make_unique<MqttLink>(hub_, settings_.mqtt, settings_.mqttPassword,
                                           [this](const std::string& line) { tellTrouble(line); });
        // clear() alone would leave the characters in the string's buffer. This comes after the
        // link is built, as a link built later would get an empty password.
        std::fill(settings_.mqttPassword.begin(), settings_.mqttPassword.end(), '\0');
        settings_.mqttPassword.clear();
        if (auto started = mqtt_->start(); !started) return started;
    }
    if (!settings_.notify.path.empty()) {
        notify_ = std::make_unique<NotifyLink>(hub_, settings_.notify, pf_.systemLog.get());
        if (auto started = notify_->start(); !started) return started;
    }
    if (!settings_.modbus.address.empty()) {
        modbus_ = std::make_unique<ModbusLink>(hub_, settings_.modbus);
        if (auto started = modbus_->start(); !started) return started;
        // The chosen port is known only once the link listens, so it is asked for after start().
        if (settings_.modbus.port == 0) tellListening(hub_, pf_, "VEX_MODBUS", settings_.modbus.address, modbus_->port());
    }
    return {};
}

void SiteLinks::stop() {
    if (stopped_) return;
    // Set before the work, so the destructor's call after an explicit stop() returns at once.
    stopped_ = true;
    if (modbus_) modbus_->stop();
    if (mqtt_) mqtt_->stop();
    if (notify_) notify_->stop();
    // The three links above stop while the hub is still open; the system log link stops only after
    // the close has ended the readers' waits.
    hub_.close();
    if (syslog_) syslog_->stop();
}

std::vector<std::string> SiteLinks::report() const {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(notesMutex_);
        lines = notes_;
    }
    if (mqtt_ && mqtt_->eventsDropped() > 0) {
        lines.push_back(counted(mqtt_->eventsDropped(), "record was", "records were") +
                        " not published to the MQTT broker (it was away or slow too long)");
    }
    if (mqtt_ && mqtt_->commandsIgnored() > 0) {
        lines.push_back(counted(mqtt_->commandsIgnored(), "MQTT command was", "MQTT commands were") +
                        " ignored (not exactly acknowledge or reset, retained, or not monitoring)");
    }
    if (notify_)
        for (auto& line : notify_->report()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace vex
