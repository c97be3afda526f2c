/*
 * Starts programs the Windows way on top of posix_spawn, and can record launches for tests with or
 * without really starting them. CreateProcessW splits the command line, finds the program, and
 * hands a SpawnRequest to detail::spawn, which checks it, starts the child and registers separate
 * process and thread handles. The recording switch and both record lists are shared state under
 * one mutex. The rest terminates processes and answers the WOW64 question from a single settable
 * flag.
 */
#include "win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "kernel/handle.h"
#include "modules/modules_internal.h"
#include "process/process_internal.h"
#include "process/process_object.h"
#include "vxplatform/process.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/text.h"
#include "win/kernel.h"
#include "win/strconv.h"

extern char** environ;

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

namespace vxplatform {

void sweepOrphans();

namespace {

std::atomic<bool> g_wow64{false};

// Guards the two flags below and both record lists; launchList and shellList do not lock, so their
// callers must hold it.
std::mutex g_recordMutex;
bool g_recording = false;
bool g_recordStart = true;
std::vector<LaunchRecord>& launchList() {
  // Allocated once and never deleted, so the list stays usable while other static objects are
  // destroyed at exit.
  static auto* v = new std::vector<LaunchRecord>();
  return *v;
}
std::vector<ShellExecuteCall>& shellList() {
  static auto* v = new std::vector<ShellExecuteCall>();
  return *v;
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string currentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

std::string programFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminator, so the length has to come from n.
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The block is a run of terminated strings closed by an empty one: A=1, B=2 and then an empty
// string give two entries. Each step skips a string and its terminator.
std::vector<std::string> environmentBlock(const void* block, bool unicode) {
  std::vector<std::string> out;
  if (unicode) {
    for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1) out.push_back(wideToUtf8(p));
  } else {
    for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) {
      // With a length of -1 the returned count includes the terminator, which the resize below
      // cuts off again.
      int n = MultiByteToWideChar(CP_ACP, 0, p, -1, nullptr, 0);
      std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
      if (n > 0) MultiByteToWideChar(CP_ACP, 0, p, -1, &w[0], n);
      w.resize(std::wcslen(w.c_str()));
      out.push_back(wideToUtf8(w));
    }
  }
  return out;
}

// posix_spawn returns once the child has left its parent's memory, a moment before its new image has its
// name and environment; a process snapshot taken right then would not find it. Waits (briefly) for them, as
// a started program is visible at once after CreateProcess.
void awaitNewImage(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  // 200 tries with a pause of 500 microseconds bound the wait to roughly a tenth of a second,
  // after which the launch goes on regardless.
  for (int tries = 0; tries < 200; ++tries) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // gone, or not ours to read
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    ::close(fd);
    // Zero bytes means the environment is not in place yet; a byte or a read error ends the wait.
    if (got != 0) return;
    ::usleep(500);
  }
}

}  // namespace

// Splits by the Microsoft C runtime's rules, where backslashes matter only in front of a quote. A
// blank or empty line gives an empty list, which callers must check before taking the first
// element.
std::vector<std::wstring> splitCommandLine(const std::wstring& cmd) {
  std::vector<std::wstring> out;
  const size_t n = cmd.size();
  size_t i = 0;
  while (i < n && isBlank(cmd[i])) ++i;
  if (i >= n) return out;

  // The program name: quotes group, nothing is escaped.
  std::wstring first;
  bool inQuote = false;
  for (; i < n; ++i) {
    if (cmd[i] == L'"') {
      inQuote = !inQuote;
    } else if (!inQuote && isBlank(cmd[i])) {
      break;
    } else {
      first.push_back(cmd[i]);
    }
  }
  out.push_back(first);

  for (;;) {
    while (i < n && isBlank(cmd[i])) ++i;
    // Trailing blanks add no argument, but a bare pair of quotes does add an empty one, since the
    // push below does not test for emptiness.
    if (i >= n) break;
    std::wstring arg;
    inQuote = false;
    while (i < n) {
      const wchar_t c = cmd[i];
      if (!inQuote && isBlank(c)) break;
      if (c == L'\\') {
        size_t count = 0;
        while (i < n && cmd[i] == L'\\') {
          ++count;
          ++i;
        }
        if (i < n && cmd[i] == L'"') {
          // Each pair of backslashes before a quote becomes one. Three and a quote give one
          // backslash and a literal quote; two and a quote give one backslash, and the quote is
          // left for the next pass to open or close a group.
          arg.append(count / 2, L'\\');
          if (count % 2) {
            arg.push_back(L'"');
            ++i;
          }
        } else {
          arg.append(count, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        // A doubled quote inside a quoted part stands for one literal quote and the part stays
        // open, so "a""b" becomes a"b.
        if (inQuote && i + 1 < n && cmd[i + 1] == L'"') {
          arg.push_back(L'"');
          i += 2;
          continue;
        }
        inQuote = !inQuote;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

// Begins a new recording and drops earlier records. With start false, CreateProcessW launches
// nothing and reports success with handles to already finished processes.
void recordLaunches(bool start) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  g_recording = true;
  g_recordStart = start;
  launchList().clear();
  shellList().clear();
}

// Keeps the records, so they can still be read after recording ends.
void stopRecordingLaunches() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  g_recording = false;
  g_recordStart = true;
}

std::vector<LaunchRecord> launchRecords() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  return launchList();
}

std::vector<ShellExecuteCall> shellExecuteRecords() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  return shellList();
}

void setWow64Process(bool wow64) { g_wow64.store(wow64); }

bool wow64Process() { return g_wow64.load(); }

std::vector<SystemExport> kernel32Exports() {
  return {{"IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process)}};
}

namespace detail {

// Reads both flags under one lock, so the caller gets a matching pair. start is filled in even
// when the result is false.
bool recording(bool& start) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  start = g_recordStart;
  return g_recording;
}

void addLaunchRecord(const LaunchRecord& record) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  // Tested again here because recording may have been stopped since the caller asked.
  if (g_recording) launchList().push_back(record);
}

void addShellRecord(const ShellExecuteCall& call) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  if (g_recording) shellList().push_back(call);
}

// A name with a slash is made absolute and returned without checking that it exists; spawn reports
// that. A bare name is searched for in the running program's folder, the current folder and then
// PATH, and an empty result means it was not found.
std::string findProgram(const std::wstring& name) {
  std::string path = nativePath(name.c_str());
  if (path.empty()) return std::string();
  if (path.find('/') != std::string::npos) {
    if (path[0] != '/') path = currentFolder() + "/" + path;
    return path;
  }
  std::vector<std::string> folders{programFolder(), currentFolder()};
  if (const char* env = std::getenv("PATH")) {
    std::string list(env);
    size_t p = 0;
    while (p <= list.size()) {
      size_t q = list.find(':', p);
      if (q == std::string::npos) q = list.size();
      // Skips empty PATH entries, so /bin::/usr/bin adds two folders.
      if (q > p) folders.push_back(list.substr(p, q - p));
      p = q + 1;
    }
  }
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + path;
    if (isFile(candidate)) return candidate;
  }
  return std::string();
}

// Returns a Windows error code and writes process, thread and pidOut only on success. The checks
// up front give precise codes for a missing file, a folder, a file without execute permission or a
// bad working directory.
DWORD spawn(const SpawnRequest& request, HANDLE& process, HANDLE& thread, DWORD& pidOut) {
  struct stat st;
  if (::stat(request.program.c_str(), &st) != 0) {
    return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errno == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode) || ::access(request.program.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  if (!request.directory.empty()) {
    struct stat dst;
    if (::stat(request.directory.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return ERROR_DIRECTORY;
  }

  std::vector<std::string> args;
  for (const auto& a : request.argv) args.push_back(wideToUtf8(a));
  if (args.empty()) args.push_back(request.program);
  std::vector<char*> argv;
  // These pointers refer into args, so they are taken only once that list is complete; growing it
  // later could move the strings.
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::vector<std::string> envCopy = request.environment;
  std::vector<char*> envp;
  if (request.ownEnvironment) {
    for (auto& e : envCopy) envp.push_back(&e[0]);
    envp.push_back(nullptr);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so these are put back to their defaults, and the
  // empty mask keeps the child from inheriting blocked ones.
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the default set take effect only when their flags are set.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keeps descriptors 0 to 2, the standard streams, and closes the others in the child.
  if (!request.inheritHandles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child changes folder before the program is loaded, so a relative program path would be
  // resolved from the new folder.
  if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
  if (request.nullStreams) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  pid_t pid = 0;
  int rc = posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(),
                       request.ownEnvironment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : errorFromErrno(rc);
  awaitNewImage(pid);

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto object = ProcessObject::forChild(pid, pidfd);
  // Must come before the move below, which gives object away. The caller gets two handles and
  // closes each on its own.
  auto primaryThread = object->share();
  process = registerHandle(std::move(object));
  thread = registerHandle(std::move(primaryThread));
  pidOut = static_cast<DWORD>(pid);
  return ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace vxplatform

using namespace vxplatform;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION info) {
  sweepOrphans();
  if (!info || !startupInfo || ((!applicationName || !*applicationName) && (!commandLine || !*commandLine))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LaunchRecord record;
  record.applicationName = applicationName ? applicationName : L"";
  record.commandLine = commandLine ? commandLine : L"";
  record.currentDirectory = currentDirectory ? currentDirectory : L"";
  record.creationFlags = creationFlags;
  if (startupInfo->dwFlags & STARTF_USESHOWWINDOW) record.showWindow = startupInfo->wShowWindow;
  record.arguments = splitCommandLine(record.commandLine);
  // A command line of blanks passes the earlier check but splits into nothing, and front() below
  // needs an element.
  if (record.applicationName.empty() && record.arguments.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // When both are given, the application name picks the program and the first word of the command
  // line serves only as argv[0].
  const std::wstring programName = record.applicationName.empty() ? record.arguments.front() : record.applicationName;
  if (record.arguments.empty()) record.arguments.push_back(programName);

  detail::SpawnRequest request;
  request.program = detail::findProgram(programName);
  record.program = request.program.empty() ? programName : utf8ToWide(request.program);
  request.argv = record.arguments;
  request.inheritHandles = inheritHandles != FALSE;
  // A child without the caller's console (detached, or a console of its own) gets none of the
  // caller's standard streams unless the caller hands it some; it must not keep whoever reads
  // the caller's output waiting until it ends.
  request.nullStreams = (creationFlags & (DETACHED_PROCESS | CREATE_NEW_CONSOLE | CREATE_NO_WINDOW)) != 0 &&
                        !(startupInfo->dwFlags & STARTF_USESTDHANDLES);
  if (currentDirectory && *currentDirectory) request.directory = nativePath(currentDirectory);
  if (environment) {
    // Set even for a block without entries, so the child then gets an empty environment instead of
    // the caller's.
    request.ownEnvironment = true;
    request.environment = environmentBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  }

  bool start = true;
  // Comes before the missing-program check, so a recorded launch that is not started succeeds even
  // if the program was not found.
  if (detail::recording(start) && !start) {
    info->hProcess = registerHandle(ProcessObject::finished(0));
    info->hThread = registerHandle(ProcessObject::finished(0));
    info->dwProcessId = 0;
    info->dwThreadId = 0;
    detail::addLaunchRecord(record);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }

  DWORD pid = 0;
  HANDLE process = nullptr, thread = nullptr;
  DWORD error = request.program.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                        : detail::spawn(request, process, thread, pid);
  record.error = error;
  record.processId = pid;
  // Failed launches are recorded too, with their error code and process id 0.
  detail::addLaunchRecord(record);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  info->hProcess = process;
  info->hThread = thread;
  info->dwProcessId = pid;
  // On Linux the main thread's id equals the process id.
  info->dwThreadId = pid;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A fixed pseudo-handle that is never registered, so functions taking a process handle compare
// against it before looking the handle up.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  // Ends at once without running exit handlers or static destructors. The parent sees only the low
  // 8 bits of the code, so 256 arrives as 0.
  if (process == GetCurrentProcess()) std::_Exit(static_cast<int>(exitCode));
  const auto object = handleAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->terminate(exitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle only has to be valid; the answer is the same flag for whichever process it names.
  if (process != GetCurrentProcess() && !handleAs<ProcessObject>(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *wow64 = wow64Process() ? TRUE : FALSE;
  return TRUE;
}
