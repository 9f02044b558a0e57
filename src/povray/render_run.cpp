#include "povray/render_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "povray/povray_log.h"
#include "povray/tga.h"
#include "util/files.h"

extern char** environ;

namespace korvald_povray {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long POV-Ray may take to end after a passed-on stop signal; it needs
// about half a second.
constexpr unsigned kKillAfterSeconds = 10;
// How long a render waits for the one before it of the same picture: longer
// than that one can take to cancel its POV-Ray and clean up.
constexpr int kPictureWaitMilliseconds = 30000;
// How much of the end of a failed render's log is searched for its errors:
// POV-Ray ends at the first fatal one, and progress counts may fill the log.
constexpr off_t kLogTailBytes = 64 * 1024;

volatile std::sig_atomic_t child_pid = 0;
volatile std::sig_atomic_t stop_signal = 0;
sigset_t entry_mask;

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (stop_signal == 0) stop_signal = signal_number;
  const pid_t child = child_pid;
  if (child > 0) {
    kill(child, signal_number);
    alarm(kKillAfterSeconds);
  }
  errno = saved_errno;
}

extern "C" void OnAlarm(int) {
  const int saved_errno = errno;
  const pid_t child = child_pid;
  if (child > 0) kill(child, SIGKILL);
  errno = saved_errno;
}

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kStopSignals) sigaddset(&set, signal_number);
  sigaddset(&set, SIGALRM);
  return set;
}

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

std::string Failed(const char* call, const std::string& path) {
  return std::string(call) + "(" + path + "): " + std::strerror(errno);
}

// Removes a file; one that is not there is fine.
std::string RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Failed("unlink", path);
  return {};
}

void RemoveWorkFiles(const WorkFiles& files) {
  RemoveFile(files.temp);
  RemoveFile(files.state);
  RemoveFile(files.ini);
}

std::string WriteAll(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return Failed("write", path);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

// POV-Ray reads this in place of every povray.ini: the user's, the system's
// and one in the working folder would otherwise change the picture. The
// program's variable files declare without semicolons, which 3.7 takes only
// at language version 3.1; a scene's own "#version" still rules behind it.
std::string WriteIni(const std::string& path) {
  const std::string text =
      "; korvald-povray: the settings of one render, removed when it ends.\n"
      "Library_Path=\"" + std::string(kStandardIncludePath) + "\"\n"
      "Version=3.1\n";
  return korvald_util::WriteFile(path, text).error;
}

// Closes the file it holds when it goes; for the log, that also lets go of
// the lock of the picture.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  void Hold(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string SignalText(int signal_number) {
  const char* name = strsignal(signal_number);
  return "signal " + std::to_string(signal_number) + (name ? std::string(" (") + name + ")" : "");
}

struct ChildEnd {
  int exec_errno = 0;  // set when the program could not be started
  int status = 0;      // waitpid status otherwise
};

// Starts arguments[0] with its standard input on /dev/null (POV-Ray reads no
// keys; the program's keys stay with the program) and its standard output and
// error on `output_fd` (-1: the adapter's own), and waits for it with the
// stop signals passed on. Called with the stop signals blocked; returns with
// them blocked.
bool RunChild(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, int output_fd, ChildEnd* end,
              std::string* error) {
  // Everything the child needs is made before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_input < 0) {
    *error = Failed("open", "/dev/null");
    return false;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + std::strerror(errno);
    close(null_input);
    return false;
  }

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(null_input);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    for (const int signal_number : kStopSignals) {
      struct sigaction current;
      if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        SetHandler(signal_number, SIG_DFL);
    }
    SetHandler(SIGALRM, SIG_DFL);
    // When the adapter dies, even by SIGKILL, the render ends with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (dup2(null_input, STDIN_FILENO) < 0) _exit(127);
    if (output_fd >= 0 &&
        (dup2(output_fd, STDOUT_FILENO) < 0 || dup2(output_fd, STDERR_FILENO) < 0))
      _exit(127);
    sigprocmask(SIG_SETMASK, &entry_mask, nullptr);
    execve(argv[0], argv.data(), envp.data());
    const int code = errno;
    [[maybe_unused]] const ssize_t sent = write(report[1], &code, sizeof code);
    _exit(127);
  }

  close(null_input);
  close(report[1]);
  child_pid = pid;
  sigprocmask(SIG_SETMASK, &entry_mask, nullptr);

  // The report pipe closes on a successful exec, or carries exec's errno.
  int code = 0;
  ssize_t got;
  do {
    got = read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  end->exec_errno = got == static_cast<ssize_t>(sizeof code) ? code : 0;

  // Wait without reaping, so that a stop signal is never sent to a process
  // ID that was already freed; then block the signals and reap.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  BlockStopSignals();
  child_pid = 0;
  alarm(0);
  while (waitpid(pid, &end->status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("waitpid: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::vector<std::string> RendererEnvironment(const std::string& ini) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "POVINI=", 7) != 0) environment.emplace_back(*entry);
  environment.push_back("POVINI=" + ini);
  return environment;
}

std::string MakeLogFolders(const RenderRequest& request) {
  const std::string root = request.log.substr(0, request.log.size() - request.log_in_root.size());
  for (std::size_t slash = request.log_in_root.find('/'); slash != std::string::npos;
       slash = request.log_in_root.find('/', slash + 1)) {
    const std::string folder = root + request.log_in_root.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Failed("mkdir", folder);
  }
  return {};
}

Outcome StoppedBeforeRendering(const std::string& picture) {
  return {kExitRendererFailed, picture + ": stopped by " + SignalText(stop_signal) +
                                   " before rendering"};
}

// Opens the picture's log and takes it as the lock of the picture: one render
// at a time per picture. A run started again right after korvald was killed
// must not race the adapter of the killed run, which is still cancelling its
// POV-Ray and would then remove the new work files of the same picture.
// Renders of other pictures, of the same folder too, go on side by side.
// POV-Ray writes into this same open file, so the lock lasts until the
// adapter and its POV-Ray have both ended. Only then is the log emptied.
Outcome OpenLockedLog(const RenderRequest& request, OpenFile* log) {
  if (std::string error = MakeLogFolders(request); !error.empty()) return {kExitFileError, error};
  const int fd = open(request.log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return {kExitFileError, Failed("open", request.log)};
  log->Hold(fd);
  for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 20) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return {kExitFileError, Failed("flock", request.log)};
    if (stop_signal != 0) return StoppedBeforeRendering(request.picture);
    if (waited >= kPictureWaitMilliseconds)
      return {kExitFileError,
              "flock(" + request.log + "): another render of the picture did not end"};
    usleep(20000);
  }
  if (ftruncate(fd, 0) != 0) return {kExitFileError, Failed("ftruncate", request.log)};
  return {};
}

// The end of the log, where a failed render's errors are; empty when it
// cannot be read, which leaves the person the log's path to look at.
std::string ReadLogTail(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return {};
  const off_t start = info.st_size > kLogTailBytes ? info.st_size - kLogTailBytes : 0;
  std::string text(static_cast<std::size_t>(info.st_size - start), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got =
        pread(fd, text.data() + done, text.size() - done, start + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  // A line cut in two by the start of the tail says nothing whole.
  if (const std::size_t first_end = text.find('\n');
      start > 0 && first_end != std::string::npos)
    text.erase(0, first_end + 1);
  return text;
}

bool StandardIncludesPresent() {
  struct stat info;
  return stat(std::string(kStandardIncludePath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

WorkFiles WorkFilesFor(const std::string& picture) {
  return {picture + ".part.tga", picture + ".part.pov-state", picture + ".part.ini"};
}

std::string FindRenderer(const char* korvald_povray, const char* path_list,
                         std::string* error) {
  const std::string name =
      korvald_povray != nullptr && korvald_povray[0] != '\0' ? korvald_povray : "povray";
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
    *error = name + " (KORVALD_POVRAY): no executable file";
    return {};
  }
  const std::string folders = path_list != nullptr ? path_list : "/usr/local/bin:/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= folders.size()) {
    std::size_t colon = folders.find(':', at);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(at, colon - at);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    at = colon + 1;
  }
  *error = name + ": not found on PATH (install POV-Ray 3.7, Debian package povray, "
                  "or name it in KORVALD_POVRAY)";
  return {};
}

void CatchStopSignals() {
  sigprocmask(SIG_SETMASK, nullptr, &entry_mask);
  for (const int signal_number : kStopSignals) {
    struct sigaction current;
    // A signal ignored by whoever started the adapter stays ignored, as it
    // would for POV-Ray started directly; SIGTERM is always a request.
    if (signal_number != SIGTERM && sigaction(signal_number, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN)
      continue;
    SetHandler(signal_number, OnStopSignal);
  }
  SetHandler(SIGALRM, OnAlarm);
  // An ignored SIGCHLD inherited from the parent would let the kernel reap
  // POV-Ray before its exit code is read.
  SetHandler(SIGCHLD, SIG_DFL);

  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before the request was made.
  if (getppid() != parent) raise(SIGTERM);
}

namespace {

// The path as it stays after the run. Side by side, the adapter sees the
// root through a snapshot whose folders link to the real ones, and the
// snapshot is gone once the frame has ended: a message names the real file.
std::string Lasting_Path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  char* folder = realpath(path.substr(0, slash).c_str(), nullptr);
  if (folder == nullptr) return path;
  std::string lasting = std::string(folder) + path.substr(slash);
  std::free(folder);
  return lasting;
}

// POV-Ray's run and what became of it: the picture renamed into place, or
// why not. `log` takes POV-Ray's output unless it goes to the console.
Outcome RunPovray(const RenderRequest& request, const std::string& program, const WorkFiles& files,
                  int log) {
  std::string error;
  const std::string output_option = QuotedPathOption("+O", files.temp, &error);
  if (!error.empty()) return {kExitBadRequest, error};
  error = WriteIni(files.ini);
  if (!error.empty()) {
    RemoveFile(files.ini);
    return {kExitFileError, error};
  }

  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  arguments.push_back("-D");
  arguments.push_back("+FT");
  arguments.push_back(output_option);
  const std::vector<std::string> environment = RendererEnvironment(files.ini);

  BlockStopSignals();
  if (stop_signal != 0) {
    RemoveWorkFiles(files);
    return StoppedBeforeRendering(request.picture);
  }

  ChildEnd end;
  const bool ran = RunChild(arguments, environment, log, &end, &error);
  Outcome outcome;
  if (!ran) {
    outcome = {kExitNoRenderer, error};
  } else if (end.exec_errno != 0) {
    errno = end.exec_errno;
    outcome = {kExitNoRenderer, Failed("execve", program)};
  } else if (stop_signal != 0) {
    outcome = {kExitRendererFailed, "stopped by " + SignalText(stop_signal)};
  } else if (WIFSIGNALED(end.status)) {
    outcome = {kExitRendererFailed, program + " was ended by " + SignalText(WTERMSIG(end.status))};
  } else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0) {
    outcome = {kExitRendererFailed,
               program + " exited with code " + std::to_string(WEXITSTATUS(end.status))};
  } else if (std::string problem = CheckTgaFile(files.temp, request.width, request.height);
             !problem.empty()) {
    outcome = {kExitBadPicture, program + " exited with code 0, but " + problem};
  } else if (std::string cut = CutTgaFile(files.temp, request.width, request.height);
             !cut.empty()) {
    outcome = {kExitFileError, cut};
  } else if (rename(files.temp.c_str(), request.picture.c_str()) != 0) {
    outcome = {kExitFileError, "rename(" + files.temp + ", " + request.picture +
                                   "): " + std::strerror(errno)};
  }
  RemoveWorkFiles(files);
  return outcome;
}

// POV-Ray ran and failed: what it said about it, read from its log. A
// stopped render failed for no fault of the scene.
void AddPovraysWords(const RenderRequest& request, PovrayOutput output, int log, Outcome* outcome) {
  if (stop_signal != 0 ||
      (outcome->code != kExitRendererFailed && outcome->code != kExitBadPicture))
    return;
  const bool read = output == PovrayOutput::kLog;
  const std::string text = read ? ReadLogTail(log) : std::string();
  if (outcome->code == kExitRendererFailed) {
    const std::string hint = IncludePackageHint(text, read, StandardIncludesPresent());
    if (!hint.empty()) outcome->message += "; " + hint;
  }
  if (read) {
    outcome->povray_errors = ErrorLines(text);
    outcome->log = Lasting_Path(request.log);
  }
}

}  // namespace

Outcome RenderPicture(const RenderRequest& request, const std::string& program,
                      PovrayOutput output) {
  OpenFile log;
  if (Outcome locked = OpenLockedLog(request, &log); !locked.message.empty()) return locked;
  if (output == PovrayOutput::kConsole) {
    const std::string note =
        "korvald-povray: POV-Ray's output went to the console (KORVALD_POVRAY_VERBOSE).\n";
    if (std::string error = WriteAll(log.fd(), note, request.log); !error.empty())
      return {kExitFileError, error};
  }
  const WorkFiles files = WorkFilesFor(request.picture);
  // What a killed run left: POV-Ray must not find its state file, and no
  // earlier output may pass for this run's.
  for (const std::string* path : {&files.temp, &files.state, &files.ini}) {
    std::string error = RemoveFile(*path);
    if (!error.empty()) return {kExitFileError, error};
  }
  Outcome outcome =
      RunPovray(request, program, files, output == PovrayOutput::kLog ? log.fd() : -1);
  if (outcome.message.empty()) return outcome;
  AddPovraysWords(request, output, log.fd(), &outcome);
  outcome.message = Lasting_Path(request.picture) + ": " + outcome.message;
  return outcome;
}

int FinishRun(const Outcome& outcome) {
  // Stop signals that came while they were blocked are taken now.
  sigprocmask(SIG_SETMASK, &entry_mask, nullptr);
  const int signal_number = stop_signal;
  std::string message = outcome.message;
  if (message.empty() && signal_number != 0)
    message = "stopped by " + SignalText(signal_number) + " after the picture was done";
  if (!message.empty()) {
    std::string text = "korvald-povray: " + message + "\n";
    for (const std::string& line : outcome.povray_errors) text += "  " + line + "\n";
    if (!outcome.log.empty()) text += "  POV-Ray's log: " + outcome.log + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  if (signal_number != 0) {
    // Ends the adapter as the signal ends a program that does not catch it,
    // so that whoever waits for it sees the signal.
    SetHandler(signal_number, SIG_DFL);
    raise(signal_number);
    return 128 + signal_number;
  }
  return outcome.code;
}

}  // namespace korvald_povray
