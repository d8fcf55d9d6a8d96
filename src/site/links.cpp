#include "site/links.hpp"

#include <unistd.h>

#include <cstdio>

#include "platform/files/system_log.hpp"

#include "site/modbus_link.hpp"
#include "site/mqtt_link.hpp"
#include "site/notify_link.hpp"
#include "site/syslog_link.hpp"

namespace vex {

void tellListening(SiteHub& hub, Platform& pf, std::string_view setting, const std::string& address, int port) {
    const std::string line =
        std::string(setting) + ": listening on " + escapedForMessage(address) + " port " + std::to_string(port);
    if (::isatty(STDERR_FILENO)) {
        pf.endNotes.push_back(line);
    } else {
        std::fprintf(stderr, "thevexv1: %s\n", line.c_str());
        std::fflush(stderr);
    }
    SystemLog* log = pf.systemLog.get();
    if (!log) return;
    LogEvent e;
    e.severity = LogSeverity::notice;
    e.panelNote = true;
    e.kind = "LISTEN";
    e.legend = Text(line);
    e.when = pf.clock->now();
    e.utcOffsetMinutes = utcOffsetMinutes(e.when);
    if (!log->record(e, hub.nextSequence())) hub.logFailed();
}

SiteLinks::SiteLinks(SiteHub& hub, Platform& platform) : hub_(hub), pf_(platform) {}

SiteLinks::~SiteLinks() { stop(); }

bool SiteLinks::start(std::string& error) {
    if (pf_.systemLog) syslog_ = std::make_unique<SyslogLink>(hub_, *pf_.systemLog);
    if (!pf_.mqtt.host.empty()) {
        mqtt_ = std::make_unique<MqttLink>(hub_, pf_.mqtt, pf_.mqttPassword);
        std::fill(pf_.mqttPassword.begin(), pf_.mqttPassword.end(), '\0');
        pf_.mqttPassword.clear();
        if (!mqtt_->start(error)) return false;
    }
    if (!pf_.notify.path.empty()) {
        notify_ = std::make_unique<NotifyLink>(hub_, pf_.notify, pf_.systemLog.get());
        if (!notify_->start(error)) return false;
    }
    if (!pf_.modbus.address.empty()) {
        modbus_ = std::make_unique<ModbusLink>(hub_, pf_.modbus);
        if (!modbus_->start(error)) return false;
        if (pf_.modbus.port == 0) tellListening(hub_, pf_, "VEX_MODBUS", pf_.modbus.address, modbus_->port());
    }
    return true;
}

void SiteLinks::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (modbus_) modbus_->stop();
    if (mqtt_) mqtt_->stop();
    if (notify_) notify_->stop();
    hub_.close();
    if (syslog_) syslog_->stop();
}

std::vector<std::string> SiteLinks::report() const {
    std::vector<std::string> lines;
    if (mqtt_ && mqtt_->eventsDropped() > 0)
        lines.push_back(std::to_string(mqtt_->eventsDropped()) +
                        " records were not published to the MQTT broker (it was away or slow too long)");
    if (mqtt_ && mqtt_->commandsIgnored() > 0)
        lines.push_back(std::to_string(mqtt_->commandsIgnored()) +
                        " MQTT commands were ignored (not exactly acknowledge or reset, retained, or not monitoring)");
    if (notify_)
        for (auto& line : notify_->report()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace vex
