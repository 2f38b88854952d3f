// The checker's rules over wire events and controller events. Calls the two layers' types only.
#include "protocol_checker.h"
#include "text_format.h"

#include <cstdio>
#include <utility>

namespace panel_sim {
namespace {

std::string bytes_text(const std::vector<uint8_t>& data) {
  std::string text;
  for (uint8_t byte : data) {
    if (!text.empty()) text += ' ';
    text += hex(byte);
  }
  return text.empty() ? "none" : text;
}

// Commands that write an image memory or start a refresh: lost on a sleeping controller.
bool writes_or_refreshes(uint8_t code) {
  return code == 0x24 || code == 0x26 || code == 0x22 || code == 0x20;
}

}  // namespace

const char* rule_name(Rule rule) {
  switch (rule) {
    case Rule::byte_with_cs_high:
      return "byte with CS high";
    case Rule::data_before_command:
      return "data before any command";
    case Rule::unknown_command:
      return "unknown command";
    case Rule::wrong_data_length:
      return "wrong number of data bytes";
    case Rule::byte_while_busy:
      return "byte while busy";
    case Rule::sent_while_asleep:
      return "sent during deep sleep";
    case Rule::ram_write_wrapped:
      return "RAM write wrapped past the window";
    case Rule::activation_without_option:
      return "activation with no update option";
  }
  return "?";
}

void ProtocolChecker::report(Rule rule, std::size_t index, uint64_t time_ns, std::string text) {
  Finding finding;
  finding.rule = rule;
  finding.index = index;
  finding.time_ns = time_ns;
  finding.text = std::move(text);
  findings_.push_back(finding);
  for (auto* listener : listeners_)
    listener->on_finding(findings_.back());
}

void ProtocolChecker::on_event(const WireEvent& event, std::size_t index) {
  if (event.call == Call::spi_transfer && event.reach == Reach::not_selected) {
    report(Rule::byte_with_cs_high, index, event.time_ns,
           "byte " + hex(event.mosi) + " sent with CS high: no controller took it");
  }
}

void ProtocolChecker::on_controller_event(const ControllerEvent& event) {
  using K = ControllerEvent::Kind;
  switch (event.kind) {
    case K::data_without_command:
      report(Rule::data_before_command, event.index, event.time_ns,
             "data byte " + hex(event.byte) + " with no command before it since the reset");
      break;
    case K::unknown_command:
      report(Rule::unknown_command, event.index, event.time_ns,
             "command " + hex(event.command) + " is not one the controller knows");
      break;
    case K::wrong_data_length:
      report(Rule::wrong_data_length, event.index, event.time_ns,
             command_name(event.command) + " takes " + std::to_string(event.expected_length) +
                 " data byte(s), got " +
                 (event.data.size() > static_cast<std::size_t>(event.expected_length)
                      ? "more: "
                      : std::to_string(event.data.size()) + ": ") +
                 bytes_text(event.data));
      break;
    case K::byte_ignored:
      if (event.ignored_because == IgnoredBecause::busy) {
        report(Rule::byte_while_busy, event.index, event.time_ns,
               std::string(event.is_data ? "data byte " : "command ") + hex(event.byte) +
                   " sent while the busy line was high: the controller lost it");
      } else if (event.ignored_because == IgnoredBecause::asleep && !event.is_data &&
                 writes_or_refreshes(event.byte)) {
        report(Rule::sent_while_asleep, event.index, event.time_ns,
               command_name(event.byte) +
                   " sent in deep sleep with no reset pulse since: the controller ignored it");
      }
      break;
    case K::ram_write_wrapped:
      report(Rule::ram_write_wrapped, event.index, event.time_ns,
             command_name(event.command) + " went on past the end of its window (X " +
                 std::to_string(event.ram.window_x0) + ".." + std::to_string(event.ram.window_x1) +
                 ", rows " + std::to_string(event.ram.window_y0) + ".." +
                 std::to_string(event.ram.window_y1) + ") after " +
                 std::to_string(event.ram.bytes) + " byte(s), back at its start");
      break;
    case K::activation_without_option:
      report(Rule::activation_without_option, event.index, event.time_ns,
             "CMD_MASTER_ACTIVATE with no CMD_UPDATE_CTRL2 option since the reset: nothing ran");
      break;
    default:
      break;
  }
}

std::string ProtocolChecker::summary() const {
  if (findings_.empty()) return "no protocol violations";
  const Finding& first = findings_.front();
  return std::to_string(findings_.size()) + " protocol violation(s); first at event " +
         std::to_string(first.index) + ": " + first.text;
}

}  // namespace panel_sim
