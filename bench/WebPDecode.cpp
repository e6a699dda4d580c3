// WebP decoding speed beside the reference decoder, `dwebp` from Debian's webp package, on the
// same files in the same run. A generated 6000 × 4000 picture (gradients, a checkerboard and
// noise) is encoded once with `cwebp` as a lossy (-q 80) and a lossless file in a temporary
// folder on tmpfs. Each round times our still-image decode (BriselWebPDecode: WebP bytes in
// memory to premultiplied BGRA) and one run of `dwebp -pam FILE -o /dev/null`, alternately.
// Both count processor time (user and system, so page faults of the output count on both
// sides): ours around the decode call, dwebp's from its process's resource usage, which also
// holds its start-up and reading the file. Processor time keeps the comparison fair on a busy
// machine, where wall-clock times swing with the load. Prints megapixels per second and the
// median ratio ours / dwebp; target >= 0.5.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "BenchProcess.h"
#include "brisel/source/common/Brisel.ImageUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr int Width = 6000, Height = 4000;
constexpr int Rounds = 5;
constexpr double Target = 0.5;

// A picture with smooth and sharp parts and noise, so neither encoder finds it trivial.
void WritePicture(const fs::path& Path) {
  std::ofstream Out(Path, std::ios::binary);
  Out << "P6\n" << Width << ' ' << Height << "\n255\n";
  std::vector<uint8_t> Row(size_t(Width) * 3);
  uint32_t Seed = 12345;
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      Seed = Seed * 1103515245u + 12345u;
      const int Noise = static_cast<int>((Seed >> 16) & 31);
      uint8_t* P = Row.data() + size_t(X) * 3;
      P[0] = static_cast<uint8_t>(X * 255 / Width + Noise);
      P[1] = static_cast<uint8_t>(Y * 255 / Height + (Noise >> 1));
      P[2] = static_cast<uint8_t>(((X / 64 + Y / 64) & 1) * 120 + 60 + Noise);
    }
    Out.write(reinterpret_cast<const char*>(Row.data()), static_cast<std::streamsize>(Row.size()));
  }
}

std::vector<uint8_t> ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Processor seconds (user and system) of one `dwebp -pam FILE -o /dev/null`, 0 when it fails.
double DwebpSeconds(const fs::path& File) {
  std::string Program = "dwebp", Pam = "-pam", Name = File.string(), Dash = "-o", Null = "/dev/null";
  char* Argv[] = {Program.data(), Pam.data(), Name.data(), Dash.data(), Null.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv, environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) return 0;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return 0;
  auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) / 1e6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

double ProcessSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

double OurSeconds(const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Pixels;
  int32_t W = 0, H = 0;
  const double Start = ProcessSeconds();
  const bool Ok = BriselWebPDecode(Data.data(), Data.size(), W, H, Pixels);
  const double End = ProcessSeconds();
  benchmark::DoNotOptimize(Pixels.data());
  if (!Ok || W != Width || H != Height) return 0;
  return End - Start;
}

}  // namespace

int main() {
  const fs::path Base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string Template = (Base / "webpbench.XXXXXX").string();
  if (!mkdtemp(Template.data())) {
    std::printf("cannot make a temporary folder under %s\n", Base.c_str());
    return 1;
  }
  const fs::path Dir = Template;
  const fs::path Picture = Dir / "picture.ppm";
  WritePicture(Picture);
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    fs::path File;
  } Cases[] = {
      {"lossy (cwebp -q 80)", {"-q", "80"}, Dir / "lossy.webp"},
      {"lossless (cwebp -lossless -z 1)", {"-lossless", "-z", "1"}, Dir / "lossless.webp"},
  };
  std::printf("picture %d x %d (%.1f megapixels)\n", Width, Height, Width * double(Height) / 1e6);
  std::printf("%-34s %12s %12s %8s %8s   (median of %d rounds; ratios per round)\n", "file", "ours MP/s",
              "dwebp MP/s", "ratio", "target", Rounds);
  const double Megapixels = Width * double(Height) / 1e6;
  for (const TCase& C : Cases) {
    std::vector<std::string> Encode = {"cwebp", "-quiet"};
    Encode.insert(Encode.end(), C.Options.begin(), C.Options.end());
    Encode.insert(Encode.end(), {Picture.string(), "-o", C.File.string()});
    RunCapture(Encode);
    const std::vector<uint8_t> Data = ReadFile(C.File);
    if (Data.empty()) {
      std::printf("%-34s cwebp failed (is Debian's webp package installed?)\n", C.Name);
      continue;
    }
    std::vector<double> Ours, Theirs, Ratios;
    std::string PerRound;
    for (int Round = 0; Round < Rounds; ++Round) {
      const double Mine = OurSeconds(Data);
      const double Ref = DwebpSeconds(C.File);
      if (Mine <= 0) break;
      Ours.push_back(Megapixels / Mine);
      if (Ref <= 0) continue;
      Theirs.push_back(Megapixels / Ref);
      Ratios.push_back(Ref / Mine);
      PerRound += " " + std::to_string(Ref / Mine).substr(0, 4);
    }
    if (Ours.empty()) {
      std::printf("%-34s our decoder failed\n", C.Name);
      continue;
    }
    const double Ratio = Median(Ratios);
    std::printf("%-34s %12.1f %12.1f %7.2fx %7.2fx %-12s%s\n", C.Name, Median(Ours), Median(Theirs), Ratio, Target,
                Ratios.empty() ? "(no dwebp)" : Ratio >= Target ? "ok" : "BELOW TARGET", PerRound.c_str());
  }
  std::printf("reference: dwebp -pam FILE -o /dev/null, processor time of the process; ours: BriselWebPDecode "
              "from memory, processor time\n");
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
  return 0;
}
