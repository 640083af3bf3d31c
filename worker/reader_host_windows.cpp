#include "worker/reader_host.h"
#include "worker/worker_extractor.h"

#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <string>

#include <windows.h>

// Needs windows.h before it.
#include <tlhelp32.h>

namespace folivane::worker {

namespace {

struct handle_closer {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using owned_handle = std::unique_ptr<void, handle_closer>;

std::string last_error_text() {
    return qt_error_string(-1).toStdString();
}

// A new process's one thread, which CREATE_SUSPENDED holds before the program's first
// instruction. Qt closes its own handle to it, so it is looked up by the process.
bool resume_first_thread(DWORD pid) {
    const owned_handle threads(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (threads.get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool resumed = false;
    for (BOOL more = Thread32First(threads.get(), &entry); more;
         more = Thread32Next(threads.get(), &entry)) {
        if (entry.th32OwnerProcessID != pid) {
            continue;
        }
        const owned_handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
        resumed = thread != nullptr && ResumeThread(thread.get()) != static_cast<DWORD>(-1);
    }
    return resumed;
}

// All readers of an extractor in one Job Object. Its handle is this program's alone and is not
// inherited: when the program ends, even killed from the task manager, the system closes the
// handle and so ends every reader (kill on close). Each reader is in the job before its first
// instruction runs, so there is no moment at which it could outlive the program or exceed the
// ceiling unnoticed.
class windows_host final : public reader_host {
public:
    windows_host(owned_handle job, std::string problem)
        : job_(std::move(job)), problem_(std::move(problem)) {}

    void prepare(QProcess& process, QStringList& /*arguments*/,
                 std::chrono::milliseconds /*wait*/) override {
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* created) { created->flags |= CREATE_SUSPENDED; });
    }

    std::string admit(QProcess& process) override {
        const auto pid = static_cast<DWORD>(process.processId());
        std::string reason = problem_;
        if (reason.empty()) {
            const owned_handle reader(
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (reader == nullptr || !AssignProcessToJobObject(job_.get(), reader.get())) {
                reason = last_error_text();
            } else if (!resume_first_thread(pid)) {
                reason = "it could not be resumed: " + last_error_text();
            }
        }
        if (reason.empty()) {
            return {};
        }
        process.kill();
        process.waitForFinished();
        return "the PDF reader could not be started under its limits: " + reason;
    }

private:
    owned_handle job_;
    std::string problem_; // why the job could not be set up; every file then fails with it
};

} // namespace

std::string worker_file_name() {
    return "folivane-extract.exe";
}

std::string crash_description(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string("exception ") + hex;
}

std::shared_ptr<reader_host> reader_host::create(const std::string& /*engine_folder*/,
                                                 bool /*use_server*/, long max_memory_mib) {
    owned_handle job(CreateJobObjectW(nullptr, nullptr));
    if (job == nullptr) {
        return std::make_shared<windows_host>(nullptr, last_error_text());
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A reader that crashes ends at once with its exception code, instead of waiting behind
    // the system's error report dialog until the time limit.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (max_memory_mib > 0) {
        // Per reader: committed memory, the closest Windows has to an address-space ceiling.
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(max_memory_mib) * 1024 * 1024;
    }
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return std::make_shared<windows_host>(nullptr, last_error_text());
    }
    return std::make_shared<windows_host>(std::move(job), std::string());
}

} // namespace folivane::worker
