// One scroll step of the game list: the wheel handler rebuilds the catalogue from its text (as
// every drawing of the list does), looks up four tiles and redraws the thumb. Reported in
// milliseconds; one step must stay well inside a frame (16 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "games/add_game_list.h"
#include "games/catalogue.h"
#include "games/game_list_canvas.h"
#include "text/gbk.h"

namespace {

using namespace lanshu;

struct BenchPicture : games::Picture {};

std::string catalogueText(int games) {
  std::string text;
  const std::string name = text::gbk("测试游戏");
  for (int id = 1; id <= games; ++id) {
    const std::string n = std::to_string(id);
    text += n + "||" + name + n + "||http://127.0.0.1:18080/m/route/" + n + ".txt||http://127.0.0.1:18080/m/icon/" + n +
            ".png||" + (id % 3 == 0 ? "0" : "1") + "\r\n";
  }
  return text;
}

void ScrollStep(benchmark::State& state) {
  const int games = static_cast<int>(state.range(0));
  games::Catalogue catalogue([](const std::string&) { return std::string("PIC"); },
                             [](std::string_view) { return std::make_shared<BenchPicture>(); });
  catalogue.setCatalogueText(catalogueText(games));
  std::size_t ops = 0;
  games::GameListHooks hooks;
  hooks.draw = [&ops](const games::DrawOp&) { ++ops; };
  games::GameListCanvas canvas(catalogue, hooks);
  std::vector<std::int32_t> mine;
  for (int id = 1; id <= games; ++id) mine.push_back(id);
  canvas.setMyGames(mine);
  canvas.DrawGameList(0);  // the start-up drawing fills the icon cache
  int direction = -120;
  for (auto _ : state) {
    // Down through the list and back up, so that every step really moves.
    if (canvas.ListOffset() == games - 3) direction = 120;
    if (canvas.ListOffset() == 0) direction = -120;
    canvas.OnListWheel(direction);
    benchmark::DoNotOptimize(ops);
  }
  state.counters["ops_per_step"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ScrollStep)->Arg(500)->Unit(benchmark::kMillisecond);

// The add-game list of a large catalogue, built at each opening of the window and each search
// keystroke. Ids repeat 1..1000, so that most names go near the top of the list, not at its end:
// the time must grow with the record count, not its square (100k and 400k records).
void FillAddGameRows(benchmark::State& state) {
  const int games = static_cast<int>(state.range(0));
  std::vector<games::CatalogueRecord> records;
  for (int i = 0; i < games; ++i) {
    const int id = 1 + i % 1000;
    records.push_back({std::to_string(id), "game" + std::to_string(i), "", "", "1"});
  }
  for (auto _ : state) benchmark::DoNotOptimize(games::FillGameRows(records).size());
  state.SetComplexityN(games);
}
BENCHMARK(FillAddGameRows)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
