#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VSK_FUZZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSK_FUZZ_SANITIZED 1
#endif

#ifdef VSK_FUZZ_SANITIZED
// Of the sanitizers' common interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
// Fontconfig keeps the patterns Qt's font database asks it for in blocks it never frees; the
// targets that measure text would report them as the leak of whichever input first needs a
// font. Only allocations made inside that library match.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace vsk::fuzz {

namespace {

std::atomic<bool> GThrow{false};

// The largest single allocation allowed now (0: any), and the first one above it.
std::atomic<size_t> GLimit{0};
std::atomic<size_t> GExcess{0};

#ifdef VSK_FUZZ_SANITIZED

// Called from inside an allocation: no allocation here, and only calls that are safe there.
void ReportExcess(size_t size, size_t limit) {
  char text[160];
  const int n = std::snprintf(text, sizeof text,
                              "fuzz check failed: an allocation of %zu bytes, more than the input backs "
                              "(limit %zu bytes)\n",
                              size, limit);
  if (n > 0) (void)!::write(2, text, static_cast<size_t>(n));
}

void OnMalloc(const volatile void*, size_t size) {
  const size_t limit = GLimit.load(std::memory_order_relaxed);
  if (limit == 0 || size <= limit) return;
  GLimit = 0;
  ReportExcess(size, limit);
  std::abort();
}

void OnFree(const volatile void*) {}

const bool GHooked = [] {
  __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
  return true;
}();

#endif

}  // namespace

void ThrowOnFailure(bool on) {
  GThrow = on;
}

void Fail(const std::string& message) {
  if (GThrow) throw FuzzFailure(message);
  std::fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
  std::abort();
}

void CheckEqual(const std::string& expected, const std::string& actual, std::string_view promise) {
  if (expected == actual) return;
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const size_t from = at > 200 ? at - 200 : 0;
  Fail(std::string(promise) + "\n--- before (from byte " + std::to_string(from) + ")\n" +
       expected.substr(from, 600) + "\n--- after\n" + actual.substr(from, 600));
}

AllocationBound::AllocationBound(size_t inputSize, size_t factor, size_t slack) {
  GExcess = 0;
  GLimit = slack + factor * inputSize;
}

AllocationBound::~AllocationBound() noexcept(false) {
  GLimit = 0;
  const size_t excess = GExcess.exchange(0);
  if (excess != 0 && std::uncaught_exceptions() == 0)
    Fail("an allocation of " + std::to_string(excess) + " bytes, more than the input backs");
}

namespace {

std::string ScratchBase() {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path();
  return (base / ("vsk_fuzz_" + std::to_string(::getpid()))).string() + "/";
}

}  // namespace

ScratchFolder::ScratchFolder() : FFolder(ScratchBase()) {
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
  std::filesystem::create_directories(FFolder, ec);
  Check(!ec, "the scratch folder " + FFolder + " can be made");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
}

std::string ScratchFolder::Write(std::string_view name, const void* data, size_t size) const {
  const std::string path = Path(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  Check(static_cast<bool>(out), "the scratch file " + path + " can be written");
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
}

void EnsureCoreApplication() {
  // Targets that measure text need the application of fonts; it serves the others too.
  EnsureGuiApplication();
}

}  // namespace vsk::fuzz

#ifndef VSK_FUZZ_SANITIZED

// Without a sanitizer's allocation hooks the bound is kept by the global allocation functions:
// an allocation above it fails as one that the system refuses would, and is reported by the
// bound when it ends.
namespace {

void* Allocate(size_t size) {
  const size_t limit = vsk::fuzz::GLimit.load(std::memory_order_relaxed);
  if (limit != 0 && size > limit) {
    size_t none = 0;
    vsk::fuzz::GExcess.compare_exchange_strong(none, size);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  const size_t limit = vsk::fuzz::GLimit.load(std::memory_order_relaxed);
  if (limit != 0 && size > limit) {
    size_t none = 0;
    vsk::fuzz::GExcess.compare_exchange_strong(none, size);
    throw std::bad_alloc();
  }
  const size_t a = static_cast<size_t>(alignment);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}

#endif
