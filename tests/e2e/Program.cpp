#include "Program.h"

#include "Driver.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

using namespace std::chrono_literals;

// A stop signal takes hold of a process's threads one at a time, each as it next runs, which on a busy machine can
// be a while: until then a thread may still read input meant to wait for it.
void stop(pid_t program)
{
    kill(program, SIGSTOP);
    const std::filesystem::path tasks = "/proc/" + std::to_string(program) + "/task";
    waitFor("the program to stop", 1s, [&] {
        return std::ranges::all_of(std::filesystem::directory_iterator(tasks), [](const auto &task) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The state follows the name, which is in parentheses and may hold anything.
            const auto name = line.rfind(')');
            return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'T';
        });
    });
}

void end(pid_t child)
{
    kill(child, SIGTERM);
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

Stalls::Stalls(pid_t program)
    : Thread([program](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          while (!stop.stop_requested()) {
              kill(program, SIGSTOP);
              wake.wait_for(lock, stop, 160ms, [] { return false; });
              kill(program, SIGCONT);
              wake.wait_for(lock, stop, 60ms, [] { return false; });
          }
      })
{
}

std::vector<pid_t> busyProcesses(int count, pid_t program)
{
    const int niceness = getpriority(PRIO_PROCESS, id_t(program));
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the driver
            setpriority(PRIO_PROCESS, 0, niceness);
            execlp("sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            _exit(1);
        }
        pids.push_back(pid);
    }
    return pids;
}
