// Delivering a table cell by cell. The host hears every value on the calling thread, in
// reading order; for a large table the texts are turned into UTF-16 a few blocks of rows
// ahead of it on threads of their own, so that the calling thread only hands them on.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "excel/range_reading.h"
#include "platform/mutex.h"
#include "platform/parallel.h"

namespace quillet::excel {

namespace {

// Tables of fewer cells are delivered on the calling thread alone.
constexpr int64_t kDecodeAheadCells = 65536;
// Rows decoded at once, threads that decode, and blocks decoded ahead of the host at most.
constexpr int kBlockRows = 1024;
constexpr int kDecodeThreads = 4;

// The texts of a block of rows, each ending in a NUL, and where each cell's text starts.
struct DecodedBlock {
  table::WideText chars;
  std::vector<size_t> starts;
  std::vector<std::string_view> cells;  // the narrow texts, while they are decoded
};

void Decode(const table::DataTable& table, int firstRow, int lastRow, DecodedBlock& block) {
  const int cols = table.ColumnCount();
  std::vector<std::string_view>& cells = block.cells;
  cells.clear();
  size_t bytes = 0;
  for (int row = firstRow; row < lastRow; ++row)
    for (int col = 0; col < cols; ++col) {
      cells.push_back(table.CellAt(table::ColumnIndex(col), table::RowIndex(row)));
      bytes += cells.back().size() + 1;
    }
  // A byte gives at most one UTF-16 unit (as a rule): room for every text and its NUL at
  // once.
  block.chars.resize(bytes);
  block.starts.resize(cells.size());
  char16_t* chars = &block.chars[0];
  size_t at = 0;
  table::WideText text;
  for (size_t cell = 0; cell < cells.size(); ++cell) {
    const std::string_view narrow = cells[cell];
    block.starts[cell] = at;
    // ASCII, the whole of most texts, is the same in every ANSI code page.
    size_t i = 0;
    for (; i < narrow.size() && static_cast<unsigned char>(narrow[i]) < 0x80; ++i)
      chars[at + i] = static_cast<char16_t>(narrow[i]);
    if (i < narrow.size()) {
      table::NarrowToWideInto(narrow, text);
      if (text.size() > narrow.size()) {
        block.chars.resize(block.chars.size() + text.size() - narrow.size());
        chars = &block.chars[0];
      }
      std::copy(text.begin(), text.end(), chars + at);
      i = text.size();
    }
    at += i;
    chars[at++] = u'\0';
  }
  block.chars.resize(at);
}

}  // namespace

Result DeliverTable(JobEvents& events, const table::DataTable* table) {
  if (!table) return Result::Fail(ResultCode::Failed);
  const int rows = table->RowCount();
  const int cols = table->ColumnCount();
  std::vector<table::WideText> names;
  names.reserve(static_cast<size_t>(cols));
  for (int col = 0; col < cols; ++col) names.push_back(table::NarrowToWide(table->ColumnName(col)));
  ValuePosition position = ValuePosition::FirstOfDelivery;
  table::WideText value;  // one buffer for every cell
  const int threads = std::min(kDecodeThreads, platform::ProcessorCount() - 1);
  if (int64_t{rows} * cols < kDecodeAheadCells || threads < 1) {
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        table::NarrowToWideInto(table->CellAt(table::ColumnIndex(col), table::RowIndex(row)), value);
        events.OnValue(names[static_cast<size_t>(col)].c_str(), value.c_str(), position);
        position = ValuePosition::SameRow;
      }
      position = ValuePosition::NextRow;
    }
    return Result::Ok();
  }

  // Block k is decoded into slot k % ahead once block k - ahead has been delivered.
  const int blocks = (rows + kBlockRows - 1) / kBlockRows;
  const int ahead = 2 * (threads + 1);
  std::vector<DecodedBlock> slots(static_cast<size_t>(ahead));
  std::vector<char> ready(static_cast<size_t>(ahead), 0);
  platform::Mutex mutex;
  platform::Condition changed;
  int handedOut = 0, delivered = 0;
  bool stop = false;
  std::exception_ptr failure;
  // Runs work with the mutex (held on entry) released meanwhile; its failure, the first
  // one kept, stops every task.
  auto unlocked = [&](auto&& work) {
    mutex.Unlock();
    std::exception_ptr caught;
    try {
      work();
    } catch (...) {
      caught = std::current_exception();
    }
    mutex.Lock();
    if (caught && !failure) failure = caught;
    if (caught) stop = true;
  };
  auto decode = [&](int k) {  // with the mutex held
    unlocked([&] {
      Decode(*table, k * kBlockRows, std::min(rows, (k + 1) * kBlockRows), slots[static_cast<size_t>(k % ahead)]);
    });
    ready[static_cast<size_t>(k % ahead)] = 1;
    changed.NotifyAll();
  };
  platform::RunTogether(threads + 1, [&](int task) {
    platform::MutexLock hold(mutex);
    if (task != 0) {
      while (!stop && handedOut < blocks) {
        if (handedOut - delivered < ahead) decode(handedOut++);
        else changed.Wait(mutex);
      }
      return;
    }
    // The host's calls, on the calling thread; a block no other thread has taken yet is
    // decoded here (when threads could not start, every block is).
    for (int k = 0; k < blocks && !stop; ++k) {
      while (!stop && !ready[static_cast<size_t>(k % ahead)]) {
        if (handedOut == k) decode(handedOut++);
        else changed.Wait(mutex);
      }
      if (stop) break;
      unlocked([&] {
        const DecodedBlock& slot = slots[static_cast<size_t>(k % ahead)];
        size_t cell = 0;
        for (int row = k * kBlockRows; row < std::min(rows, (k + 1) * kBlockRows); ++row) {
          for (int col = 0; col < cols; ++col, ++cell) {
            events.OnValue(names[static_cast<size_t>(col)].c_str(), slot.chars.data() + slot.starts[cell], position);
            position = ValuePosition::SameRow;
          }
          position = ValuePosition::NextRow;
        }
      });
      ready[static_cast<size_t>(k % ahead)] = 0;
      ++delivered;
      changed.NotifyAll();
    }
    stop = true;
    changed.NotifyAll();
  });
  if (failure) std::rethrow_exception(failure);
  return Result::Ok();
}

}  // namespace quillet::excel
