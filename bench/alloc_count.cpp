// A shared library to preload (LD_PRELOAD) into a process: it counts every heap
// allocation the process makes, its libraries' included, and hands each one on to
// the C library's own allocator. The count is appended as one decimal line to the
// file named by ZARUZ_ALLOC_COUNT_FILE on SIGUSR1 and once more at exit; without
// that variable it counts and reports nothing.
//
// glibc routes its own internal allocations through these symbols too, so
// strdup, fopen, setlocale and operator new are all counted.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

std::atomic<unsigned long> allocations{0};
const char* report_path = nullptr;

void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

// Async-signal-safe: no stdio, no allocation.
void append_report() {
  if (report_path == nullptr) return;
  const int saved_errno = errno;
  char line[24];
  std::size_t at = sizeof line;
  line[--at] = '\n';
  unsigned long value = allocations.load(std::memory_order_relaxed);
  do {
    line[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int fd = ::open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, line + at, sizeof line - at);
    ::close(fd);
  }
  errno = saved_errno;
}

void on_report_signal(int) { append_report(); }

__attribute__((constructor)) void start_counting() {
  report_path = std::getenv("ZARUZ_ALLOC_COUNT_FILE");
  if (report_path == nullptr) return;
  struct sigaction action {};
  action.sa_handler = on_report_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write of the measured program that the report
  // interrupts goes on rather than failing.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &action, nullptr);
}

__attribute__((destructor)) void report_at_exit() { append_report(); }

bool power_of_two(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  count();
  return __libc_malloc(size);
}

void* calloc(std::size_t count_of, std::size_t size) noexcept {
  count();
  return __libc_calloc(count_of, size);
}

void* realloc(void* old, std::size_t size) noexcept {
  count();
  return __libc_realloc(old, size);
}

void* reallocarray(void* old, std::size_t count_of, std::size_t size) noexcept {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count_of, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, total);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  if (!power_of_two(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  count();
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *result = memory;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  count();
  return __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept {
  count();
  return __libc_pvalloc(size);
}
}
