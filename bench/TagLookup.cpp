// The tag look-ups of a refresh tick: a snapshot of 1,000 and of 10,000 hosts that carry 8 tags
// each, the tags among 8 in all (the reference) and among 20,000 in all, the hosts' tags the last
// ones stored. Every host's tag colours are looked up by id (TTagManager::FindById) in each
// snapshot, so the snapshot's time must not grow with the number of tags. Prints, for each number
// of hosts, the CPU time per snapshot of both and the ratio many / few; the target is at most 1.5
// (a look-up that walks the list gives hundreds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchHosts.h"
#include "BenchReporter.h"
#include "core/Core.HostManager.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"
#include "tests/support/TempHome.h"

namespace {

constexpr int TagsPerHost = 8;
constexpr int ManyTags = 20000;
constexpr int HostCounts[] = {1000, 10000};

// HostCount hosts, TagCount tags, every host linked to the last TagsPerHost tags.
void LoadTaggedHosts(int TagCount, int HostCount) {
  THostwatchDB& Db = DB();
  {
    TDBLockGuard Lock(Db);
    Db.BeginTrans();
    Db.ExecSQL("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " +
               std::to_string(TagCount) + ") INSERT INTO TAG (ID, NAME, COLOR) SELECT I, 'tag' || I, I FROM N");
    Db.ExecSQL("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " +
               std::to_string(HostCount) +
               ") INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) SELECT I, '192.0.2.' || (I % 250), I FROM N");
    Db.ExecSQL("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) SELECT HOST.ID, TAG.ID FROM HOST, TAG WHERE TAG.ID > " +
               std::to_string(TagCount - TagsPerHost));
    Db.CommitTrans();
  }
  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
}

void BM_SnapshotTags(benchmark::State& State) {
  const TTempHome Home;  // a private database
  const int HostCount = static_cast<int>(State.range(1));
  LoadTaggedHosts(static_cast<int>(State.range(0)), HostCount);
  for (auto _ : State) {
    const THostSnapshotList Snapshot = HostManager().GetSnapshot(false, TStatusGroup::sgAll);
    if (Snapshot.size() != static_cast<size_t>(HostCount) || Snapshot.front()->TagColors.size() != TagsPerHost)
      throw std::runtime_error("the snapshot lost hosts or tags");
    benchmark::DoNotOptimize(Snapshot.data());
  }
  BenchHosts::FreeEngine();
}
BENCHMARK(BM_SnapshotTags)
    ->ArgsProduct({{TagsPerHost, ManyTags}, {HostCounts[0], HostCounts[1]}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  for (const int HostCount : HostCounts) {
    const std::string Hosts = "/" + std::to_string(HostCount);
    const auto Few = Reporter.CpuTimesByArgs.find("BM_SnapshotTags/" + std::to_string(TagsPerHost) + Hosts);
    const auto Many = Reporter.CpuTimesByArgs.find("BM_SnapshotTags/" + std::to_string(ManyTags) + Hosts);
    if (Few == Reporter.CpuTimesByArgs.end() || Many == Reporter.CpuTimesByArgs.end()) continue;
    std::printf("snapshot of %d hosts with %d tags each: %.1f us among %d tags, %.1f us among %d tags\n", HostCount,
                TagsPerHost, Few->second, TagsPerHost, Many->second, ManyTags);
    std::printf("ratio many / few at %d hosts: %.2f (target at most 1.5)\n", HostCount, Many->second / Few->second);
  }
  return 0;
}
