// The checker's rules over wire events and controller events, each decided in one place below.
// Calls the two layers' types and the protocol table only.
#include "protocol_checker.h"
#include "text_format.h"

#include <numeric>
#include <optional>
#include <utility>

namespace epd::sim {
namespace {

namespace events = controller_events;

// Joins the bytes with single spaces. An empty list gives "none", so a command that got no data
// reads "got 0: none" in the wrong-length message.
std::string bytes_text(const std::vector<uint8_t>& data) {
  std::string text;
  for (uint8_t byte : data) {
    if (!text.empty()) text += ' ';
    text += hex(byte);
  }
  return text.empty() ? "none" : text;
}

// What `Judge` hands back for an event that breaks a rule. `on_controller_event` adds the event's
// index and time to it.
struct Verdict {
  Rule rule;
  std::string text;
};

// The rules over what the controller did: which event breaks which rule, and how it is worded.
// Events that break no rule give nothing.
struct Judge {
  std::optional<Verdict> operator()(const events::DataWithoutCommand& e) const {
    return Verdict{Rule::data_before_command,
                   "data byte " + hex(e.byte) + " with no command before it since the reset"};
  }
  std::optional<Verdict> operator()(const events::UnknownCommand& e) const {
    return Verdict{Rule::unknown_command,
                   "command " + hex(e.code) + " is not one the controller knows"};
  }
  std::optional<Verdict> operator()(const events::WrongDataLength& e) const {
    // Picks the wording: with 2 bytes expected, 1 byte reads "got 1: ..." and 3 bytes read "got
    // more: ...", without a count.
    const bool too_many = e.data.size() > static_cast<std::size_t>(e.expected_length);
    return Verdict{Rule::wrong_data_length,
                   command_name(e.code) + " takes " + std::to_string(e.expected_length) +
                       " data byte(s), got " +
                       (too_many ? "more: " : std::to_string(e.data.size()) + ": ") +
                       bytes_text(e.data)};
  }
  std::optional<Verdict> operator()(const events::ByteIgnored& e) const {
    // Tested before sleep, and for data and command bytes alike: each byte lost to a busy
    // controller is a finding of its own.
    if (e.because == IgnoredBecause::busy) {
      return Verdict{Rule::byte_while_busy,
                     std::string(e.is_data ? "data byte " : "command ") + hex(e.byte) +
                         " sent while the busy line was high: the controller lost it"};
    }
    // A sleeping controller loses everything; what was meant to be shown is what matters.
    const CommandEntry* command = e.is_data ? nullptr : find_command(e.byte);
    // Data bytes leave `command` null, so a frame sent in deep sleep gives one finding for its
    // command and none for its data. Commands the table does not mark as `shows` pass without a
    // finding too.
    if (e.because == IgnoredBecause::asleep && command != nullptr && command->shows) {
      return Verdict{
          Rule::sent_while_asleep,
          command_name(e.byte) +
              " sent in deep sleep with no reset pulse since: the controller ignored it"};
    }
    return std::nullopt;
  }
  std::optional<Verdict> operator()(const events::MemoryWriteWrapped& e) const {
    const RamWrite& ram = e.ram;
    return Verdict{Rule::ram_write_wrapped,
                   command_name(ram.command) + " went on past the end of its window (X " +
                       std::to_string(ram.window_x0) + ".." + std::to_string(ram.window_x1) +
                       ", rows " + std::to_string(ram.window_y0) + ".." +
                       std::to_string(ram.window_y1) + ") after " + std::to_string(ram.bytes) +
                       " byte(s), back at its start"};
  }
  std::optional<Verdict> operator()(const events::ActivationWithoutOption&) const {
    return Verdict{Rule::activation_without_option,
                   "CMD_MASTER_ACTIVATE with no CMD_UPDATE_CTRL2 option since the reset: nothing "
                   "ran"};
  }
  // Catches the event types with no overload above, which win over a template on an equal match. A
  // new event type therefore compiles without a warning and gives no finding until it gets its own
  // overload.
  template <typename Other>
  std::optional<Verdict> operator()(const Other&) const {
    return std::nullopt;
  }
};

}  // namespace

void ProtocolChecker::report(Rule rule, std::size_t index, uint64_t time_ns, std::string text) {
  // Counted before the limit is tested, so `counts_` holds kept and unkept findings alike. With a
  // limit of 20, the 20th is kept and the 21st reaches listeners as `more` = 1, its text dropped.
  const int64_t count = ++counts_[static_cast<std::size_t>(rule)];
  if (count > kept_per_rule_) {
    for (auto* listener : listeners_)
      listener->on_finding_counted(rule, index, time_ns, count - kept_per_rule_);
    return;
  }
  // Stored before listeners are told, since they get a reference into `findings_`. A later push
  // may move the elements, so a listener that needs the finding afterwards must copy it.
  findings_.push_back(Finding{rule, index, time_ns, std::move(text)});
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
  // `std::visit` calls the overload for the event type held; an empty result reports nothing.
  if (std::optional<Verdict> verdict = std::visit(Judge{}, event.what)) {
    report(verdict->rule, event.index, event.time_ns, std::move(verdict->text));
  }
}

int64_t ProtocolChecker::violation_count() const {
  // The `int64_t{0}` start sets the type of the sum; a plain 0 would add up in `int`.
  return std::accumulate(counts_.begin(), counts_.end(), int64_t{0});
}

std::string ProtocolChecker::summary() const {
  // With a limit of at least 1, the first finding of any rule is kept, so an empty list means
  // nothing was counted.
  if (findings_.empty()) return "no protocol violations";
  // Findings are appended as reported, so the front one is the earliest, while the total also
  // includes those only counted.
  const Finding& first = findings_.front();
  return std::to_string(violation_count()) + " protocol violation(s); first at event " +
         std::to_string(first.index) + ": " + first.text;
}

}  // namespace epd::sim
