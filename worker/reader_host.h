#pragma once

#include <QtCore/qcontainerfwd.h>

#include <chrono>
#include <memory>
#include <string>

class QProcess;

namespace folivane::worker {

// What starting a reader process takes on this platform, beyond what QProcess does everywhere.
// Linux (reader_host_linux.cpp): a running engine has the PDF reader's libraries loaded and forks
// a fresh process per file, and the memory ceiling is the reader's own address-space limit.
// Windows (reader_host_windows.cpp): no fork; every reader starts suspended and joins a Job
// Object that holds the memory ceiling and ends all readers when the program ends, however it
// ends. One host serves all files of an extractor, from several threads at once.
class reader_host {
public:
    // engine_folder: where the worker is, with a final '/'. max_memory_mib: 0 for no ceiling.
    static std::shared_ptr<reader_host> create(const std::string& engine_folder, bool use_server,
                                               long max_memory_mib);
    virtual ~reader_host() = default;

    // Before process.start(): arguments that must lead the reader's own, and whatever the
    // process needs set. May wait up to wait for a server that is still loading.
    virtual void prepare(QProcess& process, QStringList& arguments,
                         std::chrono::milliseconds wait) = 0;
    // Right after a successful process.start(): puts the reader under its limits and lets it
    // run. Returns an empty string, or why the reader could not be put under them (it has then
    // been killed, and the file fails with that reason).
    virtual std::string admit(QProcess& process) = 0;

protected:
    reader_host() = default;
    reader_host(const reader_host&) = delete;
    reader_host& operator=(const reader_host&) = delete;
};

// How a reader that crashed ended, in words: the signal that ended it on Linux ("SIGSEGV,
// segmentation fault", "signal 99"), the exception code on Windows ("exception 0xC0000005"); code
// is what QProcess gives as its exit code then.
std::string crash_description(int code);

} // namespace folivane::worker
