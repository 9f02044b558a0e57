// What the render record costs per rendered frame: the CPU time of one row
// written (its own transaction, WAL, synchronous=NORMAL), of a row replaced,
// and of one frame's fingerprint over the demo's STRUC scene (five files,
// four of them variable files read each time) with the renderer's hash
// taken from the cache. Median, min and max over several repetitions.
//
//   build/bench/bench_record_cost [rows]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/fingerprint.h"
#include "record/hash128.h"
#include "record/record_store.h"

namespace {

double Cpu_Seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Report(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  std::printf("%-44s median %8.1f us  (min %.1f, max %.1f)\n", what, micros[micros.size() / 2],
              micros.front(), micros.back());
}

Picture_Row Row(int frame, int round) {
  char picture[64];
  std::snprintf(picture, sizeof picture, "C:\\BASE0768\\STRUC\\STRUC%03d.TGA", frame);
  Picture_Row row;
  row.Picture = picture;
  row.Width = 768;
  row.Height = 576;
  row.Scene = "STRUC";
  row.Frame = frame;
  row.Clock = frame / 25.0;
  row.Fingerprint = Hash_Hex(Hash_Bytes(std::to_string(frame) + "/" + std::to_string(round)));
  row.Picture_Hash = row.Fingerprint;
  row.Wall_Seconds = 12.5;
  row.Cpu_Seconds = 11.75;
  row.Host = "render-node-01";
  row.Rendered_At = Utc_Iso8601(1797000000 + frame);
  return row;
}

// Older than the cache's margin, as a project's unchanged files are.
void Age(const std::string& path) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int repetitions = 5;
  char pattern[] = "/tmp/korvald-bench-record-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;

  std::vector<double> put, replace, fingerprint;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    const std::string path = folder + "/record-" + std::to_string(repetition) + ".sqlite";
    Record_Open_Result opened = Render_Record::Open(path);
    if (!opened.record) {
      std::fprintf(stderr, "%s\n", opened.error.c_str());
      return 1;
    }
    for (int round = 0; round < 2; ++round) {
      const double start = Cpu_Seconds();
      for (int frame = 0; frame < rows; ++frame) {
        const std::string error = opened.record->Put(Row(frame, round));
        if (!error.empty()) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
      }
      (round == 0 ? put : replace).push_back((Cpu_Seconds() - start) / rows * 1e6);
    }
  }

  // The demo's project folder, its files aged; STRUC's four variable files
  // with a head written over them.
  const std::string project = folder + "/QTX";
  std::filesystem::copy(std::string(KORVALD_SOURCE_DIR) + "/demo", project);
  const std::string renderer = folder + "/POVRAY.EXE";
  std::filesystem::copy_file("/proc/self/exe", renderer);
  for (const auto& entry : std::filesystem::directory_iterator(project)) Age(entry.path());
  Age(renderer);
  const std::string head =
      "\r\n// ************************************************************\r\n"
      "// a header of twenty comment lines, about 900 bytes\r\n"
      "\r\n#declare Value = 1.00000\r\n\r\n// ";
  Fingerprint_Inputs inputs;
  for (const char* name : {"nature.inc", "human.inc", "ground.inc", "STRUC.POV"}) {
    std::fstream file(project + "/" + name, std::ios::in | std::ios::out | std::ios::binary);
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    inputs.Script_Output.push_back({name, head});
    inputs.Head_Shapes.push_back({name, head});
  }
  inputs.Arguments = {"-k00012.000", "+IC:\\BASE\\QTX\\STRUC.POV", "+OC:\\BASE0768\\STRUC\\STRUC300.TGA"};
  inputs.Options = "+W768 +H576 +FT";
  inputs.Scene_File = "STRUC.POV";
  File_Hash_Cache cache;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    const int frames = 200;
    const double start = Cpu_Seconds();
    for (int frame = 0; frame < frames; ++frame) {
      inputs.Renderer = cache.Hash(renderer).Hash;
      const Fingerprint_Result result = Build_Fingerprint(inputs, project, cache);
      if (!result.error.empty()) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
      }
    }
    fingerprint.push_back((Cpu_Seconds() - start) / frames * 1e6);
  }

  std::filesystem::remove_all(folder);
  std::printf("%d rows, %d repetitions\n", rows, repetitions);
  Report("record row written, CPU per row", put);
  Report("record row replaced, CPU per row", replace);
  Report("fingerprint of a STRUC frame, CPU per frame", fingerprint);
  return 0;
}
