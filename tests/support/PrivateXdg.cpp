// Every test program and benchmark runs with XDG folders of its own, made at its start and removed at
// its end: no test reads or writes the user's record file or settings, and no simulator it starts
// shows up among the user's virtual ports. Children (zelctl, zel-sim) inherit them. A test that wants
// other folders sets them itself (TEnvVar) and gets these back.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class TPrivateXdg {
public:
    TPrivateXdg() : FOwner(::getpid())
    {
        char dir[] = "/tmp/zel-test-xdg-XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            std::abort();  // a test run without folders of its own would write the user's
        FDir = dir;
        Set("XDG_DATA_HOME", "data");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_RUNTIME_DIR", "run");
    }
    ~TPrivateXdg()
    {
        // a forked child that exits normally must not take its parent's folders away
        if (::getpid() != FOwner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TPrivateXdg(const TPrivateXdg&) = delete;
    TPrivateXdg& operator=(const TPrivateXdg&) = delete;

private:
    void Set(const char* variable, const char* sub)
    {
        const std::string path = FDir + "/" + sub;
        ::mkdir(path.c_str(), 0700);  // the runtime folder must be the user's alone
        ::setenv(variable, path.c_str(), 1);
    }

    std::string FDir;
    pid_t FOwner;
};

const TPrivateXdg PrivateXdg;

}  // namespace
