// A fresh simulated panel for each test: a new simulator, the transport set up (its console line
// swallowed), and an empty record.
#pragma once

#include <functional>

#include "settings.h"
#include "wire_steps.h"

namespace epd::testing::test_panel {

void fresh(const epd::sim::SimSettings& settings = {});

// Runs `operation` on a fresh panel and returns what it put on the wire.
epd::testing::wire_steps::Steps wire_of(const std::function<void()>& operation,
                                        const epd::sim::SimSettings& settings = {});

}  // namespace epd::testing::test_panel
