#pragma once

// The machine's turn on the fixed loopback ports of the test-world settings: the stand-ins'
// ports and the one where the test-world builds send error reports. Taken by a test world,
// by a report collector on that port, and by a test that runs a test-world build without
// either (its crash monitor still sends a session there). Suites running at the same time
// take turns; within one process the turn is shared, so a test may hold a world and a
// collector at once.
namespace corvanta::testing {

class FixedPortsTurn {
 public:
  FixedPortsTurn();
  ~FixedPortsTurn();
  FixedPortsTurn(const FixedPortsTurn&) = delete;
  FixedPortsTurn& operator=(const FixedPortsTurn&) = delete;
};

}  // namespace corvanta::testing
