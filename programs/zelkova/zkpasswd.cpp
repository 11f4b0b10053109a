// zkpasswd: sets the control password the main program asks for before it takes control of a
// camera. It stores a salted hash in the machine-wide value "ZelkovaPassword"; the password
// itself is never stored, shown or logged.
//
//   zkpasswd            asks for the new password twice, without echo
//   zkpasswd --stdin    reads it from the first line of standard input
//   zkpasswd --clear    removes the value: control is then taken without a password
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/version/fileversion.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/base/regdword.h"

namespace {

constexpr const char* kUsage = "usage: zkpasswd [--stdin | --clear]\n";
constexpr const char* kValueName = "ZelkovaPassword";

// One line from standard input, its line end removed; echo off while a terminal types it.
std::optional<std::string> readLine(const char* prompt) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int store(const std::string& password) {
    if (password.empty()) {
        std::fputs("zkpasswd: an empty password; use --clear to ask for none\n", stderr);
        return 1;
    }
    const std::optional<std::string> hash = zelkova::HashControlPassword(password);
    if (!hash) {
        std::fputs("zkpasswd: the system could not hash the password\n", stderr);
        return 1;
    }
    const LONG r = nvreg::setString(HKEY_LOCAL_MACHINE, zelkova::kMachineKey, kValueName, *hash);
    if (r != ERROR_SUCCESS) {
        std::fprintf(stderr, "zkpasswd: could not write HKLM\\%s\\%s (error %ld)\n", zelkova::kMachineKey, kValueName,
                     static_cast<long>(r));
        return 1;
    }
    std::puts("zkpasswd: control password set");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && mode != "--stdin" && mode != "--clear" && mode != "--help" && mode != "-h" &&
                     mode != "--version")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (mode == "--help" || mode == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (mode == "--version") {
        std::printf("zkpasswd %s\n", nvversion::ModuleFileVersion(reinterpret_cast<const void*>(&store)).c_str());
        return 0;
    }
    if (mode == "--clear") {
        nvreg::Key key;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, zelkova::kMachineKey, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS)
            RegDeleteValue(key.get(), kValueName);
        std::puts("zkpasswd: control password removed");
        return 0;
    }
    const std::optional<std::string> first = readLine("New control password: ");
    if (!first) {
        std::fputs("zkpasswd: no password given\n", stderr);
        return 1;
    }
    if (mode != "--stdin") {
        const std::optional<std::string> again = readLine("Once more: ");
        if (!again || !zelkova::EqualInConstantTime(*first, *again)) {
            std::fputs("zkpasswd: the two passwords differ; nothing was changed\n", stderr);
            return 1;
        }
    }
    return store(*first);
}
