/*
 * Starts helper programs for end-to-end tests, looks for processes and locks left on the machine,
 * and checks the files a run produces. The process checks share one scan of /proc, whose entries
 * are then judged by parent, executable, working folder or open files. Such a scan is only a
 * snapshot, so the functions that wait look afresh each round until a steady-clock deadline. A
 * background program belongs to one object from fork to reaping, and asking whether it runs is
 * also what reaps it. Separate from these are a loopback listener that counts connections and two
 * checks on file contents.
 */
#include "container_tools.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace zaruz::e2e {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct ProcessStat {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

// /proc/PID/stat is "PID (NAME) STATE PPID ...", and NAME may hold spaces and ')'.
bool read_stat(pid_t pid, ProcessStat& stat) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t open = line.find('(');
  // The last ')' ends the name: "7 (a) b) S 1" gives the name "a) b", and the rest, two characters
  // further on, reads "S 1".
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return false;
  stat.pid = pid;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  rest >> stat.state >> stat.parent;
  return static_cast<bool>(rest);
}

std::vector<ProcessStat> processes() {
  std::vector<ProcessStat> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are processes; the check also keeps std::stoi from throwing on names
    // such as "self".
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ProcessStat stat;
    // A process that ends between the listing and this read fails to open and is skipped. Zombies
    // are dropped too, since they have ended and merely wait for their parent to collect them.
    if (read_stat(static_cast<pid_t>(std::stoi(name)), stat) && stat.state != 'Z') all.push_back(stat);
  }
  return all;
}

// Gives an empty string when the link cannot be read, for example because the process has just
// ended.
std::string link_of(const std::filesystem::path& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  return error ? std::string() : target.string();
}

bool lies_under(const std::string& path, const std::string& folder) {
  // The added slash keeps siblings apart: "/tmp/a/x" lies under "/tmp/a", but "/tmp/ab" does not.
  return path == folder || path.starts_with(folder + "/");
}

// Why `process` counts as left behind after a run in `folder`; empty when it does not.
std::string why_left(const ProcessStat& process, const std::string& folder, const std::vector<pid_t>& watched) {
  const std::string proc = "/proc/" + std::to_string(process.pid);
  std::string why;
  if (process.name == "qemu-nbd" && process.parent == ::getpid()) why += " is a child of the test;";
  if (std::find(watched.begin(), watched.end(), process.pid) != watched.end()) why += " was started by zaruz;";
  if (lies_under(link_of(proc + "/cwd"), folder)) why += " works in the test's folder;";
  std::error_code error;
  // With an error code given, a descriptor folder that cannot be opened yields an empty loop
  // instead of an exception.
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
    const std::string target = link_of(fd.path());
    if (lies_under(target, folder)) why += " holds " + target + " open;";
  }
  return why;
}

std::string left_behind(const std::string& folder, const std::vector<pid_t>& watched,
                        const std::vector<pid_t>& allowed) {
  std::string told;
  for (const ProcessStat& process : processes()) {
    if (process.pid == ::getpid() || std::find(allowed.begin(), allowed.end(), process.pid) != allowed.end()) continue;
    const std::string why = why_left(process, folder, watched);
    if (!why.empty()) told += "\n  " + std::to_string(process.pid) + " (" + process.name + ")" + why;
  }
  return told;
}

// QEMU locks the bytes of an image that stand for its permissions with open file
// description locks once it has the image open, so a lock there is a lock taken.
// Probing with QEMU's own tools instead would take locks that the holder may then
// find in its way. /proc/locks names a file as "MAJOR:MINOR:INODE", in hex and
// decimal.
bool ofd_locked(const struct stat& file) {
  char device[64];
  // Major 8, minor 1 and inode 1234 become "08:01:1234", the form the kernel prints.
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", ::major(file.st_dev), ::minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    // A held lock reads "1: OFDLCK ADVISORY WRITE -1 08:01:1234 0 0", so the type is field 1 and
    // the file field 5. A request still waiting has "->" as field 1 and does not match.
    if (fields.size() > 5 && fields[1] == "OFDLCK" && fields[5] == device) return true;
  }
  return false;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& words, const std::filesystem::path& directory,
                                     const std::filesystem::path& log)
    : log_(log) {
  // execv wants writable strings, and argv points into these copies, so the vector must not change
  // once the pointers are taken. Building both before the fork spares the child any allocation,
  // which could hang if another thread held the allocator's lock.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  // The parent leaves here, also when fork failed: pid_ is then -1, which running() reports as not
  // running.
  if (pid_ != 0) return;
  const int null = ::open("/dev/null", O_RDONLY);
  // Opened before the change of directory, so a relative log path means the same file here as it
  // does later in said().
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  // From here on a relative argv[0] is resolved against `directory`, as execv does not search
  // PATH. _exit ends a failed child without running the exit handlers or flushing the buffers it
  // inherited from the test.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Asks with SIGTERM, polls for up to five seconds, then kills and waits without limit, so that no
// zombie remains.
BackgroundProcess::~BackgroundProcess() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  const auto end = Clock::now() + milliseconds{5'000};
  while (Clock::now() < end) {
    if (!running()) return;
    std::this_thread::sleep_for(milliseconds{10});
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Zero means the child still runs. Any other result means it was reaped just now or cannot be
  // waited for, so pid_ is cleared: the number may be reused, and a later signal could hit a
  // stranger.
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

std::string BackgroundProcess::said() const {
  std::ifstream in(log_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult wait_until_locked(const std::filesystem::path& image, BackgroundProcess& holder,
                                             milliseconds limit) {
  // Device and inode are read once, so the image must exist before the call and must not be
  // replaced during the wait.
  struct stat status {};
  if (::stat(image.c_str(), &status) != 0) return ::testing::AssertionFailure() << image << " is not there";
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // Checked before the lock, so a holder that fails at startup is reported at once with its
    // output instead of running into the limit.
    if (!holder.running()) {
      return ::testing::AssertionFailure() << "the program that was to hold it ended: " << holder.said();
    }
    if (ofd_locked(status)) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(milliseconds{20});
  }
  return ::testing::AssertionFailure() << "no lock on " << image << " in time";
}

std::vector<pid_t> running_zaruz() {
  std::error_code error;
  // /proc/PID/exe shows a path with symbolic links resolved, so the binary's path has to be
  // resolved as well before comparing.
  const std::string binary = std::filesystem::canonical(ZARUZ_BINARY, error).string();
  std::vector<pid_t> found;
  for (const ProcessStat& process : processes()) {
    if (process.parent == ::getpid() && link_of("/proc/" + std::to_string(process.pid) + "/exe") == binary) {
      found.push_back(process.pid);
    }
  }
  return found;
}

std::vector<pid_t> qemu_nbd_below(pid_t pid) {
  // All passes work on this one snapshot. With pid 10 and a list holding 30 (parent 20) before 20
  // (parent 10), the first pass adds 20, the second 30, and the third adds nothing and ends the
  // loop.
  const std::vector<ProcessStat> all = processes();
  std::vector<pid_t> ancestors = {pid};
  std::vector<pid_t> found;
  // Parents come before their children in no set order, so pass until nothing is added.
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessStat& process : all) {
      const bool below = std::find(ancestors.begin(), ancestors.end(), process.parent) != ancestors.end();
      // Skipping known pids prevents duplicates and lets the loop end; it also means `pid` itself
      // is never reported.
      if (!below || std::find(ancestors.begin(), ancestors.end(), process.pid) != ancestors.end()) continue;
      ancestors.push_back(process.pid);
      if (process.name == "qemu-nbd") found.push_back(process.pid);
      grew = true;
    }
  }
  return found;
}

::testing::AssertionResult nothing_left(const std::filesystem::path& folder, const std::vector<pid_t>& watched,
                                        const std::vector<pid_t>& allowed, milliseconds limit) {
  std::error_code error;
  // The links in /proc hold resolved paths, so a folder reached through a symbolic link would
  // match nothing without this.
  const std::string canonical = std::filesystem::canonical(folder, error).string();
  const auto end = Clock::now() + limit;
  std::string told;
  // The body runs before the deadline is tested, so even a limit of zero gets one look.
  do {
    told = left_behind(canonical, watched, allowed);
    if (told.empty()) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(milliseconds{20});
  } while (Clock::now() < end);
  return ::testing::AssertionFailure() << "left after " << limit.count() << " ms:" << told;
}

// Non-blocking, so that connections() can stop once the queue is empty; close-on-exec, so that
// programs the test starts do not inherit the listener.
ConnectionCounter::ConnectionCounter() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, which makes the kernel pick a free one; getsockname then tells
  // which.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_, 64) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no listener on 127.0.0.1: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
}

ConnectionCounter::~ConnectionCounter() {
  if (socket_ >= 0) ::close(socket_);
}

// The kernel completes connections into the listen queue by itself, so clients get through before
// this is called. Each call empties the queue and returns the total since construction, not just
// the new ones.
int ConnectionCounter::connections() {
  for (int peer = -1; socket_ >= 0 && (peer = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    ::close(peer);
    ++accepted_;
  }
  return accepted_;
}

::testing::AssertionResult same_disk(const std::filesystem::path& expected, const std::filesystem::path& converted) {
  std::ifstream want(expected, std::ios::binary);
  std::ifstream got(converted, std::ios::binary);
  if (!want || !got) return ::testing::AssertionFailure() << "cannot read " << expected << " or " << converted;
  constexpr std::size_t CHUNK = 1 << 20;
  std::vector<char> a(CHUNK);
  std::vector<char> b(CHUNK);
  for (std::uint64_t offset = 0;;) {
    want.read(a.data(), CHUNK);
    got.read(b.data(), CHUNK);
    const auto wanted = static_cast<std::size_t>(want.gcount());
    const auto had = static_cast<std::size_t>(got.gcount());
    // The converted file may be longer than the expected one, but only by zero bytes. With 1000
    // bytes expected and 1024 present, bytes 1000 to 1023 must be zero; with 1000 expected and 900
    // present, it fails here at offset 900.
    if (had < wanted) return ::testing::AssertionFailure() << converted << " ends early, at " << offset + had;
    // Only a chunk that differs is walked byte by byte, to name where.
    const bool tail_zero = std::all_of(b.begin() + static_cast<std::ptrdiff_t>(wanted),
                                       b.begin() + static_cast<std::ptrdiff_t>(had), [](char c) { return c == 0; });
    for (std::size_t i = 0; (!tail_zero || std::memcmp(a.data(), b.data(), wanted) != 0) && i < had; ++i) {
      if (i < wanted ? a[i] != b[i] : b[i] != 0) {
        return ::testing::AssertionFailure()
               << (i < wanted ? "they differ" : "data past the end") << " at offset " << offset + i;
      }
    }
    // As `had` is not below `wanted` here, zero means both files are used up.
    if (had == 0) return ::testing::AssertionSuccess();
    offset += had;
  }
}

// Returns "size:hash", or an empty string if the file cannot be opened.
std::string digest_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // FNV-1a over 64-bit words: enough to tell a write, and quick over 80 MiB unoptimized.
  std::uint64_t hash = 14695981039346656037ULL;
  // The size tells apart files whose last words look alike after padding, such as one byte and the
  // same byte followed by a zero.
  std::uint64_t size = 0;
  std::vector<std::uint64_t> words(1 << 17);
  while (in) {
    // Clearing keeps bytes of the previous chunk out of a partly filled last word.
    std::fill(words.begin(), words.end(), 0);
    in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * sizeof words[0]));
    const auto got = static_cast<std::uint64_t>(in.gcount());
    size += got;
    // Rounds up to whole words: 13 bytes make (13 + 7) / 8 = 2, the second padded with zeros.
    for (std::size_t i = 0; i < (got + 7) / 8; ++i) hash = (hash ^ words[i]) * 1099511628211ULL;
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

}  // namespace zaruz::e2e
