#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool canOpen (const std::string& name)
{
    if (auto* display = XOpenDisplay (name.c_str()))
    {
        XCloseDisplay (display);
        return true;
    }
    return false;
}

struct VirtualDisplay
{
    VirtualDisplay()
    {
        for (int number = 150; number < 250 && ! available; ++number)
        {
            const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";
            struct stat info;
            if (stat (lock.c_str(), &info) == 0)
                continue;

            const auto name = ":" + std::to_string (number);
            server = fork();
            if (server == 0)
            {
                execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", static_cast<char*> (nullptr));
                _exit (127);
            }

            for (int attempt = 0; attempt < 100 && ! available; ++attempt)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                int status = 0;
                if (waitpid (server, &status, WNOHANG) == server)
                    break; // the server gave up (taken number): try the next one
                available = canOpen (name);
            }

            if (available)
                setenv ("DISPLAY", name.c_str(), 1);
        }
    }

    ~VirtualDisplay()
    {
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    pid_t server = -1;
    bool available = false;
};
} // namespace

bool useDisplayOfOurOwn()
{
    static VirtualDisplay display;
    return display.available;
}
