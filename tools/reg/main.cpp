// quorvanel-reg: looks into and changes the per-user registry store, in the
// manner of Windows' reg, for users, operators and tests.
//
// Implements: query KEY [/v NAME | /ve], add KEY [/v NAME | /ve] [/t TYPE]
// [/d DATA] [/f], delete KEY [/v NAME | /ve] /f, and before the operation
// -h, --help, /? and --version (getopt_long). KEY begins with HKCU or
// HKEY_CURRENT_USER. A query opens the store for reading only, so that it
// works on a store that cannot be written. Exit 0 on success, 1 on a missing
// key or value or a failed call, 2 on bad usage (unknown operation or
// option, bad data, delete without /f), with a message on standard error.
//
// Does not implement: other roots, /s and /se, remote machines, subkey
// listing in query, prompts (add without /f refuses to overwrite; delete
// needs /f).
#include "platform/ascii_case/ascii_case.h"
#include "platform/registry/registry.h"
#include "quorvanel_version.h"
#include "tools/reg/reg_data.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace registry = platform::registry;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr auto kRoot = registry::Root::CurrentUser;
constexpr const char* kNotFound =
    "The system was unable to find the specified registry key or value.";

constexpr const char* kUsage =
    "Usage:\n"
    "  quorvanel-reg query KEY [/v NAME | /ve]\n"
    "  quorvanel-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "  quorvanel-reg delete KEY [/v NAME | /ve] /f\n"
    "  quorvanel-reg -h | --help | /? | --version\n"
    "KEY   HKCU\\PATH or HKEY_CURRENT_USER\\PATH\n"
    "/ve   the key's default (unnamed) value\n"
    "TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (strings separated by \\0),\n"
    "      REG_DWORD, REG_QWORD (decimal or 0x hex), REG_BINARY, REG_NONE (hex digit pairs)\n"
    "/f    add: overwrite an existing value; delete: delete (nothing is asked)\n"
    "The store is the file $QUORVANEL_REGISTRY, else $XDG_DATA_HOME/quorvanel/registry.sqlite3.\n"
    "Exit status: 0 done, 1 not found or failed, 2 bad usage.\n";

struct Command {
  std::string operation;
  std::string key_path;                   // below the root
  std::optional<std::string> value_name;  // /v NAME, or "" for /ve
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
};

// "/v", "-V", ... -> "v"; anything else -> "".
std::string option_name(std::string_view arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return {};
  return platform::ascii_case::ToLower(arg.substr(1));
}

std::optional<std::string> path_below_root(std::string_view key) {
  const std::size_t separator = key.find('\\');
  const std::string root = platform::ascii_case::ToLower(key.substr(0, separator));
  if (root != "hkcu" && root != "hkey_current_user") return std::nullopt;
  return separator == std::string_view::npos ? std::string() : std::string(key.substr(separator + 1));
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "ERROR: Invalid syntax: %s.\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

// A command line that is well formed but asks for what cannot be done.
int bad_argument(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return kExitUsage;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return kExitFailed;
}

int store_failure(registry::Status status) {
  if (status == registry::kFileNotFound) return failure(kNotFound);
  std::string message = registry::status_text(status);
  const std::string detail = registry::last_store_error();
  const bool explained = status == registry::kStoreFailed || status == registry::kAccessDenied ||
                         status == registry::kStoreBusy;
  if (explained && !detail.empty())
    message += " (" + detail + ")";
  return failure(message);
}

int succeeded() {
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Parses argv into COMMAND; an empty result means success, else the reason.
std::string parse(int argc, char** argv, Command& command) {
  if (argc < 3) return "an operation and a key are needed";
  command.operation = platform::ascii_case::ToLower(argv[1]);
  const bool query = command.operation == "query", add = command.operation == "add",
             remove = command.operation == "delete";
  if (!query && !add && !remove) return "unknown operation \"" + std::string(argv[1]) + "\"";
  const auto path = path_below_root(argv[2]);
  if (!path) return "the key must begin with HKCU\\ or HKEY_CURRENT_USER\\";
  command.key_path = *path;

  for (int i = 3; i < argc; ++i) {
    const std::string option = option_name(argv[i]);
    auto take_argument = [&](std::optional<std::string>& into) -> std::string {
      if (into) return "/" + option + " is given twice";
      if (i + 1 >= argc) return "/" + option + " needs an argument";
      into = argv[++i];
      return {};
    };
    std::string problem;
    if (option == "v") {
      problem = command.value_name ? "/v or /ve is given twice" : take_argument(command.value_name);
    } else if (option == "ve") {
      if (command.value_name) return "/v or /ve is given twice";
      command.value_name = std::string();
    } else if (option == "t" && add) {
      problem = take_argument(command.type);
    } else if (option == "d" && add) {
      problem = take_argument(command.data);
    } else if (option == "f" && !query) {
      command.force = true;
    } else {
      return "\"" + std::string(argv[i]) + "\" is not an option of " + command.operation;
    }
    if (!problem.empty()) return problem;
  }
  if (add && !command.value_name && (command.type || command.data))
    return "/t and /d need /v NAME or /ve";
  return {};
}

std::string full_key_name(const registry::Key& key) {
  const std::string path = key.path();
  return path.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + path;
}

// "    NAME    TYPE    DATA" and a line feed.
std::string value_line(const std::string& name, std::uint32_t type, const std::string& bytes) {
  return "    " + (name.empty() ? std::string("(Default)") : name) + "    " +
         reg_tool::type_name(type) + "    " + reg_tool::format_data(type, bytes) + "\n";
}

int run_query(const Command& command) {
  registry::Key key;
  if (auto s = registry::Key::open_for_reading(kRoot, command.key_path, key); s != registry::kSuccess)
    return store_failure(s);
  if (!command.value_name) {
    std::string lines;
    const auto s = key.list_values([&](const registry::Key::Value& value) {
      lines += value_line(value.name, value.type, value.bytes);
    });
    if (s != registry::kSuccess) return store_failure(s);
    std::printf("%s\n%s", full_key_name(key).c_str(), lines.c_str());
    return 0;
  }
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (auto s = key.query(*command.value_name, &type, nullptr, &size); s != registry::kSuccess)
    return store_failure(s);
  std::string bytes(size, '\0');
  if (auto s = key.query(*command.value_name, &type, reinterpret_cast<std::uint8_t*>(bytes.data()),
                         &size);
      s != registry::kSuccess)
    return store_failure(s);
  bytes.resize(size);
  std::printf("%s\n%s", full_key_name(key).c_str(),
              value_line(*command.value_name, type, bytes).c_str());
  return 0;
}

int run_add(const Command& command) {
  std::uint32_t type = registry::kSz;
  if (command.type) {
    const auto parsed = reg_tool::parse_type(*command.type);
    if (!parsed) return usage_error("unknown type \"" + *command.type + "\"");
    type = *parsed;
  }
  std::string error;
  std::optional<std::string> bytes;
  if (command.value_name) {
    bytes = reg_tool::encode_data(type, command.data.value_or(""), error);
    if (!bytes) return bad_argument(error);
  }
  registry::Key key;
  if (auto s = registry::Key::create(kRoot, command.key_path, key); s != registry::kSuccess)
    return store_failure(s);
  if (!command.value_name) return succeeded();
  if (!command.force && key.query(*command.value_name, nullptr, nullptr, nullptr) == registry::kSuccess)
    return failure("The value exists; add /f to overwrite it.");
  if (auto s = key.set(*command.value_name, type, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                       static_cast<std::uint32_t>(bytes->size()));
      s != registry::kSuccess)
    return store_failure(s);
  return succeeded();
}

int run_delete(const Command& command) {
  if (!command.force) return bad_argument("quorvanel-reg does not ask before deleting; add /f to delete.");
  if (command.value_name) {
    registry::Key key;
    if (auto s = registry::Key::open_existing(kRoot, command.key_path, key); s != registry::kSuccess)
      return store_failure(s);
    if (auto s = key.delete_value(*command.value_name); s != registry::kSuccess)
      return store_failure(s);
    return succeeded();
  }
  const auto s = registry::delete_key_tree(kRoot, command.key_path);
  if (s == registry::kInvalidParameter) return failure("The root key cannot be deleted.");
  if (s != registry::kSuccess) return store_failure(s);
  return succeeded();
}

}  // namespace

// The program's own options before the operation (-h, --help, --version,
// and reg's "/?"): -1 when none ends the program, else its exit status.
// OPERATION is the index of the operation in argv.
int program_options(int argc, char** argv, int& operation) {
  operation = 1;
  if (argc == 2 && (std::strcmp(argv[1], "/?") == 0 || std::strcmp(argv[1], "-?") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  constexpr int kVersion = 256;
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;  // usage_error names the option
  optind = 0;
  // "+": the first operand ends the options; what follows is reg's syntax.
  for (int code; (code = getopt_long(argc, argv, "+:h", kOptions, nullptr)) != -1;) {
    switch (code) {
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case kVersion:
        std::puts("quorvanel-reg " QUORVANEL_VERSION);
        return 0;
      default:
        return usage_error("unknown option \"" + std::string(argv[optind - 1]) + "\"");
    }
  }
  operation = optind;
  return -1;
}

int main(int argc, char** argv) {
  int operation = 1;
  if (const int status = program_options(argc, argv, operation); status >= 0) return status;
  // parse() reads the operation from argv[1].
  argc -= operation - 1;
  argv += operation - 1;
  Command command;
  if (const std::string problem = parse(argc, argv, command); !problem.empty())
    return usage_error(problem);
  if (command.operation == "query") return run_query(command);
  if (command.operation == "add") return run_add(command);
  return run_delete(command);
}
