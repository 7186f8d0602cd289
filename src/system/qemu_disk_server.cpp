#include "system/qemu_disk_server.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "options_store/retry.h"
#include "options_store/target_path.h"
#include "system/nbd_library.h"

extern char** environ;

namespace zaruz {
namespace {

constexpr char PROGRAM_NAME[] = "qemu-nbd";
constexpr std::string_view DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";
// Socket activation hands the first socket as descriptor 3.
constexpr int FIRST_LISTEN_FD = 3;
constexpr std::size_t MAX_ENVIRONMENT = 4096;
// How long qemu-nbd may take to close its images once the connection ends.
constexpr int END_WAIT_MS = 5000;
constexpr int WAIT_STEP_MS = 5;
// How long qemu-nbd may take to open the images and answer: a file that it opens
// and that never answers (a FIFO, a hung network mount) must not hang zaruz.
constexpr int HANDSHAKE_MS = 30000;

// The program as PATH finds it. An empty entry would mean the current folder,
// which a file to be opened must not make the place of a program run.
bool find_on_path(TargetPath& found) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? std::string_view(path) : DEFAULT_PATH;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder(rest.data(), colon == std::string_view::npos ? rest.size() : colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (folder.empty() || folder.front() != '/' || !found.set(folder, PROGRAM_NAME)) continue;
    struct stat status {};
    if (::stat(found.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(found.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

// A listening socket that only this process can reach: bound in a folder of its
// own (mode 0700), connected to, and then unlinked, so that no other program can
// ever connect. The connection waits in the backlog until the server accepts it.
struct PrivateSocket {
  int listening = -1;
  int client = -1;
};

// A new folder of this user's own, in its runtime folder when it has one.
bool make_socket_folder(std::string_view base, std::array<char, 108>& folder) {
  BoundedText<108> text;
  text.append(base);
  text.append("/zaruz-XXXXXX");
  text.append('\0');
  if (text.cut() || text.length() + sizeof("/nbd") > folder.size()) return false;
  std::memcpy(folder.data(), text.view().data(), text.length());
  return ::mkdtemp(folder.data()) != nullptr;
}

bool socket_folder(std::array<char, 108>& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && make_socket_folder(runtime, folder)) return true;
  return make_socket_folder("/tmp", folder);
}

bool make_private_socket(PrivateSocket& made) {
  std::array<char, 108> folder{};
  if (!socket_folder(folder)) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t folder_length = std::strlen(folder.data());
  std::memcpy(address.sun_path, folder.data(), folder_length);
  std::memcpy(address.sun_path + folder_length, "/nbd", 5);
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  made.listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  made.client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = made.listening >= 0 && made.client >= 0 &&
                         ::bind(made.listening, generic, sizeof(address)) == 0 && ::listen(made.listening, 1) == 0 &&
                         ::connect(made.client, generic, sizeof(address)) == 0;
  const int error = errno;
  ::unlink(address.sun_path);
  ::rmdir(folder.data());
  if (connected) return true;
  if (made.listening >= 0) ::close(made.listening);
  if (made.client >= 0) ::close(made.client);
  made = {};
  errno = error;
  return false;
}

// What the child is given; made before the fork, since the child may call only
// what is safe between fork and exec.
struct Launch {
  const char* program = nullptr;
  std::array<const char*, 8> arguments{};
  std::array<char*, MAX_ENVIRONMENT> environment{};
  std::array<char, 32> listen_pid{};
  std::array<char, 16> listen_fds{};
  int null_fd = -1;
};

bool is_activation_variable(const char* entry) { return std::strncmp(entry, "LISTEN_", sizeof("LISTEN_") - 1) == 0; }

void prepare_environment(Launch& launch) {
  std::size_t count = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr && count + 3 < MAX_ENVIRONMENT; ++entry) {
    if (!is_activation_variable(*entry)) launch.environment[count++] = *entry;
  }
  std::memcpy(launch.listen_fds.data(), "LISTEN_FDS=1", sizeof("LISTEN_FDS=1"));
  launch.environment[count++] = launch.listen_fds.data();
  launch.environment[count++] = launch.listen_pid.data();
  launch.environment[count] = nullptr;
}

void prepare_arguments(Launch& launch, const char* program, const char* options, Access access) {
  launch.program = program;
  std::size_t count = 0;
  launch.arguments[count++] = PROGRAM_NAME;
  if (access == Access::read_only) launch.arguments[count++] = "--read-only";
  launch.arguments[count++] = "--image-opts";
  launch.arguments[count++] = options;
  launch.arguments[count] = nullptr;
}

// "LISTEN_PID=" and the child's own number, which only the child knows.
void write_listen_pid(std::array<char, 32>& into) {
  constexpr std::string_view NAME = "LISTEN_PID=";
  std::memcpy(into.data(), NAME.data(), NAME.size());
  std::array<char, 20> digits{};
  std::size_t count = 0;
  for (auto pid = static_cast<unsigned long>(::getpid()); count == 0 || pid != 0; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  std::size_t at = NAME.size();
  while (count > 0) into[at++] = digits[--count];
  into[at] = '\0';
}

// In its own process group, so that the terminal's signals reach only zaruz,
// which ends the server in order; and ended by the kernel should zaruz die first.
[[noreturn]] void run_child(Launch& launch, pid_t parent, int listening, int messages) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const bool moved = (listening == FIRST_LISTEN_FD ? ::fcntl(listening, F_SETFD, 0) == 0
                                                   : ::dup2(listening, FIRST_LISTEN_FD) == FIRST_LISTEN_FD) &&
                     ::dup2(launch.null_fd, STDIN_FILENO) == STDIN_FILENO &&
                     ::dup2(launch.null_fd, STDOUT_FILENO) == STDOUT_FILENO &&
                     ::dup2(messages, STDERR_FILENO) == STDERR_FILENO;
  if (!moved) ::_exit(127);
  ::close_range(FIRST_LISTEN_FD + 1, ~0U, 0);
  write_listen_pid(launch.listen_pid);
  ::execve(launch.program, const_cast<char* const*>(launch.arguments.data()), launch.environment.data());
  constexpr std::string_view NOT_RUN = "qemu-nbd: could not be run\n";
  [[maybe_unused]] const ssize_t told = ::write(STDERR_FILENO, NOT_RUN.data(), NOT_RUN.size());
  ::_exit(127);
}

bool reaped(pid_t child) {
  int status = 0;
  const pid_t ended = ::waitpid(child, &status, WNOHANG);
  return ended == child || (ended < 0 && errno != EINTR);
}

// Whether the child ended within `milliseconds`, woken the moment it does.
bool wait_for(pid_t child, int milliseconds) {
  if (reaped(child)) return true;
  // The system call itself: the C library's header for it declares no C linkage.
  const auto watch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  for (int waited = 0; waited < milliseconds; waited += WAIT_STEP_MS) {
    if (watch >= 0) {
      pollfd ended{watch, POLLIN, 0};
      ::poll(&ended, 1, WAIT_STEP_MS);
    } else {
      const timespec step{0, WAIT_STEP_MS * 1000000L};
      ::nanosleep(&step, nullptr);
    }
    if (reaped(child)) {
      if (watch >= 0) ::close(watch);
      return true;
    }
  }
  if (watch >= 0) ::close(watch);
  return false;
}

constexpr std::string_view MESSAGE_PREFIX = "qemu-nbd: ";
constexpr std::string_view OPEN_FAILED_PREFIX = "Failed to blk_new_open '";

void drop_prefix(std::string_view& text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

enum class Handshake { done, failed, timed_out };

Handshake shake_hands(const NbdLibrary& nbd, nbd_handle* handle, int client) {
  if (nbd.aio_connect_socket(handle, client) != 0) return Handshake::failed;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (nbd.aio_is_connecting(handle) == 1) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= HANDSHAKE_MS) return Handshake::timed_out;
    if (nbd.poll(handle, static_cast<int>(HANDSHAKE_MS - waited)) < 0) return Handshake::failed;
  }
  return nbd.aio_is_ready(handle) == 1 ? Handshake::done : Handshake::failed;
}

// Whether this process may make an io_uring: a kernel without it, or one that
// keeps it from containers, makes QEMU fail to open the files with it.
bool io_uring_usable() {
  io_uring_params params{};
  const auto ring = static_cast<int>(::syscall(SYS_io_uring_setup, 1, &params));
  if (ring < 0) return false;
  ::close(ring);
  return true;
}

bool said_io_uring(std::string_view said) { return said.find("io_uring") != std::string_view::npos; }

}  // namespace

ServeResult QemuDiskServer::serve(const ImageChain& chain, Access access) {
  stop();
  message_.clear();
  TargetPath program;
  if (!find_on_path(program)) return {ServeStatus::missing, ENOENT};
  const bool fast = io_uring_usable();
  if (!write_image_options(chain, access, fast ? FileIo::io_uring : FileIo::threads, options_))
    return {ServeStatus::failed, E2BIG};
  const ServeResult served = start(program.c_str(), access);
  // A QEMU built without io_uring says so, and the thread pool serves as well.
  if (!fast || served.status != ServeStatus::failed || !said_io_uring(message_.view())) return served;
  message_.clear();
  if (!write_image_options(chain, access, FileIo::threads, options_)) return {ServeStatus::failed, E2BIG};
  return start(program.c_str(), access);
}

ServeResult QemuDiskServer::start(const char* program, Access access) {
  static Launch launch;
  prepare_arguments(launch, program, options_.view().data(), access);
  prepare_environment(launch);
  PrivateSocket socket;
  if (!make_private_socket(socket)) return {ServeStatus::failed, errno};
  std::array<int, 2> messages{-1, -1};
  launch.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const bool piped = launch.null_fd >= 0 && ::pipe2(messages.data(), O_CLOEXEC) == 0;
  const pid_t parent = ::getpid();
  child_ = piped ? ::fork() : -1;
  const int error = errno;
  if (child_ == 0) run_child(launch, parent, socket.listening, messages[1]);
  ::close(socket.listening);
  if (launch.null_fd >= 0) ::close(launch.null_fd);
  if (messages[1] >= 0) ::close(messages[1]);
  messages_fd_ = messages[0];
  if (child_ < 0) {
    ::close(socket.client);
    stop();
    return {ServeStatus::failed, error};
  }
  // Loaded while the server starts, which takes longer.
  std::string_view why;
  const NbdLibrary* nbd = load_nbd_library(why);
  if (nbd == nullptr) {
    ::close(socket.client);
    ::kill(child_, SIGTERM);
    end_child();
    message_.clear();
    message_.append(why);
    return {ServeStatus::failed, ENOENT};
  }
  return connect(*nbd, socket.client);
}

ServeResult QemuDiskServer::connect(const NbdLibrary& nbd, int client) {
  nbd_handle* handle = nbd.create();
  if (handle == nullptr) {
    ::close(client);
    return failed_start();
  }
  // The handle owns the socket from here, whether the handshake works or not.
  const Handshake shaken = shake_hands(nbd, handle, client);
  if (shaken != Handshake::done) {
    nbd.close(handle);
    if (shaken == Handshake::timed_out) return timed_out();
    return failed_start();
  }
  if (!channel_.attach(&nbd, handle)) {
    channel_.attach(nullptr, nullptr);
    nbd.close(handle);
    return failed_start();
  }
  return {ServeStatus::served, 0};
}

// The server ended without serving, or served what cannot be read: its message
// tells why.
ServeResult QemuDiskServer::failed_start() {
  end_child();
  take_message();
  const std::string_view said = message_.view();
  const bool locked =
      said.find("Failed to get ") != std::string_view::npos && said.find(" lock") != std::string_view::npos;
  if (locked) return {ServeStatus::in_use, EWOULDBLOCK};
  return {ServeStatus::failed, EIO};
}

// A server that never answered will not end by itself either.
ServeResult QemuDiskServer::timed_out() {
  ::kill(child_, SIGKILL);
  end_child();
  take_message();
  if (message_.length() == 0) {
    message_.append("it did not answer within ");
    message_.append_number(HANDSHAKE_MS / 1000);
    message_.append(" seconds");
  }
  return {ServeStatus::failed, ETIMEDOUT};
}

void QemuDiskServer::end_child() {
  if (child_ > 0 && !wait_for(child_, END_WAIT_MS)) {
    ::kill(child_, SIGKILL);
    wait_for(child_, END_WAIT_MS);
  }
  child_ = -1;
}

// The first line of what the server wrote, without its name and without the block
// options it repeats, which zaruz made.
void QemuDiskServer::take_message() {
  if (messages_fd_ < 0) return;
  std::array<char, 4096> said{};
  std::size_t total = 0;
  ::fcntl(messages_fd_, F_SETFL, O_NONBLOCK);
  while (total < said.size()) {
    const ssize_t count =
        retry_on_eintr([&] { return ::read(messages_fd_, said.data() + total, said.size() - total); });
    if (count <= 0) break;
    total += static_cast<std::size_t>(count);
  }
  ::close(messages_fd_);
  messages_fd_ = -1;
  std::string_view line(said.data(), total);
  line = std::string_view(line.data(), std::min(line.find('\n'), line.size()));
  drop_prefix(line, MESSAGE_PREFIX);
  if (line.starts_with(OPEN_FAILED_PREFIX)) {
    line.remove_prefix(OPEN_FAILED_PREFIX.size());
    const std::string_view options(options_.view().data(), options_.length() == 0 ? 0 : options_.length() - 1);
    drop_prefix(line, options);
    drop_prefix(line, "': ");
  }
  message_.clear();
  message_.append(line);
}

void QemuDiskServer::stop() {
  channel_.disconnect();
  end_child();
  if (messages_fd_ >= 0) {
    ::close(messages_fd_);
    messages_fd_ = -1;
  }
}

}  // namespace zaruz
