// Watching folders for entries added, removed or rewritten, with inotify.
#include "ports/FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

namespace {

class TInotifyWatch : public TFolderWatch {
public:
    TInotifyWatch(int inotifyFd, int wakeFd) : FInotify(inotifyFd), FWake(wakeFd) {}
    ~TInotifyWatch() override {
        close(FInotify);
        close(FWake);
    }

    bool Add(const std::string& folder, TNameFilter filter, bool contents) override {
        uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                        IN_MOVE_SELF | IN_ONLYDIR;
        // device folders leave writes out: closing /dev/tty after a write is no port change
        if (contents) mask |= IN_CLOSE_WRITE;
        // the same folder added twice gets the same watch: both masks and both filters then hold
        const int wd = inotify_add_watch(FInotify, folder.c_str(), mask | IN_MASK_ADD);
        if (wd < 0) return false;
        std::lock_guard lock(FLock);
        const auto it = FFilters.find(wd);
        if (it == FFilters.end()) {
            FFilters.emplace(wd, std::move(filter));
        } else if (it->second && filter) {
            it->second = [a = it->second, b = std::move(filter)](const std::string& name) {
                return a(name) || b(name);
            };
        } else {
            it->second = nullptr;
        }
        return true;
    }

    bool Wait() override {
        for (;;) {
            if (FWoken.load()) return false;
            if (FChanged.load()) return true;
            pollfd fds[2] = {{FWake, POLLIN, 0}, {FInotify, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // the wake counter is never read back, so it wakes every waiter, now and later
            if (fds[0].revents != 0) {
                FWoken = true;
                return false;
            }
            if (fds[1].revents & (POLLERR | POLLNVAL)) return false;
            if (fds[1].revents & POLLIN) {
                if (!ReadEvents()) return false;
            }
        }
    }

    void Wake() override {
        FWoken = true;
        const uint64_t one = 1;
        // a full counter (never the case for one write per opening) still leaves it readable
        [[maybe_unused]] ssize_t n = write(FWake, &one, sizeof one);
    }

    void MarkChanged() override { FChanged = true; }

private:
    // Reads what is queued; sets FChanged when an event counts. False when reading fails.
    bool ReadEvents() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(FInotify, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                // another waiter on the same opening took the events first
                return errno == EAGAIN;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (Counts(*ev)) FChanged = true;
            }
            if (FChanged.load()) return true;
        }
    }

    bool Counts(const inotify_event& ev) {
        // lost events, or a watched folder gone: whatever happened must be read again
        if (ev.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
            return true;
        std::lock_guard lock(FLock);
        const auto it = FFilters.find(ev.wd);
        if (it == FFilters.end()) return false;
        if (!it->second) return true;
        return ev.len > 0 && it->second(std::string(ev.name));
    }

    int FInotify;
    int FWake;
    std::mutex FLock;  // the filters, added by the opening thread while a waiter may read events
    std::map<int, TNameFilter> FFilters;
    std::atomic<bool> FChanged{false};
    std::atomic<bool> FWoken{false};
};

}  // namespace

std::unique_ptr<TFolderWatch> CreateFolderWatch() {
    const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return nullptr;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        close(in);
        return nullptr;
    }
    return std::make_unique<TInotifyWatch>(in, wake);
}
