#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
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

/** An Xvfb of our own. It picks a free display number itself and tells us
    which (-displayfd), so parallel tests never race for the same one. */
struct VirtualDisplay
{
    VirtualDisplay()
    {
        int channel[2];
        if (pipe (channel) != 0)
            return;

        server = fork();
        if (server == 0)
        {
            // The server keeps none of the tests' files open: ctest waits
            // for every holder of a test's output to close it, and would
            // wait for ever for a server left behind by tests that ended
            // without their destructors (a sanitizer stopping them). (No
            // death signal from the parent: it comes when the thread that
            // forked ends, which may be long before the tests do.)
            if (const auto devNull = open ("/dev/null", O_RDWR); devNull >= 0)
                for (const auto standard : { 0, 1, 2 })
                    dup2 (devNull, standard);
            close_range (3, static_cast<unsigned> (channel[1]) - 1, 0);
            close_range (static_cast<unsigned> (channel[1]) + 1, ~0u, 0);

            const auto fd = std::to_string (channel[1]);
            // -noreset: by default the server starts over whenever its last
            // client leaves (as our probe below does), and refuses new
            // connections while it does.
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        close (channel[1]);
        std::string number;
        char c = 0;
        while (server > 0 && read (channel[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (channel[0]);

        if (number.empty())
            return;

        const auto name = ":" + number;
        for (int attempt = 0; attempt < 100 && ! available; ++attempt)
        {
            available = canOpen (name);
            if (! available)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        if (available)
            setenv ("DISPLAY", name.c_str(), 1);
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
