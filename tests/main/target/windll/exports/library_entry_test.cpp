// Loading and unloading libZQLib-6.so in a separate host process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct HostRun {
  int status = -1;
  std::string out;
};

// The environment for the host. Unloading also unloads the many libraries
// that FFmpeg pulls in, and some of them leave their allocations behind;
// leak checking of the unloading host would report those, not ours.
std::vector<std::string> HostEnvironment(bool unloads) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*entry);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = std::string("ASAN_OPTIONS=") + (asan ? asan : "");
  if (unloads) options += ":detect_leaks=0";
  env.push_back(options);
  return env;
}

HostRun RunHost(const std::vector<std::string>& steps) {
  HostRun run;
  bool unloads = false;
  for (const std::string& step : steps) unloads = unloads || step == "dlclose";
  std::vector<std::string> env = HostEnvironment(unloads);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<const char*> argv = {ZQLIB_DLOPEN_HOST, ZQLIB_SO_PATH};
  for (const std::string& step : steps) argv.push_back(step.c_str());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, ZQLIB_DLOPEN_HOST, &actions, nullptr, const_cast<char**>(argv.data()), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, n);
    waitpid(pid, &run.status, 0);
  }
  close(pipeFds[0]);
  return run;
}

TEST(LibraryEntry, ComponentsAreTornDownExactlyOnce) {
  // Unloading (closing or just exiting) and destroying the context share one
  // teardown. Nothing is created at load; the registered count grows as
  // components are added to the library.
  const char* pattern = R"(\[ComponentRepository\] Deleting 0 components \([0-9]+ registered\)\.\.\.)"
                        "\n"
                        R"(\[ComponentRepository\] Done!)"
                        "\n";
  const std::vector<std::vector<std::string>> runs = {
      {"dlclose"}, {}, {"destroy"}, {"destroy", "destroy"}, {"destroy", "dlclose"}};
  for (const std::vector<std::string>& steps : runs) {
    SCOPED_TRACE(::testing::PrintToString(steps));
    const HostRun run = RunHost(steps);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_THAT(run.out, ::testing::MatchesRegex(pattern));
  }
}

}  // namespace
