// Protocol checker: the panel simulator's layer that judges what a program sends. It listens to
// the pins-and-bytes layer (a byte with CS high) and to the controller model (what the controller
// could not take), and turns what breaks the controller's rules into findings, each with its
// place in the record (the wire event index). It knows no panel driver: it judges bytes only.
// It keeps the first findings of each rule and counts the rest, so that what it holds and tells
// stays bounded for any byte stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller_model.h"
#include "wire.h"

namespace epd::sim {

enum class Rule : uint8_t {
  byte_with_cs_high,          // an SPI byte while CS was high: no controller listened
  data_before_command,        // a data byte with no command before it since the reset
  unknown_command,            // a command byte the controller does not know
  wrong_data_length,          // a command with more or fewer data bytes than it takes
  byte_while_busy,            // a byte sent while the busy line was high: the controller lost it
  sent_while_asleep,          // a frame write or update trigger in deep sleep, before a reset pulse
  ram_write_wrapped,          // a RAM write went on past the window's end, back at its start
  activation_without_option,  // CMD_MASTER_ACTIVATE with no CMD_UPDATE_CTRL2 since the reset
};

// Short name of the rule, as the summary file gives it ("byte with CS high"); nullptr for a value
// that is no rule. A rule added to the enum without a name here is a -Wswitch warning.
constexpr const char* rule_name_or_null(Rule rule) {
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
  return nullptr;
}

// The number of rules, from the enum itself: its values run from 0 without a gap. The counts of
// each rule (here, in the page and in the panel's state file) follow it; rules are only ever
// added at the end, so a state written with fewer rules is read with none of the new ones.
constexpr std::size_t count_rules() {
  std::size_t count = 0;
  while (count < 256 && rule_name_or_null(static_cast<Rule>(count)) != nullptr)
    ++count;
  return count;
}
constexpr std::size_t kRuleCount = count_rules();

inline const char* rule_name(Rule rule) {
  const char* name = rule_name_or_null(rule);
  return name != nullptr ? name : "?";
}

struct Finding {
  Rule rule = Rule::byte_with_cs_high;
  std::size_t index = 0;  // wire event where it was found
  uint64_t time_ns = 0;
  std::string text;  // one line for a person
};

class FindingListener {
 public:
  virtual ~FindingListener() = default;
  // A finding the checker keeps: one of the first of its rule.
  virtual void on_finding(const Finding& finding) = 0;
  // A finding past the first of its rule: only counted. `more` is how many of the rule so far.
  virtual void on_finding_counted(Rule /*rule*/, std::size_t /*index*/, uint64_t /*time_ns*/,
                                  int64_t /*more*/) {}
};

class ProtocolChecker : public WireListener, public ControllerObserver {
 public:
  static constexpr int kKeptPerRule = 20;

  explicit ProtocolChecker(int kept_per_rule = kKeptPerRule) : kept_per_rule_(kept_per_rule) {}

  void add_listener(FindingListener* listener) { listeners_.push_back(listener); }

  void on_event(const WireEvent& event, std::size_t index) override;
  // Of the wire's calls, it judges only the bytes.
  bool hears(Call call) const override { return call == Call::spi_transfer; }
  void on_controller_event(const ControllerEvent& event) override;

  // The findings kept: the first of each rule, in the order found.
  const std::vector<Finding>& findings() const { return findings_; }
  // Every finding of `rule`, kept or only counted.
  int64_t count(Rule rule) const { return counts_[static_cast<std::size_t>(rule)]; }
  // Findings of `rule` counted but not kept.
  int64_t more(Rule rule) const { return std::max<int64_t>(0, count(rule) - kept_per_rule_); }
  int kept_per_rule() const { return kept_per_rule_; }
  // Every finding of every rule.
  int64_t violation_count() const;
  // One line: "no protocol violations" or "3 protocol violation(s); first at event ...".
  std::string summary() const;

 private:
  void report(Rule rule, std::size_t index, uint64_t time_ns, std::string text);

  int kept_per_rule_;
  std::vector<FindingListener*> listeners_;
  std::vector<Finding> findings_;
  std::array<int64_t, kRuleCount> counts_{};
};

}  // namespace epd::sim
