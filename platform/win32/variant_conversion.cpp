#include "platform/win32/variant_conversion.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "automation/automation_error.h"
#include "automation/text_store.h"
#include "platform/mutex.h"
#include "platform/parallel.h"
#include "platform/win32/background_task.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform/win32/dispatch_bridge.h"

namespace quillet::platform::win32 {

using automation::AutomationError;
using automation::Variant;
using automation::VariantArray;
using automation::VarType;

namespace {

BSTR AllocBStr(std::u16string_view text) {
  if (text.size() > 0x3FFFFFFFu) throw std::bad_alloc();
  BSTR out = SysAllocStringLen(reinterpret_cast<const wchar_t*>(text.data()),
                               static_cast<UINT>(text.size()));
  if (!out) throw std::bad_alloc();
  return out;
}

IDispatch* DispatchOf(const automation::DispatchPtr& object) {
  if (!object) return nullptr;
  if (auto adapter = dynamic_cast<DispatchAdapter*>(object.get())) {
    adapter->object()->AddRef();
    return adapter->object();
  }
  return ExposeDispatch(object);
}

// Starts fetching the memory at address into the cache, ahead of its use. The module's
// target processor (i686) predates the prefetch instructions, so the compiler makes
// nothing of __builtin_prefetch; every processor that runs Windows has them.
inline void FetchAhead(const void* address) {
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
}

// Large arrays (a read of a whole sheet) are converted in parts at once, as many as
// there are processors up to eight, each part a run of whole rows.
constexpr size_t kCellsPerPart = 65536;
constexpr int kPartsAtOnce = 8;
// Pieces a thread that converts a large result takes in turn (see ConvertElements).
constexpr int kPiecesPerThread = 4;
int PartsFor(int32_t rows, int32_t columns) {
  return platform::PartsFor(static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns),
                            kCellsPerPart, kPartsAtOnce, static_cast<uint64_t>(rows));
}

// A large call result, once read, is destroyed (its texts freed one by one, which the
// system's allocator does on one thread at a time at best) on another thread while the
// caller goes on with what it read. One at a time: the next large array waits for it,
// also one that is made, so that the two do not queue for the allocator.
BackgroundTask& Releasing() {
  static BackgroundTask* task = new BackgroundTask;  // never destroyed: see ~BackgroundTask
  return *task;
}

std::atomic<int> coercionsWaiting{0};

// Frees the texts of a result that was read, giving way to the coercions that wait for
// the allocator, then destroys it.
void ReleaseApart(SAFEARRAY* array) {
  void* raw = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, &raw))) {
    VARIANT* cells = static_cast<VARIANT*>(raw);
    const size_t count = size_t{array->rgsabound[0].cElements} * array->rgsabound[1].cElements;
    for (size_t i = 0; i < count; ++i) {
      if (i % 64 == 0)
        while (coercionsWaiting.load(std::memory_order_relaxed) > 0) SwitchToThread();
      if (V_VT(&cells[i]) != VT_BSTR) continue;
      SysFreeString(V_BSTR(&cells[i]));
      V_VT(&cells[i]) = VT_EMPTY;
    }
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
}

// Whether an array is large enough to be converted in parts.
bool IsLarge(const SAFEARRAY* array) {
  if (!array || array->cDims != 2) return false;
  return PartsFor(static_cast<int32_t>(array->rgsabound[1].cElements),
                  static_cast<int32_t>(array->rgsabound[0].cElements)) > 1;
}

// Whether a large call result, once read, may be released on another thread should its
// values be plain only: it frees its elements itself and no one else has locked it.
bool ReleasableApart(const SAFEARRAY* array) {
  return array->cLocks == 0 && (array->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)) == 0;
}

// The work on a large call result beside the caller, on the releasing thread: the texts
// of its dates are made ahead of the caller's coercions (the system's coercion of a date
// is slow and taken one at a time), and, when the caller has read the result by then
// and lets it go, it is released there.
class ResultAside {
 public:
  explicit ResultAside(SAFEARRAY* array) : array_(array) {}

  void Run() {
    const size_t count = size_t{array_->rgsabound[0].cElements} * array_->rgsabound[1].cElements;
    // The result is the caller's alone and stays as it is until the caller has read it:
    // its data need no lock of their own here.
    KeepDateTexts(static_cast<const VARIANT*>(array_->pvData), count, stop_);
    bool release = false;
    {
      platform::MutexLock hold(mutex_);
      done_ = true;
      release = read_ && release_;
    }
    if (release) ReleaseApart(array_);
  }
  // The caller has read the result, which the aside work may no longer read unless it
  // releases it (release). Whether it does: false when that work has ended already.
  bool Read(bool release) {
    stop_.store(!release, std::memory_order_relaxed);
    platform::MutexLock hold(mutex_);
    read_ = true;
    release_ = release;
    return release && !done_;
  }

 private:
  SAFEARRAY* const array_;
  std::atomic<bool> stop_{false};
  platform::Mutex mutex_;
  bool done_ = false;
  bool read_ = false;
  bool release_ = false;
};

// Where parts runs of rows that together make rows begin (and, last, where the last
// ends): part 0, on the calling thread, with a share of weight0 where the others have 4.
std::vector<int32_t> RowRuns(int32_t rows, int parts, int weight0 = 4) {
  const int64_t weights = weight0 + 4 * int64_t{parts - 1};
  std::vector<int32_t> starts(static_cast<size_t>(parts) + 1, rows);
  starts[0] = 0;
  for (int part = 1; part < parts; ++part)
    starts[static_cast<size_t>(part)] =
        static_cast<int32_t>(rows * (weight0 + 4 * int64_t{part - 1}) / weights);
  return starts;
}

// Runs task(part, from, to) for each run of rows [from, to) of starts at once, part 0 on
// the calling thread. Tasks must not throw.
template <typename Task>
void ForRowRuns(const std::vector<int32_t>& starts, const Task& task) {
  const int parts = static_cast<int>(starts.size()) - 1;
  if (parts == 1) return task(0, starts[0], starts[1]);
  platform::RunTogether(parts, [&](int part) {
    task(part, starts[static_cast<size_t>(part)], starts[static_cast<size_t>(part) + 1]);
  });
}

// Kinds that are plain data: converting or releasing them touches no object and asks
// nothing of OLE, so any thread may do it.
bool IsPlainKind(VarType type) {
  return type != VarType::Dispatch && type != VarType::ArrayOfVariant;
}
bool IsPlainKind(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_R8:
    case VT_R4:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// Calls convert(thread, row, column) for every element of a rows x columns array in
// reading order (row by row), the failure of the first element that fails passed on. A
// large array is converted on PartsFor(rows, columns) threads at once (thread 0 the
// calling one), each taking the next piece of rows when it is done with one, a few
// pieces a thread, so that a thread the machine runs less often takes fewer; there the
// elements for which plain(row, column) is false are left to the calling thread, after
// the pieces, in reading order (as thread 0).
template <typename Plain, typename Convert>
void ConvertElements(int32_t rows, int32_t columns, const Plain& plain, const Convert& convert) {
  const int threads = PartsFor(rows, columns);
  if (threads == 1) {
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) convert(0, r, c);
    return;
  }
  const int pieces = static_cast<int>(std::min<int64_t>(int64_t{threads} * kPiecesPerThread, rows));
  struct Piece {
    std::vector<size_t> left;  // places in reading order of elements for the calling thread
    size_t failedAt = SIZE_MAX;
    std::exception_ptr failure;
  };
  std::vector<Piece> done(static_cast<size_t>(pieces));
  std::atomic<int> nextPiece{0};
  platform::RunTogether(threads, [&](int thread) {
    for (int index = nextPiece++; index < pieces; index = nextPiece++) {
      Piece& piece = done[static_cast<size_t>(index)];
      const int32_t from = static_cast<int32_t>(int64_t{rows} * index / pieces);
      const int32_t to = static_cast<int32_t>(int64_t{rows} * (index + 1) / pieces);
      int32_t r = from, c = 0;
      try {
        for (; r < to; ++r)
          for (c = 0; c < columns; ++c) {
            if (plain(r, c))
              convert(thread, r, c);
            else
              piece.left.push_back(static_cast<size_t>(r) * columns + c);
          }
      } catch (...) {
        piece.failedAt = static_cast<size_t>(r) * columns + c;
        piece.failure = std::current_exception();
      }
    }
  });
  size_t failedAt = SIZE_MAX;
  std::exception_ptr failure;
  std::vector<size_t> left;
  for (const Piece& piece : done) {
    if (piece.failedAt < failedAt) {
      failedAt = piece.failedAt;
      failure = piece.failure;
    }
    left.insert(left.end(), piece.left.begin(), piece.left.end());
  }
  std::sort(left.begin(), left.end());
  for (size_t at : left) {
    if (at > failedAt) break;
    try {
      convert(0, static_cast<int32_t>(at / columns), static_cast<int32_t>(at % columns));
    } catch (...) {
      failedAt = at;
      failure = std::current_exception();
      break;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Where element i of a rows x columns array (row-major) lies among cells (column-major:
// the first index runs fastest).
inline VARIANT& CellOf(VARIANT* cells, int32_t rows, int32_t columns, size_t i) {
  return cells[i % static_cast<size_t>(columns) * static_cast<size_t>(rows) + i / static_cast<size_t>(columns)];
}

// Unlocks and destroys a SAFEARRAY made here unless ownership was handed on.
struct AccessedArray {
  SAFEARRAY* array = nullptr;
  VARIANT* cells = nullptr;
  ~AccessedArray() {
    if (!array) return;
    if (cells) SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
  }
};

// Where a large array's texts go while the SAFEARRAY is being made on another thread:
// the calling thread makes every BSTR, in reading order, and puts each in its cell once
// the array is there; those it made before wait in a list.
class TextPlacer {
 public:
  TextPlacer() = default;
  TextPlacer(const TextPlacer&) = delete;
  TextPlacer& operator=(const TextPlacer&) = delete;
  // Frees the texts no array took.
  ~TextPlacer() {
    for (const Early& text : early_) SysFreeString(text.made);
  }

  // From now on texts go straight into cells; the ones made before are put there first.
  void ArrayIsThere(VARIANT* cells) {
    cells_ = cells;
    for (const Early& text : early_) Put(text.cell, text.made);
    early_.clear();
  }
  bool HasArray() const { return cells_ != nullptr; }

  // Takes text, the BSTR of cell (its place in the SAFEARRAY); frees it on failure.
  void Place(size_t cell, BSTR text) {
    if (cells_) return Put(cell, text);
    try {
      early_.push_back(Early{cell, text});
    } catch (...) {
      SysFreeString(text);
      throw;
    }
  }

 private:
  struct Early {
    size_t cell;
    BSTR made;
  };
  void Put(size_t cell, BSTR text) {
    V_BSTR(&cells_[cell]) = text;
    V_VT(&cells_[cell]) = VT_BSTR;
  }

  VARIANT* cells_ = nullptr;
  std::vector<Early> early_;
};

// The SAFEARRAY of a large array's elements (row-major). Texts become BSTRs on the
// calling thread alone, in reading order: the system's allocator takes one lock for all
// threads, which several threads at once only fight over. The calling thread makes
// those of the first run of rows straight from the elements, while the parts of the
// other runs list where their texts lie (so that it makes theirs from a short list,
// not going through the elements again), another thread makes the SAFEARRAY, and every
// part, once the array is there, writes the other plain values of its run into it. A
// run whose list is not ready when the calling thread gets to it is read from its
// elements, so that the calling thread never waits. Objects and arrays are converted on
// the calling thread afterwards and, with own, released there; the plain values are
// left for the caller to release.
SAFEARRAY* ToLargeSafeArray(automation::VariantElements& elements, int32_t rows, int32_t columns,
                            SAFEARRAYBOUND* bounds, bool own) {
  const int parts = PartsFor(rows, columns);
  const std::vector<int32_t> runs = RowRuns(rows, parts);
  struct Text {
    size_t cell;
    const char16_t* characters;
    size_t length;
  };
  struct Run {
    std::vector<Text> texts;
    std::atomic<bool> listed{false};
    std::vector<size_t> left;  // objects and arrays, in reading order
    bool refused = false;      // no room to list them
  };
  std::vector<Run> done(static_cast<size_t>(parts));
  auto cellOf = [&](int32_t row, int32_t column) {
    return static_cast<size_t>(column) * static_cast<size_t>(rows) + static_cast<size_t>(row);
  };
  TextPlacer texts;
  std::exception_ptr textFailure;

  AccessedArray made;
  platform::Mutex mutex;
  platform::Condition arrived;
  std::atomic<int> state{0};  // 1 once the array is there, -1 when it was refused
  auto arrayArrived = [&] {
    if (texts.HasArray()) return true;
    const int now = state.load(std::memory_order_acquire);
    if (now > 0) texts.ArrayIsThere(made.cells);
    return now >= 0;
  };
  // The calling thread's work; it stops where it learns that the array was refused.
  auto makeTexts = [&] {
    for (int run = 0; run < parts; ++run) {
      if (!arrayArrived()) return;
      Run& listed = done[static_cast<size_t>(run)];
      if (run > 0 && listed.listed.load(std::memory_order_acquire)) {
        const size_t count = listed.texts.size();
        for (size_t t = 0; t < count; ++t) {
          if (t % 64 == 0 && !arrayArrived()) return;
          if (t + 8 < count) FetchAhead(listed.texts[t + 8].characters);
          const Text& text = listed.texts[t];
          texts.Place(text.cell, AllocBStr(std::u16string_view(text.characters, text.length)));
        }
        continue;
      }
      constexpr size_t kAhead = 16;  // elements whose texts are fetched ahead
      const size_t end = static_cast<size_t>(runs[static_cast<size_t>(run) + 1]) * columns;
      size_t i = static_cast<size_t>(runs[static_cast<size_t>(run)]) * columns;
      for (int32_t r = runs[static_cast<size_t>(run)]; r < runs[static_cast<size_t>(run) + 1]; ++r) {
        for (int32_t c = 0; c < columns; ++c, ++i) {
          if (i % 64 == 0 && !arrayArrived()) return;
          if (i + kAhead < end)
            if (const automation::TextEntry* ahead = elements[i + kAhead].textEntry())
              FetchAhead(ahead);
          if (elements[i].type() == VarType::BStr)
            texts.Place(cellOf(r, c), AllocBStr(elements[i].text()));
        }
      }
    }
  };
  platform::RunTogether(parts + 1, [&](int task) {
    if (task == 0) {
      try {
        makeTexts();
      } catch (...) {
        textFailure = std::current_exception();
      }
      return;
    }
    const int run = task - 1;
    Run& mine = done[static_cast<size_t>(run)];
    const int32_t from = runs[static_cast<size_t>(run)], to = runs[static_cast<size_t>(run) + 1];
    if (task == 1) {
      SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
      void* raw = nullptr;
      const bool accessed = array && SUCCEEDED(SafeArrayAccessData(array, &raw));
      platform::MutexLock hold(mutex);
      made.array = array;
      made.cells = accessed ? static_cast<VARIANT*>(raw) : nullptr;
      state.store(accessed ? 1 : -1, std::memory_order_release);
      arrived.NotifyAll();
    } else {
      try {
        size_t i = static_cast<size_t>(from) * columns;
        for (int32_t r = from; r < to; ++r)
          for (int32_t c = 0; c < columns; ++c, ++i)
            if (elements[i].type() == VarType::BStr)
              mine.texts.push_back(Text{cellOf(r, c), elements[i].text().data(), elements[i].text().size()});
        mine.listed.store(true, std::memory_order_release);
      } catch (...) {
        // Without its list, the run's texts are read from its elements.
      }
    }
    {
      platform::MutexLock hold(mutex);
      while (state.load(std::memory_order_relaxed) == 0) arrived.Wait(mutex);
      if (state.load(std::memory_order_relaxed) < 0) return;
    }
    size_t i = static_cast<size_t>(from) * columns;
    for (int32_t r = from; r < to; ++r) {
      for (int32_t c = 0; c < columns; ++c, ++i) {
        const Variant& element = elements[i];
        if (element.type() == VarType::BStr) continue;
        if (IsPlainKind(element.type())) {
          ToVariant(element, made.cells[cellOf(r, c)]);  // no allocation: cannot fail
          continue;
        }
        try {
          mine.left.push_back(i);
        } catch (...) {
          mine.refused = true;
          return;
        }
      }
    }
  });
  if (state.load(std::memory_order_relaxed) < 0) {
    if (textFailure) std::rethrow_exception(textFailure);
    throw std::bad_alloc();
  }
  // The array came after the last text, or no thread could be had before the texts
  // were made: the texts made so far go in now (and are freed with the array on failure).
  arrayArrived();
  if (textFailure) std::rethrow_exception(textFailure);
  for (const Run& run : done)
    if (run.refused) throw std::bad_alloc();
  for (const Run& run : done)
    for (size_t i : run.left) ToVariant(elements[i], CellOf(made.cells, rows, columns, i));
  if (own)
    for (const Run& run : done)
      for (size_t i : run.left) elements[i] = Variant();
  SafeArrayUnaccessData(made.array);
  made.cells = nullptr;
  SAFEARRAY* out = made.array;
  made.array = nullptr;
  return out;
}

// The SAFEARRAY of source's elements; with own (the only holder of source), the
// elements are released once converted (a large array's plain values go with the array,
// here: released on other threads while the caller reads the SAFEARRAY, they slowed
// that reading down more than they took).
SAFEARRAY* ToSafeArray(const automation::VariantArrayPtr& source, bool own) {
  const int32_t rows = source ? source->rows() : 0;
  const int32_t columns = source ? source->columns() : 0;
  // Bounds in natural order (rows first); the array stores them reversed itself.
  SAFEARRAYBOUND bounds[2];
  bounds[0].cElements = static_cast<ULONG>(rows);
  bounds[0].lLbound = source ? source->rowLower() : 1;
  bounds[1].cElements = static_cast<ULONG>(columns);
  bounds[1].lLbound = source ? source->columnLower() : 1;
  if (rows > 0 && columns > 0 && PartsFor(rows, columns) > 1) {
    Releasing().Wait();
    return ToLargeSafeArray(source->elements(), rows, columns, bounds, own);
  }
  AccessedArray made;
  made.array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (!made.array) throw std::bad_alloc();
  if (rows > 0 && columns > 0) {
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(made.array, &raw))) throw std::bad_alloc();
    made.cells = static_cast<VARIANT*>(raw);
    auto& elements = source->elements();  // row-major
    for (size_t i = 0; i < elements.size(); ++i)
      ToVariant(elements[i], CellOf(made.cells, rows, columns, i));
    if (own) std::fill(elements.begin(), elements.end(), Variant());
    SafeArrayUnaccessData(made.array);
    made.cells = nullptr;
  }
  SAFEARRAY* out = made.array;
  made.array = nullptr;
  return out;
}

// A rows x columns array (lower bounds 1) of Empty elements, made in parts runs of rows at
// once, so that its fresh memory is first touched by several threads rather than all by
// the caller.
std::shared_ptr<VariantArray> MadeInParts(int32_t rows, int32_t columns, int parts) {
  auto array = std::make_shared<VariantArray>(rows, columns, VariantArray::Unmade{});
  auto runStart = [&](int part) {
    return static_cast<size_t>(int64_t{rows} * part / parts) * static_cast<size_t>(columns);
  };
  auto make = [&](int part) { array->MakeEmpty(runStart(part), runStart(part + 1)); };
  char made[kPartsAtOnce] = {};
  try {
    platform::RunTogether(parts, [&](int part) {
      make(part);
      made[part] = 1;
    });
  } catch (...) {
    // No thread could be had: the runs not made yet are made here.
  }
  for (int part = 0; part < parts; ++part)
    if (!made[part]) make(part);
  return array;
}

// The Variant of a SAFEARRAY's elements; plainOnly (when given) tells whether the array
// is large and holds plain values only, which any thread may release.
Variant FromSafeArray(SAFEARRAY* array, VARTYPE elementType, ObjectSide side,
                      bool* plainOnly = nullptr) {
  if (!array) return Variant::Array(std::make_shared<VariantArray>(0, 0));
  const UINT dims = SafeArrayGetDim(array);
  if (dims != 1 && dims != 2) throw AutomationError(automation::kDispEBadVarType);
  // Elements other than VARIANTs are read through a VARIANT of their type, so they
  // must fit its 8-byte value field.
  if (elementType != VT_VARIANT &&
      (elementType == VT_DECIMAL || elementType == VT_RECORD ||
       SafeArrayGetElemsize(array) > sizeof(LONGLONG)))
    throw AutomationError(automation::kDispEBadVarType);

  LONG rowLower = 1, rowUpper = 0, columnLower = 1, columnUpper = 0;
  if (dims == 2) {
    SafeArrayGetLBound(array, 1, &rowLower);
    SafeArrayGetUBound(array, 1, &rowUpper);
    SafeArrayGetLBound(array, 2, &columnLower);
    SafeArrayGetUBound(array, 2, &columnUpper);
  } else {  // a list becomes a single row
    rowUpper = 1;
    SafeArrayGetLBound(array, 1, &columnLower);
    SafeArrayGetUBound(array, 1, &columnUpper);
  }
  const int32_t rows = rowUpper >= rowLower ? rowUpper - rowLower + 1 : 0;
  const int32_t columns = columnUpper >= columnLower ? columnUpper - columnLower + 1 : 0;
  const int parts = rows > 0 && columns > 0 ? PartsFor(rows, columns) : 1;
  auto result = parts > 1 && rowLower == 1 && columnLower == 1
                    ? MadeInParts(rows, columns, parts)
                    : std::make_shared<VariantArray>(rows, columns, rowLower, columnLower);
  if (rows == 0 || columns == 0) return Variant::Array(result);

  void* raw = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &raw);
  if (FAILED(hr)) throw AutomationError(hr);
  const size_t elementSize = SafeArrayGetElemsize(array);
  char* bytes = static_cast<char*>(raw);
  auto& elements = result->elements();
  auto cellAt = [&](int32_t r, int32_t c) {
    return bytes + (static_cast<size_t>(c) * rows + r) * elementSize;
  };
  // The texts each thread converts are kept end to end in blocks of its own, not one
  // allocation a text.
  std::vector<automation::TextStore> texts(static_cast<size_t>(parts));
  auto fromElement = [&](const VARIANT& element, int thread) {
    if (V_VT(&element) != VT_BSTR) return FromVariant(element, side);
    const BSTR text = V_BSTR(&element);
    return Variant::Text(texts[static_cast<size_t>(thread)].Add(std::u16string_view(
        reinterpret_cast<const char16_t*>(text), text ? SysStringLen(text) : 0)));
  };
  std::atomic<bool> plain{true};
  try {
    ConvertElements(
        rows, columns,
        [&](int32_t r, int32_t c) {
          const bool isPlain = IsPlainKind(
              elementType == VT_VARIANT ? V_VT(reinterpret_cast<const VARIANT*>(cellAt(r, c)))
                                        : elementType);
          if (!isPlain) plain.store(false, std::memory_order_relaxed);
          return isPlain;
        },
        [&](int thread, int32_t r, int32_t c) {
          const char* cell = cellAt(r, c);
          Variant& target = elements[static_cast<size_t>(r) * columns + c];
          if (elementType == VT_VARIANT) {
            target = fromElement(*reinterpret_cast<const VARIANT*>(cell), thread);
          } else {
            // A borrowed view of the element as a VARIANT of its type.
            VARIANT view;
            VariantInit(&view);
            V_VT(&view) = elementType;
            std::memcpy(&view.llVal, cell, elementSize);
            target = fromElement(view, thread);
          }
        });
  } catch (...) {
    SafeArrayUnaccessData(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  if (plainOnly) *plainOnly = IsLarge(array) && plain.load(std::memory_order_relaxed);
  return Variant::Array(result);
}


Variant FromDispatch(IDispatch* object, ObjectSide side) {
  if (!object) return Variant::Object(nullptr);
  if (side == ObjectSide::Callee) {
    if (automation::DispatchPtr own = ExposedTarget(object)) return Variant::Object(own);
  }
  object->AddRef();
  return Variant::Object(std::make_shared<DispatchAdapter>(object));
}

// Kinds without a Variant of their own, coerced by oleaut32 to one that has.
Variant FromOtherKind(const VARIANT& value, ObjectSide side) {
  VARTYPE target = VT_R8;
  switch (V_VT(&value)) {
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
      target = VT_I4;
      break;
    case VT_UNKNOWN: {
      IDispatch* object = nullptr;
      if (!V_UNKNOWN(&value)) return Variant::Object(nullptr);
      if (FAILED(V_UNKNOWN(&value)->QueryInterface(IID_IDispatch,
                                                   reinterpret_cast<void**>(&object))))
        throw AutomationError(automation::kDispEBadVarType);
      Variant result = FromDispatch(object, side);
      object->Release();
      return result;
    }
    default:
      break;
  }
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, target)))
    throw AutomationError(automation::kDispEBadVarType);
  Variant result = target == VT_I4 ? Variant::I4(V_I4(&converted)) : Variant::R8(V_R8(&converted));
  VariantClear(&converted);
  return result;
}

}  // namespace

void ToVariant(const Variant& value, VARIANT& out) {
  switch (value.type()) {
    case VarType::Empty:
      V_VT(&out) = VT_EMPTY;
      return;
    case VarType::Null:
      V_VT(&out) = VT_NULL;
      return;
    case VarType::I2:
      V_VT(&out) = VT_I2;
      V_I2(&out) = static_cast<SHORT>(value.intValue());
      return;
    case VarType::I4:
      V_VT(&out) = VT_I4;
      V_I4(&out) = value.intValue();
      return;
    case VarType::Int:
      V_VT(&out) = VT_INT;
      V_INT(&out) = value.intValue();
      return;
    case VarType::R8:
      V_VT(&out) = VT_R8;
      V_R8(&out) = value.realValue();
      return;
    case VarType::Currency:
      V_VT(&out) = VT_CY;
      V_CY(&out).int64 = value.currencyValue();
      return;
    case VarType::Date:
      V_VT(&out) = VT_DATE;
      V_DATE(&out) = value.realValue();
      return;
    case VarType::BStr:
      V_BSTR(&out) = AllocBStr(value.text());
      V_VT(&out) = VT_BSTR;
      return;
    case VarType::Dispatch:
      V_DISPATCH(&out) = DispatchOf(value.object());
      V_VT(&out) = VT_DISPATCH;
      return;
    case VarType::Error:
      V_VT(&out) = VT_ERROR;
      V_ERROR(&out) = value.errorValue();
      return;
    case VarType::Bool:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = value.boolValue() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::ArrayOfVariant:
      V_ARRAY(&out) = ToSafeArray(value.array(), false);
      V_VT(&out) = VT_ARRAY | VT_VARIANT;
      return;
  }
  V_VT(&out) = VT_EMPTY;
}

void TakeIntoVariant(Variant value, VARIANT& out) {
  if (value.type() == VarType::ArrayOfVariant) {
    V_ARRAY(&out) = ToSafeArray(value.array(), value.array().use_count() == 1);
    V_VT(&out) = VT_ARRAY | VT_VARIANT;
    return;
  }
  ToVariant(value, out);
}

namespace {

Variant ConvertVariant(const VARIANT& value, ObjectSide side, bool* plainOnly) {
  const VARTYPE type = V_VT(&value);
  if (type & VT_BYREF) {
    if (!V_BYREF(&value)) throw AutomationError(automation::kDispEBadVarType);
    if (type == (VT_BYREF | VT_VARIANT)) return FromVariant(*V_VARIANTREF(&value), side);
    if (type & VT_ARRAY)
      return FromSafeArray(*V_ARRAYREF(&value), type & VT_TYPEMASK, side);
    VARIANT direct;
    VariantInit(&direct);
    HRESULT hr = VariantCopyInd(&direct, const_cast<VARIANT*>(&value));
    if (FAILED(hr)) throw AutomationError(hr);
    try {
      Variant result = FromVariant(direct, side);
      VariantClear(&direct);
      return result;
    } catch (...) {
      VariantClear(&direct);
      throw;
    }
  }
  if (type & VT_ARRAY) return FromSafeArray(V_ARRAY(&value), type & VT_TYPEMASK, side, plainOnly);
  switch (type) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_I2:
      return Variant::I2(V_I2(&value));
    case VT_I4:
      return Variant::I4(V_I4(&value));
    case VT_INT:
      return Variant::Int(V_INT(&value));
    case VT_R8:
      return Variant::R8(V_R8(&value));
    case VT_R4:
      return Variant::R8(V_R4(&value));
    case VT_CY:
      return Variant::Currency(V_CY(&value).int64);
    case VT_DATE:
      return Variant::Date(V_DATE(&value));
    case VT_BSTR: {
      const BSTR text = V_BSTR(&value);
      return Variant::Text(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                               text ? SysStringLen(text) : 0));
    }
    case VT_DISPATCH:
      return FromDispatch(V_DISPATCH(&value), side);
    case VT_ERROR:
      return Variant::Error(V_ERROR(&value));
    case VT_BOOL:
      return Variant::Bool(V_BOOL(&value) != VARIANT_FALSE);
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_DECIMAL:
    case VT_UNKNOWN:
      return FromOtherKind(value, side);
    default:
      throw AutomationError(automation::kDispEBadVarType);
  }
}

}  // namespace

Variant FromVariant(const VARIANT& value, ObjectSide side) {
  return ConvertVariant(value, side, nullptr);
}

CoercionWaiting::CoercionWaiting() { coercionsWaiting.fetch_add(1, std::memory_order_relaxed); }
CoercionWaiting::~CoercionWaiting() { coercionsWaiting.fetch_sub(1, std::memory_order_relaxed); }

Variant TakeFromVariant(VARIANT& value, ObjectSide side) {
  SAFEARRAY* const values = V_VT(&value) == (VT_ARRAY | VT_VARIANT) ? V_ARRAY(&value) : nullptr;
  if (!values || !IsLarge(values) || !values->pvData) {
    Variant result = ConvertVariant(value, side, nullptr);
    VariantClear(&value);
    return result;
  }
  Releasing().Wait();
  const bool releasable = ReleasableApart(values);
  auto aside = std::make_shared<ResultAside>(values);
  Releasing().Start([aside] { aside->Run(); });
  bool plainOnly = false;
  Variant result;
  try {
    result = ConvertVariant(value, side, &plainOnly);
  } catch (...) {
    aside->Read(false);
    Releasing().Wait();
    throw;
  }
  if (releasable && plainOnly) {
    if (!aside->Read(true)) Releasing().Start([values] { ReleaseApart(values); });
    V_VT(&value) = VT_EMPTY;
    return result;
  }
  aside->Read(false);
  Releasing().Wait();
  VariantClear(&value);
  return result;
}

}  // namespace quillet::platform::win32
