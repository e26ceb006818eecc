/*
 * Implements byte blocks that either own memory on a heap or show a range of another block. Map
 * and ClearPoolObject switch a block between the two states, and GetMemory and GetSize answer by
 * the current one, so loading, saving and copying work on both. A window asks its source for the
 * address at each call and holds a reference that keeps the source alive. A pool hands out an idle
 * block or creates one, and the default pool is shut down at static destruction.
 */
#include "duzudora/core/zq_mem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {

TOutOfMemoryHook OutOfMemoryHook = nullptr;

namespace {

std::string SizeText(const char* format, int64_t size) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, static_cast<long long>(size));
  return buf;
}

[[noreturn]] void RaiseOutOfMemory(const char* format, int32_t size) {
  // Callers come here with a size above zero. A failed request for 1999999 bytes runs the hook
  // before the exception, one for 2000000 raises at once.
  if (OutOfMemoryHook && size < 2000000) OutOfMemoryHook(size);
  throw EZQMemOutOfMemory(SizeText(format, size));
}

constexpr const char* kMapRangeText = "ZQMem.Map failed: Offset and Count are out of range";

// True when `block`, or the block under its chain of windows, is `self`.
bool RestsOn(IZQMem* block, const IZQMem* self) {
  // A source may itself be mapped after others were mapped onto it, so the chain can have several
  // steps. If block 1 shows block 2, and 2 is later mapped onto 3, mapping 3 onto 1 walks 1, 2, 3
  // and is refused.
  while (block) {
    if (block == self) return true;
    auto* window = dynamic_cast<TZQMem*>(block);
    if (!window || window->Type() != TZQMemType::mtMappedMem) return false;
    block = window->Source().get();
  }
  return false;
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

TZQMem::TZQMem(const IZQMemPoolPtr& pool) : TZQInterfacedPoolObject(pool), heapMem_(pool->GetHeap()) {}

TZQMem::TZQMem(const IZQMemPoolPtr& pool, int32_t size) : TZQMem(pool) {
  heapMem_.Alloc(size);
  // The delegated constructor has finished by now, so the destructor still runs when this throws.
  if (size > 0 && !heapMem_.FPtr) RaiseOutOfMemory("CreateZQMem failed (Size=%lld)", size);
}

TZQMem::~TZQMem() { ClearPoolObject(); }

IZQMemPoolPtr TZQMem::GetPool() { return std::dynamic_pointer_cast<IZQMemPool>(Pool()); }

void* TZQMem::GetMemory() {
  if (type_ == TZQMemType::mtMappedMem) return static_cast<uint8_t*>(source_->GetMemory()) + offset_;
  return heapMem_.FPtr;
}

int32_t TZQMem::GetSize() { return type_ == TZQMemType::mtMappedMem ? mappedSize_ : heapMem_.FSize; }

TCZQMemBuffer* TZQMem::GetMemBuffer() {
  memBuffer_.FData = GetMemory();
  memBuffer_.FSize = static_cast<uint64_t>(static_cast<int64_t>(GetSize()));
  return &memBuffer_;
}

void TZQMem::SetSize(int32_t size) {
  if (size == GetSize()) return;
  if (type_ == TZQMemType::mtHeapMem) {
    heapMem_.Realloc(size);
  } else {
    // A window is resized without touching memory, but only within its source: with 100 source
    // bytes and offset 40, sizes 0 to 60 pass and 61 is refused.
    if (size < 0 || int64_t{source_->GetSize()} < int64_t{size} + offset_)
      throw EZQMem(SizeText("ZQMem mapped SetSize failed: Value is out of range (%lld)", size));
    mappedSize_ = size;
  }
  if (size > 0 && !GetMemory()) RaiseOutOfMemory("ZQMem.SetSize failed (Size=%lld)", size);
}

void TZQMem::Map(const IZQMemPtr& source, int32_t offset, int32_t count) {
  // The bound is computed in 64 bits so that no sum wraps. A block cannot be
  // a window onto itself, directly or through a window on it: clearing it
  // would free the memory the window shows, and it would become its own
  // source.
  if (!source || RestsOn(source.get(), this) || offset < 0 || count < 0 ||
      int64_t{source->GetSize()} < int64_t{offset} + count)
    throw EZQMem(kMapRangeText);
  // Copied before ClearPoolObject, because source may be a reference to this block's own source_,
  // as Source() returns it, and clearing resets that.
  IZQMemPtr target = source;
  int32_t targetOffset = offset;
  // A window given as source is replaced by the block it shows: offset 20 in a window at offset
  // 100 becomes offset 120 of that block.
  if (auto* window = dynamic_cast<TZQMem*>(source.get());
      window && window->type_ == TZQMemType::mtMappedMem) {
    target = window->source_;
    targetOffset = offset + window->offset_;
  }
  ClearPoolObject();
  source_ = std::move(target);
  offset_ = targetOffset;
  mappedSize_ = count;
  type_ = TZQMemType::mtMappedMem;
}

void TZQMem::LoadFromFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(FileOpenErrorText(fileName, errno));
  FileCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EFOpenError(FileOpenErrorText(fileName, errno));
  if (st.st_size > INT32_MAX)
    throw EZQMem(SizeText("ZQMem.LoadFromFile failed: File is too large (%lld bytes)", st.st_size));
  const auto size = static_cast<int32_t>(st.st_size);
  SetSize(size);
  auto* p = static_cast<uint8_t*>(GetMemory());
  int32_t done = 0;
  // read may return fewer bytes than asked, so the loop continues from done. A file that ends
  // before the size fstat gave raises EReadError; bytes appended since then are left out.
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EReadError(kReadErrorText);
    done += static_cast<int32_t>(n);
  }
}

void TZQMem::SaveToFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EFCreateError(FileCreateErrorText(fileName, errno));
  WriteAllToFileAndClose(fd, GetMemory(), GetSize());
}

void WriteAllToFileAndClose(int fd, const void* data, int32_t size) {
  FileCloser closer(fd);
  const auto* p = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError(kWriteErrorText);
    done += static_cast<int32_t>(n);
  }
}

void TZQMem::ClearPoolObject() {
  // A window has no memory of its own to free, it only drops its reference to the source.
  if (type_ == TZQMemType::mtHeapMem) heapMem_.FreeMem();
  source_.reset();
  offset_ = 0;
  mappedSize_ = 0;
  type_ = TZQMemType::mtHeapMem;
}

// --- pools ---

std::shared_ptr<TZQMem> TZQMemPool::TakeBlock() {
  if (auto* idle = GetPoolObject(true)) return TZQInterfacedPoolObject::Share(static_cast<TZQMem*>(idle));
  // shared_from_this needs a pool owned by a shared_ptr, as CreateMemPool makes it.
  return TZQInterfacedPoolObject::Create<TZQMem>(std::static_pointer_cast<IZQMemPool>(shared_from_this()));
}

IZQMemPtr TZQMemPool::GetZQMem() { return TakeBlock(); }

IZQMemPtr TZQMemPool::GetZQMem(int32_t size) {
  std::shared_ptr<TZQMem> mem = TakeBlock();
  mem->SetSize(size);  // the class is final: no virtual call
  return mem;
}

namespace {

TZQLazyShared<IZQMemPool>& DefaultMemPoolSlot() {
  // Never deleted, so the slot outlives the finalizer below and any later static destructor.
  static auto* slot = new TZQLazyShared<IZQMemPool>();
  return *slot;
}

struct DefaultMemPoolFinalizer {
  ~DefaultMemPoolFinalizer() {
    if (IZQMemPoolPtr pool = DefaultMemPoolSlot().Take()) pool->Shutdown();
  }
} g_defaultMemPoolFinalizer;

}  // namespace

IZQMemPoolPtr TZQMemPool::GetDefaultPool() {
  return DefaultMemPoolSlot().Get([] { return CreateMemPool(GetDefaultHeap(), kDefaultMemPoolCapacity); },
                                  [](IZQMemPool& lost) { lost.Shutdown(); });
}

IZQMemPtr GetDefaultZQMem() { return TZQMemPool::GetDefaultPool()->GetZQMem(); }

IZQMemPtr GetPooledZQMem(const IZQMemPoolPtr& pool) {
  return pool ? pool->GetZQMem() : TZQMemPool::GetDefaultPool()->GetZQMem();
}

IZQMemPoolPtr CreateMemPool(IZQHeapPtr heap, int32_t maxCapacity) {
  return std::make_shared<TZQMemPool>(std::move(heap), maxCapacity);
}

void WriteToZQMem(const IZQMemPtr& mem, const void* buffer, int32_t size) {
  if (!mem) return;
  // The resize comes before the copy, so buffer must not point into mem's own memory, which the
  // resize may move.
  mem->SetSize(size);
  if (size > 0) std::memcpy(mem->GetMemory(), buffer, static_cast<size_t>(size));
}

void ZQMemWriteFn(void* aContext, const void* aData, uint32_t aSize) noexcept {
  auto* mem = static_cast<IZQMem*>(aContext);
  if (!mem) return;
  try {
    // A block holds at most INT32_MAX bytes; a larger one is refused whole.
    if (aSize > uint32_t(INT32_MAX)) throw EZQMem("ZQMemWriteFn: block too large");
    mem->SetSize(int32_t(aSize));
    if (aSize > 0) std::memcpy(mem->GetMemory(), aData, aSize);
  } catch (...) {
    // SetSize can raise again here, and nothing may leave a noexcept function. Once the inner
    // handler is done, the current exception is the first one again, which is what gets logged.
    try {
      mem->SetSize(0);
    } catch (...) {
    }
    LogCurrentException();
  }
}

}  // namespace duzudora
