#pragma once
// Every site link the settings name, started for the run and stopped at its end (also when the run
// ends from deep inside). Each works on a thread of its own and reads only from the hub.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/platform.hpp"
#include "site/hub.hpp"
#include "site/site_settings.hpp"

namespace vex {

class SyslogLink;
class MqttLink;
class ModbusLink;
class NotifyLink;

// A server set to port 0 listens on a port the system chose: one line says which ("VEX_WEB:
// listening on 127.0.0.1 port 41234"), on stderr (at the end of the run when stderr is the board's
// own terminal) and, when there is one, in the system log (a notice, MSGID LISTEN).
void tellListening(SiteHub& hub, Platform& pf, std::string_view setting, const std::string& address, int port);

// "1 record was", "3 records were": a count with its noun and verb.
std::string counted(uint64_t n, std::string_view one, std::string_view many);

class SiteLinks {
public:
    // The MQTT password is wiped from `settings` once the link holds it.
    SiteLinks(SiteHub& hub, Platform& platform, SiteSettings& settings);
    ~SiteLinks();
    SiteLinks(const SiteLinks&) = delete;
    SiteLinks& operator=(const SiteLinks&) = delete;

    // A failure in one line when a link that is set cannot start (a Modbus address in use).
    Expected<void> start();
    // Sends what waits, says offline, closes every link. Idempotent.
    void stop();
    // Lines for stderr at the end: what a link lost or refused.
    std::vector<std::string> report() const;

private:
    // A link's trouble: on stderr at once (at the end when stderr is the board's terminal) and as
    // a warning in the system log.
    void tellTrouble(const std::string& line);

    SiteHub& hub_;
    Platform& pf_;
    SiteSettings& settings_;
    std::unique_ptr<SyslogLink> syslog_;
    std::unique_ptr<MqttLink> mqtt_;
    std::unique_ptr<ModbusLink> modbus_;
    std::unique_ptr<NotifyLink> notify_;
    bool stopped_ = false;
    mutable std::mutex notesMutex_;
    std::vector<std::string> notes_;
};

}  // namespace vex
