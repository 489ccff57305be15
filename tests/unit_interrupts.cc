// The stop requests of SIGINT and SIGTERM: one request delivered twice within the grace period is
// one stop; a later one ends the process at once. And the dispositions set at start-up.
#include <gtest/gtest.h>
#include <signal.h>

#include "qon-interrupts.hh"

namespace {

using qon::interrupts::action;
using qon::interrupts::grace_ns;
using qon::interrupts::on_request;

struct Interrupts : ::testing::Test {
  void SetUp() override { qon::interrupts::reset(); }
  void TearDown() override { qon::interrupts::reset(); }
};

TEST_F(Interrupts, RequestsAndTheirGrace) {
  struct row {
    int sig;
    int64_t at;
    action want;
    int received;  // the signal the run reports afterwards
  };
  // One table: each row is a delivery, at a time after the first, in order.
  const row rows[] = {
      {SIGTERM, 5'000'000'000, action::stop, SIGTERM},         // the first request stops
      {SIGTERM, 5'000'000'100, action::repeat, SIGTERM},       // timeout's second delivery
      {SIGINT, 5'000'000'000 + grace_ns - 1, action::repeat, SIGTERM},  // still the same request
      {SIGINT, 5'000'000'000 + grace_ns, action::end_at_once, SIGTERM},  // a separate one
  };
  for (const row& r : rows) {
    EXPECT_EQ(on_request(r.sig, r.at), r.want) << r.at;
    EXPECT_EQ(qon::interrupts::received(), r.received);
  }
}

TEST_F(Interrupts, NoRequestNoSignal) { EXPECT_EQ(qon::interrupts::received(), 0); }

TEST_F(Interrupts, DispositionsAtStartUp) {
  struct sigaction old_int = {}, old_term = {}, ign = {}, got = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old_int);  // as a background job of a non-interactive shell starts
  sigaction(SIGTERM, nullptr, &old_term);
  qon::interrupts::init();
  sigaction(SIGINT, nullptr, &got);
  EXPECT_EQ(got.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &got);
  EXPECT_NE(got.sa_handler, SIG_DFL);
  EXPECT_NE(got.sa_flags & SA_RESTART, 0);
  EXPECT_EQ(got.sa_flags & SA_RESETHAND, 0);
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    sigaction(sig, nullptr, &got);
    EXPECT_EQ(got.sa_handler, SIG_IGN) << sig;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

}  // namespace
