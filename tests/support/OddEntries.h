#pragma once

// Entries of a preset folder that are not plain files, as any user can put
// them into the shared folder, and a guard that keeps a test that would wait
// on one of them from hanging the run.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

/** Opens a FIFO for writing if a test is still waiting on it after a while,
    so that a reader stuck in open() fails its test instead of hanging the
    run; says afterwards whether it had to. */
class PipeWatchdog
{
public:
    explicit PipeWatchdog (juce::String pathToFree) : path (std::move (pathToFree))
    {
        thread = std::thread ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (done.wait_for (lock, std::chrono::seconds (10), [this] { return finished; }))
                return;

            // From then on, every reader that waits is let go, so that a
            // test of a faulty build fails instead of hanging.
            while (! done.wait_for (lock, std::chrono::milliseconds (100), [this] { return finished; }))
            {
                const auto writer = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                {
                    freed = true;
                    ::close (writer);
                }
            }
        });
    }

    ~PipeWatchdog() { finish(); }

    /** True when a reader had been waiting in open() after ten seconds. */
    bool hadToFree()
    {
        finish();
        return freed;
    }

private:
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        if (thread.joinable())
            thread.join();
    }

    juce::String path;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> freed { false };
    std::thread thread;
};

inline bool makeFifo (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0666) == 0; }

inline bool makeSocket (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    sockaddr_un address {};
    if (path.size() >= sizeof (address.sun_path))
        return false;

    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const auto s = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const auto bound = s >= 0 && ::bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    if (s >= 0)
        ::close (s); // the socket file stays
    return bound;
}

inline bool makeLink (const juce::File& link, const char* target) { return ::symlink (target, link.getFullPathName().toRawUTF8()) == 0; }
