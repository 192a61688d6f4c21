// Tables and the byte-stream form: appending rows, reading fields, dumping and loading a
// collection of the size dialogs typically pass around.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quib.h"

namespace {

const char kRow[] = "design.pes\0C:/designs\0" "12345\0" "Brother\0";
constexpr uint32_t kRowBytes = sizeof kRow;  // includes the final NUL of the last field

void BM_TableAppendRow(benchmark::State& state) {
  const int rows = int(state.range(0));
  for (auto _ : state) {
    HTABLE t = tableCreate(4, 0);
    for (int r = 0; r < rows; ++r) tableSetRow(t, TABLE_ROW_APPEND, kRow, kRowBytes);
    benchmark::DoNotOptimize(tableRowCount(t));
    tableDestroy(t);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TableAppendRow)->Arg(100)->Arg(1000);

HTABLE filledTable(int rows) {
  HTABLE t = tableCreate(4, 0);
  for (int r = 0; r < rows; ++r) tableSetRow(t, TABLE_ROW_APPEND, kRow, kRowBytes);
  return t;
}

// Reading row after row: the cursor walks forward.
void BM_TableFieldReadInOrder(benchmark::State& state) {
  HTABLE t = filledTable(200);
  char buf[64];
  for (auto _ : state)
    for (int r = 0; r < 200; ++r) benchmark::DoNotOptimize(tableGetField(t, r, 2, buf, sizeof buf));
  state.SetItemsProcessed(state.iterations() * 200);
  tableDestroy(t);
}
BENCHMARK(BM_TableFieldReadInOrder);

// Reading rows in a scattered order: many lookups start again from the front.
void BM_TableFieldReadScattered(benchmark::State& state) {
  HTABLE t = filledTable(200);
  char buf[64];
  for (auto _ : state)
    for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(tableGetField(t, (i * 73) % 200, i % 4, buf, sizeof buf));
  state.SetItemsProcessed(state.iterations() * 200);
  tableDestroy(t);
}
BENCHMARK(BM_TableFieldReadScattered);

// 50 items: texts, numbers, times, raw bytes and a 20-row table.
HQUIB typicalCollection() {
  HQUIB h = quibOpen("typical");
  for (int i = 0; i < 30; ++i)
    quibSetString(h, ("Text" + std::to_string(i)).c_str(), ("value number " + std::to_string(i)).c_str());
  for (int i = 0; i < 10; ++i) quibSetNumeric(h, ("Num" + std::to_string(i)).c_str(), i * 1000);
  for (int i = 0; i < 5; ++i) quibSetTime(h, ("Time" + std::to_string(i)).c_str(), 1700000000u + i);
  for (int i = 0; i < 4; ++i) quibSetItem(h, ("Raw" + std::to_string(i)).c_str(), "\x01\x02\x03\x04\x05\x06", 6);
  HTABLE t = filledTable(20);
  quibSetTable(h, "PESTable", t);
  tableDestroy(t);
  return h;
}

void BM_DumpTypicalCollection(benchmark::State& state) {
  HQUIB h = typicalCollection();
  std::vector<uint8_t> image(quibDumpItems(h, nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(quibDumpItems(h, image.data(), uint32_t(image.size())));
  state.SetBytesProcessed(int64_t(state.iterations() * image.size()));
  quibClose(h);
}
BENCHMARK(BM_DumpTypicalCollection);

// Loading into a new collection each time (open and close included).
void BM_LoadTypicalCollection(benchmark::State& state) {
  HQUIB h = typicalCollection();
  std::vector<uint8_t> image(quibDumpItems(h, nullptr, 0));
  quibDumpItems(h, image.data(), uint32_t(image.size()));
  quibClose(h);
  for (auto _ : state) {
    HQUIB target = quibOpen("target");
    benchmark::DoNotOptimize(quibLoadItems(target, image.data(), uint32_t(image.size())));
    quibClose(target);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * image.size()));
}
BENCHMARK(BM_LoadTypicalCollection);

}  // namespace
