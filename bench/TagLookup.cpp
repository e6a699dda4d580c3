// The tag look-ups of a refresh tick: a snapshot of 1,000 hosts that carry 8 tags each, the tags
// among 8 in all (the reference) and among 20,000 in all, the hosts' tags the last ones stored.
// Every host's tag colours are looked up by id (TTagManager::FindById) in each snapshot, so the
// snapshot's time must not grow with the number of tags. Prints the CPU time per snapshot of
// both and the ratio many / few; the target is at most 2 (a look-up that walks the list gives
// hundreds).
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

constexpr int HostCount = 1000;
constexpr int TagsPerHost = 8;

// HostCount hosts, TagCount tags, every host linked to the last TagsPerHost tags.
void LoadTaggedHosts(int TagCount) {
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
  LoadTaggedHosts(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    const THostSnapshotList Snapshot = HostManager().GetSnapshot(false, TStatusGroup::sgAll);
    if (Snapshot.size() != HostCount || Snapshot.front()->TagColors.size() != TagsPerHost)
      throw std::runtime_error("the snapshot lost hosts or tags");
    benchmark::DoNotOptimize(Snapshot.data());
  }
  BenchHosts::FreeEngine();
}
BENCHMARK(BM_SnapshotTags)->Arg(TagsPerHost)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCapturingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  const auto Few = Reporter.CpuTimesByArgs.find("BM_SnapshotTags/" + std::to_string(TagsPerHost));
  const auto Many = Reporter.CpuTimesByArgs.find("BM_SnapshotTags/20000");
  if (Few == Reporter.CpuTimesByArgs.end() || Many == Reporter.CpuTimesByArgs.end()) return 0;
  std::printf("snapshot of %d hosts with %d tags each: %.1f us among %d tags, %.1f us among 20000 tags\n", HostCount,
              TagsPerHost, Few->second, TagsPerHost, Many->second);
  std::printf("ratio many / few: %.2f (target at most 2)\n", Many->second / Few->second);
  return 0;
}
