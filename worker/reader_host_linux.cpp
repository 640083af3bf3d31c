#include "worker/reader_host.h"
#include "worker/worker_extractor.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace folivane::worker {

namespace {

struct signal_text {
    int number;
    const char* name;
    const char* meaning;
};

constexpr signal_text signal_texts[] = {
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGFPE, "SIGFPE", "arithmetic error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGTRAP, "SIGTRAP", "trace trap"},
    {SIGSYS, "SIGSYS", "bad system call"},
    {SIGXCPU, "SIGXCPU", "processor time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGINT, "SIGINT", "interrupted"},
    {SIGQUIT, "SIGQUIT", "quit"},
};

// A running "folivane-extract-engine --serve": the workers hand it their requests over the
// socket client(). It ends when the last holder of that socket closes it.
class engine_server {
public:
    static std::unique_ptr<engine_server> start(const std::string& engine) {
        if (::access(engine.c_str(), X_OK) != 0) {
            return nullptr;
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            return nullptr;
        }
        // Descriptor 3 in the server; a dup2 onto itself would keep close-on-exec.
        if (ends[1] == 3) {
            const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
            ::close(ends[1]);
            ends[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        std::string program = engine;
        std::string serve = "--serve";
        std::string three = "3";
        char* argv[] = {program.data(), serve.data(), three.data(), nullptr};
        pid_t pid = -1;
        const int spawned =
            ends[1] < 0 ? EBADF
                        : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0) {
            ::close(ends[0]);
            return nullptr;
        }
        return std::unique_ptr<engine_server>(new engine_server(pid, ends[0]));
    }
    ~engine_server() {
        ::close(client_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    engine_server(const engine_server&) = delete;
    engine_server& operator=(const engine_server&) = delete;

    int client() const { return client_; }

    // Waits, once, until the engine has loaded the PDF reader and serves, or up to wait.
    void wait_until_serving(std::chrono::milliseconds wait) {
        std::call_once(serving_, [this, wait] {
            pollfd ready{client_, POLLIN, 0};
            int polled = 0;
            do {
                polled = ::poll(&ready, 1,
                                static_cast<int>(std::min<long long>(
                                    wait.count(), std::numeric_limits<int>::max())));
            } while (polled < 0 && errno == EINTR);
            // Also on an engine that ended: the launcher then reads the file itself.
            if (polled > 0 && (ready.revents & POLLIN) != 0) {
                char byte = 0;
                (void)::recv(client_, &byte, 1, MSG_DONTWAIT);
            }
        });
    }

private:
    engine_server(pid_t pid, int client) : pid_(pid), client_(client) {}
    pid_t pid_;
    int client_;
    std::once_flag serving_;
};

// The reader sets its own memory ceiling (--max-memory) and ends with the program that started
// it (PR_SET_PDEATHSIG): all this host adds is the server, when there is one.
class linux_host final : public reader_host {
public:
    explicit linux_host(std::unique_ptr<engine_server> server) : server_(std::move(server)) {}

    void prepare(QProcess& process, QStringList& arguments,
                 std::chrono::milliseconds wait) override {
        if (server_ == nullptr) {
            return;
        }
        server_->wait_until_serving(wait);
        // The worker alone gets the server's socket; everything else this program starts
        // (other workers aside) must not keep the server alive.
        const int socket = server_->client();
        arguments << QStringLiteral("--server") << QString::number(socket);
        process.setChildProcessModifier([socket] { ::fcntl(socket, F_SETFD, 0); });
    }

    std::string admit(QProcess& /*process*/) override { return {}; }

private:
    std::unique_ptr<engine_server> server_;
};

} // namespace

std::string worker_file_name() {
    return "folivane-extract";
}

std::string crash_description(int code) {
    const auto known = std::find_if(std::begin(signal_texts), std::end(signal_texts),
                                    [code](const signal_text& s) { return s.number == code; });
    if (known == std::end(signal_texts)) {
        return "signal " + std::to_string(code);
    }
    return std::string(known->name) + ", " + known->meaning;
}

std::shared_ptr<reader_host> reader_host::create(const std::string& engine_folder, bool use_server,
                                                 long /*max_memory_mib*/) {
    return std::make_shared<linux_host>(
        use_server ? engine_server::start(engine_folder + engine_file_name()) : nullptr);
}

} // namespace folivane::worker
