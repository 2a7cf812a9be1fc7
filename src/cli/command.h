#pragma once
// lanshu-cli subcommands. Each area adds a file src/cli/<area>_commands.cpp that exports one
// function per command (declared in cli/commands.h); the table of them all is built in
// cli/commands.cpp, and main() dispatches on the first argument.
// Conventions: results on stdout (UTF-8), errors as one clear line on stderr and a non-zero exit.

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/service_config.h"
#include "config/settings.h"
#include "platform/program_start.h"
#include "session/client_state.h"
#include "tunnel/tunnel_facility.h"
#include "web/http_get.h"

namespace lanshu::cli {

// What main() has set up and hands to the command that runs: the folders, the service
// configuration, the settings file, the HTTP stack and, for the commands that dial, the client's
// state over this machine's tunnel facility. The one owner of them all in lanshu-cli.
class Context {
 public:
  explicit Context(platform::ProgramStart& start);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const config::ServiceConfig& service() const { return m_start.service(); }
  const platform::Paths& folders() const { return m_start.folders(); }
  config::Settings& settings() const { return m_start.settings(); }
  web::HttpTransport& http() const { return m_start.http(); }
  // HttpGet through the program's HTTP stack.
  web::Fetch fetch() const { return web::HttpFetch(m_start.http()); }
  // Made on first use, so that commands that never dial start no facility.
  tunnel::TunnelFacility& facility();
  session::ClientState& state();

 private:
  platform::ProgramStart& m_start;
  std::unique_ptr<tunnel::TunnelFacility> m_facility;
  std::unique_ptr<session::ClientState> m_state;
};

using Args = std::vector<std::string>;

// A command's routine: int(const Args&, Context&), or int(const Args&) for one that needs nothing.
class CommandRun {
 public:
  template <typename F>
  requires std::invocable<F&, const Args&, Context&> CommandRun(F f) : m_run(std::move(f)) {}
  template <typename F>
  requires(!std::invocable<F&, const Args&, Context&> && std::invocable<F&, const Args&>) CommandRun(F f)
      : m_run([f = std::move(f)](const Args& args, Context&) { return f(args); }) {}

  int operator()(const Args& args, Context& context) const { return m_run(args, context); }

 private:
  std::function<int(const Args&, Context&)> m_run;
};

struct Command {
  std::string name;   // first word: "paths", "settings", "probe", ...
  std::string usage;  // one line: "settings get SECTION KEY [DEFAULT]"
  CommandRun run;     // args after the name
};

// Prints "lanshu-cli: <message>" on stderr and returns 2 (usage) or 1 (failure).
int usageError(const std::string& message);
int failure(const std::string& message);

}  // namespace lanshu::cli
