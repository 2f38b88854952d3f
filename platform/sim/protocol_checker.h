// Protocol checker: the panel simulator's layer that judges what a program sends. It listens to
// the pins-and-bytes layer (a byte with CS high) and to the controller model (what the controller
// could not take), and turns what breaks the controller's rules into findings, each with its
// place in the record (the wire event index). It knows no panel driver: it judges bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller_model.h"
#include "wire.h"

namespace panel_sim {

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

// Short name of the rule, as the summary file gives it ("byte with CS high").
const char* rule_name(Rule rule);

struct Finding {
  Rule rule = Rule::byte_with_cs_high;
  std::size_t index = 0;  // wire event where it was found
  uint64_t time_ns = 0;
  std::string text;  // one line for a person
};

class FindingListener {
 public:
  virtual ~FindingListener() = default;
  virtual void on_finding(const Finding& finding) = 0;
};

class ProtocolChecker : public WireListener, public ControllerObserver {
 public:
  void add_listener(FindingListener* listener) { listeners_.push_back(listener); }

  void on_event(const WireEvent& event, std::size_t index) override;
  void on_controller_event(const ControllerEvent& event) override;

  // Every finding so far, in the order found.
  const std::vector<Finding>& findings() const { return findings_; }
  int violation_count() const { return static_cast<int>(findings_.size()); }
  // One line: "no protocol violations" or "3 protocol violation(s)", with the first violation's
  // index and text.
  std::string summary() const;

 private:
  void report(Rule rule, std::size_t index, uint64_t time_ns, std::string text);

  std::vector<FindingListener*> listeners_;
  std::vector<Finding> findings_;
};

}  // namespace panel_sim
