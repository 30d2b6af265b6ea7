// Secrets come from standard input only: a command line is seen by every user of the machine.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

#include "CliAgent.h"

namespace zentrel::cli {

std::string ReadSecret(const char* prompt) {
    std::string text;
    if (::isatty(STDIN_FILENO)) {
        termios old{};
        const bool quiet = ::tcgetattr(STDIN_FILENO, &old) == 0;
        if (quiet) {
            termios noEcho = old;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        }
        std::fprintf(stderr, "%s: ", prompt);
        std::getline(std::cin, text);
        if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fprintf(stderr, "\n");
    } else {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
}


}  // namespace zentrel::cli
