// The worker pool's default thread count: the cores the process may use, by its CPU affinity and
// its control group's quota; work set aside; the signals a worker takes.
#include "host/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <csignal>

#include <optional>
#include <string>
#include <thread>

namespace {

struct QuotaCase {
  const char* cpuMax;
  std::optional<int> cores;
};

const QuotaCase kQuotaCases[] = {
    {"max 100000\n", std::nullopt}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000\n", 1},
    {"400000 50000", 8},            {"", std::nullopt},      {"junk 100000", std::nullopt},
    {"0 100000", std::nullopt},     {"100000", std::nullopt}, {"-1 100000", std::nullopt},
};

TEST(WorkerPool, QuotaRoundsUpToWholeCores) {
  for (const QuotaCase& c : kQuotaCases) EXPECT_EQ(workers::QuotaCores(c.cpuMax), c.cores) << c.cpuMax;
  EXPECT_EQ(workers::QuotaCores(-1, 100000), std::nullopt);  // cgroup v1: no quota
  EXPECT_EQ(workers::QuotaCores(250000, 100000), 3);
}

// The affinity is the calling thread's, so a thread of the test's own narrows it and asks.
int defaultWithCores(int cores) {
  int count = 0;
  std::thread([&] {
    cpu_set_t allowed, narrowed;
    CPU_ZERO(&narrowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &narrowed), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    count = workers::DefaultThreadCount();
  }).join();
  return count;
}

TEST(WorkerPool, DefaultFollowsTheCoresTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int available = CPU_COUNT(&allowed);
  EXPECT_EQ(defaultWithCores(1), 1);
  if (available >= 2) {
    EXPECT_EQ(defaultWithCores(2), 2);
  }
  const int all = workers::DefaultThreadCount();
  EXPECT_GE(all, 1);
  EXPECT_LE(all, std::min(available, workers::kMostUsefulThreads));
}

}  // namespace

namespace {

// Work set aside runs on a worker even while the thread that handed it in waits for it, so that a
// long piece never holds up the waiting thread; with one thread there is no worker, and it runs
// at once.
TEST(WorkerPool, WorkSetAsideRunsOnAWorker) {
  const int before = workers::ThreadCount();
  for (int threads : {2, 1}) {
    workers::SetThreadCount(threads);
    std::thread::id ranOn;
    workers::Task aside = workers::SubmitAside([&] { ranOn = std::this_thread::get_id(); });
    // Waiting for other work takes that work up here, never the work set aside.
    std::thread::id otherOn;
    workers::Task other = workers::Submit([&] { otherOn = std::this_thread::get_id(); });
    other.Wait();
    aside.Wait();
    if (threads > 1) {
      EXPECT_NE(ranOn, std::this_thread::get_id());
    } else {
      EXPECT_EQ(ranOn, std::this_thread::get_id());
      EXPECT_EQ(otherOn, std::this_thread::get_id());
    }
  }
  workers::SetThreadCount(before);
}

}  // namespace

namespace {

// A worker leaves the signals sent to the process to the host's thread, which handles them, but
// takes a fault of its own where it happens: blocked there, a crash would end the process before
// the program's handler could say which library it was in.
TEST(WorkerPool, AWorkerTakesItsOwnFaultsAndLeavesTheProcessSignals) {
  const int before = workers::ThreadCount();
  workers::SetThreadCount(2);
  sigset_t mask;
  sigemptyset(&mask);
  std::thread::id ranOn;
  workers::SubmitAside([&] {
    ranOn = std::this_thread::get_id();
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  }).Wait();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    EXPECT_FALSE(sigismember(&mask, fault)) << sigabbrev_np(fault);
  for (int sent : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGCHLD, SIGXCPU})
    EXPECT_TRUE(sigismember(&mask, sent)) << sigabbrev_np(sent);
  workers::SetThreadCount(before);
}

}  // namespace
