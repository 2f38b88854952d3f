// A fresh simulated panel for each test: a new simulator, the transport set up (its console line
// swallowed), and an empty record.
#pragma once

#include <functional>

#include "settings.h"
#include "wire_steps.h"

namespace test_panel {

void fresh(const panel_sim::SimSettings& settings = {});

// Runs `operation` on a fresh panel and returns what it put on the wire.
wire_steps::Steps wire_of(const std::function<void()>& operation,
                          const panel_sim::SimSettings& settings = {});

}  // namespace test_panel
