#pragma once
// For tests that fork children which use COM: a child forked from a process
// whose COM threads already run (an earlier test's, when the whole binary
// runs in one process) inherits their state but not the threads, and hangs.
// Such a test starts with
//     if (vwtest::RanInFreshProcess()) return;
// When it is not the first test of this process, that runs it again, alone,
// in a fresh process of this binary, records that run's result as this
// test's, and returns true.  Run one test per process (as ctest does), it
// returns false and the test goes on here.
namespace vwtest {

bool RanInFreshProcess();

}  // namespace vwtest
