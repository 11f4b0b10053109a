// zkpasswd: sets the control password the main program asks for before it takes control of a
// camera. It stores a salted hash in the machine-wide value "ZelkovaPassword"; the password
// itself is never stored, shown or logged.
//
//   zkpasswd            asks for the new password twice, without echo
//   zkpasswd --stdin    reads it from the first line of standard input
//   zkpasswd --clear    removes the value: control is then taken without a password
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/version/fileversion.h"
#include "platform/win/runtime.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/base/regdword.h"

namespace {

constexpr const char* kUsage = "usage: zkpasswd [--stdin | --clear]\n";
constexpr const char* kValueName = "ZelkovaPassword";

// The terminal's settings while echo is off, for the signal handlers that put them back.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

// A signal that ends the program while the prompt hides what is typed (Ctrl-C, Ctrl-\, a hang-up,
// a kill): the terminal gets its echo back, then the signal ends the program as it would have.
void restoreEchoAndEnd(int sig) {
    if (g_echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// One line from standard input, its line end removed; echo off while a terminal types it.
std::optional<std::string> readLine(const char* prompt) {
    const bool tty = ::isatty(STDIN_FILENO);
    struct sigaction previous[std::size(kEndingSignals)] {};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(STDIN_FILENO, &g_savedTerminal);
        struct sigaction restore {};
        restore.sa_handler = restoreEchoAndEnd;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &restore, &previous[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        g_echoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        std::fputs("\n", stderr);
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Removes the stored value. Nothing stored is no failure; a registry that cannot be read or
// written is: the password may still be in force.
int clear() {
    nvreg::Key key;
    LONG r = RegOpenKeyEx(HKEY_LOCAL_MACHINE, zelkova::kMachineKey, 0, KEY_ALL_ACCESS, key.put());
    if (r == ERROR_SUCCESS) r = RegDeleteValue(key.get(), kValueName);
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_KEY_DELETED) {
        std::puts("zkpasswd: no control password was set");
        return 0;
    }
    if (r != ERROR_SUCCESS) {
        std::fprintf(stderr, "zkpasswd: could not remove HKLM\\%s\\%s (error %ld); the control password is unchanged\n",
                     zelkova::kMachineKey, kValueName, static_cast<long>(r));
        return 1;
    }
    std::puts("zkpasswd: control password removed");
    return 0;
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

// What each form of the command does, and where the password is kept (the registry folder this
// run would write, as NORVALE_REGISTRY_DIR or XDG_CONFIG_HOME choose it).
void printHelp() {
    std::fputs(kUsage, stdout);
    std::printf(
        "Sets the control password that zelkova asks for before it takes control of a camera.\n"
        "\n"
        "  (no option)  asks for the new password twice, without echo, and stores it\n"
        "  --stdin      reads the new password from the first line of standard input\n"
        "  --clear      removes the password: control is then taken without one\n"
        "  --version    prints the program's version\n"
        "\n"
        "Only a salted hash of the password is kept, never the password itself: the machine-wide\n"
        "value \"%s\" of HKEY_LOCAL_MACHINE\\%s, in %s/HKEY_LOCAL_MACHINE.reg.\n"
        "It takes effect at the next start of zelkova.\n",
        kValueName, zelkova::kMachineKey, nvrt::RegistryDir().c_str());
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
        printHelp();
        return 0;
    }
    if (mode == "--version") {
        std::printf("zkpasswd %s\n", nvversion::ModuleFileVersion(reinterpret_cast<const void*>(&store)).c_str());
        return 0;
    }
    if (mode == "--clear") return clear();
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
